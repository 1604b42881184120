/*
 * Runs the model of one or two channels in lockstep, one granule per call. Each channel first
 * proposes a block type, the proposals are merged into one, and the transforms, thresholds, stereo
 * steps and coding data all follow from that shared type. Later stages read what earlier ones left
 * in the channel records, so the order of calls in AdvancePsyMain is part of the result.
 */
#include "psymain.h"

#include <cstdlib>

#include "../psycommon/registry.h"

// Type 0 is neutral and 2 wins over the rest; start and stop together (1 and 3) also give 2,
// because one window cannot lead into short blocks and out of them at once.
int32_t CombineBlockTypes(int32_t SoFar, int32_t Channel) {
  static const int8_t table[4][4] = {{0, 1, 2, 3}, {1, 1, 2, 2}, {2, 2, 2, 2}, {3, 2, 2, 3}};
  if (SoFar < 0 || SoFar > 3 || Channel < 0 || Channel > 3) return 2;
  return table[SoFar][Channel];
}

ErrorRecord* CreatePsyMain(PsyMain** Out, int32_t Channels, int32_t GranulesPerFrame, int32_t Rate, int32_t Bitrate,
                           bool MidSide, bool Intensity) {
  if (!Out) return ENCA_ERROR("invalid procedure parameters");
  *Out = nullptr;
  if (Channels > 2) return ENCA_ERROR("invalid procedure parameters");
  if (Channels < 1) return ENCA_ERROR("only mono and stereo case implemented");
  static const int32_t rates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  bool iso = false;
  for (int32_t r : rates) iso = iso || r == Rate;
  if (!iso) return ENCA_ERROR("not a valid ISO sampling rate");
  // Zeroed memory lets DeletePsyMain run after a failure at any later step and leaves the second
  // channel's slots null in mono.
  PsyMain* d = static_cast<PsyMain*>(std::calloc(1, sizeof(PsyMain)));
  if (!d) return ENCA_ERROR("out of memory");
  d->Channels = Channels;
  d->Granules = GranulesPerFrame;
  d->MidSide = MidSide && Channels == 2;
  d->Intensity = Intensity && Channels == 2;
  d->SyncBlocks = 1;
  // Stands one before the first granule: with two granules per frame it starts at 1, and the first
  // advance wraps it to 0.
  d->GranuleIndex = GranulesPerFrame - 1;
  ErrorRecord* e = CreatePsyConf(&d->Conf, float(Rate), Bitrate / Channels, Channels == 2);
  for (int32_t ch = 0; ch < Channels && !e; ++ch) {
    e = CreatePsyChannel(&d->Psy[ch], d->Conf);
    if (!e) e = CreateThresholdChannel(&d->Thr[ch], d->Conf);
    if (!e) e = CreateCodChannel(&d->Cod[ch], d->Conf);
    if (!e) e = CreateTransformChannel(&d->Tra[ch], d->Conf);
  }
  // Intensity stereo needs this channel even without mid/side, since AdvanceIsChannel takes it as
  // input.
  if (!e && (d->MidSide || d->Intensity)) e = CreateMsChannel(&d->Ms, d->Conf);
  if (!e && d->Intensity) e = CreateIsChannel(&d->Is, d->Conf);
  if (e) {
    DeletePsyMain(d);
    return ENCA_CONTEXT(e);
  }
  PrmGetFlag("mixed", "use mixed blocks", nullptr, &d->Mixed);
  *Out = d;
  return nullptr;
}

void AdvancePsyMain(PsyMain* d, const float* Granule) {
  d->GranuleIndex = (d->GranuleIndex + 1) % d->Granules;
  int32_t common = 0;
  for (int32_t ch = 0; ch < d->Channels; ++ch) {
    AdvancePsyChannel(d->Psy[ch], Granule + ch * GranuleLines);
    common = CombineBlockTypes(common, GetPsyChannelBlockType(d->Psy[ch]));
  }
  // Written back before the mixed mapping, because the block-switch control continues from types 0
  // to 3.
  for (int32_t ch = 0; ch < d->Channels; ++ch) SetPsyChannelBlockType(d->Psy[ch], common);
  int32_t type = common;
  if (d->Mixed && type >= 1) type += 3;
  for (int32_t ch = 0; ch < d->Channels; ++ch) {
    d->BlockType[ch] = type;
    AdvanceTransformChannel(d->Tra[ch], d->Psy[ch], type);
  }
  for (int32_t ch = 0; ch < d->Channels; ++ch) AdvanceThresholdChannel(d->Thr[ch], d->Psy[ch], type);
  if (d->Ms) {
    AdvanceMsChannel(d->Ms, d->GranuleIndex, d->Psy[0], d->Psy[1], d->Thr[0], d->Thr[1], type);
    if (d->Is) AdvanceIsChannel(d->Is, d->Ms, d->Psy[0], d->Psy[1], d->Thr[0], d->Thr[1], d->Tra[0], d->Tra[1], type);
    if (d->MidSide) FinishMsChannel(d->Ms, d->Tra[0], d->Tra[1], d->Thr[0], d->Thr[1]);
  }
  for (int32_t ch = 0; ch < d->Channels; ++ch) {
    // Comes last so that the coder is given the spectra and thresholds as the stereo steps left
    // them.
    AdvanceCodChannel(d->Cod[ch], d->Tra[ch], GetThresholdOutput(d->Thr[ch]));
    d->Cod[ch]->Intensity = d->Is ? GetIsOutput(d->Is) : nullptr;
  }
}

void DeletePsyMain(PsyMain* d) {
  if (!d) return;
  DeleteIsChannel(d->Is);
  DeleteMsChannel(d->Ms);
  for (int32_t ch = 0; ch < 2; ++ch) {
    DeleteTransformChannel(d->Tra[ch]);
    DeleteCodChannel(d->Cod[ch]);
    DeleteThresholdChannel(d->Thr[ch]);
    DeletePsyChannel(d->Psy[ch]);
  }
  // Goes after the channels, whose block-switch controls keep a pointer to its short critical
  // bands.
  DeletePsyConf(d->Conf);
  std::free(d);
}
