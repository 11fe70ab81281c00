package com.zelvaron.musicclient.nativemethod;

import java.nio.ByteBuffer;
import java.util.Objects;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * One recording take, as an {@link AutoCloseable} over a native session handle.
 *
 * <pre>{@code
 * try (SarnoviSession s = SarnoviSession.open(SarnoviSession.Type.LANDMARK_AND_HUMMING)) {
 *   while (recording) {
 *     int n = audioRecord.read(block, 0, block.length);       // 16-bit LE mono, 8000 Hz
 *     if (n > 0 && s.feed(block, 0, n) == SarnoviSession.FeedResult.BUFFER_FULL) break;
 *   }
 *   s.stop();
 *   LandmarkPrint print = s.landmarkQuery(0);   // null: no print for this audio
 *   HummingQuery hum = s.hummingQuery();        // null: no new humming record
 * }
 * }</pre>
 *
 * <h2>Results</h2>
 *
 * <p>One rule for every method of this layer and of {@link SarnoviServices}:
 *
 * <ul>
 *   <li>A caller error throws: {@link NullPointerException} for a null argument, {@link
 *       IndexOutOfBoundsException} for an offset or length outside its array, {@link
 *       IllegalArgumentException} for a value out of range, {@link IllegalStateException} for a
 *       call on a closed session, a call while another thread is inside a call on the same
 *       session, or a query the session's type does not make.
 *   <li>{@code null} means "nothing to send": a query that finds no record for this audio. Such
 *       methods say so in their {@code @return}; every other method never returns null.
 *   <li>An empty array is a real result of an empty input (nothing recorded yet, empty data).
 *   <li>Native memory that cannot be had shows as {@link FeedResult#OUT_OF_MEMORY} in {@link
 *       #feed}, as {@link OutOfMemoryError} where a result is owed, and as {@code null} from the
 *       queries.
 * </ul>
 *
 * <h2>Threads</h2>
 *
 * <p>Drive a session from one thread at a time; different sessions may run on different threads at
 * once. A call that arrives while another thread is inside a call on the same session throws
 * {@link IllegalStateException} and changes nothing. {@link #close()} may be called at any time,
 * more than once and from any thread: when another thread is inside a call, the native session is
 * freed as soon as that call returns. Every call after close throws {@link IllegalStateException}.
 *
 * <h2>Sessions that are never closed</h2>
 *
 * <p>A native session holds about 240 KB outside the Java heap. Close every session; as a safety
 * net, the native memory of a session that became unreachable without {@link #close()} is given
 * back after the garbage collector has found it (through {@code java.lang.ref.Cleaner}; on Android
 * releases before 13, which lack it, at the next {@link #open} or {@link #close()} of any session).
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

  /** What {@link #feed} did with a block. */
  public enum FeedResult {
    /** The whole block was appended. */
    ACCEPTED,
    /**
     * The block does not fit in what remains of the 15 seconds; nothing was taken. {@link
     * #remainingBytes()} tells how much still fits.
     */
    BUFFER_FULL,
    /**
     * The humming pass that the block triggers could not get native memory. Nothing was taken and
     * the session is as it was before the call: feed the same block again once memory is back, and
     * the queries come out as if nothing had happened.
     */
    OUT_OF_MEMORY
  }

  /** Bytes a session holds at most: 15 s of 16-bit samples at 8000 Hz. */
  public static final int CAPACITY_BYTES = 2 * 15 * SarnoviClientSessionWrapper.SAMPLE_RATE;

  /**
   * The native handle and its use: who is inside a call, and whether the session is closed. It is
   * also the clean-up action, so it must not refer to the session object.
   */
  private static final class Native implements Runnable {
    private static final int BUSY = 1;
    private static final int CLOSED = 2;

    private final long handle;
    private final AtomicInteger state = new AtomicInteger();

    Native(long handle) {
      this.handle = handle;
    }

    boolean tryEnter() {
      return state.compareAndSet(0, BUSY);
    }

    long enter() {
      if (!state.compareAndSet(0, BUSY)) {
        if ((state.get() & CLOSED) != 0) throw new IllegalStateException("session is closed");
        throw new IllegalStateException("session is in use by another thread");
      }
      return handle;
    }

    void exit() {
      int old = state.getAndUpdate(s -> s & ~BUSY);
      if (old == (BUSY | CLOSED)) free();
    }

    boolean isClosed() {
      return (state.get() & CLOSED) != 0;
    }

    /** Close: frees now, or at the end of the call in progress. */
    @Override
    public void run() {
      int old = state.getAndUpdate(s -> s | CLOSED);
      if (old == 0) free();
    }

    private void free() {
      SarnoviClientSessionWrapper.native_sarnoviclient_finalizer(handle);
    }
  }

  private final Native nat;
  private final SessionCleaner.Cleanup cleanup;
  private volatile Type type;
  // Copy buffer for blocks that are not a whole byte[] from offset 0; used under enter().
  private byte[] scratch;

  private SarnoviSession(long handle, Type type) {
    this.nat = new Native(handle);
    this.type = type;
    this.cleanup = SessionCleaner.INSTANCE.register(this, nat);
  }

  /**
   * Creates a session of the given type with the default settings.
   *
   * @param type the session type
   * @return the open session, never null
   * @throws NullPointerException when {@code type} is null
   * @throws OutOfMemoryError when the native session cannot be allocated
   */
  public static SarnoviSession open(Type type) {
    Objects.requireNonNull(type, "type");
    long h = SarnoviClientSessionWrapper.native_sarnoviclient_init();
    if (h == 0) throw new OutOfMemoryError("native session could not be allocated");
    SarnoviSession s = new SarnoviSession(h, type);
    SarnoviClientSessionWrapper.native_sarnoviclient_set_type(h, type.value);
    return s;
  }

  /**
   * Changes the session type; it applies from the next call on.
   *
   * @param type the new type
   * @throws NullPointerException when {@code type} is null
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public void setType(Type type) {
    Objects.requireNonNull(type, "type");
    long h = nat.enter();
    try {
      SarnoviClientSessionWrapper.native_sarnoviclient_set_type(h, type.value);
      this.type = type;
    } finally {
      nat.exit();
    }
  }

  /**
   * The session type.
   *
   * @return never null
   */
  public Type type() {
    return type;
  }

  /**
   * Replaces the extraction settings used by {@link #landmarkQuery(int)}.
   *
   * @param settings the new settings
   * @throws NullPointerException when {@code settings} is null
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public void setSettings(ExtractionSettings settings) {
    Objects.requireNonNull(settings, "settings");
    long h = nat.enter();
    try {
      SarnoviClientSessionWrapper.native_sarnoviclient_set_config(h, settings.toArray());
    } finally {
      nat.exit();
    }
  }

  /**
   * Appends 16-bit little-endian mono PCM at 8000 Hz, {@code length} bytes of {@code pcm} from
   * {@code offset}, as {@code AudioRecord.read(byte[], int, int)} hands them out. A block is taken
   * whole or not at all. A trailing odd byte is ignored; a length of 0 is accepted and changes
   * nothing.
   *
   * @param pcm the audio bytes
   * @param offset first byte to take
   * @param length bytes to take
   * @return what happened to the block, never null
   * @throws NullPointerException when {@code pcm} is null
   * @throws IndexOutOfBoundsException when offset and length do not lie within {@code pcm}
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public FeedResult feed(byte[] pcm, int offset, int length) {
    Objects.requireNonNull(pcm, "pcm");
    checkRange(offset, length, pcm.length);
    long h = nat.enter();
    try {
      if (length == 0) return FeedResult.ACCEPTED;
      if (offset == 0) return resume(h, pcm, length);
      byte[] b = scratch(length);
      System.arraycopy(pcm, offset, b, 0, length);
      return resume(h, b, length);
    } finally {
      nat.exit();
    }
  }

  /**
   * Appends the whole array; see {@link #feed(byte[], int, int)}.
   *
   * @param pcm the audio bytes
   * @return what happened to the block, never null
   * @throws NullPointerException when {@code pcm} is null
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public FeedResult feed(byte[] pcm) {
    Objects.requireNonNull(pcm, "pcm");
    return feed(pcm, 0, pcm.length);
  }

  /**
   * Appends {@code length} 16-bit mono samples at 8000 Hz from {@code offset}, as {@code
   * AudioRecord.read(short[], int, int)} hands them out. Otherwise as {@link #feed(byte[], int,
   * int)}.
   *
   * @param pcm the samples
   * @param offset first sample to take
   * @param length samples to take
   * @return what happened to the block, never null
   * @throws NullPointerException when {@code pcm} is null
   * @throws IndexOutOfBoundsException when offset and length do not lie within {@code pcm}
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public FeedResult feed(short[] pcm, int offset, int length) {
    Objects.requireNonNull(pcm, "pcm");
    checkRange(offset, length, pcm.length);
    long h = nat.enter();
    try {
      if (length == 0) return FeedResult.ACCEPTED;
      // More samples than a whole take cannot fit (and 2 * length could overflow).
      if (length > CAPACITY_BYTES / 2) return FeedResult.BUFFER_FULL;
      byte[] b = scratch(2 * length);
      for (int i = 0; i < length; i++) {
        short v = pcm[offset + i];
        b[2 * i] = (byte) v;
        b[2 * i + 1] = (byte) (v >> 8);
      }
      return resume(h, b, 2 * length);
    } finally {
      nat.exit();
    }
  }

  /**
   * Appends the bytes from the buffer's position to its limit (16-bit little-endian mono PCM at
   * 8000 Hz; the buffer's byte order does not matter), direct or heap, as {@code
   * AudioRecord.read(ByteBuffer, int)} fills it: set the limit to the bytes read first. When the
   * block is accepted the position moves to the limit; otherwise it stays. Otherwise as {@link
   * #feed(byte[], int, int)}.
   *
   * @param pcm the audio bytes
   * @return what happened to the block, never null
   * @throws NullPointerException when {@code pcm} is null
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public FeedResult feed(ByteBuffer pcm) {
    Objects.requireNonNull(pcm, "pcm");
    int length = pcm.remaining();
    long h = nat.enter();
    try {
      FeedResult r;
      if (length == 0) {
        r = FeedResult.ACCEPTED;
      } else if (pcm.hasArray() && pcm.arrayOffset() + pcm.position() == 0) {
        r = resume(h, pcm.array(), length);
      } else {
        byte[] b = scratch(length);
        pcm.duplicate().get(b, 0, length);
        r = resume(h, b, length);
      }
      if (r == FeedResult.ACCEPTED) pcm.position(pcm.limit());
      return r;
    } finally {
      nat.exit();
    }
  }

  /**
   * Bytes that still fit: {@link #CAPACITY_BYTES} minus {@link #recordedBytes()}.
   *
   * @return 0 to {@link #CAPACITY_BYTES}
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public int remainingBytes() {
    return CAPACITY_BYTES - recordedBytes();
  }

  /**
   * Ends the take: in the humming types it runs the final humming pass. The session stays open;
   * more audio may follow. A final pass that cannot get native memory is run again, over the same
   * audio, before the next {@link #hummingQuery()} or {@link #feed}.
   *
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public void stop() {
    long h = nat.enter();
    try {
      SarnoviClientSessionWrapper.native_sarnoviclient_stop(h);
    } finally {
      nat.exit();
    }
  }

  /**
   * Landmark query of the take, or of its last {@code seconds} seconds.
   *
   * @param seconds 0 or less for the whole take
   * @return the print, or null when there is none to send: fewer than 4000 samples (0.5 s), audio
   *     without peaks, settings that keep no record, or native memory exhausted
   * @throws IllegalStateException when the session is closed or in use by another thread, or its
   *     type is {@link Type#HUMMING}
   */
  public LandmarkPrint landmarkQuery(int seconds) {
    long h = nat.enter();
    try {
      if (type == Type.HUMMING) {
        throw new IllegalStateException("a HUMMING session makes no landmark query");
      }
      byte[] b =
          SarnoviClientSessionWrapper.native_sarnoviclient_encode(
              h, SarnoviClientSessionWrapper.QUERY_LANDMARK, seconds);
      return b == null ? null : new LandmarkPrint(b);
    } finally {
      nat.exit();
    }
  }

  /**
   * The humming records not fetched before.
   *
   * @return the new records (at least one), or null when there is no new record: none found yet,
   *     all fetched before, a {@link Type#LANDMARK} session, or native memory exhausted (call again
   *     later: no record is lost)
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public HummingQuery hummingQuery() {
    long h = nat.enter();
    try {
      byte[] b =
          SarnoviClientSessionWrapper.native_sarnoviclient_encode(
              h, SarnoviClientSessionWrapper.QUERY_HUMMING, 0);
      return b == null || b.length == 0 ? null : new HummingQuery(b);
    } finally {
      nat.exit();
    }
  }

  /**
   * Bytes of audio buffered so far.
   *
   * @return 0 to {@link #CAPACITY_BYTES}
   * @throws IllegalStateException when the session is closed or in use by another thread
   */
  public int recordedBytes() {
    long h = nat.enter();
    try {
      return SarnoviClientSessionWrapper.native_sarnoviclient_get_all_wav_data_len(h);
    } finally {
      nat.exit();
    }
  }

  /**
   * A copy of the buffered audio, 16-bit little-endian samples in arrival order.
   *
   * @return never null; empty when nothing was buffered
   * @throws IllegalStateException when the session is closed or in use by another thread
   * @throws OutOfMemoryError when the copy cannot be allocated
   */
  public byte[] recording() {
    long h = nat.enter();
    try {
      if (SarnoviClientSessionWrapper.native_sarnoviclient_get_all_wav_data_len(h) == 0) {
        return new byte[0];
      }
      byte[] b = SarnoviClientSessionWrapper.native_sarnoviclient_get_all_wav_data(h);
      if (b == null) throw new OutOfMemoryError("copy of the recording");
      return b;
    } finally {
      nat.exit();
    }
  }

  /** Whether {@link #close()} has been called. */
  public boolean isClosed() {
    return nat.isClosed();
  }

  /**
   * Frees the native session, now or, when another thread is inside a call, as soon as that call
   * returns. Idempotent; may be called from any thread.
   */
  @Override
  public void close() {
    cleanup.clean();
  }

  /**
   * For example {@code SarnoviSession[LANDMARK_AND_HUMMING, 96000 of 240000 bytes]}; {@code
   * SarnoviSession[closed]}, or {@code SarnoviSession[LANDMARK, in use]} while another thread is
   * inside a call. Never throws.
   */
  @Override
  public String toString() {
    if (!nat.tryEnter()) {
      return nat.isClosed() ? "SarnoviSession[closed]" : "SarnoviSession[" + type + ", in use]";
    }
    try {
      int bytes = SarnoviClientSessionWrapper.native_sarnoviclient_get_all_wav_data_len(nat.handle);
      return "SarnoviSession[" + type + ", " + bytes + " of " + CAPACITY_BYTES + " bytes]";
    } finally {
      nat.exit();
    }
  }

  private FeedResult resume(long h, byte[] pcm, int length) {
    if (SarnoviClientSessionWrapper.native_sarnoviclient_resume(h, pcm, length) == 0) {
      return FeedResult.ACCEPTED;
    }
    int recorded = SarnoviClientSessionWrapper.native_sarnoviclient_get_all_wav_data_len(h);
    return length / 2 > (CAPACITY_BYTES - recorded) / 2
        ? FeedResult.BUFFER_FULL
        : FeedResult.OUT_OF_MEMORY;
  }

  private byte[] scratch(int n) {
    if (scratch == null || scratch.length < n) scratch = new byte[Math.max(n, 4096)];
    return scratch;
  }

  static void checkRange(int offset, int length, int size) {
    if (offset < 0 || length < 0 || offset > size - length) {
      throw new IndexOutOfBoundsException(
          "offset " + offset + ", length " + length + " outside an array of " + size);
    }
  }

  /** The native handle, for tests of the safety net. */
  long nativeHandle() {
    return nat.handle;
  }
}
