// The landmark index: its tables, adding and removing references, and the
// search (hash lookups, time-offset histogram per reference, score).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "crypto/crypto.h"
#include "matcher/matcher.h"

namespace sarnovi::matcher {

using sarnovi::store::Dialect;
using sarnovi::store::Row;
using sarnovi::store::Store;
using sarnovi::store::Value;
using sarnovi::store::WriteTransaction;

namespace {

// The primary key of lm_hashes starts with hash, so a lookup by hash value is a range read on the
// key that also yields ref and frame. In SQLite, WITHOUT ROWID stores the rows in that key's tree
// itself, which saves a second lookup per row.
std::vector<std::string> landmark_ddl(Dialect d) {
  if (d == Dialect::kSqlite)
    return {
        "CREATE TABLE IF NOT EXISTS lm_refs(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
        "digest TEXT NOT NULL UNIQUE, seconds REAL NOT NULL, hashes INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS lm_records(ref INTEGER PRIMARY KEY, records BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS lm_hashes(hash INTEGER NOT NULL, ref INTEGER NOT NULL, "
        "frame INTEGER NOT NULL, PRIMARY KEY(hash, ref, frame)) WITHOUT ROWID",
    };
  // PostgreSQL's REAL has only four bytes, so seconds is DOUBLE PRECISION here to hold the same
  // values as SQLite's eight-byte REAL.
  return {
      "CREATE TABLE IF NOT EXISTS lm_refs(id BIGINT PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
      "digest TEXT NOT NULL UNIQUE, seconds DOUBLE PRECISION NOT NULL, hashes BIGINT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS lm_records(ref BIGINT PRIMARY KEY, records BYTEA NOT NULL)",
      "CREATE TABLE IF NOT EXISTS lm_hashes(hash INTEGER NOT NULL, ref INTEGER NOT NULL, "
      "frame INTEGER NOT NULL, PRIMARY KEY(hash, ref, frame))",
  };
}

// Records as stored: frame (u32), bin (u16), energy (f32), little-endian.
std::vector<uint8_t> pack_records(const std::vector<Record>& r) {
  // Fields are written byte by byte, so the blob doesn't depend on the machine's byte order or on
  // struct padding: frame 300 is stored as 2C 01 00 00. The energy travels as its bit pattern and
  // comes back exactly, which matters because remove() rebuilds the hashes from this blob.
  std::vector<uint8_t> b(r.size() * 10);
  for (size_t i = 0; i < r.size(); ++i) {
    uint8_t* p = b.data() + i * 10;
    uint32_t e;
    std::memcpy(&e, &r[i].energy, 4);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(r[i].frame >> (8 * k));
    p[4] = static_cast<uint8_t>(r[i].bin);
    p[5] = static_cast<uint8_t>(r[i].bin >> 8);
    for (int k = 0; k < 4; ++k) p[6 + k] = static_cast<uint8_t>(e >> (8 * k));
  }
  return b;
}

std::vector<Record> unpack_records(const std::vector<uint8_t>& b, const std::string& where) {
  // Only a length that isn't a whole number of 10-byte records is caught here. An empty blob is
  // valid and gives no records.
  if (b.size() % 10 != 0)
    throw sarnovi::store::StoreError(sarnovi::store::ErrorKind::kBadData,
                                     where + ": stored records of a reference are damaged");
  std::vector<Record> r(b.size() / 10);
  for (size_t i = 0; i < r.size(); ++i) {
    const uint8_t* p = b.data() + i * 10;
    uint32_t e = 0;
    r[i].frame = 0;
    for (int k = 0; k < 4; ++k) r[i].frame |= static_cast<uint32_t>(p[k]) << (8 * k);
    r[i].bin = static_cast<uint16_t>(p[4] | (p[5] << 8));
    for (int k = 0; k < 4; ++k) e |= static_cast<uint32_t>(p[6 + k]) << (8 * k);
    std::memcpy(&r[i].energy, &e, 4);
  }
  return r;
}

// Reads a small whole number from the store's settings. An absent or empty setting gives the
// fallback; trailing text such as "12x", a negative number or one above 1000 throws. An
// overflowing number is caught too, since strtol then returns the largest long.
int meta_int(Store& s, const std::string& key, int fallback) {
  std::string v = s.meta(key);
  if (v.empty()) return fallback;
  char* end = nullptr;
  long x = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || x < 0 || x > 1000)
    throw sarnovi::store::StoreError(sarnovi::store::ErrorKind::kCorrupt,
                                     s.name() + ": bad index setting " + key + "='" + v + "'");
  return static_cast<int>(x);
}

// Added to time offsets so that negative ones fit the unsigned low half of a key. An offset of -5
// becomes 2147483643: it leaves the reference bits above it alone and still sorts below offset 0.
constexpr uint64_t kOffsetBias = 1ull << 31;

}  // namespace

