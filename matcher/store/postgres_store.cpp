// PostgreSQL engine: the same tables through libpq. Parameters travel
// separately from the SQL text (PQexecParams / PQexecPrepared); bulk rows go
// through COPY. Writers queue on a transaction-scoped advisory lock.
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "matcher/store/store_internal.h"

namespace sarnovi::store {

namespace {

// Advisory lock key of the index's writers ("sarnovi" in ASCII).
constexpr const char* kWriterLockKey = "32199606290212713";

// Frees the result when its owner goes out of scope, also when a row callback throws.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Reduces a libpq message, which may go on with detail lines, to its first line without the
// severity. A null message gives an empty string.
std::string first_line(const char* msg) {
  std::string s = msg ? msg : "";
  size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  if (s.rfind("ERROR:  ", 0) == 0) s = s.substr(8);
  return s;
}

// A URI shown in messages: any password is masked.
std::string display_uri(const std::string& uri) {
  size_t scheme = uri.find("://");
  size_t at = uri.find('@');
  std::string s = uri;
  if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
    // Starts after the three characters of "://" so that the scheme's own colon isn't taken. A
    // colon beyond the @ belongs to the port and is left alone.
    size_t colon = uri.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at)
      s = uri.substr(0, colon + 1) + "***" + uri.substr(at);
  }
  // Covers a password given as a parameter. Without a following & everything up to the end is
  // masked.
  size_t pw = s.find("password=");
  if (pw != std::string::npos) {
    size_t end = s.find('&', pw);
    s = s.substr(0, pw + 9) + "***" + (end == std::string::npos ? "" : s.substr(end));
  }
  return s;
}

// Turns the five-character SQLSTATE into the store's error kinds. A failure with no state, such as
// a lost connection, counts as kIo. begin_write depends on kBusy to recognise a lock wait that ran
// out.
ErrorKind kind_of_state(const char* state) {
  if (!state) return ErrorKind::kIo;
  std::string s = state;
  if (s == "53100" || s == "53200" || s == "53000") return ErrorKind::kFull;  // disk full, memory
  if (s == "55P03" || s == "40P01" || s == "57014")
    return ErrorKind::kBusy;                      // lock, deadlock, timeout
  if (s == "42P01") return ErrorKind::kCorrupt;   // missing table
  if (s == "3D000") return ErrorKind::kNotFound;  // no such database
  return ErrorKind::kIo;
}

