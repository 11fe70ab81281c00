#include "tools/sarnovi/formats.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/sarnovi/cli_common.h"

namespace sarnovi::cli {

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

float lef32(const uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// Why bytes are not a print, or "" when they are one.
std::string print_fault(const std::vector<uint8_t>& bytes, std::vector<PrintRecord>* out) {
  if (bytes.empty()) return "empty file, no records";
  if (bytes.size() % kPrintRecordBytes != 0)
    return "length " + std::to_string(bytes.size()) +
           " is not a multiple of 8 (a print is a sequence of 8-byte records)";
  const size_t n = bytes.size() / kPrintRecordBytes;
  std::vector<PrintRecord> recs(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + i * kPrintRecordBytes;
    recs[i] = {le16(p), le16(p + 2), lef32(p + 4)};
    const PrintRecord& r = recs[i];
    std::string at =
        "record " + std::to_string(i) + " (byte " + std::to_string(i * kPrintRecordBytes) + "): ";
    if (r.freq > 1023) return at + "frequency bin " + std::to_string(r.freq) + " is above 1023";
    if (!std::isfinite(r.energy) || !(r.energy > 0.0f))
      return at + "energy " + fmt("%g", r.energy) + " is not a positive number";
    if (i > 0) {
      const PrintRecord& q = recs[i - 1];
      if (r.time < q.time || (r.time == q.time && r.freq <= q.freq))
        return at + "out of order (records ascend by frame, then by bin)";
    }
  }
  if (out) *out = std::move(recs);
  return "";
}

std::string hum_fault(const std::vector<uint8_t>& bytes, std::vector<HumRecord>* out) {
  if (bytes.empty()) return "empty file, no records";
  if (bytes.size() % kHumRecordBytes != 0)
    return "length " + std::to_string(bytes.size()) +
           " is not a multiple of 520 (a humming record is 130 four-byte floats)";
  const size_t n = bytes.size() / kHumRecordBytes;
  std::vector<HumRecord> recs(n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < kHumValues; ++k) {
      float v = lef32(bytes.data() + i * kHumRecordBytes + 4 * k);
      if (!std::isfinite(v))
        return "record " + std::to_string(i) + " value " + std::to_string(k) +
               " is not a finite number";
      recs[i].values[k] = v;
    }
  }
  if (out) *out = std::move(recs);
  return "";
}

}  // namespace

size_t HumRecord::used() const {
  size_t n = kHumValues;
  while (n > 0 && values[n - 1] == 0.0f) --n;
  return n;
}

std::vector<PrintRecord> parse_print(const std::vector<uint8_t>& bytes, const std::string& file) {
  std::vector<PrintRecord> recs;
  std::string why = print_fault(bytes, &recs);
  if (!why.empty()) bad_input(file, "not a landmark print: " + why);
  return recs;
}

std::vector<HumRecord> parse_hum(const std::vector<uint8_t>& bytes, const std::string& file) {
  std::vector<HumRecord> recs;
  std::string why = hum_fault(bytes, &recs);
  if (!why.empty()) bad_input(file, "not a humming record file: " + why);
  return recs;
}

Kind detect_kind(const std::vector<uint8_t>& bytes, const std::string& file) {
  const std::string ext = extension(file);
  if (ext == "print") return Kind::kPrint;
  if (ext == "hum") return Kind::kHum;
  if (bytes.empty()) bad_input(file, "empty file, neither a print nor humming records");
  if (bytes.size() % kPrintRecordBytes != 0)
    bad_input(file, "length " + std::to_string(bytes.size()) +
                        " is a multiple of neither 8 (print) nor 520 (humming records)");
  // Every multiple of 520 is also one of 8: decide by content.
  std::string as_print = print_fault(bytes, nullptr);
  if (as_print.empty()) return Kind::kPrint;
  if (bytes.size() % kHumRecordBytes == 0 && hum_fault(bytes, nullptr).empty()) return Kind::kHum;
  bad_input(file, "not a landmark print: " + as_print);
}

int band_of(uint16_t freq) { return freq < 1024 ? freq / 256 : -1; }

std::string print_text(const std::vector<PrintRecord>& recs, const std::string& file) {
  int per_band[4] = {0, 0, 0, 0};
  for (const auto& r : recs) ++per_band[band_of(r.freq)];
  std::string s = file + ": landmark print, " + std::to_string(recs.size()) + " records (" +
                  std::to_string(recs.size() * kPrintRecordBytes) + " bytes), frames " +
                  std::to_string(recs.front().time) + ".." + std::to_string(recs.back().time) +
                  " (" + std::to_string(recs.front().time * kMsPerFrame) + ".." +
                  std::to_string(recs.back().time * kMsPerFrame) + " ms)\n";
  s += "records per band: 0-996 Hz " + std::to_string(per_band[0]) + ", 1000-1996 Hz " +
       std::to_string(per_band[1]) + ", 2000-2996 Hz " + std::to_string(per_band[2]) +
       ", 3000-3996 Hz " + std::to_string(per_band[3]) + "\n";
  s += "index  frame  start_ms   bin  freq_hz  band  energy\n";
  for (size_t i = 0; i < recs.size(); ++i) {
    const PrintRecord& r = recs[i];
    char line[160];
    std::snprintf(line, sizeof line, "%5zu  %5u  %8d  %4u  %7.2f  %4d  %.9g\n", i, r.time,
                  r.time * kMsPerFrame, r.freq, r.freq * 3.90625, band_of(r.freq),
                  static_cast<double>(r.energy));
    s += line;
  }
  return s;
}

