/*
 * Turns float samples into a layer III stream one granule at a time and keeps frame sizes on the
 * requested average. EncBOpen checks the parameters, derives the lowpass and buffer sizes, and
 * builds the analysis, rate control and frame writer that later calls share through the encoder
 * object. EncBEncode first emits frames left in the writer's queue, then runs EncodeOne, which
 * analyses and quantises a granule and hands the frame to the writer after its last one. Calls
 * without samples feed silence until the delayed tail is out, then drain the queue.
 */
#include "EncBEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "EncBAnalysis.h"
#include "EncBFrameWriter.h"
#include "EncBQuantise.h"
#include "EncBRateControl.h"
#include "Mp3EncTables.h"
#include "VecLib.h"

namespace {

constexpr uint32_t Delay = 1201;

// Chooses each frame's bitrate index and padding so that the average holds.
struct FrameSizer {
  int32_t F[15] = {};
  int64_t C = 0, D = 1;  // the target frame length c/d in bits
  // Bits chosen so far minus the target, scaled by D so that no fraction is lost; zero means the
  // average is exact.
  int64_t Acc = 0;
  int32_t Mode = 0;
  int32_t Lower = 0, Upper = 0;
  int64_t CycleFrames = 1, CycleBytes = 1;
};

void NextFrame(FrameSizer& s, int32_t* Index, int32_t* Padding);

void Reduce(int64_t& a, int64_t& b) {
  for (int64_t p : {2, 3, 5, 7, 11, 13, 17, 19})
    while (a % p == 0 && b % p == 0) a /= p, b /= p;
}

bool SetupSizer(FrameSizer& s, int32_t Mode, uint32_t Bitrate, uint32_t Rate, int32_t G, uint32_t Version) {
  FrameSizeTable(Rate, s.F);
  s.Mode = Mode;
  s.Acc = 0;
  int32_t table = -1;
  for (int32_t i = 1; i < 15; ++i)
    if (Mp3EncTables::Bitrate(Version, uint32_t(i)) == Bitrate) table = i;
  if (Mode == 0) {
    // At 128000 bit/s, 44100 Hz and two granules the target is 147456000 / 44100 bits, reduced to
    // 163840 / 49, about 3343.7. Lower then becomes the largest table size not above it and Upper
    // the smallest not below it.
    s.C = int64_t(Bitrate) * G * 576;
    s.D = Rate;
    Reduce(s.C, s.D);
    s.Lower = 1;
    for (int32_t i = 1; i < 15; ++i)
      if (int64_t(s.F[i]) * s.D <= s.C) s.Lower = i;
    s.Upper = 14;
    for (int32_t i = 14; i >= 1; --i)
      if (int64_t(s.F[i]) * s.D >= s.C) s.Upper = i;
    // The cycle: the frames after which the choice comes back to an exact average, found
    // by running the choice from its start (frames are whole bytes, so at least 8d / gcd).
    const int64_t g = std::gcd(s.C, 8 * s.D);
    s.CycleFrames = 8 * s.D / g;
    s.CycleBytes = s.CycleFrames * s.C / (8 * s.D);
    // The trial runs on a copy, so the real sizer still starts with Acc at zero. With 163840 / 49
    // it ends after 49 frames, 47 of them padded: 49 x 417 + 47 = 20480 bytes. Should 100000
    // frames not suffice, the values computed above stay.
    FrameSizer sim = s;
    int64_t bytes = 0;
    for (int64_t k = 1; k <= 100000; ++k) {
      int32_t idx, pad;
      NextFrame(sim, &idx, &pad);
      bytes += (sim.F[idx] + 8 * pad) / 8;
      if (sim.Acc == 0) {
        s.CycleFrames = k;
        s.CycleBytes = bytes;
        break;
      }
    }
  } else {
    const int32_t pad = Mode == 2 ? 1 : 0;
    if (table > 0) {
      s.C = s.F[table] + 8 * pad;
      s.D = 1;
      s.Lower = s.Upper = table;
      s.CycleFrames = 1;
      s.CycleBytes = s.F[table] / 8 + pad;
    } else {
      int32_t lo = 0, hi = 0;
      for (int32_t i = 1; i < 15; ++i) {
        const uint32_t r = Mp3EncTables::Bitrate(Version, uint32_t(i));
        if (r < Bitrate) lo = i;
        if (r > Bitrate && !hi) hi = i;
      }
      if (!lo || !hi) return false;
      const int64_t bl = Mp3EncTables::Bitrate(Version, uint32_t(lo)),
                    bu = Mp3EncTables::Bitrate(Version, uint32_t(hi));
      const int64_t num = (s.F[lo] / 8 + pad) * (bu - Bitrate) / 1000 + (s.F[hi] / 8 + pad) * (Bitrate - bl) / 1000;
      s.C = 8 * num;
      s.D = (bu - bl) / 1000;
      s.Lower = lo;
      s.Upper = hi;
      int64_t len = bu - bl, shared = bu - Bitrate;
      Reduce(len, shared);
      s.CycleFrames = len;
      s.CycleBytes = len * (s.C / s.D) / 8;
      Reduce(s.C, s.D);
    }
  }
  // Fails when even the largest frame with its padding byte falls short of the target, since Acc
  // would then sink without end.
  return s.C <= int64_t(s.F[14] + 8) * s.D;
}

void NextFrame(FrameSizer& s, int32_t* Index, int32_t* Padding) {
  s.Acc -= s.C;
  const int32_t idx[4] = {s.Lower, s.Lower, s.Upper, s.Upper}, pad[4] = {0, 1, 0, 1};
  int32_t best = -1;
  int64_t bestDist = 0;
  for (int32_t k = 0; k < 4; ++k) {
    if (pad[k] && s.Mode == 1) continue;
    if (!pad[k] && s.Mode == 2) continue;
    // For the first frame at 163840 / 49, the unpadded 3336 bits miss by 49 x 3336 - 163840 = -376
    // and the padded 3344 bits by +16, so padding is chosen and 16 carries over to the next frame.
    const int64_t v = s.Acc + s.D * (s.F[idx[k]] + 8 * pad[k]);
    const int64_t dist = v < 0 ? -v : v;
    if (best < 0 || dist < bestDist) best = k, bestDist = dist;
  }
  *Index = idx[best];
  *Padding = pad[best];
  s.Acc += s.D * (s.F[*Index] + 8 * *Padding);
}

}  // namespace

