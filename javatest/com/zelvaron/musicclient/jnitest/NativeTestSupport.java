package com.zelvaron.musicclient.jnitest;

import java.util.ArrayList;
import java.util.List;

/**
 * Test-only natives (libSarnoviJniTestSupport): capture of the process's Android log lines and the
 * project's deterministic test audio, as 16-bit little-endian PCM bytes.
 */
public final class NativeTestSupport {
  static {
    System.loadLibrary("SarnoviJniTestSupport");
  }

  private NativeTestSupport() {}

  /** One captured Android log line. */
  public static final class LogLine {
    public final int priority;
    public final String tag;
    public final String message;

    LogLine(int priority, String tag, String message) {
      this.priority = priority;
      this.tag = tag;
      this.message = message;
    }

    @Override
    public String toString() {
      return priority + "/" + tag + ": " + message;
    }
  }

  /** Starts capturing every log line of the process, at every priority; drops earlier ones. */
  public static native void installLogCapture();

  /** Restores the default logger. */
  public static native void removeLogCapture();

  private static native String[] takeLogLines();

  /** The lines captured since the last call, in order. */
  public static List<LogLine> takeLines() {
    List<LogLine> out = new ArrayList<>();
    for (String s : takeLogLines()) {
      String[] p = s.split("\t", 3);
      out.add(new LogLine(Integer.parseInt(p[0]), p[1], p[2]));
    }
    return out;
  }

  /** Music-like audio at 8000 Hz (chords, bass, percussion), deterministic per seed. */
  public static native byte[] musicLike(double seconds, int seed);

  /** The project's fixed hummed melody of four phrases, at 8000 Hz. */
  public static native byte[] hummedMelody();

  /** A pure tone. */
  public static native byte[] tone(double hz, double amplitude, int count, double rate);
}
