#ifndef KORVANE_RESAMPLE_KAISER_H_
#define KORVANE_RESAMPLE_KAISER_H_

namespace korvane {

// The modified Bessel function of the first kind, order 0.
double besselI0(double x);

// The Kaiser window's shape parameter that gives a stop band `attenuationDb` down (Kaiser's
// formula, for attenuations above 50 dB).
double kaiserBeta(double attenuationDb);

// The length, in taps, of a Kaiser-windowed sinc whose transition band is `transition` wide (in
// cycles a sample) and whose stop band is `attenuationDb` down (Kaiser's estimate).
double kaiserLength(double attenuationDb, double transition);

// A low-pass impulse response at `t` samples from its centre: a sinc whose cut-off is `cutoff`
// cycles a sample, under a Kaiser window of shape `beta` that spans |t| < `halfWidth`.
double windowedSinc(double t, double cutoff, double halfWidth, double beta, double i0OfBeta);

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_KAISER_H_
