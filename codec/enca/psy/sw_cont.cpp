/*
 * Chooses a channel's block type by comparing the band levels of successive short spectra. Each
 * granule brings three short blocks, which are turned into dB levels, measured against up to four
 * earlier blocks and flagged 1 for a rise or 4 for a fall. These flags and those carried over from
 * the previous granule decide whether there is an attack, and a small state machine combines that
 * with the previous decision. PrevDecision may be overwritten between calls with the type agreed
 * between the channels.
 */
#include "sw_cont.h"

#include <cmath>
#include <new>

#include "../mathlib/vec4.h"
#include "../psycommon/registry.h"
#include "psy_conf.h"

ErrorRecord* CreateBlockSwitchControl(BlockSwitchControl** Out, const PsyConf* Conf) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  const CbParam* cb = GetCbParam(Conf, BLOCK_SHORT);
  if (!cb) return ENCA_ERROR("GetCbParam() failed");
  auto* c = new (std::nothrow) BlockSwitchControl();
  if (!c) return ENCA_ERROR("out of memory");
  if (ErrorRecord* e = CreateFifoBuffer(&c->Levels, 5, cb->Bands)) {
    delete c;
    return ENCA_CONTEXT(e);
  }
  // Borrowed from the configuration, which therefore has to outlive this control.
  c->Cb = cb;
  for (int32_t b = 0; b < cb->Bands; ++b) {
    c->WidthF[b] = float(cb->Width[b]);
    // The floor lies 5 dB under the band's Qthr: a Qthr of 1000 gives 30 - 5 = 25 dB, or an energy
    // of about 316.
    c->FloorDb[b] = cb->Qthr[b] > 0 ? float(10 * std::log10(double(cb->Qthr[b])) - 5) : -135.0f;
    c->FloorEnergy[b] = float(std::pow(10.0, c->FloorDb[b] / 10.0));
  }
  // Four floor frames stand in for the past, so the first real block already has four to be
  // compared with.
  for (int32_t i = 0; i < 4; ++i) PushFifoBuffer(c->Levels, c->FloorDb);
  c->RiseCount = 4;
  c->FallCount = 3;
  const float rate = GetPsyParam(Conf, BLOCK_LONG)->SampleRate;
  c->Threshold = rate > 24000 ? 160.0f : rate > 16000 ? 200.0f : 250.0f;
  c->ThirdBlock = c->Carry = rate > 24000 ? 1 : 0;
  c->Mode = BLM_AUTOMATIC;
  PrmGetInt("blm", 0, 2, "block switch mode", "0:automatic, 1: only long, 2: only short", &c->Mode);
  *Out = c;
  return nullptr;
}

void DeleteBlockSwitchControl(BlockSwitchControl* Control) {
  if (!Control) return;
  DeleteFifoBuffer(Control->Levels);
  delete Control;
}

namespace {

// Levels of one short block's bands against the floor.
void BandLevels(const BlockSwitchControl* c, const float* spectrum, float* level) {
  const CbParam* cb = c->Cb;
  for (int32_t b = 0, line = 0; b < cb->Bands; ++b) {
    float e = 0;
    for (int32_t end = line + cb->Width[b]; line < end; ++line)
      e += spectrum[2 * line] * spectrum[2 * line] + spectrum[2 * line + 1] * spectrum[2 * line + 1];
    // The floor energy is above zero, so a silent band never reaches the logarithm.
    level[b] = e >= c->FloorEnergy[b] ? 10 * std::log10(e) : c->FloorDb[b];
  }
}

}  // namespace

int32_t AdvanceBlockSwitchControl(BlockSwitchControl* Control, const FifoBuffer* ShortSpectra, int32_t* BlockType) {
  BlockSwitchControl& c = *Control;
  const int32_t n = c.Cb->Bands;
  bool mark = false;
  for (int32_t s = 0; s < 3; ++s) {
    c.Flags[s] = 0;
    // Frame 0 is the newest, so the three blocks are taken oldest first.
    const float* spectrum = GetFifoBufferFrame(ShortSpectra, 2 - s);
    PushFifoBufferZero(c.Levels);
    float* now = GetFifoBufferFrame(c.Levels, 0);
    BandLevels(&c, spectrum, now);
    // Rises against the four frames back (lane k - 1 for frame k) to up, falls to down,
    // band by band: each lane sums in band order, and adding or taking away 0 leaves a
    // sum as it was.
    const float* back[4];
    for (int32_t k = 1; k <= 4; ++k) back[k - 1] = GetFifoBufferFrame(c.Levels, k);
    V4 up = Splat4(0), down = Splat4(0);
    const V4 zero = Splat4(0);
    for (int32_t b = 0; b < n; ++b) {
      // Weighted by the band's line count: a 20 dB rise over 60 lines adds 1200, which is 200
      // after the division by 6.
      const V4 d = (Splat4(now[b]) - V4{back[0][b], back[1][b], back[2][b], back[3][b]}) * Splat4(c.WidthF[b]);
      const V4i rising = d > zero;
      up += rising ? d : zero;
      down -= rising ? zero : d;
    }
    float rise[5] = {}, fall[5] = {};
    for (int32_t k = 1; k <= 4; ++k) {
      rise[k] = up[k - 1] / 6;
      fall[k] = down[k - 1] / 6;
    }
    for (int32_t k = 1; k <= c.RiseCount && k <= 4; ++k)
      if (rise[k] > c.Threshold + 50.0f * float(k - 1) || (c.RecentAttack && rise[k] > 1000)) {
        c.Flags[s] = 1;
        // Restarting the count keeps the following blocks from looking back past this one, so the
        // same rise is not found again against the quiet before it.
        c.RiseCount = 0;
        c.RecentAttack = 1;
        mark = true;
        break;
      }
    if (c.RiseCount < 3) ++c.RiseCount;
    for (int32_t k = 1; k <= c.FallCount && k <= 4; ++k)
      if (fall[k] > 200) {
        // Replaces a 1 from the rise test, so a block with both does not count as an attack below.
        c.Flags[s] = 4;
        c.FallCount = 0;
        mark = true;
        break;
      }
    if (c.FallCount < 2) ++c.FallCount;
    if (!mark) c.RecentAttack = 0;
  }
  // MiddleFlag still describes the previous granule here, so this must precede its update.
  if (c.Carry && c.MiddleFlag) c.Carried = 1;
  c.MiddleFlag = c.Flags[1] == 1;
  const int32_t attack =
      (c.Carried == 1 || c.Flags[0] == 1 || c.Flags[1] == 1 || (c.ThirdBlock && c.Flags[2] == 1)) ? 1 : 0;
  c.Carried = c.Flags[2];

  int32_t type = *BlockType;
  const int32_t p = c.PrevDecision;
  if (c.Mode == BLM_LONG_ONLY) {
    type = BLOCK_LONG;
  } else if (c.Mode == BLM_SHORT_ONLY) {
    type = BLOCK_SHORT;
  } else if (p >= 0 && p <= 3) {
    const bool longish = p == BLOCK_LONG || p == BLOCK_STOP;
    if (attack)
      type = longish ? BLOCK_START : BLOCK_SHORT;
    else if (c.PrevAttack)
      type = longish ? type : BLOCK_SHORT;
    else if (longish)
      type = BLOCK_LONG;
    else if (p == BLOCK_SHORT)
      type = BLOCK_STOP;
  }
  *BlockType = type;
  c.PrevAttack = attack;
  c.PrevDecision = type;
  return 1;
}
