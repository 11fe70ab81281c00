package com.zelvaron.musicclient.nativemethod;

import static com.zelvaron.musicclient.nativemethod.SarnoviClientSessionWrapper.*;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zelvaron.musicclient.jnitest.NativeTestSupport;
import com.zelvaron.musicclient.jnitest.NativeTestSupport.LogLine;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;

/** Shared audio, session driving and format checks of the JVM suite. */
final class Fixtures {
  static final String TAG = "sarnoviclientsession";
  static final int DEBUG = 3;

  private Fixtures() {}

  private static byte[] music;
  private static byte[] hum;

  /** 10 s of music-like audio, 8000 Hz mono, 160000 bytes. */
  static synchronized byte[] music() {
    if (music == null) music = NativeTestSupport.musicLike(10.0, 1);
    return music.clone();
  }

  /** The fixed hummed melody of four phrases. */
  static synchronized byte[] hum() {
    if (hum == null) hum = NativeTestSupport.hummedMelody();
    return hum.clone();
  }

  /** Feeds pcm in blocks of 4096 bytes, as a recording app does; returns the refused blocks. */
  static int feed(long h, byte[] pcm) {
    int refused = 0;
    byte[] block = new byte[4096];
    for (int off = 0; off < pcm.length; off += block.length) {
      int n = Math.min(block.length, pcm.length - off);
      System.arraycopy(pcm, off, block, 0, n);
      if (native_sarnoviclient_resume(h, block, n) != 0) refused++;
    }
    return refused;
  }

  /** A session of the given type fed with pcm. The caller finalizes it. */
  static long session(int type, byte[] pcm) {
    long h = native_sarnoviclient_init();
    assertNotEquals(0L, h);
    native_sarnoviclient_set_type(h, type);
    assertEquals(0, feed(h, pcm));
    return h;
  }

  /** Everything a type-0 session gives for pcm, driven end to end. */
  static List<byte[]> driveTypeZero(byte[] pcm) {
    long h = session(0, pcm);
    try {
      native_sarnoviclient_stop(h);
      List<byte[]> out = new ArrayList<>();
      out.add(native_sarnoviclient_encode(h, 0, 0));
      out.add(native_sarnoviclient_encode(h, 0, 5));
      out.add(native_sarnoviclient_encode(h, 1, 0));
      out.add(native_sarnoviclient_encode(h, 1, 0));
      out.add(native_sarnoviclient_get_all_wav_data(h));
      return out;
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  static byte[] concat(byte[] a, byte[] b) {
    byte[] out = Arrays.copyOf(a, a.length + b.length);
    System.arraycopy(b, 0, out, a.length, b.length);
    return out;
  }

  /** The last n bytes of a. */
  static byte[] tail(byte[] a, int n) {
    return Arrays.copyOfRange(a, a.length - n, a.length);
  }

  /** An 8-byte print record. */
  static byte[] record(int freq, int frame, float energy) {
    return ByteBuffer.allocate(8).order(ByteOrder.LITTLE_ENDIAN).putShort((short) freq)
        .putShort((short) frame).putFloat(energy).array();
  }

  /**
   * The landmark print format: whole 8-byte records in ascending (frame, bin) order without
   * duplicates, bins 0..1023, frames of the first 15 s, positive finite energies, and at most
   * quota[band] records per band and second.
   */
  static void checkPrint(byte[] print, int[] quota) {
    assertTrue(print.length > 0 && print.length % 8 == 0, "print length " + print.length);
    LandmarkPrint p = new LandmarkPrint(print);
    int[][] perSecond = new int[16][4];
    long last = -1;
    for (int i = 0; i < p.size(); i++) {
      int f = p.freq(i);
      int t = p.frame(i);
      float e = p.energy(i);
      assertTrue(f <= 1023, "bin " + f);
      assertTrue(t <= 737, "frame " + t);
      assertTrue(e > 0.0f && Float.isFinite(e), "energy " + e);
      long key = (long) t << 16 | f;
      assertTrue(key > last, "order at record " + i);
      last = key;
      int band = f / 256;
      assertTrue(++perSecond[t / 50][band] <= quota[band], "quota of band " + band);
    }
  }

  static int[] quotas(int[] config) {
    return Arrays.copyOfRange(config, 2, 6);
  }

  /** Humming records: whole 520-byte records of finite values. */
  static void checkHumming(byte[] records) {
    assertTrue(records.length % HUMMING_RECORD_BYTES == 0, "length " + records.length);
    HummingQuery q = new HummingQuery(records);
    for (int i = 0; i < q.size(); i++) {
      for (float v : q.record(i)) assertTrue(Float.isFinite(v), "record " + i);
    }
  }

  /** Runs call with logging on and the log captured; returns the library's lines. */
  static <T> List<String> logged(Callable<T> call) throws Exception {
    NativeTestSupport.installLogCapture();
    try {
      native_sarnoviclient_set_log_status(1);
      call.call();
      native_sarnoviclient_set_log_status(0);
      List<String> out = new ArrayList<>();
      for (LogLine l : NativeTestSupport.takeLines()) {
        assertEquals(TAG, l.tag, l.toString());
        assertEquals(DEBUG, l.priority, l.toString());
        out.add(l.message);
      }
      return out;
    } finally {
      native_sarnoviclient_set_log_status(0);
      NativeTestSupport.removeLogCapture();
    }
  }

  /** The session's stored type, as encode reports it in its "current_type" line. */
  static int storedType(long h) throws Exception {
    for (String l : logged(() -> native_sarnoviclient_encode(h, 2, 0))) {
      if (l.startsWith("current_type type=")) {
        return Integer.parseInt(l.substring("current_type type=".length()));
      }
    }
    throw new AssertionError("no current_type line");
  }

  /** Slots 0..6 of the session's settings, as its landmark query reports them. */
  static String storedConfig(long h) throws Exception {
    for (String l : logged(() -> native_sarnoviclient_encode(h, 0, 0))) {
      if (l.matches("-?\\d+(:-?\\d+){6}\n")) return l.strip();
    }
    throw new AssertionError("no settings line");
  }

  static byte[] hex(String s) {
    byte[] out = new byte[s.length() / 2];
    for (int i = 0; i < out.length; i++) {
      out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
    }
    return out;
  }

  static byte[] ascii(String s) {
    return s.getBytes(java.nio.charset.StandardCharsets.US_ASCII);
  }
}
