#include "tools/sarnovi/queries.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "humming/humming.h"
#include "landmark/landmark.h"
#include "session/session.h"
#include "tools/sarnovi/cli_common.h"

namespace sarnovi::cli {

namespace {

// Slot names as the Java layer's settings type spells them; the tool also
// takes them in snake_case and kebab-case (freq_range, freq-range).
const char* const kSlotNames[8] = {"freqRange",  "timeRange",  "bandQuota0",  "bandQuota1",
                                   "bandQuota2", "bandQuota3", "sleepMicros", "spareFlag"};

std::string fold_name(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '_' && c != '-') r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

int slot_of(const std::string& name) {
  const std::string f = fold_name(name);
  for (int i = 0; i < 8; ++i)
    if (fold_name(kSlotNames[i]) == f) return i;
  // The native field names.
  if (f == "sleepus") return 6;
  for (int b = 0; b < 4; ++b)
    if (f == "bandquota[" + std::to_string(b) + "]") return 2 + b;
  return -1;
}

}  // namespace

std::string settings_names() {
  std::string s;
  for (int i = 0; i < 8; ++i) s += std::string(i ? ", " : "") + kSlotNames[i];
  return s;
}

setting_t_ parse_settings(const std::string& arg) {
  std::string text = arg;
  std::string source = "settings '" + arg + "'";
  if (path_exists(arg)) {
    std::vector<uint8_t> bytes = read_input(arg);
    text.assign(bytes.begin(), bytes.end());
    source = arg;
  }
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(cur);
  auto number = [&](const std::string& tok, const std::string& what) {
    const char* p = tok.c_str();
    char* end = nullptr;
    errno = 0;
    long long x = std::strtoll(p, &end, 10);
    if (end == p || *end != '\0' || errno == ERANGE || x < INT32_MIN || x > INT32_MAX)
      bad_input(source, what + " '" + tok + "' is not a 32-bit integer");
    return static_cast<int32_t>(x);
  };
  int32_t v[8] = {default_setting.freq_range,    default_setting.time_range,
                  default_setting.band_quota[0], default_setting.band_quota[1],
                  default_setting.band_quota[2], default_setting.band_quota[3],
                  default_setting.sleep_us,      default_setting.spare_flag};
  const bool named = !tokens.empty() && tokens[0].find('=') != std::string::npos;
  if (named) {
    bool seen[8] = {};
    for (const std::string& t : tokens) {
      const size_t eq = t.find('=');
      if (eq == std::string::npos)
        bad_input(source, "'" + t + "' is not NAME=VALUE (names: " + settings_names() + ")");
      const std::string key = t.substr(0, eq);
      const int slot = slot_of(key);
      if (slot < 0)
        bad_input(source, "unknown setting '" + key + "' (names: " + settings_names() + ")");
      if (seen[slot]) bad_input(source, std::string(kSlotNames[slot]) + " is given twice");
      seen[slot] = true;
      v[slot] = number(t.substr(eq + 1), kSlotNames[slot]);
    }
  } else {
    if (tokens.size() != 7 && tokens.size() != 8)
      bad_input(source, "has " + std::to_string(tokens.size()) +
                            " values, expected 7 in slot order (freqRange, timeRange, "
                            "bandQuota0..bandQuota3, sleepMicros; an 8th, spareFlag, may follow) "
                            "or NAME=VALUE pairs");
    for (size_t i = 0; i < tokens.size(); ++i)
      v[i] = number(tokens[i], "value " + std::to_string(i + 1) + " (" + kSlotNames[i] + ")");
  }
  setting_t_ s = default_setting;
  s.freq_range = v[0];
  s.time_range = v[1];
  for (int b = 0; b < 4; ++b) s.band_quota[b] = v[2 + b];
  s.sleep_us = v[6];
  s.spare_flag = static_cast<uint8_t>(v[7] & 0xff);  // the native side reads the low byte
  return s;
}

std::vector<uint8_t> make_print(const std::vector<int16_t>& pcm, int seconds, setting_t_ settings,
                                const std::string& file) {
  size_t start = 0;
  size_t n = pcm.size();
  const int64_t window = static_cast<int64_t>(seconds) * kRate;
  if (seconds > 0 && static_cast<int64_t>(n) > window) {
    start = n - static_cast<size_t>(window);
    n = static_cast<size_t>(window);
  }
  if (n < kMinPrintSamples) {
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(n) / kRate);
    bad_input(display_name(file), std::string("audio too short for a landmark query: ") + b +
                                      " s at 8000 Hz, needs at least 0.5 s (4000 samples)");
  }
  // gen_nice_matrix reads at most the first 15 s; larger counts still fit an int.
  const int count = static_cast<int>(std::min<size_t>(n, INT32_MAX));
  std::vector<short> copy(pcm.begin() + static_cast<std::ptrdiff_t>(start),
                          pcm.begin() + static_cast<std::ptrdiff_t>(start + n));
  char* out = nullptr;
  int len = gen_nice_matrix(copy.data(), count, out, settings);
  std::vector<uint8_t> bytes;
  if (len > 0 && out) bytes.assign(out, out + len);
  delete[] out;
  if (bytes.empty()) {
    std::string why = "the extractor made no print";
    if (settings.freq_range < 0 || settings.time_range < 0)
      why += " (freq_range and time_range must not be negative)";
    else
      why += " (silent audio, or every band quota 0)";
    bad_input(display_name(file), why);
  }
  return bytes;
}

