// The two query formats as files: the landmark print (8-byte little-endian
// peak records) and the humming records (130 little-endian floats each).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sarnovi::cli {

constexpr size_t kPrintRecordBytes = 8;
constexpr size_t kHumValues = 130;
constexpr size_t kHumRecordBytes = kHumValues * 4;  // 520
constexpr int kMsPerFrame = 20;                     // print frames: hop of 160 samples at 8000 Hz

struct PrintRecord {
  uint16_t freq;  // bin of the 2048-point spectrum, 0..1023
  uint16_t time;  // frame index; the frame starts at time * 20 ms
  float energy;
};

struct HumRecord {
  std::array<float, kHumValues> values;
  size_t used() const;  // values before the zero tail
};

enum class Kind { kAuto, kPrint, kHum };

// Decoders. `file` names the input in error messages. Both refuse an empty
// input and a length that is not a whole number of records; the print decoder
// also refuses records out of order, duplicates, bins above 1023 and
// energies that are not finite and positive; the record decoder refuses
// values that are not finite.
std::vector<PrintRecord> parse_print(const std::vector<uint8_t>& bytes, const std::string& file);
std::vector<HumRecord> parse_hum(const std::vector<uint8_t>& bytes, const std::string& file);

// Picks the kind of a file: by extension (.print, .hum), else by content.
Kind detect_kind(const std::vector<uint8_t>& bytes, const std::string& file);

// Band of a print bin (0..3), as the extractor counts them.
int band_of(uint16_t freq);

// Readable text and JSON lines.
std::string print_text(const std::vector<PrintRecord>& recs, const std::string& file);
std::string hum_text(const std::vector<HumRecord>& recs, const std::string& file);
nlohmann::json print_record_json(const PrintRecord& r, size_t index);
nlohmann::json hum_record_json(const HumRecord& r, size_t index);
std::string print_jsonl(const std::vector<PrintRecord>& recs);
std::string hum_jsonl(const std::vector<HumRecord>& recs);

// Why bytes are not a ciphertext of the payload cipher (upper-case hex digits
// in whole 16-digit blocks), or "" when they are one. Trailing blanks and line
// ends are removed from `text` first, as a text file ends.
std::string ciphertext_fault(std::vector<uint8_t>& text);

// The bytes the app signs for a text: Java's modified UTF-8, as GetStringUTFChars
// gives them. It differs from UTF-8 in two places: U+0000 is C0 80 (so a zero
// byte in the text is signed, not an end), and a character above U+FFFF is its
// two UTF-16 surrogates, three bytes each. Every other byte is kept as it is.
std::string modified_utf8(const std::string& utf8);

// The walk of the JNI cut: the number of whole 8-byte records, from the
// first, that start within `limit_ms` (frame index * 20 <= limit). 0 when the
// first record already starts later or there is no whole record; the caller
// then has no result. `limit_ms` must be positive.
size_t split_count(const uint8_t* print, size_t len, int32_t limit_ms);

}  // namespace sarnovi::cli
