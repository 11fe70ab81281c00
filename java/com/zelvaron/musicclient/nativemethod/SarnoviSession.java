package com.zelvaron.musicclient.nativemethod;

import java.util.concurrent.atomic.AtomicLong;

/**
 * One recording take, as an {@link AutoCloseable} over a native session handle.
 *
 * <pre>{@code
 * try (SarnoviSession s = SarnoviSession.open(SarnoviSession.Type.LANDMARK_AND_HUMMING)) {
 *   while (recording) s.feed(block, n);
 *   s.stop();
 *   LandmarkPrint print = s.landmarkQuery(0);
 *   HummingQuery hum = s.hummingQuery();
 * }
 * }</pre>
 *
 * <p><b>Threads:</b> drive a session from one thread at a time (the native session has no lock).
 * Different sessions may run on different threads at once. {@link #close()} may be called more than
 * once and from any thread; only the first call frees the native session, so a handle is never
 * finalized twice. Any other call after close throws {@link IllegalStateException}.
 */
public final class SarnoviSession implements AutoCloseable {
  /** Which queries a session produces. */
  public enum Type {
    /** Landmark and humming queries. */
    LANDMARK_AND_HUMMING(SarnoviClientSessionWrapper.TYPE_LANDMARK_AND_HUMMING),
    /** Landmark queries only; the type of a new native session. */
    LANDMARK(SarnoviClientSessionWrapper.TYPE_LANDMARK),
    /** Humming queries only. */
    HUMMING(SarnoviClientSessionWrapper.TYPE_HUMMING);

    /** The native value. */
    public final int value;

    Type(int value) {
      this.value = value;
    }
  }

  private final AtomicLong handle;

  private SarnoviSession(long handle) {
    this.handle = new AtomicLong(handle);
  }

  /**
   * Creates a session of the given type.
   *
   * @param type the session type
   * @return the open session
   * @throws OutOfMemoryError when the native session cannot be allocated
   */
  public static SarnoviSession open(Type type) {
    long h = SarnoviClientSessionWrapper.native_sarnoviclient_init();
    if (h == 0) throw new OutOfMemoryError("native session could not be allocated");
    SarnoviSession s = new SarnoviSession(h);
    s.setType(type);
    return s;
  }

  private long live() {
    long h = handle.get();
    if (h == 0) throw new IllegalStateException("session is closed");
    return h;
  }

  /** Changes the session type; it applies from the next call on. */
  public void setType(Type type) {
    SarnoviClientSessionWrapper.native_sarnoviclient_set_type(live(), type.value);
  }

  /**
   * Replaces the extraction settings used by {@link #landmarkQuery(int)}.
   *
   * @param config exactly 8 values, see {@link SarnoviClientSessionWrapper#defaultConfig()}
   * @throws IllegalArgumentException when {@code config} does not have 8 values
   */
  public void setConfig(int[] config) {
    if (config == null || config.length != 8) {
      throw new IllegalArgumentException("config needs exactly 8 values");
    }
    SarnoviClientSessionWrapper.native_sarnoviclient_set_config(live(), config);
  }

  /**
   * Appends 16-bit little-endian mono PCM at 8000 Hz.
   *
   * @param pcm the audio bytes
   * @param byteCount bytes to take from the start of {@code pcm}
   * @return true when accepted; false when refused (buffer full, bad count)
   */
  public boolean feed(byte[] pcm, int byteCount) {
    return SarnoviClientSessionWrapper.native_sarnoviclient_resume(live(), pcm, byteCount) == 0;
  }

  /** Appends the whole array; see {@link #feed(byte[], int)}. */
  public boolean feed(byte[] pcm) {
    return feed(pcm, pcm.length);
  }

  /** Ends the take (runs the final humming pass in the humming types). */
  public void stop() {
    SarnoviClientSessionWrapper.native_sarnoviclient_stop(live());
  }

  /**
   * Landmark query of the take, or of its last {@code seconds} seconds.
   *
   * @param seconds 0 or less for the whole take
   * @return the print, or null when none can be made (too little audio, a humming-only session)
   */
  public LandmarkPrint landmarkQuery(int seconds) {
    byte[] b =
        SarnoviClientSessionWrapper.native_sarnoviclient_encode(
            live(), SarnoviClientSessionWrapper.QUERY_LANDMARK, seconds);
    return b == null ? null : new LandmarkPrint(b);
  }

  /**
   * The humming records not fetched before.
   *
   * @return the new records (possibly none), or null when the session has no record at all
   */
  public HummingQuery hummingQuery() {
    byte[] b =
        SarnoviClientSessionWrapper.native_sarnoviclient_encode(
            live(), SarnoviClientSessionWrapper.QUERY_HUMMING, 0);
    return b == null ? null : new HummingQuery(b);
  }

  /** Bytes of audio buffered so far. */
  public int recordedBytes() {
    return SarnoviClientSessionWrapper.native_sarnoviclient_get_all_wav_data_len(live());
  }

  /** A copy of the buffered audio, or an empty array when nothing was buffered. */
  public byte[] recording() {
    byte[] b = SarnoviClientSessionWrapper.native_sarnoviclient_get_all_wav_data(live());
    return b == null ? new byte[0] : b;
  }

  /** Whether {@link #close()} has run. */
  public boolean isClosed() {
    return handle.get() == 0;
  }

  /** Frees the native session. Idempotent. */
  @Override
  public void close() {
    long h = handle.getAndSet(0);
    if (h != 0) SarnoviClientSessionWrapper.native_sarnoviclient_finalizer(h);
  }
}
