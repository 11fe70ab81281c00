// Cross-CPU check: runs a fixed set of inputs through the library and prints
// one digest line per output ("name bytes fnv1a64"). The inputs come from
// tests/support/synth.h, which uses only basic arithmetic and so gives the
// same samples on every IEEE-754 CPU; the outputs are prints, humming records,
// pitch contours, resampled audio and ciphertexts.
//
//   cross_cpu_digests                 prints the list
//   cross_cpu_digests --check FILE    compares with FILE; exit 1 on any difference
//
// tests/data/cross_cpu_digests.txt is a change detector made by this program
// on x86-64: equal lines on aarch64 and armhf prove that the three CPUs give
// the same bytes, not that the bytes are right (the unit tests check that).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "humming/humming.h"
#include "landmark/landmark.h"
#include "pcm/pcm.h"
#include "session/session.h"
#include "tests/support/synth.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Outputs in emission order, which is also the order of the printed listing. Names must be unique:
// main also keys a map by name, where a second entry would replace the first.
std::vector<std::pair<std::string, Bytes>> g_out;

// Copies the bytes, so callers may free or reuse their buffer straight after. A null p is allowed
// with n = 0, which records an empty output.
void emit(const std::string& name, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  g_out.emplace_back(name, Bytes(b, b + n));
}

// Unsigned multiplication wraps modulo 2^64 by the language rules, so the result does not depend
// on the CPU. An empty output returns the start value and still gets its own digest line.
uint64_t fnv1a64(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::vector<int16_t> full_scale(size_t n) {
  // A clipped loud mix: music pushed far beyond 16 bits, plus exact extremes.
  std::vector<int16_t> x = sarnovi::synth::music_like(n / 8000.0, 8000.0, 5, 90000.0);
  x.resize(n);
  // Sample 0 becomes -32768, sample 997 becomes 32767, sample 1994 -32768 again, and so on, so
  // both ends of the 16-bit range occur.
  for (size_t i = 0; i < n; i += 997) x[i] = (i / 997) % 2 ? 32767 : -32768;
  return x;
}

// Takes pcm and st by value, so the shared inputs and default_setting stay unchanged for the later
// cases whatever the extractor does with its arguments.
void print_of(const std::string& name, std::vector<int16_t> pcm, setting_t_ st = default_setting) {
  char* out = nullptr;
  int n = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), out, st);
  // A result of zero or less is recorded as an empty output instead of being left out, so a
  // failure also shows in the comparison.
  emit("print/" + name, out, n > 0 ? static_cast<size_t>(n) : 0);
  delete[] out;
}

void session_of(const std::string& name, const std::vector<int16_t>& take, int block) {
  // The object carries its arrays inline: two sample buffers of 240000 bytes and a float buffer of
  // 480000 alone make 960000 bytes, a lot for a stack.
  auto* s = new SarnoviClientSession();
  s->mType = 0;
  std::vector<int16_t> pcm(take);
  for (size_t at = 0; at < pcm.size(); at += block) {
    // The last block may be shorter: 120000 samples in blocks of 4096 give 29 full blocks and one
    // of 1216.
    int n = static_cast<int>(std::min<size_t>(block, pcm.size() - at));
    s->resume(pcm.data() + at, n);
  }
  // Has to come before getQbhFp: the final pass works through the due phrases, while an ordinary
  // pass adds at most one record.
  s->stop();
  char* out = nullptr;
  int len = 0;
  // Failure is stored under a different name, which keeps it apart from a success with len 0. In a
  // check it then appears twice, as the old name missing and the new name added.
  if (s->getQbhFp(out, len) == 0)
    emit("humming/" + name, out, static_cast<size_t>(len));
  else
    emit("humming/" + name + "/none", nullptr, 0);
  delete[] out;
  out = nullptr;
  if (s->getExtFp(out, len, 5) == 0)
    emit("session_print/" + name + "/last5s", out, len);
  else
    emit("session_print/" + name + "/none", nullptr, 0);
  delete[] out;
  delete s;
}

void contour_of(const std::string& name, const std::vector<int16_t>& pcm) {
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  // Testing p first turns a failed creation into a "/failed" entry. The contour belongs to the
  // tracker, so it is copied by emit before pitch_destroy runs.
  if (p && pitch_do(p, pcm.data(), static_cast<int64_t>(pcm.size())) == 0)
    emit("contour/" + name, p->contour, sizeof(float) * static_cast<size_t>(p->frame_count));
  else
    emit("contour/" + name + "/failed", nullptr, 0);
  pitch_destroy(p);
}

