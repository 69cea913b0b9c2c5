// Returning freed heap memory to the operating system. Stateless; safe from
// any thread.
#pragma once

namespace orefold::platform {

// Asks the allocator to give unused heap pages back to the system (after a
// large table was dropped); does nothing where the allocator cannot.
void ReleaseFreedMemory();

// Called first thing in main, before any thread starts. Blocks of 256 KiB and
// more (a block template's reply and its parse) are mapped on their own and
// given back when freed, instead of staying in the heap once the allocator's
// sliding threshold has risen above them; and threads share one heap per core
// rather than eight, which spreads freed memory over fewer heaps.
void TuneAllocator();

}  // namespace orefold::platform
