// Exposes the converter's tables and the rate-conversion stage to the scipy
// cross-check (check_against_scipy.py).
//   pcm_oracle_tool tables                          one table per line
//   pcm_oracle_tool convert IN_RATE OUT_RATE IN OUT raw 16-bit host-order mono
//   pcm_oracle_tool chain RATE CHANNELS LE DB IN OUT
//       the whole chain on raw bytes: resample() (DB 0) or preprocessing_db()
//       (DB 1, LE 0/1); prints the status and the output sample count
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

namespace {

// Nothing here checks n against the table, so it must not exceed the number of entries t holds.
void print_table(const char* name, const short* t, int n) {
  std::printf("%s", name);
  for (int i = 0; i < n; ++i) std::printf(" %d", t[i]);
  std::printf("\n");
}

// Returns 0 on success, 1 when ConvertSampleRate reports nonzero and 2 when a file can't be opened
// or fully written. The output file is opened only after a successful conversion, so a refused one
// leaves any earlier output untouched.
int convert(uint32_t inRate, uint32_t outRate, const char* inPath, const char* outPath) {
  FILE* f = std::fopen(inPath, "rb");
  if (f == nullptr) return 2;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  // Integer division drops an odd trailing byte: 5 bytes count as 2 samples.
  uint32_t count = static_cast<uint32_t>(bytes.size() / 2);
  unsigned char* buf = new unsigned char[bytes.size() + 1];
  std::memcpy(buf, bytes.data(), bytes.size());
  uint32_t rate = inRate;
  const int rc = ConvertSampleRate(buf, count, rate, 2, 1, outRate);
  if (rc == 0) {
    FILE* o = std::fopen(outPath, "wb");
    // The null test comes first so that fwrite never gets a null stream; a short write counts as
    // failure too.
    const bool written = o != nullptr && std::fwrite(buf, 2, count, o) == count;
    if (o != nullptr) std::fclose(o);
    delete[] buf;
    return written ? 0 : 2;
  }
  delete[] buf;
  return 1;
}

// An unopenable file and an empty one both give an empty vector; only *ok tells them apart.
std::vector<unsigned char> read_file(const char* path, bool* ok) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path, "rb");
  *ok = f != nullptr;
  if (f == nullptr) return bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

// The return value covers file access only. A failure in the chain shows up in the printed status,
// so a run can print status -1 and still return 0.
int chain(int rate, int channels, int le, int db, const char* inPath, const char* outPath) {
  bool ok = false;
  const std::vector<unsigned char> bytes = read_file(inPath, &ok);
  if (!ok) return 2;
  unsigned char* buf = new unsigned char[bytes.size() + 1];
  std::memcpy(buf, bytes.data(), bytes.size());
  int status = 0;
  uint32_t samples = 0;
  if (db == 0) {
    const int32_t n =
        resample(buf, static_cast<int32_t>(bytes.size()), rate, channels, static_cast<uint8_t>(le));
    samples = n > 0 ? static_cast<uint32_t>(n) : 0;
    // One number carries both length and outcome here, so a result of zero samples is reported as
    // -1, just like a negative one.
    status = n > 0 ? 0 : -1;
  } else {
    // Counts samples per channel: 4000 bytes of stereo give 4000 / (2 * 2) = 1000.
    uint32_t count = static_cast<uint32_t>(bytes.size() / (2 * static_cast<size_t>(channels)));
    uint32_t r = static_cast<uint32_t>(rate);
    short ch = static_cast<short>(channels);
    status = preprocessing_db(buf, count, r, 2, ch, le != 0, 8000);
    samples = status == 0 ? count : 0;
  }
  FILE* o = std::fopen(outPath, "wb");
  // After a failed chain samples is 0, so fwrite returns 0, the comparison holds and an empty
  // output file remains.
  const bool written = o != nullptr && std::fwrite(buf, 2, samples, o) == samples;
  if (o != nullptr) std::fclose(o);
  delete[] buf;
  std::printf("status %d samples %u\n", status, samples);
  return written ? 0 : 2;
}

}  // namespace

// argc includes the program name and the mode word, so convert's four operands make 6 and chain's
// six make 8. Any other count or mode falls through to the usage text and returns 2.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "tables") == 0) {
    print_table("small", SMALL_FILTER_IMP, 1536);
    print_table("small_diff", SMALL_FILTER_IMPD, 1536);
    print_table("large", LARGE_FILTER_IMP, 8192);
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "convert") == 0) {
    return convert(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                   static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4], argv[5]);
  }
  if (argc == 8 && std::strcmp(argv[1], "chain") == 0) {
    return chain(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                 argv[6], argv[7]);
  }
  std::fprintf(stderr,
               "usage: %s tables | convert IN_RATE OUT_RATE IN OUT | chain RATE CHANNELS LE DB IN "
               "OUT\n",
               argv[0]);
  return 2;
}
