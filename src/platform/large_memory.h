// Memory for the few large structures of a run (the workspace, the fast
// encoder's tables), in huge pages where the system offers them.
#pragma once

#include <cstddef>

namespace orvan {

// How a block's pages are asked for. A 2 MB page costs one fault, but the
// thread that first writes it clears all of it while other threads that
// write there wait; 4 KB pages are faulted by each thread where it writes,
// so threads that fill different parts of a block at once do not wait for
// each other, at a fault per 4 KB.
enum class LargePages { kHuge, kSmall };

// A block of at least `bytes` bytes, aligned for any type; throws
// std::bad_alloc when there is none. Its contents are not cleared.
void* AllocateLarge(size_t bytes, LargePages pages = LargePages::kHuge);
void ReleaseLarge(void* block) noexcept;

}  // namespace orvan
