// CSV quoting and the export cursor over a real database file.
#include "database/export.h"

#include <gtest/gtest.h>

#include <vector>

#include "database/csv.h"
#include "database/db_fixture.h"

namespace orefold::database {
namespace {

// Plain fields and the empty string pass through unchanged. A comma, double quote, CR or LF wraps
// the field in double quotes, and any inner quote is doubled. A field that starts with =, +, -, @
// or a tab gets a leading single quote, so a spreadsheet reads it as text. An = later in the field
// ("rig=1") is left alone. The HYPERLINK case needs both rules: the quote prefix goes inside the
// wrapping quotes.
TEST(CSVTest, QuotesAndGuardsFields) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"rig1", "rig1"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"rig=1", "rig=1"},
  };
  // Streaming the input names the failing case, since all cases run in one test.
  for (const auto& c : cases) EXPECT_EQ(CSVField(c.in), c.want) << c.in;

  std::string row;
  // Fields are joined by commas and the row ends in CRLF. Only "b,c" is quoted, and the empty last
  // field leaves a trailing comma before the CRLF.
  AppendCSVRow(row, {"a", "b,c", ""});
  EXPECT_EQ(row, "a,\"b,c\",\r\n");
}

class ExportTest : public DbTest {
 protected:
  // Collects a whole export by asking for 1-byte chunks. This makes the cursor stop and resume
  // after nearly every row, so any row lost or repeated at a chunk boundary shows up in the
  // concatenation. On any error it records a failure and returns what it has so far.
  std::string ExportAll(ExportTable table, std::int64_t from, std::int64_t to) {
    auto cursor = ExportCursor::Open(path_, table, from, to);
    EXPECT_TRUE(cursor.has_value()) << cursor.error().Message();
    if (!cursor) return "";
    std::string all;
    for (;;) {
      std::string chunk;
      auto more = (*cursor)->Next(chunk, 1);
      EXPECT_TRUE(more.has_value()) << more.error().Message();
      all += chunk;
      // The chunk is appended before the check because the call that reports the end, or fails,
      // may still have produced rows.
      if (!more || !*more) return all;
    }
  }
};

// The ranges are half-open, [from, to). With from=100 and to=300, the shares at 100 and 200 are
// exported but the one at 300 is not. Times come out in UTC: 100 s is 00:01:40, 150 is 00:02:30
// and 250 is 00:04:10. The hashrate 1.5e12 is printed as a plain integer. The block's worker
// "rig,1" is quoted, and accepted=false prints "no".
TEST_F(ExportTest, EachTableInItsRange) {
  ASSERT_TRUE(
      db_->UpsertMinerSession({.session_id = "s_1", .worker = "=cmd|rig", .connected_at = 1}));
  ASSERT_TRUE(db_->InsertShares(std::vector{AcceptedShare(100, "s_1", 2), RejectedShare(200, "s_1"),
                                            AcceptedShare(300, "s_1")}));
  ASSERT_TRUE(db_->InsertHashrate(150, 1.5e12, 0.25));
  ASSERT_TRUE(db_->InsertBlock({.timestamp = 250,
                                .height = 840000,
                                .hash = "00ab",
                                .worker = "rig,1",
                                .reward = 312500000,
                                .accepted = false,
                                .reject_reason = "high-hash"}));

  EXPECT_EQ(
      ExportAll(ExportTable::kShares, 100, 300),
      "time,unix_time,session,worker,difficulty,credited_difficulty,accepted,reject_reason\r\n"
      "1970-01-01T00:01:40Z,100,s_1,worker.s_1,6,2,yes,\r\n"
      "1970-01-01T00:03:20Z,200,s_1,worker.s_1,0,0,no,low difficulty share\r\n");
  EXPECT_EQ(ExportAll(ExportTable::kHashrate, 0, 1000),
            "time,unix_time,hashrate_hs,shares_per_second\r\n"
            "1970-01-01T00:02:30Z,150,1500000000000,0.25\r\n");
  EXPECT_EQ(ExportAll(ExportTable::kBlocks, 0, 1000),
            "time,unix_time,height,hash,reward,worker,accepted,reject_reason\r\n"
            "1970-01-01T00:04:10Z,250,840000,00ab,312500000,\"rig,1\",no,high-hash\r\n");
  // Starting one second after the only block leaves no rows, yet the header line is still written.
  EXPECT_EQ(ExportAll(ExportTable::kBlocks, 251, 1000),
            "time,unix_time,height,hash,reward,worker,accepted,reject_reason\r\n");
}

