// The device readings of DB: temperature, power and hash rate over time.
#include <SQLiteCpp/Transaction.h>

#include <optional>

#include "database/db.h"
#include "database/db_access.h"

namespace orefold::database {

Status DB::InsertDeviceSamples(std::span<const DeviceSample> samples) {
  // An empty batch returns success without taking the connection lock or opening a transaction.
  if (samples.empty()) return {};
  return WithConnection([&](SQLite::Database& db) -> Status {
    // If any exec in the loop throws, the exception leaves this lambda before commit, so the whole
    // batch rolls back and WithConnection turns the message into the error.
    SQLite::Transaction tx(db);  // rolls back unless committed
    SQLite::Statement insert(
        db,
        "INSERT INTO device_history (timestamp, device, temp, power, hashrate)\n"
        "\t\tVALUES (?, ?, ?, ?, ?)");
    for (const DeviceSample& s : samples) {
      SQLite::bind(insert, s.timestamp, s.device, s.temp, s.power, s.hashrate);
      insert.exec();
      // Clears the step state so the same prepared statement can be bound and run again for the
      // next sample.
      insert.reset();
    }
    tx.commit();
    return {};
  });
}

Result<std::vector<DeviceSample>> DB::DeviceHistory(const std::string& device, std::int64_t since) {
  return Query<DeviceSample>(
      "SELECT timestamp, device, temp, power, hashrate FROM device_history\n"
      "\t\tWHERE device = ? AND timestamp >= ? ORDER BY timestamp ASC",
      [](SQLite::Statement& row) {
        return DeviceSample{row.getColumn(0).getInt64(), row.getColumn(1).getString(),
                            row.getColumn(2).getDouble(), row.getColumn(3).getDouble(),
                            row.getColumn(4).getDouble()};
      },
      device, since);
}

Result<std::int64_t> DB::PruneDeviceHistory(std::chrono::seconds max_age) {
  // The cutoff is in seconds. With now at 10000 and a max_age of 3600, rows stamped before 6400
  // are deleted.
  return Execute("DELETE FROM device_history WHERE timestamp < ?", NowSeconds() - max_age.count());
}

}  // namespace orefold::database
