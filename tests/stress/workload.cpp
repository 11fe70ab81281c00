/*
 * Reduces library calls to byte strings, so that two runs can be compared with a plain string
 * comparison. make_takes builds session input from fixed seeds, run_session feeds one take through
 * a new session, and run_one_shot makes its own input for a single call. Both runners append
 * through put_int and put_bytes, which keep neighbouring values apart. This code holds no state
 * between calls.
 */
#include "tests/stress/workload.h"

#include <cstring>

#include "crypto/crypto.h"
#include "landmark/landmark.h"
#include "pcm/pcm.h"
#include "session/session.h"
#include "tests/support/synth.h"

namespace sarnovi::stress {
namespace {

// The semicolon keeps values distinct: 1 then 23 gives "1;23;", while 12 then 3 gives "12;3;".
void put_int(std::string& out, int64_t v) {
  out += std::to_string(v);
  out += ';';
}

// The length is written even when p is null or n is zero or negative, so a call that yields
// nothing still leaves a trace.
void put_bytes(std::string& out, const char* p, int n) {
  put_int(out, n);
  if (p && n > 0) out.append(p, static_cast<size_t>(n));
}

const char kKey[] = "stress-key-0123456789abcdef";  // 27 bytes: three key blocks
const char kText[] = "{\"query\":\"stress\",\"device\":\"qemu\",\"n\":12345}";

std::vector<int16_t> music(double seconds, uint32_t seed) {
  return sarnovi::synth::music_like(seconds, 8000.0, seed);
}

}  // namespace

std::vector<Take> make_takes(int n, double seconds) {
  std::vector<Take> takes;
  // All seeds derive from i alone, so repeating a call with the same arguments starts from the
  // same seeds.
  for (int i = 0; i < n; ++i) {
    Take t;
    switch (i % 4) {
      case 0:
      case 2: {
        sarnovi::synth::HumOptions o;
        o.seed = 11 + i;
        o.note_s = 0.30;
        o.pause_s = {0.5};
        auto phrases = i % 4 == 0 ? std::vector<std::vector<int>>{{60, 62, 64, 65}, {67, 65, 64}}
                                  : std::vector<std::vector<int>>{{57, 60, 64}, {62, 59, 55, 57}};
        t.pcm = sarnovi::synth::hummed_melody(phrases, o).pcm;
        t.type = 0;
        break;
      }
      case 1:
        t.pcm = music(seconds, 100 + i);
        t.type = 0;
        break;
      default:
        t.pcm = music(seconds, 200 + i);
        t.type = 1;
        break;
    }
    // Cuts or zero-pads the audio to the exact length: 1.5 s gives 12000 samples.
    t.pcm.resize(static_cast<size_t>(seconds * 8000.0), 0);
    sarnovi::synth::Lcg rng(1000 + i);
    // The block sizes must add up to pcm.size(), because run_session advances through the buffer
    // by them without a check. With 12000 samples, draws of 7000 and 8000 become blocks of 7000
    // and 5000.
    for (size_t done = 0; done < t.pcm.size();) {
      int b = 1 + static_cast<int>(rng.next() % 9000);
      if (done + b > t.pcm.size()) b = static_cast<int>(t.pcm.size() - done);
      t.blocks.push_back(b);
      done += b;
    }
    takes.push_back(std::move(t));
  }
  return takes;
}

std::string run_session(const Take& take) {
  std::string out;
  auto* s = new SarnoviClientSession();
  s->mType = take.type;
  std::vector<int16_t> pcm(take.pcm);  // resume takes a non-const pointer
  size_t at = 0;
  for (size_t i = 0; i < take.blocks.size(); ++i) {
    put_int(out, s->resume(pcm.data() + at, take.blocks[i]));
    at += take.blocks[i];
    // With five blocks this runs after the third; with one block, after that one.
    if (i == take.blocks.size() / 2) {
      char* p = nullptr;
      int len = 0;
      put_int(out, s->getExtFp(p, len, 0));
      put_bytes(out, p, len);
      // The caller frees the buffer. p starts as null, so the delete does nothing if the call set
      // no buffer.
      delete[] p;
    }
  }
  s->stop();
  for (int seconds : {0, 3}) {
    char* p = nullptr;
    int len = 0;
    put_int(out, s->getExtFp(p, len, seconds));
    put_bytes(out, p, len);
    delete[] p;
  }
  // Both fetches go into the result, so a second answer that changes between runs is noticed too.
  for (int k = 0; k < 2; ++k) {
    char* p = nullptr;
    int len = 0;
    put_int(out, s->getQbhFp(p, len));
    put_bytes(out, p, len);
    delete[] p;
  }
  // Must be read before the session is deleted.
  put_int(out, s->mWavLen);
  delete s;
  return out;
}

std::string run_one_shot(OneShot kind) {
  std::string out;
  switch (kind) {
    case OneShot::kPrint:
    case OneShot::kPrintSettings: {
      std::vector<int16_t> pcm = music(4.0, 7);
      setting_t_ st = default_setting;
      if (kind == OneShot::kPrintSettings) st = {20, 8, {3, 4, 5, 6}, 0, 0};
      char* p = nullptr;
      int n = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), p, st);
      put_bytes(out, p, n);
      delete[] p;
      break;
    }
    case OneShot::kResample44kStereo:
    case OneShot::kResample16kBigEndian: {
      const bool stereo = kind == OneShot::kResample44kStereo;
      const int rate = stereo ? 44100 : 16000;
      std::vector<int16_t> l = sarnovi::synth::music_like(1.0, rate, 3);
      std::vector<int16_t> s = stereo ? sarnovi::synth::interleave(
                                            l, sarnovi::synth::tone(440.0, 9000.0, l.size(), rate))
                                      : l;
      std::vector<uint8_t> bytes = sarnovi::synth::to_le_bytes(s);
      if (!stereo)
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
      auto* buf = new unsigned char[bytes.size()];
      std::memcpy(buf, bytes.data(), bytes.size());
      // The result replaces the input in buf, and r counts 16-bit samples, hence 2 * r bytes
      // below.
      int32_t r =
          resample(buf, static_cast<int32_t>(bytes.size()), rate, stereo ? 2 : 1, stereo ? 1 : 0);
      put_bytes(out, reinterpret_cast<const char*>(buf), 2 * r);
      delete[] buf;
      break;
    }
    case OneShot::kEncrypt:
    case OneShot::kDecrypt: {
      const int len = static_cast<int>(sizeof kText - 1);
      // Two hex digits per byte, with room for 8 extra bytes and a terminator: the 44 bytes of
      // kText give 2 * 52 + 1 = 105.
      std::vector<char> hex(2 * (len + 8) + 1, 0);
      int h = nice_encrypt(kText, len, hex.data(), kKey, sizeof kKey - 1);
      // kDecrypt goes on from here, using the hex text just made as its input.
      if (kind == OneShot::kEncrypt) {
        put_bytes(out, hex.data(), h);
        break;
      }
      std::vector<char> plain(2 * (h + 8) + 1, 0);
      int p = nice_decrypt(hex.data(), h, plain.data(), kKey, sizeof kKey - 1);
      put_bytes(out, plain.data(), p);
      break;
    }
    case OneShot::kSign: {
      char sig[33];
      // Bytes that gen_sig leaves untouched stay zero, so recording all 33 is repeatable.
      std::memset(sig, 0, sizeof sig);
      gen_sig(kText, static_cast<int>(sizeof kText - 1), sig);
      put_bytes(out, sig, 33);
      break;
    }
    case OneShot::kCount:
      break;
  }
  return out;
}

}  // namespace sarnovi::stress
