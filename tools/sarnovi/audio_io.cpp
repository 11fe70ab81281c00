/*
 * Decodes audio files, standard input or headerless PCM to interleaved 16-bit samples, conditions
 * such samples for the library and encodes 16-bit mono results as file images in memory.
 * read_audio picks the reader: raw PCM goes to read_raw; otherwise libsndfile is tried first, and
 * FFmpeg gets the rewound input when libsndfile cannot open it. The three readers pull bytes
 * through an Input and push decoded blocks into a WindowSink, which selects the frames to keep,
 * says when reading may stop and rejects audio that is too long. A reader that uses check_total or
 * set_position does so before its first add, and calls finish once at the end.
 */
#include "tools/sarnovi/audio_io.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "pcm/pcm.h"
#include "tools/sarnovi/cli_common.h"

namespace sarnovi::cli {

namespace {

// The conditioning chain takes a signed 32-bit byte count.
constexpr int64_t kMaxPcmBytes = INT32_MAX;
// Frames handed over per decoder read.
constexpr int kBlockFrames = 4096;

// Call this directly after the failing system call, because a later call may overwrite errno.
std::string errno_text() { return std::strerror(errno); }

std::string seconds_text(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", s);
  return b;
}

// ---- the window ---------------------------------------------------------

// Receives the decoded frames in order and keeps those of the window. From
// the start it says when no more input is needed; from the end it keeps the
// last frames in a buffer that is compacted whenever it holds twice the
// window, so it never holds more than twice the window plus one block.
class WindowSink {
 public:
  WindowSink(const std::string& name, int rate, int channels, const DecodeOptions& o)
      : name_(name), rate_(rate), ch_(channels), w_(o.window) {
    const Window& w = o.window;
    skip_ = frames_of(w.start_s);
    len_ = w.length_s < 0 ? -1 : frames_of(w.length_s);
    // The limit is in frames, so it shrinks with the channel count. With max_bytes at 0, stereo
    // may keep 2147483647 / 4 = 536870911 frames; a larger max_bytes is cut back to what the
    // conditioning chain takes.
    max_frames_ = std::min(o.max_bytes > 0 ? o.max_bytes : kMaxPcmBytes, kMaxPcmBytes) /
                  (2 * static_cast<int64_t>(ch_));
    // The budget is turned into a frame count through a per-frame cost, measured on 2^20 frames so
    // that the small constant in condition_cost_bytes vanishes. Stereo at 44100 Hz costs 4 bytes
    // decoded plus about 7.09 for conditioning, so 64 MiB hold roughly 6.05 million frames, or 137
    // s.
    if (o.memory_budget > 0) {
      // Decoded samples plus the conditioning's own buffers, per frame.
      const double per_frame =
          2.0 * ch_ + static_cast<double>(condition_cost_bytes(1 << 20, rate_, ch_)) / (1 << 20);
      const int64_t fit = static_cast<int64_t>(static_cast<double>(o.memory_budget) / per_frame);
      // budget_ is set only when the budget is the tighter of the two limits; too_long uses it to
      // choose which limit its message explains.
      if (fit < max_frames_) {
        max_frames_ = fit;
        budget_ = o.memory_budget;
        per_frame_ = per_frame;
      }
    }
    // Counting from the end, the frames left out must be held as well, since it is not known which
    // frames they are until the input ends. With an open length keep_ stays -1: the window then
    // begins at frame 0 and nothing may be dropped.
    if (w.from_end && len_ >= 0) keep_ = skip_ + len_;
  }

  // Where a seekable input of `total` frames may start reading.
  int64_t seek_target(int64_t total) const {
    // At 8000 Hz, a window from the end with start 2 s and length 5 s has keep_ = 16000 + 40000 =
    // 56000; an input of 80000 frames can then be read from frame 24000. An unknown total or an
    // open length means reading from frame 0.
    if (!w_.from_end) return skip_;
    if (total < 0 || keep_ < 0) return 0;
    return std::max<int64_t>(0, total - keep_);
  }
  // Must follow a successful seek and precede the first add: base_ is the input frame of buf_[0],
  // and moving it with samples already buffered would shift their positions.
  void set_position(int64_t pos) { pos_ = base_ = pos; }

  // The frames that a known total puts in the window (for an early check).
  int64_t kept_for_total(int64_t total) const {
    // Clamping at 0 covers a start_s longer than the input, for which the window is empty. For
    // 80000 frames with 16000 skipped and a length of 40000, both directions give 40000; with only
    // 50000 frames, both give 34000.
    if (w_.from_end) {
      int64_t end = std::max<int64_t>(0, total - skip_);
      return len_ < 0 ? end : std::min(len_, end);
    }
    int64_t left = std::max<int64_t>(0, total - skip_);
    return len_ < 0 ? left : std::min(len_, left);
  }
  void check_total(int64_t total) const {
    // A total of 0 or less counts as unknown and passes; the limit is then enforced while frames
    // arrive or in finish.
    if (total > 0 && kept_for_total(total) > max_frames_) too_long(kept_for_total(total));
  }

