#include "psy_chan.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "../mathlib/fft.h"
#include "../mathlib/vec4.h"
#include "mpegaudio/MpegAudioTables.h"
#include "psy_conf.h"

namespace {

// The filterbank's shared tables, made once on first use: the analysis window, and the
// matrixing cosines cos((2k + 1) n pi / 64) folded to the even and the odd n (row n' holds
// the factors of n = 2n' or 2n' + 1 for the outputs k = 0 .. 15).
//
// The matrixing sum over i = 0 .. 63 of cos((2k + 1)(i - 16) pi / 64) y[i] folds to
// n = 0 .. 31 of cos((2k + 1) n pi / 64) z[n], with z[0] = y[16], z[n] = y[16 + n] +
// y[16 - n] up to n = 16 and z[n] = y[16 + n] - y[80 - n] above (the cosine is even about
// n = 0, odd about n = 32, and 0 at 32). Output 31 - k takes the even terms with the same
// sign and the odd ones with the other.
struct PolyPhaseTables {
  float C[512];
  float Even[16][16], Odd[16][16];
  PolyPhaseTables() {
    for (int32_t i = 0; i < 512; ++i) C[i] = float(double(MpegTables::FilterbankWindow[i]) / 2097152.0);
    for (int32_t k = 0; k < 16; ++k)
      for (int32_t n = 0; n < 16; ++n) {
        Even[n][k] = float(std::cos((2 * k + 1) * (2 * n) * M_PI / 64));
        Odd[n][k] = float(std::cos((2 * k + 1) * (2 * n + 1) * M_PI / 64));
      }
  }
};

const PolyPhaseTables& Tables() {
  static const PolyPhaseTables t;
  return t;
}

}  // namespace

PolyPhaseAnalyseChannel* CreatePolyPhaseAnalyseChannel() {
  Tables();
  auto* s = new (std::nothrow) PolyPhaseAnalyseChannel();
  return s;  // value-initialised: cleared ring, index 0
}

void DeletePolyPhaseAnalyseChannel(PolyPhaseAnalyseChannel* State) { delete State; }

int32_t AdvancePolyPhaseAnalyseChannel(PolyPhaseAnalyseChannel* State, const float* In, float* Out) {
  const PolyPhaseTables& t = Tables();
  for (int32_t g = 0; g < 18; ++g) {
    State->Pos = (State->Pos - 32) & 511;
    float* x = State->Ring + State->Pos;
    for (int32_t i = 0; i < 32; ++i) x[i] = x[i + 512] = In[32 * g + 31 - i];
    // The window sums run across all 64 values at once, so the loop vectorises.
    float y[64] = {};
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t i = 0; i < 64; ++i) y[i] += t.C[i + 64 * j] * x[i + 64 * j];
    float z[32];
    z[0] = y[16];
    for (int32_t n = 1; n <= 16; ++n) z[n] = y[16 + n] + y[16 - n];
    for (int32_t n = 17; n < 32; ++n) z[n] = y[16 + n] - y[80 - n];
    V4 even[4] = {}, odd[4] = {};
    for (int32_t n = 0; n < 16; ++n) {
      const V4 ze = Splat4(z[2 * n]), zo = Splat4(z[2 * n + 1]);
      for (int32_t q = 0; q < 4; ++q) {
        even[q] += Load4(t.Even[n] + 4 * q) * ze;
        odd[q] += Load4(t.Odd[n] + 4 * q) * zo;
      }
    }
    float e[16], o[16];
    for (int32_t q = 0; q < 4; ++q) Store4(e + 4 * q, even[q]), Store4(o + 4 * q, odd[q]);
    float* out = Out + 32 * g;
    for (int32_t k = 0; k < 16; ++k) {
      out[k] = e[k] + o[k];
      out[31 - k] = e[k] - o[k];
    }
  }
  return 1;
}

ErrorRecord* CreatePsyChannel(PsyChannel** Out, PsyConf* Conf) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  auto* c = new (std::nothrow) PsyChannel();
  if (!c) return ENCA_ERROR("out of memory");
  ErrorRecord* e = nullptr;
  c->Time = CreateFloatModuleBuffer(1728);
  c->Subband = c->Time ? CreateFloatModuleBuffer(1344) : nullptr;
  if (!c->Time || !c->Subband) e = ENCA_ERROR("CreateFloatModuleBuffer() failed");
  if (!e) e = CreateFifoBuffer(&c->LongSpectra, 3, 1024);
  if (!e) e = CreateFifoBuffer(&c->ShortSpectra, 9, 256);
  if (!e) e = CreateWindow(&c->LongWindow, 0, 1024);
  if (!e) e = CreateWindow(&c->ShortWindow, 2, 256);
  if (!e) e = CreateBlockSwitchControl(&c->Switch, Conf);
  if (!e && !(c->PolyPhase = CreatePolyPhaseAnalyseChannel())) e = ENCA_ERROR("CreatePolyPhaseAnalyseChannel() failed");
  if (e) {
    DeletePsyChannel(c);
    return ENCA_CONTEXT(e);
  }
  WriteZerosFloatModuleBuffer(c->Time, 1728);
  WriteZerosFloatModuleBuffer(c->Subband, 1344);
  for (int32_t i = 0; i < 3; ++i) PushFifoBufferZero(c->LongSpectra);
  for (int32_t i = 0; i < 9; ++i) PushFifoBufferZero(c->ShortSpectra);
  c->BlockType = BLOCK_LONG;
  *Out = c;
  return nullptr;
}

void DeletePsyChannel(PsyChannel* Channel) {
  if (!Channel) return;
  DeleteFloatModuleBuffer(Channel->Time);
  DeleteFloatModuleBuffer(Channel->Subband);
  DeleteFifoBuffer(Channel->LongSpectra);
  DeleteFifoBuffer(Channel->ShortSpectra);
  DeleteWindow(Channel->LongWindow);
  DeleteWindow(Channel->ShortWindow);
  DeleteBlockSwitchControl(Channel->Switch);
  DeletePolyPhaseAnalyseChannel(Channel->PolyPhase);
  delete Channel;
}

int32_t AdvancePsyChannel(PsyChannel* Channel, const float* Samples) {
  PsyChannel& c = *Channel;
  float frame[1024];
  ReadFloatModuleBuffer(c.Time, frame, 1024, 1264);
  ApplyWindow(c.LongWindow, frame);
  RealFft(frame, 1024);
  PushFifoBuffer(c.LongSpectra, frame);

  WriteFloatModuleBuffer(c.Time, Samples, GranuleLines);
  float granule[GranuleLines], subbands[GranuleLines];
  ReadFloatModuleBuffer(c.Time, granule, GranuleLines, GranuleLines);
  AdvancePolyPhaseAnalyseChannel(c.PolyPhase, granule, subbands);
  WriteFloatModuleBuffer(c.Subband, subbands, GranuleLines);

  for (int32_t centre : {-752, -560, -368}) {
    ReadFloatModuleBuffer(c.Time, frame, 256, 128 - centre);
    ApplyWindow(c.ShortWindow, frame);
    RealFft(frame, 256);
    PushFifoBuffer(c.ShortSpectra, frame);
  }
  AdvanceBlockSwitchControl(c.Switch, c.ShortSpectra, &c.BlockType);
  return 0;
}

int32_t GetPsyChannelBlockType(const PsyChannel* Channel) { return Channel->BlockType; }

void SetPsyChannelBlockType(PsyChannel* Channel, int32_t BlockType) {
  Channel->BlockType = BlockType;
  Channel->Switch->PrevDecision = BlockType;
}
