// Memory for the few large structures of a run (the workspace, the fast
// encoder's tables), in huge pages where the system offers them.
#pragma once

#include <cstddef>

namespace orvan {

// A block of at least `bytes` bytes, aligned for any type; throws
// std::bad_alloc when there is none. Its contents are not cleared.
void* AllocateLarge(size_t bytes);
void ReleaseLarge(void* block) noexcept;

}  // namespace orvan
