// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104 / RFC 2202) against published and
// independently computed digests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "tests/crypto/hex_util.h"

using sarnovi::test::counting_key;
using sarnovi::test::from_hex;
using sarnovi::test::to_hex;

namespace {

// The pointer aliases the string's own storage, so it holds only while that string lives
// unchanged; a temporary lasts just to the end of the full expression.
const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string md5_hex(const std::string& msg) {
  unsigned char d[16];
  md5(bytes(msg), static_cast<int>(msg.size()), d);
  return to_hex(d, 16);
}

// Lengths go in explicitly, so keys and messages may hold zero bytes.
std::string hmac_hex(const std::string& key, const std::string& msg) {
  unsigned char d[16];
  md5_hmac(bytes(key), static_cast<int>(key.size()), bytes(msg), static_cast<int>(msg.size()), d);
  return to_hex(d, 16);
}

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// A path of its own for every test: ctest runs the tests in parallel.
std::string temp_path(const char* tag) {
  return ::testing::TempDir() + "sarnovi_md5_" + tag + "_" + std::to_string(getpid());
}

}  // namespace

TEST(Md5, Rfc1321SuiteAndPaddingBoundaries) {
  struct Case {
    std::string msg, digest;
  };
  // Eight runs of ten digits make 80 bytes, a message longer than one 64-byte block.
  std::string eighty;
  for (int i = 0; i < 8; ++i) eighty += "1234567890";
  // Padding adds at least one byte and then 8 length bytes. 55 + 1 + 8 = 64 still fits one block,
  // 56 spills into a second, 64 leaves an empty remainder and 65 a single byte over.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {eighty, "57edf4a22be3c955ac49da2e2107b67a"},
      {repeat('a', 55), "ef1772b6dff9a122358552954ad0df65"},
      {repeat('a', 56), "3b0c8ac703f828b04c6c197006d17218"},
      {repeat('a', 57), "652b906d60af96844ebd21b674f35e93"},
      {repeat('a', 63), "b06521f39153d618550606be297466d5"},
      {repeat('a', 64), "014842d480b571495a4a0363793f7367"},
      {repeat('a', 65), "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_hex(c.msg), c.digest) << c.msg.size() << " bytes";
}

TEST(Md5, FiftySixBytesTakeAFullPaddingBlock) {
  // 56 bytes leave no room for the length in the first block: 120 - 56 = 64
  // bytes of padding, then the 8 length bytes, 128 bytes in all.
  const std::string msg = repeat('a', 56);
  md5_context_t ctx;
  md5_starts(&ctx);
  md5_update(&ctx, bytes(msg), 56);
  unsigned char d[16];
  md5_finish(&ctx, d);
  // The count is read after md5_finish, so this holds only if finishing sends the padding and
  // length through the counter and leaves the context uncleared.
  EXPECT_EQ(ctx.total[0], 56u + 64u + 8u);
  EXPECT_EQ(to_hex(d, 16), "3b0c8ac703f828b04c6c197006d17218");
}

TEST(Md5, PiecesEqualOneUpdate) {
  std::string msg;
  // Since 37 is odd, the low bytes run through all 256 values before repeating, so a misplaced or
  // repeated piece changes the data hashed.
  for (int i = 0; i < 1000; ++i) msg.push_back(static_cast<char>(i * 37 + 11));
  const std::string whole = md5_hex(msg);
  // Of 1000 bytes, pieces of 63 end with 55, pieces of 64 with 40 and pieces of 65 with 25. 63 and
  // 65 drift against the block boundary, 64 stays on it, and 1 fills each block byte by byte.
  for (int piece : {1, 63, 64, 65}) {
    md5_context_t ctx;
    md5_starts(&ctx);
    for (size_t off = 0; off < msg.size(); off += static_cast<size_t>(piece)) {
      const size_t n = std::min(static_cast<size_t>(piece), msg.size() - off);
      md5_update(&ctx, bytes(msg) + off, static_cast<int>(n));
      // Both calls come in mid-message, so any change to the count or the buffered bytes would
      // show in the final digest.
      md5_update(&ctx, bytes(msg), 0);   // ignored
      md5_update(&ctx, bytes(msg), -3);  // ignored
    }
    unsigned char d[16];
    md5_finish(&ctx, d);
    EXPECT_EQ(to_hex(d, 16), whole) << "pieces of " << piece;
  }
}

TEST(Md5, ByteCountCarriesIntoHighWord) {
  md5_context_t ctx;
  md5_starts(&ctx);
  ctx.total[0] = 0xFFFFFFF0u;  // as if 4 GiB - 16 bytes had been hashed
  const std::string msg = repeat('x', 32);
  md5_update(&ctx, bytes(msg), 32);
  // 0xFFFFFFF0 + 0x20 = 0x100000010: 0x10 stays in the low word and 1 carries into the high one.
  // The digest is not taken, as the bytes counted beforehand were never fed in.
  EXPECT_EQ(ctx.total[0], 0x10u);
  EXPECT_EQ(ctx.total[1], 1u);
}

TEST(Md5File, MissingEmptyAndLarge) {
  unsigned char d[16];
  // A known fill makes any write to the digest visible when the file can't be opened.
  std::memset(d, 0x55, sizeof d);
  EXPECT_EQ(md5_file(temp_path("missing").c_str(), d), 1);
  for (unsigned char c : d) ASSERT_EQ(c, 0x55);  // untouched

  const std::string empty = temp_path("empty");
  std::FILE* f = std::fopen(empty.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(md5_file(empty.c_str(), d), 0);
  EXPECT_EQ(to_hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");
  std::remove(empty.c_str());

  // 5 MiB + 123 bytes, byte i = ((i * 2654435761) mod 2^32 >> 13) & 0xFF.
  // Expected digest from Python's hashlib:
  //   i = numpy.arange(n, dtype=numpy.uint64)
  //   hashlib.md5(((((i * 2654435761) % 2**32) >> 13) & 0xFF).astype(numpy.uint8)
  //               .tobytes()).hexdigest()
  const size_t n = 5 * 1024 * 1024 + 123;
  std::vector<unsigned char> data(n);
  for (size_t i = 0; i < n; ++i) {
    // The cast to uint32_t performs the mod 2^32. For i = 1, 0x9E3779B1 >> 13 = 0x4F1BB, which
    // gives byte 0xBB.
    data[i] = static_cast<unsigned char>((static_cast<uint32_t>(i * 2654435761u) >> 13) & 0xFF);
  }
  const std::string large = temp_path("large");
  f = std::fopen(large.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, n, f), n);
  // Closing flushes what stdio still buffers; hashed earlier, the file could be short.
  std::fclose(f);
  EXPECT_EQ(md5_file(large.c_str(), d), 0);
  EXPECT_EQ(to_hex(d, 16), "c72100af6396fa81fe1906de23b02e60");
  std::remove(large.c_str());
}

TEST(Md5File, ReadErrorGivesTwo) {
  // A directory opens for reading on Linux, but every read fails.
  unsigned char d[16];
  // Unlike the failed open, which returns 1 and leaves the digest alone, a failed read still
  // writes one, so only the return value reveals the error.
  EXPECT_EQ(md5_file(::testing::TempDir().c_str(), d), 2);
  EXPECT_EQ(to_hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");  // of the bytes read: none
}

TEST(HmacMd5, Rfc2202AndKeyLengths) {
  struct Case {
    std::string key, msg, digest;
  };
  // Keys of 4, 16 and 25 bytes are shorter than a block, 64 fills it exactly and is used as it
  // stands, and 80 exceeds it and is hashed first.
  const Case cases[] = {
      {repeat('\x0b', 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {repeat('\xaa', 16), repeat('\xdd', 50), "56be34521d144c88dbb8c733f0e8b3f6"},
      {sarnovi::test::as_string(from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819")),
       repeat('\xcd', 50), "697eaf0aca3a3aea3a75164746ffaa79"},
      {repeat('\x0c', 16), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {repeat('\xaa', 80), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {repeat('\xaa', 80),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
      {counting_key(64), "Hi There", "f2e23138710750ab7037c59f08d5a4ee"},  // a whole block
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hmac_hex(c.key, c.msg), c.digest) << c.msg;
  }
}

TEST(HmacMd5, LongKeyEqualsItsDigestAsKey) {
  const std::string key = repeat('\xaa', 80);
  unsigned char kd[16];
  md5(bytes(key), 80, kd);
  // Built from pointer and length because a raw digest may contain zero bytes.
  const std::string digest_key(reinterpret_cast<const char*>(kd), 16);
  for (const char* msg :
       {"Hi There", "", "Test Using Larger Than Block-Size Key - Hash Key First"}) {
    EXPECT_EQ(hmac_hex(key, msg), hmac_hex(digest_key, msg)) << msg;
  }
}

TEST(HmacMd5, IncrementalAndReset) {
  const std::string key = "Jefe";
  const std::string msg = "what do ya want for nothing?";
  md5_context_t ctx;
  md5_hmac_starts(&ctx, bytes(key), 4);
  unsigned char d[16];
  for (int round = 0; round < 2; ++round) {  // reset starts the same key afresh
    md5_hmac_update(&ctx, bytes(msg), 10);
    // The 28-byte message is split 10 + 18, both within one block.
    md5_hmac_update(&ctx, bytes(msg) + 10, static_cast<int>(msg.size()) - 10);
    md5_hmac_finish(&ctx, d);
    EXPECT_EQ(to_hex(d, 16), "750c783e6ab0b503eaa86e310a5db738") << round;
    // No key is passed here, so the context must keep its keyed state through md5_hmac_finish for
    // the second round to match.
    md5_hmac_reset(&ctx);
  }
}