struct EncBEncoder {
  EncBParams P{};
  // G is the number of granules per frame and S the bits of header, CRC and side information,
  // which come off the frame size before bits reach the rate control.
  int32_t G = 2, Version = 0, S = 0;
  FrameSizer Sizer;
  RateControl Rc;
  QuantiseSetup Setup{};
  GranuleRecord Gr[2];
  GranuleAnalysis Ga;
  AnalysisState* An = nullptr;
  FrameWriter* Fw = nullptr;
  uint32_t MinOutput = 0;
  uint64_t Granules = 0;
  uint32_t Zeros = 0;  // zero samples fed since the last real one
  int32_t ModeExt = 0, BitrateIndex = 0, Padding = 0, FrameBits = 0;
};

namespace {

void EncodeOne(EncBEncoder* e, const float* Samples, int32_t Frames, uint8_t* Out, int32_t Capacity, int32_t* Written) {
  // Zero-filled, so a short last chunk or a flush with no samples is padded with silence to a
  // whole granule.
  float left[576] = {}, right[576] = {};
  const uint32_t in = e->P.InputChannels, out = e->P.OutputChannels;
  if (in == 1) {
    VecCopy(Samples, left, Frames);
  } else if (out == 1) {
    for (int32_t i = 0; i < Frames; ++i) left[i] = (Samples[2 * i] + Samples[2 * i + 1]) * 0.5f;
  } else {
    for (int32_t i = 0; i < Frames; ++i) {
      left[i] = Samples[2 * i];
      right[i] = Samples[2 * i + 1];
    }
  }
  e->Zeros = Frames > 0 ? uint32_t(576 - Frames) : e->Zeros + 576;
  AnalysisFeed(e->An, left, right, 576);

  const int32_t g = int32_t(e->Granules % uint64_t(e->G));
  if (g == 0) {
    e->ModeExt = 0;
    e->FrameBits = 0;
    if (!e->P.Vbr) {
      NextFrame(e->Sizer, &e->BitrateIndex, &e->Padding);
      // Constant bit rate credits the frame before its granules are coded, since the size is
      // known; variable bit rate picks the size after coding and credits it after WriteFrame.
      RcAddBits(&e->Rc, e->Sizer.F[e->BitrateIndex] + 8 * e->Padding - e->S);
    }
    RcNewFrame(&e->Rc);
  }
  AnalyseGranule(e->An, g, &e->Ga);
  // The mode extension is one field per frame, so the choices of its granules are merged.
  if (out == 2) e->ModeExt |= (e->Ga.MidSide ? 2 : 0) | (e->Ga.Intensity ? 1 : 0);
  EncodeGranule(&e->Rc, e->Setup, &e->Ga, &e->Gr[g]);
  e->FrameBits += e->Gr[g].Bits;
  RcGranuleDone(&e->Rc, e->Gr[g].Bits);
  if (g == e->G - 1) {
    if (e->P.Vbr) {
      // Picks the smallest frame whose bits, together with the balance RcBits reports, cover
      // header, side information and the coded granules; index 14 stands when none does.
      e->BitrateIndex = 14;
      for (int32_t i = 1; i < 15; ++i)
        if (e->Sizer.F[i] >= e->S + e->FrameBits - RcBits(&e->Rc)) {
          e->BitrateIndex = i;
          break;
        }
      e->Padding = 0;
    }
    EncBChannelRecord* recs[2][2] = {{&e->Gr[0].Ch[0], &e->Gr[0].Ch[1]}, {&e->Gr[1].Ch[0], &e->Gr[1].Ch[1]}};
    const int32_t filled = WriteFrame(e->Fw, recs, e->BitrateIndex, e->Padding, e->ModeExt, Out, Capacity, Written);
    RcAddBits(&e->Rc, -(filled - e->S));
    if (e->P.Vbr) RcAddBits(&e->Rc, e->Sizer.F[e->BitrateIndex] - e->S);
  }
  ++e->Granules;
}

}  // namespace

