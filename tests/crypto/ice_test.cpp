// ICE cipher and hex transport: published vectors, this system's key schedule
// variant, payload framing and malformed ciphertext text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/crypto_internal.h"
#include "tests/crypto/hex_util.h"

using sarnovi::test::as_string;
using sarnovi::test::counting_key;
using sarnovi::test::from_hex;
using sarnovi::test::to_hex;

namespace {

const std::string kThinKey = as_string(from_hex("deadbeef01234567"));
const std::string kVectorBlock = as_string(from_hex("fedcba9876543210"));

std::string encrypt_text(const std::string& plain, const std::string& key) {
  std::vector<char> out(2 * (plain.size() + 8), '\x55');
  const int n = encrypt(plain.data(), static_cast<int>(plain.size()), out.data(), key.data(),
                        static_cast<int>(key.size()));
  return std::string(out.data(), static_cast<size_t>(n));
}

bool only_upper_hex(const std::string& s) {
  return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace

TEST(IceSbox, CommittedTableEqualsTheRule) {
  init_sp_box();
  EXPECT_EQ(0, std::memcmp(sarnovi::crypto::kSpBox, sarnovi::crypto::g_built_sp_box,
                           sizeof sarnovi::crypto::kSpBox));
}

TEST(IceSbox, MatchesReferenceEntries) {
  // Independent check of the table (and of gf_exp7 / perm32 through it).
  struct Entry {
    int box, index;
    uint32_t value;
  };
  const Entry entries[] = {
      {0, 0, 0x00040842},    {0, 1, 0x00041842},    {0, 2, 0x02101002},    {0, 512, 0x80000040},
      {0, 1023, 0x02141040}, {1, 0, 0x00020004},    {1, 1, 0x08000014},    {1, 2, 0x08020214},
      {1, 512, 0x10408014},  {1, 1023, 0x18400014}, {2, 0, 0x24004128},    {2, 1, 0x00804028},
      {2, 2, 0x04000000},    {2, 512, 0x20000008},  {2, 1023, 0x24014128}, {3, 0, 0x40282400},
      {3, 1, 0x00000401},    {3, 2, 0x41280080},    {3, 512, 0x41200480},  {3, 1023, 0x40080080},
  };
  for (const auto& e : entries) {
    EXPECT_EQ(sarnovi::crypto::kSpBox[e.box][e.index], e.value) << e.box << "[" << e.index << "]";
  }
}

TEST(IceGf, ZeroOperands) {
  EXPECT_EQ(gf_mult(0x53, 0, 333), 0u);
  EXPECT_EQ(gf_mult(0, 0x53, 333), 0u);
  EXPECT_EQ(gf_exp7(0, 333), 0u);
  EXPECT_EQ(gf_exp7(1, 333), 1u);
}

TEST(IceBlock, ThinIceVectorAndInverse) {
  ice_session_t s;
  set_key(kThinKey.data(), 8, &s);
  EXPECT_EQ(s.round_count, 8);
  EXPECT_EQ(s.key_blocks, 1);
  std::string block = kVectorBlock;
  encrypt_one_block(block.data(), block.data(), &s);
  EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(block.data()), 8), "de240d83a00a9cc0");
  decrypt_one_block(block.data(), block.data(), &s);
  EXPECT_EQ(block, kVectorBlock);
}

// The published higher levels run 16 rounds per key block. Building their
// schedules by hand from schedule_build checks the second build (rotation
// entries 8-15) and the longer round loops against the published vectors.
TEST(IceBlock, PublishedHigherLevelsFromScheduleBuild) {
  struct Level {
    const char* key;
    int blocks;
    const char* cipher;
  };
  const Level levels[] = {{"deadbeef01234567", 1, "7d6ef1ef30d47a96"},
                          {"00112233445566778899aabbccddeeff", 2, "f94840d86972f21c"}};
  for (const auto& lv : levels) {
    const auto key = from_hex(lv.key);
    ice_session_t s;
    s.key_blocks = lv.blocks;
    s.round_count = 16 * lv.blocks;
    for (int i = 0; i < lv.blocks; ++i) {
      unsigned kb[4];
      for (int j = 0; j < 4; ++j) kb[3 - j] = (key[8 * i + 2 * j] << 8) | key[8 * i + 2 * j + 1];
      schedule_build(kb, 8 * i, 0, &s);
      schedule_build(kb, s.round_count - 8 - 8 * i, 8, &s);
    }
    std::string block = kVectorBlock;
    encrypt_one_block(block.data(), block.data(), &s);
    EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(block.data()), 8), lv.cipher) << lv.key;
    decrypt_one_block(block.data(), block.data(), &s);
    EXPECT_EQ(block, kVectorBlock) << lv.key;
  }
}