const char* phrase_state_name(Phrase::State s) {
  switch (s) {
    case Phrase::kWaiting:
      return "waiting";
    case Phrase::kRecord:
      return "record";
    case Phrase::kRejected:
      return "rejected";
    case Phrase::kConsumed:
      return "consumed";
  }
  return "?";
}

namespace {

// Matches the phrases that one resume or stop call consumed to the records
// it produced. A pass consumes the due phrases in table order, each one
// either becoming a record or, when rejected, ending the pass; a pass during
// recording consumes at most one. So when a call ran at most one pass, or was
// the final pass, the first `made` consumed phrases are the records and a
// remaining one was rejected. A big block can run several passes in one call;
// a mix of records and rejections there cannot be told apart, and the end of
// the audio behind each record is known only for the call's last pass.
void attribute(const SarnoviClientSession& s, std::vector<int32_t>& flags_before,
               int records_before, bool single_pass, HumResult& r) {
  std::vector<int> consumed;
  for (int j = 0; j < s.mSegNum; ++j) {
    if (j >= static_cast<int>(r.phrases.size())) {
      Phrase p;
      p.time_ms = s.mSegPos[j].time;
      r.phrases.push_back(p);
      flags_before.push_back(s.mSegPos[j].time);  // registered during this call
    }
    if (s.mSegPos[j].flag == -1 && flags_before[j] != -1) consumed.push_back(j);
    flags_before[j] = s.mSegPos[j].flag;
  }
  const int made = s.mQbhCount - records_before;
  const int k = static_cast<int>(consumed.size());
  const bool clear = made == k || (single_pass && made == k - 1);
  // A pass that completes stores the take's length in mLastSegTime: the end of
  // the audio that the call's last pass analysed.
  const int32_t take_ms = s.mLastSegTime / (kRate / 1000);
  if (k > 1 && !single_pass) r.ambiguous = true;
  for (int i = 0; i < k; ++i) {
    Phrase& p = r.phrases[static_cast<size_t>(consumed[static_cast<size_t>(i)])];
    if (!clear) {
      p.state = Phrase::kConsumed;
      r.ambiguous = true;
    } else if (i < made) {
      p.state = Phrase::kRecord;
      p.record = records_before + i;
      // The pipeline gets the contour from the start to the end of the take
      // so far, at most 700 frames of 10 ms.
      p.end_ms = std::min(take_ms, p.time_ms + 7000);
    } else {
      p.state = Phrase::kRejected;
    }
  }
}

}  // namespace

