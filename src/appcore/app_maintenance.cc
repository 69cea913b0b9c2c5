// The database maintenance the page offers: its size and row count, a
// compaction, and clearing the statistics.
#include <algorithm>

#include "appcore/app.h"
#include "appcore/format_bytes.h"
#include "database/db.h"

namespace orefold::appcore {

DatabaseInfo App::GetDatabaseInfo() const {
  if (!db_) return {};
  const auto rows = db_->ShareRowCount();
  const int cap_mb = config_->Read([](const config::Settings& s) { return s.App.DBMaxSizeMB; });
  return {.path = db_->Path(),
          .size = db_->Size(),
          .share_rows = rows ? *rows : 0,
          .max_size_mb = cap_mb};
}

Result<Compaction> App::CompactDatabase() {
  if (!db_) return Fail("database not available");
  const std::int64_t before = db_->Size();
  if (auto vacuumed = db_->Vacuum(); !vacuumed) return std::unexpected(vacuumed.error());
  const std::int64_t after = db_->Size();
  if (log_) log_->Infof("app", "compacted db: {} → {}", FormatBytes(before), FormatBytes(after));
  return Compaction{
      .before = before, .after = after, .reclaimed = std::max<std::int64_t>(before - after, 0)};
}

// The in-memory totals, blocks, worker difficulties and saved totals stay.
std::pair<std::int64_t, Status> App::ClearStatistics() {
  if (!db_) return {0, Fail("database not available")};
  database::Removed removed = db_->ClearStats();
  if (!removed.status) {
    if (log_) log_->Errorf("app", "clear statistics: {}", removed.status.error().Message());
    return {removed.rows, removed.status};
  }
  if (log_) {
    log_->Infof("app", "cleared statistics: {} shares removed, db now {}", removed.rows,
                FormatBytes(db_->Size()));
  }
  return {removed.rows, {}};
}

// Where miners recently connected from, for the reconnect nudges.
Result<std::vector<std::string>> App::RecentMinerAddresses() {
  if (!db_) return Fail("database not available");
  auto recent = db_->RecentMinerIPs();
  if (recent) return recent;
  if (log_) {
    log_->Errorf("app", "ReconnectMiners: failed to get recent IPs: {}", recent.error().Message());
  }
  return Fail("failed to get recent miners: " + recent.error().Message());
}

}  // namespace orefold::appcore
