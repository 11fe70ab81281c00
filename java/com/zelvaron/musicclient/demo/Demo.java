package com.zelvaron.musicclient.demo;

import com.zelvaron.musicclient.nativemethod.HummingQuery;
import com.zelvaron.musicclient.nativemethod.LandmarkPrint;
import com.zelvaron.musicclient.nativemethod.SarnoviClientSessionWrapper;
import com.zelvaron.musicclient.nativemethod.SarnoviServices;
import com.zelvaron.musicclient.nativemethod.SarnoviSession;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;

/**
 * End-to-end run of the library through its JNI methods, as a recording app would drive it.
 *
 * <p>Usage: {@code java -Dsarnovi.library=/abs/libSarnoviClient.so -cp sarnovi-client.jar
 * com.zelvaron.musicclient.demo.Demo AUDIO [RATE CHANNELS]}. AUDIO is a WAV file (16-bit PCM) or
 * raw 16-bit little-endian PCM (8000 Hz mono unless RATE and CHANNELS say otherwise); audio that is
 * not 8000 Hz mono is converted with {@code native_resample} first.
 *
 * <p>The payload key comes from the system property {@code sarnovi.demo.key} or the environment
 * variable {@code SARNOVI_DEMO_KEY} (hexadecimal), or from the file that {@code
 * sarnovi.demo.keyfile} / {@code SARNOVI_DEMO_KEY_FILE} names (hexadecimal text). It is never
 * printed.
 */
public final class Demo {
  private static final int BLOCK = 4096;
  private static final int CUT_MS = 5000;

  private Demo() {}

  /** The audio as 16-bit samples with its format. */
  private static final class Audio {
    byte[] pcm;
    int rate = 8000;
    int channels = 1;
  }

  public static void main(String[] args) throws IOException {
    if (args.length != 1 && args.length != 3) {
      System.err.println("usage: Demo AUDIO.wav|AUDIO.pcm [RATE CHANNELS]");
      System.exit(2);
    }
    Path file = Path.of(args[0]);
    Audio in = read(file);
    if (args.length == 3) {
      in.rate = Integer.parseInt(args[1]);
      in.channels = Integer.parseInt(args[2]);
    }
    byte[] key = demoKey();

    System.out.println("== libSarnoviClient Java demo (JNI) ==");
    System.out.printf(Locale.ROOT, "input         %s: %d Hz, %d channel(s), %.2f s%n",
        file.getFileName(), in.rate, in.channels,
        in.pcm.length / 2.0 / in.channels / in.rate);
    byte[] pcm = in.pcm;
    if (in.rate != 8000 || in.channels != 1) {
      pcm = SarnoviServices.resample(in.pcm, in.rate, in.channels, true);
      if (pcm == null) fail("native_resample refused the input");
      System.out.printf(Locale.ROOT, "resampled     native_resample -> %d bytes at 8000 Hz mono%n",
          pcm.length);
    }

    try (SarnoviSession session = SarnoviSession.open(SarnoviSession.Type.LANDMARK_AND_HUMMING)) {
      int accepted = 0;
      int refused = 0;
      byte[] block = new byte[BLOCK];
      for (int off = 0; off < pcm.length; off += BLOCK) {
        int n = Math.min(BLOCK, pcm.length - off);
        System.arraycopy(pcm, off, block, 0, n);
        if (session.feed(block, 0, n) == SarnoviSession.FeedResult.ACCEPTED) {
          accepted++;
        } else {
          refused++;
        }
      }
      session.stop();
      System.out.printf(Locale.ROOT,
          "session       type 0, fed %d blocks of %d bytes (%d accepted, %d refused), "
              + "buffered %.2f s%n",
          accepted + refused, BLOCK, accepted, refused, session.recordedBytes() / 16000.0);

      LandmarkPrint print = session.landmarkQuery(0);
      if (print == null) {
        System.out.println("landmark      no print (too little audio)");
      } else {
        System.out.printf(Locale.ROOT, "landmark      %d bytes, %d records, %d ms to %d ms%n",
            print.toBytes().length, print.size(), print.timeMs(0),
            print.timeMs(print.size() - 1));
        for (int i = 0; i < Math.min(3, print.size()); i++) {
          System.out.printf(Locale.ROOT, "              record %d: bin %4d (%7.1f Hz) at %5d ms, "
              + "energy %.4g%n", i, print.freq(i), print.freq(i) * 3.90625, print.timeMs(i),
              print.energy(i));
        }
        LandmarkPrint cut = print.cutAt(CUT_MS);
        if (cut == null) {
          System.out.printf(Locale.ROOT, "cut at %d ms  nothing within the limit%n", CUT_MS);
        } else {
          System.out.printf(Locale.ROOT,
              "cut at %d ms  native_split_fd keeps %d of %d records (%d bytes), last at %d ms%n",
              CUT_MS, cut.size(), print.size(), cut.toBytes().length,
              cut.timeMs(cut.size() - 1));
        }
      }

      HummingQuery hum = session.hummingQuery();
      if (hum == null) {
        System.out.println("humming       no record");
      } else {
        System.out.printf(Locale.ROOT, "humming       %d record(s) of 130 floats (%d bytes)%n",
            hum.size(), hum.toBytes().length);
        for (int i = 0; i < hum.size(); i++) {
          float[] r = hum.record(i);
          int used = 0;
          for (float v : r) {
            if (v != 0.0f) used++;
          }
          System.out.printf(Locale.ROOT, "              record %d: %3d non-zero values, first %s%n",
              i, used, first(r, 4));
        }
        HummingQuery again = session.hummingQuery();
        System.out.printf(Locale.ROOT, "              fetched again: %d new record(s)%n",
            again == null ? 0 : again.size());
      }
    }

    String request = "{\"app\":\"demo\",\"query\":\"landmark\",\"cut_ms\":" + CUT_MS + "}";
    String sig = SarnoviServices.sign(request);
    System.out.printf(Locale.ROOT, "signature     native_gen_sig(%d-byte request) = %s%n",
        request.getBytes(StandardCharsets.UTF_8).length, sig);

    byte[] payload = ("demo payload: " + request).getBytes(StandardCharsets.UTF_8);
    byte[] hex = SarnoviServices.encrypt(payload, key);
    if (hex == null) fail("native_nice_enc failed");
    byte[] back = SarnoviServices.decrypt(hex, key);
    String head = new String(hex, 0, Math.min(16, hex.length), StandardCharsets.US_ASCII);
    System.out.printf(Locale.ROOT,
        "payload       %d bytes -> %d hex chars (%s...) with a %d-byte key; "
            + "decrypted back: %s%n",
        payload.length, hex.length, head, key.length,
        Arrays.equals(payload, back) ? "identical" : "DIFFERENT");
    Arrays.fill(key, (byte) 0);
    if (!Arrays.equals(payload, back)) fail("decryption did not give the payload back");
  }

