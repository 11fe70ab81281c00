// Index storage: one SQLite file (the default) or a PostgreSQL database with
// the same schema, behind one small interface.
//
// An index is shared by several matching modules (the landmark matcher, the
// humming matcher, ...). Each module declares its own tables in a TableSet and
// registers it once (register_table_set); every store that is opened for
// writing creates the missing tables of every registered set and records the
// set's version in the table `modules`. The store's own format version lives
// in the table `meta` (key 'format'); an index written by a newer program is
// refused with a clear error instead of being misread.
//
// SQL is written once with `?` placeholders and every value is a bound
// parameter (never spliced into the text); on PostgreSQL the placeholders
// become $1, $2, ... Types in DDL differ between the two engines, so a
// TableSet gives its DDL per dialect.
//
// Errors are StoreError with a one-line message and a kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarnovi::store {

// Version of the store's own tables (meta, modules). Raised when they change.
constexpr int kStoreFormat = 1;

enum class Dialect { kSqlite, kPostgres };

enum class ErrorKind {
  kNotFound,     // the index does not exist (opened without create)
  kCorrupt,      // not an index, or a damaged one
  kNewerFormat,  // written by a newer version of the program
  kBusy,         // another writer held the index for longer than the wait
  kFull,         // disk or quota full; the transaction was rolled back
  kIo,           // other failure of the engine or the connection
  kBadData,      // a value read from the index is not what was stored
};

class StoreError : public std::runtime_error {
 public:
  StoreError(ErrorKind kind, const std::string& line) : std::runtime_error(line), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

// A bound parameter value.
class Value {
 public:
  enum class Type { kNull, kInt, kReal, kText, kBlob };
  Value() = default;
  Value(int64_t v) : type_(Type::kInt), i_(v) {}                  // NOLINT: implicit on purpose
  Value(int v) : type_(Type::kInt), i_(v) {}                      // NOLINT
  Value(double v) : type_(Type::kReal), r_(v) {}                  // NOLINT
  Value(std::string v) : type_(Type::kText), s_(std::move(v)) {}  // NOLINT
  Value(const char* v) : type_(Type::kText), s_(v) {}             // NOLINT
  static Value blob(std::vector<uint8_t> b) {
    Value v;
    v.type_ = Type::kBlob;
    v.b_ = std::move(b);
    return v;
  }
  Type type() const { return type_; }
  int64_t as_int() const { return i_; }
  double as_real() const { return r_; }
  const std::string& as_text() const { return s_; }
  const std::vector<uint8_t>& as_blob() const { return b_; }

 private:
  Type type_ = Type::kNull;
  int64_t i_ = 0;
  double r_ = 0.0;
  std::string s_;
  std::vector<uint8_t> b_;
};

// One result row; columns by position, converted on request. A NULL reads as
// 0, 0.0, "" or an empty blob; is_null tells it apart.
class Row {
 public:
  virtual ~Row() = default;
  virtual int columns() const = 0;
  virtual bool is_null(int col) const = 0;
  virtual int64_t integer(int col) const = 0;
  virtual double real(int col) const = 0;
  virtual std::string text(int col) const = 0;
  virtual std::vector<uint8_t> blob(int col) const = 0;
};

// A prepared statement, reusable: bind all parameters, run, repeat.
class Statement {
 public:
  virtual ~Statement() = default;
  // Runs with the given parameters; calls `row` for each result row (stop
  // early by returning false). Returns the number of rows changed by an
  // INSERT/UPDATE/DELETE, else the number of rows delivered.
  virtual int64_t run(const std::vector<Value>& params,
                      const std::function<bool(const Row&)>& row = nullptr) = 0;
};

// A module's tables: `ddl(dialect)` returns CREATE TABLE/INDEX IF NOT EXISTS
// statements; `version` is recorded in `modules` when the tables are made.
// An index whose recorded version is newer than `version` is refused.
struct TableSet {
  std::string module;  // e.g. "landmark", "humming"; [a-z0-9_]+
  int version = 1;
  std::function<std::vector<std::string>(Dialect)> ddl;
};

// Registers a module's tables for every store opened afterwards (for writing:
// created when missing; for reading: version checked when present). A second
// registration of the same module name replaces the first.
void register_table_set(const TableSet& set);

struct OpenOptions {
  bool write = false;        // open for writing (begin_write allowed)
  bool create = false;       // create the index when it does not exist (needs write)
  int busy_wait_ms = 60000;  // how long a writer waits for another writer
};

class Store {
 public:
  virtual ~Store() = default;

