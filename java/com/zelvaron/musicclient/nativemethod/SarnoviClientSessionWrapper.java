package com.zelvaron.musicclient.nativemethod;

/**
 * The native methods of {@code libSarnoviClient.so}, the audio-query library of the recognition
 * app.
 *
 * <p>Loading this class loads the library: {@code System.loadLibrary("SarnoviClient")}, or, when
 * the system property {@code sarnovi.library} names a file, {@code System.load} of that absolute
 * path (handy for desktop runs against a build tree).
 *
 * <h2>Two kinds of query</h2>
 *
 * <ul>
 *   <li><b>Landmark query</b> (query kind 0): the strongest local maxima of a power spectrogram of
 *       8000 Hz mono audio, at most the first 15 seconds. The <em>print</em> is a packed sequence of
 *       8-byte little-endian records, no header:
 *       <pre>
 * offset 0  u16  freq    frequency bin 0..1023 (bin k is k * 3.90625 Hz)
 * offset 2  u16  time    frame index; frame t starts at t * 20 ms
 * offset 4  f32  energy  spectral power of the peak, greater than 0
 *       </pre>
 *       Records are in ascending {@code time}, then ascending {@code freq}; the record count is the
 *       byte length divided by 8. With the default settings a print holds at most 6 records per
 *       second in each of the four bands (bins 0-255, 256-511, 512-767, 768-1023).
 *   <li><b>Humming query</b> (query kind 1): one <em>record</em> per sung or hummed phrase, 130
 *       little-endian 32-bit floats (520 bytes), no header. Records are concatenated in the order
 *       they were produced; a session produces at most six.
 * </ul>
 *
 * <h2>Sessions</h2>
 *
 * <p>{@link #native_sarnoviclient_init()} creates a session and returns its handle (0 when it
 * cannot be created). A session buffers at most 15 seconds (120000 samples) of 16-bit little-endian
 * mono PCM at 8000 Hz, fed with {@link #native_sarnoviclient_resume}. Its <em>type</em> decides
 * which queries it produces:
 *
 * <ul>
 *   <li>0: landmark and humming (humming records are built while the audio arrives, about every 3
 *       seconds, and in a final pass at {@link #native_sarnoviclient_stop});
 *   <li>1: landmark only, the type of a new session;
 *   <li>2: humming only (a landmark query is refused).
 * </ul>
 *
 * <p>A session must be driven by one thread at a time; different sessions and the one-shot methods
 * may run on any threads at once. A call on a session while another thread is inside a call on the
 * same session is refused with the method's failure result (below) and changes nothing; {@link
 * #native_sarnoviclient_finalizer} is the exception: it may come from any thread at any time, and
 * when another thread is inside a call it frees the session as soon as that call returns. Release
 * every handle with {@link #native_sarnoviclient_finalizer}; {@link SarnoviSession} does that for
 * you.
 *
 * <p>The native layer keeps the set of live sessions. A handle that is not one of them (0, a
 * finalized handle, any invented value) gets the method's failure result and touches no memory.
 * A handle is the session's address, so a finalized handle whose address a later session has
 * reused names that later session: drop handles once finalized.
 *
 * <h2>Settings</h2>
 *
 * <p>The extraction settings are an {@code int[8]}: {@code {freqRange, timeRange, quotaBand0,
 * quotaBand1, quotaBand2, quotaBand3, sleepMicros, spareFlag}}, defaults {@link #defaultConfig()}.
 * Slot 0 is the peak neighbourhood half-height in bins, slot 1 its half-width in 20 ms frames, slots
 * 2 to 5 the records kept per second in each band, slot 6 a pause after each spectrogram frame, in
 * microseconds (0 or negative: no pause; values above 1000000 are cut to 1000000, one second per
 * frame, and a 15 s print has 738 frames); only the low byte of slot 7 is kept, and nothing reads
 * it. {@link ExtractionSettings} gives the slots names and checks their ranges.
 *
 * <h2>Failures</h2>
 *
 * <p>No method throws. Failures show only in the result: -1 from {@code resume}, {@code null} from
 * the methods that return arrays or strings (with the empty-array cases stated per method), 0 from
 * {@code get_all_wav_data_len} and {@code init}; the void methods then do nothing. A length larger
 * than its array, or negative, is a failure. Diagnostics go to the Android log (tag {@code sarnoviclientsession}, debug priority)
 * only while {@link #native_sarnoviclient_set_log_status} has switched them on.
 */
public final class SarnoviClientSessionWrapper {
  /** Query kind of a landmark query. */
  public static final int QUERY_LANDMARK = 0;
  /** Query kind of a humming query. */
  public static final int QUERY_HUMMING = 1;

