// The CSV downloads of the statistics: shares, hash-rate history and found blocks.
#include <memory>

#include "appcore/app.h"
#include "appcore/export_stream.h"
#include "database/buffer.h"
#include "database/db.h"
#include "database/export.h"

namespace orefold::appcore {
namespace {

class CursorStream final : public ExportStream {
 public:
  explicit CursorStream(std::unique_ptr<database::ExportCursor> cursor)
      : cursor_(std::move(cursor)) {}
  Result<bool> Next(std::string& out, std::size_t min_bytes) override {
    return cursor_->Next(out, min_bytes);
  }

 private:
  std::unique_ptr<database::ExportCursor> cursor_;
};

}  // namespace

Result<std::unique_ptr<ExportStream>> App::OpenExport(const std::string& table, std::int64_t from,
                                                      std::int64_t to) {
  const auto which = database::ExportTableNamed(table);
  if (!which) return Fail("unknown export: " + table);
  if (!db_) return Fail("no statistics database");
  // The shares still waiting in the buffer belong in the export too.
  if (auto flushed = buffer_->Flush(); !flushed && log_) {
    log_->Warnf("app", "export: share buffer not flushed: {}", flushed.error().Message());
  }
  auto cursor = database::ExportCursor::Open(db_->Path(), *which, from, to);
  if (!cursor) return std::unexpected(cursor.error());
  return std::unique_ptr<ExportStream>(std::make_unique<CursorStream>(std::move(*cursor)));
}

}  // namespace orefold::appcore
