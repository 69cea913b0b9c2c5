// Connection access shared by the DB's source files: the lock-and-catch
// wrapper, statement helpers with bound parameters, and error wrapping.
// Internal to the database package.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/db.h"

namespace orefold::database {

template <class F>
auto DB::WithConnection(F&& body) {
  using R = std::invoke_result_t<F, SQLite::Database&>;
  std::lock_guard lock(mu_);
  if (!conn_) return R(Fail("database is closed"));
  try {
    return std::forward<F>(body)(*conn_);
  } catch (const std::exception& e) {
    return R(Fail(e.what()));
  }
}

// Runs one statement; the result is the number of rows it changed.
template <class... Args>
Result<std::int64_t> DB::Execute(const char* sql, const Args&... args) {
  return WithConnection([&](SQLite::Database& db) -> Result<std::int64_t> {
    SQLite::Statement statement(db, sql);
    SQLite::bind(statement, args...);
    return statement.exec();
  });
}

// Runs a query and reads every row with `read_row(statement)`. A failure at any
// row yields the error and no partial list.
template <class Row, class ReadRow, class... Args>
Result<std::vector<Row>> DB::Query(const char* sql, ReadRow read_row, const Args&... args) {
  return WithConnection([&](SQLite::Database& db) -> Result<std::vector<Row>> {
    SQLite::Statement statement(db, sql);
    SQLite::bind(statement, args...);
    std::vector<Row> rows;
    while (statement.executeStep()) rows.push_back(read_row(statement));
    return rows;
  });
}

// Runs `step`, turning a library exception into "context: message".
template <class F>
Status Wrapped(std::string_view context, F&& step) {
  try {
    std::forward<F>(step)();
    return {};
  } catch (const std::exception& e) {
    return Fail(context, Error(e.what()));
  }
}

// The first row of a query's result; an empty result is an error, as a
// single-row read that found nothing.
template <class Row>
Result<Row> FirstRow(Result<std::vector<Row>> rows) {
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return Fail("no rows in result set");
  return std::move(rows->front());
}

template <class T>
Status AsStatus(const Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

}  // namespace orefold::database
