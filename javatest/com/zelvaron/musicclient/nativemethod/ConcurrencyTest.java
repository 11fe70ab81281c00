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
