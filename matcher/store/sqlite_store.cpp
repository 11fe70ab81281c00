// SQLite engine: one file in WAL mode (readers go on while a writer adds),
// write transactions taken with BEGIN IMMEDIATE so that writers queue.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "matcher/store/store_internal.h"

namespace sarnovi::store {

namespace {

// The low byte of an extended result code is its primary code: SQLITE_IOERR_WRITE is 778, and 778
// & 0xff is 10, which is SQLITE_IOERR. The cases therefore match with extended codes switched on
// or off. A code without a case of its own ends as kIo.
ErrorKind kind_of(int rc) {
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return ErrorKind::kCorrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::kBusy;
    case SQLITE_FULL:
      return ErrorKind::kFull;
    case SQLITE_CANTOPEN:
      return ErrorKind::kNotFound;
    default:
      return ErrorKind::kIo;
  }
}

// The extended codes of a failed write, sync or size change of the files.
bool is_write_error(int rc) {
  // A plain SQLITE_IOERR matches none of these, so the test has an effect only once open_sqlite
  // has switched extended codes on.
  return rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_TRUNCATE ||
         rc == SQLITE_IOERR_SHMSIZE || rc == SQLITE_IOERR_DIR_FSYNC;
}

// Call this before anything else touches db: the errno and the message are read from the
// connection, which keeps them only for its latest failure.
std::string describe(int rc, sqlite3* db) {
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
      return "not an index (the file is not an SQLite database)";
    case SQLITE_CORRUPT:
      return "the index file is damaged (database disk image is malformed)";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the index is being written by another process (gave up waiting)";
    case SQLITE_FULL:
      return "disk full while writing the index (nothing was changed)";
    default:
      break;
  }
  // SQLITE_IOERR alone does not tell a full disk from other trouble, so the errno of the failed
  // system call is looked at first and the extended code second.
  if ((rc & 0xff) == SQLITE_IOERR && db) {
    int e = sqlite3_system_errno(db);
    if (e == ENOSPC || e == EFBIG || e == EDQUOT)
      return std::string("disk full while writing the index (nothing was changed): ") +
             std::strerror(e);
    if (is_write_error(rc))
      return "disk full or write error while writing the index (nothing was changed)";
  }
  // Without a connection only the general text for the code can be had.
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Makes the same I/O tests as describe, so an error whose text speaks of a full disk also carries
// kFull. Change the two together.
ErrorKind refine_kind(int rc, sqlite3* db) {
  if ((rc & 0xff) == SQLITE_IOERR && db) {
    int e = sqlite3_system_errno(db);
    if (e == ENOSPC || e == EFBIG || e == EDQUOT || is_write_error(rc)) return ErrorKind::kFull;
  }
  return kind_of(rc);
}

// A view of the row the statement stands on. It does not own st_, and its values change with the
// next sqlite3_step, so a callback must not keep the Row itself; text and blob return copies that
// may be kept.
class SqliteRow : public Row {
 public:
  explicit SqliteRow(sqlite3_stmt* st) : st_(st) {}
  int columns() const override { return sqlite3_column_count(st_); }
  bool is_null(int c) const override { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
  int64_t integer(int c) const override { return sqlite3_column_int64(st_, c); }
  double real(int c) const override { return sqlite3_column_double(st_, c); }
  std::string text(int c) const override {
    // The text is fetched before its length because fetching may convert the value, and the count
    // must be that of the converted form. Using this count also keeps zero bytes inside the text.
    const unsigned char* t = sqlite3_column_text(st_, c);
    int n = sqlite3_column_bytes(st_, c);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n))
             : std::string();
  }
  std::vector<uint8_t> blob(int c) const override {
    const void* b = sqlite3_column_blob(st_, c);
    int n = sqlite3_column_bytes(st_, c);
    // SQLite returns a null pointer for a blob of length zero as well as for NULL; both become an
    // empty vector.
    if (!b || n <= 0) return {};
    const auto* p = static_cast<const uint8_t*>(b);
    return std::vector<uint8_t>(p, p + n);
  }

 private:
  sqlite3_stmt* st_;
};

class SqliteStore;

// Owns st_ and finalizes it, but only refers to the store, which must still exist whenever run is
// called. The body of run comes after SqliteStore because it needs the complete class.
class SqliteStatement : public Statement {
 public:
  SqliteStatement(SqliteStore& owner, sqlite3_stmt* st) : owner_(owner), st_(st) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }
  int64_t run(const std::vector<Value>& params,
              const std::function<bool(const Row&)>& row) override;

 private:
  SqliteStore& owner_;
  sqlite3_stmt* st_;
};

