package com.zelvaron.musicclient.nativemethod;

import static com.zelvaron.musicclient.nativemethod.Fixtures.*;
import static com.zelvaron.musicclient.nativemethod.SarnoviClientSessionWrapper.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvaron.musicclient.nativemethod.SarnoviSession.FeedResult;
import com.zelvaron.musicclient.nativemethod.SarnoviSession.Type;
import java.lang.ref.WeakReference;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Future;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.function.Executable;

/** The idiomatic layer: SarnoviSession, SarnoviServices, ExtractionSettings and the result types. */
class JavaLayerTest {
  private static final byte[] KEY = hex("00112233445566778899aabbccddeeff");

  /** Every caller error of the layer, with the exception it throws. */
  @TestFactory
  Stream<DynamicTest> callerErrorsThrow() {
    List<DynamicTest> t = new ArrayList<>();
    SarnoviSession open = SarnoviSession.open(Type.LANDMARK);
    SarnoviSession closed = SarnoviSession.open(Type.LANDMARK);
    closed.close();
    SarnoviSession humming = SarnoviSession.open(Type.HUMMING);
    byte[] b = new byte[16];
    short[] s = new short[8];
    LandmarkPrint print = new LandmarkPrint(record(1, 1, 1f));
    Object[][] table = {
      {NullPointerException.class, "open(null)", (Executable) () -> SarnoviSession.open(null)},
      {NullPointerException.class, "setType(null)", (Executable) () -> open.setType(null)},
      {NullPointerException.class, "setSettings(null)", (Executable) () -> open.setSettings(null)},
      {NullPointerException.class, "feed((byte[]) null)", (Executable) () -> open.feed((byte[]) null)},
      {NullPointerException.class, "feed(null, 0, 0)", (Executable) () -> open.feed((byte[]) null, 0, 0)},
      {NullPointerException.class, "feed((short[]) null, 0, 0)", (Executable) () -> open.feed((short[]) null, 0, 0)},
      {NullPointerException.class, "feed((ByteBuffer) null)", (Executable) () -> open.feed((ByteBuffer) null)},
      {IndexOutOfBoundsException.class, "feed(byte[16], -1, 2)", (Executable) () -> open.feed(b, -1, 2)},
      {IndexOutOfBoundsException.class, "feed(byte[16], 0, -1)", (Executable) () -> open.feed(b, 0, -1)},
      {IndexOutOfBoundsException.class, "feed(byte[16], 10, 7)", (Executable) () -> open.feed(b, 10, 7)},
      {IndexOutOfBoundsException.class, "feed(byte[16], 1, MAX)", (Executable) () -> open.feed(b, 1, Integer.MAX_VALUE)},
      {IndexOutOfBoundsException.class, "feed(short[8], 8, 1)", (Executable) () -> open.feed(s, 8, 1)},
      {IndexOutOfBoundsException.class, "feed(short[8], MIN, 1)", (Executable) () -> open.feed(s, Integer.MIN_VALUE, 1)},
      {IllegalStateException.class, "feed after close", (Executable) () -> closed.feed(b)},
      {IllegalStateException.class, "stop after close", (Executable) closed::stop},
      {IllegalStateException.class, "setType after close", (Executable) () -> closed.setType(Type.LANDMARK)},
      {IllegalStateException.class, "setSettings after close", (Executable) () -> closed.setSettings(ExtractionSettings.defaults())},
      {IllegalStateException.class, "landmarkQuery after close", (Executable) () -> closed.landmarkQuery(0)},
      {IllegalStateException.class, "hummingQuery after close", (Executable) closed::hummingQuery},
      {IllegalStateException.class, "recordedBytes after close", (Executable) closed::recordedBytes},
      {IllegalStateException.class, "remainingBytes after close", (Executable) closed::remainingBytes},
      {IllegalStateException.class, "recording after close", (Executable) closed::recording},
      {IllegalStateException.class, "landmarkQuery of a HUMMING session", (Executable) () -> humming.landmarkQuery(0)},
      {IllegalArgumentException.class, "cutAt(0)", (Executable) () -> print.cutAt(0)},
      {IllegalArgumentException.class, "cutAt(-1)", (Executable) () -> print.cutAt(-1)},
      {NullPointerException.class, "new LandmarkPrint(null)", (Executable) () -> new LandmarkPrint(null)},
      {NullPointerException.class, "new HummingQuery(null)", (Executable) () -> new HummingQuery(null)},
      {IndexOutOfBoundsException.class, "print.freq(1)", (Executable) () -> print.freq(1)},
      {IndexOutOfBoundsException.class, "hum.record(0) of none", (Executable) () -> new HummingQuery(new byte[0]).record(0)},
      {NullPointerException.class, "resample(null)", (Executable) () -> SarnoviServices.resample(null, 8000, 1, true)},
      {IllegalArgumentException.class, "resample(rate 0)", (Executable) () -> SarnoviServices.resample(b, 0, 1, true)},
      {IllegalArgumentException.class, "resample(rate -1)", (Executable) () -> SarnoviServices.resample(b, -1, 1, true)},
      {IllegalArgumentException.class, "resample(rate 2048001)", (Executable) () -> SarnoviServices.resample(b, 2_048_001, 1, true)},
      {IllegalArgumentException.class, "resample(channels 0)", (Executable) () -> SarnoviServices.resample(b, 8000, 0, true)},
      {IllegalArgumentException.class, "resample(channels 3)", (Executable) () -> SarnoviServices.resample(b, 8000, 3, true)},
      {NullPointerException.class, "landmarkPrint(null)", (Executable) () -> SarnoviServices.landmarkPrint(null)},
      {NullPointerException.class, "landmarkPrint(pcm, null)", (Executable) () -> SarnoviServices.landmarkPrint(b, null)},
      {NullPointerException.class, "sign(null)", (Executable) () -> SarnoviServices.sign(null)},
      {NullPointerException.class, "encrypt(null, key)", (Executable) () -> SarnoviServices.encrypt(null, KEY)},
      {NullPointerException.class, "encrypt(data, null)", (Executable) () -> SarnoviServices.encrypt(b, null)},
      {IllegalArgumentException.class, "encrypt with an empty key", (Executable) () -> SarnoviServices.encrypt(b, new byte[0])},
      {NullPointerException.class, "decrypt(null, key)", (Executable) () -> SarnoviServices.decrypt(null, KEY)},
      {IllegalArgumentException.class, "decrypt(\"zz\")", (Executable) () -> SarnoviServices.decrypt(ascii("zz"), KEY)},
      {IllegalArgumentException.class, "decrypt(15 digits)", (Executable) () -> SarnoviServices.decrypt(ascii("0123456789ABCDE"), KEY)},
      {IllegalArgumentException.class, "decrypt(lower case)", (Executable) () -> SarnoviServices.decrypt(ascii("0123456789abcdef"), KEY)},
      {IllegalArgumentException.class, "decrypt with an empty key", (Executable) () -> SarnoviServices.decrypt(ascii("0123456789ABCDEF"), new byte[0])},
      {NullPointerException.class, "fromArray(null)", (Executable) () -> ExtractionSettings.fromArray(null)},
      {IllegalArgumentException.class, "fromArray(7 values)", (Executable) () -> ExtractionSettings.fromArray(new int[7])},
      {IllegalArgumentException.class, "fromArray(9 values)", (Executable) () -> ExtractionSettings.fromArray(new int[9])},
      {IllegalArgumentException.class, "fromArray(sleep -1)", (Executable) () -> ExtractionSettings.fromArray(new int[] {40, 15, 6, 6, 6, 6, -1, 0})},
      {IllegalArgumentException.class, "freqRange -1", (Executable) () -> ExtractionSettings.defaults().withFreqRange(-1)},
      {IllegalArgumentException.class, "freqRange 1025", (Executable) () -> ExtractionSettings.defaults().withFreqRange(1025)},
      {IllegalArgumentException.class, "timeRange -1", (Executable) () -> ExtractionSettings.defaults().withTimeRange(-1)},
      {IllegalArgumentException.class, "timeRange 739", (Executable) () -> ExtractionSettings.defaults().withTimeRange(739)},
      {IllegalArgumentException.class, "bandQuota 12801", (Executable) () -> ExtractionSettings.defaults().withBandQuota(0, 12801)},
      {IllegalArgumentException.class, "bandQuota -1", (Executable) () -> ExtractionSettings.defaults().withBandQuota(3, -1)},
      {IndexOutOfBoundsException.class, "bandQuota of band 4", (Executable) () -> ExtractionSettings.defaults().withBandQuota(4, 1)},
      {IllegalArgumentException.class, "sleepMicros -1", (Executable) () -> ExtractionSettings.defaults().withSleepMicros(-1)},
      {IllegalArgumentException.class, "sleepMicros 1000001", (Executable) () -> ExtractionSettings.defaults().withSleepMicros(1_000_001)},
      {IllegalArgumentException.class, "sleepMicros MAX", (Executable) () -> ExtractionSettings.defaults().withSleepMicros(Integer.MAX_VALUE)},
      {IllegalArgumentException.class, "spareFlag 256", (Executable) () -> ExtractionSettings.defaults().withSpareFlag(256)},
    };
    for (Object[] row : table) {
      @SuppressWarnings("unchecked")
      Class<? extends Throwable> want = (Class<? extends Throwable>) row[0];
      Executable call = (Executable) row[2];
      t.add(DynamicTest.dynamicTest((String) row[1] + " throws " + want.getSimpleName(), () -> {
        Throwable e = assertThrows(want, call);
        assertNotNull(e.getMessage(), "every exception says what is wrong");
      }));
    }
    t.add(DynamicTest.dynamicTest("the caller errors changed nothing, and close()", () -> {
      assertEquals(0, open.recordedBytes());
      assertEquals(Type.LANDMARK, open.type());
      open.close();
      humming.close();
    }));
    return t.stream();
  }

