/*
 * Checks that WebViewDataDirectory follows symlinks to the real program and then creates
 * data/webview2 beside it with mode 0755. It returns an empty path when the directory cannot be
 * made or no program path is given. A link that cannot be resolved is used as it is.
 */
#include "shell/data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

namespace orefold::shell {
namespace {

namespace fs = std::filesystem;

TEST(WebViewDataDirectoryTest, LivesBesideTheResolvedProgram) {
  testing::TempDir dir;
  fs::create_directories(dir / "install" / "bin");
  std::ofstream(dir / "install" / "bin" / "orefold") << "";
  fs::create_symlink(dir / "install" / "bin" / "orefold", dir / "link");

  const fs::path got = WebViewDataDirectory(dir / "link");
  EXPECT_EQ(got, fs::canonical(dir / "install" / "bin") / "data" / "webview2");
  EXPECT_TRUE(fs::is_directory(got));
  struct stat info {};
  ASSERT_EQ(::stat(got.c_str(), &info), 0);
  // Only the permission bits are compared; the file-type bits are masked off.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(WebViewDataDirectoryTest, EmptyWhenItCannotBeMadeSoTheDefaultIsUsed) {
  testing::TempDir dir;
  // A regular file named "data" stands where the directory must be created.
  std::ofstream(dir / "data") << "a file where the directory would go";
  EXPECT_TRUE(WebViewDataDirectory(dir / "orefold").empty());
  // An empty program path also yields an empty result.
  EXPECT_TRUE(WebViewDataDirectory({}).empty());
}

TEST(WebViewDataDirectoryTest, AnUnresolvableLinkIsUsedAsItIs) {
  testing::TempDir dir;
  fs::create_symlink(dir / "missing" / "orefold", dir / "dangling");
  // Nothing can be resolved, so the directory goes beside the link itself, not beside its missing
  // target.
  EXPECT_EQ(WebViewDataDirectory(dir / "dangling"), dir.Path() / "data" / "webview2");
}

}  // namespace
}  // namespace orefold::shell
