#include "platform/memory.h"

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

}  // namespace orefold::platform
