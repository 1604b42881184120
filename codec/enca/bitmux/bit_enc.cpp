/*
 * Turns coded granules into layer III frames and steers how many bits each granule may take.
 * AdvanceBitstreamEncoder records block types and perceptual entropy, and at the last granule of a
 * frame it sets the frame up and hands out budgets that follow the reservoir fill. Once the loop
 * kernel has finished, WriteBitstream puts side information and main data into two separate stores
 * and queues the frame. Multiplex joins both in the output store, and Drain hands out whole
 * frames. The two public calls must keep that order, since each frame's setup uses the reservoir
 * left by the frame before.
 */
#include "bit_enc.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../psy/cod_chan.h"
#include "bit_fram.h"
#include "huffcod.h"
#include "loop_kern.h"
#include "mpegaudio/MpegAudioTables.h"

namespace {

constexpr int32_t BitQueueSize = 64;

// One frame on its way through Multiplex. Both counters must run down to 0 before the frame counts
// as complete.
struct TBitQueued {
  int32_t HeaderBits;  // still to send
  int32_t SlotBits;    // main-data bits still to send
  int32_t FrameBytes;
};

}  // namespace

struct BitstreamEncoder {
  int32_t Version, Rate, RateIndex, HeaderMode, Crc, Private, Copyright, Original, Emphasis;
  int32_t HeaderBits, SideBits, CrcBits, HeaderSideBits;
  int32_t Channels, Granules, RateTableIndex;
  // Granule last given to AdvanceBitstreamEncoder. BlockType, Pe, Ms and Is are indexed by granule
  // first, then by channel.
  int32_t GranuleIndex;
  int32_t BlockType[2][2];
  float Pe[2][2];
  int32_t Ms[2][2], Is[2][2];
  int32_t ModeExtension;
  int32_t AncillaryBits;
  FrameSetup Frame;
  int32_t FrameBits, NominalMainBits, AudioBits;
  int32_t R0, H0;  // reservoir at the start of the frame
  CodParam Long, Short;
  FrameControl Control;
  TBitQueued Queue[BitQueueSize];
  int32_t QueueRead, QueueCount;
  // Frames complete in the output store, in bytes: only whole frames leave.
  int32_t Ready[BitQueueSize];
  int32_t ReadyRead, ReadyCount;
  BitBuffer* Header;
  BitBuffer* Main;
  BitBuffer* Output;
  bool FramePending;  // budgets given, frame not yet written
};

// Moves the range towards the new PE: the centre goes a fraction l of the way, and the half-width
// e the same fraction towards the distance d. With both ends 0, Pe 1000, H 4088 and Speed 1, l is
// 0.08, so the centre becomes 80, e is cut from 80 to 64 and the range becomes 16..144.
void AdaptPeRange(float Pe, int32_t* PeMin, int32_t* PeMax, int32_t H, float Speed) {
  const double c = (*PeMin + *PeMax) / 2.0;
  double e = (*PeMax - *PeMin) / 2.0;
  const double d = Pe - c;
  // A range of width 0 counts as the upper clamp when the PE lies off its centre.
  double k = e > 0 ? d / e * 0.03 : (d != 0 ? 0.03 : 0.0);
  // A PE below the centre gives a negative ratio and so k = 0. At Speed 1 the range therefore
  // rises by up to 0.08 of the distance but falls by only 0.05 of it.
  k = std::min(0.03, std::max(0.0, k));
  const double l = (k + 0.05) * Speed;
  e += (std::fabs(d) - e) * l;
  // The half-width is held between 1 and 5 percent of H. The cap at 0.8 of the new centre comes
  // last so that it wins over the lower limit and PeMin does not drop below 0 for a positive
  // centre.
  e = std::min(e, double(int32_t(0.05 * H)));
  e = std::max(e, double(int32_t(0.01 * H)));
  e = std::min(e, 0.8 * (c + d * l));
  const double centre = c + d * l;
  *PeMin = int32_t(std::lround(centre - e));
  *PeMax = int32_t(std::lround(centre + e));
}