  // Adds n frames; false when the window is complete and reading can stop.
  bool add(const int16_t* s, int64_t n) {
    if (n <= 0) return true;
    // Input position of s[0]. pos_ also advances over frames that are not kept, so that finish can
    // report the input's length.
    const int64_t at = pos_;
    pos_ += n;
    if (!w_.from_end) {
      // The block covers [at, pos_), and its overlap with the window is [lo, hi). With skip_ 100
      // and len_ 50, a first block of 4096 frames gives lo = 100 and hi = 150, so 50 frames are
      // copied and more_ is set.
      const int64_t lo = std::max(at, skip_);
      const int64_t hi = len_ < 0 ? pos_ : std::min(pos_, skip_ + len_);
      if (len_ >= 0 && pos_ > skip_ + len_) more_ = true;
      if (hi > lo) {
        // Tested before the insert, so that the buffer does not grow past the limit.
        if (kept() + (hi - lo) > max_frames_) too_long();
        buf_.insert(buf_.end(), s + (lo - at) * ch_, s + (hi - at) * ch_);
      }
      // A full window is not enough to stop: one frame beyond it must have been seen, so that
      // more_after is known. If the window ends exactly with a block, another block is asked for,
      // and an end of input there leaves more_ false.
      return !(len_ >= 0 && pos_ >= skip_ + len_ && more_);
    }
    buf_.insert(buf_.end(), s, s + n * ch_);
    if (keep_ >= 0) {
      // Waiting for this much surplus keeps the cost of moving samples low: each compaction moves
      // keep_ frames after at least keep_ + 4096 new ones. With keep_ = 1000 it happens at 6096
      // frames or more, and the newest 1000 stay.
      if (kept() >= 2 * keep_ + kBlockFrames) {
        const int64_t drop = kept() - keep_;
        buf_.erase(buf_.begin(), buf_.begin() + drop * ch_);
        // Must match the erase, as finish derives the position of the kept frames from base_.
        base_ += drop;
      }
    } else if (kept() - skip_ > max_frames_) {
      too_long();
    }
    return true;
  }

  // `eof`: the input ended (rather than reading stopped early).
  Audio finish(std::string format, bool eof) {
    Audio a;
    a.rate = rate_;
    a.channels = ch_;
    a.format = std::move(format);
    // Only a read that reached the end knows the length; otherwise total_frames keeps its default
    // of -1.
    if (eof) a.total_frames = pos_;
    int64_t first = base_, last = pos_;  // frames [first, last) are in buf_
    if (w_.from_end) {
      // If start_s leaves out more than is buffered, end falls back to first and the window is
      // empty.
      const int64_t end = std::max(first, last - skip_);
      const int64_t begin = len_ < 0 ? first : std::max(first, end - len_);
      // The tail goes before the head, because both offsets are counted from first, the frame that
      // buf_ starts with at this point.
      buf_.erase(buf_.begin() + (end - first) * ch_, buf_.end());
      buf_.erase(buf_.begin(), buf_.begin() + (begin - first) * ch_);
      first = begin;
      last = end;
      a.more_after = skip_ > 0 && end < pos_;
    } else {
      // Without a seek base_ is 0, yet add has already dropped the frames before skip_, so the
      // kept part starts at skip_ rather than at base_.
      first = std::max(first, skip_);
      last = first + kept();
      a.more_after = more_;
    }
    a.first_frame = first;
    a.frames = last - first;
    if (a.frames == 0) {
      if (eof && pos_ == 0) bad_input(name_, "no audio frames in the file");
      bad_input(name_, "the chosen window holds no audio: the input is " +
                           seconds_text(static_cast<double>(pos_) / rate_) + " s long");
    }
    // In a window from the end with a fixed length, add does not test the limit, so this is where
    // the final size is checked.
    if (a.frames > max_frames_) too_long();
    buf_.shrink_to_fit();
    a.pcm = std::move(buf_);
    return a;
  }

  int channels() const { return ch_; }

