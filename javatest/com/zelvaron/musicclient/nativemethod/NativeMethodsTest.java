package com.zelvaron.musicclient.nativemethod;

import static com.zelvaron.musicclient.nativemethod.Fixtures.*;
import static com.zelvaron.musicclient.nativemethod.SarnoviClientSessionWrapper.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvaron.musicclient.jnitest.NativeTestSupport;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** Main paths and the edge cases of the 16 native methods. */
class NativeMethodsTest {
  private static final int[] DEFAULTS = {40, 15, 6, 6, 6, 6, 0, 0};

  @Test
  void sessionBuffersTheTakeAndHandsItBack() {
    byte[] pcm = music();
    long h = native_sarnoviclient_init();
    try {
      assertNull(native_sarnoviclient_get_all_wav_data(h), "fresh session");
      assertEquals(0, native_sarnoviclient_get_all_wav_data_len(h));
      assertEquals(0, feed(h, pcm));
      assertEquals(pcm.length, native_sarnoviclient_get_all_wav_data_len(h));
      assertArrayEquals(pcm, native_sarnoviclient_get_all_wav_data(h));
      // An odd byte count of 4097 appends 2048 samples; the odd byte is ignored.
      assertEquals(0, native_sarnoviclient_resume(h, Arrays.copyOf(pcm, 4097), 4097));
      byte[] all = native_sarnoviclient_get_all_wav_data(h);
      assertEquals(pcm.length + 4096, all.length);
      assertArrayEquals(Arrays.copyOf(pcm, 4096), tail(all, 4096));
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void sessionRefusesAudioBeyondFifteenSeconds() {
    long h = native_sarnoviclient_init();
    try {
      byte[] full = new byte[240000];
      assertEquals(0, native_sarnoviclient_resume(h, full, full.length));
      assertEquals(-1, native_sarnoviclient_resume(h, new byte[2], 2));
      assertEquals(240000, native_sarnoviclient_get_all_wav_data_len(h));
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void landmarkQueryIsThePrintOfTheTakeOrItsLastSeconds() {
    byte[] pcm = music();
    long h = session(TYPE_LANDMARK, pcm);
    try {
      byte[] whole = native_sarnoviclient_encode(h, 0, 0);
      checkPrint(whole, quotas(DEFAULTS));
      // The same samples through the one-shot call, with null or the default settings.
      assertArrayEquals(whole, native_gen_nice_matrix(pcm, pcm.length, null));
      assertArrayEquals(whole, native_gen_nice_matrix(pcm, pcm.length, DEFAULTS.clone()));
      // Negative seconds count as 0, and so do more seconds than the take holds.
      assertArrayEquals(whole, native_sarnoviclient_encode(h, 0, -5));
      assertArrayEquals(whole, native_sarnoviclient_encode(h, 0, 11));
      byte[] last3 = native_sarnoviclient_encode(h, 0, 3);
      assertArrayEquals(native_gen_nice_matrix(tail(pcm, 48000), 48000, null), last3);
      assertFalse(Arrays.equals(whole, last3));
      // The print covers the take: records reach into its last second.
      LandmarkPrint p = new LandmarkPrint(whole);
      assertTrue(p.timeMs(p.size() - 1) >= 9000, "last record at " + p.timeMs(p.size() - 1));
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void setConfigTakesOnlyEightValues() throws Exception {
    byte[] pcm = music();
    long h = session(TYPE_LANDMARK, pcm);
    try {
      byte[] byDefault = native_sarnoviclient_encode(h, 0, 0);
      assertEquals("40:15:6:6:6:6:0", storedConfig(h));
      native_sarnoviclient_set_config(h, new int[] {40, 15, 1, 2, 1, 2, 0});
      assertEquals("40:15:6:6:6:6:0", storedConfig(h), "7 values leave the settings unchanged");
      int[] small = {30, 10, 1, 2, 1, 2, 0, 256};
      native_sarnoviclient_set_config(h, small);
      assertEquals("30:10:1:2:1:2:0", storedConfig(h));
      byte[] withSmall = native_sarnoviclient_encode(h, 0, 0);
      checkPrint(withSmall, quotas(small));
      assertTrue(withSmall.length < byDefault.length);
      // The session's settings act exactly like the one-shot call's.
      assertArrayEquals(native_gen_nice_matrix(pcm, pcm.length, small), withSmall);
      native_sarnoviclient_set_config(h, null);
      assertEquals("30:10:1:2:1:2:0", storedConfig(h), "null leaves the settings unchanged");
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void oneShotPrintTakesTheConfigSlotsThatExist() {
    byte[] pcm = music();
    byte[] byDefault = native_gen_nice_matrix(pcm, pcm.length, null);
    // Slot 7 has no effect; slots past 7 are ignored.
    assertArrayEquals(byDefault, native_gen_nice_matrix(pcm, pcm.length, new int[] {40, 15}));
    assertArrayEquals(
        byDefault, native_gen_nice_matrix(pcm, pcm.length, new int[] {40, 15, 6, 6, 6, 6, 0, 77, 9}));
    // A short array sets only its slots; the others keep their defaults.
    byte[] quota1 = native_gen_nice_matrix(pcm, pcm.length, new int[] {40, 15, 1});
    assertArrayEquals(
        native_gen_nice_matrix(pcm, pcm.length, new int[] {40, 15, 1, 6, 6, 6, 0}), quota1);
    checkPrint(quota1, new int[] {1, 6, 6, 6});
    assertFalse(Arrays.equals(byDefault, quota1));
    // All quotas 0: no print at all.
    assertNull(native_gen_nice_matrix(pcm, pcm.length, new int[] {40, 15, 0, 0, 0, 0, 0}));
    // Fewer than 4000 samples give no print.
    assertNull(native_gen_nice_matrix(pcm, 7998, null));
    assertNotNull(native_gen_nice_matrix(pcm, 8000, null));
  }

  @Test
  void hummingSessionGivesEachRecordOnce() {
    byte[] hum = hum();
    long h = session(TYPE_LANDMARK_AND_HUMMING, hum);
    try {
      native_sarnoviclient_stop(h);
      byte[] records = native_sarnoviclient_encode(h, 1, 0);
      assertNotNull(records);
      checkHumming(records);
      int n = records.length / HUMMING_RECORD_BYTES;
      assertTrue(n >= 1 && n <= 6, n + " records");
      byte[] again = native_sarnoviclient_encode(h, 1, 0);
      assertNotNull(again, "every record fetched: an empty array, not null");
      assertEquals(0, again.length);
      checkPrint(native_sarnoviclient_encode(h, 0, 0), quotas(DEFAULTS));
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void queryKindsAndSessionTypes() {
    byte[] pcm = music();
    long h = native_sarnoviclient_init();
    try {
      native_sarnoviclient_set_type(h, TYPE_HUMMING);
      assertNull(native_sarnoviclient_encode(h, 1, 0), "no humming record yet");
      assertEquals(0, feed(h, pcm));
      byte[] other = native_sarnoviclient_encode(h, 2, 0);
      assertNotNull(other, "an unknown kind gives an empty array");
      assertEquals(0, other.length);
      assertNull(native_sarnoviclient_encode(h, 0, 0), "a humming-only session gives no print");
      native_sarnoviclient_set_type(h, TYPE_LANDMARK_AND_HUMMING);
      assertArrayEquals(
          native_gen_nice_matrix(pcm, pcm.length, null), native_sarnoviclient_encode(h, 0, 0));
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void setTypeClampsToOne() throws Exception {
    long h = native_sarnoviclient_init();
    try {
      assertEquals(1, storedType(h), "a new session");
      int[][] table = {
        {0, 0}, {1, 1}, {2, 2}, {3, 1}, {255, 1}, {-1, 1}, {Integer.MIN_VALUE, 1},
        {Integer.MAX_VALUE, 1}
      };
      for (int[] row : table) {
        native_sarnoviclient_set_type(h, TYPE_HUMMING == row[1] ? 0 : TYPE_HUMMING);
        native_sarnoviclient_set_type(h, row[0]);
        assertEquals(row[1], storedType(h), "set_type " + row[0]);
      }
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void splitFdKeepsTheRecordsWithinTheLimit() {
    byte[] three = concat(concat(record(5, 10, 1f), record(6, 40, 2f)), record(7, 60, 3f));
    assertArrayEquals(Arrays.copyOf(three, 16), native_split_fd(three, 1000));
    assertArrayEquals(Arrays.copyOf(three, 16), native_split_fd(three, 800), "800 <= 800");
    assertArrayEquals(Arrays.copyOf(three, 8), native_split_fd(three, 799));
    assertArrayEquals(three, native_split_fd(three, 1200));
    assertNull(native_split_fd(three, 150), "first record at 200 ms");
    assertNull(native_split_fd(three, 199));
    assertArrayEquals(Arrays.copyOf(three, 8), native_split_fd(three, 200));
    // A 20-byte print is two records; the trailing bytes are never copied.
    assertArrayEquals(Arrays.copyOf(three, 16), native_split_fd(Arrays.copyOf(three, 20), 5000));
    // Frame indices are unsigned 16-bit: frame 65535 starts at 1310700 ms.
    byte[] late = concat(record(1, 1, 1f), record(1, 65535, 1f));
    assertArrayEquals(Arrays.copyOf(late, 8), native_split_fd(late, 1310699));
    assertArrayEquals(late, native_split_fd(late, 1310700));

    byte[] print = native_gen_nice_matrix(music(), 160000, null);
    LandmarkPrint p = new LandmarkPrint(print);
    LandmarkPrint cut = p.cutAt(5000);
    assertTrue(cut.size() > 0 && cut.size() < p.size());
    assertArrayEquals(Arrays.copyOf(print, 8 * cut.size()), cut.toBytes());
    assertTrue(cut.timeMs(cut.size() - 1) <= 5000);
    assertTrue(p.timeMs(cut.size()) > 5000);
  }

  @Test
  void resampleConditionsToEightKilohertzMono() {
    byte[] pcm = music();
    byte[] out = native_resample(pcm, pcm.length, 8000, 1, true);
    assertEquals(pcm.length, out.length, "already 8000 Hz mono: same sample count");
    short[] s = samples(out);
    int peak = 0;
    for (short v : s) peak = Math.max(peak, Math.abs(v));
    assertTrue(peak >= 32000, "normalised towards full scale, peak " + peak);
    // High byte first, with the flag false, gives the same result.
    assertArrayEquals(out, native_resample(swapBytes(pcm), pcm.length, 8000, 1, false));
    // Only the first byteCount bytes count; a trailing odd byte is ignored.
    assertArrayEquals(native_resample(Arrays.copyOf(pcm, 64000), 64000, 8000, 1, true),
        native_resample(pcm, 64001, 8000, 1, true));
    // A stereo pair of equal channels gives the mono result.
    assertArrayEquals(out, native_resample(stereo(pcm), 2 * pcm.length, 8000, 2, true));

    // 1 kHz sampled at 16 kHz: half the samples, and still 1 kHz at 8 kHz.
    byte[] tone16 = NativeTestSupport.tone(1000.0, 8000.0, 16000, 16000.0);
    short[] t8 = samples(native_resample(tone16, tone16.length, 16000, 1, true));
    assertTrue(Math.abs(t8.length - 8000) <= 2, t8.length + " samples");
    double at1k = goertzel(t8, 1000.0);
    assertTrue(at1k > 50 * goertzel(t8, 1500.0) && at1k > 50 * goertzel(t8, 500.0));
  }

  @Test
  void signatureIsThirtyTwoHexDigits() {
    String a = native_gen_sig("q=abc&t=1");
    assertTrue(a.matches("[0-9A-F]{32}"), a);
    assertEquals(a, native_gen_sig("q=abc&t=1"));
    assertNotEquals(a, native_gen_sig("q=abd&t=1"));
    assertEquals("", native_gen_sig(""), "an empty text gives an empty signature");
    assertNull(native_gen_sig(null));
    assertTrue(native_gen_sig("h\u00e9llo \u4e16\u754c").matches("[0-9A-F]{32}"));
    String salt = System.getProperty("sarnovi.test.sig_salt");
    if (salt != null) {
      assertEquals(md5Hex(salt + "q=abc&t=1" + salt), a, "MD5 of salt, text, salt");
    }
  }

  @Test
  void iceMatchesThePublishedVectors() {
    // Thin-ICE (8-byte key), a 9-byte plaintext padded to two blocks, ICE with a 16-byte key,
    // a key under 8 bytes (no rounds: the halves are exchanged) and a key over 64 bytes.
    String[][] vectors = {
      {"deadbeef01234567", "fedcba9876543210", "DE240D83A00A9CC0"},
      {"deadbeef01234567", "313233343536373839", "AC98F50AFDD495B99A97C0C63F396931"},
      {"00112233445566778899aabbccddeeff", "fedcba9876543210", "EF24B0922C8DD5E7"},
      {"0102030405", "0102030405060708", "0506070801020304"},
      {bytesHex(100), "fedcba9876543210", "EBD5E612A1D95CA5"},
    };
    for (String[] v : vectors) {
      byte[] key = hex(v[0]);
      byte[] plain = hex(v[1]);
      byte[] text = native_nice_enc(plain, plain.length, key, key.length);
      assertEquals(v[2], new String(text, StandardCharsets.US_ASCII), "key " + v[0]);
      assertArrayEquals(plain, native_nice_dec(text, text.length, key, key.length));
    }
    // Only the given lengths count; the plaintext comes back up to its first zero byte.
    byte[] key = hex("00112233445566778899aabbccddeeff");
    byte[] data = ascii("payload\0tail and more");
    byte[] text = native_nice_enc(data, 12, key, 16);
    assertEquals(32, text.length);
    assertArrayEquals(ascii("payload"), native_nice_dec(text, 32, key, 16));
    assertArrayEquals(
        native_nice_enc(data, 7, key, 8), native_nice_enc(data, 7, Arrays.copyOf(key, 8), 8));
  }

  @Test
  void idiomaticSessionClosesOnce() {
    byte[] hum = hum();
    SarnoviSession s = SarnoviSession.open(SarnoviSession.Type.LANDMARK_AND_HUMMING);
    try (s) {
      assertEquals(SarnoviSession.FeedResult.ACCEPTED, s.feed(hum));
      s.stop();
      LandmarkPrint p = s.landmarkQuery(0);
      HummingQuery q = s.hummingQuery();
      assertTrue(p.size() > 0 && q.size() > 0);
      assertNull(s.hummingQuery(), "no new record");
      assertEquals(hum.length, s.recordedBytes());
      assertArrayEquals(hum, s.recording());
      assertEquals(130, q.record(0).length);
    }
    assertTrue(s.isClosed());
    s.close();
    assertThrows(IllegalStateException.class, s::stop);
  }

  static short[] samples(byte[] le) {
    short[] s = new short[le.length / 2];
    ByteBuffer.wrap(le).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(s);
    return s;
  }

  static byte[] swapBytes(byte[] pcm) {
    byte[] out = pcm.clone();
    for (int i = 0; i + 1 < out.length; i += 2) {
      out[i] = pcm[i + 1];
      out[i + 1] = pcm[i];
    }
    return out;
  }

  static byte[] stereo(byte[] mono) {
    byte[] out = new byte[2 * mono.length];
    for (int i = 0; i + 1 < mono.length; i += 2) {
      out[2 * i] = mono[i];
      out[2 * i + 1] = mono[i + 1];
      out[2 * i + 2] = mono[i];
      out[2 * i + 3] = mono[i + 1];
    }
    return out;
  }

  static double goertzel(short[] x, double hz) {
    double w = 2 * Math.PI * hz / 8000.0;
    double re = 0;
    double im = 0;
    for (int i = 0; i < x.length; i++) {
      re += x[i] * Math.cos(w * i);
      im -= x[i] * Math.sin(w * i);
    }
    return Math.hypot(re, im);
  }

  static String bytesHex(int n) {
    StringBuilder b = new StringBuilder();
    for (int i = 0; i < n; i++) b.append(String.format("%02x", i));
    return b.toString();
  }

  static String md5Hex(String s) {
    try {
      byte[] d = java.security.MessageDigest.getInstance("MD5")
          .digest(s.getBytes(StandardCharsets.UTF_8));
      StringBuilder b = new StringBuilder();
      for (byte x : d) b.append(String.format("%02X", x));
      return b.toString();
    } catch (java.security.NoSuchAlgorithmException e) {
      throw new AssertionError(e);
    }
  }
}