  @Test
  void everyFeedFormGivesTheSameTake() {
    byte[] pcm = Arrays.copyOf(music(), 48000);
    short[] samples = new short[pcm.length / 2];
    ByteBuffer.wrap(pcm).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(samples);
    byte[] want;
    try (SarnoviSession s = SarnoviSession.open(Type.LANDMARK)) {
      assertEquals(FeedResult.ACCEPTED, s.feed(pcm));
      want = s.recording();
    }
    assertArrayEquals(pcm, want);
    List<Consumer<SarnoviSession>> forms = new ArrayList<>();
    forms.add(s -> {  // byte[] blocks at an offset into a larger array
      byte[] padded = concat(new byte[3], concat(pcm, new byte[5]));
      for (int off = 0; off < pcm.length; off += 4000) {
        assertEquals(FeedResult.ACCEPTED, s.feed(padded, 3 + off, Math.min(4000, pcm.length - off)));
      }
    });
    forms.add(s -> {  // short[] blocks
      for (int off = 0; off < samples.length; off += 1000) {
        assertEquals(FeedResult.ACCEPTED, s.feed(samples, off, Math.min(1000, samples.length - off)));
      }
    });
    for (boolean direct : new boolean[] {true, false}) {
      forms.add(s -> {  // a ByteBuffer refilled as AudioRecord.read(ByteBuffer, n) does
        ByteBuffer buf = direct ? ByteBuffer.allocateDirect(4096) : ByteBuffer.allocate(4096);
        for (int off = 0; off < pcm.length; off += 4096) {
          int n = Math.min(4096, pcm.length - off);
          buf.clear();
          buf.put(pcm, off, n).flip();
          assertEquals(FeedResult.ACCEPTED, s.feed(buf));
          assertEquals(0, buf.remaining(), "an accepted block is consumed");
        }
      });
    }
    forms.add(s -> {  // heap buffer at a position inside a sliced array, and a read-only one
      ByteBuffer big = ByteBuffer.wrap(concat(new byte[7], pcm));
      big.position(7);
      ByteBuffer half = big.slice();
      half.limit(24000);
      assertEquals(FeedResult.ACCEPTED, s.feed(half));
      ByteBuffer rest = ByteBuffer.wrap(pcm, 24000, 24000).asReadOnlyBuffer();
      assertEquals(FeedResult.ACCEPTED, s.feed(rest));
      assertEquals(FeedResult.ACCEPTED, s.feed(new byte[0], 0, 0), "an empty block changes nothing");
    });
    for (Consumer<SarnoviSession> form : forms) {
      try (SarnoviSession s = SarnoviSession.open(Type.LANDMARK)) {
        form.accept(s);
        assertArrayEquals(want, s.recording());
        assertArrayEquals(native_gen_nice_matrix(pcm, pcm.length, null), s.landmarkQuery(0).toBytes());
      }
    }
  }

