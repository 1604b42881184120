// The beat detector on click and drum tracks made by sox, against aubio and bpm-tools
// on the same files (which show that each fixture has the tempo it is meant to have).
#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>

#include "DspPeerSupport.h"
#include "dsp/MMBPM.h"

namespace {

using namespace dsp_peer;

class BPMPeer : public TPeerTest {};

constexpr int BpmRate = 44100;

// Makes OUT: SECONDS of a click on every beat, or of a drum bar (kick on every beat,
// snare on 2 and 4, hats on the off-beats), beats PERIOD samples apart, over light noise.
const char* MakeTrack = R"(#!/bin/bash
set -e
out=$1; P=$2; secs=$3; kind=$4
d=$(mktemp -d)
sox -R -D -n -r 44100 -c 1 -b 16 $d/kick.wav synth 0.12 sine 150-50 fade 0 0.12 0.1 gain -3
sox -R -D -n -r 44100 -c 1 -b 16 $d/snare.wav synth 0.1 noise band 2000 1500 fade 0 0.1 0.09 gain -6
sox -R -D -n -r 44100 -c 1 -b 16 $d/hat.wav synth 0.03 noise highpass 7000 gain -3 fade 0 0.03 0.025 gain -12
sox -R -D -n -r 44100 -c 1 -b 16 $d/click.wav synth 0.01 sine 1500 fade 0 0.01 0.008 gain -3
h=$((P/2))
if [ $kind = clicks ]; then
  sox -R -D $d/click.wav $d/bar.wav pad 0 ${P}s trim 0 ${P}s
  beats=1
else
  sox -R -D -m -v 1 $d/kick.wav -v 1 "|sox -R $d/kick.wav -p pad ${P}s" -v 1 "|sox -R $d/kick.wav -p pad $((2*P))s" \
    -v 1 "|sox -R $d/kick.wav -p pad $((3*P))s" -v 1 "|sox -R $d/snare.wav -p pad ${P}s" \
    -v 1 "|sox -R $d/snare.wav -p pad $((3*P))s" -v 1 "|sox -R $d/hat.wav -p pad ${h}s" \
    -v 1 "|sox -R $d/hat.wav -p pad $((P+h))s" -v 1 "|sox -R $d/hat.wav -p pad $((2*P+h))s" \
    -v 1 "|sox -R $d/hat.wav -p pad $((3*P+h))s" $d/bar.wav pad 0 $((4*P))s trim 0 $((4*P))s
  beats=4
fi
bars=$(( (secs*44100 + beats*P - 1) / (beats*P) ))
sox -R -D $d/bar.wav $d/track.wav repeat $((bars-1)) trim 0 ${secs}
sox -R -D -m -v 1 $d/track.wav -v 1 "|sox -R -n -r 44100 -c 1 -p synth $secs whitenoise gain -40" -c 2 -b 16 $out
rm -r $d
)";

struct TTrack {
  std::string Name;
  std::vector<double> Bpm;   // true tempo of each part
  std::vector<int> Seconds;  // length of each part
  std::string Kind;
  int Range;
};

int32_t Period(double Bpm) { return int32_t(std::lround(BpmRate * 60.0 / Bpm)); }
double TrueBpm(double Bpm) { return BpmRate * 60.0 / Period(Bpm); }

// The detector's readings every tenth of a second, fed in stereo calls of 4096 bytes.
std::vector<double> Ours(const TWav& Wav, int Range) {
  std::unique_ptr<TMMBPM, TObjectDeleter> d(new TMMBPM(int32_t(Wav.Format.nSamplesPerSec)));
  d->SetBPMRange(Range);
  std::vector<double> readings;
  size_t next = BpmRate / 10;
  for (size_t at = 0; at < Wav.Frames(); at += 1024) {
    const size_t n = std::min<size_t>(1024, Wav.Frames() - at);
    d->AddStereoData(Wav.Samples.data() + 2 * at, int32_t(n * 4));
    while (at + n >= next) {
      readings.push_back(d->GetBPM());
      next += BpmRate / 10;
    }
  }
  return readings;
}

// Into the detector's range by octaves.
double Fold(double Bpm, int Range) {
  const double lo[4] = {50, 75, 100, 150};
  if (Bpm <= 0) return Bpm;
  while (Bpm < lo[Range]) Bpm *= 2;
  while (Bpm >= 2 * lo[Range]) Bpm /= 2;
  return Bpm;
}

// aubio's beat tracker at a hop of 256 samples, and bpm-tools bracketed around the
// tempo, for every part at once: their outputs go to files beside the part.
// aubio's own tempo figure averages its locking phase in too, and at its default hop
// of 512 its beats are 11.6 ms apart, too coarse for 174 BPM: its reading here is the
// mean beat interval once it has locked (from 10 s on).
std::string PeerCommands(const fs::path& Part, double Around) {
  return "aubio beat -H 256 " + Part.string() + " > " + Part.string() + ".aubio 2>/dev/null & sox " + Part.string() +
         " -t raw -r 44100 -e float -c 1 - | bpm -m " + std::to_string(Around * 0.8) + " -x " +
         std::to_string(Around * 1.2) + " > " + Part.string() + ".bpm 2>/dev/null & ";
}