// Gives the share of the nominal main data to add to a granule's budget, or to take away when
// negative. It also adapts both PE ranges, so one call affects the next and the order of calls
// matters. With no headroom it returns 0 and adapts nothing.
float BitSpendFactor(int32_t R, int32_t H, float Pe, CodParam* Long, CodParam* Short, int32_t BlockType) {
  if (H <= 0) return 0;
  const bool shortSet = BlockType == 2 || BlockType == 5;
  CodParam& s = shortSet ? *Short : *Long;
  CodParam& o = shortSet ? *Long : *Short;
  const double f = double(R) / H;
  auto clamp = [](double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); };
  // E runs in a straight line from B at fill U to C at fill D1, and S from MinBitSp at A to
  // MaxBitSp at I; beyond those fills the end values hold. Equal ends would divide by zero, hence
  // the tests.
  const double E = s.D1 != s.U ? s.B - (s.B - s.C) / (s.D1 - s.U) * (clamp(f, s.U, s.D1) - s.U) : s.B;
  const double S =
      s.I != s.A ? s.MinBitSp + (s.MaxBitSp - s.MinBitSp) / (s.I - s.A) * (clamp(f, s.A, s.I) - s.A) : s.MinBitSp;
  const double P = clamp(Pe, Long->PeMin, std::max(Long->PeMin, Long->PeMax));
  // Until the range has adapted (both ends start at 0) the fraction counts as 0.
  const double frac = s.PeMax > s.PeMin ? (P - s.PeMin) / double(s.PeMax - s.PeMin) : 0.0;
  // A fraction of 0 gives -E and a fraction of 1 gives S, with a straight line between them.
  double factor = (S + E) * frac - E;
  if (!std::isfinite(factor)) factor = 0;
  // The ranges move only after the factor is known, so a granule is judged by the ones before it.
  // The set not in use follows more slowly, so that it is not stale when the block type changes.
  AdaptPeRange(Pe, &s.PeMin, &s.PeMax, H, 1.0f);
  AdaptPeRange(Pe, &o.PeMin, &o.PeMax, H, shortSet ? 0.6f : 0.8f);
  return float(factor);
}

ErrorRecord* CreateBitstreamEncoder(BitstreamEncoder** Out, int32_t Rate, int32_t Bitrate, int32_t Crc, int32_t Private,
                                    int32_t Copyright, int32_t Original, int32_t Emphasis, int32_t HeaderMode) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  // The position in SfbRates carries two facts: its group of three gives the version, and its
  // place in the group gives the rate index of the header.
  int32_t rateIndex = -1;
  for (int32_t i = 0; i < 9; ++i)
    if (int32_t(MpegTables::SfbRates[i]) == Rate) rateIndex = i;
  if (rateIndex < 0) return ENCA_ERROR("invalid samplerate");
  if (HeaderMode < 0 || HeaderMode > 3) return ENCA_ERROR("erroneous stereo mode");
  // Zeroed memory matters here: the buffer pointers start null, so DeleteBitstreamEncoder can
  // clean up a half-built encoder, and both queues start empty.
  BitstreamEncoder* e = static_cast<BitstreamEncoder*>(std::calloc(1, sizeof(BitstreamEncoder)));
  if (!e) return ENCA_ERROR("out of memory");
  e->Rate = Rate;
  e->RateIndex = rateIndex;
  e->Version = rateIndex / 3;
  e->HeaderMode = HeaderMode;
  e->Crc = Crc ? 1 : 0;
  e->Private = Private ? 1 : 0;
  e->Copyright = Copyright ? 1 : 0;
  e->Original = Original ? 1 : 0;
  e->Emphasis = Emphasis & 3;
  e->Channels = HeaderMode == 3 ? 1 : 2;
  e->Granules = e->Version == 0 ? 2 : 1;
  e->HeaderBits = 32;
  // Must match the fields WriteBitstream puts out. MPEG-1 with two channels has 9 + 3 + 8 bits and
  // then 4 blocks of 59, which makes 256; the lower rates have 8 + 2 bits and then 2 blocks of 63,
  // which makes 136.
  e->SideBits = e->Version == 0 ? (e->Channels == 2 ? 256 : 136) : (e->Channels == 2 ? 136 : 72);
  e->CrcBits = e->Crc ? 16 : 0;
  e->HeaderSideBits = e->HeaderBits + e->SideBits + e->CrcBits;
  // Starts at the last granule so that the first advance wraps round to granule 0.
  e->GranuleIndex = e->Granules - 1;
  e->Long = CodParam{0, 0, 0, 0.25f, 0.9f, 0.05f, 0.25f, 0.2f, 0.9f, -0.1f, 0.4f};
  e->Short = CodParam{0, 0, 0, 0.02f, 0.35f, -0.2f, 0.03f, 0.02f, 0.6f, -0.01f, 1.3f};
  e->Header = CreateBitBuffer(8000);
  e->Main = CreateBitBuffer(64000);
  e->Output = CreateBitBuffer(64000);
  if (!e->Header || !e->Main || !e->Output) {
    DeleteBitstreamEncoder(e);
    return ENCA_ERROR("CreateBitBuffer failed()");
  }
  // Mode 1 alternates between two table rates, but falls back to a single index when the bit rate
  // is in the table.
  ErrorRecord* err = InitFrameControl(&e->Control, Bitrate, Rate, e->Version, 1);
  if (err) {
    DeleteBitstreamEncoder(e);
    return ENCA_CONTEXT(err);
  }
  *Out = e;
  return nullptr;
}

