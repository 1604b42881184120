/*
 * Builds a whole encoded stream without any PCM: each granule gets random, decaying spectra with
 * matching band energies and allowed distortions. The bitstream encoder then yields bit budgets,
 * the loop kernel works within them, and the writer turns its state into bytes. Both encoder
 * objects live across all granules and are deleted only after the flush. The same settings and
 * seed repeat the same input.
 */
#pragma once
// Streams written by engine A's coding side from made-up analysis data: spectra that fall
// with frequency, allowed distortions a fixed fraction of the band energies, block types
// and stereo flags on a schedule. They let the loops and the multiplexer be checked by
// the peer decoders without the psychoacoustic model.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "enca/bitmux/bit_enc.h"
#include "enca/bitmux/loop_kern.h"
#include "enca/psy/cod_chan.h"
#include "mpegaudio/MpegAudioTables.h"

struct TSynthetic {
  // HeaderMode is passed on only for two channels; with one channel the mode is 3.
  int32_t Rate = 44100, Bitrate = 128000, Channels = 2, Frames = 40, Crc = 0, HeaderMode = 1;
  uint32_t Seed = 1;
  float Level = 3000;       // peak line amplitude
  bool ShortBlocks = true;  // every fifth granule short, with start and stop around it
  bool MidSide = true, Intensity = false;
  float AllowedFraction = 0.01f;
  int32_t Ancillary = 0;  // bytes per frame
};

inline std::vector<uint8_t> EncodeSynthetic(const TSynthetic& P) {
  std::vector<uint8_t> out;
  BitstreamEncoder* enc = nullptr;
  // A refused configuration gives an empty vector, so callers must check for that.
  ErrorRecord* e =
      CreateBitstreamEncoder(&enc, P.Rate, P.Bitrate, P.Crc, 0, 0, 1, 0, P.Channels == 1 ? 3 : P.HeaderMode);
  if (e) {
    DeleteError(e);
    return out;
  }
  const int32_t granules = P.Rate > 24000 ? 2 : 1;
  LoopKernel* k = CreateLoopKernel(P.Channels, granules, P.Rate);
  int32_t rateIndex = 0;
  for (int32_t i = 0; i < 9; ++i)
    if (int32_t(MpegTables::SfbRates[i]) == P.Rate) rateIndex = i;
  const uint16_t* sl = MpegTables::SfbLong[rateIndex];
  const uint16_t* ss = MpegTables::SfbShort[rateIndex];
  std::mt19937 rng(P.Seed);
  std::normal_distribution<float> g(0, 1);
  // Static, so calls share it and must not overlap; each granule overwrites the channels in use.
  static float spectra[2][576];
  CodChannel chans[2];
  std::memset(chans, 0, sizeof chans);
  CodChannel* ptrs[2] = {&chans[0], &chans[1]};
  IsOutput is{};
  int32_t budgets[4];
  std::vector<uint8_t> buf(8192);
  uint8_t anc[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The spectral line at 16 kHz: at 44100 Hz, 576 * 16000 / 22050 gives 417. Rates up to 32000
  // keep all 576.
  const int32_t cutoff = int32_t(std::min(576.0, 576.0 * 16000.0 / (P.Rate / 2.0)));
  for (int32_t gi = 0; gi < P.Frames * granules; ++gi) {
    const int32_t phase = gi % 5;
    const int32_t bt = !P.ShortBlocks ? 0 : phase == 1 ? 1 : phase == 2 ? 2 : phase == 3 ? 3 : 0;
    for (int32_t ch = 0; ch < P.Channels; ++ch) {
      CodChannel& c = chans[ch];
      c.BlockType = bt;
      c.Spectrum = spectra[ch];
      for (int32_t i = 0; i < 576; ++i) {
        // Short blocks interleave three windows as 3 * line + window, so i / 3 is the line within
        // a window; cutoff and decay shrink by three to match.
        const int32_t f = bt == 2 ? i / 3 : i;
        spectra[ch][i] =
            f < cutoff / (bt == 2 ? 3 : 1) ? P.Level * std::exp(-f / (bt == 2 ? 30.0f : 90.0f)) * g(rng) : 0;
      }
      for (int32_t b = 0; b < 22; ++b) {
        double en = 0;
        for (int32_t i = sl[b]; i < sl[b + 1]; ++i) en += double(spectra[ch][i]) * spectra[ch][i];
        c.LongEnergy[b] = float(en);
        // A silent band gets 1, so the allowed distortion is not zero there.
        c.LongAllowed[b] = en > 0 ? float(en) * P.AllowedFraction : 1;
      }
      for (int32_t w = 0; w < 3; ++w)
        for (int32_t b = 0; b < 13; ++b) {
          double en = 0;
          for (int32_t i = ss[b]; i < ss[b + 1]; ++i) en += double(spectra[ch][3 * i + w]) * spectra[ch][3 * i + w];
          c.ShortEnergy[w][b] = float(en);
          c.ShortAllowed[w][b] = en > 0 ? float(en) * P.AllowedFraction : 1;
        }
      // gi / granules is the frame number, so all granules of a frame share the flag; frames 0, 3,
      // 6 set it.
      c.MsCoded = P.Channels == 2 && P.MidSide && (gi / granules) % 3 == 0;
      c.IsCoded = P.Channels == 2 && P.Intensity;
      c.Intensity = &is;
    }
    if (P.Channels == 2 && P.Intensity) {
      // The right channel carries nothing from long band 16 (short band 9) up.
      is.LongStart = 16;
      for (int32_t w = 0; w < 3; ++w) is.ShortStart[w] = 9;
      // Positions stay within 0 to 5: band 20 would give 6 and gets 5.
      for (int32_t b = 0; b < 22; ++b) is.LongPosition[b] = b % 7 == 6 ? 5 : b % 7;
      for (int32_t w = 0; w < 3; ++w)
        for (int32_t b = 0; b < 13; ++b) is.ShortPosition[w][b] = (b + w) % 6;
      for (int32_t i = 0; i < 576; ++i)
        if ((bt == 2 && i / 3 >= ss[9]) || (bt != 2 && i >= sl[16])) spectra[1][i] = 0;
      // The energies were measured before the lines were cleared, so they must be reset to agree
      // with the spectrum.
      for (int32_t b = 16; b < 22; ++b) chans[1].LongEnergy[b] = 0, chans[1].LongAllowed[b] = 1;
      for (int32_t w = 0; w < 3; ++w)
        for (int32_t b = 9; b < 13; ++b) chans[1].ShortEnergy[w][b] = 0, chans[1].ShortAllowed[w][b] = 1;
    }
    // Must precede the loop kernel, which reads budgets; the array has no initial values.
    AdvanceBitstreamEncoder(enc, ptrs, P.Channels, P.Ancillary, budgets);
    AdvanceLoopKernel(k, ptrs, budgets);
    int32_t n = 0;
    WriteBitstream(enc, k, anc, &n, buf.data(), int32_t(buf.size()));
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  int32_t n = 0;
  FlushBitstreamEncoder(enc, &n, buf.data(), int32_t(buf.size()));
  out.insert(out.end(), buf.begin(), buf.begin() + n);
  DeleteLoopKernel(k);
  DeleteBitstreamEncoder(enc);
  return out;
}
