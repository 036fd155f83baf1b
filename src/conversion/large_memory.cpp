#include "conversion/large_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace orvan {
namespace {

constexpr size_t kHugePage = size_t{1} << 21;

}  // namespace

// Every 4 KB page of fresh memory costs a fault when it is first written,
// and a few MB of them take milliseconds; a 2 MB page costs one. So the block
// starts on a 2 MB boundary, fills whole 2 MB pages, and asks for them. Where
// the system gives none the block is plain memory and works the same.
void* AllocateLarge(size_t bytes) {
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded == 0 ? kHugePage : rounded);
  if (block == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}

void ReleaseLarge(void* block) noexcept { std::free(block); }

}  // namespace orvan