std::string hum_text(const std::vector<HumRecord>& recs, const std::string& file) {
  std::string s = file + ": humming records, " + std::to_string(recs.size()) + " records (" +
                  std::to_string(recs.size() * kHumRecordBytes) +
                  " bytes); values in octaves (log2 Hz), one per 50 ms\n";
  for (size_t i = 0; i < recs.size(); ++i) {
    size_t n = recs[i].used();
    s += "record " + std::to_string(i) + ": " + std::to_string(n) + " values (" +
         fmt("%.2f", n * 0.05) + " s), then " + std::to_string(kHumValues - n) + " zeros\n";
    for (size_t k = 0; k < n; k += 10) {
      char head[32];
      std::snprintf(head, sizeof head, "  %3zu:", k);
      s += head;
      for (size_t j = k; j < n && j < k + 10; ++j)
        s += fmt(" %.4f", static_cast<double>(recs[i].values[j]));
      s += "\n";
    }
  }
  return s;
}

nlohmann::json print_record_json(const PrintRecord& r, size_t index) {
  return nlohmann::json{{"kind", "print"},         {"index", index},
                        {"time", r.time},          {"ms", r.time * kMsPerFrame},
                        {"freq", r.freq},          {"hz", r.freq * 3.90625},
                        {"band", band_of(r.freq)}, {"energy", static_cast<double>(r.energy)}};
}

nlohmann::json hum_record_json(const HumRecord& r, size_t index) {
  nlohmann::json values = nlohmann::json::array();
  for (float v : r.values) values.push_back(static_cast<double>(v));
  return nlohmann::json{{"kind", "hum"}, {"index", index}, {"count", r.used()}, {"values", values}};
}

std::string print_jsonl(const std::vector<PrintRecord>& recs) {
  std::string s;
  for (size_t i = 0; i < recs.size(); ++i) s += print_record_json(recs[i], i).dump() + "\n";
  return s;
}

std::string hum_jsonl(const std::vector<HumRecord>& recs) {
  std::string s;
  for (size_t i = 0; i < recs.size(); ++i) s += hum_record_json(recs[i], i).dump() + "\n";
  return s;
}

std::string ciphertext_fault(std::vector<uint8_t>& data) {
  while (!data.empty() &&
         (data.back() == '\n' || data.back() == '\r' || data.back() == ' ' || data.back() == '\t'))
    data.pop_back();
  if (data.empty()) return "no ciphertext (empty input)";
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t c = data[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      char b[8];
      std::snprintf(b, sizeof b, c >= 0x20 && c < 0x7f ? "'%c'" : "0x%02X", c);
      return std::string("not a ciphertext: character ") + b + " at offset " + std::to_string(i) +
             " is not an upper-case hex digit";
    }
  }
  if (data.size() % 16 != 0)
    return "not a ciphertext: length " + std::to_string(data.size()) +
           " is not a multiple of 16 hex digits (8-byte blocks)";
  if (data.size() > static_cast<size_t>(INT_MAX / 2)) return "too much data";
  return "";
}

std::string modified_utf8(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0) {
      out += "\xC0\x80";
      continue;
    }
    if (c >= 0xF0 && c <= 0xF4 && i + 3 < utf8.size()) {
      const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
      const auto b3 = static_cast<unsigned char>(utf8[i + 3]);
      const uint32_t cp = (c & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (b2 & 0x3Fu) << 6 | (b3 & 0x3Fu);
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80 && cp >= 0x10000 &&
          cp <= 0x10FFFF) {
        const uint32_t v = cp - 0x10000;
        for (uint32_t unit : {0xD800u | (v >> 10), 0xDC00u | (v & 0x3FFu)}) {
          out += static_cast<char>(0xE0 | (unit >> 12));
          out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (unit & 0x3F));
        }
        i += 3;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

size_t split_count(const uint8_t* print, size_t len, int32_t limit_ms) {
  const size_t count = len / kPrintRecordBytes;  // whole records only
  auto start_ms = [&](size_t i) {
    return static_cast<int32_t>(le16(print + i * kPrintRecordBytes + 2)) * kMsPerFrame;
  };
  if (count == 0 || start_ms(0) > limit_ms) return 0;
  size_t k = 1;
  while (k < count && start_ms(k) <= limit_ms) ++k;
  return k;
}

}  // namespace sarnovi::cli