  @Test
  void aFullBufferIsReportedAndTheRemainderStillFits() {
    try (SarnoviSession s = SarnoviSession.open(Type.LANDMARK)) {
      assertEquals(SarnoviSession.CAPACITY_BYTES, s.remainingBytes());
      assertArrayEquals(new byte[0], s.recording(), "nothing recorded: an empty array");
      byte[] block = new byte[4096];
      int fed = 0;
      FeedResult r;
      while ((r = s.feed(block)) == FeedResult.ACCEPTED) fed += block.length;
      assertEquals(FeedResult.BUFFER_FULL, r);
      assertEquals(fed, s.recordedBytes());
      assertEquals(240000 - fed, s.remainingBytes());
      assertTrue(s.remainingBytes() < block.length);
      ByteBuffer buf = ByteBuffer.allocateDirect(4096);
      assertEquals(FeedResult.BUFFER_FULL, s.feed(buf));
      assertEquals(0, buf.position(), "a refused block stays in the buffer");
      assertEquals(FeedResult.BUFFER_FULL, s.feed(new short[200000], 0, 200000));
      assertEquals(FeedResult.ACCEPTED, s.feed(block, 0, s.remainingBytes()));
      assertEquals(0, s.remainingBytes());
      assertEquals(FeedResult.BUFFER_FULL, s.feed(block, 0, 2));
      assertEquals(240000, s.recording().length);
    }
  }

