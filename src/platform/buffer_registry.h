// A stack of up to 256 fixed memory blocks handed out one by one and released
// all together. A request of 0 bytes is the release-all.
#pragma once

#include <cstdint>

namespace orvan {

class BufferRegistry {
 public:
  static constexpr int kCapacity = 256;

  BufferRegistry() = default;
  BufferRegistry(const BufferRegistry&) = delete;
  BufferRegistry& operator=(const BufferRegistry&) = delete;
  ~BufferRegistry();

  // n != 0: a new block of n bytes (contents not cleared), or null. A failed
  // request still takes an entry. With all entries in use nothing is
  // allocated and null is returned.
  // n == 0: frees every block, newest first; returns null.
  void* Request(uint32_t n);

  int count() const { return count_; }

 private:
  void* entries_[kCapacity] = {};
  int32_t count_ = 0;
};

}  // namespace orvan