TEST(IceEncrypt, VariantVectors) {
  struct Vector {
    std::string key, plain, text;
  };
  const Vector vectors[] = {
      {kThinKey, kVectorBlock, "DE240D83A00A9CC0"},
      {kThinKey, "123456789", "AC98F50AFDD495B99A97C0C63F396931"},
      {as_string(from_hex("00112233445566778899aabbccddeeff")), kVectorBlock, "EF24B0922C8DD5E7"},
      // Later builds overwrite earlier ones: the first key block has no effect.
      {as_string(from_hex("ffffffffffffffff8899aabbccddeeff")), kVectorBlock, "EF24B0922C8DD5E7"},
      // Under 8 key bytes: zero rounds, the block's halves exchanged.
      {as_string(from_hex("0102030405")), as_string(from_hex("0102030405060708")),
       "0506070801020304"},
      // Odd block counts (3 and 5 blocks), where each block's second build
      // lands in another block's slots: values from a separate Python model of
      // the published cipher with this schedule (it also gives the 64-byte row).
      {counting_key(24), kVectorBlock, "050D2AD18E54329C"},
      {counting_key(40), kVectorBlock, "CDC30EB746BE514D"},
      {counting_key(64), kVectorBlock, "EBD5E612A1D95CA5"},
      // Only the first 64 key bytes count.
      {counting_key(100), kVectorBlock, "EBD5E612A1D95CA5"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(encrypt_text(v.plain, v.key), v.text) << "key length " << v.key.size();
  }
}

TEST(IceEncrypt, PaddingAndLengths) {
  // 8 bytes: one block, 16 characters, exactly what the vector says.
  EXPECT_EQ(encrypt_text("12345678", kThinKey).size(), 16u);
  // 9 bytes: the second block is the ninth byte and seven zero bytes.
  const std::string nine = encrypt_text("123456789", kThinKey);
  ASSERT_EQ(nine.size(), 32u);
  EXPECT_EQ(nine.substr(16), encrypt_text(std::string("9\0\0\0\0\0\0\0", 8), kThinKey));
  // An aligned length gets no extra block; ECB gives equal blocks equal text.
  const std::string two = encrypt_text(kVectorBlock + kVectorBlock, kThinKey);
  ASSERT_EQ(two.size(), 32u);
  EXPECT_EQ(two.substr(0, 16), two.substr(16));
}

TEST(IceEncrypt, NothingToDoWritesNothing) {
  char out[40];
  std::memset(out, 0x55, sizeof out);
  const char* src = "abc";
  const char* key = kThinKey.data();
  EXPECT_EQ(encrypt(src, 0, out, key, 8), 0);
  EXPECT_EQ(encrypt(src, -5, out, key, 8), 0);
  EXPECT_EQ(encrypt(nullptr, 3, out, key, 8), 0);
  EXPECT_EQ(encrypt(src, 3, out, nullptr, 8), 0);
  EXPECT_EQ(encrypt(src, 3, nullptr, key, 8), 0);
  EXPECT_EQ(nice_encrypt(nullptr, 3, out, key, 8), 0);
  EXPECT_EQ(nice_encrypt(src, 3, out, nullptr, 8), 0);
  EXPECT_EQ(nice_decrypt(nullptr, 16, out, key, 8), 0);
  EXPECT_EQ(nice_decrypt("0123456789ABCDEF", 16, out, nullptr, 8), 0);
  EXPECT_EQ(decrypt(nullptr, 16, out, key, 8), 0);
  for (char c : out) ASSERT_EQ(c, '\x55');
  // The native layer's pair works like the plain routines otherwise.
  EXPECT_EQ(nice_encrypt(src, 3, out, key, 8), 16);
  char back[16 / 2 + 8];
  EXPECT_EQ(nice_decrypt(out, 16, back, key, 8), 3);
  EXPECT_STREQ(back, "abc");
}

TEST(IceDecrypt, RoundTripsOverKeyAndTextLengths) {
  std::mt19937 rng(20261230);
  std::uniform_int_distribution<int> byte(1, 255);  // no zero byte: it would cut the text
  for (int keyLen : {0, 5, 8, 15, 16, 24, 40, 63, 64, 65, 100}) {
    std::string key;
    for (int i = 0; i < keyLen; ++i) key.push_back(static_cast<char>(byte(rng)));
    for (int len = 1; len <= 41; len += 4) {
      std::string plain;
      for (int i = 0; i < len; ++i) plain.push_back(static_cast<char>(byte(rng)));
      const std::string text = encrypt_text(plain, key);
      ASSERT_EQ(text.size(), static_cast<size_t>((len + 7) / 8 * 16));
      ASSERT_TRUE(only_upper_hex(text)) << text;
      // Exactly sized buffers: the text has no terminator, out has n + 8 bytes.
      std::vector<char> in(text.begin(), text.end());
      std::vector<char> out(text.size() / 2 + 8, '\x55');
      ASSERT_EQ(decrypt(in.data(), static_cast<int>(in.size()), out.data(), key.data(), keyLen),
                len)
          << "key " << keyLen << " len " << len;
      EXPECT_EQ(std::string(out.data(), static_cast<size_t>(len)), plain);
      for (size_t i = static_cast<size_t>(len); i < out.size(); ++i) ASSERT_EQ(out[i], 0);
    }
  }
}

TEST(IceDecrypt, ZeroByteCutsThePlaintext) {
  const std::string plain("ab\0cdefghij", 11);
  const std::string text = encrypt_text(plain, kThinKey);
  std::vector<char> out(text.size() / 2 + 8);
  EXPECT_EQ(decrypt(text.data(), static_cast<int>(text.size()), out.data(), kThinKey.data(), 8), 2);
  EXPECT_STREQ(out.data(), "ab");
}

TEST(IceDecrypt, TextNotWholeBlocksGivesZeroAndClearedOutput) {
  const std::string good = encrypt_text("0123456789abcdefXYZ", kThinKey);  // 48 characters
  for (int textLen : {0, 1, 15, 17, 24, 31, 47}) {
    // Exactly textLen characters on the heap (one for 0, so that the pointer
    // is not null), no terminator: the sanitizer build catches a read past it.
    std::vector<char> text(good.begin(), good.begin() + std::max(textLen, 1));
    const size_t cleared = static_cast<size_t>(textLen / 2 + 8);
    std::vector<char> out(cleared + 16, '\x55');
    EXPECT_EQ(decrypt(text.data(), textLen, out.data(), kThinKey.data(), 8), 0) << textLen;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], i < cleared ? 0 : '\x55') << "textLen " << textLen << " byte " << i;
    }
  }
  // A negative length writes nothing at all.
  char out[16];
  std::memset(out, 0x55, sizeof out);
  EXPECT_EQ(decrypt(good.data(), -16, out, kThinKey.data(), 8), 0);
  for (char c : out) ASSERT_EQ(c, '\x55');
}