 private:
  int64_t frames_of(double s) const {
    // Written as a negation so that NaN gives 0 too, along with zero and negative values.
    if (!(s > 0)) return 0;
    // Capping the seconds limits the result to about 1e12 frames. llround then stays in range, and
    // sums such as skip_ + len_ cannot overflow. At 8000 Hz, 1.00006 s is 8000.48 frames and
    // becomes 8000.
    return static_cast<int64_t>(std::llround(std::min(s, 1e12 / rate_) * rate_));
  }
  int64_t kept() const { return static_cast<int64_t>(buf_.size()) / ch_; }
  // `frames`: what the part would hold, when known (-1: more than fits).
  [[noreturn]] void too_long(int64_t frames = -1) const {
    if (budget_ > 0) {
      const std::string need =
          frames > 0
              ? seconds_text(static_cast<double>(frames) / rate_) + " s of audio need about " +
                    std::to_string(static_cast<int64_t>(per_frame_ * frames) >> 20) + " MiB"
              : "more than " + std::to_string(max_frames_ / rate_) + " s of audio would need more";
      bad_input(name_, "too long to hold in memory: " + need +
                           " to decode and condition at once, and " +
                           std::to_string(budget_ >> 20) +
                           " MiB are available; choose a part with --start and --length");
    }
    bad_input(name_, "too long: more than " + std::to_string(max_frames_ / rate_) +
                         " s of this audio (" + std::to_string(max_frames_ * 2 * ch_ >> 20) +
                         " MiB of 16-bit PCM) would have to be held; choose a shorter part");
  }

  std::string name_;
  int rate_, ch_;
  Window w_;
  int64_t skip_ = 0, len_ = -1, keep_ = -1, max_frames_ = 0;
  int64_t pos_ = 0, base_ = 0;
  int64_t budget_ = 0;
  double per_frame_ = 0;
  bool more_ = false;
  std::vector<int16_t> buf_;
};

// ---- an input: a file descriptor or bytes held in memory -------------------

struct Input {
  int fd = -1;  // -1: `mem`
  std::vector<uint8_t> mem;
  int64_t pos = 0;
  bool seekable = false;
  int64_t size = -1;

  ~Input() {
    if (fd >= 0) ::close(fd);
  }
  // Returns the bytes read, 0 at the end, or -1 with errno set. Fewer bytes than asked for are
  // normal for a descriptor, so callers must cope with short reads.
  int64_t read(void* dst, int64_t n) {
    if (fd < 0) {
      int64_t left = static_cast<int64_t>(mem.size()) - pos;
      // A seek may have put pos past the end, which makes left negative; the clamp turns that into
      // a plain end of input.
      int64_t k = std::max<int64_t>(0, std::min(n, left));
      if (k > 0) std::memcpy(dst, mem.data() + pos, static_cast<size_t>(k));
      pos += k;
      return k;
    }
    for (;;) {
      ssize_t r = ::read(fd, dst, static_cast<size_t>(n));
      // A signal that arrives before data was read is not an error, so the call is repeated.
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) pos += r;
      return r;
    }
  }
  int64_t seek(int64_t off, int whence) {
    // With an unknown size, base is -1 for SEEK_END and the seek fails below. The target is
    // computed here and passed to lseek as an absolute offset, so pos and the descriptor stay in
    // step.
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos : size;
    if (!seekable || base < 0) return -1;
    int64_t p = base + off;
    if (p < 0) return -1;
    if (fd >= 0 && ::lseek(fd, static_cast<off_t>(p), SEEK_SET) < 0) return -1;
    pos = p;
    return p;
  }
};

std::unique_ptr<Input> open_input(const std::string& path, const std::string& name,
                                  bool stream_stdin) {
  auto in = std::make_unique<Input>();
  if (path == "-") {
    if (stream_stdin) {
      // Works on a duplicate, so that ~Input closes the copy and leaves the process's standard
      // input open. The minimum of 3 keeps the copy off the three standard descriptors.
      in->fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
      if (in->fd < 0) bad_input(name, "cannot read: " + errno_text());
      return in;
    }
    // Standard input is read whole first, so that every format can seek.
    in->mem = read_input(path);
    if (in->mem.empty()) bad_input(name, "no data (empty input)");
    in->seekable = true;
    in->size = static_cast<int64_t>(in->mem.size());
    return in;
  }
  in->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in->fd < 0) bad_input(name, "cannot open: " + errno_text());
  struct stat st;
  // Pipes and devices keep seekable false and size -1; only regular files get a length and may
  // seek.
  if (::fstat(in->fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) bad_input(name, "cannot read: is a directory");
    if (S_ISREG(st.st_mode)) {
      if (st.st_size == 0) bad_input(name, "empty file, not audio");
      in->seekable = true;
      in->size = st.st_size;
    }
  }
  return in;
}

// ---- raw PCM --------------------------------------------------------------

