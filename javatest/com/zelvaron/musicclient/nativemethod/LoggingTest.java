package com.zelvaron.musicclient.nativemethod;

import static com.zelvaron.musicclient.nativemethod.Fixtures.*;
import static com.zelvaron.musicclient.nativemethod.SarnoviClientSessionWrapper.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvaron.musicclient.jnitest.NativeTestSupport;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import org.junit.jupiter.api.Test;

/** The diagnostic lines of the native methods, with the switch on and off. */
class LoggingTest {
  private static final class Case {
    final String name;
    final Callable<Object> call;
    final List<String> lines;

    Case(String name, Callable<Object> call, String... lines) {
      this.name = name;
      this.call = call;
      this.lines = List.of(lines);
    }
  }

  /** Calls on a type-1 session holding one second of audio, and their exact lines. */
  private static List<Case> cases(long h, long h2) {
    byte[] block = Arrays.copyOf(music(), 16000);
    byte[] key = hex("00112233445566778899aabbccddeeff");
    List<Case> c = new ArrayList<>();
    c.add(new Case("finalizer(0)", () -> call(() -> native_sarnoviclient_finalizer(0)),
        "finalizer sessionHandler == 0"));
    c.add(new Case("set_type(0)", () -> call(() -> native_sarnoviclient_set_type(0, 1)),
        "set_type sessionHandler == 0"));
    c.add(new Case("set_type(7)", () -> call(() -> native_sarnoviclient_set_type(h2, 7)),
        "set_type type=7"));
    c.add(new Case("set_config(null)", () -> call(() -> native_sarnoviclient_set_config(h, null)),
        "inConfig == NULL || inConfigLen != 8"));
    c.add(new Case("set_config(7)",
        () -> call(() -> native_sarnoviclient_set_config(h, new int[] {40, 15, 6, 6, 6, 6, 0})),
        "inConfig == NULL || inConfigLen != 8"));
    c.add(new Case("set_config(8)",
        () -> call(() -> native_sarnoviclient_set_config(h,
            new int[] {40, 15, 6, 6, 6, 6, 0, 256})),
        "40:15:6:6:6:6:0:256\n"));
    c.add(new Case("set_config(handle 0)",
        () -> call(() -> native_sarnoviclient_set_config(0, new int[8]))));
    c.add(new Case("resume(0)", () -> native_sarnoviclient_resume(0, block, 2),
        "resume sessionHandler == 0)"));
    c.add(new Case("resume(null)", () -> native_sarnoviclient_resume(h2, null, 2),
        "resume pcm=null pcmLen = 0"));
    c.add(new Case("resume(count 0)", () -> native_sarnoviclient_resume(h2, block, 0),
        "resume pcm=null pcmLen = 0"));
    c.add(new Case("resume(count > length)",
        () -> native_sarnoviclient_resume(h2, block, block.length + 1),
        "resume pcm=null pcmLen = 0"));
    c.add(new Case("stop(0)", () -> call(() -> native_sarnoviclient_stop(0)),
        "stop sessionHandler == 0)"));
    c.add(new Case("stop(type 1)", () -> call(() -> native_sarnoviclient_stop(h))));
    c.add(new Case("encode(0)", () -> native_sarnoviclient_encode(0, 0, 0),
        "encode sessionHandler == 0"));
    c.add(new Case("encode(kind 2)", () -> native_sarnoviclient_encode(h, 2, 0),
        "current_type type=1", "encode type error! type=2"));
    c.add(new Case("encode(kind 1, no record)", () -> native_sarnoviclient_encode(h, 1, 0),
        "current_type type=1", "getQbh mQbhCount <= 0\n", "get error! type=1, encDataLen=0"));
    c.add(new Case("encode(kind 0, 3 s of a 1 s take)", () -> native_sarnoviclient_encode(h, 0, 3),
        "current_type type=1", "utils pcm_len=8000\n", "memcpy pcm_len=16000 before\n",
        "memcpy pcm_len=16000  end\n", "getExt this->mWavLen=8000 curWavLen=8000 time=3\n",
        "40:15:6:6:6:6:0\n"));
    c.add(new Case("get_all_wav_data", () -> native_sarnoviclient_get_all_wav_data(h),
        "curBufLen=16000"));
    c.add(new Case("get_all_wav_data_len", () -> native_sarnoviclient_get_all_wav_data_len(h)));
    c.add(new Case("gen_nice_matrix", () -> native_gen_nice_matrix(block, 8000, null),
        "utils pcm_len=4000\n", "memcpy pcm_len=8000 before\n", "memcpy pcm_len=8000  end\n"));
    c.add(new Case("nice_enc", () -> native_nice_enc(block, 16, key, 16), "set_key"));
    c.add(new Case("gen_sig", () -> native_gen_sig("abc")));
    c.add(new Case("split_fd", () -> native_split_fd(new byte[16], 100)));
    return c;
  }

  private static Object call(Runnable r) {
    r.run();
    return null;
  }

  @Test
  void everyLineIsExactWithLoggingOn() throws Exception {
    long h = session(TYPE_LANDMARK, Arrays.copyOf(music(), 16000));
    long h2 = native_sarnoviclient_init();
    try {
      for (Case c : cases(h, h2)) {
        assertEquals(c.lines, logged(c.call), c.name);
      }
    } finally {
      native_sarnoviclient_finalizer(h);
      native_sarnoviclient_finalizer(h2);
    }
  }

  @Test
  void nothingIsLoggedWithLoggingOff() throws Exception {
    long h = session(TYPE_LANDMARK, Arrays.copyOf(music(), 16000));
    long h2 = native_sarnoviclient_init();
    NativeTestSupport.installLogCapture();
    try {
      native_sarnoviclient_set_log_status(0);
      for (Case c : cases(h, h2)) c.call.call();
      Fixtures.driveTypeZero(hum());
      assertEquals(List.of(), NativeTestSupport.takeLines());
    } finally {
      NativeTestSupport.removeLogCapture();
      native_sarnoviclient_finalizer(h);
      native_sarnoviclient_finalizer(h2);
    }
  }

  @Test
  void hummingSessionLogsItsPasses() throws Exception {
    List<String> lines = logged(() -> Fixtures.driveTypeZero(hum()));
    // Fed in 4096-byte blocks, the first pass runs once the take first exceeds 24000
    // samples: after twelve blocks, at 24576.
    assertTrue(lines.contains("resume genQhhFp curent wav len=24576\n"), lines.toString());
    int len = hum().length / 2;
    assertTrue(lines.contains("stop genQhhFp curent wav len=" + len + "\n"), lines.toString());
    assertTrue(lines.stream().anyMatch(l -> l.matches("getQbh mQbhCount=\\d  mQbhSearchedCount=0\n")),
        lines.toString());
  }
}
