/*
 * Wraps SQLite prepared statements and turns every failing result code into an IndexError carrying
 * SQLite's message. A Statement is prepared once, bound, then stepped through its rows, and reset
 * before it is bound again; execute runs statement text that returns no rows.
 */
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvale/photos/metadata_index.hpp"

namespace orvale::photos::detail {

// With no database handle, the message reads "no database".
[[noreturn]] inline void throwSQLite(sqlite3* db, std::string_view what) {
  throw IndexError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// One prepared statement; values are always bound, never spliced into the text.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // Only sql.size() bytes are read, so the view needs no terminating nul. A failed prepare
    // throws from the constructor, so the destructor never runs.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
      throwSQLite(db, "prepare");
    }
  }
  // Finalizing a null statement is a no-op in SQLite.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
  void bind(int index, double value) { check(sqlite3_bind_double(stmt_, index, value)); }
  void bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after the bind.
    check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
  }
  template <typename T>
  void bind(int index, const std::optional<T>& value) {
    // An empty optional binds SQL NULL.
    if (value) {
      bind(index, *value);
    } else {
      check(sqlite3_bind_null(stmt_, index));
    }
  }

  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any code other than ROW or DONE throws.
    throwSQLite(db_, "step");
  }
  // Reads and discards every row, then reset readies the statement for its next use.
  void run() {
    while (step()) {
    }
    reset();
  }
  void reset() {
    sqlite3_reset(stmt_);
    // Clearing the bindings sets every parameter back to NULL, so no value carries over into the
    // next use.
    sqlite3_clear_bindings(stmt_);
  }

  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string text(int column) const {
    // Both a NULL column and empty text give an empty string; isNull tells the two apart.
    auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throwSQLite(db_, "bind");
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The text may hold several statements. The error message SQLite allocates is freed before the
// throw.
inline void execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw IndexError(text);
  }
}

}  // namespace orvale::photos::detail
