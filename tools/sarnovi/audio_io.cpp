#include "tools/sarnovi/audio_io.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "pcm/pcm.h"
#include "tools/sarnovi/cli_common.h"

namespace sarnovi::cli {

namespace {

// A growable in-memory file for libsndfile's virtual I/O.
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
  if (end > m->data.size()) m->data.resize(end);
  std::memcpy(m->data.data() + m->pos, src, static_cast<size_t>(n));
  m->pos += n;
  return n;
}

sf_count_t mem_tell(void* u) { return static_cast<MemFile*>(u)->pos; }

SF_VIRTUAL_IO mem_io() {
  SF_VIRTUAL_IO io;
  io.get_filelen = mem_len;
  io.seek = mem_seek;
  io.read = mem_read;
  io.write = mem_write;
  io.tell = mem_tell;
  return io;
}

struct SndCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndPtr = std::unique_ptr<SNDFILE, SndCloser>;

// The conditioning chain takes a signed 32-bit byte count.
constexpr int64_t kMaxPcmBytes = INT32_MAX;

std::string format_name(int format) {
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

}  // namespace

Audio read_audio(const std::string& path) {
  const std::string name = display_name(path);
  SF_INFO info{};
  SndPtr sf;
  MemFile mem;
  SF_VIRTUAL_IO io = mem_io();
  if (path == "-") {
    // Standard input is read whole first, so that every format can seek.
    mem.data = read_input(path);
    if (mem.data.empty()) bad_input(name, "no data (empty input)");
    sf.reset(sf_open_virtual(&io, SFM_READ, &info, &mem));
  } else {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) bad_input(name, std::string("cannot open: ") + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        bad_input(name, "cannot read: is a directory");
      }
      if (S_ISREG(st.st_mode) && st.st_size == 0) {
        ::close(fd);
        bad_input(name, "empty file, not audio");
      }
    }
    sf.reset(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (!sf) ::close(fd);  // libsndfile leaves the descriptor open on failure
  }
  if (!sf)
    bad_input(name, std::string("unsupported or damaged audio format (libsndfile: ") +
                        sf_strerror(nullptr) + ")");
  if (info.channels <= 0 || info.samplerate <= 0)
    bad_input(name, "audio header has no channels or no sample rate");

  int sub = info.format & SF_FORMAT_SUBMASK;
  if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE)
    sf_command(sf.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);

  Audio a;
  a.rate = info.samplerate;
  a.channels = info.channels;
  a.format = format_name(info.format);
  const int64_t max_frames = kMaxPcmBytes / (2 * static_cast<int64_t>(info.channels));
  std::vector<int16_t> block(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
  for (;;) {
    sf_count_t got = sf_readf_short(sf.get(), block.data(), 4096);
    if (got <= 0) break;
    if (a.frames + got > max_frames)
      bad_input(name, "too long for the conditioning chain (more than 2^31 bytes of 16-bit PCM)");
    a.pcm.insert(a.pcm.end(), block.begin(), block.begin() + got * info.channels);
    a.frames += got;
  }
  if (sf_error(sf.get()) != SF_ERR_NO_ERROR)
    bad_input(name, std::string("damaged audio data (libsndfile: ") + sf_strerror(sf.get()) + ")");
  if (a.frames == 0) bad_input(name, "no audio frames in the file");
  return a;
}

std::vector<int16_t> condition_audio(const Audio& audio, const std::string& path) {
  int channels = audio.channels;
  const std::vector<int16_t>* src = &audio.pcm;
  std::vector<int16_t> mixed;
  if (channels > 2) {
    // Plain average of all channels, in 32 bits, truncated toward zero.
    mixed.resize(static_cast<size_t>(audio.frames));
    for (size_t f = 0; f < mixed.size(); ++f) {
      int32_t sum = 0;
      for (int c = 0; c < channels; ++c) sum += audio.pcm[f * channels + c];
      mixed[f] = static_cast<int16_t>(sum / channels);
    }
    src = &mixed;
    channels = 1;
  }
  const size_t bytes = src->size() * sizeof(int16_t);
  // The chain may replace the buffer with another array allocation; the
  // pointer we hold at the end is the one to release.
  unsigned char* buf = new unsigned char[bytes];
  std::memcpy(buf, src->data(), bytes);
  int n = resample(buf, static_cast<int>(bytes), audio.rate, channels, 1);
  std::vector<int16_t> out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::memcpy(out.data(), buf, static_cast<size_t>(n) * sizeof(int16_t));
  }
  delete[] buf;
  if (n <= 0)
    bad_input(display_name(path), "the conditioning chain refused the audio (" +
                                      std::to_string(audio.rate) + " Hz, " +
                                      std::to_string(audio.channels) + " channels)");
  return out;
}

std::vector<uint8_t> encode_audio_file(const std::vector<int16_t>& pcm, int rate, bool flac) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  MemFile mem;
  SF_VIRTUAL_IO io = mem_io();
  SndPtr sf(sf_open_virtual(&io, SFM_WRITE, &info, &mem));
  if (!sf)
    throw ToolError(kExitBadInput, std::string("cannot encode audio: ") + sf_strerror(nullptr));
  sf_writef_short(sf.get(), pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf.reset();
  return std::move(mem.data);
}

bool is_audio_extension(const std::string& ext) {
  static std::once_flag once;
  static std::set<std::string> known;
  std::call_once(once, [] {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO fi{};
      fi.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 && fi.extension)
        known.insert(fi.extension);
    }
    // Common second names of the same containers.
    for (const char* e : {"wav", "wave", "aif", "aiff", "flac", "ogg", "oga", "opus"})
      known.insert(e);
  });
  return known.count(ext) != 0;
}

}  // namespace sarnovi::cli