void DeleteBitstreamEncoder(BitstreamEncoder* e) {
  if (!e) return;
  DeleteBitBuffer(e->Header);
  DeleteBitBuffer(e->Main);
  DeleteBitBuffer(e->Output);
  std::free(e);
}

// Replaces the adapted PeMin and PeMax as well, so a call in the middle of a stream restarts the
// adaptation from the given ranges.
void SetBitReservoirTuning(BitstreamEncoder* e, const CodParam& Long, const CodParam& Short) {
  e->Long = Long;
  e->Short = Short;
}

namespace {

// Perceptual entropy of one granule and channel from its lines and allowed distortions.
float GranulePe(const BitstreamEncoder& e, const CodChannel& c) {
  const uint16_t* sl = MpegTables::SfbLong[e.RateIndex];
  const uint16_t* ss = MpegTables::SfbShort[e.RateIndex];
  double logSum = 0, prod = 1;
  // Multiplies the terms and takes a logarithm only once the product passes 1e30, because the log
  // of a product is the sum of the logs. This saves a log2 per line while the regular reset keeps
  // the product from growing without bound. Zero lines and bands without a positive allowance add
  // nothing.
  auto line = [&](float x, int32_t width, float allowed) {
    if (x == 0 || !(allowed > 0)) return;
    prod *= 1.5 + double(x) * x * width / allowed;
    if (prod > 1e30) {
      logSum += std::log2(prod);
      prod = 1;
    }
  };
  const int32_t bt = c.BlockType;
  // Type 2 has short bands only and type 5 is mixed, with long bands at the bottom and short ones
  // from band 3 up. The other types use the long bands alone.
  int32_t longBands = 22, firstShort = 13;
  if (bt == 2) longBands = 0, firstShort = 0;
  if (bt == 5) longBands = e.Version == 0 ? 8 : 6, firstShort = 3;
  for (int32_t b = 0; b < longBands; ++b)
    for (int32_t i = sl[b]; i < sl[b + 1]; ++i) line(c.Spectrum[i], sl[b + 1] - sl[b], c.LongAllowed[b]);
  // Short lines are interleaved by window: line i of window w sits at 3 * i + w.
  for (int32_t w = 0; w < 3 && firstShort < 13; ++w)
    for (int32_t b = firstShort; b < 13; ++b)
      for (int32_t i = ss[b]; i < ss[b + 1]; ++i) line(c.Spectrum[3 * i + w], ss[b + 1] - ss[b], c.ShortAllowed[w][b]);
  const double pe = logSum + std::log2(prod);
  return std::isfinite(pe) ? float(std::lround(pe)) : 0.0f;
}

// Sends frames strictly in queue order, each header in full before its main-data slot. If the main
// store runs dry, the frame stays open and the next frame's main data fills the rest of its slot;
// that is how main data comes to begin in earlier frames. A full output store stops the loop in
// the same way.
void Multiplex(BitstreamEncoder& e) {
  while (e.QueueCount > 0) {
    TBitQueued& q = e.Queue[e.QueueRead];
    int32_t n = std::min({q.HeaderBits, BitsStored(e.Header), BitsFree(e.Output)});
    MoveBits(e.Header, e.Output, n);
    q.HeaderBits -= n;
    if (q.HeaderBits == 0) {
      n = std::min({q.SlotBits, BitsStored(e.Main), BitsFree(e.Output)});
      MoveBits(e.Main, e.Output, n);
      q.SlotBits -= n;
    }
    if (q.HeaderBits || q.SlotBits) break;
    e.Ready[(e.ReadyRead + e.ReadyCount) % BitQueueSize] = q.FrameBytes;
    ++e.ReadyCount;
    e.QueueRead = (e.QueueRead + 1) % BitQueueSize;
    --e.QueueCount;
  }
}

// Moves the whole frames that fit into the caller's room.
int32_t Drain(BitstreamEncoder& e, uint8_t* Output, int32_t OutputSize) {
  int32_t n = 0;
  // Stops at the first frame that does not fit, even if a later one would, because frames must
  // leave in order.
  while (e.ReadyCount > 0 && e.Ready[e.ReadyRead] <= OutputSize - n) {
    for (int32_t i = 0; i < e.Ready[e.ReadyRead]; ++i) Output[n++] = uint8_t(GetBits(e.Output, 8));
    e.ReadyRead = (e.ReadyRead + 1) % BitQueueSize;
    --e.ReadyCount;
  }
  return n;
}

}  // namespace

