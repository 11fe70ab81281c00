package com.zelvaron.musicclient.nativemethod;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Read-only view of a landmark print: 8-byte records {u16 freq, u16 frame, f32 energy},
 * little-endian, in ascending frame order. See {@link SarnoviClientSessionWrapper}.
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
   */
  public LandmarkPrint(byte[] bytes) {
    this.bytes = bytes;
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

  /** A copy of the bytes, as sent to the recognition service. */
  public byte[] toBytes() {
    return bytes.clone();
  }

  /**
   * The records that start within the first {@code limitMs} milliseconds.
   *
   * @return the cut print, or null when no record starts within the limit or the limit is not
   *     positive
   */
  public LandmarkPrint cutAt(int limitMs) {
    byte[] b = SarnoviClientSessionWrapper.native_split_fd(bytes, limitMs);
    return b == null ? null : new LandmarkPrint(b);
  }

  private int offset(int i) {
    if (i < 0 || i >= size()) throw new IndexOutOfBoundsException("record " + i);
    return i * SarnoviClientSessionWrapper.PRINT_RECORD_BYTES;
  }
}
