// Measures the resampler as a filter: tones in its pass band and stop band, images when going
// up, the delay, a sweep, the output's length; and checks that every build of its kernels and
// every way of cutting the stream into pushes give the same samples.
#include "resample/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resample/built_rows.h"
#include "resample/phase_rows.h"
#include "resample/stages.h"
#include "test_support.h"
#include "tone_analysis.h"

namespace korvane {
namespace {

constexpr double kAmplitude = kToneAmplitude;

const std::vector<uint32_t> kRates = {11025, 16000, 22050, 32000, 44100, 48000, 96000,
                                      11127, 22254, 7350,  8100,  18000, 6000};

TEST(Resampler, PassBandIsFlatWithinATenthOfADecibelAndUndelayed) {
  for (const uint32_t rate : kRates) {
    for (const double frequency : {50.0, 440.0, 1000.0, 2500.0, 3000.0, 3400.0, 3600.0}) {
      if (frequency >= rate * 0.49) continue;
      SCOPED_TRACE("rate " + std::to_string(rate) + " Hz, tone " + std::to_string(frequency));
      const std::vector<float> out = resample(rate, tone(rate, frequency, 2));
      const std::complex<double> c = component(out, frequency);
      EXPECT_NEAR(decibels(std::abs(c) / kAmplitude), 0, 0.1);
      // Output sample k is the input at k / 8000 s: the tone's phase is the input's own.
      EXPECT_NEAR(phaseError(c), 0, 1e-3);
    }
  }
}

// Every input component at 4 kHz or above would alias below 4 kHz: it must be 96 dB down where
// it lands.
TEST(Resampler, StopBandRejectsWhatWouldAliasBy96Decibels) {
  for (const uint32_t rate : kRates) {
    if (rate <= 8000) continue;
    for (const double frequency : {4000.0, 4100.0, 4500.0, 5000.0, 7000.0, 9000.0, 12000.0, 15000.0,
                                   21000.0, 30000.0, 45000.0}) {
      if (frequency >= rate / 2.0) continue;
      SCOPED_TRACE("rate " + std::to_string(rate) + " Hz, tone " + std::to_string(frequency));
      const double alias = std::abs(frequency - 8000 * std::round(frequency / 8000));
      const std::vector<float> out = resample(rate, tone(rate, frequency, 2));
      EXPECT_LT(decibels(std::abs(component(out, alias)) / kAmplitude), -96);
    }
  }
}

// Going up, the input's band repeats above its Nyquist frequency: those images must be 96 dB
// down, while the band itself passes.
TEST(Resampler, ImagesOfALowerRateAreRejectedBy96Decibels) {
  for (const uint32_t rate : {7350u, 6000u, 5512u, 4000u}) {
    for (const double fraction : {0.3, 0.42, 0.45}) {
      const double frequency = std::round(rate * fraction);
      const double image = rate - frequency;
      if (image >= 4000) continue;
      SCOPED_TRACE("rate " + std::to_string(rate) + " Hz, tone " + std::to_string(frequency));
      const std::vector<float> out = resample(rate, tone(rate, frequency, 3));
      EXPECT_NEAR(decibels(std::abs(component(out, frequency)) / kAmplitude), 0, 0.1);
      EXPECT_LT(decibels(std::abs(component(out, image)) / kAmplitude), -96);
    }
  }
}

// A chirp through the pass band comes out as the same chirp read at k / 8000 s.
TEST(Resampler, SweepThroughThePassBandKeepsItsShapeAndTiming) {
  for (const uint32_t rate : {44100u, 16000u, 11025u, 7350u}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    const double seconds = 2;
    const double from = 100;
    const double to = 3400;
    auto chirp = [&](double t) {
      return kAmplitude * std::sin(2 * kPi * (from * t + (to - from) * t * t / (2 * seconds)));
    };
    std::vector<int16_t> in(static_cast<size_t>(rate * seconds));
    for (size_t n = 0; n < in.size(); ++n) {
      in[n] = static_cast<int16_t>(std::lround(chirp(static_cast<double>(n) / rate)));
    }
    const std::vector<float> out = resample(rate, in);
    double error = 0;
    double power = 0;
    // Away from the ends, where the filter sees the silence around the stream.
    for (size_t k = 1000; k + 1000 < out.size(); ++k) {
      const double expected = chirp(static_cast<double>(k) / 8000);
      error += (out[k] - expected) * (out[k] - expected);
      power += expected * expected;
    }
    EXPECT_LT(10 * std::log10(error / power), -60);
  }
}

TEST(Resampler, OutputHasTheInputsDurationAt8000Hz) {
  for (const uint32_t rate : {1000u, 7350u, 11025u, 11127u, 16000u, 44100u, 48000u, 768000u}) {
    for (const size_t frames : {0ul, 1ul, 2ul, 5ul, 137ul, 4096ul, 44101ul}) {
      SCOPED_TRACE("rate " + std::to_string(rate) + ", frames " + std::to_string(frames));
      const std::vector<int16_t> in(frames, 1000);
      const uint64_t expected = resampledFrames(frames, rate);
      EXPECT_EQ(expected,
                static_cast<uint64_t>(std::floor(static_cast<double>(frames) * 8000 / rate + 0.5)));
      EXPECT_EQ(resample(rate, in).size(), expected);
    }
  }
}

TEST(Resampler, SilenceStaysSilentAndFullScaleSaturates) {
  const std::vector<float> silent = resample(44100, std::vector<int16_t>(44100, 0));
  for (const float value : silent) ASSERT_EQ(value, 0.0f);
  // A full-scale square wave overshoots (Gibbs); the rounding saturates instead of wrapping.
  std::vector<int16_t> square(16000);
  for (size_t n = 0; n < square.size(); ++n) square[n] = (n / 20) % 2 ? 32767 : -32768;
  const std::vector<float> out = resample(16000, square);
  std::vector<int16_t> samples(out.size());
  roundToSamples(out.data(), out.size(), samples.data(), 1);
  bool reachedTop = false;
  bool reachedBottom = false;
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k] > 32767) {
      EXPECT_EQ(samples[k], 32767);
    }
    if (out[k] < -32768) {
      EXPECT_EQ(samples[k], -32768);
    }
    reachedTop |= samples[k] == 32767;
    reachedBottom |= samples[k] == -32768;
  }
  EXPECT_TRUE(reachedTop);
  EXPECT_TRUE(reachedBottom);
}

