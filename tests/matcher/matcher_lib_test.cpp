// The matcher's library pieces: print parsing, the hash layout, the window
// rule of whole-track records, and the storage layer on both engines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "landmark/landmark.h"
#include "matcher/matcher.h"
#include "matcher/store/store.h"

namespace {

using sarnovi::matcher::Record;
using sarnovi::store::Dialect;
using sarnovi::store::Row;
using sarnovi::store::Store;
using sarnovi::store::Value;

// Builds one record of a print file: bin, then frame, as two bytes each, then the energy as a
// four-byte float, all in the machine's own byte order.
std::vector<uint8_t> record_bytes(uint16_t f, uint16_t t, float e) {
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &f, 2);
  std::memcpy(b.data() + 2, &t, 2);
  std::memcpy(b.data() + 4, &e, 4);
  return b;
}

// Joins the parts in the given order without padding, so record n starts at byte 8 * n.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ParsePrint, RefusesBrokenRecordsWithTheReason) {
  // Every comparison with NaN is false, so a plain test for energy <= 0 would let it through. It
  // needs its own case.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {std::vector<uint8_t>(9, 1), "9 bytes is not a whole number of 8-byte records"},
      {record_bytes(1024, 0, 1.0f), "record 0 has bin 1024 (> 1023)"},
      {record_bytes(5, 0, 0.0f), "record 0 has an energy that is not a positive number"},
      {record_bytes(5, 0, -2.0f), "not a positive number"},
      {record_bytes(5, 0, nan), "not a positive number"},
      {concat({record_bytes(5, 3, 1.0f), record_bytes(6, 2, 1.0f)}), "record 1 is out of time"},
      {concat({record_bytes(5, 3, 1.0f), record_bytes(5, 3, 1.0f)}), "record 1 is out of time"},
  };
  // A reason may be just a fragment of the message. An accepted print reaches ADD_FAILURE, and an
  // exception of another type is not caught here and fails the test too.
  for (const auto& c : cases) {
    try {
      sarnovi::matcher::parse_print(c.bytes);
      ADD_FAILURE() << "accepted: " << c.reason;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // The valid counterpart: two records may share a frame if their bins rise, and 1023 is the
  // highest bin allowed. The last refused case above shows that an exact repeat is not in order.
  auto ok = sarnovi::matcher::parse_print(
      concat({record_bytes(5, 3, 1.5f), record_bytes(9, 3, 2.0f), record_bytes(1023, 4, 3.0f)}));
  ASSERT_EQ(ok.size(), 3u);
  EXPECT_EQ(ok[2].bin, 1023);
  EXPECT_EQ(ok[2].frame, 4u);
  EXPECT_EQ(ok[1].energy, 2.0f);
}

TEST(Hashes, PairAnchorsWithTargetsInTheZone) {
  // Anchor (100, 10); targets within 63 frames and -256..255 bins.
  std::vector<Record> r = {{10, 100, 1}, {11, 400, 1}, {12, 120, 1}, {73, 20, 1}, {74, 100, 1}};
  auto h = sarnovi::matcher::make_hashes(r, 6);
  auto has = [&](uint32_t f, int df, int dt, uint32_t frame) {
    // The expected layout: the time distance takes the low 6 bits, the bin distance plus 256 the
    // next 9, and the anchor's bin the bits from 15 up. Anchor bin 100 with a target 20 bins
    // higher and 2 frames later gives 100 * 32768 + 276 * 64 + 2 = 3294466.
    uint32_t v = (f << 15) | (static_cast<uint32_t>(df + 256) << 6) | static_cast<uint32_t>(dt);
    return std::find(h.begin(), h.end(), sarnovi::matcher::Hash{v, frame}) != h.end();
  };
  EXPECT_TRUE(has(100, 20, 2, 10));    // (100,10) -> (120,12)
  EXPECT_FALSE(has(100, 300, 1, 10));  // 300 bins apart: outside the zone
  EXPECT_TRUE(has(100, -80, 63, 10));  // (100,10) -> (20,73): 63 frames, the zone's edge
  EXPECT_FALSE(has(100, 0, 64, 10));   // (100,10) -> (100,74): 64 frames, outside
  // (400,11) has every later record more than 255 bins away: no pair.
  EXPECT_TRUE(std::none_of(h.begin(), h.end(),
                           [](const sarnovi::matcher::Hash& x) { return x.frame == 11; }));
  EXPECT_TRUE(has(120, -100, 61, 12));  // (120,12) -> (20,73)
  EXPECT_TRUE(has(20, 80, 1, 73));      // (20,73) -> (100,74)
  EXPECT_TRUE(std::is_sorted(h.begin(), h.end()));
  // Below bin 8 (31 Hz: DC, rumble) a record is neither anchor nor target.
  auto low = sarnovi::matcher::make_hashes({{10, 7, 1}, {11, 8, 1}, {12, 3, 1}, {13, 50, 1}}, 6);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0], (sarnovi::matcher::Hash{(8u << 15) | (298u << 6) | 2u, 11}));
  // The fan-out caps the pairs of each anchor: the nearest ones are kept.
  std::vector<Record> dense;
  // Twenty records in the same bin, one per frame, so every later record lies in the zone and only
  // the cap limits the pairs.
  for (uint32_t t = 0; t < 20; ++t) dense.push_back({t, 300, 1});
  auto capped = sarnovi::matcher::make_hashes(dense, 3);
  // The anchors at frames 0 to 16 have at least three records after them and give 3 pairs each.
  // Frame 17 gives 2, frame 18 gives 1 and frame 19 none, 54 in all.
  EXPECT_EQ(capped.size(), 17u * 3 + 2 + 1);
  // The anchor at frame 0 keeps its targets at distances 1, 2 and 3, so the pair at distance 4
  // must be absent.
  EXPECT_TRUE(std::find(capped.begin(), capped.end(),
                        sarnovi::matcher::Hash{(300u << 15) | (256u << 6) | 4u, 0}) ==
              capped.end());
}

