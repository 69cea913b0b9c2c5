/*
 * Opens a listening TCP socket on the loopback address and moves data over blocking descriptors.
 * Writes loop until every byte is out. Reads split a byte stream into newline-terminated lines and
 * keep any partial line for the next call.
 */
#include "loopback_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orefold::bench {

LoopbackListener ListenOnLoopback(int port) {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  const int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof(address);
  // getsockname writes the bound address back into `address`, so when port 0 asks the kernel for a
  // free port, the chosen port is the one returned. Any failing step returns a default
  // LoopbackListener with port 0.
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd.Get(), 16) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  return {std::move(fd), ntohs(address.sin_port)};
}

bool WriteAll(int fd, std::string_view data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    // A short write advances `done` and the rest is retried. A zero or negative result, including
    // a write interrupted by a signal, ends the loop as a failure.
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ReadLines(int fd, std::string& pending, const std::function<void(std::string_view)>& on_line) {
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof(buffer));
  if (got <= 0) return false;
  pending.append(buffer, static_cast<std::size_t>(got));
  std::size_t start = 0;
  // Each line is a view into `pending`, valid only during the callback. For example, pending
  // "a\nbc" calls on_line with "a", and the erase then leaves "bc".
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    on_line(std::string_view(pending).substr(start, end - start));
  }
  pending.erase(0, start);
  return true;
}

}  // namespace orefold::bench