TEST(Resampler, RoundsToTheNearestSampleTiesToEven) {
  const std::vector<float> values = {0.49f,    0.5f,     1.5f,      -0.5f, -1.5f,  2.5f, -2.51f,
                                     32766.6f, 40000.0f, -40000.0f, 1e30f, -1e30f, 0.0f, -0.0f};
  const std::vector<int16_t> expected = {0,     0,     2,      0,     -2,     2, -3,
                                         32767, 32767, -32768, 32767, -32768, 0, 0};
  // Long enough for the eight-at-a-time loop and the one after it; into one channel's own
  // buffer, and into every other sample of an interleaved one, which keeps the rest.
  std::vector<float> in = values;
  in.insert(in.end(), values.begin(), values.end());
  for (const size_t stride : {1, 2}) {
    std::vector<int16_t> out(stride * in.size() + 1, 7);
    roundToSamples(in.data(), in.size(), out.data(), stride);
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(out[stride * i], expected[i % values.size()]) << in[i] << " stride " << stride;
      if (stride == 2) {
        EXPECT_EQ(out[2 * i + 1], 7);
      }
    }
    EXPECT_EQ(out.back(), 7) << "stride " << stride;
  }
}

TEST(Resampler, RatesOutsideTheLimitsAreKeptAsDecoded) {
  const std::vector<std::pair<uint32_t, bool>> rows = {
      {0, false},     {1, false},      {999, false},        {1000, true},
      {7999, true},   {8000, false},   {8001, true},        {44100, true},
      {768000, true}, {768001, false}, {4294967295u, false}};
  for (const auto& [rate, resampled] : rows) EXPECT_EQ(resamples(rate), resampled) << rate;
}

std::vector<int16_t> noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<int16_t> samples(count);
  for (int16_t& s : samples) s = static_cast<int16_t>(value(random));
  return samples;
}

#if defined(__x86_64__) || defined(__i386__)
// Where the vector builds must exist, their absence is a fault, not a reason to skip.
TEST(Resampler, VectorKernelsAreBuiltOnX86) {
  EXPECT_NE(kAvx2FilterKernels, nullptr);
  EXPECT_NE(kAvx512FilterKernels, nullptr);
}
#endif

class KernelBuild : public testing::TestWithParam<FilterPath> {};

TEST_P(KernelBuild, GivesTheSameSamplesAsThePortableOne) {
  const FilterPath path = GetParam();
  if (!filterPathAvailable(path)) {
    GTEST_SKIP() << "this processor (or this build) cannot run filter path "
                 << static_cast<int>(path);
  }
  const std::vector<int16_t> in = noise(30011, 7);
  for (const uint32_t rate : {44100u, 48000u, 16000u, 11127u, 7350u, 1000u, 96000u}) {
    EXPECT_EQ(resample(rate, in, path), resample(rate, in, FilterPath::kPortable))
        << "rate " << rate;
  }
  std::vector<float> values(1001);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(in[i]) * 1.37f + 0.5f;
  std::vector<int16_t> portable(values.size());
  filterKernels(FilterPath::kPortable).toSamples(values.data(), values.size(), portable.data(), 1);
  std::vector<int16_t> rounded(values.size());
  filterKernels(path).toSamples(values.data(), values.size(), rounded.data(), 1);
  EXPECT_EQ(rounded, portable);
}