TEST(TrackRecords, WindowsShareTheTrackAtTheMiddleOfTheirOverlap) {
  // 40 s of noise-like audio: windows start at 0, 10, 20, 30 s (hop 10).
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-9000, 9000);
  std::vector<int16_t> pcm(40 * 8000);
  for (auto& v : pcm) v = static_cast<int16_t>(d(rng));
  sarnovi::matcher::PrintParams p;
  // With windows of 15 s and a hop of 10 s, neighbours overlap by 5 s. The first two share 10 to
  // 15 s, so the change from one to the other falls at 12.5 s, which is frame 625 at 50 frames per
  // second.
  p.hop_s = 10;
  auto r = sarnovi::matcher::track_records(pcm.data(), pcm.size(), p);
  ASSERT_FALSE(r.empty());
  // Records must rise strictly by frame and then by bin, also across the seams between windows. A
  // peak taken from both windows would appear twice and fail here.
  for (size_t i = 1; i < r.size(); ++i)
    ASSERT_TRUE(r[i - 1].frame < r[i].frame ||
                (r[i - 1].frame == r[i].frame && r[i - 1].bin < r[i].bin));
  // Frames below 12.5 s (625) are the first window's print; 12.5..22.5 s the second's.
  auto print_of = [&](size_t start_s) {
    // The window is copied out of the track and ends with it: the one starting at 30 s holds only
    // 10 s of sound.
    std::vector<short> w(
        pcm.begin() + static_cast<long>(start_s * 8000),
        pcm.begin() + static_cast<long>(std::min<size_t>(pcm.size(), (start_s + 15) * 8000)));
    setting_t_ s = default_setting;
    char* out = nullptr;
    // The call hands back a buffer through its third argument and returns the number of bytes in
    // it. The buffer belongs to the caller, hence the delete[] after the loop.
    int n = gen_nice_matrix(w.data(), static_cast<int>(w.size()), out, s);
    std::vector<Record> v;
    for (int i = 0; i + 8 <= n; i += 8) {
      uint16_t f, t;
      std::memcpy(&f, out + i, 2);
      std::memcpy(&t, out + i + 2, 2);
      // Frames within a window count from its own start, so the start is added at 50 frames per
      // second: frame 125 of the window at 10 s is frame 625 of the track. The energy is left at 0
      // because only positions are compared.
      v.push_back({static_cast<uint32_t>(t + start_s * 50), f, 0});
    }
    delete[] out;
    return v;
  };
  // The upper bound is exclusive, so the frame on a seam belongs to the later window alone.
  auto in_range = [](const std::vector<Record>& v, uint32_t lo, uint32_t hi) {
    std::vector<std::pair<uint32_t, uint16_t>> o;
    for (const auto& x : v)
      if (x.frame >= lo && x.frame < hi) o.emplace_back(x.frame, x.bin);
    return o;
  };
  EXPECT_EQ(in_range(r, 0, 625), in_range(print_of(0), 0, 625));
  EXPECT_EQ(in_range(r, 625, 1125), in_range(print_of(10), 625, 1125));
  EXPECT_EQ(in_range(r, 1625, 2000), in_range(print_of(30), 1625, 2000));
  // The track has 2000 frames; a record past 1900 shows that the shortened last window was used
  // nearly to its end.
  EXPECT_GT(r.back().frame, 1900u);
}