void resample_of(const std::string& name, const std::vector<int16_t>& interleaved, int rate,
                 int channels, bool big_endian) {
  Bytes b = sarnovi::synth::to_le_bytes(interleaved);
  // Swapping the two bytes of each sample turns the little-endian buffer into a big-endian one;
  // resample is told which it gets by its last argument, 0 for big-endian and 1 for little-endian.
  if (big_endian)
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  auto* buf = new unsigned char[b.size()];
  std::memcpy(buf, b.data(), b.size());
  int32_t r = resample(buf, static_cast<int32_t>(b.size()), rate, channels, big_endian ? 0 : 1);
  // The result is read from the same buffer that held the input, and r counts 16-bit samples,
  // hence two bytes for each.
  emit("resample/" + name, buf, r > 0 ? 2 * static_cast<size_t>(r) : 0);
  delete[] buf;
}

void cipher_of(const std::string& name, const Bytes& plain, const std::string& key) {
  const int len = static_cast<int>(plain.size());
  // Padding to whole 8-byte blocks adds at most 7 bytes and each byte becomes two characters: 9
  // bytes are padded to 16 and need 32 characters, and 35 are reserved.
  std::vector<char> hex(2 * (plain.size() + 8) + 1, 0);
  int h = nice_encrypt(reinterpret_cast<const char*>(plain.data()), len, hex.data(), key.data(),
                       static_cast<int>(key.size()));
  emit("cipher/" + name, hex.data(), h > 0 ? static_cast<size_t>(h) : 0);
  std::vector<char> back(2 * (static_cast<size_t>(h) + 8) + 1, 0);
  int p = nice_decrypt(hex.data(), h, back.data(), key.data(), static_cast<int>(key.size()));
  // Decryption ends the plaintext at its first zero byte, so for binary input such as a print this
  // entry can be shorter than what was encrypted.
  emit("decipher/" + name, back.data(), p > 0 ? static_cast<size_t>(p) : 0);
}

void run_all() {
  using namespace sarnovi::synth;
  const std::vector<int16_t> music15 = music_like(15.0, 8000.0, 11);
  // Makes 160000 samples, more than the 120000 a session can hold, so this take goes to the
  // one-shot print and not to session_of.
  const std::vector<int16_t> music20 = music_like(20.0, 8000.0, 12);
  const Hum hum = hummed_melody(default_melody());
  const std::vector<int16_t> loud = full_scale(8 * 8000);
  const std::vector<int16_t> silent(5 * 8000, 0);

  print_of("music15", music15);
  print_of("music20", music20);
  // Uses the first 6 s with four different band quotas, so that exchanging two bands could change
  // the print.
  print_of("music6_settings", std::vector<int16_t>(music15.begin(), music15.begin() + 48000),
           setting_t_{20, 8, {3, 4, 5, 6}, 0, 0});
  print_of("hum", hum.pcm);
  print_of("full_scale", loud);
  print_of("silent", silent);

  // The block sizes meet the 2048-sample chunks of resume differently: 3000 splits into 2048 and
  // 952, 4096 into two whole chunks, and 8000 into three chunks and 1856.
  session_of("hum", hum.pcm, 3000);
  session_of("music15", music15, 4096);
  session_of("full_scale", loud, 8000);

  contour_of("hum", hum.pcm);
  contour_of("full_scale", loud);
  contour_of("silent", silent);

  const std::vector<int16_t> m44 = music_like(2.0, 44100.0, 21);
  resample_of("44100_stereo", interleave(m44, tone(523.25, 12000.0, m44.size(), 44100.0)), 44100, 2,
              false);
  resample_of("48000_mono_be", music_like(2.0, 48000.0, 22), 48000, 1, true);
  resample_of("16000_mono", music_like(3.0, 16000.0, 23), 16000, 1, false);
  const std::vector<int16_t> m11 = music_like(2.0, 11025.0, 24);
  std::vector<int16_t> inv(m11.size());
  // The second channel is the negated first, so their sum is 0. Clamping is needed because
  // -(-32768) does not fit in 16 bits; that sample pairs with 32767 and sums to -1.
  for (size_t i = 0; i < m11.size(); ++i)
    inv[i] = static_cast<int16_t>(-std::max<int>(m11[i], -32767));
  resample_of("11025_stereo_inverted", interleave(m11, inv), 11025, 2, false);
  resample_of("96000_full_scale", full_scale(96000), 96000, 1, false);
  resample_of(
      "8000_music_dc",
      [&] {
        std::vector<int16_t> x(music15.begin(), music15.begin() + 40000);
        // Halving first leaves room for the offset: the extremes become -15684 and 17083, so the
        // cast cannot overflow.
        for (auto& v : x) v = static_cast<int16_t>(v / 2 + 700);
        return x;
      }(),
      8000, 1, false);

  char* p = nullptr;
  std::vector<int16_t> m = music15;
  int n = gen_nice_matrix(m.data(), 40000, p, const_cast<setting_t_&>(default_setting));
  // The print is copied before its buffer is released, because it serves below as binary input for
  // the cipher and both digests.
  Bytes print = n > 0 ? Bytes(p, p + n) : Bytes();
  delete[] p;
  const std::string text = "{\"q\":\"cross-cpu\",\"v\":[1,2,3],\"s\":\"\xc3\xa9t\xc3\xa9\"}";
  const Bytes tb(text.begin(), text.end());
  // The key lengths cover distinct cases: under 8 bytes, one key block, two blocks, the 64-byte
  // maximum, and a longer key. The last one starts with the same 64 bytes as the key before it,
  // and bytes past 64 do not count.
  for (const char* key : {"k5key", "8bytekey", "sixteen-byte-key",
                          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
                          "-and-thirty-six-more-bytes-of-key!!"}) {
    const std::string k = key;
    // The key length in the name keeps the entries apart, so two keys of equal length must not be
    // listed.
    cipher_of("text/key" + std::to_string(k.size()), tb, k);
    cipher_of("print/key" + std::to_string(k.size()), print, k);
  }
  unsigned char d[16];
  md5(print.data(), static_cast<int>(print.size()), d);
  emit("md5/print", d, 16);
  md5_hmac(reinterpret_cast<const unsigned char*>("sixteen-byte-key"), 16, print.data(),
           static_cast<int>(print.size()), d);
  emit("hmac_md5/print", d, 16);

  // The benchmarks' worst cases (bench/compare): loud, clipped, tonal and
  // noisy takes, whose landmark frames exceed the transform lanes' bound, and
  // sessions whose passes find no phrase end (music, a continuous tone); the
  // sessions get the app's 4096-byte blocks. The contours cover the tracker's
  // work where a session hands out no record (the tone, the noise).
  for (const NamedTake& t : worst_case_takes()) {
    print_of(t.name, t.pcm);
    contour_of(t.name, t.pcm);
    session_of(t.name, t.pcm, 2048);
  }
  session_of("music_bench", music_like(15.0, 8000.0, 1), 2048);
  session_of("session_take", session_take_15s(), 2048);
}

}  // namespace

