#include "platform/memory.h"

#include <algorithm>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orefold::platform {

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  // glibc keeps freed small blocks in its arenas; the trim also releases
  // whole free pages inside the heap, not only at its top.
  malloc_trim(0);
#endif
}

void TuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
#endif
}

}  // namespace orefold::platform
