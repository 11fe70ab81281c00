package com.zelvaron.musicclient.nativemethod;

import static com.zelvaron.musicclient.nativemethod.Fixtures.*;
import static com.zelvaron.musicclient.nativemethod.SarnoviClientSessionWrapper.*;
import static org.junit.jupiter.api.Assertions.*;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;

/**
 * Hostile calls from Java for every native method: null and empty arrays, lengths of -1, 0, the
 * array length + 1, Integer.MAX_VALUE and Integer.MIN_VALUE, handle 0, extreme seconds and limits,
 * configs of 0, 1, 7, 8 and 9 values and types around the clamp. Each gives its documented result,
 * and (run under -Xcheck:jni) no JNI warning.
 */
class HostileCallsTest {
  private static final int MAX = Integer.MAX_VALUE;
  private static final int MIN = Integer.MIN_VALUE;

  private static long live;  // type 1, one second of music
  private static byte[] second;  // that second
  private static byte[] print;  // its print
  private static byte[] key;
  private static byte[] data;
  private static byte[] text;  // data encrypted with key

  @BeforeAll
  static void setUp() {
    second = Arrays.copyOf(music(), 16000);
    live = session(TYPE_LANDMARK, second);
    print = native_sarnoviclient_encode(live, 0, 0);
    key = hex("00112233445566778899aabbccddeeff");
    data = ascii("sixteen byte msg and a bit");
    text = native_nice_enc(data, data.length, key, key.length);
  }

  @AfterAll
  static void tearDown() {
    native_sarnoviclient_finalizer(live);
  }

  private final List<DynamicTest> cases = new ArrayList<>();

  private void expect(String name, Callable<Object> call, Consumer<Object> check) {
    cases.add(DynamicTest.dynamicTest(name, () -> check.accept(call.call())));
  }

  private void expectNull(String name, Callable<Object> call) {
    expect(name, call, r -> assertTrue(r == null, () -> "expected null, got " + describe(r)));
  }

  private void expectMinusOne(String name, Callable<Object> call) {
    expect(name, call, r -> assertEquals(-1, r));
  }

  private void expectEmpty(String name, Callable<Object> call) {
    expect(name, call, r -> assertEquals(0, ((byte[]) r).length));
  }

  private void expectBytes(String name, byte[] want, Callable<Object> call) {
    expect(name, call, r -> assertTrue(r instanceof byte[] && Arrays.equals(want, (byte[]) r),
        () -> "expected " + describe(want) + ", got " + describe(r)));
  }

  private static String describe(Object r) {
    if (r instanceof byte[]) {
      byte[] b = (byte[]) r;
      return "byte[" + b.length + "] (hash " + Arrays.hashCode(b) + ")";
    }
    return String.valueOf(r);
  }

  /** A call that returns nothing and must leave the live session as it was. */
  private void expectNoEffect(String name, Runnable call) {
    cases.add(DynamicTest.dynamicTest(name, () -> {
      String config = storedConfig(live);
      int type = storedType(live);
      call.run();
      assertEquals(config, storedConfig(live));
      assertEquals(type, storedType(live));
      assertArrayEquals(second, native_sarnoviclient_get_all_wav_data(live));
    }));
  }

  /** Every session method on a handle that is not a live session: failure, no effect. */
  private static void checkDeadHandle(long h, byte[] block) throws Exception {
    native_sarnoviclient_finalizer(h);  // a second finalizer does nothing
    native_sarnoviclient_set_type(h, 2);
    native_sarnoviclient_set_config(h, new int[] {1, 1, 1, 1, 1, 1, 1, 1});
    native_sarnoviclient_stop(h);
    assertEquals(-1, native_sarnoviclient_resume(h, block, block.length));
    assertNull(native_sarnoviclient_encode(h, 0, 0));
    assertNull(native_sarnoviclient_encode(h, 1, 0));
    assertNull(native_sarnoviclient_encode(h, 2, 0), "not even the empty array of an odd kind");
    assertEquals(0, native_sarnoviclient_get_all_wav_data_len(h));
    assertNull(native_sarnoviclient_get_all_wav_data(h));
    native_sarnoviclient_finalizer(h);
    // No line names a session that does not exist.
    assertEquals(List.of(), logged(() -> {
      native_sarnoviclient_set_type(h, 0);
      return native_sarnoviclient_encode(h, 0, 0);
    }));
  }

