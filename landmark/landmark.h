// Landmark audio fingerprint: the fixed-point spectrogram, spectral peak
// picking, peak selection and the print of 8-byte peak records.
//
// Audio is 16-bit mono at 8000 Hz; a frame is 2048 samples, the hop 160
// samples (20 ms), a bin 3.90625 Hz wide (bins 0..1024 span 0..4000 Hz).
//
// Settings outside the documented ranges never crash, overflow or read
// outside an array:
//  - a negative freq_range or time_range gives no print (result 0, status 1,
//    failure line of site 416);
//  - a freq_range above 1024 acts as 1024 and a time_range above the number
//    of frames acts as that number: the neighbourhood already spans the whole
//    spectrum or the whole take there, so the peaks are the ones the rule
//    gives for the larger value;
//  - a quota of 0 or less keeps no point of its band; a huge quota keeps every
//    point of non-zero energy in bins 0..1023;
//  - a pause (sleep_us) of 0 or less is no pause, and one above kMaxSleepUs
//    (1 s per frame) is cut to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/base.h"
#include "fft/fft.h"

// ---------------------------------------------------------------------------
// Transforms: rfft_fix and rfft_twiddle come from fft/fft.h (the spectrogram's
// transform, shared with the pitch tracker); the module's own float one:

// Single-precision complex FFT, forward, in place, radix 2, n = 2^m (1 <= m
// <= 16), twiddles from the single-precision cosine and sine. The caller owns
// re and im (n floats each). Returns false (arrays untouched) for a bad n or m.
SARNOVI_API bool kkfft(float* re, float* im, int n, int m);

// Frame buffers of 2048 floats (array new). Init* return true when every
// buffer was allocated; on false nothing stays allocated and the pointers are
// null. Free* release with array delete and null the pointers.
SARNOVI_API bool InitFrameData(float*& frame);
SARNOVI_API bool InitFFTData(float*& re, float*& im, float*& power);
SARNOVI_API void FreeFrameData(float*& frame);
SARNOVI_API void FreeFFTData(float*& re, float*& im, float*& power);

// ---------------------------------------------------------------------------
// Window and two-level arrays

constexpr int kFrameLen = 2048;
constexpr int kHop = 160;
constexpr int kBins = 1025;             // bins 0..1024 of the 2048-point spectrum
constexpr uint32_t kMinSamples = 4000;  // half a second
constexpr uint32_t kMaxSeconds = 15;
// Longest pause after a spectrogram frame (settings slot 6, sleep_us): 1 s.
constexpr int32_t kMaxSleepUs = 1000000;

// Allocates (array new) and fills the 2048-point symmetric Hamming window
// 0.54 - 0.46 cos(2 pi i / 2047). Returns 1, or 0 with window null when the
// allocation fails. Release with FreeWindow.
SARNOVI_API int InitWindow(float*& window);
// Returns 0 for null, otherwise releases the window (array delete) and returns 1.
SARNOVI_API int FreeWindow(const float* window);

// Builds rows row pointers, each to cols zero-filled elements (all array new,
// non-throwing). On success stores the row array in arr and returns true; a
// row count of 0 gives an empty row array. On a failed allocation (or a
// negative count) writes "InitDim2Array false!" on standard output, releases
// what it had allocated and returns false, arr unchanged. The caller releases
// each row and then the row array with array delete (FreeDim2Array).
template <typename T>
SARNOVI_API bool InitDim2Array(T**& arr, int rows, int cols);
extern template bool InitDim2Array<float>(float**&, int, int);
extern template bool InitDim2Array<int>(int**&, int, int);

// Releases an array made by InitDim2Array and nulls arr; null arr is a no-op.
template <typename T>
void FreeDim2Array(T**& arr, int rows) {
  if (!arr) return;
  for (int i = 0; i < rows; ++i) delete[] arr[i];
  delete[] arr;
  arr = nullptr;
}

// ---------------------------------------------------------------------------
// Settings of the extractor

// Settings handed to the landmark extractor. Slot numbering follows the
// Java int[8] that crosses the native boundary.
struct setting_t_ {
  int32_t freq_range;     // slot 0: peak neighbourhood half-height, in bins
  int32_t time_range;     // slot 1: peak neighbourhood half-width, in frames
  int32_t band_quota[4];  // slots 2..5: print points per band and second
  int32_t sleep_us;       // slot 6: pause after each spectrogram frame, microseconds
  uint8_t spare_flag;     // slot 7: low byte only; read by nothing
};

// {40, 15, 6, 6, 6, 6, 0, 0}. Sessions and one-shot calls copy their defaults from here.
SARNOVI_API extern const setting_t_ default_setting;

// ---------------------------------------------------------------------------
// Peaks and the print