Audio read_raw(const std::string& path, const std::string& name, const DecodeOptions& o) {
  const RawFormat& f = o.raw_format;
  if (f.rate <= 0) bad_input(name, "raw input needs a positive sample rate");
  if (f.channels <= 0 || f.channels > 64) bad_input(name, "raw input needs 1 to 64 channels");
  auto in = open_input(path, name, true);
  // One 16-bit sample per channel, so 4 bytes for stereo.
  const int64_t frame_bytes = 2 * static_cast<int64_t>(f.channels);
  WindowSink sink(name, f.rate, f.channels, o);
  if (in->seekable) {
    // The division drops an incomplete last frame: 10 bytes of stereo count as 2 frames. That
    // keeps the seek target for a window from the end on a frame boundary.
    const int64_t total = in->size / frame_bytes;
    sink.check_total(total);
    const int64_t at = std::min(sink.seek_target(total), total);
    // If the seek fails, reading goes on from frame 0 and the sink drops what lies before the
    // window, so the result is the same but takes longer.
    if (at > 0 && in->seek(at * frame_bytes, SEEK_SET) >= 0) sink.set_position(at);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(kBlockFrames * frame_bytes));
  std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * f.channels);
  size_t have = 0;  // bytes of an incomplete frame carried to the next read
  bool eof = false;
  for (;;) {
    // After each pass have is less than one frame, so there is room in the buffer and a result of
    // 0 really means the end of the input.
    int64_t r = in->read(bytes.data() + have, static_cast<int64_t>(bytes.size() - have));
    if (r < 0) bad_input(name, "cannot read: " + errno_text());
    if (r == 0) {
      eof = true;  // a trailing incomplete frame is ignored, as the chain does
      break;
    }
    have += static_cast<size_t>(r);
    const size_t frames = have / static_cast<size_t>(frame_bytes);
    for (size_t i = 0; i < frames * f.channels; ++i) {
      const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
      // Assembled from single bytes, so the host's byte order does not matter: the bytes 12 34
      // (hex) give 0x1234 when big-endian and 0x3412 otherwise.
      block[i] = static_cast<int16_t>(f.big_endian ? (a << 8) | b : (b << 8) | a);
    }
    const size_t used = frames * static_cast<size_t>(frame_bytes);
    // Moves the incomplete frame to the front for the next read. A read of 10 stereo bytes yields
    // 2 frames and leaves 2 bytes here; without the carry, later samples would be out of step.
    std::memmove(bytes.data(), bytes.data() + used, have - used);
    have -= used;
    if (!sink.add(block.data(), static_cast<int64_t>(frames))) break;
  }
  return sink.finish(
      std::string("raw signed 16-bit ") + (f.big_endian ? "big" : "little") + "-endian PCM", eof);
}

// ---- libsndfile -------------------------------------------------------------

sf_count_t vio_len(void* u) { return static_cast<Input*>(u)->size; }
sf_count_t vio_seek(sf_count_t off, int whence, void* u) {
  return static_cast<Input*>(u)->seek(off, whence);
}
sf_count_t vio_read(void* dst, sf_count_t n, void* u) {
  int64_t r = static_cast<Input*>(u)->read(dst, n);
  return r < 0 ? 0 : r;
}
// Fills the write slot of the callback table; the input is opened for reading only.
sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* u) { return static_cast<Input*>(u)->pos; }

struct SndCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndPtr = std::unique_ptr<SNDFILE, SndCloser>;

// Asks libsndfile for the container and the sample encoding separately, as the two occupy
// different bits of format. A part it cannot name is left out, together with the separator.
std::string sf_format_name(int format) {
  SF_FORMAT_INFO major{}, sub{};
  major.format = format & SF_FORMAT_TYPEMASK;
  sub.format = format & SF_FORMAT_SUBMASK;
  std::string s;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name)
    s = major.name;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0 && sub.name)
    s += std::string(s.empty() ? "" : " / ") + sub.name;
  return s;
}

// Reads through libsndfile; false (and the input rewound) when libsndfile
// does not know the format.
bool read_sndfile(Input& in, const std::string& name, const DecodeOptions& o, Audio* out,
                  std::string* why) {
  SF_VIRTUAL_IO io{vio_len, vio_seek, vio_read, vio_write, vio_tell};
  SF_INFO info{};
  SndPtr sf(sf_open_virtual(&io, SFM_READ, &info, &in));
  if (!sf) {
    *why = sf_strerror(nullptr);
    // The probe may have moved the read position; read_audio seeks back to 0 before it tries
    // FFmpeg.
    return false;
  }
  if (info.channels <= 0 || info.samplerate <= 0)
    bad_input(name, "audio header has no channels or no sample rate");
  int sub = info.format & SF_FORMAT_SUBMASK;
  // Float files usually hold values between -1.0 and 1.0. Read as 16-bit integers without scaling,
  // they would collapse to little more than silence, so scaling is switched on before the first
  // read.
  if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE)
    sf_command(sf.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  WindowSink sink(name, info.samplerate, info.channels, o);
  // A count of zero or an absurdly large one is treated as unknown, which turns off the early
  // length check and the seek.
  const int64_t total = info.frames > 0 && info.frames < INT64_MAX / 2 ? info.frames : -1;
  if (total > 0) sink.check_total(total);
  if (info.seekable && total > 0) {
    const int64_t at = std::min(sink.seek_target(total), total);
    // The sink is moved only when the seek landed exactly on the requested frame, since its
    // positions are derived from this value.
    if (at > 0 && sf_seek(sf.get(), at, SEEK_SET) == at) sink.set_position(at);
  }
  std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * info.channels);
  bool eof = false;
  for (;;) {
    sf_count_t got = sf_readf_short(sf.get(), block.data(), kBlockFrames);
    if (got <= 0) {
      eof = true;
      break;
    }
    if (!sink.add(block.data(), got)) break;
  }
  // sf_readf_short returns no frames both at the end and on an error, so the error state has to be
  // checked before the samples are accepted.
  if (sf_error(sf.get()) != SF_ERR_NO_ERROR)
    bad_input(name, std::string("damaged audio data (libsndfile: ") + sf_strerror(sf.get()) + ")");
  *out = sink.finish(sf_format_name(info.format), eof);
  return true;
}