int32_t EncBOpen(EncBEncoder** Encoder, const EncBParams* Params) {
  if (!Encoder) return 1;
  *Encoder = nullptr;
  if (!Params) return 1;
  EncBParams p = *Params;
  if (p.InputChannels < 1 || p.InputChannels > 2) return 1;
  if (p.OutputChannels < 1 || p.OutputChannels > 2 || p.OutputChannels > p.InputChannels) return 1;
  if (p.Vbr) {
    if (p.Quality > 100) return 1;
    p.Bitrate = 0;
  } else if (p.Bitrate / p.OutputChannels < 8000 || p.Bitrate / p.OutputChannels > 160000) {
    return 1;
  }
  uint32_t version, rateIndex;
  if (!Mp3EncTables::RateIndex(p.Rate, &version, &rateIndex)) return 1;
  // A total outside the version's table has no frame size.
  if (!p.Vbr && (version == 0 ? (p.Bitrate < 32000 || p.Bitrate > 320000) : (p.Bitrate < 8000 || p.Bitrate > 160000)))
    return 1;
  // NaN passes a plain comparison with 0, so the finite check has to catch it.
  if (!std::isfinite(p.Lowpass) || p.Lowpass < 0) return 1;

  auto* e = new (std::nothrow) EncBEncoder();
  if (!e) return 1;
  e->G = version == 0 ? 2 : 1;
  e->Version = int32_t(version);
  FrameWriterParams fp{p.Rate,
                       int32_t(p.OutputChannels),
                       p.OutputChannels == 1 ? 3 : 1,
                       p.Crc != 0,
                       p.Private != 0,
                       p.Copyright != 0,
                       p.Original != 0};
  e->Fw = FrameWriterCreate(fp);
  if (!e->Fw || (!p.Vbr && !SetupSizer(e->Sizer, int32_t(p.PaddingMode), p.Bitrate, p.Rate, e->G, version))) {
    EncBClose(e);
    return 1;
  }
  if (p.Vbr) FrameSizeTable(p.Rate, e->Sizer.F);
  e->S = FrameWriterSideBits(e->Fw);
  const int32_t G = e->G, S = e->S;
  const double rate = p.Rate;
  if (p.Lowpass == 0) {
    // Stereo at 128000 bit/s and 44100 Hz without CRC gives (3343 - 288) / (4 x 1.85), about 413
    // lines per channel and granule, and 413 x 44100 / 1152 is about 15.8 kHz. Mono at 64000 bit/s
    // gives 0.182 x 64000 + 1810 = 13458 Hz.
    double lp;
    if (p.Vbr)
      lp = (p.Quality <= 70 ? 0.32 : 0.38) * rate;
    else if (p.OutputChannels == 1)
      lp = 0.182 * p.Bitrate + 1810;
    else if (p.Bitrate >= 32000)
      lp = (std::floor(G * 576.0 * p.Bitrate / rate) - S) / (2.0 * G * (rate >= 32000 ? 1.85 : 1.39)) * rate / 1152.0;
    else
      lp = 0.1125 * p.Bitrate + 1600;
    p.Lowpass = float(lp);
  }
  p.Lowpass = std::min(p.Lowpass, float(rate / 2));
  e->P = p;
  e->An = AnalysisCreate(p.Rate, p.Bitrate, int32_t(p.OutputChannels), p.Lowpass, p.NoIntensity != 0);
  if (!e->An) {
    EncBClose(e);
    return 1;
  }
  const int32_t* F = e->Sizer.F;
  int32_t largest, avgFrame, avgGranule;
  if (!p.Vbr) {
    // In the same stereo case a is 3343, i0 selects the 4176-bit size and b the 3336-bit size.
    // Covering the 511-byte reservoir limit takes n = 2 frames of 3048 main-data bits, so
    // MinOutput is 417 + 2 x 522 + 2 = 1463 bytes.
    const int32_t a = int32_t(int64_t(p.Bitrate) * G * 576 / p.Rate);
    int32_t i0 = 14;
    for (int32_t i = 1; i < 15; ++i)
      if (F[i] >= a) {
        i0 = i;
        break;
      }
    const int32_t b = F[i0] > a ? i0 - 1 : i0;
    int32_t rmax = G * 256 - 1;
    if (F[b] + 8 * rmax > 7680) rmax = std::max(0, (7680 - F[b]) / 8);
    const int32_t n = (8 * rmax + (F[b] - S) - 1) / (F[b] - S);
    e->MinOutput = uint32_t((n - 1) * F[b] / 8 + 2 * (F[i0] / 8) + 2);
    largest = F[b] + 8 * rmax - S;
    avgFrame = std::min(int32_t(int64_t(p.Bitrate) * 576 / p.Rate) * G - S, largest);
    avgGranule = avgFrame / G;
  } else {
    e->MinOutput = uint32_t(2 * (F[14] / 8));
    e->Sizer.CycleFrames = 1;
    e->Sizer.CycleBytes = 0;
    largest = (F[14] - S) / G;
    avgFrame = avgGranule = 0;
  }
  SetupRateControl(&e->Rc, int32_t(p.OutputChannels), e->Version, largest, avgFrame, avgGranule,
                   p.Lowpass * 5760.0f / float(rate / 2), p.Vbr != 0, int32_t(p.Quality),
                   int32_t(p.Bitrate / p.OutputChannels), p.FullRegionSearch != 0);
  e->Setup = QuantiseSetup{e->Version, int32_t(p.OutputChannels), p.FullRegionSearch != 0};
  *Encoder = e;
  return 0;
}

