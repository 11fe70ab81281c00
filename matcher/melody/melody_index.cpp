/*
 * Keeps reference melodies as rows of the qbh_melodies table and hands them to a matcher under
 * their row ids. Opening registers the table set before the store is opened, then refuses a store
 * that lacks the table. Adding and removing each run inside a write transaction. A contour is
 * written as little-endian bytes, and is decoded and checked again when it is listed. Loading is a
 * listing with contours whose entries go to the matcher one by one.
 */
#include "matcher/melody/melody_index.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace sarnovi::melody {

using sarnovi::store::Dialect;
using sarnovi::store::ErrorKind;
using sarnovi::store::Row;
using sarnovi::store::StoreError;
using sarnovi::store::Value;

namespace {

// The column types differ by dialect because PostgreSQL's INTEGER has 32 bits and its REAL is
// single precision, too narrow for the 64-bit id and the double in seconds.
std::vector<std::string> melody_ddl(Dialect d) {
  const bool pg = d == Dialect::kPostgres;
  const std::string id = pg ? "BIGINT" : "INTEGER", blob = pg ? "BYTEA" : "BLOB",
                    real = pg ? "DOUBLE PRECISION" : "REAL";
  return {"CREATE TABLE IF NOT EXISTS qbh_melodies(id " + id +
          " PRIMARY KEY, name TEXT NOT NULL UNIQUE, title TEXT NOT NULL, source TEXT NOT NULL, "
          "digest TEXT NOT NULL, track INTEGER NOT NULL, channel INTEGER NOT NULL, "
          "notes INTEGER NOT NULL, seconds " +
          real + " NOT NULL, contour " + blob + " NOT NULL)"};
}

// row_melody reads these by position, 0 to 8, and list appends contour as column 9, so a change of
// order here must be made in both.
const char* kColumns = "id, name, title, source, digest, track, channel, notes, seconds";

StoredMelody row_melody(const Row& r) {
  StoredMelody m;
  m.id = r.integer(0);
  m.name = r.text(1);
  m.title = r.text(2);
  m.source = r.text(3);
  m.digest = r.text(4);
  m.track = static_cast<int>(r.integer(5));
  m.channel = static_cast<int>(r.integer(6));
  m.notes = static_cast<int>(r.integer(7));
  m.seconds = r.real(8);
  return m;
}

}  // namespace

void register_melody_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    sarnovi::store::register_table_set({"humming", kMelodyTablesVersion, melody_ddl});
  });
}

// Shifts make the byte order the same on any host: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
std::vector<uint8_t> contour_bytes(const std::vector<float>& c) {
  std::vector<uint8_t> b(c.size() * 4);
  for (size_t i = 0; i < c.size(); ++i) {
    uint32_t u;
    std::memcpy(&u, &c[i], 4);
    for (int k = 0; k < 4; ++k) b[i * 4 + k] = static_cast<uint8_t>(u >> (8 * k));
  }
  return b;
}

std::vector<float> contour_from_bytes(const std::vector<uint8_t>& b) {
  if (b.size() % 4 != 0) throw MelodyError("stored contour is not a whole number of floats");
  std::vector<float> c(b.size() / 4);
  for (size_t i = 0; i < c.size(); ++i) {
    const uint32_t u = uint32_t{b[i * 4]} | uint32_t{b[i * 4 + 1]} << 8 |
                       uint32_t{b[i * 4 + 2]} << 16 | uint32_t{b[i * 4 + 3]} << 24;
    std::memcpy(&c[i], &u, 4);
    // 0.0 is a rest and passes; negative, infinite and NaN values are refused before they can
    // reach the matcher.
    if (!std::isfinite(c[i]) || c[i] < 0) throw MelodyError("stored contour holds a bad value");
  }
  return c;
}

std::unique_ptr<MelodyIndex> MelodyIndex::open(const std::string& location,
                                               const sarnovi::store::OpenOptions& options) {
  register_melody_tables();
  return std::make_unique<MelodyIndex>(sarnovi::store::Store::open(location, options));
}

MelodyIndex::MelodyIndex(std::unique_ptr<sarnovi::store::Store> store) : store_(std::move(store)) {
  if (!store_->has_table("qbh_melodies"))
    throw StoreError(ErrorKind::kNotFound, store_->name() + ": the index holds no melodies");
}

MelodyIndex::AddResult MelodyIndex::add(const std::string& name, const std::string& title,
                                        const std::string& source, const std::string& digest,
                                        const Melody& melody, const std::vector<float>& contour) {
  sarnovi::store::WriteTransaction tx(*store_);
  std::string old_digest;
  bool exists = false;
  // The name is UNIQUE, so there is at most one row to read. The lookup runs inside the
  // transaction, together with the insert that depends on it.
  store_->exec("SELECT digest FROM qbh_melodies WHERE name = ?", {name}, [&](const Row& r) {
    exists = true;
    old_digest = r.text(0);
    return false;
  });
  if (exists) {
    if (old_digest == digest) return AddResult::kUnchanged;
    throw StoreError(ErrorKind::kBadData, store_->name() + ": another melody named '" + name +
                                              "' is in the index (remove it first)");
  }
  // COALESCE gives an empty table id 1. With ids 1, 2 and 5 the next is 6; once the highest id is
  // removed, it is handed out again.
  int64_t id = 1;
  store_->exec("SELECT COALESCE(MAX(id), 0) + 1 FROM qbh_melodies", {}, [&](const Row& r) {
    id = r.integer(0);
    return false;
  });
  store_->exec(
      "INSERT INTO qbh_melodies(id, name, title, source, digest, track, channel, notes, seconds, "
      "contour) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, name, title, source, digest, melody.track, melody.channel,
       static_cast<int64_t>(melody.notes.size()), melody.length_s,
       Value::blob(contour_bytes(contour))});
  tx.commit();
  return AddResult::kAdded;
}

bool MelodyIndex::remove(const std::string& name) {
  sarnovi::store::WriteTransaction tx(*store_);
  const int64_t n = store_->exec("DELETE FROM qbh_melodies WHERE name = ?", {name});
  tx.commit();
  return n > 0;
}

std::vector<StoredMelody> MelodyIndex::list(bool with_contours) {
  std::vector<StoredMelody> out;
  const std::string sql = std::string("SELECT ") + kColumns + (with_contours ? ", contour" : "") +
                          " FROM qbh_melodies ORDER BY name";
  store_->exec(sql, {}, [&](const Row& r) {
    out.push_back(row_melody(r));
    if (with_contours) {
      try {
        out.back().contour = contour_from_bytes(r.blob(9));
      } catch (const MelodyError& e) {
        // Turned into a StoreError so that the message names the index and the melody, which the
        // decoder doesn't know.
        throw StoreError(ErrorKind::kBadData,
                         store_->name() + ": melody '" + out.back().name + "': " + e.what());
      }
    }
    return true;
  });
  return out;
}

// The returned list is in name order, so look a melody up by its id and not by its position.
std::vector<StoredMelody> MelodyIndex::load(MelodyMatcher& matcher) {
  std::vector<StoredMelody> all = list(true);
  for (StoredMelody& m : all) {
    matcher.add(m.id, m.contour);
    // Frees each contour as soon as it is handed over, which relies on add keeping no reference to
    // it. The returned entries therefore have empty contours.
    m.contour.clear();
    m.contour.shrink_to_fit();
  }
  return all;
}

}  // namespace sarnovi::melody