// One spectral peak and one print record: the print is the little-endian
// image of an array of Point.
struct Point {
  uint16_t freq;  // frequency bin, 0..1024
  uint16_t time;  // frame index (20 ms per frame)
  float energy;   // spectrogram value at (freq, time)
  Point() : freq(0), time(0), energy(0.0f) {}
  Point(unsigned short f, unsigned short t, float e) : freq(f), time(t), energy(e) {}
};
static_assert(sizeof(Point) == 8, "a print record is 8 bytes");
static_assert(offsetof(Point, freq) == 0, "freq at offset 0");
static_assert(offsetof(Point, time) == 2, "time at offset 2");
static_assert(offsetof(Point, energy) == 4, "energy at offset 4");
static_assert(sizeof(float) == 4, "energy is IEEE-754 binary32");

// a.energy > b.energy (false when either is NaN).
SARNOVI_API bool greaterEnergy(const Point& a, const Point& b);
// Ascending time, then ascending freq.
SARNOVI_API bool lessTime(const Point& a, const Point& b);
// Same freq and time; energies are not compared.
SARNOVI_API bool equalPoint(const Point& a, const Point& b);

// Status of one print request: 0 print made; the conditioning chain's
// non-zero code; 2 fewer than 4000 samples; 8 the spectrogram or window could
// not be allocated; 1 a peak-picking or selection array could not be
// allocated, or freq_range/time_range is negative.
struct AirCode {
  int32_t status = 0;
};

// One-shot landmark extractor: construct, set the members, createPrint once,
// destroy. Not copyable.
class SARNOVI_API AirExtr {
 public:
  AirExtr();
  ~AirExtr();
  AirExtr(const AirExtr&) = delete;
  AirExtr& operator=(const AirExtr&) = delete;

  // Conditions mPcm through preprocessing (pcm/pcm.h) to 8000 Hz mono; sets
  // mSampleRate to 8000 on success. Returns the chain's status (0 success).
  int preProcess();
  // Allocates the zero-filled 1025 x mFrameNum spectrogram into mSpec.
  // Returns 1, or 0 (site 171, mSpec unchanged) on a failed allocation.
  int initSpecZ();
  // Fills mSpec with the power spectrogram. Returns 0, 2 when mNumSamp is
  // below 4000 (site 337), 8 when the spectrogram or window cannot be
  // allocated (site 345).
  int specGram_fix();

  // Appends the local maxima of mSpec to mPeaks in scan order (time, then
  // freq). Returns 1, or 0 when a working array cannot be allocated (sites
  // 183, 199) or freq_range/time_range is negative.
  int localMax();
  // Stores the maximum of padded[row][col-T .. col+T] at rowMax[row][col];
  // called for the columns of a row in increasing order from T. Returns 1.
  int getRowMax(float** padded, int row, int col, float** rowMax);
  // Tells whether (J, c) is the maximum across bins J-F..J+F of the row
  // maxima and moves J to the next row worth examining.
  bool isListMax(float** rowMax, int& J, int& c);
  // Writes into index the position of the first largest of
  // arr[first..last] when it lies after first. Returns 1.
  int getArrayMax(float* arr, int first, int last, int& index);

  // Keeps per 1-second section and band the quota[band] strongest peaks of
  // non-zero energy, appends them to mPrint and sorts mPrint by lessTime.
  // Returns 1, or 0 (mPrint unchanged) when the section counters cannot be
  // allocated. quota points to 4 values.
  int niceMax_nSection(std::vector<Point> peaks, const int32_t* quota);

  // Runs the whole extraction. Returns the print length in bytes (8 per
  // record; the bytes are mPrint's storage, valid while the extractor lives),
  // or 0 with the reason in code.status.
  int createPrint(AirCode& code);
  int createPrintUser(AirCode& code);

  int16_t* mPcm;              // owned, array new; the chain may replace it
  float** mSpec;              // owned, [bin][frame], 1025 rows; null until initSpecZ
  uint32_t mFrameNum;         // number of analysis frames
  std::vector<Point> mPeaks;  // local maxima in scan order
  std::vector<Point> mPrint;  // selected points; its storage is the print
  uint32_t mNumSamp;          // samples in mPcm
  uint32_t mSampleRate;       // Hz
  int32_t mBigEndian;         // non-zero: mPcm is big-endian
  int16_t mChannels;
  int32_t mFreqRange;     // settings slot 0
  int32_t mTimeRange;     // settings slot 1
  int32_t mBandQuota[4];  // settings slots 2..5
  int32_t mSleepUs;       // settings slot 6
  uint8_t mSpareFlag;     // settings slot 7 (low byte); read by nothing
};

// Landmark print of pcm_len samples of 8000 Hz mono PCM (host order) with the
// given settings (read only). Returns the print length in bytes; on a positive
// result out holds a new buffer of exactly that many bytes (array new, the
// caller releases it with delete[]). On 0 out keeps the caller's value, except
// when the result buffer itself cannot be allocated, which leaves it null.
// A negative pcm_len, or a null pcm with pcm_len > 0, gives 0.
SARNOVI_API int gen_nice_matrix(short* pcm, int pcm_len, char*& out, setting_t_& settings);
