// SPDX-License-Identifier: BSD-2-Clause
// The number formats of the decoder's signals, from the spectrum to the
// output, in one place; the stages' files give the details. A "step" is one
// step of a 16-bit output sample.
//
// Spectrum (inverse quantisation, M/S and intensity stereo, PNS, TNS):
//   int32, 32 per step, i.e. the standard's spectral value times 2^5
//   (tests/filterbank/test_imdct.cpp holds the filterbank to that).
//   TNS: reflection coefficients Q31, LPC coefficients Q26.
// Inverse MDCT (tests/support/imdct_reference.cpp is the scalar definition):
//   twiddles and windows Q31, the FFT unscaled; its gain of N/2 (1024 for a
//   long window) puts each windowed half, and the overlap buffer, at 2^15
//   per step (full scale near 2^30); short windows (gain 128) are shifted
//   left by 3 after windowing to the same scale. Output: the sum of the two
//   halves shifted right by 15 for 16-bit samples or 7 for 24-bit ones
//   (ImdctFrame::sh after a halving add), rounded and clamped.
// Time signal handed to SBR:
//   the core decoded at pcmBits 24, 24-bit integers (2^8 per step).
// SBR and parametric stereo:
//   QMF samples, energies, gains: sbr/sbr_fixed.h and sbr/qmf.h;
//   parametric stereo's signals and coefficients: sbr/ps_stages.h.
#ifndef AACD_FIXED_FORMATS_H
#define AACD_FIXED_FORMATS_H
#endif