// ---- FFmpeg -------------------------------------------------------------------

std::atomic<bool> g_ffmpeg_messages{false};

void ffmpeg_log(void* avcl, int level, const char* fmt, va_list vl) {
  // av_log_set_level is applied by FFmpeg's default callback, not ahead of a custom one, so the
  // level must be filtered here.
  if (!g_ffmpeg_messages.load() || level > AV_LOG_WARNING) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  if (!s.empty()) err_line("sarnovi: ffmpeg: " + s);
}

// The log level and callback are global to the process, so they are installed once, even with
// several threads decoding.
void init_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(ffmpeg_log);
  });
}

int avio_read_cb(void* u, uint8_t* buf, int n) {
  int64_t r = static_cast<Input*>(u)->read(buf, n);
  if (r < 0) return AVERROR(errno);
  // FFmpeg expects AVERROR_EOF at the end of the input; a read callback should not return 0.
  return r == 0 ? AVERROR_EOF : static_cast<int>(r);
}

int64_t avio_seek_cb(void* u, int64_t off, int whence) {
  Input* in = static_cast<Input*>(u);
  // AVSEEK_SIZE asks for the total size and must not move the position. AVSEEK_FORCE is only a
  // hint bit, removed below so that whence compares equal to the plain SEEK_ values.
  if (whence & AVSEEK_SIZE) return in->size >= 0 ? in->size : -1;
  return in->seek(off, whence & ~AVSEEK_FORCE);
}

// A container never opens other files or URLs (playlists, references).
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

std::string av_error(int e) {
  char b[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(e, b, sizeof b);
  return b;
}

// Releases the FFmpeg objects on every way out of read_ffmpeg, including exceptions. The free
// functions accept null, so a partly built state is fine.
struct FfmpegState {
  AVIOContext* pb = nullptr;
  AVFormatContext* fc = nullptr;
  AVCodecContext* cc = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  ~FfmpegState() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&cc);
    avformat_close_input(&fc);
    // With custom I/O, closing the format context leaves pb to its owner, so it is freed
    // afterwards. The buffer is taken from pb->buffer because FFmpeg may have replaced the one
    // allocated at the start.
    if (pb) av_freep(&pb->buffer);
    avio_context_free(&pb);
  }
};