void register_landmark_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    sarnovi::store::register_table_set({"landmark", kLandmarkTablesVersion, landmark_ddl});
  });
}

// MD5 of the bytes as 32 lowercase hex digits. The input goes in pieces of 1 MiB because
// md5_update is given its length as an int, which a very large buffer would overflow.
std::string content_digest(const std::vector<uint8_t>& bytes) {
  md5_context_t ctx;
  md5_starts(&ctx);
  const size_t chunk = 1 << 20;
  for (size_t i = 0; i < bytes.size(); i += chunk) {
    size_t n = std::min(chunk, bytes.size() - i);
    md5_update(&ctx, bytes.data() + i, static_cast<int>(n));
  }
  unsigned char out[16];
  md5_finish(&ctx, out);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : out) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

std::unique_ptr<Index> Index::open(const std::string& location,
                                   const sarnovi::store::OpenOptions& options) {
  register_landmark_tables();
  return std::make_unique<Index>(Store::open(location, options));
}

Index::Index(std::unique_ptr<Store> store) : store_(std::move(store)) {
  // Both settings belong to the connection, not to the file, so they are made again at each open.
  // The negative cache_size counts KiB, which makes 64 MiB of page cache.
  if (store_->dialect() == Dialect::kSqlite) {
    // Lookups read the file through memory mapping (no system call per page).
    store_->exec("PRAGMA mmap_size=68719476736", {}, nullptr);
    store_->exec("PRAGMA cache_size=-65536", {}, nullptr);
  }
  if (!store_->has_table("lm_hashes"))
    throw sarnovi::store::StoreError(
        sarnovi::store::ErrorKind::kCorrupt,
        store_->name() + ": not a landmark index (no landmark tables)");
}

// Returns the settings this index hashes with, or the defaults of PrintParams while no reference
// has fixed them. Values outside the ranges below throw, also when each is a valid number by
// itself, such as a hop longer than the window.
PrintParams Index::params() {
  if (params_read_) return params_;
  PrintParams p;
  p.window_s = meta_int(*store_, "landmark.window_s", p.window_s);
  p.hop_s = meta_int(*store_, "landmark.hop_s", p.hop_s);
  p.fanout = meta_int(*store_, "landmark.fanout", p.fanout);
  if (p.window_s < 1 || p.window_s > 15 || p.hop_s < 1 || p.hop_s > p.window_s || p.fanout < 1 ||
      p.fanout > 64)
    throw sarnovi::store::StoreError(sarnovi::store::ErrorKind::kCorrupt,
                                     store_->name() + ": bad landmark settings in the index");
  // Cached only once the index holds settings. Defaults read from an empty index must not stick,
  // because the first reference added may bring others.
  if (!store_->meta("landmark.fanout").empty()) {
    params_ = p;
    params_read_ = true;
  }
  return p;
}

bool Index::has_digest(const std::string& digest) {
  bool found = false;
  store_->exec("SELECT 1 FROM lm_refs WHERE digest = ?", {digest}, [&](const Row&) {
    found = true;
    return false;
  });
  return found;
}

AddResult Index::add(const std::string& name, const std::string& digest, const int16_t* pcm,
                     size_t n, const PrintParams& requested) {
  // The requested settings count only for the first reference; after that the stored ones win. The
  // records are computed before add_records opens its transaction, so the slow analysis runs
  // outside it. If another writer fixes different settings in between, the check in add_records
  // throws.
  PrintParams p = store_->meta("landmark.fanout").empty() ? requested : params();
  return add_records(name, digest, static_cast<double>(n) / 8000.0, track_records(pcm, n, p), p);
}