  // `location`: a PostgreSQL connection URI ("postgresql://..." or
  // "postgres://...", e.g. postgresql:///index?host=/tmp/pg) or a path to an
  // SQLite file. Throws StoreError.
  static std::unique_ptr<Store> open(const std::string& location, const OpenOptions& options);
  static bool is_postgres_location(const std::string& location);

  virtual Dialect dialect() const = 0;
  // How the index is named in messages (a path, or the URI without password).
  virtual const std::string& name() const = 0;

  // One statement with bound parameters; see Statement::run.
  virtual int64_t exec(const std::string& sql, const std::vector<Value>& params = {},
                       const std::function<bool(const Row&)>& row = nullptr) = 0;
  // A statement prepared once and run many times (lookups, inserts).
  virtual std::unique_ptr<Statement> prepare(const std::string& sql) = 0;

  // Appends rows of integers to a table in bulk (inside the open write
  // transaction). `table` and `columns` are identifiers of the program's own
  // schema ([a-z0-9_]+; anything else is refused), never outside input.
  virtual void insert_int_rows(const std::string& table, const std::vector<std::string>& columns,
                               const std::vector<int64_t>& values) = 0;

  // Write transactions: one writer at a time (others wait up to busy_wait_ms,
  // then kBusy). Readers are never blocked. On any failure, call rollback();
  // WriteTransaction does it for you.
  virtual void begin_write() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool in_write() const = 0;

  // Bytes the index occupies (file and its WAL, or the tables' relations).
  virtual int64_t size_bytes() = 0;
  // True when the index has a table of that name.
  virtual bool has_table(const std::string& table) = 0;

  // Value of meta key, "" when absent; set_meta needs an open write transaction.
  std::string meta(const std::string& key);
  void set_meta(const std::string& key, const std::string& value);
  // Version recorded for a module's tables, 0 when it has none in this index.
  int module_version(const std::string& module);

  // False when opened for reading only (OpenOptions::write unset): every write
  // transaction is then refused, so a reader cannot change the index.
  bool writable() const { return writable_; }

 private:
  bool writable_ = false;
};

// Commits on commit(), rolls back if destroyed before. Inside a write
// transaction that is already open, it joins it: commit() and rollback are
// then left to the outer one (so a command can make many changes all or
// nothing).
class WriteTransaction {
 public:
  explicit WriteTransaction(Store& s) : s_(s), outer_(s.in_write()) {
    if (outer_) return;
    if (!s_.writable())
      throw StoreError(ErrorKind::kIo, s_.name() + ": the index is open for reading only");
    s_.begin_write();
  }
  ~WriteTransaction() {
    if (!done_ && !outer_) {
      try {
        s_.rollback();
      } catch (...) {
      }
    }
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit() {
    if (!outer_) s_.commit();
    done_ = true;
  }

 private:
  Store& s_;
  bool outer_;
  bool done_ = false;
};

// For the tests and tools: SQL text with ? placeholders rewritten to $1, $2,
// ... (placeholders inside quoted strings are left alone).
std::string to_postgres_placeholders(const std::string& sql);

}  // namespace sarnovi::store

// The name this namespace had when other modules started to use it.
namespace sarnovi_store = sarnovi::store;