  @Test
  void namedSettingsActLikeTheRawArray() {
    byte[] pcm = music();
    ExtractionSettings d = ExtractionSettings.defaults();
    assertArrayEquals(defaultConfig(), d.toArray());
    ExtractionSettings small = d.withFreqRange(30).withTimeRange(10).withBandQuota(0, 1)
        .withBandQuota(1, 2).withBandQuota(2, 1).withBandQuota(3, 2).withSpareFlag(255);
    assertArrayEquals(new int[] {30, 10, 1, 2, 1, 2, 0, 255}, small.toArray());
    assertEquals(small, ExtractionSettings.fromArray(small.toArray()));
    assertEquals(small.hashCode(), ExtractionSettings.fromArray(small.toArray()).hashCode());
    assertNotEquals(d, small);
    assertArrayEquals(defaultConfig(), d.toArray(), "with... leaves the original alone");
    assertEquals("ExtractionSettings{freqRange=30, timeRange=10, bandQuota0=1, bandQuota1=2, "
        + "bandQuota2=1, bandQuota3=2, sleepMicros=0, spareFlag=255}", small.toString());
    // Every bound itself is accepted.
    ExtractionSettings max = d.withFreqRange(1024).withTimeRange(738).withBandQuota(0, 12800)
        .withSleepMicros(1_000_000).withSpareFlag(255);
    assertEquals(1_000_000, max.sleepMicros());
    byte[] raw = native_gen_nice_matrix(pcm, pcm.length, small.toArray());
    assertArrayEquals(raw, SarnoviServices.landmarkPrint(pcm, small).toBytes());
    assertArrayEquals(native_gen_nice_matrix(pcm, pcm.length, null),
        SarnoviServices.landmarkPrint(pcm).toBytes());
    try (SarnoviSession s = SarnoviSession.open(Type.LANDMARK)) {
      s.feed(pcm);
      s.setSettings(small);
      assertArrayEquals(raw, s.landmarkQuery(0).toBytes());
      assertNull(SarnoviServices.landmarkPrint(pcm, d.withBandQuota(0, 0).withBandQuota(1, 0)
          .withBandQuota(2, 0).withBandQuota(3, 0)), "settings that keep no record: null");
    }
  }