TEST(Store, PlaceholdersBecomeNumberedOutsideQuotes) {
  // The question mark inside the quoted text stays as it is and takes no number, so the last
  // placeholder becomes $2 and not $3. The second check does the same for a quoted identifier.
  EXPECT_EQ(
      sarnovi::store::to_postgres_placeholders("SELECT a FROM t WHERE b = ? AND c = '?' AND d = ?"),
      "SELECT a FROM t WHERE b = $1 AND c = '?' AND d = $2");
  EXPECT_EQ(sarnovi::store::to_postgres_placeholders("INSERT INTO \"we?ird\"(x) VALUES(?)"),
            "INSERT INTO \"we?ird\"(x) VALUES($1)");
}

// SQLite gets a new file for each location, while the PostgreSQL runs share one database. A test
// must therefore clear what an earlier run may have left and remove what it adds.
class StoreEngines : public ::testing::TestWithParam<std::string> {
 protected:
  std::string location() {
    if (GetParam() == "sqlite") {
      static int n = 0;
      std::string p =
          "/tmp/sarnovi-store-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + ".db";
      files_.push_back(p);
      return p;
    }
    const char* uri = std::getenv("SARNOVI_TEST_PG");
    return uri ? uri : "";
  }
  // Runs after a failed assertion as well. The two suffixes are SQLite's companion files in WAL
  // mode, and removing one that does not exist is no error.
  void TearDown() override {
    for (const auto& f : files_)
      for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(f + s);
  }
  std::vector<std::string> files_;
};