double Aubio(const fs::path& Part) {
  std::ifstream in(Part.string() + ".aubio");
  std::vector<double> beats;
  for (double t; in >> t;) beats.push_back(t);
  std::vector<double> intervals;
  for (size_t i = 1; i < beats.size(); ++i)
    if (beats[i - 1] >= 10) intervals.push_back(beats[i] - beats[i - 1]);
  if (intervals.empty()) return 0;
  return 60 / (std::accumulate(intervals.begin(), intervals.end(), 0.0) / double(intervals.size()));
}

double BpmTools(const fs::path& Part) {
  std::ifstream in(Part.string() + ".bpm");
  double bpm = 0;
  in >> bpm;
  return bpm;
}

TEST_F(BPMPeer, TracksReadTheirTempo) {
  const std::vector<TTrack> tracks = {
      {"clicks90", {90}, {30}, "clicks", 1},
      {"clicks120", {120}, {30}, "clicks", 1},
      {"clicks128", {128}, {30}, "clicks", 1},
      {"clicks140", {140}, {30}, "clicks", 1},
      {"clicks174", {174}, {30}, "clicks", 2},
      {"drums90", {90}, {30}, "drums", 1},
      {"drums120", {120}, {30}, "drums", 1},
      {"drums128", {128}, {30}, "drums", 1},
      {"drums140", {140}, {30}, "drums", 1},
      {"drums174", {174}, {30}, "drums", 2},
      {"drums120to126", {120, 126}, {30, 30}, "drums", 1},
      {"drums120to140", {120, 140}, {30, 36}, "drums", 1},
  };
  const fs::path script = Path("maketrack.sh");
  {
    std::ofstream f(script);
    f << MakeTrack;
  }
  // Every part at once, then the parts of a track joined.
  std::string make;
  for (const TTrack& t : tracks)
    for (size_t p = 0; p < t.Bpm.size(); ++p)
      make += "bash " + script.string() + " " + Path(t.Name + "_" + std::to_string(p) + ".wav").string() + " " +
              std::to_string(Period(t.Bpm[p])) + " " + std::to_string(t.Seconds[p]) + " " + t.Kind + " & ";
  ASSERT_TRUE(Shell(make + "wait"));
  std::string peers;
  for (const TTrack& t : tracks) {
    std::string parts;
    for (size_t p = 0; p < t.Bpm.size(); ++p) {
      const fs::path part = Path(t.Name + "_" + std::to_string(p) + ".wav");
      parts += part.string() + " ";
      peers += PeerCommands(part, TrueBpm(t.Bpm[p]));
    }
    ASSERT_TRUE(Shell("sox " + parts + Path(t.Name + ".wav").string())) << t.Name;
  }
  ASSERT_TRUE(Shell(peers + "wait"));

  for (const TTrack& t : tracks) {
    SCOPED_TRACE(t.Name);
    const TWav wav = ReadWav(Path(t.Name + ".wav"));
    const std::vector<double> r = Ours(wav, t.Range);
    const double first = TrueBpm(t.Bpm.front()), last = TrueBpm(t.Bpm.back());
    if (t.Bpm.size() == 1) {
      for (size_t i = 150; i < r.size(); ++i) ASSERT_NEAR(r[i], first, 0.5) << "at " << double(i + 1) / 10 << " s";
    } else {
      const size_t change = size_t(t.Seconds[0]) * 10;
      for (size_t i = 150; i < change; ++i) ASSERT_NEAR(r[i], first, 0.5) << "at " << double(i + 1) / 10 << " s";
      // A step of more than 11.2 BPM starts counting anew: two seconds of 0, then the
      // new tempo; a smaller one is followed.
      const bool restarts = std::fabs(last - first) >= 11.2;
      size_t zeros = 0;
      for (size_t i = change; i < r.size(); ++i) zeros += r[i] == 0;
      if (restarts) {
        EXPECT_GE(zeros, 19u);
        EXPECT_LE(zeros, 21u);
      } else {
        EXPECT_EQ(zeros, 0u);
      }
      const size_t settled = change + (restarts ? 300 : 250);
      for (size_t i = settled; i < r.size(); ++i) ASSERT_NEAR(r[i], last, 0.5) << "at " << double(i + 1) / 10 << " s";
    }
    // The peers, on each part of the track.
    for (size_t p = 0; p < t.Bpm.size(); ++p) {
      const fs::path part = Path(t.Name + "_" + std::to_string(p) + ".wav");
      const double truth = TrueBpm(t.Bpm[p]);
      const double aubio = Fold(Aubio(part), t.Range), bpm = BpmTools(part);
      const size_t end = p + 1 == t.Bpm.size() ? r.size() - 1 : size_t(t.Seconds[0]) * 10 - 1;
      std::printf("%-16s part %zu: true %7.3f  ours %6.1f  aubio %7.2f  bpm-tools %7.2f\n", t.Name.c_str(), p, truth,
                  r[end], aubio, bpm);
      EXPECT_NEAR(aubio, truth, 1) << "aubio, part " << p;
      EXPECT_NEAR(bpm, truth, 1) << "bpm-tools, part " << p;
    }
  }
}

}  // namespace