INSTANTIATE_TEST_SUITE_P(Vector, KernelBuild,
                         testing::Values(FilterPath::kAvx2, FilterPath::kAvx512),
                         [](const auto& info) {
                           return info.param == FilterPath::kAvx2 ? "Avx2" : "Avx512";
                         });

// How the stream is cut into pushes changes nothing; nor does a channel's place in a frame.
TEST(Resampler, PushSizesAndInterleavingChangeNothing) {
  const std::vector<int16_t> in = noise(20000, 3);
  std::vector<int16_t> stereo(2 * in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    stereo[2 * i] = static_cast<int16_t>(-in[i] / 2);
    stereo[2 * i + 1] = in[i];
  }
  for (const uint32_t rate : {44100u, 11127u, 7350u}) {
    const std::vector<float> whole = resample(rate, in, fastestFilterPath(), in.size());
    for (const size_t push : {1ul, 7ul, 16ul, 4095ul, 4097ul}) {
      EXPECT_EQ(resample(rate, in, fastestFilterPath(), push), whole) << rate << " " << push;
    }
    EXPECT_EQ(resample(rate, stereo, fastestFilterPath(), 999, 2, 1), whole) << rate;
  }
}

// Power below 3.5 kHz, where both resamplers are flat: Welch's method over Hann-windowed pieces
// of 2048 samples, half overlapping.
double powerBelow3500Hz(const std::vector<double>& signal) {
  constexpr size_t kSize = 2048;
  double total = 0;
  for (size_t start = 0; start + kSize <= signal.size(); start += kSize / 2) {
    std::vector<std::complex<double>> x(kSize);
    for (size_t n = 0; n < kSize; ++n) {
      x[n] = signal[start + n] * (0.5 - 0.5 * std::cos(2 * kPi * n / kSize));
    }
    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < kSize; ++i) {
      size_t bit = kSize >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= kSize; length <<= 1) {
      const std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(length));
      for (size_t i = 0; i < kSize; i += length) {
        std::complex<double> w = 1;
        for (size_t k = 0; k < length / 2; ++k, w *= step) {
          const std::complex<double> u = x[i + k];
          const std::complex<double> v = x[i + k + length / 2] * w;
          x[i + k] = u + v;
          x[i + k + length / 2] = u - v;
        }
      }
    }
    for (size_t k = 0; k * 8000 < 3500 * kSize; ++k) total += std::norm(x[k]);
  }
  return total;
}

