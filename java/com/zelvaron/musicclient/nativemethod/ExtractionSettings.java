package com.zelvaron.musicclient.nativemethod;

import java.util.Arrays;

/**
 * The landmark extraction settings, with named fields, in place of the raw {@code int[8]} of
 * {@link SarnoviClientSessionWrapper}. Immutable; every {@code with...} method returns a new
 * instance and checks its value. The desktop tool {@code sarnovi} takes the same names.
 *
 * <table>
 *   <caption>Fields, in the slot order of the native array</caption>
 *   <tr><th>slot</th><th>name</th><th>accepted</th><th>default</th><th>meaning</th></tr>
 *   <tr><td>0</td><td>{@code freqRange}</td><td>0 to 1024</td><td>40</td><td>half-height, in
 *       frequency bins (3.90625 Hz each), of the neighbourhood in which a point must be the
 *       maximum to count as a peak</td></tr>
 *   <tr><td>1</td><td>{@code timeRange}</td><td>0 to 738</td><td>15</td><td>half-width of that
 *       neighbourhood, in 20 ms frames</td></tr>
 *   <tr><td>2-5</td><td>{@code bandQuota0} to {@code bandQuota3}</td><td>0 to 12800</td>
 *       <td>6</td><td>most records kept per second in band 0 (bins 0-255), 1 (256-511), 2
 *       (512-767) and 3 (768-1023); 0 keeps none</td></tr>
 *   <tr><td>6</td><td>{@code sleepMicros}</td><td>0 to 1000000</td><td>0</td><td>pause after each
 *       spectrogram frame, in microseconds, to spread the work of one print (a 15 s print has 738
 *       frames); 0 is no pause</td></tr>
 *   <tr><td>7</td><td>{@code spareFlag}</td><td>0 to 255</td><td>0</td><td>kept, read by
 *       nothing</td></tr>
 * </table>
 *
 * <p>The upper bounds are where a larger value stops changing anything: a neighbourhood of 1024
 * bins or 738 frames already spans every bin and every frame of 15 s, and a second of one band
 * holds at most 50 x 256 = 12800 points. The native layer itself treats a negative pause as none
 * and cuts a longer one to 1 s.
 */
public final class ExtractionSettings {
  /** Largest {@code freqRange}. */
  public static final int MAX_FREQ_RANGE = 1024;
  /** Largest {@code timeRange}. */
  public static final int MAX_TIME_RANGE = 738;
  /** Largest band quota. */
  public static final int MAX_BAND_QUOTA = 12800;
  /** Largest pause per frame, in microseconds (1 s). */
  public static final int MAX_SLEEP_MICROS = 1_000_000;
  /** Largest spare flag. */
  public static final int MAX_SPARE_FLAG = 255;

  private static final ExtractionSettings DEFAULTS =
      new ExtractionSettings(new int[] {40, 15, 6, 6, 6, 6, 0, 0});

  private final int[] slots;

  private ExtractionSettings(int[] slots) {
    this.slots = slots;
  }

  /**
   * The defaults, {40, 15, 6, 6, 6, 6, 0, 0}.
   *
   * @return never null
   */
  public static ExtractionSettings defaults() {
    return DEFAULTS;
  }

  /**
   * Settings from a raw array in slot order.
   *
   * @param config exactly 8 values, each within its range (see the table above)
   * @return never null
   * @throws NullPointerException when {@code config} is null
   * @throws IllegalArgumentException when {@code config} does not hold 8 values or a value is out
   *     of range
   */
  public static ExtractionSettings fromArray(int[] config) {
    java.util.Objects.requireNonNull(config, "config");
    if (config.length != 8) {
      throw new IllegalArgumentException("settings need exactly 8 values, got " + config.length);
    }
    int[] s = config.clone();
    for (int i = 0; i < 8; i++) check(i, s[i]);
    return new ExtractionSettings(s);
  }

  /** Slot 0: peak neighbourhood half-height in bins. */
  public int freqRange() {
    return slots[0];
  }

  /** Slot 1: peak neighbourhood half-width in 20 ms frames. */
  public int timeRange() {
    return slots[1];
  }

