/*
 * Hands tasks to the default GLib main context, with each std::function owned on the heap until
 * GLib releases it.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <memory>

namespace orefold::shell {
namespace {

using Task = std::function<void()>;

gboolean RunTask(gpointer data) {
  (*static_cast<Task*>(data))();
  // Removing the source runs each task once; DropTask, passed as the destroy notifier, deletes the
  // std::function.
  return G_SOURCE_REMOVE;
}

void DropTask(gpointer data) { const std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

}  // namespace

void BecomeMainThread() { g_main_context_acquire(g_main_context_default()); }

void RunOnMainThread(std::function<void()> task) {
  auto owned = std::make_unique<Task>(std::move(task));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, RunTask, owned.release(), DropTask);
}

}  // namespace orefold::shell