Audio read_ffmpeg(Input& in, const std::string& name, const DecodeOptions& o,
                  const std::string& sndfile_why) {
  init_ffmpeg();
  FfmpegState st;
  constexpr int kIoBuf = 65536;
  auto* iobuf = static_cast<unsigned char*>(av_malloc(kIoBuf));
  if (!iobuf) throw std::bad_alloc();
  st.pb = avio_alloc_context(iobuf, kIoBuf, 0, &in, avio_read_cb, nullptr,
                             in.seekable ? avio_seek_cb : nullptr);
  if (!st.pb) {
    // Until the AVIOContext exists nothing else owns the buffer; from then on FfmpegState frees it
    // through pb.
    av_free(iobuf);
    throw std::bad_alloc();
  }
  if (!in.seekable) st.pb->seekable = 0;
  st.fc = avformat_alloc_context();
  if (!st.fc) throw std::bad_alloc();
  st.fc->pb = st.pb;
  st.fc->flags |= AVFMT_FLAG_CUSTOM_IO;
  st.fc->io_open = refuse_io_open;
  // The name only guides the format probe; nothing is opened by name.
  int e = avformat_open_input(&st.fc, name.c_str(), nullptr, nullptr);
  if (e < 0) {
    // avformat_open_input frees the context on failure.
    bad_input(name, "unsupported or damaged audio format (libsndfile: " + sndfile_why +
                        "; FFmpeg: " + av_error(e) + ")");
  }
  e = avformat_find_stream_info(st.fc, nullptr);
  if (e < 0) bad_input(name, "damaged audio (FFmpeg: " + av_error(e) + ")");
  const AVCodec* codec = nullptr;
  // Returns the stream index and also sets codec to a matching decoder. Its error value tells a
  // file without audio from one whose audio has no decoder.
  const int si = av_find_best_stream(st.fc, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (si < 0 || !codec)
    bad_input(name, si == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio stream"
                                                    : "no audio stream in the file");
  AVStream* stream = st.fc->streams[si];
  st.cc = avcodec_alloc_context3(codec);
  if (!st.cc) throw std::bad_alloc();
  if ((e = avcodec_parameters_to_context(st.cc, stream->codecpar)) < 0 ||
      (e = avcodec_open2(st.cc, codec, nullptr)) < 0)
    bad_input(name,
              "cannot open the " + std::string(codec->name) + " decoder (" + av_error(e) + ")");
  // Fixed for the whole input: the sink converts seconds to frames with this rate, so deliver
  // rejects frames that differ.
  const int rate = st.cc->sample_rate;
  const int channels = st.cc->ch_layout.nb_channels;
  if (rate <= 0 || channels <= 0) bad_input(name, "audio stream has no channels or no sample rate");

  std::string format =
      std::string(st.fc->iformat->long_name ? st.fc->iformat->long_name : st.fc->iformat->name) +
      " / " + (codec->long_name ? codec->long_name : codec->name) + " (FFmpeg)";
  WindowSink sink(name, rate, channels, o);
  if (stream->duration > 0 && stream->time_base.den > 0) {
    // An estimate only: refuse early what is far beyond the limit.
    const double secs = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    // Counts 90 % of the stated duration, so that a slightly overstated length does not cause a
    // refusal: 600 s at 48000 Hz are checked as 25920000 frames. This path does not seek; frames
    // before the window are decoded and dropped by the sink.
    sink.check_total(static_cast<int64_t>(secs * rate * 0.9));
  }

  st.pkt = av_packet_alloc();
  st.frame = av_frame_alloc();
  if (!st.pkt || !st.frame) throw std::bad_alloc();
  std::vector<int16_t> block;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);

  // Converts one decoded frame (any sample format) to interleaved 16-bit at
  // the same rate and channel count; false when the window is complete.
  auto deliver = [&](AVFrame* f) -> bool {
    if (f->sample_rate != rate || f->ch_layout.nb_channels != channels)
      bad_input(name, "the audio changes its sample rate or channel count midway");
    // Built from the first frame, which supplies the actual sample format and channel layout. A
    // layout without speaker order is replaced by the default one for the channel count, the same
    // as on the output side.
    if (!st.swr) {
      AVChannelLayout in_layout;
      if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in_layout, channels);
      else
        av_channel_layout_copy(&in_layout, &f->ch_layout);
      int r = swr_alloc_set_opts2(&st.swr, &layout, AV_SAMPLE_FMT_S16, rate, &in_layout,
                                  static_cast<AVSampleFormat>(f->format), rate, 0, nullptr);
      av_channel_layout_uninit(&in_layout);
      if (r < 0 || swr_init(st.swr) < 0) bad_input(name, "cannot convert the decoded samples");
    }
    const int n = f->nb_samples;
    if (n <= 0) return true;
    // The rate does not change, so n frames in give about n out; 32 extra frames leave some slack.
    // The interleaved output needs one plane only.
    block.resize(static_cast<size_t>(n + 32) * channels);
    uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(block.data())};
    // extended_data rather than data, because planar audio with more than 8 channels has plane
    // pointers that do not fit in data.
    int got = swr_convert(st.swr, outp, n + 32, const_cast<const uint8_t**>(f->extended_data), n);
    if (got < 0) bad_input(name, "cannot convert the decoded samples");
    return sink.add(block.data(), got);
  };
  auto drain = [&]() -> int {  // 1: more input wanted, 0: window complete
    for (;;) {
      int r = avcodec_receive_frame(st.cc, st.frame);
      // EAGAIN means the decoder wants another packet and EOF that it has been flushed; in both
      // cases there is nothing left to fetch for now.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 1;
      if (r < 0) bad_input(name, "damaged audio data (FFmpeg: " + av_error(r) + ")");
      bool more = deliver(st.frame);
      // Done before returning, so the frame's buffers are released whether or not the window is
      // complete.
      av_frame_unref(st.frame);
      if (!more) return 0;
    }
  };

  bool eof = false, done = false;
  while (!done) {
    e = av_read_frame(st.fc, st.pkt);
    if (e == AVERROR_EOF) {
      eof = true;
      break;
    }
    if (e < 0) bad_input(name, "cannot read the audio (FFmpeg: " + av_error(e) + ")");
    if (st.pkt->stream_index == si) {
      int r = avcodec_send_packet(st.cc, st.pkt);
      // A damaged packet is skipped, as players do; the next ones decode.
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA)
        bad_input(name, "damaged audio data (FFmpeg: " + av_error(r) + ")");
      // Fetching the pending frames after each packet makes room in the decoder for the next one.
      done = drain() == 0;
    }
    // Also reached for packets of other streams, such as video or cover art, which are read and
    // discarded.
    av_packet_unref(st.pkt);
  }
  if (eof) {
    // A null packet tells the decoder that the input is over, so it hands out the frames it still
    // holds; without it the end of the audio could be missing.
    avcodec_send_packet(st.cc, nullptr);
    // The window was completed while flushing, so frames may remain undecoded and the position is
    // not the input's length. Clearing eof leaves total_frames at -1.
    if (drain() == 0) eof = false;
  }
  av_channel_layout_uninit(&layout);
  return sink.finish(format, eof);
}

}  // namespace

