// Returning freed heap memory to the operating system. Stateless; safe from
// any thread.
#pragma once

namespace orefold::platform {

// Asks the allocator to give unused heap pages back to the system (after a
// large table was dropped); does nothing where the allocator cannot.
void ReleaseFreedMemory();

}  // namespace orefold::platform