HumResult run_hum(const std::vector<int16_t>& pcm, int type, int block_bytes) {
  HumResult r;
  // About 250 KB of fixed state: on the heap, as the native layer makes it.
  auto session = std::make_unique<SarnoviClientSession>();
  session->mType = type;
  std::vector<short> take(pcm.begin(), pcm.end());
  const size_t block = static_cast<size_t>(block_bytes / 2);
  std::vector<int32_t> flags;
  for (int j = 0; j < session->mSegNum; ++j) {
    Phrase p;
    p.time_ms = session->mSegPos[j].time;
    r.phrases.push_back(p);
    flags.push_back(session->mSegPos[j].flag);
  }
  for (size_t pos = 0; pos < take.size(); pos += block) {
    const int count = static_cast<int>(std::min(block, take.size() - pos));
    const int before = session->mQbhCount;
    if (session->resume(take.data() + pos, count) != 0) {
      r.capped = true;
      break;
    }
    attribute(*session, flags, before, count <= 2048, r);
  }
  const int before = session->mQbhCount;
  session->stop();
  attribute(*session, flags, before, true, r);
  r.take_samples = session->mWavLen;
  char* out = nullptr;
  int len = 0;
  if (session->getQbhFp(out, len) == 0 && out && len > 0)
    r.records.assign(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + len);
  delete[] out;
  return r;
}

std::vector<float> pitch_contour(const std::vector<int16_t>& pcm) {
  const size_t n = std::min<size_t>(pcm.size(), kSessionSamples);
  std::vector<float> contour;
  pitch_t* t = pitch_create(8000.0f, 10.0f);
  if (!t) return contour;
  if (pitch_do(t, pcm.data(), static_cast<int64_t>(n)) == 0) {
    contour.resize(static_cast<size_t>(t->frame_count));
    for (int32_t i = 0; i < t->frame_count; ++i)
      contour[static_cast<size_t>(i)] = t->contour[i] > 2.0f ? t->contour[i] : 0.0f;
  }
  pitch_destroy(t);
  return contour;
}

Spectrogram extractor_spectrogram(const std::vector<int16_t>& pcm, setting_t_ settings) {
  Spectrogram sg;
  const size_t n = std::min<size_t>(pcm.size(), kSessionSamples);
  AirExtr ex;
  // Set up as gen_nice_matrix sets up its extractor; 100 spare samples.
  ex.mPcm = new int16_t[n + 100];
  std::memcpy(ex.mPcm, pcm.data(), n * sizeof(int16_t));
  ex.mSampleRate = 8000;
  ex.mChannels = 1;
  ex.mBigEndian = 0;
  ex.mFreqRange = settings.freq_range;
  ex.mTimeRange = settings.time_range;
  for (int b = 0; b < 4; ++b) ex.mBandQuota[b] = settings.band_quota[b];
  ex.mSleepUs = 0;  // the picture needs no pause between frames
  ex.mSpareFlag = settings.spare_flag;
  ex.mNumSamp = static_cast<uint32_t>(n);
  if (ex.preProcess() != 0 || ex.specGram_fix() != 0 || !ex.mSpec) return sg;
  sg.frames = static_cast<int>(ex.mFrameNum);
  sg.db.resize(static_cast<size_t>(sg.frames) * 1024);
  for (int f = 0; f < sg.frames; ++f)
    for (int b = 0; b < 1024; ++b) {
      double p = ex.mSpec[b][f];
      sg.db[static_cast<size_t>(f) * 1024 + static_cast<size_t>(b)] =
          p > 0.0 ? static_cast<float>(10.0 * std::log10(p)) : -1000.0f;
    }
  return sg;
}

}  // namespace sarnovi::cli
