// The GTK main thread: every GTK and WebKit call happens there. Safe from any
// thread.
#pragma once

#include <functional>

namespace orefold::shell {

// Makes the calling thread the GTK main thread: it owns the default main
// context from now on, so tasks from other threads always wait for its loop.
void BecomeMainThread();

// Runs `task` on the main thread: at once when called there, otherwise from its
// loop. A task queued after the loop has ended never runs.
void RunOnMainThread(std::function<void()> task);

}  // namespace orefold::shell
