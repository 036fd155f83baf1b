/*
 * Hands out malloc blocks and keeps their pointers on a stack, which a request for 0 bytes or the
 * destructor empties.
 */
#include "platform/buffer_registry.h"

#include <cstdlib>

namespace orvan {

BufferRegistry::~BufferRegistry() { Request(0); }

void* BufferRegistry::Request(uint32_t n) {
  if (n == 0) {
    while (count_ > 0) {
      --count_;
      std::free(entries_[count_]);
      entries_[count_] = nullptr;
    }
    return nullptr;
  }
  if (count_ >= kCapacity) return nullptr;
  void* block = std::malloc(n);
  entries_[count_++] = block;
  return block;
}

}  // namespace orvan