int32_t PendingOutputBytes(const BitstreamEncoder* e) {
  int32_t n = 0;
  for (int32_t i = 0; i < e->ReadyCount; ++i) n += e->Ready[(e->ReadyRead + i) % BitQueueSize];
  return n;
}

// Collects one granule per call. Budgets is left untouched until the last granule of the frame,
// when it is filled for all granules at once.
bool AdvanceBitstreamEncoder(BitstreamEncoder* e, CodChannel* const* Channels, int32_t ChannelCount,
                             int32_t AncillaryBytes, int32_t* Budgets) {
  if (e->Channels < ChannelCount) return false;
  e->GranuleIndex = (e->GranuleIndex + 1) % e->Granules;
  const int32_t gr = e->GranuleIndex;
  // The ancillary size is read at the first granule and holds for the whole frame.
  if (gr == 0) e->AncillaryBits = 8 * std::max(0, AncillaryBytes);
  for (int32_t ch = 0; ch < ChannelCount; ++ch) {
    const CodChannel& c = *Channels[ch];
    e->BlockType[gr][ch] = c.BlockType;
    e->Ms[gr][ch] = c.MsCoded;
    e->Is[gr][ch] = c.IsCoded;
    e->Pe[gr][ch] = GranulePe(*e, c);
  }
  if (gr != e->Granules - 1) return true;
  // The header has one mode extension per frame, so a tool used in any granule or channel sets its
  // bit, and only in joint stereo.
  int32_t ms = 0, is = 0;
  for (int32_t g = 0; g < e->Granules; ++g)
    for (int32_t ch = 0; ch < ChannelCount; ++ch) {
      ms |= e->Ms[g][ch];
      is |= e->Is[g][ch];
    }
  e->ModeExtension = e->HeaderMode == 1 ? (ms ? 2 : 0) | (is ? 1 : 0) : 0;
  e->R0 = e->Control.R;
  e->Frame = SetupNextFrame(&e->Control);
  e->H0 = e->Control.H;
  e->FrameBits = 8 * e->Frame.Bytes;
  // Budgets rest on the nominal size, not on Frame.Bytes. With alternating bit rates the two
  // differ, and the frame control keeps the difference in Surplus.
  e->NominalMainBits = e->Frame.NominalBits - e->HeaderSideBits;
  e->AudioBits = e->NominalMainBits - e->AncillaryBits;
  const int32_t R = e->Control.R, H = e->Control.H;
  float factor[2][2] = {{0, 0}, {0, 0}};
  for (int32_t g = 0; g < e->Granules; ++g) {
    // j counts the leading channels that are coded jointly. They share one factor from their mean
    // PE, through a single call, so the PE ranges adapt once for the group and not once per
    // channel.
    int32_t j = 0;
    while (j < ChannelCount && (e->Ms[g][j] || e->Is[g][j])) ++j;
    if (j > 0) {
      int32_t sum = 0;
      for (int32_t ch = 0; ch < j; ++ch) sum += int32_t(e->Pe[g][ch]);
      const float f = BitSpendFactor(R, H, float(sum / j), &e->Long, &e->Short, e->BlockType[g][0]);
      for (int32_t ch = 0; ch < j; ++ch) factor[g][ch] = f;
    }
    for (int32_t ch = j; ch < ChannelCount; ++ch)
      factor[g][ch] = BitSpendFactor(R, H, e->Pe[g][ch], &e->Long, &e->Short, e->BlockType[g][ch]);
  }
  const int32_t parts = ChannelCount * e->Granules;
  int64_t total = 0;
  for (int32_t g = 0; g < e->Granules; ++g)
    for (int32_t ch = 0; ch < ChannelCount; ++ch) {
      // An equal share of the audio bits, shifted by the factor. With 3048 nominal main bits, no
      // ancillary data, 4 parts and a factor of 0.2, this is (609.6 + 3048) / 4, cut to 914.
      const double b = std::max(0.0, double(e->NominalMainBits) * factor[g][ch] + e->AudioBits) / parts;
      Budgets[g * ChannelCount + ch] = std::isfinite(b) ? int32_t(b) : 0;
      total += Budgets[g * ChannelCount + ch];
    }
  // The parts together may take no more than the reservoir plus this frame's audio bits. Above
  // that they are scaled down in proportion, in 64 bits to avoid overflow, and rounding down keeps
  // the sum within the room.
  const int64_t room = int64_t(R) + std::max(0, e->AudioBits);
  if (total > room)
    for (int32_t i = 0; i < parts; ++i) Budgets[i] = int32_t(int64_t(Budgets[i]) * room / total);
  e->FramePending = true;
  return true;
}

