// The filter engine and the equaliser against sox: the filtering equals sox's
// convolution with the engine's own taps, the measured response of a ten-band preset
// is the bands' gains, and a single band agrees with sox's peaking equaliser at its
// centre.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "DspPeerSupport.h"
#include "dsp/MMEQ.h"
#include "dsp/MMFFTFlt.h"
#include "win/RegIniFile.h"

namespace {

using namespace dsp_peer;

class EqualizerPeer : public TPeerTest {
 protected:
  static void SetUpTestSuite() {
    TPeerTest::SetUpTestSuite();
    setenv("MM_REGISTRY_DIR", (FDir / "registry").c_str(), 1);
  }
};

constexpr int EqRate = 44100;
const double MakeUpDb = 20 * std::log10(0.99763);

// Runs a file through the engine in write blocks of 4096 bytes.
void Filter(TFFTFilter* F, std::vector<int16_t>& Samples) {
  auto* p = reinterpret_cast<uint8_t*>(Samples.data());
  const int32_t total = int32_t(Samples.size() * 2);
  for (int32_t at = 0; at < total; at += 4096) FFTFilterProcess(F, chBoth, p + at, std::min(4096, total - at));
}

TEST_F(EqualizerPeer, FilteringIsTheConvolutionOfTheTaps) {
  const fs::path in = Path("noise.wav");
  ASSERT_TRUE(Shell("sox -R -D -n -r 44100 -c 2 -b 16 " + in.string() + " synth 3 pinknoise gain -12"));
  const TWav wav = ReadWav(in);
  for (int n : {256, 1024}) {
    SCOPED_TRACE(n);
    TFFTFilter* f = FFTFilterCreate(&wav.Format, n, 4096);
    FFTFilterSetBand(f, 0, 250, 5);
    FFTFilterSetBand(f, 1000, 4000, -8);
    FFTFilterSetBand(f, 8000, 16000, 3);
    // The taps h[s]/N, out of the response the engine filters with.
    std::vector<float> r(f->Response, f->Response + 2 * n);
    TFFTComplexSetup* setup = FFTCreateComplex(f->Order);
    FFTComplex(setup, r.data(), -1);
    FFTFreeComplex(setup);
    const fs::path taps = Path("taps" + std::to_string(n) + ".txt"), theirs = Path("fir" + std::to_string(n) + ".wav");
    {
      std::ofstream t(taps);
      t.precision(10);
      for (int s = 0; s <= n / 2; ++s) t << r[2 * size_t(s)] << "\n";
    }
    std::vector<int16_t> ours = wav.Samples;
    Filter(f, ours);
    FFTFilterFree(f);
    ASSERT_TRUE(Shell("sox -D " + in.string() + " " + theirs.string() + " fir " + taps.string()));
    const TWav peer = ReadWav(theirs);
    // Aligned on the delay that matches best; then within a step or two everywhere
    // past the start (ours truncates, sox rounds).
    const size_t skip = 4096;
    size_t best = 0;
    double bestErr = 1e30;
    for (size_t d = 0; d < 4096; ++d) {
      double e = 0;
      for (size_t i = skip; i < skip + 2000; ++i) e += std::fabs(double(ours[2 * (i + d)]) - peer.Samples[2 * i]);
      if (e < bestErr) bestErr = e, best = d;
    }
    // The last blocks stay queued in the engine: they are not compared.
    int worst = 0;
    const size_t end = ours.size() / 2 - 2 * size_t(n);
    for (size_t i = skip; i + best < end; ++i)
      for (size_t c = 0; c < 2; ++c)
        worst = std::max(worst, std::abs(int(ours[2 * (i + best) + c]) - int(peer.Samples[2 * i + c])));
    std::printf("N %d: aligned at %zu frames, largest difference %d\n", n, best, worst);
    EXPECT_LE(worst, 2);
  }
}

// Octave bands with gains from −9 to +9 dB, stored and loaded as a preset.
const float Edges[11] = {20, 44, 88, 177, 355, 710, 1420, 2840, 5680, 11360, 22050};
const float Gains[10] = {3, -6, 9, -9, 6, -3, 4.5f, -7.5f, 7.5f, -4.5f};

std::unique_ptr<TMMEqualizer, TObjectDeleter> TenBands(const WAVEFORMATEX& Format) {
  std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
  {
    TRegIniFile ini("Software\\Drennic\\Tollimar\\EQ");
    ini.WriteInteger("Ten", "FFTLen", 1024);
    ini.WriteInteger("Ten", "Samplerate", EqRate);
    ini.WriteInteger("Ten", "Window", fwHamming);
    ini.WriteInteger("Ten", "Bands", 10);
    for (int b = 0; b < 10; ++b) {
      const std::string key = "Band" + std::to_string(b);
      ini.WriteString("Ten", key + " f1", FloatToStr(Edges[b]));
      ini.WriteString("Ten", key + " f2", FloatToStr(Edges[b + 1]));
      ini.WriteString("Ten", key + " Gain", FloatToStr(Gains[b]));
    }
    eq->LoadFromIni(&ini, "Ten");
  }
  eq->SetPWaveFormat(&Format);
  eq->SetBufferSize(8192);
  eq->OpenFilter();
  return eq;
}

// The band of Hz, or −1 when it lies within four bins of an edge.
int BandOf(double Hz) {
  const double bin = double(EqRate) / 1024;
  for (int b = 0; b < 10; ++b)
    if (Hz >= Edges[b] + 4 * bin && Hz <= Edges[b + 1] - 4 * bin) return b;
  return -1;
}

TEST_F(EqualizerPeer, MeasuredResponseOfATenBandPreset) {
  WAVEFORMATEX format{};
  PcmMakeFormat(&format, 16, 2, EqRate);
  // Twenty sines, measured by sox on the way in and out.
  int measured = 0;
  for (int i = 0; i < 20; ++i) {
    const double hz = 40 * std::pow(18000.0 / 40, i / 19.0);
    const fs::path in = Path("sine" + std::to_string(i) + ".wav"), out = Path("eq" + std::to_string(i) + ".wav");
    ASSERT_TRUE(
        Shell("sox -D -n -r 44100 -c 2 -b 16 " + in.string() + " synth 1.5 sine " + std::to_string(hz) + " gain -20"));
    TWav wav = ReadWav(in);
    auto eq = TenBands(wav.Format);
    for (size_t at = 0; at < wav.Samples.size(); at += 2048)
      eq->ProcessBuffer(wav.Samples.data() + at, int32_t(std::min<size_t>(2048, wav.Samples.size() - at) * 2));
    WriteWav(out, wav.Format, wav.Samples);
    const double gain = SoxStats(out, "trim 0.5 0.9").at("RMS lev dB") - SoxStats(in, "trim 0.5 0.9").at("RMS lev dB");
    const int band = BandOf(hz);
    std::printf("%8.1f Hz: %+6.2f dB (band %d%s)\n", hz, gain, band, band < 0 ? ", near an edge" : "");
    if (band < 0) continue;
    ++measured;
    EXPECT_NEAR(gain, Gains[band] + MakeUpDb, 0.2) << hz << " Hz";
  }
  EXPECT_GE(measured, 9);

  // An impulse through the engine, transformed, gives the gain table's curve.
  auto eq = TenBands(format);
  std::vector<int16_t> impulse(2 * 4096, 0);
  impulse[0] = impulse[1] = 16000;
  eq->ProcessBuffer(impulse.data(), int32_t(impulse.size() * 2));
  std::vector<float> left(1024 + 2);
  for (size_t i = 0; i < 1024; ++i) left[i] = impulse[2 * i];
  TFFTRealSetup* r = FFTCreateReal(10);
  FFTReal(r, left.data());
  FFTFreeReal(r);
  const TFFTFilter* f = eq->Engine();
  for (int k = 1; k < 512; ++k) {
    const int band = BandOf(k * double(EqRate) / 1024);
    if (band < 0) continue;
    const double db = 20 * std::log10(std::hypot(left[2 * size_t(k)], left[2 * size_t(k) + 1]) / 16000);
    const double table = 20 * std::log10(f->Gains[k] / 2);
    EXPECT_NEAR(db, table, 0.2) << "bin " << k;
    EXPECT_NEAR(table, Gains[band] + MakeUpDb, 1e-4) << "bin " << k;
  }
}

TEST_F(EqualizerPeer, OneBandAgreesWithSoxAtItsCentre) {
  const fs::path in = Path("centre.wav"), ours = Path("centre-eq.wav"), theirs = Path("centre-sox.wav");
  ASSERT_TRUE(Shell("sox -D -n -r 44100 -c 2 -b 16 " + in.string() + " synth 1.5 sine 1414 gain -20"));
  ASSERT_TRUE(Shell("sox -D " + in.string() + " " + theirs.string() + " equalizer 1414 1o 6"));
  TWav wav = ReadWav(in);
  std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
  eq->SetPWaveFormat(&wav.Format);
  eq->SetBufferSize(8192);
  eq->SetFFTLength(1024);
  eq->Filters()->Add(TMMEQFilter::CreateBand(1000, 2000, 6));
  eq->OpenFilter();
  for (size_t at = 0; at < wav.Samples.size(); at += 2048)
    eq->ProcessBuffer(wav.Samples.data() + at, int32_t(std::min<size_t>(2048, wav.Samples.size() - at) * 2));
  WriteWav(ours, wav.Format, wav.Samples);
  const double a = SoxStats(ours, "trim 0.5 0.9").at("RMS lev dB"),
               b = SoxStats(theirs, "trim 0.5 0.9").at("RMS lev dB");
  std::printf("1414 Hz: ours %.2f dB, sox equalizer %.2f dB\n", a, b);
  EXPECT_NEAR(a, b, 0.5);
}

}  // namespace