  /** The five lengths around an array of length n that must all be refused. */
  private static int[] badLengths(int n) {
    return new int[] {-1, 0, n + 1, MAX, MIN};
  }

  @TestFactory
  Stream<DynamicTest> everyMethodRefusesHostileInput() {
    byte[] empty = new byte[0];
    byte[] block = Arrays.copyOf(second, 4096);

    // Session methods with handle 0.
    expectNoEffect("finalizer(0)", () -> native_sarnoviclient_finalizer(0));
    expectNoEffect("set_type(0, 2)", () -> native_sarnoviclient_set_type(0, 2));
    expectNoEffect("set_config(0, 8 values)",
        () -> native_sarnoviclient_set_config(0, new int[] {1, 1, 1, 1, 1, 1, 1, 1}));
    expectMinusOne("resume(0, block, 4096)", () -> native_sarnoviclient_resume(0, block, 4096));
    expectNoEffect("stop(0)", () -> native_sarnoviclient_stop(0));
    expectNull("encode(0, 0, 0)", () -> native_sarnoviclient_encode(0, 0, 0));
    expectNull("encode(0, 1, 0)", () -> native_sarnoviclient_encode(0, 1, 0));
    expect("get_all_wav_data_len(0)", () -> native_sarnoviclient_get_all_wav_data_len(0),
        r -> assertEquals(0, r));
    expectNull("get_all_wav_data(0)", () -> native_sarnoviclient_get_all_wav_data(0));

    // Handles that are not a live session: finalized ones (finalizer twice, every method
    // after finalizer) and invented ones. Each gets its method's failure result; before the
    // live-session registry they crashed the process or freed memory twice.
    cases.add(DynamicTest.dynamicTest("every method on a finalized handle fails", () -> {
      long h = native_sarnoviclient_init();
      assertEquals(0, native_sarnoviclient_resume(h, block, block.length));
      native_sarnoviclient_finalizer(h);
      // No session is created between here and the end, so the address is not reused.
      checkDeadHandle(h, block);
    }));
    for (long h : new long[] {1, -1, 4096, 0x7fff_0000_1000L, Long.MAX_VALUE, Long.MIN_VALUE}) {
      cases.add(DynamicTest.dynamicTest("every method on invented handle " + h + " fails",
          () -> checkDeadHandle(h, block)));
    }

    // The pause of settings slot 6: negative is none (it was cast to unsigned: -1 slept
    // 71.6 minutes per frame), so these return at once with the default print.
    byte[] second10 = Arrays.copyOf(music(), 16000);
    byte[] plain = native_gen_nice_matrix(second10, second10.length, null);
    for (int us : new int[] {-1, MIN}) {
      expectBytes("gen_nice_matrix(7 slots, pause " + us + ")", plain,
          () -> native_gen_nice_matrix(second10, second10.length, new int[] {40, 15, 6, 6, 6, 6, us}));
      cases.add(DynamicTest.dynamicTest("encode after set_config with pause " + us, () -> {
        long h = session(TYPE_LANDMARK, second10);
        try {
          native_sarnoviclient_set_config(h, new int[] {40, 15, 6, 6, 6, 6, us, 0});
          assertArrayEquals(plain, native_sarnoviclient_encode(h, 0, 0));
        } finally {
          native_sarnoviclient_finalizer(h);
        }
      }));
    }

    // set_config: anything but exactly 8 values leaves the settings unchanged.
    expectNoEffect("set_config(null)", () -> native_sarnoviclient_set_config(live, null));
    for (int n : new int[] {0, 1, 7, 9}) {
      int[] cfg = new int[n];
      Arrays.fill(cfg, 3);
      expectNoEffect("set_config(" + n + " values)",
          () -> native_sarnoviclient_set_config(live, cfg));
    }
    cases.add(DynamicTest.dynamicTest("set_config(8 values) and back", () -> {
      native_sarnoviclient_set_config(live, new int[] {MIN, MAX, -1, 0, 1, MAX, 0, MIN});
      assertEquals(MIN + ":" + MAX + ":-1:0:1:" + MAX + ":0", storedConfig(live));
      native_sarnoviclient_set_config(live, new int[] {40, 15, 6, 6, 6, 6, 0, 0});
      assertEquals("40:15:6:6:6:6:0", storedConfig(live));
    }));

    // set_type around the clamp.
    int[][] types = {{-1, 1}, {0, 0}, {1, 1}, {2, 2}, {3, 1}, {255, 1}, {256, 1}, {MIN, 1}, {MAX, 1}};
    for (int[] t : types) {
      cases.add(DynamicTest.dynamicTest("set_type(" + t[0] + ") stores " + t[1], () -> {
        long h = native_sarnoviclient_init();
        try {
          native_sarnoviclient_set_type(h, t[0]);
          assertEquals(t[1], storedType(h));
        } finally {
          native_sarnoviclient_finalizer(h);
        }
      }));
    }

    // resume: every refused call leaves the take as it was.
    expectMinusOne("resume(null, 4096)", () -> native_sarnoviclient_resume(live, null, 4096));
    expectMinusOne("resume(empty, 0)", () -> native_sarnoviclient_resume(live, empty, 0));
    expectMinusOne("resume(empty, 1)", () -> native_sarnoviclient_resume(live, empty, 1));
    for (int n : badLengths(block.length)) {
      expectMinusOne("resume(4096 bytes, " + n + ")",
          () -> native_sarnoviclient_resume(live, block, n));
    }
    cases.add(DynamicTest.dynamicTest("refused resumes appended nothing",
        () -> assertArrayEquals(second, native_sarnoviclient_get_all_wav_data(live))));

    // encode: unknown kinds give an empty array; seconds out of range mean the whole take.
    for (int kind : new int[] {-1, 2, 3, MAX, MIN}) {
      expectEmpty("encode(kind " + kind + ")", () -> native_sarnoviclient_encode(live, kind, 0));
    }
    for (int s : new int[] {-1, MIN, 2, MAX}) {
      expectBytes("encode(0, seconds " + s + ")", print,
          () -> native_sarnoviclient_encode(live, 0, s));
    }
    expectNull("encode(1, seconds MIN) without records",
        () -> native_sarnoviclient_encode(live, 1, MIN));

    // resample.
    expectNull("resample(null)", () -> native_resample(null, 4096, 8000, 1, true));
    expectNull("resample(empty, 0)", () -> native_resample(empty, 0, 8000, 1, true));
    expectNull("resample(empty, 2)", () -> native_resample(empty, 2, 8000, 1, true));
    for (int n : badLengths(block.length)) {
      expectNull("resample(4096 bytes, " + n + ")",
          () -> native_resample(block, n, 8000, 1, true));
    }
    for (int ch : new int[] {0, 3, -1, MAX, MIN}) {
      expectNull("resample(channels " + ch + ")", () -> native_resample(block, 4096, 8000, ch, true));
    }
    expectNull("resample(rate -1)", () -> native_resample(block, 4096, -1, 1, true));
    expectNull("resample(rate MIN)", () -> native_resample(block, 4096, MIN, 1, true));
    for (int rate : new int[] {0, 1, 181, 182, 192000, MAX}) {
      // Rates without a documented result: no crash, and a whole number of samples.
      expect("resample(rate " + rate + ")", () -> native_resample(block, 4096, rate, 1, true),
          r -> assertTrue(r == null || ((byte[]) r).length % 2 == 0));
    }
    // gen_sig.
    expectNull("gen_sig(null)", () -> native_gen_sig(null));
    expect("gen_sig(\"\")", () -> native_gen_sig(""), r -> assertEquals("", r));
    expect("gen_sig(embedded NUL)", () -> native_gen_sig("a\u0000b"),
        r -> assertTrue(((String) r).matches("[0-9A-F]{32}")));
    expect("gen_sig(1 MB)", () -> native_gen_sig("x".repeat(1 << 20)),
        r -> assertTrue(((String) r).matches("[0-9A-F]{32}")));

    // gen_nice_matrix.
    byte[] byDefault = native_gen_nice_matrix(second, second.length, null);
    expectNull("gen_nice_matrix(null)", () -> native_gen_nice_matrix(null, 4096, null));
    expectNull("gen_nice_matrix(empty, 0)", () -> native_gen_nice_matrix(empty, 0, null));
    expectNull("gen_nice_matrix(empty, 2)", () -> native_gen_nice_matrix(empty, 2, null));
    expectNull("gen_nice_matrix(1 byte)", () -> native_gen_nice_matrix(second, 1, null));
    for (int n : badLengths(second.length)) {
      expectNull("gen_nice_matrix(" + second.length + " bytes, " + n + ")",
          () -> native_gen_nice_matrix(second, n, null));
    }
    for (int n : new int[] {0, 1, 7, 8, 9}) {
      int[] cfg = Arrays.copyOf(new int[] {40, 15, 6, 6, 6, 6, 0, 255, 1}, n);
      expectBytes("gen_nice_matrix(config of " + n + ")", byDefault,
          () -> native_gen_nice_matrix(second, second.length, cfg));
    }
    expectBytes("gen_nice_matrix(print of the session)", print,
        () -> native_gen_nice_matrix(second, second.length, null));

    // nice_enc and nice_dec.
    expectNull("nice_enc(null data)", () -> native_nice_enc(null, 8, key, 16));
    expectNull("nice_enc(null key)", () -> native_nice_enc(data, 8, null, 16));
    expectNull("nice_enc(empty data)", () -> native_nice_enc(empty, 0, key, 16));
    expectNull("nice_enc(empty key)", () -> native_nice_enc(data, 8, empty, 0));
    expectNull("nice_dec(null text)", () -> native_nice_dec(null, 16, key, 16));
    expectNull("nice_dec(null key)", () -> native_nice_dec(text, 16, null, 16));
    expectNull("nice_dec(empty text)", () -> native_nice_dec(empty, 0, key, 16));
    expectNull("nice_dec(empty key)", () -> native_nice_dec(text, 16, empty, 0));
    for (int n : badLengths(data.length)) {
      expectNull("nice_enc(length " + n + ")", () -> native_nice_enc(data, n, key, 16));
    }
    for (int n : badLengths(text.length)) {
      expectNull("nice_dec(length " + n + ")", () -> native_nice_dec(text, n, key, 16));
    }
    for (int n : badLengths(key.length)) {
      expectNull("nice_enc(key length " + n + ")", () -> native_nice_enc(data, 8, key, n));
      expectNull("nice_dec(key length " + n + ")", () -> native_nice_dec(text, 16, key, n));
    }
    expectBytes("nice_enc(1-byte key): no rounds, halves exchanged", ascii("3536373831323334"),
        () -> native_nice_enc(ascii("12345678"), 8, key, 1));
    expectBytes("nice_dec(full lengths)", data,
        () -> native_nice_dec(text, text.length, key, key.length));
    for (int n : new int[] {1, 15, 17, text.length - 1}) {
      // Text that is not a whole number of blocks has no documented plaintext: no crash.
      expect("nice_dec(length " + n + ")", () -> native_nice_dec(text, n, key, 16),
          r -> assertNotNull(r));
    }

    // set_log_status: any value is taken.
    for (int v : new int[] {MIN, -1, 2, MAX}) {
      cases.add(DynamicTest.dynamicTest("set_log_status(" + v + ") switches logging on", () -> {
        List<String> lines = logged(() -> {
          native_sarnoviclient_set_log_status(v);
          native_sarnoviclient_stop(0);
          return null;
        });
        assertEquals(List.of("stop sessionHandler == 0)"), lines);
      }));
    }

    // split_fd.
    expectNull("split_fd(null)", () -> native_split_fd(null, 1000));
    expectNull("split_fd(empty)", () -> native_split_fd(empty, 1000));
    expectNull("split_fd(7 bytes)", () -> native_split_fd(Arrays.copyOf(print, 7), MAX));
    for (int limit : new int[] {0, -1, MIN}) {
      expectNull("split_fd(limit " + limit + ")", () -> native_split_fd(print, limit));
    }
    expectBytes("split_fd(limit MAX)", print, () -> native_split_fd(print, MAX));
    expectBytes("split_fd(limit MAX) drops a trailing partial record", print,
        () -> native_split_fd(Arrays.copyOf(print, print.length + 5), MAX));

    return cases.stream();
  }
}