// FramePending makes sure a frame is written once per setup. Calls without a finished frame still
// run Multiplex and Drain, so waiting output can leave.
bool WriteBitstream(BitstreamEncoder* e, const LoopKernel* Kernel, const uint8_t* Ancillary, int32_t* BytesWritten,
                    uint8_t* Output, int32_t OutputSize) {
  *BytesWritten = 0;
  if (e->FramePending && LoopFrameReady(Kernel)) {
    e->FramePending = false;
    const int32_t chans = e->Channels;
    // Copies, because granules that do not fit are changed below while the kernel's own data must
    // stay as it is.
    GranuleSide side[2][2];
    for (int32_t g = 0; g < e->Granules; ++g)
      for (int32_t ch = 0; ch < chans; ++ch) side[g][ch] = *GetGranuleSide(Kernel, g, ch);
    int32_t used = e->AncillaryBits;
    for (int32_t g = 0; g < e->Granules; ++g)
      for (int32_t ch = 0; ch < chans; ++ch) used += side[g][ch].Part23;
    // The reservoir is never overdrawn: granules that do not fit are sent silent, the
    // last first.
    const int32_t available = e->Control.R + e->NominalMainBits;
    for (int32_t i = e->Granules * chans - 1; i >= 0 && used > available; --i) {
      GranuleSide& s = side[i / chans][i % chans];
      used -= s.Part23;
      std::memset(&s.Huff, 0, sizeof s.Huff);
      s.Huff.ZeroLines = 576;
      s.Huff.Regions = s.BlockType == 0 ? 3 : 2;
      std::memset(s.Values, 0, sizeof s.Values);
      std::memset(s.Scalefactors, 0, sizeof s.Scalefactors);
      // With all lengths 0 the scalefactor loop below writes nothing for this granule, which
      // matches its Part23 of 0.
      std::memset(s.Slen, 0, sizeof s.Slen);
      // The MPEG-2 side information has no preflag bit: values from 500 up imply it, and 500
      // itself means zero scalefactor lengths.
      s.ScalefacCompress = e->Version == 0 ? 0 : (s.Preflag ? 500 : 0);
      s.Part2Bits = 0;
      s.Part23 = 0;
    }
    int32_t ancBits = e->AncillaryBits;
    if (used > available) {  // not even the ancillary data fits
      used -= ancBits;
      ancBits = 0;
    }
    // Bits left over go to the reservoir, up to the headroom and in whole bytes, because
    // main_data_begin counts bytes. The rest is sent as stuffing: 1003 left bits with enough
    // headroom keep 1000 and stuff 3.
    const int32_t r1 = e->Control.R + e->NominalMainBits - used;
    const int32_t kept = std::min(r1, e->Control.H) / 8 * 8;
    const int32_t stuffing = r1 - kept;
    e->Control.R = kept;

    BitBuffer* h = e->Header;
    const int64_t headerStart = h->WritePos;
    // MPEG-2.5 is marked by clearing the last of the 12 sync bits.
    PutBits(h, e->Version == 2 ? 0xFFE : 0xFFF, 12);
    PutBits(h, e->Version == 0 ? 1 : 0, 1);
    PutBits(h, 1, 2);
    PutBits(h, e->Crc ? 0 : 1, 1);
    PutBits(h, uint32_t(e->Frame.BitrateIndex), 4);
    PutBits(h, uint32_t(e->RateIndex % 3), 2);
    PutBits(h, uint32_t(e->Frame.Padding), 1);
    PutBits(h, uint32_t(e->Private), 1);
    PutBits(h, uint32_t(e->HeaderMode), 2);
    PutBits(h, uint32_t(e->ModeExtension), 2);
    PutBits(h, uint32_t(e->Copyright), 1);
    PutBits(h, uint32_t(e->Original), 1);
    PutBits(h, uint32_t(e->Emphasis), 2);
    // Placeholder; the value is patched in once the side information it covers has been written.
    if (e->Crc) PutBits(h, 0, 16);
    const int64_t sideStart = h->WritePos;
    const bool mpeg1 = e->Version == 0;
    PutBits(h, uint32_t(e->Frame.MainDataBegin), mpeg1 ? 9 : 8);
    PutBits(h, 0, mpeg1 ? (chans == 1 ? 5 : 3) : (chans == 1 ? 1 : 2));
    // The scalefactor sharing flags stay 0, so the second granule sends its own scalefactors.
    if (mpeg1) PutBits(h, 0, 4 * chans);
    for (int32_t g = 0; g < e->Granules; ++g)
      for (int32_t ch = 0; ch < chans; ++ch) {
        const GranuleSide& s = side[g][ch];
        PutBits(h, uint32_t(s.Part23), 12);
        PutBits(h, uint32_t(s.Huff.BigValues), 9);
        PutBits(h, uint32_t(s.GlobalGain), 8);
        PutBits(h, uint32_t(s.ScalefacCompress), mpeg1 ? 4 : 9);
        const int32_t bt = s.BlockType;
        PutBits(h, bt != 0, 1);
        if (bt != 0) {
          // Types 4 and 5 are the mixed forms of 1 and 2: type 5 is sent as 2 with the mixed flag
          // set. Both branches take 22 bits, which keeps the side information at its fixed size.
          PutBits(h, uint32_t(bt == 1 || bt == 4 ? 1 : bt == 2 || bt == 5 ? 2 : 3), 2);
          PutBits(h, bt >= 4, 1);
          PutBits(h, uint32_t(s.Huff.Table[0]), 5);
          PutBits(h, uint32_t(s.Huff.Table[1]), 5);
          for (int32_t w = 0; w < 3; ++w) PutBits(h, uint32_t(s.SubblockGain[w]), 3);
        } else {
          for (int32_t r = 0; r < 3; ++r) PutBits(h, uint32_t(s.Huff.Table[r]), 5);
          PutBits(h, uint32_t(s.Huff.Region0Count), 4);
          PutBits(h, uint32_t(s.Huff.Region1Count), 3);
        }
        if (mpeg1) PutBits(h, uint32_t(s.Preflag), 1);
        PutBits(h, uint32_t(s.ScalefacScale), 1);
        PutBits(h, uint32_t(s.Huff.Count1Table), 1);
      }
    assert(h->WritePos - headerStart == e->HeaderSideBits);
    // The checksum covers the last 16 header bits and the side information, but not its own field.
    // It must be patched before Multiplex runs, while the header is still in the store.
    if (e->Crc) {
      uint32_t crc = BitBufferCrc(h, headerStart + 16, 16, 0xFFFF);
      crc = BitBufferCrc(h, sideStart, e->SideBits, crc);
      PokeBits(h, headerStart + 32, crc, 16);
    }
    BitBuffer* m = e->Main;
    for (int32_t g = 0; g < e->Granules; ++g)
      for (int32_t ch = 0; ch < chans; ++ch) {
        const GranuleSide& s = side[g][ch];
        const int64_t start = m->WritePos;
        // b runs on across the four partitions, while each partition has its own bit width.
        for (int32_t p = 0, b = 0; p < 4; ++p)
          for (int32_t k = 0; k < s.PartitionBands[p]; ++k, ++b) PutBits(m, uint32_t(s.Scalefactors[b]), s.Slen[p]);
        WriteHuffmanData(s.Values, s.Huff, m);
        // Part23 has already gone out in the side information and tells a decoder where the next
        // granule starts, so the count must agree exactly.
        assert(m->WritePos - start == s.Part23);
        (void)start;
      }
    for (int32_t left = stuffing; left > 0; left -= 32) PutBits(m, 0, std::min(32, left));
    // Ancillary bytes come last and in reverse order, so byte 0 ends the frame's main data. A null
    // pointer sends zeros, since the space is already accounted for.
    for (int32_t i = ancBits / 8 - 1; i >= 0; --i) PutBits(m, Ancillary ? Ancillary[i] : 0, 8);
    TBitQueued& q = e->Queue[(e->QueueRead + e->QueueCount) % BitQueueSize];
    q.HeaderBits = e->HeaderSideBits;
    // The slot follows the real frame size, which may differ from the nominal one used for the
    // budgets.
    q.SlotBits = e->FrameBits - e->HeaderSideBits;
    q.FrameBytes = e->Frame.Bytes;
    ++e->QueueCount;
  }
  Multiplex(*e);
  *BytesWritten = Drain(*e, Output, OutputSize);
  return true;
}

