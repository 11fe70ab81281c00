// Standard MIDI Files through libsmf: its parser checks the chunk structure
// and running status and turns the tempo map into seconds for every event.
#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <tuple>

#include "matcher/melody/melody.h"

namespace sarnovi::melody {

namespace {

// libsmf reports what it refuses through glib's log (g_critical). The handler
// keeps the first such message of the calling thread's load instead of
// printing it, so that the caller can give it on its one error line.
thread_local std::string* t_smf_message = nullptr;

// Installed for the whole process, but it writes through a thread-local pointer, so loads on
// different threads keep their messages apart. A null pointer means that this thread is not
// loading, and the message is dropped.
void keep_smf_message(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
  if (t_smf_message == nullptr || message == nullptr) return;
  // The level is a bit set that can carry flags beside the severity, so it is masked and not
  // compared.
  if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR | G_LOG_LEVEL_WARNING)) == 0) return;
  if (t_smf_message->empty()) *t_smf_message = message;
}

std::once_flag g_handler_once;

struct SmfDeleter {
  void operator()(smf_t* s) const { smf_delete(s); }
};

// Makes a library message fit inside a one-line error: "SMF error: bad chunk.\n" becomes "bad
// chunk", and line breaks further in become spaces.
std::string clean_message(std::string m) {
  for (const char* prefix : {"SMF error: ", "SMF warning: "}) {
    if (m.rfind(prefix, 0) == 0) m = m.substr(std::string(prefix).size());
  }
  while (!m.empty() && (m.back() == '\n' || m.back() == '.')) m.pop_back();
  std::replace(m.begin(), m.end(), '\n', ' ');
  return m;
}

std::string format_bpm(double bpm) {
  std::ostringstream s;
  // Below 1 BPM one decimal would hide the value: 0.04 is shown as 0.040 and not as 0.0.
  s.precision(bpm < 1 ? 3 : 1);
  s << std::fixed << bpm;
  return s.str();
}

// Big-endian, as in MIDI chunk headers. The caller must make sure that p + 3 lies inside the
// buffer.
uint32_t be32(const std::vector<uint8_t>& b, size_t p) {
  return uint32_t{b[p]} << 24 | uint32_t{b[p + 1]} << 16 | uint32_t{b[p + 2]} << 8 | b[p + 3];
}

// libsmf stops on an assertion (the whole process) when an event runs past
// the end of its track, so the chunk and event framing is checked here
// first: every chunk within the file, every event within its track, each
// track closed by an end-of-track event. Empty when the framing holds.
std::string framing_fault(const std::vector<uint8_t>& b) {
  const size_t size = b.size();
  // The first track chunk is found through the header's declared length, so a header longer than
  // the usual 6 bytes is stepped over whole.
  size_t pos = 8 + static_cast<size_t>(be32(b, 4));
  if (be32(b, 4) < 6 || pos > size) return "header chunk cut short";
  int track = 0;
  while (pos < size) {
    if (size - pos < 8) return "chunk header cut short at byte " + std::to_string(pos);
    const size_t len = be32(b, pos + 4);
    // The check above makes size - pos at least 8, so this subtraction can't wrap, and pos + 8 +
    // len stays within the file.
    if (len > size - pos - 8) {
      return "chunk " + std::to_string(track + 1) + " declares " + std::to_string(len) +
             " bytes, the file holds " + std::to_string(size - pos - 8);
    }
    const size_t end = pos + 8 + len;
    // Chunks of another type are skipped by their length and not counted as tracks.
    if (std::string(b.begin() + pos, b.begin() + pos + 4) == "MTrk") {
      ++track;
      const std::string where = "track " + std::to_string(track) + ": ";
      size_t p = pos + 8;
      int running = 0;
      bool eot = false;
      // Reads a variable-length number, 7 bits per byte, where a set top bit means that more
      // follows: 81 48 gives 1 * 128 + 72 = 200. It fails at the end of the track or when a fourth
      // byte still asks for more.
      auto varlen = [&](size_t& q, size_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
          if (q >= end) return false;
          v = v << 7 | (b[q] & 0x7F);
          if ((b[q++] & 0x80) == 0) return true;
        }
        return false;
      };
      while (p < end && !eot) {
        size_t v = 0;
        if (!varlen(p, v)) return where + "event time runs past the end of the track";
        if (p >= end) return where + "event missing after its time";
        int status = b[p];
        if (status & 0x80) {
          ++p;
          // A data byte in the status position reuses the last channel status, and p then stays on
          // that byte because it is already the first data byte.
          running = status < 0xF0 ? status : 0;  // meta and system events end running status
        } else if (running == 0) {
          return where + "data byte without a status byte";
        } else {
          status = running;
        }
        size_t need = 0;
        if (status == 0xFF) {
          if (p >= end) return where + "meta event cut short";
          const int type = b[p++];
          if (!varlen(p, need)) return where + "meta event length runs past the end";
          eot = type == 0x2F;
        } else if (status == 0xF0) {
          if (!varlen(p, need)) return where + "system-exclusive length runs past the end";
        } else if (status == 0xF7) {
          // libsmf stops the process on these; they carry no notes.
          return where + "escaped system-exclusive event (F7), which libsmf cannot read";
        } else if (status >= 0xF0) {
          return where + "system message not allowed in a file";
        } else {
          // Program change (C0) and channel pressure (D0) carry one data byte, the other channel
          // messages two.
          need = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
        }
        // Compared with the bytes left, not as p + need > end. p never passes end, so the
        // subtraction can't wrap.
        if (need > end - p) return where + "event runs past the end of the track";
        p += need;
      }
      if (!eot) return where + "no end-of-track event";
    }
    pos = end;
  }
  if (track == 0) return "no tracks";
  return {};
}

}  // namespace

