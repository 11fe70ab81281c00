// Keys, the salt and plaintexts never reach the log or standard output.
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "sig_salt.h"  // the configured salt, generated in the build tree
#include "tests/crypto/hex_util.h"
#include "tests/support/log_capture.h"

namespace {

class CryptoLogTest : public sarnovi::test::LogCaptureTest {
 protected:
  // Encrypts, decrypts and signs once with each key.
  std::string run_all() {
    sarnovi::test::StdoutCapture out;
    for (const std::string& key : keys_) {
      std::vector<char> text(2 * (plain_.size() + 8));
      const int n = nice_encrypt(plain_.data(), static_cast<int>(plain_.size()), text.data(),
                                 key.data(), static_cast<int>(key.size()));
      std::vector<char> back(static_cast<size_t>(n) / 2 + 8);
      EXPECT_EQ(nice_decrypt(text.data(), n, back.data(), key.data(), static_cast<int>(key.size())),
                static_cast<int>(plain_.size()));
    }
    char sig[33];
    gen_sig(request_.c_str(), static_cast<int>(request_.size()), sig);
    return out.finish();
  }

  const std::string plain_ = "PLAINTEXT-must-stay-private-42";
  const std::string request_ = "query=" + plain_;
  const std::vector<std::string> keys_ = {"KEY8byte", "KEY-sixteen-byte",
                                          "KEY-of-sixty-four-bytes-0123456789-0123456789-"
                                          "0123456789-012"};
};

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

}  // namespace

TEST_F(CryptoLogTest, LoggingOnWritesOnlySetKey) {
  set_is_log(1);
  const std::string printed = run_all();
  EXPECT_EQ(printed, "");

  std::string salt(sarnovi::crypto::kSigSaltLen, '\0');
  sarnovi::crypto::copy_sig_salt(salt.data());
  std::vector<std::string> secrets = keys_;
  secrets.push_back(plain_);
  secrets.push_back(request_);
  secrets.push_back(salt);
  // Also in hex, either case, as a logging mistake would most likely show them.
  const size_t raw = secrets.size();
  for (size_t i = 0; i < raw; ++i) {
    std::string hex = sarnovi::test::to_hex(
        reinterpret_cast<const unsigned char*>(secrets[i].data()), secrets[i].size());
    secrets.push_back(hex);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    secrets.push_back(hex);
  }
  // Fragments too: a line holding part of a secret leaks it as well.
  for (size_t i = 0; i < raw; ++i) secrets.push_back(secrets[i].substr(0, 6));

  const auto lines = this->lines();
  ASSERT_EQ(lines.size(), keys_.size());  // one "set_key" per encryption
  for (const auto& l : lines) {
    EXPECT_EQ(l.prio, ANDROID_LOG_DEBUG);
    EXPECT_EQ(l.tag, "sarnoviclientsession");
    EXPECT_EQ(l.msg, "set_key");
    for (const auto& s : secrets) EXPECT_FALSE(contains(l.msg, s)) << s;
  }
}

TEST_F(CryptoLogTest, LoggingOffWritesNothing) {
  set_is_log(0);
  EXPECT_EQ(run_all(), "");
  EXPECT_TRUE(lines().empty());
}
