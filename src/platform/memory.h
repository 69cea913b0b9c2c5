// Returning freed heap memory to the operating system. Stateless; safe from
// any thread.
#pragma once

namespace orefold::platform {

// Asks the allocator to give unused heap pages back to the system (after a
// large table was dropped); does nothing where the allocator cannot.
void ReleaseFreedMemory();

// Called first thing in main, before any thread starts: threads share one heap
// per core rather than eight per core, so what they free (a block template's
// megabytes) lies in fewer heaps and is found again or given back.
void TuneAllocator();

}  // namespace orefold::platform