  @Test
  void resultsFollowOneRule() {
    // Transforms: empty in, empty out; never null.
    assertArrayEquals(new byte[0], SarnoviServices.encrypt(new byte[0], KEY));
    assertArrayEquals(new byte[0], SarnoviServices.decrypt(new byte[0], KEY));
    assertArrayEquals(new byte[0], SarnoviServices.resample(new byte[1], 8000, 1, true));
    assertArrayEquals(new byte[0], SarnoviServices.resample(new byte[3], 44100, 2, true));
    assertEquals("", SarnoviServices.sign(""));
    byte[] data = ascii("payload of the request");
    byte[] text = SarnoviServices.encrypt(data, KEY);
    assertArrayEquals(native_nice_enc(data, data.length, KEY, KEY.length), text);
    assertArrayEquals(data, SarnoviServices.decrypt(text, KEY));
    assertArrayEquals(new byte[0], SarnoviServices.decrypt(SarnoviServices.encrypt(new byte[8], KEY), KEY),
        "a plaintext that starts with a zero byte is empty");
    assertEquals(native_gen_sig("q=1"), SarnoviServices.sign("q=1"));
    // Queries: null when there is nothing to send.
    assertNull(SarnoviServices.landmarkPrint(new byte[0]));
    assertNull(SarnoviServices.landmarkPrint(new byte[7998]), "fewer than 4000 samples");
    assertNull(new LandmarkPrint(record(1, 60, 1f)).cutAt(1000), "nothing within the limit");
    try (SarnoviSession s = SarnoviSession.open(Type.LANDMARK_AND_HUMMING)) {
      assertNull(s.landmarkQuery(0), "nothing recorded");
      assertNull(s.hummingQuery(), "no record yet");
      assertEquals(FeedResult.ACCEPTED, s.feed(hum()));
      s.stop();
      HummingQuery q = s.hummingQuery();
      assertTrue(q.size() > 0);
      assertNull(s.hummingQuery(), "every record fetched: nothing new to send");
      assertTrue(q.toString().matches("HummingQuery\\[\\d records, \\d+ bytes\\]"), q.toString());
      LandmarkPrint p = s.landmarkQuery(0);
      assertTrue(p.toString().matches("LandmarkPrint\\[\\d+ records, \\d+\\.\\.\\d+ ms\\]"), p.toString());
      assertEquals("SarnoviSession[LANDMARK_AND_HUMMING, " + hum().length + " of 240000 bytes]",
          s.toString());
    }
    SarnoviSession c = SarnoviSession.open(Type.LANDMARK);
    c.close();
    assertEquals("SarnoviSession[closed]", c.toString());
    assertEquals("LandmarkPrint[0 records]", new LandmarkPrint(new byte[0]).toString());
  }

  @Test
  void signatureUsesModifiedUtf8() {
    // U+0000 and a character above U+FFFF, where the JVM's modified UTF-8 differs from UTF-8:
    // C0 80 for U+0000, and each UTF-16 surrogate as three bytes.
    String text = "a\u0000b\uD83C\uDFB5";
    byte[] modified = {'a', (byte) 0xC0, (byte) 0x80, 'b', (byte) 0xED, (byte) 0xA0, (byte) 0xBC,
        (byte) 0xED, (byte) 0xBE, (byte) 0xB5};
    String sig = SarnoviServices.sign(text);
    assertTrue(sig.matches("[0-9A-F]{32}"), sig);
    assertNotEquals(sig, SarnoviServices.sign("ab\uD83C\uDFB5"));
    String salt = System.getProperty("sarnovi.test.sig_salt");
    if (salt != null) {
      assertEquals(md5Hex(concat(concat(ascii(salt), modified), ascii(salt))), sig);
    }
  }

  /** Feeds the whole take in one call, retrying while another thread holds the session. */
  private static FeedResult feedWhenFree(SarnoviSession s, byte[] take) {
    while (true) {
      try {
        return s.feed(take);
      } catch (IllegalStateException e) {
        if (s.isClosed()) throw e;
        Thread.onSpinWait();
      }
    }
  }

