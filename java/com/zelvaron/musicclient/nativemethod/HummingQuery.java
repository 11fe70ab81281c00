package com.zelvaron.musicclient.nativemethod;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Objects;

/**
 * Read-only view of humming records: each is 130 little-endian 32-bit floats (520 bytes), one per
 * hummed phrase, in the order the session produced them. See {@link SarnoviClientSessionWrapper}.
 * No method returns null.
 */
public final class HummingQuery {
  private final byte[] bytes;

  /**
   * Wraps record bytes (the array is kept, not copied).
   *
   * @param bytes concatenated records as the native methods return them
   * @throws NullPointerException when {@code bytes} is null
   */
  public HummingQuery(byte[] bytes) {
    this.bytes = Objects.requireNonNull(bytes, "bytes");
  }

  /** Number of whole records. */
  public int size() {
    return bytes.length / SarnoviClientSessionWrapper.HUMMING_RECORD_BYTES;
  }

  /**
   * The 130 values of record {@code i}; the slots after the phrase's end hold 0.0.
   *
   * @throws IndexOutOfBoundsException when {@code i} is not 0 to size() - 1
   */
  public float[] record(int i) {
    if (i < 0 || i >= size()) throw new IndexOutOfBoundsException("record " + i);
    float[] out = new float[SarnoviClientSessionWrapper.HUMMING_RECORD_VALUES];
    ByteBuffer.wrap(bytes, i * SarnoviClientSessionWrapper.HUMMING_RECORD_BYTES,
            SarnoviClientSessionWrapper.HUMMING_RECORD_BYTES)
        .order(ByteOrder.LITTLE_ENDIAN)
        .asFloatBuffer()
        .get(out);
    return out;
  }

  /** A copy of the bytes, as sent to the recognition service; never null. */
  public byte[] toBytes() {
    return bytes.clone();
  }

  /** For example {@code HummingQuery[2 records, 1040 bytes]}. */
  @Override
  public String toString() {
    return "HummingQuery[" + size() + " records, " + bytes.length + " bytes]";
  }
}