TEST(IceHex, EncodeBothOverloads) {
  const unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x3C};
  char a[10], b[12];
  std::memset(b, '#', sizeof b);
  bin_to_hex(bytes, 5, a);
  bin_to_hex(reinterpret_cast<const char*>(bytes), 5, b);
  EXPECT_EQ(std::string(a, 10), "007F80FF3C");
  EXPECT_EQ(std::string(b, 12), "007F80FF3C##");  // no terminator
  std::string digits;
  for (int v = 0; v < 16; ++v) digits.push_back(do_bin_to_hex(static_cast<unsigned char>(v)));
  EXPECT_EQ(digits, "0123456789ABCDEF");
}

TEST(IceHex, DecodeCharactersAndOddLengths) {
  struct Case {
    std::string text;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"0123456789ABCDEF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"1G", {0x10}},  // a bad low nibble counts as 0
      {"G1", {0x01}},  // and so does a bad high nibble
      {"ab", {0x00}},  // lower case is not read
      {"F:", {0xF0}},  // neighbours of the digit ranges
      {"@/", {0x00}},
      {"ABC", {0xAB, 0xC0}},  // odd length: no character after the last one is read
      {"7", {0x70}},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> text(c.text.begin(), c.text.end());
    std::vector<char> out(c.bytes.size());
    hex_to_bin(text.data(), static_cast<int>(text.size()), out.data());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), c.bytes) << c.text;
    std::vector<char> out2(c.bytes.size());
    hex_to_bin(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size()),
               out2.data());
    EXPECT_EQ(out2, out) << c.text;
  }
}
