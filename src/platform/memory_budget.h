// How much memory a batch's files may take at once, and the room left in
// the process's address space when it is limited (ulimit -v).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvan {

// The machine's physical memory in bytes, or 0 when it cannot be told.
int64_t PhysicalMemory();

// What the process may still map before its address-space limit, in bytes;
// INT64_MAX when it has none.
int64_t AddressSpaceLeft();

// Room kept in the address space for a decode beyond its estimated peak:
// libvips' start and its worker's stack.
int64_t DecoderAddressReserve();

// The batch's default budget: half of the physical memory (2 GB when it
// cannot be told).
int64_t DefaultMemoryBudget();

// What converting a file takes at its peak: in memory, and in this
// process's address space. The two differ for a picture decoded in the
// helper process (analysis/picture_child.h), whose decode takes the room of
// the helper's own address space.
struct FileCost {
  int64_t memory = 0;
  int64_t address = 0;
};

// Files admitted against their estimated peak (for a decoded picture its
// DecoderAddressReserve too): a file waits while those in
// flight and it would take more than the budget together (or more than the
// address space has left), and one that cannot fit even alone is refused.
// A file always gets in when nothing else is in flight and it fits alone.
class MemoryBudget {
 public:
  explicit MemoryBudget(int64_t bytes) : budget_(bytes) {}

  enum class Admission { kAdmitted, kNeverFits, kStopped };

  // Waits until `cost` fits beside the files in flight; `stop` is polled
  // while waiting, and kStopped given once it holds.
  template <class Stop>
  Admission Admit(FileCost cost, const Stop& stop);
  void Release(FileCost cost);

  int64_t budget() const { return budget_; }
  // The room a file of `cost` would find alone: the budget, or what the
  // address space has left when that is less.
  int64_t RoomAlone() const;

 private:
  bool Fits(FileCost cost) const;  // under mutex_
  const int64_t budget_;
  FileCost in_flight_;
  int files_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
};

template <class Stop>
MemoryBudget::Admission MemoryBudget::Admit(FileCost cost, const Stop& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (files_ == 0 && !Fits(cost)) return Admission::kNeverFits;
    if (Fits(cost)) break;
    if (stop()) return Admission::kStopped;
    released_.wait_for(lock, std::chrono::milliseconds(100));
  }
  in_flight_.memory += cost.memory;
  in_flight_.address += cost.address;
  ++files_;
  return Admission::kAdmitted;
}

}  // namespace orvan