AddResult Index::add_records(const std::string& name, const std::string& digest, double seconds,
                             const std::vector<Record>& records, const PrintParams& p) {
  AddResult res;
  // Each way out before commit(), by return or by exception, drops what was written, so a
  // reference is stored with its records and hashes or not at all.
  WriteTransaction tx(*store_);
  // Looks for one reference by the given key and, if found, fills res.ref from it. The SELECT must
  // name its columns in the order read here.
  auto existing = [&](const std::string& sql, const std::string& key) {
    bool found = false;
    store_->exec(sql, {key}, [&](const Row& r) {
      res.ref.id = r.integer(0);
      res.ref.name = r.text(1);
      res.ref.digest = r.text(2);
      res.ref.seconds = r.real(3);
      res.ref.hashes = r.integer(4);
      found = true;
      return false;
    });
    return found;
  };
  // The digest is checked before the name, so adding known content under a new name doesn't throw:
  // the caller gets the stored reference, with its old name, and added stays false.
  if (existing("SELECT id, name, digest, seconds, hashes FROM lm_refs WHERE digest = ?", digest)) {
    return res;  // the same content: nothing to do (rolled back, nothing written)
  }
  if (existing("SELECT id, name, digest, seconds, hashes FROM lm_refs WHERE name = ?", name))
    throw std::invalid_argument("the name '" + name +
                                "' is already used by another reference in the index");
  // The first reference fixes how this index hashes; later ones follow it.
  if (store_->meta("landmark.fanout").empty()) {
    store_->set_meta("landmark.window_s", std::to_string(p.window_s));
    store_->set_meta("landmark.hop_s", std::to_string(p.hop_s));
    store_->set_meta("landmark.fanout", std::to_string(p.fanout));
    params_read_ = false;
  } else {
    // All references must share one set of settings. remove() rebuilds hashes with the stored
    // fanout, so a reference hashed with another one would fail its count check there.
    PrintParams stored = params();
    if (stored.window_s != p.window_s || stored.hop_s != p.hop_s || stored.fanout != p.fanout)
      throw std::invalid_argument("the records were made with other settings than the index's");
  }
  // Ids start at 1, which lets remove() use 0 for "not found". The highest id is used again after
  // its reference is removed: with 1, 2 and 3 stored, removing 3 gives the next reference 3. This
  // relies on remove() leaving no hashes behind.
  int64_t id = 1;
  store_->exec("SELECT COALESCE(MAX(id), 0) + 1 FROM lm_refs", {}, [&](const Row& r) {
    id = r.integer(0);
    return false;
  });
  std::vector<Hash> hashes = make_hashes(records, p.fanout);
  store_->exec("INSERT INTO lm_refs(id, name, digest, seconds, hashes) VALUES(?, ?, ?, ?, ?)",
               {id, name, digest, seconds, static_cast<int64_t>(hashes.size())});
  store_->exec("INSERT INTO lm_records(ref, records) VALUES(?, ?)",
               {id, Value::blob(pack_records(records))});
  // One flat array with three values per row, in the order of the column list passed below.
  std::vector<int64_t> rows;
  rows.reserve(hashes.size() * 3);
  for (const Hash& h : hashes) {
    rows.push_back(h.hash);
    rows.push_back(id);
    rows.push_back(h.frame);
  }
  store_->insert_int_rows("lm_hashes", {"hash", "ref", "frame"}, rows);
  tx.commit();
  res.added = true;
  res.ref = Reference{id, name, digest, seconds, static_cast<int64_t>(hashes.size())};
  return res;
}

std::vector<Reference> Index::list() {
  std::vector<Reference> out;
  store_->exec(
      "SELECT id, name, digest, seconds, hashes FROM lm_refs ORDER BY name", {}, [&](const Row& r) {
        out.push_back(Reference{r.integer(0), r.text(1), r.text(2), r.real(3), r.integer(4)});
        return true;
      });
  return out;
}