class SqliteStore : public Store {
 public:
  SqliteStore(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
  ~SqliteStore() override {
    if (in_tx_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // The _v2 form accepts a connection that still has unfinalized statements and puts off the
    // real close until the last of them is finalized.
    sqlite3_close_v2(db_);
  }

  Dialect dialect() const override { return Dialect::kSqlite; }
  const std::string& name() const override { return name_; }

  // Takes the kind and the text from the connection's current error state, so call it right after
  // the failing call.
  [[noreturn]] void fail(int rc) const {
    throw StoreError(refine_kind(rc, db_), name_ + ": " + describe(rc, db_));
  }

  int64_t exec(const std::string& sql, const std::vector<Value>& params,
               const std::function<bool(const Row&)>& row) override {
    SqliteStatement st(*this, compile(sql));
    return st.run(params, row);
  }

  std::unique_ptr<Statement> prepare(const std::string& sql) override {
    return std::make_unique<SqliteStatement>(*this, compile(sql));
  }

  // Builds one INSERT and runs it once per row; values holds the rows one after another. No
  // transaction is opened here, so if a row fails, the rows before it stay until the caller rolls
  // back.
  void insert_int_rows(const std::string& table, const std::vector<std::string>& columns,
                       const std::vector<int64_t>& values) override {
    // Names cannot be bound as parameters and are spliced into the SQL text, so each one must pass
    // valid_identifier first.
    if (!valid_identifier(table) || columns.empty())
      throw std::invalid_argument("bad table name: " + table);
    std::string sql = "INSERT INTO " + table + "(", marks;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!valid_identifier(columns[i])) throw std::invalid_argument("bad column name");
      sql += (i ? "," : "") + columns[i];
      marks += i ? ",?" : "?";
    }
    // For table t with columns a and b the text is now INSERT INTO t(a,b) VALUES(?,?).
    sql += ") VALUES(" + marks + ")";
    sqlite3_stmt* st = compile(sql);
    const size_t nc = columns.size();
    // Steps over whole rows: with 2 columns and 6 values, r is 0, 2 and 4. Parameter numbers start
    // at 1, hence c + 1 below.
    for (size_t r = 0; r + nc <= values.size(); r += nc) {
      for (size_t c = 0; c < nc; ++c)
        sqlite3_bind_int64(st, static_cast<int>(c + 1), values[r + c]);
      int rc = sqlite3_step(st);
      if (rc != SQLITE_DONE) {
        // The raw statement has no owner object here, so it must be released before fail throws.
        sqlite3_finalize(st);
        fail(rc);
      }
      // A statement that has been stepped takes new bindings only after a reset.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }

  void begin_write() override {
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    // Set only after BEGIN has succeeded, so a rollback() after a busy failure has nothing to undo
    // and returns at once.
    in_tx_ = true;
  }
  void commit() override {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // A failed COMMIT (e.g. disk full) may leave the transaction open: undo it.
      StoreError e(refine_kind(rc, db_), name_ + ": " + describe(rc, db_));
      // Autocommit is 0 while a transaction is open. The error was built above because this
      // ROLLBACK would replace the message held by the connection.
      if (sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      in_tx_ = false;
      throw e;
    }
    in_tx_ = false;
  }
  void rollback() override {
    if (!in_tx_) return;
    // Cleared before the attempt, so that a failing ROLLBACK is not tried again by the destructor.
    in_tx_ = false;
    int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // After some errors, such as a full disk, SQLite may already have rolled back by itself.
    // ROLLBACK then fails because no transaction is active; autocommit is back on, and that counts
    // as success.
    if (rc != SQLITE_OK && sqlite3_get_autocommit(db_) == 0) fail(rc);
  }

  bool in_write() const override { return in_tx_; }

  int64_t size_bytes() override {
    int64_t n = 0;
    struct stat st;
    // The WAL can hold committed pages that are not yet in the main file, so both are added up. A
    // file that is absent counts as 0.
    for (const char* suffix : {"", "-wal"}) {
      if (::stat((name_ + suffix).c_str(), &st) == 0) n += static_cast<int64_t>(st.st_size);
    }
    return n;
  }

  bool has_table(const std::string& table) override {
    bool found = false;
    exec("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table}, [&](const Row&) {
      found = true;
      return false;
    });
    return found;
  }

  sqlite3* db() const { return db_; }

 private:
  // Compiles only the first statement of sql, since the pointer to the remaining text is not asked
  // for; pass one statement per call. The caller must finalize the result.
  sqlite3_stmt* compile(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    return st;
  }

  sqlite3* db_;
  std::string name_;
  bool in_tx_ = false;
};

int64_t SqliteStatement::run(const std::vector<Value>& params,
                             const std::function<bool(const Row&)>& row) {
  // A row callback that threw in an earlier run leaves the statement in mid-result, and binding
  // would then be refused; this reset makes it usable again.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  // SQLite reads an unbound parameter as NULL without complaint, so a wrong count is stopped here.
  if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st_))
    throw std::invalid_argument("wrong number of SQL parameters");
  for (size_t i = 0; i < params.size(); ++i) {
    const Value& v = params[i];
    int idx = static_cast<int>(i + 1), rc = SQLITE_OK;
    switch (v.type()) {
      case Value::Type::kNull:
        rc = sqlite3_bind_null(st_, idx);
        break;
      case Value::Type::kInt:
        rc = sqlite3_bind_int64(st_, idx, v.as_int());
        break;
      case Value::Type::kReal:
        rc = sqlite3_bind_double(st_, idx, v.as_real());
        break;
      case Value::Type::kText:
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the bindings do not depend on how
        // long params lives.
        rc = sqlite3_bind_text(st_, idx, v.as_text().data(), static_cast<int>(v.as_text().size()),
                               SQLITE_TRANSIENT);
        break;
      case Value::Type::kBlob:
        rc = sqlite3_bind_blob(st_, idx, v.as_blob().data(), static_cast<int>(v.as_blob().size()),
                               SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) owner_.fail(rc);
  }
  int64_t delivered = 0;
  SqliteRow r(st_);
  for (;;) {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_reset(st_);
      owner_.fail(rc);
    }
    ++delivered;
    // The row that stops the loop is already counted: if three rows match and the callback returns
    // false on the first, the result is 1. Without a callback the statement runs to its end.
    if (row && !row(r)) break;
  }
  // Ends the statement even after an early stop; left in mid-result, it would hold its read
  // transaction open.
  sqlite3_reset(st_);
  // A writing statement that has result columns, such as INSERT ... RETURNING, reports rows
  // delivered, not rows changed.
  if (sqlite3_stmt_readonly(st_) == 0 && sqlite3_column_count(st_) == 0)
    return sqlite3_changes64(owner_.db());
  return delivered;
}

}  // namespace