  private static String first(float[] r, int n) {
    StringBuilder b = new StringBuilder("[");
    for (int i = 0; i < n && i < r.length; i++) {
      if (i > 0) b.append(", ");
      b.append(String.format(Locale.ROOT, "%.3f", r[i]));
    }
    return b.append(", ...]").toString();
  }

  private static void fail(String what) {
    System.err.println("demo: " + what);
    System.exit(1);
  }

  /** The key setting: a hex value from a property or variable, or a file holding hex text. */
  private static byte[] demoKey() throws IOException {
    String hex = setting("sarnovi.demo.key", "SARNOVI_DEMO_KEY");
    if (hex == null) {
      String path = setting("sarnovi.demo.keyfile", "SARNOVI_DEMO_KEY_FILE");
      if (path == null) {
        fail("no payload key: set SARNOVI_DEMO_KEY (hex) or SARNOVI_DEMO_KEY_FILE");
      }
      hex = Files.readString(Path.of(path), StandardCharsets.US_ASCII);
    }
    hex = hex.strip();
    if (hex.isEmpty() || hex.length() % 2 != 0 || !hex.matches("[0-9A-Fa-f]+")) {
      fail("the payload key must be an even number of hexadecimal digits");
    }
    byte[] key = new byte[hex.length() / 2];
    for (int i = 0; i < key.length; i++) {
      key[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
    }
    return key;
  }

  private static String setting(String property, String variable) {
    String v = System.getProperty(property);
    if (v == null || v.isEmpty()) v = System.getenv(variable);
    return v == null || v.isEmpty() ? null : v;
  }

  /** Reads a 16-bit PCM WAV file, or takes any other file as raw 8000 Hz mono PCM. */
  private static Audio read(Path file) throws IOException {
    byte[] all = Files.readAllBytes(file);
    Audio a = new Audio();
    ByteBuffer b = ByteBuffer.wrap(all).order(ByteOrder.LITTLE_ENDIAN);
    boolean riff = all.length >= 12
        && new String(all, 0, 4, StandardCharsets.US_ASCII).equals("RIFF")
        && new String(all, 8, 4, StandardCharsets.US_ASCII).equals("WAVE");
    if (!riff) {
      a.pcm = all;
      return a;
    }
    int pos = 12;
    boolean fmt = false;
    while (pos + 8 <= all.length) {
      String id = new String(all, pos, 4, StandardCharsets.US_ASCII);
      long size = Integer.toUnsignedLong(b.getInt(pos + 4));
      int body = pos + 8;
      if (id.equals("fmt ") && body + 16 <= all.length) {
        int format = Short.toUnsignedInt(b.getShort(body));
        a.channels = Short.toUnsignedInt(b.getShort(body + 2));
        a.rate = b.getInt(body + 4);
        int bits = Short.toUnsignedInt(b.getShort(body + 14));
        if ((format != 1 && format != 0xFFFE) || bits != 16) {
          fail("only 16-bit PCM WAV files are supported");
        }
        fmt = true;
      } else if (id.equals("data")) {
        if (!fmt) fail("WAV data chunk before its fmt chunk");
        int n = (int) Math.min(size, all.length - body);
        a.pcm = Arrays.copyOfRange(all, body, body + n);
        return a;
      }
      pos = (int) Math.min(all.length, body + size + (size & 1));
    }
    fail("WAV file without a data chunk");
    return a;
  }
}
