/*
 * Builds the long and short parameter sets of the masking model in dependency order and hands them
 * out by block type. CreatePsyConf makes the two parameter sets first, optionally moves their
 * lowpass lines, and then derives the critical bands, the short-to-long band map and the
 * adaptation layouts from them. The getters return pointers that the configuration still owns, so
 * they are valid only until DeletePsyConf.
 */
#include "psy_conf.h"

#include <cmath>
#include <new>

#include "../psycommon/registry.h"

void AdjustLowpassToSfb(PsyParam* Long, PsyParam* Short) {
  if (!Long || !Short) return;
  const float bw = Long->Cod.Bandwidth, rate = Long->SampleRate;
  const SfbParam& s = Long->Sfb;
  const double lineHz = double(rate) / 2 / s.Lines;
  const int32_t nearest = s.Start[NearestSfbBorder(bw, rate, s.Bands, s.Start)];
  int32_t lines = -1;
  // The distance is measured in Hz: at a bandwidth of 16000 Hz the nearest border may lie 400 Hz
  // off on either side, while the border below is accepted up to 800 Hz away.
  if (std::abs(nearest * lineHz - bw) <= 0.025 * bw) {
    lines = nearest;
  } else {
    const int32_t below = s.Start[SfbBorderBelow(bw, rate, s.Bands, s.Start)];
    if (bw - below * lineHz <= 0.05 * bw) lines = below;
  }
  if (lines < 0) return;
  Long->BandwidthBlockLines = lines;
  Short->BandwidthBlockLines = lines / 3;
}

namespace {

// Releases a half-built configuration; this relies on CreatePsyConf value-initialising it, so that
// sets not yet made are null pointers.
ErrorRecord* Fail(PsyConf* c, ErrorRecord* e) {
  DeletePsyConf(c);
  return ENCA_CONTEXT(e);
}

}  // namespace

ErrorRecord* CreatePsyConf(PsyConf** Out, float SampleRate, int32_t BitratePerChannel, bool Stereo) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  auto* c = new (std::nothrow) PsyConf();
  if (!c) return ENCA_ERROR("out of memory");
  int32_t lpAdjust = 0, noBmax = 0, noCmdct = 0;
  PrmGetFlag("lp-adjust", "enable adjustment of lowpass frequency",
             "the lowpass frequencies for short and long are adjustedto the nearest sfb-border", &lpAdjust);
  PrmGetFlag("nobmax", "disable bmax", "the bmax values for short and long are set to 0", &noBmax);
  PrmGetFlag("noCmdct", "do not use complex mdct", nullptr, &noCmdct);
  c->ComplexMdct = !noCmdct;
  ErrorRecord* e = CreatePsyParam(&c->PsyLong, 1024, SampleRate, BitratePerChannel, Stereo, 0);
  if (!e) e = CreatePsyParam(&c->PsyShort, 256, SampleRate, BitratePerChannel, Stereo, 2);
  if (e) return Fail(c, e);
  // Has to run before the band and adaptation sets are created, since those are given the
  // parameter sets as they stand.
  if (lpAdjust) AdjustLowpassToSfb(c->PsyLong, c->PsyShort);
  if ((e = CreateCbParam(&c->CbLong, c->PsyLong, noBmax != 0)) ||
      (e = CreateCbParam(&c->CbShort, c->PsyShort, noBmax != 0)))
    return Fail(c, e);
  MapShortCbToLongCb(c->CbShort->Bands, c->CbShort->Start, c->CbLong->Bands, c->CbLong->Start, c->ShortToLong);
  if ((e = CreateAdaptParam(&c->AdaptLong, c->PsyLong, c->CbLong)) ||
      (e = CreateAdaptParam(&c->AdaptShort, c->PsyShort, c->CbShort)))
    return Fail(c, e);
  // The comparisons are strict, so 24000 Hz itself gives 1 and 12000 Hz gives 2.
  c->RateClass = SampleRate > 24000 ? 0 : SampleRate > 12000 ? 1 : 2;
  *Out = c;
  return nullptr;
}

void DeletePsyConf(PsyConf* Conf) {
  if (!Conf) return;
  // Runs against the order of creation, so no set is released before the ones made from it.
  DeleteAdaptParam(Conf->AdaptLong);
  DeleteAdaptParam(Conf->AdaptShort);
  DeleteCbParam(Conf->CbLong);
  DeleteCbParam(Conf->CbShort);
  DeletePsyParam(Conf->PsyLong);
  DeletePsyParam(Conf->PsyShort);
  delete Conf;
}

namespace {

template <class T>
T* Pick(const PsyConf* c, int32_t type, T* lng, T* shrt) {
  // The mixed types 4 to 6 are out of range here as well and give null.
  if (!c || type < 0 || type > 3) return nullptr;
  return type == 2 ? shrt : lng;
}

}  // namespace

const CbParam* GetCbParam(const PsyConf* Conf, int32_t BlockType) {
  // Conf is tested before the call because the arguments already read its members.
  return Conf ? Pick<const CbParam>(Conf, BlockType, Conf->CbLong, Conf->CbShort) : nullptr;
}
const PsyParam* GetPsyParam(const PsyConf* Conf, int32_t BlockType) {
  return Conf ? Pick<const PsyParam>(Conf, BlockType, Conf->PsyLong, Conf->PsyShort) : nullptr;
}
const AdaptParam* GetAdaptParam(const PsyConf* Conf, int32_t BlockType) {
  return Conf ? Pick<const AdaptParam>(Conf, BlockType, Conf->AdaptLong, Conf->AdaptShort) : nullptr;
}

int32_t GetSampleRateClass(const PsyConf* Conf) { return Conf ? Conf->RateClass : 0; }

bool GetCbBlockParam(const PsyConf* Conf, const CbParam** Long, const CbParam** Short) {
  // On failure neither output is written, so the caller must test the result before using them.
  if (!Conf || !Conf->CbLong || !Conf->CbShort) return false;
  *Long = Conf->CbLong;
  *Short = Conf->CbShort;
  return true;
}
bool GetPsyBlockParam(const PsyConf* Conf, const PsyParam** Long, const PsyParam** Short) {
  if (!Conf || !Conf->PsyLong || !Conf->PsyShort) return false;
  *Long = Conf->PsyLong;
  *Short = Conf->PsyShort;
  return true;
}
bool GetAdaptBlockParam(const PsyConf* Conf, const AdaptParam** Long, const AdaptParam** Short) {
  if (!Conf || !Conf->AdaptLong || !Conf->AdaptShort) return false;
  *Long = Conf->AdaptLong;
  *Short = Conf->AdaptShort;
  return true;
}