std::vector<double> channelOf(const std::string& bytes, size_t channels, size_t channel) {
  std::vector<double> samples;
  for (size_t i = 2 * channel; i + 1 < bytes.size(); i += 2 * channels) {
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                           static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return samples;
}

struct SoxRow {
  std::string fixture;
  double fullBandDb;  // the most the difference may have over the whole band
  double passBandDb;  // the most below 3.5 kHz
};

// The fixtures' decodes resampled here and by sox's linear-phase resampler (rate -v -b 99), as
// make_fixtures.sh made them. sox keeps its pass band to 3.96 kHz where this one ends at 3.6
// kHz, so recordings that hold sound between the two differ by it; below 3.5 kHz, where both are
// flat, they agree closely.
// The committed outputs were made once by a build checked against sox (the next test); every
// build on every platform must make them again to the bit, whatever its arithmetic.
TEST(Resampler, MakesTheCommittedSamplesOfEveryResampledFixture) {
  const char* fixtures[] = {
      "ffmpeg_11k",           "ffmpeg_16k",     "ffmpeg_44k_stereo", "ffmpeg_48k",
      "sndfile_11k_stereo",   "sndfile_16k",    "sndfile_22k",       "sndfile_48k_stereo",
      "sndfile_list_after",   "sox_16k_stereo", "sox_22k",           "sox_44k",
      "sox_sweep_22k_stereo", "sox_tone_44k"};
  for (const std::string fixture : fixtures) {
    const std::string wave = readFixture(fixture + ".wav");
    const std::string committed = readFixture(fixture + ".korvane8k.s16");
    ASSERT_FALSE(committed.empty()) << fixture;
    const std::string made =
        resampleDecoded(readFixture(fixture + ".s16"), rateOf(wave), channelsOf(wave));
    ASSERT_EQ(made.size(), committed.size()) << fixture;
    size_t differing = 0;
    for (size_t i = 0; i < made.size(); i += 2)
      differing += made.compare(i, 2, committed, i, 2) != 0;
    EXPECT_EQ(differing, 0u) << fixture << ": samples that differ from the committed ones";
  }
}

TEST(Resampler, AgreesWithSoxOnRealRecordings) {
  const std::vector<SoxRow> rows = {
      {"sox_tone_44k", -60, -75},
      {"sox_sweep_22k_stereo", -40, -75},
      {"ffmpeg_11k", -30, -75},
      {"sndfile_11k_stereo", -30, -75},
      {"sox_16k_stereo", -30, -75},
      {"sndfile_22k", -30, -75},
      {"sox_44k", -30, -75},
      {"ffmpeg_44k_stereo", -30, -75},
      {"ffmpeg_48k", -30, -75},
      {"sndfile_48k_stereo", -30, -75},
      // Speech made at 8 kHz holds nothing above 4 kHz, and less between 3.6 and 4 kHz.
      {"sox_22k", -40, -75},
      {"ffmpeg_16k", -40, -75},
      {"sndfile_16k", -40, -75}};
  for (const SoxRow& row : rows) {
    const std::string wave = readFixture(row.fixture + ".wav");
    const size_t channels = channelsOf(wave);
    const std::string ours = readFixture(row.fixture + ".korvane8k.s16");
    const std::string sox = readFixture(row.fixture + ".sox8k.s16");
    ASSERT_EQ(ours.size(), sox.size()) << row.fixture;
    for (size_t c = 0; c < channels; ++c) {
      const std::vector<double> a = channelOf(ours, channels, c);
      const std::vector<double> b = channelOf(sox, channels, c);
      std::vector<double> difference(a.size());
      double differencePower = 0;
      double power = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        difference[i] = a[i] - b[i];
        differencePower += difference[i] * difference[i];
        power += b[i] * b[i];
      }
      const double fullBand = 10 * std::log10(differencePower / power);
      const double passBand = 10 * std::log10(powerBelow3500Hz(difference) / powerBelow3500Hz(b));
      std::printf("%-22s channel %zu: difference %6.1f dB, below 3.5 kHz %6.1f dB\n",
                  row.fixture.c_str(), c, fullBand, passBand);
      EXPECT_LT(fullBand, row.fullBandDb) << row.fixture;
      EXPECT_LT(passBand, row.passBandDb) << row.fixture;
    }
  }
}

// The rows built into the program are the rows that glibc's exp, sqrt and sin make, to the bit,
// and the designs of the 11.025 kHz family take them: recordings at 11.025, 22.05 and 44.1 kHz
// give on Linux the samples they gave when every run made its rows. Another system's library
// (MinGW's) gives a few taps next to a zero of the sinc otherwise, by less than 10^-9 (a sample
// at full scale times that is far below the output's step); there the built rows make the
// samples Linux makes.
TEST(Resampler, BuiltRowsAreTheRowsOfTheSystemsMathAndAreTaken) {
  for (const uint32_t rate : {11025u, 22050u, 44100u}) {
    EXPECT_TRUE(designResampler(rate)->final.builtRows) << rate;
  }
  EXPECT_FALSE(designResampler(48000)->final.builtRows);
  const double cutoff = (kPassEdgeHz + kStopEdgeHz) / 2 / 11025;
  const int halfTaps = static_cast<int>(
      std::ceil(kaiserLength(kAttenuationDb, (kStopEdgeHz - kPassEdgeHz) / 11025) / 2));
  const size_t taps = 2 * static_cast<size_t>(halfTaps);
  const size_t width = (taps + kRowLanes - 1) / kRowLanes * kRowLanes;
  const float* built = builtPhaseRows(320, true, halfTaps, width, cutoff);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(builtPhaseRows(320, true, halfTaps, width, cutoff * 1.001), nullptr);
  const double beta = kaiserBeta(kAttenuationDb);
  std::vector<double> row(taps);
  std::vector<float> made(width, 0.0f);
  size_t differ = 0;
  for (size_t r = 0; r < 320; ++r) {
    phaseRow<LibraryMath>(static_cast<double>(r) / 320, halfTaps, cutoff, beta, besselI0(beta),
                          row.data(), made.data());
    for (size_t j = 0; j < width; ++j) {
      const float there = built[r * width + j];
      if (std::memcmp(&made[j], &there, sizeof(float)) == 0) continue;
      ++differ;
      EXPECT_LE(std::fabs(made[j] - there), 1e-9f) << "row " << r << ", tap " << j;
    }
  }
#if defined(__GLIBC__)
  EXPECT_EQ(differ, 0u) << "of " << 320 * width << " taps";
#else
  EXPECT_LE(differ, 32u) << "of " << 320 * width << " taps";
#endif
}

}  // namespace
}  // namespace korvane
