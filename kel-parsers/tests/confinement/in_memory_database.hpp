// SQLite databases in memory for the tests of the measures of SQLite's work.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace kel_parsers::confinement::testing {

struct ConnectionCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// A connection to a new database in memory made by the statements of `schema`.
inline Connection in_memory_database(const std::string& schema = "") {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) ADD_FAILURE() << "no in-memory database";
  Connection connection(db);
  char* error = nullptr;
  if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << error;
    sqlite3_free(error);
  }
  return connection;
}

}  // namespace kel_parsers::confinement::testing