  /** Session type: landmark and humming queries. */
  public static final int TYPE_LANDMARK_AND_HUMMING = 0;
  /** Session type: landmark queries only (the type of a new session). */
  public static final int TYPE_LANDMARK = 1;
  /** Session type: humming queries only. */
  public static final int TYPE_HUMMING = 2;

  /** Bytes of one landmark print record. */
  public static final int PRINT_RECORD_BYTES = 8;
  /** Values of one humming record. */
  public static final int HUMMING_RECORD_VALUES = 130;
  /** Bytes of one humming record. */
  public static final int HUMMING_RECORD_BYTES = 4 * HUMMING_RECORD_VALUES;
  /** Sample rate of every session and print, in Hz. */
  public static final int SAMPLE_RATE = 8000;

  /** The default extraction settings, {40, 15, 6, 6, 6, 6, 0, 0}; a new copy on every read. */
  public static int[] defaultConfig() {
    return ExtractionSettings.defaults().toArray();
  }

  static {
    String path = System.getProperty("sarnovi.library");
    if (path != null && !path.isEmpty()) {
      System.load(path);
    } else {
      System.loadLibrary("SarnoviClient");
    }
  }

  private SarnoviClientSessionWrapper() {}

  /**
   * Creates a session of type 1 with the default settings.
   *
   * @return the session handle, or 0 when the session cannot be allocated
   */
  public static native long native_sarnoviclient_init();

  /**
   * Destroys a session. The handle must not be used afterwards. Handle 0, or any handle that is not
   * a live session (a second finalizer of the same handle included), does nothing. When another
   * thread is inside a call on the session, the session is freed when that call returns.
   *
   * @param handle session handle
   */
  public static native void native_sarnoviclient_finalizer(long handle);

  /**
   * Sets the session type: 0 landmark and humming, 1 landmark only, 2 humming only. Any other value
   * (negative ones included) stores 1.
   *
   * @param handle session handle (0, or no live session, or another thread inside a call on it:
   *     no effect)
   * @param type requested type
   */
  public static native void native_sarnoviclient_set_type(long handle, int type);

  /**
   * Replaces the session's extraction settings. Only an array of exactly 8 elements is taken;
   * anything else (null included) leaves the settings unchanged.
   *
   * @param handle session handle (0, or no live session, or another thread inside a call on it:
   *     no effect)
   * @param config the eight settings
   */
  public static native void native_sarnoviclient_set_config(long handle, int[] config);

  /**
   * Appends PCM (16-bit little-endian mono, 8000 Hz) to the session. A trailing odd byte is
   * ignored. A call is accepted whole or not at all; the session refuses audio beyond 15 seconds.
   *
   * @param handle session handle
   * @param pcm the audio bytes
   * @param byteCount bytes of {@code pcm} to take, 1 to {@code pcm.length}
   * @return 0 when accepted, -1 when refused (no live session, another thread inside a call on it,
   *     null array, count not positive or larger than the array, buffer full, or a humming pass
   *     that could not get native memory: then nothing was taken and the session is as before the
   *     call, so feeding the same bytes again later gives what an undisturbed session gives)
   */
  public static native int native_sarnoviclient_resume(long handle, byte[] pcm, int byteCount);

  /**
   * Ends the take: in types 0 and 2 it runs the final humming pass. The session stays usable;
   * further audio may be appended. A final pass that cannot get native memory is owed: it runs
   * again over the same audio before the next humming query, resume or stop, and those calls
   * fail while it still cannot run.
   *
   * @param handle session handle (0, or no live session, or another thread inside a call on it:
   *     no effect)
   */
  public static native void native_sarnoviclient_stop(long handle);

  /**
   * Makes a query of the buffered audio.
   *
   * @param handle session handle
   * @param kind 0 landmark print, 1 humming records; any other kind gives an empty array
   * @param seconds landmark only: the last {@code seconds} seconds of the take, or the whole take
   *     when {@code seconds} is 0 or negative or covers more than the take
   * @return kind 0: the print; kind 1: the humming records not fetched before (empty when every
   *     record has been fetched); null when there is no live session or another thread is inside
   *     a call on it, when no print can be made (too little audio, a type-2 session, no native
   *     memory), when no humming record exists yet, or when an owed final humming pass still
   *     cannot get native memory
   */
  public static native byte[] native_sarnoviclient_encode(long handle, int kind, int seconds);