// Removes a reference by rebuilding its hashes from the stored records and deleting them one by
// one by full key. Deleting by ref alone would have to scan the table, as its key starts with
// hash. So make_hashes must keep giving the same result for old records; after a change to it,
// references added earlier may no longer be removable.
bool Index::remove(const std::string& name) {
  WriteTransaction tx(*store_);
  int64_t id = 0;
  store_->exec("SELECT id FROM lm_refs WHERE name = ?", {name}, [&](const Row& r) {
    id = r.integer(0);
    return false;
  });
  if (id == 0) return false;
  std::vector<uint8_t> blob;
  bool have = false;
  store_->exec("SELECT records FROM lm_records WHERE ref = ?", {id}, [&](const Row& r) {
    blob = r.blob(0);
    have = true;
    return false;
  });
  if (!have)
    throw sarnovi::store::StoreError(
        sarnovi::store::ErrorKind::kBadData,
        store_->name() + ": the records of '" + name + "' are missing");
  std::vector<Hash> hashes = make_hashes(unpack_records(blob, store_->name()), params().fanout);
  auto del = store_->prepare("DELETE FROM lm_hashes WHERE hash = ? AND ref = ? AND frame = ?");
  int64_t removed = 0;
  for (const Hash& h : hashes)
    removed += del->run({static_cast<int64_t>(h.hash), id, static_cast<int64_t>(h.frame)});
  // Each rebuilt hash must have deleted exactly one row. Fewer means the records and the table
  // disagree, and the throw comes before commit(), so the deletes above are undone. A hash listed
  // twice would also end here, since its second delete finds nothing.
  if (removed != static_cast<int64_t>(hashes.size()))
    throw sarnovi::store::StoreError(sarnovi::store::ErrorKind::kBadData,
                                     store_->name() + ": the hashes of '" + name +
                                         "' do not match its records (nothing removed)");
  store_->exec("DELETE FROM lm_records WHERE ref = ?", {id});
  store_->exec("DELETE FROM lm_refs WHERE id = ?", {id});
  tx.commit();
  return true;
}

IndexStats Index::stats() {
  IndexStats s;
  // SUM over an empty table is NULL, hence the COALESCE. The number of hashes comes from the
  // counts noted at adding, which avoids counting the large lm_hashes table.
  store_->exec("SELECT COUNT(*), COALESCE(SUM(seconds), 0), COALESCE(SUM(hashes), 0) FROM lm_refs",
               {}, [&](const Row& r) {
                 s.references = r.integer(0);
                 s.hours = r.real(1) / 3600.0;
                 s.hashes = r.integer(2);
                 return false;
               });
  s.bytes = store_->size_bytes();
  s.params = params();
  return s;
}

// Looks up every distinct hash value and appends, for each stored hash and
// each query anchor with that value, the key (ref << 32 | offset + bias).
void Index::lookup(const std::vector<Hash>& hashes, std::vector<uint64_t>& keys) {
  // Adds one key per query anchor in [first, last) for a stored hash. Anchors that belong to the
  // same alignment share a key: stored frame 500 against query frame 20 gives offset 480, and so
  // does 530 against 50. score_keys then only has to count equal keys.
  auto add_posting = [&](size_t first, size_t last, int64_t ref, int64_t frame) {
    for (size_t k = first; k < last; ++k) {
      int64_t off = frame - static_cast<int64_t>(hashes[k].frame);
      keys.push_back((static_cast<uint64_t>(ref) << 32) |
                     static_cast<uint64_t>(off + static_cast<int64_t>(kOffsetBias)));
    }
  };
  if (store_->dialect() == Dialect::kSqlite) {
    if (!lookup_) lookup_ = store_->prepare("SELECT ref, frame FROM lm_hashes WHERE hash = ?");
    // Equal hash values must be adjacent in hashes. The range [i, j) covers one value, so the
    // table is asked once for it however often it occurs in the query.
    for (size_t i = 0; i < hashes.size();) {
      size_t j = i;
      while (j < hashes.size() && hashes[j].hash == hashes[i].hash) ++j;
      lookup_->run({static_cast<int64_t>(hashes[i].hash)}, [&](const Row& r) {
        add_posting(i, j, r.integer(0), r.integer(1));
        return true;
      });
      i = j;
    }
    return;
  }
  // PostgreSQL: one round trip per block of hash values (an array parameter).
  std::unordered_map<uint32_t, std::pair<size_t, size_t>> span;
  std::string arr;
  std::vector<std::string> blocks;
  size_t in_block = 0;
  for (size_t i = 0; i < hashes.size();) {
    size_t j = i;
    while (j < hashes.size() && hashes[j].hash == hashes[i].hash) ++j;
    // Remembers which anchors have this value. Were a value to appear in two separate runs, the
    // second would overwrite the first and its anchors would be lost.
    span[hashes[i].hash] = {i, j};
    // Builds an array literal such as {12,57,90}. With 4500 distinct values there are three
    // blocks, of 2000, 2000 and 500.
    arr += (in_block ? "," : "{") + std::to_string(hashes[i].hash);
    if (++in_block == 2000) {
      blocks.push_back(arr + "}");
      arr.clear();
      in_block = 0;
    }
    i = j;
  }
  if (in_block) blocks.push_back(arr + "}");
  if (!lookup_)
    lookup_ =
        store_->prepare("SELECT hash, ref, frame FROM lm_hashes WHERE hash = ANY(?::integer[])");
  for (const auto& b : blocks) {
    lookup_->run({b}, [&](const Row& r) {
      // Rows of a block may come back in any order, so the hash is selected too and leads back to
      // its anchors.
      auto it = span.find(static_cast<uint32_t>(r.integer(0)));
      if (it != span.end())
        add_posting(it->second.first, it->second.second, r.integer(1), r.integer(2));
      return true;
    });
  }
}

