// The database schema and its additive migration. Internal to the database
// package; run on every open, idempotent, no schema version number.
#pragma once

namespace SQLite {
class Database;
}

namespace orefold::database {

// Creates whatever tables, indexes and the single totals row are missing, then
// adds columns and indexes that older databases lack. Throws SQLite::Exception
// when the schema script fails; the additive steps fail harmlessly when their
// column already exists, so their errors are ignored.
void Migrate(SQLite::Database& db);

}  // namespace orefold::database
