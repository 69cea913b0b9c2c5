// Blocking loopback sockets for the load tools' small servers (the answering
// pool and its control port): a listener on 127.0.0.1, whole writes and
// newline-delimited reads. POSIX only (load tools, not part of the program).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "util/unique_fd.h"

namespace orefold::bench {

struct LoopbackListener {
  util::UniqueFd fd;  // invalid when the socket could not be opened
  int port = 0;
};

// Listens on 127.0.0.1:`port` (0: a free port).
LoopbackListener ListenOnLoopback(int port = 0);

// Writes all of `data`; false when the connection failed.
bool WriteAll(int fd, std::string_view data);

// One blocking read: appends to `pending` and calls `on_line` for each complete
// line (without its line feed), leaving any partial line in `pending`. False
// when the connection has ended.
bool ReadLines(int fd, std::string& pending, const std::function<void(std::string_view)>& on_line);

}  // namespace orefold::bench
