package com.zelvaron.musicclient.nativemethod;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Objects;

/**
 * Read-only view of a landmark print: 8-byte records {u16 freq, u16 frame, f32 energy},
 * little-endian, in ascending frame order. See {@link SarnoviClientSessionWrapper}. No method
 * returns null unless it says so.
 */
public final class LandmarkPrint {
  /** Milliseconds per frame. */
  public static final int FRAME_MS = 20;

  private final byte[] bytes;
  private final ByteBuffer view;

  /**
   * Wraps print bytes (the array is kept, not copied). Trailing bytes after the last whole record
   * are ignored.
   *
   * @param bytes the print as the native methods return it
   * @throws NullPointerException when {@code bytes} is null
   */
  public LandmarkPrint(byte[] bytes) {
    this.bytes = Objects.requireNonNull(bytes, "bytes");
    this.view = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN);
  }

  /** Number of whole records. */
  public int size() {
    return bytes.length / SarnoviClientSessionWrapper.PRINT_RECORD_BYTES;
  }

  /** Frequency bin of record {@code i} (0..1023, 3.90625 Hz per bin). */
  public int freq(int i) {
    return Short.toUnsignedInt(view.getShort(offset(i)));
  }

  /** Frame index of record {@code i}. */
  public int frame(int i) {
    return Short.toUnsignedInt(view.getShort(offset(i) + 2));
  }

  /** Start of record {@code i}'s frame in milliseconds. */
  public int timeMs(int i) {
    return frame(i) * FRAME_MS;
  }

  /** Spectral power of record {@code i}. */
  public float energy(int i) {
    return view.getFloat(offset(i) + 4);
  }

  /** A copy of the bytes, as sent to the recognition service; never null. */
  public byte[] toBytes() {
    return bytes.clone();
  }

  /**
   * The records that start within the first {@code limitMs} milliseconds.
   *
   * @param limitMs the time limit, 1 ms or more
   * @return the cut print, or null when there is none to send: no record starts within the limit
   * @throws IllegalArgumentException when {@code limitMs} is not positive
   */
  public LandmarkPrint cutAt(int limitMs) {
    if (limitMs <= 0) throw new IllegalArgumentException("limit must be positive, got " + limitMs);
    byte[] b = SarnoviClientSessionWrapper.native_split_fd(bytes, limitMs);
    return b == null ? null : new LandmarkPrint(b);
  }

  /** For example {@code LandmarkPrint[230 records, 0..11460 ms]}. */
  @Override
  public String toString() {
    int n = size();
    if (n == 0) return "LandmarkPrint[0 records]";
    return "LandmarkPrint[" + n + " records, " + timeMs(0) + ".." + timeMs(n - 1) + " ms]";
  }

  private int offset(int i) {
    if (i < 0 || i >= size()) throw new IndexOutOfBoundsException("record " + i);
    return i * SarnoviClientSessionWrapper.PRINT_RECORD_BYTES;
  }
}