// Another module's tables live beside the landmark ones; values of every type
// travel as bound parameters, whatever they hold.
TEST_P(StoreEngines, ModulesAddTablesAndValuesRoundTrip) {
  std::string loc = location();
  ASSERT_FALSE(loc.empty()) << "SARNOVI_TEST_PG is not set (run through with-postgres.sh)";
  // The set has to be registered before the store is opened, because opening is what creates the
  // tables and records version 3. The callback chooses column types by engine; in PostgreSQL a
  // REAL has only single precision, which would not return 0.1 unchanged.
  sarnovi::store::register_table_set(
      {"testmod", 3, [](Dialect d) {
         return std::vector<std::string>{
             d == Dialect::kSqlite
                 ? "CREATE TABLE IF NOT EXISTS testmod_t(k INTEGER, r REAL, s TEXT, b BLOB)"
                 : "CREATE TABLE IF NOT EXISTS testmod_t(k BIGINT, r DOUBLE PRECISION, s TEXT, b "
                   "BYTEA)"};
       }});
  sarnovi::store::OpenOptions w;
  w.write = w.create = true;
  auto s = Store::open(loc, w);
  EXPECT_EQ(s->module_version("testmod"), 3);
  EXPECT_TRUE(s->has_table("testmod_t"));
  // Rows from an interrupted earlier run may still be in the shared database and would upset the
  // counts below.
  s->exec("DELETE FROM testmod_t");
  // Pasted into the statement, this text would close the quoted value and drop the meta table. As
  // a bound parameter it is only data, which the later check for the meta table confirms.
  const std::string tricky = "x'); DROP TABLE meta; --";
  // The zero bytes at both ends would be lost if the value were handled as a C string.
  std::vector<uint8_t> blob = {0, 1, 255, 39, 92, 0};
  {
    sarnovi::store::WriteTransaction tx(*s);
    // The integer needs more than 32 bits, so a narrower conversion on the way in or out would
    // change it.
    s->exec("INSERT INTO testmod_t(k, r, s, b) VALUES(?, ?, ?, ?)",
            {int64_t{-1099511627776}, 0.1, tricky, Value::blob(blob)});
    tx.commit();
  }
  {
    sarnovi::store::WriteTransaction tx(*s);  // rolled back: never committed
    s->exec("INSERT INTO testmod_t(k, r, s, b) VALUES(?, ?, ?, ?)",
            {1, 2.0, "gone", Value::blob({})});
  }
  int rows = 0;
  s->exec("SELECT k, r, s, b FROM testmod_t WHERE s = ?", {tricky}, [&](const Row& r) {
    ++rows;
    EXPECT_EQ(r.integer(0), int64_t{-1099511627776});
    EXPECT_EQ(r.real(1), 0.1);
    EXPECT_EQ(r.text(2), tricky);
    EXPECT_EQ(r.blob(3), blob);
    return true;
  });
  EXPECT_EQ(rows, 1);
  int64_t total = 0;
  s->exec("SELECT COUNT(*) FROM testmod_t", {}, [&](const Row& r) {
    total = r.integer(0);
    return false;
  });
  // Only the committed row remains: the second transaction left its block without a commit, and
  // its insert went with it.
  EXPECT_EQ(total, 1);
  EXPECT_TRUE(s->has_table("meta"));
  EXPECT_EQ(s->meta("format"), std::to_string(sarnovi::store::kStoreFormat));
  // A reader of an older module version is refused.
  sarnovi::store::register_table_set(
      {"testmod", 2, [](Dialect) { return std::vector<std::string>{}; }});
  // The index still records version 3 while the program now claims to know only version 2, so
  // opening it has to fail, even for reading.
  try {
    Store::open(loc, sarnovi::store::OpenOptions());
    ADD_FAILURE() << "opened an index with newer module tables";
  } catch (const sarnovi::store::StoreError& e) {
    EXPECT_EQ(e.kind(), sarnovi::store::ErrorKind::kNewerFormat);
    EXPECT_NE(std::string(e.what()).find("the testmod tables are version 3"), std::string::npos)
        << e.what();
  }
  // Registrations apply to the whole process. Version 3 is put back so that stores opened by later
  // tests do not meet the older number.
  sarnovi::store::register_table_set(
      {"testmod", 3, [](Dialect) { return std::vector<std::string>{}; }});
  // Dropping the table and its version row returns the shared PostgreSQL database to its earlier
  // state, so later runs do not find a module they have not registered.
  s->exec("DROP TABLE testmod_t");
  s->exec("DELETE FROM modules WHERE name = ?", {"testmod"});
}

// A store opened for reading refuses every write transaction, and the index
// it holds stays as it was.
TEST_P(StoreEngines, ReaderCannotWrite) {
  std::string loc = location();
  ASSERT_FALSE(loc.empty()) << "SARNOVI_TEST_PG is not set (run through with-postgres.sh)";
  sarnovi::store::OpenOptions w;
  w.write = w.create = true;
  // The index must exist before it can be opened for reading, so it is first opened with leave to
  // create. The format is kept to compare with at the end.
  const std::string before = Store::open(loc, w)->meta("format");
  auto r = Store::open(loc, sarnovi::store::OpenOptions());
  EXPECT_FALSE(r->writable());
  // The refusal may come from opening the transaction, from the write or from the commit. If none
  // of them throws, the line after the commit reports the failure.
  try {
    sarnovi::store::WriteTransaction tx(*r);
    r->set_meta("format", "0");
    tx.commit();
    ADD_FAILURE() << "a reader opened a write transaction";
  } catch (const sarnovi::store::StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("open for reading only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(r->meta("format"), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreEngines, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
