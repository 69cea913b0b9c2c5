// The CSV downloads: GET /api/export/<table>.csv behind the page's access checks,
// sent in chunks as the stream produces them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/bridge_client.h"
#include "bridge/bridge_fixture.h"

namespace orefold::bridge {
namespace {

namespace http = boost::beast::http;
using testing::Headers;

// "n\r\n" for each of `rows` rows, a few per call.
class CountingStream final : public appcore::ExportStream {
 public:
  // Each call appends up to 100 rows and returns true while more remain. 2500 rows take 25 calls,
  // and the last one returns false. The size argument is ignored.
  explicit CountingStream(int rows) : rows_(rows) {}
  Result<bool> Next(std::string& out, std::size_t) override {
    for (int i = 0; i < 100 && next_ < rows_; ++i) out += std::to_string(next_++) + "\r\n";
    return next_ < rows_;
  }

 private:
  const int rows_;
  int next_ = 0;
};

// Counted builds the exact body the 2500-row stream should produce, for comparing with the
// download.
std::string Counted(int rows) {
  std::string all;
  for (int i = 0; i < rows; ++i) all += std::to_string(i) + "\r\n";
  return all;
}

// open_export records the table and bounds it was given in opened_. Only shares opens a stream,
// and any other table fails, which the bridge answers with 404.
class ExportBridgeTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeOptions options;
    options.open_export = [this](
                              const std::string& table, std::int64_t from,
                              std::int64_t to) -> Result<std::unique_ptr<appcore::ExportStream>> {
      opened_ = table + " " + std::to_string(from) + " " + std::to_string(to);
      if (table != "shares") return Fail("unknown export: " + table);
      return std::make_unique<CountingStream>(2500);
    };
    Start(std::move(options));
  }
  std::string opened_;
};

// Downloads get the page's access checks, and a wrong token in the query gives 401. Bounds must be
// non-negative integers, so 1e9 and -5 get 400. A target without .csv, or a table the opener
// refuses, gets 404. Every refusal body is JSON holding error.
TEST_F(ExportBridgeTest, DownloadNeedsTheTokenAndSaneBounds) {
  const std::string bearer = "Bearer " + Token();
  const struct {
    const char* what;
    http::verb method;
    std::string target;
    Headers headers;
    int status;
  } cases[] = {
      {"no token", http::verb::get, "/api/export/shares.csv", {}, 401},
      {"wrong token",
       http::verb::get,
       "/api/export/shares.csv?token=" + std::string(64, '0'),
       {},
       401},
      {"foreign origin",
       http::verb::get,
       "/api/export/shares.csv",
       {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
       403},
      {"foreign host",
       http::verb::get,
       "/api/export/shares.csv",
       {{"Authorization", bearer}, {"Host", "evil.example:" + std::to_string(Port())}},
       421},
      {"POST", http::verb::post, "/api/export/shares.csv", {{"Authorization", bearer}}, 405},
      {"not a number",
       http::verb::get,
       "/api/export/shares.csv?from=1e9",
       {{"Authorization", bearer}},
       400},
      {"negative",
       http::verb::get,
       "/api/export/shares.csv?to=-5",
       {{"Authorization", bearer}},
       400},
      {"not CSV", http::verb::get, "/api/export/shares.json", {{"Authorization", bearer}}, 404},
      {"unknown table",
       http::verb::get,
       "/api/export/miner_sessions.csv",
       {{"Authorization", bearer}},
       404},
  };
  for (const auto& c : cases) {
    const auto answer = testing::Request(Port(), c.method, c.target, "", c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_TRUE(answer.JSON().contains("error")) << c.what << answer.body;
  }
}

// The from and to query values reach the opener unchanged. The 25 chunks must join into exactly
// the counted rows. When both bounds are left out they default to 0 and 9223372036854775807, the
// largest 64-bit signed value.
TEST_F(ExportBridgeTest, StreamsTheRowsInChunks) {
  const Headers bearer{{"Authorization", "Bearer " + Token()}};
  const auto answer =
      testing::Request(Port(), http::verb::get, "/api/export/shares.csv?from=10&to=20", "", bearer);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(opened_, "shares 10 20");
  EXPECT_EQ(answer.headers.at("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(answer.headers.at("Content-Disposition"), "attachment; filename=\"shares.csv\"");
  EXPECT_EQ(answer.headers.at("Transfer-Encoding"), "chunked");
  EXPECT_EQ(answer.body, Counted(2500));

  const auto open_ended =
      testing::Request(Port(), http::verb::get, "/api/export/shares.csv", "", bearer);
  EXPECT_EQ(open_ended.status, 200);
  EXPECT_EQ(opened_, "shares 0 9223372036854775807");
}

}  // namespace
}  // namespace orefold::bridge