int main(int argc, char** argv) {
  run_all();
  std::map<std::string, std::string> got;
  std::string listing =
      "# Cross-CPU change detector: digests made by this project's own code (tests/cross/\n"
      "# cross_cpu_digests.cpp) on x86-64. Equal lines on aarch64 and armhf show that those\n"
      "# CPUs give the same bytes; they do not show that the bytes are right.\n"
      "# name bytes fnv1a64\n";
  for (const auto& [name, bytes] : g_out) {
    char line[64];
    // Zero-padding to 16 digits gives the digest a fixed width, so outputs can be compared as
    // plain text. The longest line is 20 + 1 + 16 characters and fits the buffer.
    std::snprintf(line, sizeof line, "%zu %016" PRIx64, bytes.size(), fnv1a64(bytes));
    got[name] = line;
    listing += name + " " + line + "\n";
  }
  // With other arguments the program falls through to printing the listing and exits 0.
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
    std::ifstream f(argv[2]);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      // Exit code 2 separates an unreadable file from differing digests, which give 1.
      return 2;
    }
    std::map<std::string, std::string> want;
    std::string line;
    while (std::getline(f, line)) {
      // Skips the header that the listing itself begins with, so redirected output can be used as
      // the check file unedited.
      if (line.empty() || line[0] == '#') continue;
      // Splits at the first space, leaving byte count and digest together as the value; output
      // names must therefore contain no space.
      size_t sp = line.find(' ');
      want[line.substr(0, sp)] = line.substr(sp + 1);
    }
    int bad = 0;
    for (const auto& [name, w] : want) {
      auto it = got.find(name);
      if (it == got.end() || it->second != w) {
        std::printf("DIFFERS %s: want %s, got %s\n", name.c_str(), w.c_str(),
                    it == got.end() ? "(none)" : it->second.c_str());
        ++bad;
      }
    }
    // The loop above finds changed and vanished outputs; this one finds those absent from the
    // file. A renamed output thus counts as two differences.
    for (const auto& [name, g] : got)
      if (!want.count(name)) {
        std::printf("NEW %s %s\n", name.c_str(), g.c_str());
        ++bad;
      }
    std::printf("%zu outputs, %d differ\n", got.size(), bad);
    if (bad)
      std::printf(
          "If the change is intended (and the same on every CPU), regenerate on x86-64:\n"
          "  build/tests/cross/cross_cpu_digests > tests/data/cross_cpu_digests.txt\n");
    return bad ? 1 : 0;
  }
  std::fputs(listing.c_str(), stdout);
  return 0;
}
