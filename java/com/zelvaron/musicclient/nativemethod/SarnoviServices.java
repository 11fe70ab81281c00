package com.zelvaron.musicclient.nativemethod;

import java.util.Objects;

/**
 * The one-shot native services with whole-array arguments. They keep no state and may be called
 * from any thread at once.
 *
 * <p>Results follow the rule of {@link SarnoviSession}: caller errors throw ({@link
 * NullPointerException}, {@link IllegalArgumentException}); {@code null} comes only from {@link
 * #resample} and {@link #landmarkPrint}, as stated there; empty input gives empty output; native
 * memory that cannot be had throws {@link OutOfMemoryError} where a result is owed.
 */
public final class SarnoviServices {
  /** Highest input rate {@link #resample} converts, in Hz. */
  public static final int MAX_SAMPLE_RATE = 2_048_000;

  private SarnoviServices() {}

  /**
   * Conditions 16-bit PCM to little-endian mono at 8000 Hz: byte order, stereo down-mix, DC
   * removal, rate conversion, normalisation to full scale.
   *
   * @param pcm samples, mono or interleaved stereo
   * @param sampleRate input rate, 1 to {@link #MAX_SAMPLE_RATE} Hz
   * @param channels 1 or 2
   * @param littleEndian byte order of {@code pcm}
   * @return the conditioned samples; empty when {@code pcm} holds no whole frame; null when the
   *     converter refuses the input: a rate below 496 Hz for a block of 4096 samples or more
   *     (shorter blocks convert from lower rates: 2048 samples from 251 Hz, 1000 from 123 Hz, 100
   *     from 13 Hz), or native memory ran out
   * @throws NullPointerException when {@code pcm} is null
   * @throws IllegalArgumentException when the rate or the channel count is out of range
   */
  public static byte[] resample(byte[] pcm, int sampleRate, int channels, boolean littleEndian) {
    Objects.requireNonNull(pcm, "pcm");
    if (sampleRate < 1 || sampleRate > MAX_SAMPLE_RATE) {
      throw new IllegalArgumentException(
          "sample rate must lie in 1.." + MAX_SAMPLE_RATE + " Hz, got " + sampleRate);
    }
    if (channels != 1 && channels != 2) {
      throw new IllegalArgumentException("channels must be 1 or 2, got " + channels);
    }
    if (pcm.length < 2 * channels) return new byte[0];
    return SarnoviClientSessionWrapper.native_resample(
        pcm, pcm.length, sampleRate, channels, littleEndian);
  }

  /**
   * Landmark print of 16-bit little-endian mono PCM at 8000 Hz with the default settings (only
   * the first 15 s are analysed).
   *
   * @param pcm the audio bytes
   * @return the print, or null when there is none to send: fewer than 4000 samples (0.5 s), audio
   *     without peaks, or native memory exhausted
   * @throws NullPointerException when {@code pcm} is null
   */
  public static LandmarkPrint landmarkPrint(byte[] pcm) {
    return landmarkPrint(pcm, ExtractionSettings.defaults());
  }

  /**
   * Landmark print with the given settings; see {@link #landmarkPrint(byte[])}.
   *
   * @param pcm the audio bytes
   * @param settings the extraction settings
   * @return the print, or null when there is none to send (also when the settings keep no record)
   * @throws NullPointerException when an argument is null
   */
  public static LandmarkPrint landmarkPrint(byte[] pcm, ExtractionSettings settings) {
    Objects.requireNonNull(pcm, "pcm");
    Objects.requireNonNull(settings, "settings");
    if (pcm.length == 0) return null;
    byte[] b =
        SarnoviClientSessionWrapper.native_gen_nice_matrix(pcm, pcm.length, settings.toArray());
    return b == null ? null : new LandmarkPrint(b);
  }

  /**
   * Request signature of a text, as {@link SarnoviClientSessionWrapper#native_gen_sig} makes it
   * (over the JVM's modified UTF-8 bytes of the text).
   *
   * @param text the request text
   * @return 32 upper-case hex digits; the empty string for an empty text; never null
   * @throws NullPointerException when {@code text} is null
   * @throws OutOfMemoryError when the native working memory cannot be had
   */
  public static String sign(String text) {
    Objects.requireNonNull(text, "text");
    String sig = SarnoviClientSessionWrapper.native_gen_sig(text);
    if (sig == null) throw new OutOfMemoryError("native memory for the signature");
    return sig;
  }

  /**
   * ICE encryption to upper-case hexadecimal ASCII text (ECB, zero padding to 8-byte blocks).
   *
   * @param data the plaintext
   * @param key the key, 1 byte or more (8 rounds per 8 bytes, at most 64 bytes are used)
   * @return the hex text, 2 x {@code data.length} rounded up to 16 characters; empty for empty
   *     data; never null
   * @throws NullPointerException when an argument is null
   * @throws IllegalArgumentException when the key is empty
   * @throws OutOfMemoryError when the native output buffer cannot be had
   */
  public static byte[] encrypt(byte[] data, byte[] key) {
    Objects.requireNonNull(data, "data");
    checkKey(key);
    if (data.length == 0) return new byte[0];
    byte[] out = SarnoviClientSessionWrapper.native_nice_enc(data, data.length, key, key.length);
    if (out == null) throw new OutOfMemoryError("native memory for the cipher text");
    return out;
  }

  /**
   * ICE decryption of {@link #encrypt}'s text.
   *
   * @param hexText upper-case hexadecimal text, a multiple of 16 characters
   * @param key the key
   * @return the plaintext up to its first zero byte (the padding vanishes; empty when the first
   *     byte is zero); empty for empty text; never null
   * @throws NullPointerException when an argument is null
   * @throws IllegalArgumentException when the key is empty, or the text is not upper-case hex of
   *     whole 16-character blocks
   * @throws OutOfMemoryError when the native output buffer cannot be had
   */
  public static byte[] decrypt(byte[] hexText, byte[] key) {
    Objects.requireNonNull(hexText, "hexText");
    checkKey(key);
    if (hexText.length % 16 != 0) {
      throw new IllegalArgumentException(
          "cipher text must be whole 16-character blocks, got " + hexText.length + " characters");
    }
    for (int i = 0; i < hexText.length; i++) {
      byte c = hexText[i];
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
        throw new IllegalArgumentException("cipher text is not upper-case hex at index " + i);
      }
    }
    if (hexText.length == 0) return new byte[0];
    byte[] out =
        SarnoviClientSessionWrapper.native_nice_dec(hexText, hexText.length, key, key.length);
    if (out == null) throw new OutOfMemoryError("native memory for the plaintext");
    return out;
  }

  /**
   * Switches the library's diagnostic lines (Android log, tag sarnoviclientsession, debug
   * priority) for the whole process.
   *
   * @param on true to switch them on
   */
  public static void setLogging(boolean on) {
    SarnoviClientSessionWrapper.native_sarnoviclient_set_log_status(on ? 1 : 0);
  }

  private static void checkKey(byte[] key) {
    Objects.requireNonNull(key, "key");
    if (key.length == 0) throw new IllegalArgumentException("key is empty");
  }
}