Audio read_audio(const std::string& path, const DecodeOptions& options) {
  const std::string name = display_name(path);
  // Raw PCM bypasses format detection, and since it needs no seeking, standard input can be
  // streamed instead of being held whole.
  if (options.raw) return read_raw(path, name, options);
  auto in = open_input(path, name, false);
  Audio a;
  std::string why;
  // Falls through only if libsndfile cannot open the input. Errors found after that throw and are
  // final, with no second attempt through FFmpeg.
  if (read_sndfile(*in, name, options, &a, &why)) return a;
  // A pipe opened by its path cannot seek and is refused here. why goes along so that a failure of
  // both libraries is reported with both reasons.
  if (in->seek(0, SEEK_SET) != 0) bad_input(name, "cannot read: the input cannot be rewound");
  return read_ffmpeg(*in, name, options, why);
}

void set_decoder_messages(bool shown) { g_ffmpeg_messages.store(shown); }

// An estimate that must follow the allocations in condition_audio and encode_audio_file, since
// WindowSink derives its memory limit from it. For 16000 stereo frames at 16000 Hz: 64000 + 32000
// + 3 * 16004 = 144012 bytes.
int64_t condition_cost_bytes(int64_t frames, int rate, int channels) {
  // The chain's copy of the input, the down-mixed copy (stereo) or the
  // tool's own mix (more channels), and the converter's output at 8000 Hz.
  const int64_t in = frames * 2 * std::min(channels, 2);
  const int64_t mono = channels > 1 ? frames * 2 : 0;
  // The result three times: the chain's buffer, the caller's copy and the
  // file image written from it.
  const int64_t out = rate > 0 ? static_cast<int64_t>(8000.0 / rate * frames + 2.0) * 2 : 0;
  return in + mono + 3 * out;
}

std::vector<int16_t> condition_audio(const Audio& audio, const std::string& path) {
  return condition_audio(audio.pcm.data(), audio.frames, audio.rate, audio.channels, path);
}

std::vector<int16_t> condition_audio(const int16_t* pcm, int64_t frames, int rate, int channels,
                                     const std::string& path) {
  // channels becomes 1 after the mix, while the error message should state what the caller passed.
  const int given_channels = channels;
  const int16_t* src = pcm;
  size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  std::vector<int16_t> mixed;
  if (channels > 2) {
    // Plain average of all channels, in 32 bits, truncated toward zero.
    mixed.resize(static_cast<size_t>(frames));
    for (size_t f = 0; f < mixed.size(); ++f) {
      // 32 bits are ample: 64 channels at full scale sum to about 2.1 million. Three samples -1,
      // -1 and 0 give -2 / 3, which truncates to 0.
      int32_t sum = 0;
      for (int c = 0; c < channels; ++c) sum += pcm[f * channels + c];
      mixed[f] = static_cast<int16_t>(sum / channels);
    }
    src = mixed.data();
    values = mixed.size();
    channels = 1;
  }
  // Measured after the mix, so audio with more than two channels counts at its mono size. The
  // check below also guarantees that the size fits the int passed to resample.
  const size_t bytes = values * sizeof(int16_t);
  if (bytes > static_cast<size_t>(kMaxPcmBytes))
    bad_input(display_name(path),
              "too long for the conditioning chain (more than 2^31 bytes of 16-bit PCM)");
  // The chain may replace the buffer with another array allocation; the
  // pointer we hold at the end is the one to release.
  unsigned char* buf = new unsigned char[bytes];
  // The chain works on this private copy, so the caller's samples stay unchanged.
  std::memcpy(buf, src, bytes);
  int n = resample(buf, static_cast<int>(bytes), rate, channels, 1);
  std::vector<int16_t> out;
  // n counts 16-bit samples, not bytes, as the copy below shows; zero or less means that there is
  // no result.
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::memcpy(out.data(), buf, static_cast<size_t>(n) * sizeof(int16_t));
  }
  // Released before the check on n, because bad_input throws and would otherwise leave the buffer
  // allocated.
  delete[] buf;
  if (n <= 0)
    bad_input(display_name(path), "the conditioning chain refused the audio (" +
                                      std::to_string(rate) + " Hz, " +
                                      std::to_string(given_channels) + " channels)");
  return out;
}

