#include "psy_chan.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "../mathlib/fft.h"
#include "mpegaudio/MpegAudioTables.h"
#include "psy_conf.h"

namespace {

// The filterbank's shared tables, made once on first use: the analysis window and the
// 32 x 64 matrixing cosines, stored by input (row i holds the factors of y[i] for the 32
// outputs).
struct PolyPhaseTables {
  float C[512];
  float M[64][32];
  PolyPhaseTables() {
    for (int32_t i = 0; i < 512; ++i) C[i] = float(double(MpegTables::FilterbankWindow[i]) / 2097152.0);
    for (int32_t k = 0; k < 32; ++k)
      for (int32_t i = 0; i < 64; ++i) M[i][k] = float(std::cos((2 * k + 1) * (i - 16) * M_PI / 64));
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
    // Each sum runs in the order of its terms, across all outputs at once, so the loops
    // vectorise over the outputs.
    float y[64] = {};
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t i = 0; i < 64; ++i) y[i] += t.C[i + 64 * j] * x[i + 64 * j];
    float out[32] = {};
    for (int32_t i = 0; i < 64; ++i)
      for (int32_t k = 0; k < 32; ++k) out[k] += t.M[i][k] * y[i];
    std::memcpy(Out + 32 * g, out, sizeof out);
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
  if (!e && !(c->PolyPhase = CreatePolyPhaseAnalyseChannel()))
    e = ENCA_ERROR("CreatePolyPhaseAnalyseChannel() failed");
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
