package com.zelvaron.musicclient.nativemethod;

/**
 * The one-shot native services with whole-array arguments. They keep no state and may be called
 * from any thread. Every method returns null where the native method does.
 */
public final class SarnoviServices {
  private SarnoviServices() {}

  /**
   * Conditions 16-bit PCM to little-endian mono at 8000 Hz.
   *
   * @param pcm samples, mono or interleaved stereo
   * @param sampleRate input rate in Hz
   * @param channels 1 or 2
   * @param littleEndian byte order of {@code pcm}
   * @return the conditioned samples, or null when refused
   */
  public static byte[] resample(byte[] pcm, int sampleRate, int channels, boolean littleEndian) {
    return SarnoviClientSessionWrapper.native_resample(
        pcm, pcm.length, sampleRate, channels, littleEndian);
  }

  /**
   * Landmark print of 16-bit little-endian mono PCM at 8000 Hz.
   *
   * @param config settings (slots 0 to 6 are taken), or null for the defaults
   * @return the print, or null when none can be made (fewer than 4000 samples, silence)
   */
  public static LandmarkPrint landmarkPrint(byte[] pcm, int[] config) {
    byte[] b = SarnoviClientSessionWrapper.native_gen_nice_matrix(pcm, pcm.length, config);
    return b == null ? null : new LandmarkPrint(b);
  }

  /** Request signature of a text: 32 upper-case hex digits, empty for an empty text. */
  public static String sign(String text) {
    return SarnoviClientSessionWrapper.native_gen_sig(text);
  }

  /** ICE encryption to upper-case hexadecimal ASCII text. */
  public static byte[] encrypt(byte[] data, byte[] key) {
    return SarnoviClientSessionWrapper.native_nice_enc(data, data.length, key, key.length);
  }

  /** ICE decryption of {@link #encrypt}'s text; the plaintext ends at its first zero byte. */
  public static byte[] decrypt(byte[] hexText, byte[] key) {
    return SarnoviClientSessionWrapper.native_nice_dec(hexText, hexText.length, key, key.length);
  }

  /** Switches the library's diagnostic lines (Android log, tag sarnoviclientsession). */
  public static void setLogging(boolean on) {
    SarnoviClientSessionWrapper.native_sarnoviclient_set_log_status(on ? 1 : 0);
  }
}