std::unique_ptr<Store> open_sqlite(const std::string& path, const OpenOptions& options) {
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && !options.create)
    throw StoreError(ErrorKind::kNotFound, path + ": no such index (" + std::strerror(errno) + ")");
  // The exists test comes first because st is filled in only when stat succeeds.
  if (exists && S_ISDIR(st.st_mode))
    throw StoreError(ErrorKind::kNotFound, path + ": is a directory, not an index");
  // NOMUTEX means the connection does no locking of its own, so one store must not be used by two
  // threads at the same time.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE;
  if (options.create) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK && !options.write) {
    // A reader without write access to the file still reads it.
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY, nullptr);
  }
  if (rc != SQLITE_OK) {
    // Must come before the close, because the message belongs to the connection. SQLite usually
    // hands back a handle even when opening fails, and it has to be closed too.
    std::string why = describe(rc, db);
    sqlite3_close_v2(db);
    throw StoreError(kind_of(rc), path + ": cannot open the index: " + why);
  }
  auto store = std::make_unique<SqliteStore>(db, path);
  // Set before the first query, which can already meet a lock held by another process.
  sqlite3_busy_timeout(db, options.busy_wait_ms);
  sqlite3_extended_result_codes(db, 1);
  // The first read tells whether this is a database at all.
  store->exec("PRAGMA schema_version", {}, nullptr);
  // WAL mode is recorded in the file itself, so readers find it there and need not set it.
  if (options.write) {
    std::string mode;
    store->exec("PRAGMA journal_mode=WAL", {}, [&](const Row& r) {
      mode = r.text(0);
      return false;
    });
    store->exec("PRAGMA synchronous=NORMAL", {}, nullptr);
  }
  return store;
}

}  // namespace sarnovi::store
