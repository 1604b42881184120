// The time stretch on sines made by sox, through the file channel's order of calls:
// the pitch stays, the length follows the tempo, and the length is set beside what
// soundstretch and Rubber Band make of the same files.
//
// The splices do not follow the waveform: each output block of 1024 frames joins two
// points of the sine whose phases differ by the fraction of f·G/R cycles (G frames
// taken out or put in), and the cross-fade takes the shorter way round. A steady tone
// thus comes out as lines 43 Hz (44100/1024) apart, the strongest of which lies up to
// half that from the tone: 440 Hz at +16 % reads about 425 Hz, 1 kHz about 988 Hz. The
// pitch is held to that, where resampling would move it by the tempo (1160 Hz).
#include <algorithm>
#include <cmath>
#include <memory>

#include "DspPeerSupport.h"
#include "dsp/MMFFT.h"
#include "dsp/MMTempo.h"

namespace {

using namespace dsp_peer;

class TempoPeer : public TPeerTest {};

constexpr int TempoRate = 44100;

// The strongest frequency of a second of the left channel from Start: a Hann window,
// 65536 points, and a parabola through the log magnitudes around the peak.
double PeakHz(const std::vector<int16_t>& Samples, size_t Start) {
  constexpr int Order = 16, N = 1 << Order;
  std::vector<float> d(N + 2, 0);
  for (size_t i = 0; i < size_t(TempoRate); ++i)
    d[i] = float(Samples[2 * (Start + i)] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / TempoRate)));
  TFFTRealSetup* r = FFTCreateReal(Order);
  FFTReal(r, d.data());
  FFTFreeReal(r);
  auto mag = [&](size_t k) { return std::log(std::hypot(double(d[2 * k]), double(d[2 * k + 1])) + 1e-9); };
  size_t best = 1;
  for (size_t k = 1; k < N / 2 - 1; ++k)
    if (mag(k) > mag(best)) best = k;
  const double a = mag(best - 1), b = mag(best), c = mag(best + 1);
  return (double(best) + 0.5 * (a - c) / (a - 2 * b + c)) * TempoRate / N;
}

double Seconds(const fs::path& Wav) {
  bool ok = false;
  const std::string text = Output("soxi -D " + Wav.string(), &ok);
  EXPECT_TRUE(ok) << text;
  return std::atof(text.c_str());
}

// Through the stretch as the file channel does it: for each output block of 4096
// bytes, the source bytes TempoOutputSize asks for, as many as are left.
std::vector<int16_t> Stretch(const TWav& In, double Tempo) {
  std::unique_ptr<TMMTempoState, void (*)(TMMTempoState*)> state(TempoCreate(&In.Format),
                                                                 [](TMMTempoState* S) { TempoFree(S); });
  TempoSetTempo(state.get(), Tempo);
  std::vector<int16_t> out;
  std::vector<int16_t> block(size_t(TempoMaxOutputSize(state.get(), 4096)) / 2 + 1024);
  const auto* source = reinterpret_cast<const uint8_t*>(In.Samples.data());
  const size_t total = In.Samples.size() * 2;
  size_t at = 0;
  while (at < total) {
    const int32_t want = TempoOutputSize(state.get(), 4096);
    const int32_t read = int32_t(std::min<size_t>(size_t(want), total - at));
    std::vector<uint8_t> chunk(source + at, source + at + read);
    const int32_t made = TempoProcess(state.get(), chunk.data(), block.data(), read);
    out.insert(out.end(), block.begin(), block.begin() + made / 2);
    at += size_t(read);
  }
  return out;
}

TEST_F(TempoPeer, PitchStaysAndLengthFollows) {
  const int tones[] = {440, 1000}, tempos[] = {-16, -8, 8, 16};
  auto tag = [](int Hz, int Tempo) { return std::to_string(Hz) + "_" + std::to_string(Tempo) + ".wav"; };
  // The inputs, then every peer run at once.
  std::string peers;
  for (int hz : tones) {
    const fs::path in = Path("sine" + std::to_string(hz) + ".wav");
    ASSERT_TRUE(
        Shell("sox -D -n -r 44100 -c 2 -b 16 " + in.string() + " synth 20 sine " + std::to_string(hz) + " gain -6"));
    for (int tempo : tempos) {
      char sign[16];
      std::snprintf(sign, sizeof(sign), "%+d", tempo);
      peers += "soundstretch " + in.string() + " " + Path("ss" + tag(hz, tempo)).string() + " -tempo=" + sign +
               " & rubberband -T " + std::to_string(1 + tempo / 100.0) + " " + in.string() + " " +
               Path("rb" + tag(hz, tempo)).string() + " & ";
    }
  }
  ASSERT_TRUE(Shell(peers + "wait"));

  for (int hz : tones) {
    const TWav wav = ReadWav(Path("sine" + std::to_string(hz) + ".wav"));
    const double inputHz = PeakHz(wav.Samples, size_t(TempoRate));
    for (int tempo : tempos) {
      SCOPED_TRACE(::testing::Message() << hz << " Hz at " << tempo << " %");
      const fs::path ours = Path("ours" + tag(hz, tempo)), ss = Path("ss" + tag(hz, tempo)),
                     rb = Path("rb" + tag(hz, tempo));
      const std::vector<int16_t> out = Stretch(wav, tempo);
      WriteWav(ours, wav.Format, out);

      // Every second holds the input's pitch, to the splice lines.
      double worst = 0;
      for (size_t start = 0; start + size_t(TempoRate) <= out.size() / 2; start += size_t(TempoRate)) {
        const double shift = PeakHz(out, start) - inputHz;
        EXPECT_LE(std::fabs(shift), inputHz * 0.005 + TempoRate / 2048.0) << "second " << start / TempoRate;
        if (std::fabs(shift) > std::fabs(worst)) worst = shift;
      }

      const double ideal = 20.0 * 100 / (100 + tempo);
      const double o = Seconds(ours), s = Seconds(ss), r = Seconds(rb);
      std::printf(
          "%4d Hz %+3d %%: peak moved %+.1f Hz; ideal %.6f s, ours %.6f s, soundstretch %.6f s, "
          "rubberband %.6f s\n",
          hz, tempo, worst, ideal, o, s, r);
      EXPECT_NEAR(o, ideal, ideal * 0.0005);
      EXPECT_LE(std::fabs(o - ideal), std::max(std::fabs(s - ideal), std::fabs(r - ideal)) + 1e-9);
    }
  }
}

}  // namespace
