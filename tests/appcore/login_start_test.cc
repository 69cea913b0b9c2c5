// "Start at login": the autostart entry written and removed under XDG_CONFIG_HOME.
#include "appcore/login_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace orefold::appcore {
namespace {

TEST(LoginStartTest, EntryQuotesTheProgramPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/orefold", "Exec=\"/usr/bin/orefold\" --minimised\n"},
      {"/opt/my apps/orefold", "Exec=\"/opt/my apps/orefold\" --minimised\n"},
      {"/h/a\"b$c`d\\e/orefold", "Exec=\"/h/a\\\"b\\$c\\`d\\\\e/orefold\" --minimised\n"},
  };
  for (const auto& [program, exec] : cases) {
    const std::string entry = AutostartEntry(program);
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    EXPECT_NE(entry.find(exec), std::string::npos) << entry;
  }
}

TEST(LoginStartTest, OnWritesTheEntryAndOffRemovesIt) {
  testing::TempDir dir;
  // The caller's XDG_CONFIG_HOME is saved and restored at the end, unset again if it was unset
  // before, so later tests see the environment unchanged.
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  LoginStart login;
  // The entry is expected at $XDG_CONFIG_HOME/autostart/orefold.desktop.
  const auto entry = dir / "config" / "autostart" / "orefold.desktop";
  EXPECT_FALSE(login.GetStartAtLogin());
  // SetStartAtLogin returns the state it leaves in place.
  EXPECT_EQ(login.SetStartAtLogin(true), true);
  EXPECT_TRUE(login.GetStartAtLogin());
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("--minimised"), std::string::npos) << text;
  EXPECT_EQ(login.SetStartAtLogin(false), false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Turning it off when no entry exists still returns false, with no error.
  EXPECT_EQ(login.SetStartAtLogin(false), false);  // already off
  if (before != nullptr) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace orefold::appcore