  /**
   * @param handle session handle
   * @return the buffered audio in bytes (2 per sample); 0 when there is no live session or another
   *     thread is inside a call on it
   */
  public static native int native_sarnoviclient_get_all_wav_data_len(long handle);

  /**
   * @param handle session handle
   * @return a copy of the buffered audio, 16-bit little-endian samples in arrival order; null for
   *     an empty session, when there is no live session or another thread is inside a call on it
   */
  public static native byte[] native_sarnoviclient_get_all_wav_data(long handle);

  /**
   * Conditions PCM to 16-bit little-endian mono at 8000 Hz: byte order, stereo down-mix, DC
   * removal, rate conversion and normalisation to full scale.
   *
   * @param pcm 16-bit samples, mono or interleaved stereo
   * @param byteCount bytes of {@code pcm} to take, 1 to {@code pcm.length}
   * @param sampleRate input rate in Hz
   * @param channels 1 or 2
   * @param littleEndian true when the samples are little-endian, false when each is stored high
   *     byte first
   * @return the conditioned samples, or null when the input is refused: a rate of 0 or below or
   *     above 2048000 Hz, a channel count other than 1 or 2, a count below one whole sample of
   *     each channel, a rate below 496 Hz for a block of 4096 samples or more (the converter
   *     bounds its output per pass; shorter blocks convert from lower rates: 2048 samples from 251
   *     Hz, 1000 from 123 Hz, 100 from 13 Hz), or no native memory
   */
  public static native byte[] native_resample(
      byte[] pcm, int byteCount, int sampleRate, int channels, boolean littleEndian);

  /**
   * Request signature: 32 upper-case hexadecimal digits of a salted MD5 digest of the text's bytes
   * in the JVM's <em>modified</em> UTF-8, as JNI's {@code GetStringUTFChars} gives them. It equals
   * standard UTF-8 except for U+0000, which is the two bytes {@code C0 80}, and for characters
   * above U+FFFF, which are their two UTF-16 surrogates encoded as three bytes each (six bytes, not
   * four). The service checks signatures over these bytes; {@code sarnovi sign} on the desktop
   * hashes the same bytes for the same text.
   *
   * @param text the request text
   * @return the signature, the empty string for an empty text, null for a null text or when the
   *     native working memory cannot be had
   */
  public static native String native_gen_sig(String text);

  /**
   * Landmark print of a whole buffer of 16-bit little-endian mono PCM at 8000 Hz (at least 4000
   * samples; only the first 15 seconds are analysed).
   *
   * @param pcm the audio bytes
   * @param byteCount bytes of {@code pcm} to take, 1 to {@code pcm.length}
   * @param config settings as in {@link #defaultConfig()}, slots 0 to 6 taken; null or missing
   *     slots keep the defaults
   * @return the print, or null when none can be made
   */
  public static native byte[] native_gen_nice_matrix(byte[] pcm, int byteCount, int[] config);

  /**
   * Encrypts with the ICE cipher (8 rounds per 8 key bytes, at most 64 key bytes; ECB with zero
   * padding to 8-byte blocks).
   *
   * @param data plaintext
   * @param length bytes of {@code data} to take, 1 to {@code data.length}
   * @param key key bytes
   * @param keyLength bytes of {@code key} to take, 1 to {@code key.length}
   * @return the ciphertext as upper-case ASCII hexadecimal text, 2 * length rounded up to 16; null
   *     on a null array or a length out of range
   */
  public static native byte[] native_nice_enc(byte[] data, int length, byte[] key, int keyLength);

  /**
   * Decrypts what {@link #native_nice_enc} made.
   *
   * @param text the upper-case hexadecimal text
   * @param length characters of {@code text} to take, 1 to {@code text.length}
   * @param key key bytes
   * @param keyLength bytes of {@code key} to take, 1 to {@code key.length}
   * @return the plaintext up to its first zero byte (the padding vanishes); null on a null array or
   *     a length out of range
   */
  public static native byte[] native_nice_dec(byte[] text, int length, byte[] key, int keyLength);

  /**
   * Switches the diagnostic lines of the whole process on (any non-zero value) or off (0).
   *
   * @param status the switch
   */
  public static native void native_sarnoviclient_set_log_status(int status);

  /**
   * Keeps the records of a landmark print that start within the first {@code limitMs}
   * milliseconds (a record of frame t starts at 20 * t ms). Trailing bytes after the last whole
   * record are dropped.
   *
   * @param print a landmark print
   * @param limitMs the time limit in ms
   * @return the leading records, or null when the print is null or has no whole record, the limit
   *     is not positive, or the first record starts after the limit
   */
  public static native byte[] native_split_fd(byte[] print, int limitMs);
}
