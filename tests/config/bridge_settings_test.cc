/*
 * Checks how BridgeSettingsFromEnvironment reads the UI port and address variables. Unset or empty
 * values give the defaults. A port must be a whole number from 0 to 65535, and an address a
 * dotted-quad IPv4 literal with no names or signs. ScopedEnv sets both variables for one case and
 * clears them afterwards, so no case sees another's values.
 */
#include "config/bridge_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace orefold::config {
namespace {

// Sets or clears one variable for the scope of a case.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // The variable is always unset here, not restored, so any value present before the case is gone
  // afterwards.
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the caller's string must outlive the object.
  const char* name_;
};

TEST(BridgeSettingsTest, PortAndAddressFromTheEnvironment) {
  const struct {
    std::optional<std::string> port;
    std::optional<std::string> address;
    int want_port;  // -1: refused
    const char* want_address;
  } cases[] = {
      {std::nullopt, std::nullopt, 10334, "127.0.0.1"},
      {"", "", 10334, "127.0.0.1"},  // empty means unset
      {"0", std::nullopt, 0, "127.0.0.1"},
      {"65535", "192.168.1.20", 65535, "192.168.1.20"},
      {"65536", std::nullopt, -1, ""},
      {"-1", std::nullopt, -1, ""},
      {"80x", std::nullopt, -1, ""},
      {std::nullopt, "localhost", -1, ""},  // names could resolve anywhere
      {std::nullopt, "127.0.0", -1, ""},
      {std::nullopt, "127.0.0.256", -1, ""},
      {std::nullopt, "-1.0.0.1", -1, ""},  // a sign is not a digit
  };
  for (const auto& c : cases) {
    // Both guards are destroyed at the end of each iteration, including when continue skips ahead.
    ScopedEnv port(kUiPortEnv, c.port);
    ScopedEnv address(kUiAddressEnv, c.address);
    const auto settings = BridgeSettingsFromEnvironment();
    // This label goes into failure messages, with "-" marking an unset variable, e.g. "65536 / -".
    const std::string name = c.port.value_or("-") + " / " + c.address.value_or("-");
    // Refused cases check only that an error came back, not its text.
    if (c.want_port < 0) {
      EXPECT_FALSE(settings) << name;
      continue;
    }
    ASSERT_TRUE(settings) << name << ": " << settings.error().Message();
    EXPECT_EQ(settings->Port, c.want_port) << name;
    EXPECT_EQ(settings->Address, c.want_address) << name;
  }
}

}  // namespace
}  // namespace orefold::config
