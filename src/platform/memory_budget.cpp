#include "platform/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace orvan {

int64_t PhysicalMemory() {
#ifndef _WIN32
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) return static_cast<int64_t>(pages) * page;
#endif
  return 0;
}

int64_t AddressSpaceLeft() {
#ifndef _WIN32
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<int64_t>::max();
  }
  // The first figure of statm is the mapped size, in pages.
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long long pages = 0;
  const bool read = statm != nullptr && std::fscanf(statm, "%lld", &pages) == 1;
  if (statm != nullptr) std::fclose(statm);
  // Unknown (no /proc, or no descriptor left to read it): taken as full, so
  // that nothing is decoded on a guess.
  if (!read) return 0;
  const int64_t used = pages * ::sysconf(_SC_PAGESIZE);
  return std::max<int64_t>(0, static_cast<int64_t>(limit.rlim_cur) - used);
#else
  return std::numeric_limits<int64_t>::max();
#endif
}

int64_t DecoderAddressReserve() {
  int64_t stack = 8 << 20;
#ifndef _WIN32
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    stack = static_cast<int64_t>(limit.rlim_cur);
  }
#endif
  // The stack of libvips' worker, and its type system and buffers on the
  // first use (a decode of a 1024 x 768 JPEG mapped 13 MB beyond the module).
  return (8 << 20) + stack;
}

int64_t DefaultMemoryBudget() {
  const int64_t physical = PhysicalMemory();
  return physical > 0 ? physical / 2 : int64_t{2} << 30;
}

int64_t MemoryBudget::RoomAlone() const {
  const int64_t left = AddressSpaceLeft();
  if (left == std::numeric_limits<int64_t>::max()) return budget_;
  return std::min(budget_, left);
}

bool MemoryBudget::Fits(FileCost cost) const {
  if (in_flight_.memory + cost.memory > budget_) return false;
  const int64_t left = AddressSpaceLeft();
  if (left == std::numeric_limits<int64_t>::max()) return true;
  // What is mapped now holds part of what those in flight will take; the
  // rest of their estimate is counted as still to come, which errs on the
  // safe side.
  return left >= in_flight_.address + cost.address;
}

void MemoryBudget::Release(FileCost cost) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    in_flight_.memory -= cost.memory;
    in_flight_.address -= cost.address;
    --files_;
  }
  released_.notify_all();
}

}  // namespace orvan
