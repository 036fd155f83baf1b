#include "platform/large_memory.h"

#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <new>

namespace orvan {
namespace {

constexpr size_t kHugePage = size_t{1} << 21;

}  // namespace

// Every 4 KB page of fresh memory costs a fault when it is first written,
// and a few MB of them take milliseconds; a 2 MB page costs one. So the block
// starts on a 2 MB boundary, fills whole 2 MB pages, and asks for them (or,
// for LargePages::kSmall, asks for 4 KB pages even where the system would
// give 2 MB ones unasked). Where the system gives none the block is plain
// memory and works the same.
void* AllocateLarge(size_t bytes, LargePages pages) {
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  const size_t size = rounded == 0 ? kHugePage : rounded;
#ifdef _WIN32
  // Large pages need a privilege that ordinary accounts lack; the aligned
  // block still spares the allocator's own rounding.
  void* block = ::_aligned_malloc(size, kHugePage);
#else
  void* block = std::aligned_alloc(kHugePage, size);
#endif
  if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  ::madvise(block, size, pages == LargePages::kHuge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)pages;
#endif
  return block;
}

void ReleaseLarge(void* block) noexcept {
#ifdef _WIN32
  ::_aligned_free(block);
#else
  std::free(block);
#endif
}

}  // namespace orvan
