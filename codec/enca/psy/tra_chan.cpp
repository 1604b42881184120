#include "tra_chan.h"

#include <cmath>
#include <new>

#include "../psycommon/fifo_buf.h"
#include "psy_chan.h"
#include "psy_conf.h"

namespace {

// The shared tables, made once on first use: the four long windows, the 18-point DCT-IV
// with the 4/N scale (row n holds the factors of input n for the 18 outputs), the short
// window folded with its cosines and scale, and the butterfly factors.
//
// A long block's 36 windowed values z fold to the DCT-IV input u: u[n] = -z[26 - n] -
// z[27 + n] for n < 9 and z[n - 9] - z[26 - n] above, so that the sum over z of
// cos(pi / 72 (2n + 19)(2k + 1)) equals the sum over u of cos(pi / 18 (n + 1/2)(k + 1/2)).
struct MdctTables {
  float Window[4][36];  // by block type 0..3 (type 2's entry is unused)
  float Dct4[18][18];
  float Short[6][12];
  float Cs[8], Ca[8];
  MdctTables() {
    double w[4][36];
    for (int32_t i = 0; i < 36; ++i) {
      const double normal = std::sin(M_PI / 36 * (i + 0.5));
      w[0][i] = normal;
      w[1][i] = i < 18 ? normal : i < 24 ? 1 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0;
      w[3][i] = i < 6 ? 0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : normal;
      w[2][i] = 0;
    }
    for (int32_t t = 0; t < 4; ++t)
      for (int32_t n = 0; n < 36; ++n) Window[t][n] = float(w[t][n]);
    for (int32_t n = 0; n < 18; ++n)
      for (int32_t k = 0; k < 18; ++k) Dct4[n][k] = float(4.0 / 36 * std::cos(M_PI / 18 * (n + 0.5) * (k + 0.5)));
    for (int32_t k = 0; k < 6; ++k)
      for (int32_t n = 0; n < 12; ++n)
        Short[k][n] =
            float(4.0 / 12 * std::sin(M_PI / 12 * (n + 0.5)) * std::cos(M_PI / 24 * (2 * n + 7) * (2 * k + 1)));
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int32_t i = 0; i < 8; ++i) {
      const double r = std::sqrt(1 + c[i] * c[i]);
      Cs[i] = float(1 / r);
      Ca[i] = float(c[i] / r);
    }
  }
};

const MdctTables& Tables() {
  static const MdctTables t;
  return t;
}

// Windowed, folded to 18 values, and the DCT-IV summed across all outputs at once.
void LongMdct(const MdctTables& t, int32_t type, const float* x, float* out) {
  const float* w = t.Window[type];
  float z[36], u[18];
  for (int32_t n = 0; n < 36; ++n) z[n] = w[n] * x[n];
  for (int32_t n = 0; n < 9; ++n) u[n] = -z[26 - n] - z[27 + n];
  for (int32_t n = 9; n < 18; ++n) u[n] = z[n - 9] - z[26 - n];
  float s[18] = {};
  for (int32_t n = 0; n < 18; ++n)
    for (int32_t k = 0; k < 18; ++k) s[k] += t.Dct4[n][k] * u[n];
  for (int32_t k = 0; k < 18; ++k) out[k] = s[k];
}

void ShortMdct(const float (*table)[12], const float* x, float* out) {
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t k = 0; k < 6; ++k) {
      float s = 0;
      for (int32_t n = 0; n < 12; ++n) s += table[k][n] * x[6 + 6 * j + n];
      out[3 * k + j] = s;
    }
}

void Butterflies(const MdctTables& t, float* out, int32_t boundaries) {
  for (int32_t sb = 0; sb < boundaries; ++sb) {
    float* lo = out + 18 * sb;
    float* hi = lo + 18;
    for (int32_t i = 0; i < 8; ++i) {
      const float a = lo[17 - i], b = hi[i];
      lo[17 - i] = a * t.Cs[i] + b * t.Ca[i];
      hi[i] = b * t.Cs[i] - a * t.Ca[i];
    }
  }
}

}  // namespace

MdctState* CreateMdct(int32_t RateClass, const int32_t* LongSfbStart) {
  Tables();
  auto* s = new (std::nothrow) MdctState();
  if (!s) return nullptr;
  s->KLine = LongSfbStart[RateClass == 0 ? 8 : 6];
  s->K = s->KLine / 18;
  return s;
}

void DeleteMdct(MdctState* State) { delete State; }

void AdvanceMdct(MdctState* State, int32_t BlockType, const float* Subbands, float* Out) {
  for (int32_t sb = 0; sb < 32; ++sb) {
    float* h = State->History[sb];
    for (int32_t t = 0; t < 18; ++t) {
      h[t] = h[18 + t];
      const float v = Subbands[32 * t + sb];
      h[18 + t] = (sb & 1) && (t & 1) ? -v : v;
    }
  }
  if (BlockType < 0 || BlockType > 6) return;
  const MdctTables& t = Tables();
  const int32_t k = State->K;
  for (int32_t sb = 0; sb < 32; ++sb) {
    const float* x = State->History[sb];
    float* out = Out + 18 * sb;
    int32_t type = BlockType;
    if (BlockType >= 4) type = sb < k ? BLOCK_LONG : BlockType - 3;
    if (type == BLOCK_SHORT)
      ShortMdct(t.Short, x, out);
    else
      LongMdct(t, type, x, out);
  }
  if (BlockType == BLOCK_MIXED_SHORT)
    Butterflies(t, Out, k - 1);
  else if (BlockType != BLOCK_SHORT)
    Butterflies(t, Out, 31);
}

ErrorRecord* CreateTransformChannel(TransformChannel** Out, PsyConf* Conf) {
  if (!Out || !Conf) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  auto* c = new (std::nothrow) TransformChannel();
  if (!c) return ENCA_ERROR("out of memory");
  c->Mdct = CreateMdct(GetSampleRateClass(Conf), GetPsyParam(Conf, BLOCK_LONG)->Sfb.Start);
  if (!c->Mdct) {
    delete c;
    return ENCA_ERROR("out of memory");
  }
  *Out = c;
  return nullptr;
}

void DeleteTransformChannel(TransformChannel* Channel) {
  if (!Channel) return;
  DeleteMdct(Channel->Mdct);
  delete Channel;
}

void AdvanceTransformChannel(TransformChannel* Channel, PsyChannel* Analysis, int32_t BlockType) {
  Channel->BlockType = BlockType;
  float subbands[GranuleLines];
  ReadFloatModuleBuffer(Analysis->Subband, subbands, GranuleLines, 1152);
  AdvanceMdct(Channel->Mdct, BlockType, subbands, Channel->Spectrum);
  Channel->MsCoded = 0;
  Channel->IsCoded = 0;
}