namespace {

// A growable in-memory file for libsndfile's virtual I/O (writing).
struct MemFile {
  std::vector<uint8_t> data;
  sf_count_t pos = 0;
};
sf_count_t mem_len(void* u) {
  return static_cast<sf_count_t>(static_cast<MemFile*>(u)->data.size());
}
sf_count_t mem_seek(sf_count_t off, int whence, void* u) {
  auto* m = static_cast<MemFile*>(u);
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : mem_len(u);
  sf_count_t p = base + off;
  if (p < 0) return -1;
  // A position past the end is accepted; mem_write fills the gap if something is written there.
  m->pos = p;
  return p;
}
sf_count_t mem_read(void* dst, sf_count_t n, void* u) {
  auto* m = static_cast<MemFile*>(u);
  sf_count_t size = mem_len(u);
  if (m->pos >= size || n <= 0) return 0;
  sf_count_t k = std::min(n, size - m->pos);
  std::memcpy(dst, m->data.data() + m->pos, static_cast<size_t>(k));
  m->pos += k;
  return k;
}
sf_count_t mem_write(const void* src, sf_count_t n, void* u) {
  auto* m = static_cast<MemFile*>(u);
  if (n <= 0) return 0;
  size_t end = static_cast<size_t>(m->pos + n);
  // Grows the data only when the write passes its end, so libsndfile can go back and rewrite a
  // header in place. Writing 10 bytes at position 120 of a 100-byte file gives 130 bytes, with 100
  // to 119 set to zero.
  if (end > m->data.size()) m->data.resize(end);
  std::memcpy(m->data.data() + m->pos, src, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
sf_count_t mem_tell(void* u) { return static_cast<MemFile*>(u)->pos; }

}  // namespace

std::vector<uint8_t> encode_audio_file(const std::vector<int16_t>& pcm, int rate,
                                       AudioContainer container) {
  if (container == AudioContainer::kRaw) {
    // Little-endian 16-bit, as the app hands audio to the library.
    std::vector<uint8_t> b(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
      // Shifting an unsigned value avoids sign extension and fixes the byte order on every host:
      // -2 becomes 0xFFFE and is stored as FE FF.
      const uint16_t v = static_cast<uint16_t>(pcm[i]);
      b[2 * i] = static_cast<uint8_t>(v & 0xff);
      b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return b;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format =
      (container == AudioContainer::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  // Declared before sf and therefore destroyed after it, since closing the file may still write
  // through the callbacks.
  MemFile mem;
  SF_VIRTUAL_IO io{mem_len, mem_seek, mem_read, mem_write, mem_tell};
  SndPtr sf(sf_open_virtual(&io, SFM_WRITE, &info, &mem));
  if (!sf)
    throw ToolError(kExitBadInput, std::string("cannot encode audio: ") + sf_strerror(nullptr));
  // The audio is mono, so the frame count equals the number of samples.
  sf_writef_short(sf.get(), pcm.data(), static_cast<sf_count_t>(pcm.size()));
  // Closing flushes pending data and completes the header, so it has to happen before the bytes
  // are moved out.
  sf.reset();
  return std::move(mem.data);
}

// ext is compared as it stands, in lower case and without a dot. The set is built on the first
// call and only read afterwards, so concurrent calls need no further lock.
bool is_audio_extension(const std::string& ext) {
  static std::once_flag once;
  static std::set<std::string> known;
  std::call_once(once, [] {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO fi{};
      // The index goes in through format, and libsndfile replaces the structure's contents with
      // the description of that container.
      fi.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 && fi.extension)
        known.insert(fi.extension);
    }
    // FFmpeg's audio containers, by the extensions their demuxers list.
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
      if (!f->extensions) continue;
      std::string list = f->extensions;
      size_t p = 0;
      // Splits the comma-separated list and skips empty entries. For "mp3,mp2", p runs 0, 4, 8:
      // the last entry ends at the string's end, and the next p lies beyond it.
      while (p <= list.size()) {
        size_t q = list.find(',', p);
        if (q == std::string::npos) q = list.size();
        if (q > p) known.insert(list.substr(p, q - p));
        p = q + 1;
      }
    }
    // Common second names of the same containers.
    for (const char* e : {"wav", "wave", "aif", "aiff", "flac", "ogg", "oga", "opus", "mp3", "m4a",
                          "aac", "mp4", "3gp", "amr", "webm", "mka", "wma"})
      known.insert(e);
    // Not audio, though some demuxer lists them (text, images, playlists).
    for (const char* e :
         {"txt", "json", "xml", "srt", "vtt", "ass",  "sub",  "m3u8", "m3u",   "ffconcat", "png",
          "jpg", "jpeg", "bmp", "gif", "tif", "tiff", "webp", "svg",  "print", "hum",      "pdf"})
      known.erase(e);
  });
  return known.count(ext) != 0;
}

}  // namespace sarnovi::cli
