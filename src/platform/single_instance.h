// SingleInstance: keeps one running instance per user and id (the program makes
// its id from its data directory: one instance per data directory). The running
// one holds an advisory lock on "<id>.lock", with its process id written in it,
// and listens on the local socket "<id>.sock", both in the per-user runtime
// directory; a later launch finds the lock taken, sends its arguments and
// working directory over the socket and ends.
//
// The kernel drops the lock when its holder dies (even by SIGKILL), so a crash
// never blocks the next start; the socket file it left behind is replaced.
// A later process may also ask the running one a question (Ask; the program
// asks for its page's address) and gets one line of text back. Only processes
// of the same user, or root, are answered (the directory is private and each
// peer's credentials are checked).
//
// Threads: Claim and HandOver block the caller for at most their bounds. Serve
// starts one listener thread that runs the callback; StopServing (also run by
// the destructor, which then releases the lock) ends and joins it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/unique_fd.h"

namespace orefold::platform {

// What a later launch hands to the running instance.
struct LaunchRequest {
  std::vector<std::string> args;  // its command-line arguments, program name excluded
  std::string working_directory;
};

// The per-user directory for the lock and the socket: OREFOLD_RUNTIME_DIR, else
// XDG_RUNTIME_DIR, else "/tmp/orefold-<uid>" (created with mode 0700). A
// directory under /tmp must be ours, not a link, and closed to others.
Result<std::filesystem::path> InstanceDirectory();

// The instance id of a data directory: "orefold-" and a hash of its absolute,
// normalised path, so that every spelling of one directory gives one id.
std::string InstanceIDFor(const std::filesystem::path& data_dir);

struct ClaimOptions {
  // Set after an update: the instance being replaced. Claim waits for it to end
  // (and free the lock) instead of treating it as the running instance.
  std::optional<pid_t> wait_for_pid;
  std::chrono::milliseconds wait_bound{30000};  // how long that wait may last
};

class SingleInstance {
 public:
  using Handler = std::function<void(const LaunchRequest&)>;
  // The answer to a question Ask sent; runs on the listener thread.
  using Query = std::function<Result<std::string>(std::string_view question)>;

  // Takes the lock for `id` in `dir` and starts listening on the socket. Null
  // when another process holds it: hand the launch over with HandOver.
  static Result<std::unique_ptr<SingleInstance>> Claim(const std::filesystem::path& dir,
                                                       std::string_view id,
                                                       const ClaimOptions& options = {});
  // Sends `request` to the running instance and waits for its receipt. Retries
  // a socket that is not listening yet for up to `bound`.
  static Status HandOver(const std::filesystem::path& dir, std::string_view id,
                         const LaunchRequest& request,
                         std::chrono::milliseconds bound = std::chrono::seconds(10));

  // Asks the running instance `question` and returns its answer; fails when none
  // runs (no listener), it gives no answer within `bound`, or its Query fails.
  static Result<std::string> Ask(const std::filesystem::path& dir, std::string_view id,
                                 std::string_view question,
                                 std::chrono::milliseconds bound = std::chrono::seconds(2));

  // The process id the running instance wrote in its lock file, if any.
  static std::optional<pid_t> HolderPid(const std::filesystem::path& dir, std::string_view id);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Answers later launches from now on; `handler` runs on the listener thread,
  // one request at a time. Launches that arrived earlier wait in the backlog.
  // Questions are answered by `query` (none: every question fails).
  void Serve(Handler handler, Query query = {});
  // Ends answering (the lock stays held until destruction); a launch arriving
  // now gets no receipt. Idempotent.
  void StopServing();

 private:
  SingleInstance(util::UniqueFd lock, util::UniqueFd listener, util::UniqueFd wake_read,
                 util::UniqueFd wake_write);
  void Listen(const Handler& handler, const Query& query);
  void Answer(int connection, const Handler& handler, const Query& query);

  util::UniqueFd lock_;
  util::UniqueFd listener_;
  util::UniqueFd wake_read_;  // a byte on wake_write_ ends the listener
  util::UniqueFd wake_write_;
  std::jthread thread_;
};

}  // namespace orefold::platform
