// What both engines share: the table-set registry, the store's own tables,
// the format checks done at open, and the meta helpers.
#include "matcher/store/store.h"

#include <cstdlib>
#include <mutex>

#include "matcher/store/store_internal.h"

namespace sarnovi::store {

namespace {

// Built on first use, like the list below, so a module may register from a static initializer in
// another source file whatever the order of initialization.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

// Touch the list only while holding registry_mutex().
std::vector<TableSet>& registry() {
  static std::vector<TableSet> sets;
  return sets;
}

}  // namespace

void register_table_set(const TableSet& set) {
  if (!valid_identifier(set.module)) throw std::invalid_argument("bad module name: " + set.module);
  std::lock_guard<std::mutex> lock(registry_mutex());
  for (auto& s : registry()) {
    if (s.module == set.module) {
      // Replaced in place, so the module keeps its position, and with it the order in which tables
      // are created.
      s = set;
      return;
    }
  }
  registry().push_back(set);
}

// Returns a copy, so callers run the ddl functions without holding the lock.
std::vector<TableSet> registered_table_sets() {
  std::lock_guard<std::mutex> lock(registry_mutex());
  return registry();
}

// Guards names that get spliced into SQL. "landmark_2" passes; "Landmark", "2_landmark" and "a-b"
// do not.
bool valid_identifier(const std::string& s) {
  if (s.empty() || s.size() > 63) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return !(s[0] >= '0' && s[0] <= '9');
}

// Turns a = ? AND b = '?' AND c = ? into a = $1 AND b = '?' AND c = $2.
std::string to_postgres_placeholders(const std::string& sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      // A doubled quote, as in 'it''s ?', closes the string and opens it again at once, so the ?
      // after it is still inside.
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

bool Store::is_postgres_location(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> Store::open(const std::string& location, const OpenOptions& options) {
  std::unique_ptr<Store> s = is_postgres_location(location) ? open_postgres(location, options)
                                                            : open_sqlite(location, options);
  // Must precede prepare_schema, whose WriteTransaction refuses a store that is not writable.
  s->writable_ = options.write;
  prepare_schema(*s, options);
  return s;
}

// An empty stored value and an absent key look the same to the caller.
std::string Store::meta(const std::string& key) {
  std::string v;
  exec("SELECT value FROM meta WHERE key = ?", {key}, [&](const Row& r) {
    v = r.text(0);
    return false;
  });
  return v;
}

void Store::set_meta(const std::string& key, const std::string& value) {
  // Delete and insert need the same transaction; otherwise a reader could find the key missing
  // between them.
  exec("DELETE FROM meta WHERE key = ?", {key});
  exec("INSERT INTO meta(key, value) VALUES(?, ?)", {key, value});
}

int Store::module_version(const std::string& module) {
  int64_t v = 0;
  exec("SELECT version FROM modules WHERE name = ?", {module}, [&](const Row& r) {
    v = r.integer(0);
    return false;
  });
  return static_cast<int>(v);
}

namespace {

int parse_format(const Store& s, const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // "1" is accepted; "", "1x", "0" and "-3" are refused. An absent format key arrives as "" and so
  // counts as corrupt. The upper limit also keeps the cast to int in range.
  if (text.empty() || *end != '\0' || v <= 0 || v > 1000000)
    throw StoreError(ErrorKind::kCorrupt,
                     s.name() + ": not an index (bad format version '" + text + "')");
  return static_cast<int>(v);
}

// Refuses only what is newer. An older module version passes here and is left to prepare_schema.
void check_versions(Store& s, const std::vector<TableSet>& sets) {
  int format = parse_format(s, s.meta("format"));
  if (format > kStoreFormat)
    throw StoreError(ErrorKind::kNewerFormat,
                     s.name() + ": index format " + std::to_string(format) +
                         " was written by a newer program (this one reads format " +
                         std::to_string(kStoreFormat) + ")");
  // A module that is not in the index yet has version 0 and passes.
  for (const auto& set : sets) {
    int v = s.module_version(set.module);
    if (v > set.version)
      throw StoreError(ErrorKind::kNewerFormat,
                       s.name() + ": the " + set.module + " tables are version " +
                           std::to_string(v) +
                           ", written by a newer program (this one reads version " +
                           std::to_string(set.version) + ")");
  }
}

}  // namespace

// Runs at each open. A reader only checks; a writer also creates what is missing, and when
// everything is up to date it returns without taking the write lock.
void prepare_schema(Store& s, const OpenOptions& options) {
  const std::vector<TableSet> sets = registered_table_sets();
  if (!s.has_table("meta")) {
    if (!options.write) {
      throw StoreError(ErrorKind::kCorrupt, s.name() + ": not an index (no index tables)");
    }
  } else {
    // Checked before the early return, so readers get the newer-format error too.
    check_versions(s, sets);
    bool complete = true;
    // A set registered as version 2 but recorded as 1, or not recorded at all (0), makes this
    // false.
    for (const auto& set : sets) complete = complete && s.module_version(set.module) == set.version;
    if (complete || !options.write) return;
  }
  // Make what is missing, in one transaction (another writer may be doing the
  // same: the transaction serialises us, and IF NOT EXISTS makes it harmless).
  WriteTransaction tx(s);
  const Dialect d = s.dialect();
  s.exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  s.exec(
      d == Dialect::kSqlite
          ? "CREATE TABLE IF NOT EXISTS modules(name TEXT PRIMARY KEY, version INTEGER NOT NULL)"
          : "CREATE TABLE IF NOT EXISTS modules(name TEXT PRIMARY KEY, version BIGINT NOT NULL)");
  // Written only when absent, so an existing format number is left alone.
  if (s.meta("format").empty()) s.set_meta("format", std::to_string(kStoreFormat));
  // Another process may have changed the versions between the first check and the start of this
  // transaction; from here on they can no longer move.
  check_versions(s, sets);
  for (const auto& set : sets) {
    if (s.module_version(set.module) == set.version) continue;
    // One statement per string, as exec expects.
    for (const auto& stmt : set.ddl(d)) s.exec(stmt);
    // The version is recorded in the same transaction as the tables, so a failure leaves neither
    // behind.
    s.exec("DELETE FROM modules WHERE name = ?", {set.module});
    s.exec("INSERT INTO modules(name, version) VALUES(?, ?)", {set.module, set.version});
  }
  // If anything above throws, tx is destroyed without a commit and rolls everything back.
  tx.commit();
}

}  // namespace sarnovi::store