  /**
   * Slots 2 to 5: records kept per second in a band.
   *
   * @param band 0 to 3
   * @return the band's quota
   * @throws IndexOutOfBoundsException when {@code band} is not 0 to 3
   */
  public int bandQuota(int band) {
    if (band < 0 || band > 3) throw new IndexOutOfBoundsException("band " + band + " of 0..3");
    return slots[2 + band];
  }

  /** Slot 6: pause after each spectrogram frame, in microseconds. */
  public int sleepMicros() {
    return slots[6];
  }

  /** Slot 7: kept, read by nothing. */
  public int spareFlag() {
    return slots[7];
  }

  /**
   * @param v 0 to {@link #MAX_FREQ_RANGE}
   * @return a copy with {@code freqRange} = v, never null
   * @throws IllegalArgumentException when v is out of range
   */
  public ExtractionSettings withFreqRange(int v) {
    return with(0, v);
  }

  /**
   * @param v 0 to {@link #MAX_TIME_RANGE}
   * @return a copy with {@code timeRange} = v, never null
   * @throws IllegalArgumentException when v is out of range
   */
  public ExtractionSettings withTimeRange(int v) {
    return with(1, v);
  }

  /**
   * @param band 0 to 3
   * @param v 0 to {@link #MAX_BAND_QUOTA}
   * @return a copy with that band's quota = v, never null
   * @throws IndexOutOfBoundsException when {@code band} is not 0 to 3
   * @throws IllegalArgumentException when v is out of range
   */
  public ExtractionSettings withBandQuota(int band, int v) {
    if (band < 0 || band > 3) throw new IndexOutOfBoundsException("band " + band + " of 0..3");
    return with(2 + band, v);
  }

  /**
   * @param v 0 to {@link #MAX_SLEEP_MICROS}
   * @return a copy with {@code sleepMicros} = v, never null
   * @throws IllegalArgumentException when v is out of range
   */
  public ExtractionSettings withSleepMicros(int v) {
    return with(6, v);
  }

  /**
   * @param v 0 to {@link #MAX_SPARE_FLAG}
   * @return a copy with {@code spareFlag} = v, never null
   * @throws IllegalArgumentException when v is out of range
   */
  public ExtractionSettings withSpareFlag(int v) {
    return with(7, v);
  }

  /**
   * The raw form that {@link SarnoviClientSessionWrapper} takes.
   *
   * @return a new array of 8 values in slot order, never null
   */
  public int[] toArray() {
    return slots.clone();
  }

  private ExtractionSettings with(int slot, int v) {
    check(slot, v);
    int[] s = slots.clone();
    s[slot] = v;
    return new ExtractionSettings(s);
  }

  private static final String[] NAMES = {
    "freqRange", "timeRange", "bandQuota0", "bandQuota1", "bandQuota2", "bandQuota3",
    "sleepMicros", "spareFlag"
  };
  private static final int[] MAX = {
    MAX_FREQ_RANGE, MAX_TIME_RANGE, MAX_BAND_QUOTA, MAX_BAND_QUOTA, MAX_BAND_QUOTA,
    MAX_BAND_QUOTA, MAX_SLEEP_MICROS, MAX_SPARE_FLAG
  };

  private static void check(int slot, int v) {
    if (v < 0 || v > MAX[slot]) {
      throw new IllegalArgumentException(
          NAMES[slot] + " must lie in 0.." + MAX[slot] + ", got " + v);
    }
  }

  @Override
  public boolean equals(Object o) {
    return o instanceof ExtractionSettings && Arrays.equals(slots, ((ExtractionSettings) o).slots);
  }

  @Override
  public int hashCode() {
    return Arrays.hashCode(slots);
  }

  /** For example {@code ExtractionSettings{freqRange=40, timeRange=15, ...}}. */
  @Override
  public String toString() {
    StringBuilder b = new StringBuilder("ExtractionSettings{");
    for (int i = 0; i < 8; i++) {
      if (i > 0) b.append(", ");
      b.append(NAMES[i]).append('=').append(slots[i]);
    }
    return b.append('}').toString();
  }
}