// Fills the open slots so that waiting frames can complete. When the output has no room for them
// all, a further call finds nothing left to fill and only moves more out.
bool FlushBitstreamEncoder(BitstreamEncoder* e, int32_t* BytesWritten, uint8_t* Output, int32_t OutputSize) {
  *BytesWritten = 0;
  // Fill the main-data slots still open: spaces, then zero bits.
  int64_t open = 0;
  for (int32_t i = 0; i < e->QueueCount; ++i) open += e->Queue[(e->QueueRead + i) % BitQueueSize].SlotBits;
  int64_t need = open - BitsStored(e->Main);
  if (need > 0) {
    // Leaves 1 to 8 bits for the zeros: a need of 20 gives 2 spaces and 4 zero bits, a need of 24
    // gives 2 spaces and 8 zero bits.
    if (need > 8)
      for (int64_t i = 0; i < (need - 1) / 8; ++i) PutBits(e->Main, 0x20, 8);
    for (int64_t left = need - (need > 8 ? (need - 1) / 8 * 8 : 0); left > 0; left -= 32)
      PutBits(e->Main, 0, int32_t(std::min<int64_t>(32, left)));
  }
  // The filler has used up the slots that the reservoir stood for, so nothing may be carried over.
  e->Control.R = 0;
  Multiplex(*e);
  *BytesWritten = Drain(*e, Output, OutputSize);
  return true;
}
