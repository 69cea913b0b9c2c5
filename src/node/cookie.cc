/*
 * Reads the node's cookie file into a login: the text is trimmed and split at its first colon, so
 * the user name holds no colon and the password keeps the rest.
 */
#include "node/cookie.h"

#include "node/text_file.h"

namespace orefold::node {

Result<RPCLogin> ReadCookieAuth(const std::filesystem::path& cookie_file) {
  auto text = ReadTextFile(cookie_file);
  if (!text) return Fail("read cookie", text.error());
  const std::string_view cookie = TrimSpace(*text);
  const std::size_t colon = cookie.find(':');
  if (colon == std::string_view::npos) return Fail("invalid cookie format");
  return RPCLogin{.username = std::string(cookie.substr(0, colon)),
                  .password = std::string(cookie.substr(colon + 1))};
}

}  // namespace orefold::node