namespace {

// The best alignment of one reference at one speed; score counts the query anchors that agree on
// it.
struct Scored {
  int64_t ref;
  int64_t score;
  int64_t offset;  // frames
  double speed;
};

// Best offset per reference: the largest count of two neighbouring offsets
// (a query starts anywhere between two frames of the reference's grid).
void score_keys(std::vector<uint64_t>& keys, double speed, std::vector<Scored>& out) {
  // Sorting puts the keys of one reference together with its offsets ascending, so equal offsets
  // form runs and neighbouring offsets are neighbouring runs. The caller's keys are reordered, and
  // out gains one entry per reference that had a key.
  std::sort(keys.begin(), keys.end());
  size_t i = 0;
  while (i < keys.size()) {
    const uint64_t ref = keys[i] >> 32;
    Scored best{static_cast<int64_t>(ref), 0, 0, speed};
    // Runs of equal offsets within this reference.
    std::vector<std::pair<int64_t, int64_t>> runs;
    while (i < keys.size() && (keys[i] >> 32) == ref) {
      size_t j = i;
      while (j < keys.size() && keys[j] == keys[i]) ++j;
      runs.emplace_back(
          static_cast<int64_t>(keys[i] & 0xffffffffu) - static_cast<int64_t>(kOffsetBias),
          static_cast<int64_t>(j - i));
      i = j;
    }
    // Takes the run itself plus the next one if its offset is exactly one higher, and reports the
    // offset of the larger. With 3 keys at 480, 5 at 481 and 4 at 483, the sums are 8, 5 and 4, so
    // the score is 8 at offset 481. On equal sums the smaller offset stays.
    for (size_t k = 0; k < runs.size(); ++k) {
      int64_t s = runs[k].second;
      int64_t off = runs[k].first;
      if (k + 1 < runs.size() && runs[k + 1].first == runs[k].first + 1) {
        s += runs[k + 1].second;
        if (runs[k + 1].second > runs[k].second) off = runs[k + 1].first;
      }
      if (s > best.score) {
        best.score = s;
        best.offset = off;
      }
    }
    out.push_back(best);
  }
}

// Records as a query played at `speed` would have them at speed 1.
std::vector<Record> rescale(const std::vector<Record>& q, double speed) {
  std::vector<Record> r;
  r.reserve(q.size());
  for (const Record& x : q) {
    // Faster playback raises pitch and shortens time, so bins are divided by the speed and frames
    // multiplied. At 1.02, bin 510 becomes 500 and frame 1000 becomes 1020. Slow speeds can push
    // high bins past 1023, as bin 1000 at 0.97 does with 1031, and those are dropped.
    double f = std::floor(x.bin / speed + 0.5);
    double t = std::floor(x.frame * speed + 0.5);
    if (f > 1023) continue;
    r.push_back(Record{static_cast<uint32_t>(t), static_cast<uint16_t>(f), x.energy});
  }
  // Rounding can make records coincide: at 0.97, frames 16 and 17 both become 16. Sorting by frame
  // and bin brings such pairs together for unique, which keeps one of them.
  std::sort(r.begin(), r.end(), [](const Record& a, const Record& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin;
  });
  r.erase(std::unique(r.begin(), r.end(),
                      [](const Record& a, const Record& b) {
                        return a.frame == b.frame && a.bin == b.bin;
                      }),
          r.end());
  return r;
}

}  // namespace

