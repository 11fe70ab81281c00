package com.zelvaron.musicclient.nativemethod;

import static com.zelvaron.musicclient.nativemethod.Fixtures.*;
import static com.zelvaron.musicclient.nativemethod.SarnoviClientSessionWrapper.*;
import static org.junit.jupiter.api.Assertions.*;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

/**
 * Many sessions at once, one per thread and each driven end to end, while other threads make
 * one-shot calls and toggle the log switch. Every result equals the single-threaded one.
 */
class ConcurrencyTest {
  private static final int SESSION_THREADS = 8;
  private static final int ROUNDS = 2;
  private static final int ONE_SHOT_THREADS = 3;

  private static byte[][] inputs() {
    byte[] hum = hum();
    byte[] mixed = Arrays.copyOf(concat(Arrays.copyOf(music(), 40000), hum), 240000);
    return new byte[][] {hum, music(), mixed};
  }

  private static List<Object> oneShots(byte[] pcm) {
    byte[] key = hex("00112233445566778899aabbccddeeff");
    byte[] enc = native_nice_enc(pcm, 1000, key, 16);
    List<Object> out = new ArrayList<>();
    out.add(native_gen_nice_matrix(pcm, pcm.length, null));
    out.add(native_resample(pcm, 64000, 16000, 1, true));
    out.add(enc);
    out.add(native_nice_dec(enc, enc.length, key, 16));
    out.add(native_gen_sig("request " + pcm.length));
    out.add(native_split_fd((byte[]) out.get(0), 3000));
    return out;
  }

  private static void assertSame(List<?> want, List<?> got, String what) {
    assertEquals(want.size(), got.size(), what);
    for (int i = 0; i < want.size(); i++) {
      Object w = want.get(i);
      Object g = got.get(i);
      if (w instanceof byte[]) {
        assertArrayEquals((byte[]) w, (byte[]) g, what + " result " + i);
      } else {
        assertEquals(w, g, what + " result " + i);
      }
    }
  }

  /** 15 s in one resume call of a humming session: several passes, a long call to catch. */
  private static byte[] longTake() {
    return Arrays.copyOf(concat(hum(), hum()), 240000);
  }

  /**
   * finalizer on one thread while another is inside resume on the same handle (what
   * SarnoviSession.close() from another thread did): the call finishes on a live session and the
   * session is freed after it. Before the live-session registry this freed the session under
   * the call (heap-use-after-free under ASan).
   */
  @Test
  void finalizerDuringACallFreesTheSessionAfterIt() throws Exception {
    byte[] take = longTake();
    ExecutorService pool = Executors.newSingleThreadExecutor();
    try {
      for (int round = 0; round < 3; round++) {
        long h = native_sarnoviclient_init();
        native_sarnoviclient_set_type(h, TYPE_LANDMARK_AND_HUMMING);
        assertEquals(0, native_sarnoviclient_resume(h, new byte[2], 2));
        AtomicBoolean started = new AtomicBoolean();
        Future<Integer> feeder = pool.submit(() -> {
          started.set(true);
          return native_sarnoviclient_resume(h, take, 240000 - 2);
        });
        while (!started.get()) Thread.onSpinWait();
        // Idle the session reports its 2 bytes; 0 means the feeder is inside its call.
        while (!feeder.isDone() && native_sarnoviclient_get_all_wav_data_len(h) != 0) {
          Thread.onSpinWait();
        }
        native_sarnoviclient_finalizer(h);
        assertEquals(0, feeder.get(60, TimeUnit.SECONDS), "the call ran to its end");
        // Freed and unregistered (no session was created since, so the address is unused).
        assertEquals(0, native_sarnoviclient_get_all_wav_data_len(h));
        assertEquals(-1, native_sarnoviclient_resume(h, take, 2));
      }
    } finally {
      pool.shutdownNow();
    }
  }

  /**
   * Two threads feeding one session at once: a call that arrives while the other thread is
   * inside is refused (-1) and takes nothing, so the take is the accepted blocks whole, never an
   * interleaving of the two threads' audio.
   */
  @Test
  void twoThreadsOnOneSessionNeverInterleave() throws Exception {
    long h = native_sarnoviclient_init();
    try {
      native_sarnoviclient_set_type(h, TYPE_LANDMARK_AND_HUMMING);
      byte[][] blocks = new byte[2][4000];
      Arrays.fill(blocks[0], (byte) 1);
      Arrays.fill(blocks[1], (byte) 2);
      AtomicInteger refused = new AtomicInteger();
      ExecutorService pool = Executors.newFixedThreadPool(2);
      try {
        List<Future<?>> f = new ArrayList<>();
        for (int t = 0; t < 2; t++) {
          byte[] b = blocks[t];
          f.add(pool.submit(() -> {
            for (int i = 0; i < 30; i++) {
              if (native_sarnoviclient_resume(h, b, b.length) != 0) refused.incrementAndGet();
            }
          }));
        }
        for (Future<?> x : f) x.get(300, TimeUnit.SECONDS);
      } finally {
        pool.shutdownNow();
      }
      byte[] take = native_sarnoviclient_get_all_wav_data(h);
      assertEquals((60 - refused.get()) * 4000, take.length, "only refused blocks are missing");
      for (int off = 0; off < take.length; off += 4000) {
        byte first = take[off];
        for (int i = 0; i < 4000; i++) assertEquals(first, take[off + i], "block at " + off);
      }
    } finally {
      native_sarnoviclient_finalizer(h);
    }
  }

  @Test
  void parallelSessionsAndOneShotsGiveTheSingleThreadedResults() throws Exception {
    byte[][] in = inputs();
    List<List<byte[]>> sessionWant = new ArrayList<>();
    for (byte[] pcm : in) sessionWant.add(driveTypeZero(pcm));
    assertNotNull(sessionWant.get(0).get(2), "the hummed input gives humming records");
    byte[] music = music();
    List<Object> oneShotWant = oneShots(music);

    ExecutorService pool = Executors.newFixedThreadPool(SESSION_THREADS + ONE_SHOT_THREADS + 1);
    AtomicBoolean done = new AtomicBoolean();
    try {
      Future<?> toggler = pool.submit(() -> {
        int v = 0;
        while (!done.get()) {
          native_sarnoviclient_set_log_status(v ^= 1);
          Thread.onSpinWait();
        }
        native_sarnoviclient_set_log_status(0);
      });
      List<Future<?>> work = new ArrayList<>();
      for (int t = 0; t < SESSION_THREADS; t++) {
        int which = t % in.length;
        work.add(pool.submit(() -> {
          for (int r = 0; r < ROUNDS; r++) {
            assertSame(sessionWant.get(which), driveTypeZero(in[which]), "session " + which);
          }
          return null;
        }));
      }
      for (int t = 0; t < ONE_SHOT_THREADS; t++) {
        work.add(pool.submit(() -> {
          for (int r = 0; r < 4; r++) assertSame(oneShotWant, oneShots(music), "one-shot calls");
          return null;
        }));
      }
      for (Future<?> f : work) f.get(300, TimeUnit.SECONDS);
      done.set(true);
      toggler.get(10, TimeUnit.SECONDS);
    } finally {
      done.set(true);
      pool.shutdownNow();
      native_sarnoviclient_set_log_status(0);
    }
  }
}
