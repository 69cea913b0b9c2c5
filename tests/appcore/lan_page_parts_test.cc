// The LAN page's key file and the QR code of its link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "appcore/page_key.h"
#include "appcore/qr_code.h"
#include "support/temp_dir.h"

namespace orefold::appcore {
namespace {

// Only the permission bits are returned (mask 0777), so 0600 can be compared without the file-type
// bits; a failing stat is reported through EXPECT_EQ.
unsigned ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PageKeyTest, MadeOnceKeptPrivateAndReadBackAfterARestart) {
  testing::TempDir dir;
  const auto file = dir / "data" / "page-key";
  auto first = PageKey::Open(file);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  const std::string key = (*first)->Current();
  // A new key is 64 characters long, and the file stores it followed by one newline.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(FileText(file), key + "\n");
  // Opening the same file a second time stands for a restart: the key is read back, not made
  // again.
  auto again = PageKey::Open(file);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->Current(), key);
}

TEST(PageKeyTest, RenewalReplacesTheKeyInMemoryAndOnDisk) {
  testing::TempDir dir;
  auto key = PageKey::Open(dir / "page-key");
  ASSERT_TRUE(key.has_value());
  const std::string old = (*key)->Current();
  ASSERT_TRUE((*key)->Renew().has_value());
  const std::string renewed = (*key)->Current();
  EXPECT_NE(renewed, old);
  EXPECT_FALSE((*key)->Matches(old));
  EXPECT_TRUE((*key)->Matches(renewed));
  EXPECT_EQ(FileText(dir / "page-key"), renewed + "\n");
  EXPECT_EQ(ModeOf(dir / "page-key"), 0600u);
  // Renewal must leave no page-key.new file behind next to the key.
  EXPECT_FALSE(std::filesystem::exists(dir / "page-key.new"));
}

// A damaged file is replaced by a new key; a readable one is closed to others.
TEST(PageKeyTest, FileContentsThatAreNoKey) {
  struct Case {
    std::string text;
    bool kept;
  };
  const std::string good(64, 'a');
  // The key is kept with or without its trailing newline; the empty file, 63 characters, 64 'G'
  // and 64 uppercase 'A' are each expected to be replaced by a new 64-character key.
  const std::vector<Case> cases = {
      {good + "\n", true},  {good, true},          {"", false}, {good.substr(1) + "\n", false},
      {std::string(64, 'G') + "\n", false}, {std::string(64, 'A') + "\n", false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto file = dir / "page-key";
    std::ofstream(file) << c.text;
    // Each file is opened to 0644 first, so every case, kept or replaced, shows Open narrowing it
    // to 0600.
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    auto key = PageKey::Open(file);
    ASSERT_TRUE(key.has_value()) << c.text;
    EXPECT_EQ((*key)->Current() == good, c.kept) << c.text;
    EXPECT_EQ((*key)->Current().size(), 64u);
    EXPECT_EQ(ModeOf(file), 0600u) << c.text;
  }
}

TEST(PageKeyTest, MatchesOnlyTheWholeKey) {
  // This constructor takes the key directly and touches no file; "unused" fills the path argument.
  PageKey key("unused", std::string(64, 'b'));
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(64, 'b'), true}, {std::string(63, 'b'), false}, {std::string(65, 'b'), false},
      {std::string(63, 'b') + "c", false}, {"", false},
  };
  // Shorter, longer, a different last character and the empty string must all be refused, so only
  // an exact, full-length match counts.
  for (const auto& [offered, matches] : cases) EXPECT_EQ(key.Matches(offered), matches) << offered;
}

// Every QR symbol has its three 7x7 finder patterns in the corners; a link of
// 97 bytes needs version 6 (41 modules) at level M.
TEST(QRCodeTest, LinkGivesASymbolWithItsFinderPatterns) {
  const std::string link = "http://192.168.1.20:10334/#token=" + std::string(64, 'f');
  auto code = MakeQRCode(link);
  ASSERT_TRUE(code.has_value()) << code.error().Message();
  EXPECT_EQ(code->size, 41);
  // The path draws module runs as rectangles: "M0 0h7v1h-7z" is the 7-module top row of the
  // top-left finder, x = 34 = 41 − 7 starts the top-right one, and y = 40 = 41 − 1 is the bottom
  // row of the bottom-left one.
  EXPECT_TRUE(code->path.starts_with("M0 0h7v1h-7z")) << code->path.substr(0, 40);
  EXPECT_NE(code->path.find("M34 0h7v1h-7z"), std::string::npos);
  EXPECT_NE(code->path.find("M0 40h7v1h-7z"), std::string::npos);
}

}  // namespace
}  // namespace orefold::appcore