// The share's worker is cleared, so the export falls back to the session's "=cmd|rig". That value
// gets the leading-quote guard but no wrapping quotes, because | is not a special character.
TEST_F(ExportTest, WorkerComesFromTheSessionWhenTheShareHasNone) {
  ASSERT_TRUE(
      db_->UpsertMinerSession({.session_id = "s_2", .worker = "=cmd|rig", .connected_at = 1}));
  ShareEntry share = AcceptedShare(100, "s_2");
  share.worker.clear();
  ASSERT_TRUE(db_->InsertShare(share));
  const std::string csv = ExportAll(ExportTable::kShares, 0, 1000);
  EXPECT_NE(csv.find(",s_2,'=cmd|rig,"), std::string::npos) << csv;
}

// The cursor hands out chunks of about the size asked for, whatever the table
// holds: it reads row by row instead of loading the range.
TEST_F(ExportTest, ChunksStayBoundedForALargeTable) {
  // 20000 rows spread across seven session ids, so the export covers far more than one chunk.
  constexpr int kRows = 20000;
  std::vector<ShareEntry> shares;
  for (int i = 0; i < kRows; ++i)
    shares.push_back(AcceptedShare(1000 + i, "s_" + std::to_string(i % 7)));
  ASSERT_TRUE(db_->InsertShares(shares));

  // A `to` of 1 << 30 covers every timestamp from 1000 to 20999.
  auto cursor = ExportCursor::Open(path_, ExportTable::kShares, 0, 1 << 30);
  ASSERT_TRUE(cursor.has_value()) << cursor.error().Message();
  constexpr std::size_t kChunk = 4096;
  std::size_t lines = 0, largest = 0;
  for (bool more = true; more;) {
    std::string chunk;
    auto next = (*cursor)->Next(chunk, kChunk);
    ASSERT_TRUE(next.has_value()) << next.error().Message();
    more = *next;
    largest = std::max(largest, chunk.size());
    lines += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
  }
  // None of these fields contains a newline, so the line count is one per row plus the header:
  // 20001.
  EXPECT_EQ(lines, kRows + 1u);
  // With 4096 requested, every chunk must stay under 4352 bytes, which allows one share row of
  // overshoot.
  EXPECT_LT(largest, kChunk + 256) << "one chunk is the size asked for plus at most one row";
}

// The cursor is left open midway through its read while a second insert runs. The insert must
// still succeed.
TEST_F(ExportTest, ExportReadsWhileTheDatabaseWrites) {
  ASSERT_TRUE(db_->InsertShare(AcceptedShare(100, "s_1")));
  auto cursor = ExportCursor::Open(path_, ExportTable::kShares, 0, 1000);
  ASSERT_TRUE(cursor.has_value());
  std::string chunk;
  ASSERT_TRUE((*cursor)->Next(chunk, 1).has_value());
  EXPECT_TRUE(db_->InsertShare(AcceptedShare(101, "s_1")))
      << "an open export must not block writes";
}

// Only the three exportable table names map to a table, and any other name gives an empty
// optional. Opening a file that does not exist fails with an "open export: " prefix rather than
// creating the file.
TEST(ExportOpenTest, UnknownTableNamesAndMissingFiles) {
  EXPECT_EQ(ExportTableNamed("shares"), ExportTable::kShares);
  EXPECT_EQ(ExportTableNamed("hashrate"), ExportTable::kHashrate);
  EXPECT_EQ(ExportTableNamed("blocks"), ExportTable::kBlocks);
  EXPECT_FALSE(ExportTableNamed("miner_sessions").has_value());
  TempDir dir;
  auto missing = ExportCursor::Open(dir.File("none.db"), ExportTable::kShares, 0, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("open export: ")) << missing.error().Message();
}

}  // namespace
}  // namespace orefold::database
