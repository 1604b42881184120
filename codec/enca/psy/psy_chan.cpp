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
// 32 x 64 matrixing cosines.
struct PolyPhaseTables {
  float C[512];
  float M[32][64];
  PolyPhaseTables() {
    for (int32_t i = 0; i < 512; ++i) C[i] = float(double(MpegTables::FilterbankWindow[i]) / 2097152.0);
    for (int32_t k = 0; k < 32; ++k)
      for (int32_t i = 0; i < 64; ++i) M[k][i] = float(std::cos((2 * k + 1) * (i - 16) * M_PI / 64));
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
    float y[64];
    for (int32_t i = 0; i < 64; ++i) {
      float s = 0;
      for (int32_t j = 0; j < 8; ++j) s += t.C[i + 64 * j] * x[i + 64 * j];
      y[i] = s;
    }
    for (int32_t k = 0; k < 32; ++k) {
      float s = 0;
      for (int32_t i = 0; i < 64; ++i) s += t.M[k][i] * y[i];
      Out[32 * g + k] = s;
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
