// The melodies of a reference index: their own tables (qbh_*) in the same
// index file or PostgreSQL database as the landmark references, through the
// index storage layer (matcher/store/store.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matcher/melody/melody.h"
#include "matcher/store/store.h"

namespace sarnovi::melody {

constexpr int kMelodyTablesVersion = 1;

// Registers the melody tables with the storage layer (once; any thread).
void register_melody_tables();

struct StoredMelody {
  int64_t id = 0;
  std::string name;            // as given when added (unique among the melodies)
  std::string title;           // from the file's track name, else the file name
  std::string source;          // the file it was read from, as given
  std::string digest;          // MD5 of the file's bytes
  int track = 0, channel = 0;  // 0-based
  int notes = 0;
  double seconds = 0;
  std::vector<float> contour;  // only when asked for
};

class MelodyIndex {
 public:
  // Throws sarnovi::store::StoreError (one line naming the index).
  static std::unique_ptr<MelodyIndex> open(const std::string& location,
                                           const sarnovi::store::OpenOptions& options);
  explicit MelodyIndex(std::unique_ptr<sarnovi::store::Store> store);

  enum class AddResult { kAdded, kUnchanged };
  // Adds a melody in the caller's write transaction (or its own). The same
  // name with the same digest is a no-op (kUnchanged); the same name with
  // other content throws StoreError kBadData.
  AddResult add(const std::string& name, const std::string& title, const std::string& source,
                const std::string& digest, const Melody& melody, const std::vector<float>& contour);
  bool remove(const std::string& name);
  std::vector<StoredMelody> list(bool with_contours);
  // Every melody into a matcher (ids are the stored ids); names[i] for id i
  // are looked up through the returned list.
  std::vector<StoredMelody> load(MelodyMatcher& matcher);

  sarnovi::store::Store& store() { return *store_; }

 private:
  std::unique_ptr<sarnovi::store::Store> store_;
};

// Little-endian float32 bytes of a contour, and back (throws MelodyError).
std::vector<uint8_t> contour_bytes(const std::vector<float>& c);
std::vector<float> contour_from_bytes(const std::vector<uint8_t>& b);

}  // namespace sarnovi::melody
