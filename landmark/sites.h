// Site numbers of the landmark extractor's standard-output failure lines,
// "FILE:" path ":" site [text] (sarnovi::print_site_line). The numbers are
// part of the lines that callers and log readers match, so each keeps its
// value wherever its code moves. Internal to landmark/.
#pragma once

namespace sarnovi::landmark {

enum Site : int {
  kSiteInitSpecZ = 171,      // the spectrogram's rows cannot be allocated
  kSitePeakUp = 183,         // peak picking: the upward maxima cannot be allocated
  kSitePeakDown = 199,       // peak picking: the downward maxima cannot be allocated
  kSiteTooShort = 337,       // too few samples (text " too short numSamp: N")
  kSiteSpecGramAlloc = 345,  // the spectrogram or its window cannot be allocated
  kSitePreProcess = 398,     // createPrint: the conditioning chain failed
  kSiteSpecGram = 409,       // createPrint: the spectrogram step failed
  kSiteNoPeaks = 416,        // createPrint: peak picking gave no peak
};

}  // namespace sarnovi::landmark