  @Test
  void anotherThreadInsideACallIsRefusedAndCloseWaitsForIt() throws Exception {
    // One call of 15 s in a humming session: several passes, long enough to be caught inside.
    byte[] take = Arrays.copyOf(concat(hum(), hum()), 240000);
    ExecutorService pool = Executors.newFixedThreadPool(2);
    try {
      SarnoviSession s = SarnoviSession.open(Type.LANDMARK_AND_HUMMING);
      AtomicBoolean done = new AtomicBoolean();
      AtomicInteger refused = new AtomicInteger();
      Future<FeedResult> feeder = pool.submit(() -> {
        try {
          return feedWhenFree(s, take);
        } finally {
          done.set(true);
        }
      });
      Future<?> other = pool.submit(() -> {
        while (!done.get()) {
          try {
            s.recordedBytes();
          } catch (IllegalStateException e) {
            // Refused only while the feeder is inside its call.
            assertEquals("session is in use by another thread", e.getMessage());
            refused.incrementAndGet();
          }
        }
        return null;
      });
      assertEquals(FeedResult.ACCEPTED, feeder.get(60, TimeUnit.SECONDS));
      other.get(60, TimeUnit.SECONDS);
      assertTrue(refused.get() > 0, "the second thread was seen and refused");
      assertEquals(240000, s.recordedBytes(), "the refused calls changed nothing");
      assertTrue(s.hummingQuery().size() > 0);
      s.close();

      // close() while another thread is inside a call comes back at once; the call finishes on
      // a live session, and the session is freed after it.
      SarnoviSession t = SarnoviSession.open(Type.LANDMARK_AND_HUMMING);
      Future<FeedResult> f = pool.submit(() -> feedWhenFree(t, take));
      while (!f.isDone() && !t.toString().endsWith("in use]")) Thread.onSpinWait();
      t.close();
      assertTrue(t.isClosed());
      assertEquals("SarnoviSession[closed]", t.toString());
      assertEquals(FeedResult.ACCEPTED, f.get(60, TimeUnit.SECONDS));
      assertThrows(IllegalStateException.class, t::recordedBytes);
    } finally {
      pool.shutdownNow();
    }
  }

  /**
   * 1000 sessions that are never closed (244 MB of native memory before the safety net): once
   * the collector has found them, every native session is freed.
   */
  @Test
  void unclosedSessionsAreFreedBySafetyNet() throws Exception {
    long[] handles = new long[1000];
    for (int i = 0; i < handles.length; i++) {
      SarnoviSession s = SarnoviSession.open(Type.LANDMARK);
      assertEquals(FeedResult.ACCEPTED, s.feed(new byte[2]));
      handles[i] = s.nativeHandle();
    }
    // No session is opened from here on, so no address is reused: a freed session's
    // handle reports 0 bytes, a live one 2.
    int alive = handles.length;
    for (int round = 0; round < 500 && alive > 0; round++) {
      System.gc();
      Thread.sleep(10);
      alive = 0;
      for (long h : handles) {
        if (native_sarnoviclient_get_all_wav_data_len(h) != 0) alive++;
      }
    }
    assertEquals(0, alive, "sessions still holding native memory");
  }

  /** Both safety nets run the action of an owner that became unreachable, and only once. */
  @Test
  void cleanersRunTheActionOfForgottenOwners() throws Exception {
    for (SessionCleaner c : new SessionCleaner[] {new SessionCleaner.JdkCleaner(),
        new SessionCleaner.QueueCleaner()}) {
      AtomicInteger ran = new AtomicInteger();
      List<WeakReference<Object>> refs = new ArrayList<>();
      for (int i = 0; i < 100; i++) {
        Object owner = new Object();
        refs.add(new WeakReference<>(owner));
        c.register(owner, ran::incrementAndGet);
      }
      Object kept = new Object();
      SessionCleaner.Cleanup explicit = c.register(kept, ran::incrementAndGet);
      explicit.clean();
      explicit.clean();
      assertEquals(1, ran.get(), "an explicit clean runs the action once");
      for (int i = 0; i < 200 && ran.get() < 101; i++) {
        System.gc();
        Thread.sleep(10);
        if (c instanceof SessionCleaner.QueueCleaner) ((SessionCleaner.QueueCleaner) c).drain();
      }
      assertEquals(101, ran.get(), c.getClass().getSimpleName());
      if (c instanceof SessionCleaner.QueueCleaner) {
        assertEquals(0, ((SessionCleaner.QueueCleaner) c).pendingCount());
      }
      assertNotNull(kept);
    }
  }

  static String md5Hex(byte[] b) {
    try {
      byte[] d = java.security.MessageDigest.getInstance("MD5").digest(b);
      StringBuilder s = new StringBuilder();
      for (byte x : d) s.append(String.format("%02X", x));
      return s.toString();
    } catch (java.security.NoSuchAlgorithmException e) {
      throw new AssertionError(e);
    }
  }
}