// Decodes the hex text form of a bytea: \x0A41 becomes the two bytes 0A 41. Text without the \x
// prefix gives an empty string, and decoding stops at the first character that isn't a hex digit.
std::string hex_decode(const char* t) {
  std::string out;
  if (!t || t[0] != '\\' || t[1] != 'x') return out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (const char* p = t + 2; p[0] && p[1]; p += 2) {
    int hi = nib(p[0]), lo = nib(p[1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A view of one row that doesn't own the result, so it is valid only during the callback it is
// passed to.
class PgRow : public Row {
 public:
  PgRow(PGresult* r, int row) : r_(r), row_(row) {}
  int columns() const override { return PQnfields(r_); }
  bool is_null(int c) const override { return PQgetisnull(r_, row_, c) != 0; }
  int64_t integer(int c) const override {
    const char* v = PQgetvalue(r_, row_, c);
    if (!v || !*v) return 0;
    // Results arrive as text, where a boolean is t or f; has_table reads its answer this way. NULL
    // comes as an empty string and gives 0 above.
    if (v[0] == 't') return 1;  // boolean
    if (v[0] == 'f') return 0;
    return std::strtoll(v, nullptr, 10);
  }
  double real(int c) const override {
    const char* v = PQgetvalue(r_, row_, c);
    return v ? std::strtod(v, nullptr) : 0.0;
  }
  std::string text(int c) const override {
    // The explicit length avoids a scan for the terminator.
    return std::string(PQgetvalue(r_, row_, c), static_cast<size_t>(PQgetlength(r_, row_, c)));
  }
  std::vector<uint8_t> blob(int c) const override {
    std::string s = hex_decode(PQgetvalue(r_, row_, c));
    return std::vector<uint8_t>(s.begin(), s.end());
  }

 private:
  PGresult* r_;
  int row_;
};

class PgStore;

// Refers to its store and to a statement name known only on that store's connection, so it must
// not be used after the store is gone.
class PgStatement : public Statement {
 public:
  PgStatement(PgStore& owner, std::string name, int nparams)
      : owner_(owner), name_(std::move(name)), nparams_(nparams) {}
  int64_t run(const std::vector<Value>& params,
              const std::function<bool(const Row&)>& row) override;

 private:
  PgStore& owner_;
  std::string name_;
  int nparams_;
};

// Holds parameters in the arrays libpq expects. values points into text, so text gets its full
// size first and isn't resized afterwards, and the object must live until the call returns.
struct BoundParams {
  std::vector<std::string> text;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  explicit BoundParams(const std::vector<Value>& params) {
    text.resize(params.size());
    values.resize(params.size());
    lengths.resize(params.size());
    formats.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Value& v = params[i];
      switch (v.type()) {
        case Value::Type::kNull:
          values[i] = nullptr;
          break;
        case Value::Type::kInt:
          text[i] = std::to_string(v.as_int());
          break;
        case Value::Type::kReal: {
          char buf[40];
          // 17 significant digits bring any finite double back unchanged; 0.1 travels as
          // 0.10000000000000001.
          std::snprintf(buf, sizeof buf, "%.17g", v.as_real());
          text[i] = buf;
          break;
        }
        case Value::Type::kText:
          text[i] = v.as_text();
          break;
        case Value::Type::kBlob:
          text[i].assign(v.as_blob().begin(), v.as_blob().end());
          // Binary format sends the raw bytes with their length, so zero bytes in a blob survive.
          // The other types go as zero-terminated text, for which libpq ignores the length.
          formats[i] = 1;  // binary
          lengths[i] = static_cast<int>(text[i].size());
          break;
      }
      // A null pointer means SQL NULL, whereas an empty text still gets a valid pointer and stays
      // an empty string.
      if (v.type() != Value::Type::kNull) values[i] = text[i].data();
    }
  }
};

class PgStore : public Store {
 public:
  // Takes over the connection, which the destructor closes.
  PgStore(PGconn* c, std::string name) : c_(c), name_(std::move(name)) {}
  ~PgStore() override { PQfinish(c_); }

  Dialect dialect() const override { return Dialect::kPostgres; }
  const std::string& name() const override { return name_; }

  [[noreturn]] void fail(PGresult* r) const {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    ErrorKind k = kind_of_state(state);
    std::string msg = first_line(r ? PQresultErrorMessage(r) : PQerrorMessage(c_));
    // A result can come without a message of its own; the connection's last error then stands in.
    if (msg.empty()) msg = first_line(PQerrorMessage(c_));
    if (k == ErrorKind::kFull)
      msg = "disk full while writing the index (nothing was changed): " + msg;
    throw StoreError(k, name_ + ": " + msg);
  }

  // Checks a result; on success hands it over.
  ResultPtr check(PGresult* raw) const {
    // Ownership is taken before the status is looked at, so the result is also freed when fail
    // throws. A null result counts as a fatal error. PGRES_COPY_IN is accepted because it is the
    // normal reply to the COPY of insert_int_rows.
    ResultPtr r(raw);
    ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_IN) fail(r.get());
    return r;
  }

  // For a command without rows this returns the number of affected rows, so a DELETE that hits one
  // row gives 1. For a query it returns the rows delivered, counting the one at which the callback
  // stopped. libpq has already fetched the whole result, so stopping early saves only callbacks.
  static int64_t deliver(PGresult* r, const std::function<bool(const Row&)>& row) {
    if (PQresultStatus(r) == PGRES_COMMAND_OK) {
      const char* n = PQcmdTuples(r);
      return (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
    }
    int n = PQntuples(r);
    for (int i = 0; i < n; ++i) {
      PgRow pr(r, i);
      if (row && !row(pr)) return i + 1;
    }
    return n;
  }

  int64_t exec(const std::string& sql, const std::vector<Value>& params,
               const std::function<bool(const Row&)>& row) override {
    std::string q = to_postgres_placeholders(sql);
    BoundParams b(params);
    ResultPtr r = check(PQexecParams(c_, q.c_str(), static_cast<int>(params.size()), nullptr,
                                     b.values.data(), b.lengths.data(), b.formats.data(), 0));
    return deliver(r.get(), row);
  }

  std::unique_ptr<Statement> prepare(const std::string& sql) override {
    // The counter keeps statement names distinct on this connection.
    std::string name = "sarnovi_s" + std::to_string(++statements_);
    std::string q = to_postgres_placeholders(sql);
    int n = 0;
    // Every ? counts as one parameter; run refuses a call with a different number of values.
    for (char ch : sql) n += ch == '?';
    check(PQprepare(c_, name.c_str(), q.c_str(), 0, nullptr));
    return std::make_unique<PgStatement>(*this, name, n);
  }

  void insert_int_rows(const std::string& table, const std::vector<std::string>& columns,
                       const std::vector<int64_t>& values) override {
    // Names can't be sent as parameters and are pasted into the SQL, so each must pass
    // valid_identifier first.
    if (!valid_identifier(table) || columns.empty())
      throw std::invalid_argument("bad table name: " + table);
    std::string sql = "COPY " + table + "(";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!valid_identifier(columns[i])) throw std::invalid_argument("bad column name");
      sql += (i ? "," : "") + columns[i];
    }
    sql += ") FROM STDIN";
    check(PQexec(c_, sql.c_str()));
    std::string buf;
    const size_t nc = columns.size();
    auto flush = [&] {
      if (!buf.empty() && PQputCopyData(c_, buf.data(), static_cast<int>(buf.size())) != 1) {
        fail(nullptr);
      }
      buf.clear();
    };
    // values holds the rows one after another. With 3 columns, values 0 to 2 are the first row.
    // Only complete rows are sent: 7 values make two rows.
    for (size_t r = 0; r + nc <= values.size(); r += nc) {
      for (size_t c = 0; c < nc; ++c) {
        buf += std::to_string(values[r + c]);
        // Tab and newline separate fields and rows in COPY's text format; plain integers need no
        // escaping.
        buf += c + 1 < nc ? '\t' : '\n';
      }
      // Sends in pieces of a little over 64 KiB, so the text of a large table is never built up
      // whole in this buffer.
      if (buf.size() > (1u << 16)) flush();
    }
    flush();
    if (PQputCopyEnd(c_, nullptr) != 1) fail(nullptr);
    // Errors in the rows, such as a duplicate key, show up only in these results. Reading on until
    // null also ends the COPY, before which the connection takes no further command.
    for (;;) {
      PGresult* raw = PQgetResult(c_);
      if (!raw) break;
      check(raw);
    }
  }

  void begin_write() override {
    check(PQexec(c_, "BEGIN"));
    // Set once BEGIN has worked and before the lock is requested, because rollback does nothing
    // while the flag is false.
    in_tx_ = true;
    // One writer at a time; the wait is bounded by lock_timeout (0 would mean
    // no bound, so "do not wait" is 1 ms).
    std::string t = "SET LOCAL lock_timeout = " + std::to_string(std::max(1, busy_wait_ms_));
    try {
      check(PQexec(c_, t.c_str()));
      // The lock belongs to the transaction, so COMMIT or ROLLBACK releases it and no unlock call
      // is needed. SET LOCAL ends with the transaction in the same way.
      exec(std::string("SELECT pg_advisory_xact_lock(") + kWriterLockKey + ")", {}, nullptr);
    } catch (const StoreError& e) {
      // After an error PostgreSQL refuses further statements until the transaction ends, so it is
      // closed before the error is passed on.
      rollback();
      if (e.kind() == ErrorKind::kBusy)
        throw StoreError(
            ErrorKind::kBusy,
            name_ + ": the index is being written by another process (gave up waiting)");
      throw;
    }
  }
  void commit() override {
    // Cleared before the command is sent, so after a failed COMMIT in_write is false and rollback
    // sends nothing.
    in_tx_ = false;
    check(PQexec(c_, "COMMIT"));
  }
  void rollback() override {
    if (!in_tx_) return;
    in_tx_ = false;
    // The status isn't checked, so a failed ROLLBACK doesn't replace the error that led here.
    ResultPtr r(PQexec(c_, "ROLLBACK"));
  }

  bool in_write() const override { return in_tx_; }

  int64_t size_bytes() override {
    int64_t n = 0;
    // The total size includes each table's indexes and out-of-line storage. Every ordinary table
    // of the current schema is counted, and COALESCE turns the NULL sum of an empty schema into 0.
    exec(
        "SELECT COALESCE(SUM(pg_total_relation_size(c.oid)), 0) FROM pg_class c "
        "JOIN pg_namespace s ON s.oid = c.relnamespace "
        "WHERE s.nspname = current_schema() AND c.relkind = 'r'",
        {}, [&](const Row& r) {
          n = r.integer(0);
          return false;
        });
    return n;
  }

  bool has_table(const std::string& table) override {
    bool found = false;
    // to_regclass gives NULL for an unknown name where a cast to regclass would raise an error.
    exec("SELECT to_regclass(?) IS NOT NULL", {table}, [&](const Row& r) {
      found = r.integer(0) != 0;
      return false;
    });
    return found;
  }

  PGconn* conn() const { return c_; }
  void set_busy_wait(int ms) { busy_wait_ms_ = ms; }

 private:
  PGconn* c_;
  std::string name_;
  int statements_ = 0;
  int busy_wait_ms_ = 60000;
  bool in_tx_ = false;
};

int64_t PgStatement::run(const std::vector<Value>& params,
                         const std::function<bool(const Row&)>& row) {
  // Checked first because libpq reads nparams_ entries from each array.
  if (static_cast<int>(params.size()) != nparams_)
    throw std::invalid_argument("wrong number of SQL parameters");
  BoundParams b(params);
  ResultPtr r = owner_.check(PQexecPrepared(owner_.conn(), name_.c_str(), nparams_, b.values.data(),
                                            b.lengths.data(), b.formats.data(), 0));
  return PgStore::deliver(r.get(), row);
}

void ignore_notice(void*, const char*) {}

}  // namespace

std::unique_ptr<Store> open_postgres(const std::string& uri, const OpenOptions& options) {
  PGconn* c = PQconnectdb(uri.c_str());
  const std::string shown = display_uri(uri);
  if (!c || PQstatus(c) != CONNECTION_OK) {
    // The text is copied before PQfinish frees the connection and its message with it.
    std::string why = first_line(c ? PQerrorMessage(c) : "out of memory");
    // A failed connection yields no result to take an SQLSTATE from, so the wording of the message
    // decides.
    bool missing = why.find("does not exist") != std::string::npos;
    PQfinish(c);
    throw StoreError(missing ? ErrorKind::kNotFound : ErrorKind::kIo,
                     shown + ": cannot connect to the index: " + why);
  }
  PQsetNoticeProcessor(c, ignore_notice, nullptr);
  // From here the store owns the connection and closes it if the statement below throws.
  auto store = std::make_unique<PgStore>(c, shown);
  store->set_busy_wait(options.busy_wait_ms);
  store->exec("SET client_min_messages = warning", {}, nullptr);
  return store;
}

}  // namespace sarnovi::store
