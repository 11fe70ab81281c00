// Request signature: format, composition with the configured salt, and the
// cases that must leave the output alone or empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/crypto.h"
#include "crypto/crypto_internal.h"
#include "sig_salt.h"  // the configured salt, generated in the build tree
#include "tests/crypto/hex_util.h"

namespace {

std::string sig(const std::string& text, int len) {
  char out[33];
  std::memset(out, 0x55, sizeof out);
  gen_sig(text.c_str(), len, out);
  return std::string(out, sizeof out);
}

std::string sig(const std::string& text) { return sig(text, static_cast<int>(text.size())); }

std::string expected(const std::string& text) {
  std::string salt(sarnovi::crypto::kSigSaltLen, '\0');
  sarnovi::crypto::copy_sig_salt(salt.data());
  const std::string all = salt + text + salt;
  unsigned char d[16];
  md5(reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()), d);
  std::string hex = sarnovi::test::to_hex(d, 16);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex + '\0';
}

}  // namespace

TEST(GenSig, ThirtyTwoUpperHexDigitsOfSaltTextSalt) {
  const std::string texts[] = {"a", "title=Song&artist=Band", "\xd0\x9f\xd1\x80\xd0\xb8",
                               std::string(3000, 'q')};
  for (const auto& t : texts) {
    const std::string s = sig(t);
    EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), 32u) << t;
    EXPECT_EQ(s[32], '\0');
    EXPECT_EQ(s, expected(t));
  }
  EXPECT_NE(sig("title=Song&artist=Band"), sig("title=Song&artist=Bank"));
}

TEST(GenSig, DevelopmentSaltMatchesHashlib) {
  if (!sarnovi::crypto::kSigSaltIsDevelopmentDefault) {
    GTEST_SKIP() << "a configured salt: no independent digests for it";
  }
  // hashlib.md5(salt + text + salt).hexdigest().upper() with the development
  // default salt.
  EXPECT_EQ(sig("a").substr(0, 32), "8D0D00748D460567D12C136999BC5874");
  EXPECT_EQ(sig("title=Song&artist=Band").substr(0, 32), "F8E42628F2BC1260F01BB70057464FF5");
}

TEST(GenSig, TextCountsUpToItsTerminator) {
  char out[33];
  gen_sig("abc\0def", 7, out);
  EXPECT_EQ(std::string(out, 33), sig("abc"));
  // A len shorter than the text neither truncates the text nor overruns the
  // working string (the sanitizer build checks the latter).
  const std::string text(500, 'z');
  EXPECT_EQ(sig(text, 1), sig(text));
}

TEST(GenSig, NoRequestLeavesOutputUntouched) {
  const std::string untouched(33, '\x55');
  EXPECT_EQ(sig("abc", 0), untouched);
  EXPECT_EQ(sig("", 0), untouched);
  char out[33];
  std::memset(out, 0x55, sizeof out);
  gen_sig(nullptr, 3, out);
  EXPECT_EQ(std::string(out, 33), untouched);
  gen_sig("abc", 3, nullptr);  // must not crash
}

TEST(GenSig, NoWorkingStringLeavesOutputEmpty) {
  // gen_sig clears out and then composes in the working string; without one
  // there is no signature, rather than a digest of the salt alone.
  char out[33];
  std::memset(out, 0, sizeof out);
  sarnovi::crypto::sign_into("abc", 3, out, nullptr);
  EXPECT_EQ(std::string(out, 33), std::string(33, '\0'));
  std::string work(sarnovi::crypto::work_size(3), '#');
  sarnovi::crypto::sign_into("abc", 3, out, work.data());
  EXPECT_EQ(std::string(out, 33), sig("abc"));
  EXPECT_EQ(work, std::string(work.size(), '\0'));  // wiped after use
}