int32_t EncBEncode(EncBEncoder* e, const float* Samples, int32_t Count, uint8_t* Output, int32_t Capacity,
                   int32_t* Written) {
  if (Written) *Written = 0;
  if (!e || !Written) return ENCB_BAD_COUNT;
  const int32_t in = int32_t(e->P.InputChannels);
  if (Count < 0 || Count > 576 * in || Count % in || (Count > 0 && !Samples)) return ENCB_BAD_COUNT;
  // Checked before the encoder changes, so the caller can repeat the call with a larger buffer and
  // the same samples.
  if (Capacity < int32_t(e->MinOutput) || !Output) return ENCB_SMALL_OUTPUT;
  ClearEmittedSizes(e->Fw);
  // Frames that did not fit last time go first.
  EmitReady(e->Fw, Output, Capacity, Written);
  if (Count > 0) {
    EncodeOne(e, Samples, Count / in, Output, Capacity, Written);
    return ENCB_OK;
  }
  // A flush returns as soon as bytes come out, so the caller repeats it until Written stays 0.
  if (*Written > 0) return ENCB_OK;
  // The flush ends with the frame that holds the last input sample's delayed place. Running
  // on to the end of a padding cycle would append up to minutes of silence at low rates; the
  // average of a finished stream may miss the nominal rate by the padding of its last,
  // partial cycle.
  while (!(e->Zeros >= Delay && e->Granules % uint64_t(e->G) == 0)) {
    // When the input ends on a full granule, Zeros starts at 0 and three silent granules bring it
    // to 1728, past 1201; a fourth follows if a two-granule frame is still open.
    EncodeOne(e, nullptr, 0, Output, Capacity, Written);
    if (*Written > 0) return ENCB_OK;
  }
  FlushFrames(e->Fw, Output, Capacity, Written);
  return ENCB_OK;
}

int32_t EncBGetInfo(const EncBEncoder* e, EncBInfo* Info) {
  if (!e || !Info) return 0;
  Info->Lowpass = e->P.Lowpass;
  Info->Delay = Delay;
  Info->MinOutput = e->MinOutput;
  Info->CycleFrames = uint32_t(e->Sizer.CycleFrames);
  Info->CycleBytes = uint32_t(e->Sizer.CycleBytes);
  return 0;
}

// Points into the frame writer, so the next encode call overwrites the list and EncBClose frees
// it.
const uint32_t* EncBGetFrameSizes(const EncBEncoder* e) { return e && e->Fw ? EmittedSizes(e->Fw) : nullptr; }

void EncBClose(EncBEncoder* e) {
  if (!e) return;
  AnalysisDelete(e->An);
  FrameWriterDelete(e->Fw);
  delete e;
}