Melody read_midi_melody(const std::vector<uint8_t>& bytes, const MelodyChoice& choice) {
  // 14 bytes are the chunk id, its length and the 6-byte header body. framing_fault reads the
  // length at byte 4 without a check of its own, so this test must come first.
  if (bytes.size() < 14 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd") {
    throw MelodyError("not a Standard MIDI File (no MThd header)");
  }
  // The limit also keeps the size within the int that libsmf takes.
  if (bytes.size() > (64u << 20)) throw MelodyError("MIDI file larger than 64 MiB");
  const std::string fault = framing_fault(bytes);
  if (!fault.empty()) throw MelodyError("damaged MIDI file: " + fault);
  std::call_once(g_handler_once, [] { g_log_set_default_handler(keep_smf_message, nullptr); });
  std::string message;
  t_smf_message = &message;
  std::unique_ptr<smf_t, SmfDeleter> smf(
      smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
  // Cleared right after the load, since message is a local string and a later log call on this
  // thread must not write through a stale pointer.
  t_smf_message = nullptr;
  if (!smf) {
    throw MelodyError("damaged MIDI file" + (message.empty()
                                                 ? std::string()
                                                 : " (libsmf: " + clean_message(message) + ")"));
  }

  for (int i = 0;; ++i) {
    const smf_tempo_t* tempo = smf_get_tempo_by_number(smf.get(), i);
    if (tempo == nullptr) break;
    if (tempo->microseconds_per_quarter_note <= 0) throw MelodyError("tempo of 0 microseconds");
    // 500000 microseconds per quarter note give 120 BPM; the accepted range of 10 to 1000 BPM is
    // 6000000 down to 60000 microseconds.
    const double bpm = 60e6 / tempo->microseconds_per_quarter_note;
    if (bpm < kMinBpm || bpm > kMaxBpm) {
      std::ostringstream s;
      s.precision(2);
      s << std::fixed << "absurd tempo: " << format_bpm(bpm) << " BPM at " << tempo->time_seconds
        << " s (accepted " << format_bpm(kMinBpm) << " to " << format_bpm(kMaxBpm) << " BPM)";
      throw MelodyError(s.str());
    }
  }

  Melody m;
  std::vector<MidiNote> all;
  // libsmf numbers tracks and events from 1, while MidiNote::track counts from 0, hence the t - 1
  // below.
  for (int t = 1; t <= smf->number_of_tracks; ++t) {
    smf_track_t* track = smf_get_track_by_number(smf.get(), t);
    if (track == nullptr) continue;
    // Open notes per (channel, key), first in first out, so that repeated
    // note-ons of one key pair with their note-offs in order.
    std::map<std::pair<int, int>, std::vector<double>> open;
    double track_end = 0;
    for (int e = 1; e <= track->number_of_events; ++e) {
      smf_event_t* ev = smf_track_get_event_by_number(track, e);
      if (ev == nullptr || ev->midi_buffer_length < 1) continue;
      // Runs over the events of every kind, so the time of the last one can close notes that get
      // no note-off.
      track_end = std::max(track_end, ev->time_seconds);
      const unsigned char* b = ev->midi_buffer;
      if (smf_event_is_metadata(ev)) {
        // Meta type 3 is the track name. The first one that isn't empty is kept, whichever track
        // it is in, even if that track isn't chosen as the melody.
        if (m.title.empty() && ev->midi_buffer_length >= 2 && b[1] == 0x03) {
          char* text = smf_event_extract_text(ev);
          if (text != nullptr) {
            m.title = text;
            g_free(text);
          }
        }
        continue;
      }
      if (ev->midi_buffer_length < 3) continue;
      const int kind = b[0] & 0xF0, channel = b[0] & 0x0F, key = b[1] & 0x7F, vel = b[2] & 0x7F;
      if (kind != 0x90 && kind != 0x80) continue;
      auto& stack = open[{channel, key}];
      // A note-on with velocity 0 counts as a note-off. With note-ons of one key at 0.0 and 0.5 s
      // and offs at 1.0 and 1.5 s, the oldest onset is closed first, giving 0.0 to 1.0 and 0.5 to
      // 1.5. An off without an open note is ignored.
      if (kind == 0x90 && vel > 0) {
        stack.push_back(ev->time_seconds);
      } else if (!stack.empty()) {
        MidiNote n;
        n.onset_s = stack.front();
        n.duration_s = ev->time_seconds - stack.front();
        n.key = key;
        n.channel = channel;
        n.track = t - 1;
        stack.erase(stack.begin());
        if (n.duration_s > 0) all.push_back(n);
      }
    }
    for (auto& [ck, onsets] : open) {
      for (double on : onsets) {
        // The values follow the field order of MidiNote, key before channel, whereas the map's key
        // is (channel, key); hence second before first.
        if (track_end > on) all.push_back({on, track_end - on, ck.second, ck.first, t - 1});
      }
    }
  }
  // Whitespace at the ends of a title, and titles that are only whitespace.
  const auto first = m.title.find_first_not_of(" \t\r\n");
  m.title = first == std::string::npos
                ? std::string()
                : m.title.substr(first, m.title.find_last_not_of(" \t\r\n") - first + 1);

  if (all.empty()) throw MelodyError("no notes");
  if (std::all_of(all.begin(), all.end(), [](const MidiNote& n) { return n.channel == 9; })) {
    throw MelodyError("only drums (every note is on channel 10)");
  }

  // Notes in the singing range per (track, channel), drums left out.
  std::map<std::pair<int, int>, int> in_range, total;
  // total decides whether the choice matches anything at all, and in_range ranks what does. A
  // choice of the drum channel leaves total empty and ends in the error below.
  for (const MidiNote& n : all) {
    if (n.channel == 9) continue;
    if (choice.track >= 0 && n.track != choice.track) continue;
    if (choice.channel >= 0 && n.channel != choice.channel) continue;
    total[{n.track, n.channel}] += 1;
    if (n.key >= kSingLow && n.key <= kSingHigh) in_range[{n.track, n.channel}] += 1;
  }
  if (total.empty()) {
    std::ostringstream s;
    s << "no notes";
    if (choice.track >= 0) s << " in track " << choice.track + 1;
    if (choice.channel >= 0) s << " on channel " << choice.channel + 1;
    if (choice.channel == 9) s << " (the drum channel is never a melody)";
    s << " (the file has " << smf->number_of_tracks << " tracks)";
    throw MelodyError(s.str());
  }
  std::pair<int, int> best = total.begin()->first;
  std::tuple<int, int> best_count{-1, -1};
  for (const auto& [tc, count] : total) {
    const std::tuple<int, int> c{in_range.count(tc) ? in_range[tc] : 0, count};
    // Compares the notes in range first, then all notes: 40 of 60 beats 40 of 50. The strict
    // comparison keeps the earlier entry on a full tie, and the map runs by track, then channel.
    // Starting from -1 lets a part with no note in range still be chosen.
    if (c > best_count) {
      best_count = c;
      best = tc;
    }
  }
  m.track = best.first;
  m.channel = best.second;
  for (const MidiNote& n : all) {
    if (n.track == m.track && n.channel == m.channel) m.notes.push_back(n);
  }
  // Notes were collected in the order they ended, with unclosed ones last, so they need sorting by
  // onset.
  std::stable_sort(m.notes.begin(), m.notes.end(), [](const MidiNote& a, const MidiNote& b) {
    return std::tie(a.onset_s, a.key) < std::tie(b.onset_s, b.key);
  });
  // A long early note can end after the last onset, so every note is looked at.
  for (const MidiNote& n : m.notes) m.length_s = std::max(m.length_s, n.onset_s + n.duration_s);
  if (!(m.length_s <= kMaxLengthS)) {
    std::ostringstream s;
    s.precision(0);
    s << std::fixed << "melody lasts " << m.length_s << " s (more than " << kMaxLengthS
      << " s: a broken tempo map or timing)";
    throw MelodyError(s.str());
  }
  if (m.length_s < 1.0) throw MelodyError("melody shorter than 1 s");
  return m;
}

double key_log2_hz(int key) { return std::log2(440.0) + (key - 69) / 12.0; }

}  // namespace sarnovi::melody