double confidence_of(int64_t score, double index_hours) {
  // 1 - the chance that a query whose song is not in the index scores this
  // high. That chance was measured on the evaluation index of 4.16 h
  // (docs/matching.md: 2.5 % reach 4, 1 % reach 5, 0.5 % reach 6) and fitted
  // as 0.025 * exp(-0.55 (score - 4)); on 100 h it was about 2.2 times as
  // high (5.2 %, 2.4 %, 0.9 %), hence the growth with the fourth root of the
  // index's hours beyond 4.16 h.
  const double tail = 0.025 * std::exp(-0.55 * (static_cast<double>(score) - 4.0));
  // Score 6 gives about 0.992 on an index of up to 4.16 h. With 16 times as many hours the scale
  // is 2 and the result about 0.983. Smaller indexes don't get a scale below 1.
  const double scale = std::pow(std::max(1.0, index_hours / 4.16), 0.25);
  return std::max(0.0, 1.0 - std::min(1.0, tail * scale));
}

// Runs the query at each speed, keeps the best result per reference and ranks those. Candidates
// below the threshold are returned as well; only matched says whether the first one reached it.
MatchResult Index::match(const std::vector<Record>& query, const MatchOptions& o) {
  MatchResult res;
  // A negative min_score selects the default. Zero is taken as given, and then any candidate
  // counts as a match.
  res.threshold = o.min_score >= 0 ? o.min_score : kDefaultMinScore;
  const int fanout = params().fanout;
  std::vector<double> speeds = {1.0};
  // The search covers 0.97 to 1.03, 31 speeds in all, and each makes its own hashes and lookups,
  // so it costs about 31 times the work of a plain match.
  if (o.speed_search) {
    // Steps of 0.2 %: at the nearest step a bin near 1000 (3.9 kHz) is at most one bin off.
    for (int k = 1; k <= 15; ++k) {
      speeds.push_back(1.0 + 0.002 * k);
      speeds.push_back(1.0 - 0.002 * k);
    }
  }
  double hours = 0;
  store_->exec("SELECT COALESCE(SUM(seconds), 0) FROM lm_refs", {}, [&](const Row& r) {
    hours = r.real(0) / 3600.0;
    return false;
  });
  std::vector<Scored> all;
  for (double sp : speeds) {
    std::vector<Hash> hashes = make_hashes(sp == 1.0 ? query : rescale(query, sp), fanout);
    if (sp == 1.0) res.query_hashes = static_cast<int64_t>(hashes.size());
    std::vector<uint64_t> keys;
    lookup(hashes, keys);
    score_keys(keys, sp, all);
  }
  // Best speed per reference, then best references.
  std::sort(all.begin(), all.end(), [](const Scored& a, const Scored& b) {
    if (a.ref != b.ref) return a.ref < b.ref;
    if (a.score != b.score) return a.score > b.score;
    return std::fabs(a.speed - 1.0) < std::fabs(b.speed - 1.0);
  });
  std::vector<Scored> per_ref;
  for (const Scored& s : all)
    if (per_ref.empty() || per_ref.back().ref != s.ref) per_ref.push_back(s);
  std::sort(per_ref.begin(), per_ref.end(), [](const Scored& a, const Scored& b) {
    return a.score != b.score ? a.score > b.score : a.ref < b.ref;
  });
  const size_t top = static_cast<size_t>(std::max(o.top, 1));
  if (per_ref.size() > top) per_ref.resize(top + 1);  // one more for ties by name
  for (const Scored& s : per_ref) {
    Candidate c;
    store_->exec("SELECT name FROM lm_refs WHERE id = ?", {s.ref}, [&](const Row& r) {
      c.name = r.text(0);
      return false;
    });
    c.score = s.score;
    // Frames are 20 ms apart, so offset 481 is 9.62 s into the reference. A negative value means
    // the query starts before the reference does.
    c.offset_s = static_cast<double>(s.offset) * 0.02;
    c.speed = s.speed;
    c.confidence = confidence_of(s.score, hours);
    res.candidates.push_back(c);
  }
  // Equal scores are ordered by name, so that every engine gives the same list.
  std::stable_sort(res.candidates.begin(), res.candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return a.score != b.score ? a.score > b.score : a.name < b.name;
                   });
  if (res.candidates.size() > top) res.candidates.resize(top);
  res.matched = !res.candidates.empty() && res.candidates[0].score >= res.threshold;
  return res;
}

MatchResult Index::match_pcm(const int16_t* pcm, size_t n, const MatchOptions& o) {
  // This is a copy, so changing the hop leaves the cached settings of the index as they are.
  PrintParams p = params();
  // A query is printed as one window (its first 15 s).
  p.hop_s = p.window_s;
  return match(track_records(pcm, std::min(n, static_cast<size_t>(15 * 8000)), p), o);
}

}  // namespace sarnovi::matcher
