// The notification history of DB.
#include "database/db.h"
#include "database/db_access.h"

namespace orefold::database {
namespace {

NotificationEntry ReadNotification(SQLite::Statement& row) {
  return {.id = row.getColumn(0).getInt64(),
          .timestamp_ms = row.getColumn(1).getInt64(),
          .kind = row.getColumn(2).getString(),
          .severity = row.getColumn(3).getString(),
          .title = row.getColumn(4).getString(),
          .figures = row.getColumn(5).getString(),
          .read = row.getColumn(6).getInt() != 0,
          .delivery = row.getColumn(7).getString()};
}

}  // namespace

Result<std::int64_t> DB::InsertNotification(const NotificationEntry& e) {
  // The insert and the row-id read run inside one WithConnection call. The id is therefore read
  // under the same lock as the insert, and no other write through this DB can fall between them.
  return WithConnection([&](SQLite::Database& db) -> Result<std::int64_t> {
    SQLite::Statement statement(db,
                                "INSERT INTO notifications (timestamp_ms, kind, severity, title,"
                                " figures, read, delivery) VALUES (?, ?, ?, ?, ?, ?, ?)");
    SQLite::bind(statement, e.timestamp_ms, e.kind, e.severity, e.title, e.figures, e.read ? 1 : 0,
                 e.delivery);
    statement.exec();
    // This is the new row's id, which RecentNotifications reads back as column 0 and
    // SetNotificationDelivery takes to find the row.
    return db.getLastInsertRowid();
  });
}

Result<std::vector<NotificationEntry>> DB::RecentNotifications(std::int64_t limit) {
  return Query<NotificationEntry>(
      "SELECT id, timestamp_ms, kind, severity, title, figures, read, delivery\n"
      "\t\tFROM notifications ORDER BY id DESC LIMIT ?",
      ReadNotification, limit);
}

Status DB::MarkNotificationsRead() {
  return AsStatus(Execute("UPDATE notifications SET read = 1 WHERE read = 0"));
}

Status DB::SetNotificationDelivery(std::int64_t id, const std::string& channel,
                                   const std::string& state) {
  return AsStatus(
      Execute("UPDATE notifications SET delivery = json_set(delivery, '$.' || ?, ?) WHERE id = ?",
              channel, state, id));
}

Result<std::int64_t> DB::PruneNotifications(std::chrono::seconds max_age) {
  // timestamp_ms is in milliseconds, so the seconds cutoff is scaled by 1000. With now at 1000 s
  // and max_age 100 s, rows before 900000 are deleted.
  return Execute("DELETE FROM notifications WHERE timestamp_ms < ?",
                 (NowSeconds() - max_age.count()) * 1000);
}

}  // namespace orefold::database
