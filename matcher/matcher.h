// Reference matcher for landmark queries: whole-track prints of reference
// recordings, combined into hashes and kept in an index (matcher/store), and
// the search that names the reference a query comes from, with its time
// offset, a score and a confidence, or "no match".
//
// Audio in and out of this API is 8000 Hz mono 16-bit PCM as the client
// library's conditioning chain makes it (pcm/pcm.h `resample`); decoding files
// is the caller's business. Records are the print records of gen_nice_matrix
// (landmark/landmark.h) with their frame placed on the track's time axis.
//
// Whole tracks: the one-shot print covers 15 s, so a track is walked in
// windows of 15 s every `hop` seconds; each window keeps the records of its
// own share of the track (from the middle of its overlap with the previous
// window to the middle of its overlap with the next one).
//
// Hashes: every record (the anchor) is paired with the next `fanout` records
// after it (in time, then frequency order) that lie within 0..63 frames and
// -256..255 bins of it; hash = anchor bin (10 bits), bin difference (9 bits),
// frame difference (6 bits). Each hash is stored with the reference and the
// anchor's frame. Records in bins 0..7 (below 31 Hz: DC and rumble) take no
// part in hashes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matcher/store/store.h"

namespace sarnovi::matcher {

// Version of the landmark tables (module "landmark" of the store).
constexpr int kLandmarkTablesVersion = 1;

// One print record on a time axis (frame = 20 ms, bin = 3.90625 Hz).
struct Record {
  uint32_t frame;
  uint16_t bin;
  float energy;
};

// How a track is walked and its records are combined. Stored in the index
// (meta keys landmark.*) when the first reference is added, so that queries
// are hashed the same way.
struct PrintParams {
  int window_s = 15;  // window length in seconds (the one-shot print's span)
  int hop_s = 10;     // window start every hop_s seconds (<= window_s)
  int fanout = 6;     // targets paired with each anchor
};

// Records of a whole track (or of a query: a query of 15 s or less is one window).
std::vector<Record> track_records(const int16_t* pcm, size_t n, const PrintParams& p);

// Records of print bytes (the 8-byte little-endian records of gen_nice_matrix).
// Throws std::invalid_argument with a one-line reason for broken bytes: a
// length that is not a multiple of 8, records out of time order, a bin above
// 1023, an energy that is not a positive finite number.
std::vector<Record> parse_print(const std::vector<uint8_t>& bytes);

struct Hash {
  uint32_t hash;
  uint32_t frame;  // anchor frame
  bool operator<(const Hash& o) const { return hash != o.hash ? hash < o.hash : frame < o.frame; }
  bool operator==(const Hash& o) const { return hash == o.hash && frame == o.frame; }
};

// Hashes of records in time order; sorted by (hash, frame), no duplicates.
std::vector<Hash> make_hashes(const std::vector<Record>& records, int fanout);

struct Reference {
  int64_t id = 0;
  std::string name;    // as given when added (unique in the index)
  std::string digest;  // content digest of the added file (unique)
  double seconds = 0;  // length of the conditioned audio
  int64_t hashes = 0;
};

struct AddResult {
  bool added = false;  // false: the same content (digest) is already indexed
  Reference ref;       // the new reference, or the one already there
};

struct IndexStats {
  int64_t references = 0;
  double hours = 0;
  int64_t hashes = 0;
  int64_t bytes = 0;
  PrintParams params;
};

struct Candidate {
  std::string name;
  int64_t score = 0;      // hashes that agree on one time offset
  double offset_s = 0;    // where the query starts inside the reference
  double speed = 1.0;     // playback speed found by the speed search
  double confidence = 0;  // 0..1 (see docs/matching.md)
};

struct MatchOptions {
  int top = 5;                // candidates to return
  int64_t min_score = -1;     // -1: the calibrated default (kDefaultMinScore)
  bool speed_search = false;  // also try speeds within +-3 %
};

// The calibrated "no match" threshold on the score (docs/matching.md): at
// most 0.5 % of the evaluation's queries whose song is not indexed reach it.
constexpr int64_t kDefaultMinScore = 7;

// Confidence of a best score against an index of that many hours: one minus
// the estimated chance that a song not in the index scores as high.
double confidence_of(int64_t score, double index_hours);

struct MatchResult {
  bool matched = false;               // best candidate clears the threshold
  std::vector<Candidate> candidates;  // best first (possibly below threshold)
  int64_t query_hashes = 0;
  int64_t threshold = 0;
};

// The landmark index inside a store. Registers the landmark tables with the
// store layer on first use.
class Index {
 public:
  static std::unique_ptr<Index> open(const std::string& location,
                                     const sarnovi::store::OpenOptions& options);
  explicit Index(std::unique_ptr<sarnovi::store::Store> store);

  // Adds a reference in one transaction: nothing is kept when it fails.
  // `pcm` is conditioned 8000 Hz mono. A name already in use by different
  // content is refused (std::invalid_argument).
  AddResult add(const std::string& name, const std::string& digest, const int16_t* pcm, size_t n,
                const PrintParams& p = PrintParams());
  // Adds precomputed records (same transaction rules).
  AddResult add_records(const std::string& name, const std::string& digest, double seconds,
                        const std::vector<Record>& records, const PrintParams& p);
  bool has_digest(const std::string& digest);

  std::vector<Reference> list();
  // Removes a reference by name; false when there is none of that name.
  bool remove(const std::string& name);
  IndexStats stats();
  // The print parameters of this index (the defaults when it is empty).
  PrintParams params();

  MatchResult match(const std::vector<Record>& query, const MatchOptions& o = MatchOptions());
  MatchResult match_pcm(const int16_t* pcm, size_t n, const MatchOptions& o = MatchOptions());

  sarnovi::store::Store& store() { return *store_; }

 private:
  void lookup(const std::vector<Hash>& hashes, std::vector<uint64_t>& keys);
  std::unique_ptr<sarnovi::store::Store> store_;
  std::unique_ptr<sarnovi::store::Statement> lookup_;
  bool params_read_ = false;
  PrintParams params_;
};

// Registers the landmark tables with the store layer (done by Index::open).
void register_landmark_tables();

// Content digest (hex MD5) of file bytes, used to recognise a file added twice.
std::string content_digest(const std::vector<uint8_t>& bytes);

}  // namespace sarnovi::matcher

// The name this namespace had when other modules started to use it.
namespace sarnovi_match = sarnovi::matcher;
