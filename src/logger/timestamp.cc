#include "logger/timestamp.h"

namespace orefold::logger {

// Every thread keeps the last second it formatted, so lines of the same
// second cost no localtime_r/strftime and threads share nothing.
std::string_view LocalTimestamp(std::time_t second) {
  struct Cache {
    std::time_t second = -1;
    char text[32] = {};
    std::size_t size = 0;
  };
  thread_local Cache cache;
  if (second != cache.second) {
    std::tm local{};
    ::localtime_r(&second, &local);
    cache.size = std::strftime(cache.text, sizeof cache.text, "%Y-%m-%d %H:%M:%S", &local);
    cache.second = second;
  }
  return {cache.text, cache.size};
}

}  // namespace orefold::logger
