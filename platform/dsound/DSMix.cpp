#include "dsound/DSMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dsound {

namespace {

inline constexpr int Taps = 16;
inline constexpr int HalfTaps = Taps / 2;
inline constexpr int Phases = 256;

// Coefficients per phase (fraction j / Phases) and the difference to the next phase,
// for linear interpolation between them.
struct TFilterTable {
  alignas(64) float Coef[Phases + 1][Taps];
  alignas(64) float Diff[Phases][Taps];

  TFilterTable() {
    const double Cutoff = 0.92;  // of the source's Nyquist frequency
    const double Beta = 8.6;
    auto I0 = [](double X) {
      double Sum = 1, Term = 1;
      for (int K = 1; K < 40; ++K) {
        Term *= (X / (2 * K)) * (X / (2 * K));
        Sum += Term;
      }
      return Sum;
    };
    for (int J = 0; J <= Phases; ++J) {
      const double Frac = double(J) / Phases;
      double H[Taps], Sum = 0;
      for (int T = 0; T < Taps; ++T) {
        const double X = double(T - (HalfTaps - 1)) - Frac;  // tap T reads frame i - 7 + T
        const double R = X / HalfTaps;
        const double W = std::fabs(R) >= 1 ? 0 : I0(Beta * std::sqrt(1 - R * R)) / I0(Beta);
        const double Arg = M_PI * Cutoff * X;
        const double Sinc = X == 0 ? 1 : std::sin(Arg) / Arg;
        H[T] = Cutoff * Sinc * W;
        Sum += H[T];
      }
      for (int T = 0; T < Taps; ++T) Coef[J][T] = float(H[T] / Sum);
    }
    for (int J = 0; J < Phases; ++J)
      for (int T = 0; T < Taps; ++T) Diff[J][T] = Coef[J + 1][T] - Coef[J][T];
  }
};

const TFilterTable& Table() {
  static const TFilterTable T;
  return T;
}

// The sample formats a source may hold: Size bytes a sample, At gives it at full scale 1.0.
struct TU8 {
  static constexpr int Size = 1;
  static float At(const uint8_t* P) { return (float(*P) - 128.0f) * (1.0f / 128.0f); }
};
struct TS16 {
  static constexpr int Size = 2;
  static float At(const uint8_t* P) {
    int16_t V;
    std::memcpy(&V, P, 2);
    return float(V) * (1.0f / 32768.0f);
  }
};
struct TS24 {
  static constexpr int Size = 3;
  static float At(const uint8_t* P) {
    const int32_t V = int32_t(uint32_t(P[0]) << 8 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 24) >> 8;
    return float(V) * (1.0f / 8388608.0f);
  }
};
struct TS32 {
  static constexpr int Size = 4;
  static float At(const uint8_t* P) {
    int32_t V;
    std::memcpy(&V, P, 4);
    return float(double(V) * (1.0 / 2147483648.0));
  }
};
struct TF32 {
  static constexpr int Size = 4;
  static float At(const uint8_t* P) {
    float V;
    std::memcpy(&V, P, 4);
    // A damaged float (infinite, not a number) would poison the whole mix.
    return std::isfinite(V) ? V : 0.0f;
  }
};

template <class R>
inline float SampleAt(const TMixSource& S, int64_t Frame, int Channel) {
  if (S.Looping) {
    Frame %= int64_t(S.Frames);
    if (Frame < 0) Frame += S.Frames;
  } else if (Frame < 0 || Frame >= int64_t(S.Frames)) {
    return 0.0f;
  }
  return R::At(S.Data + (size_t(Frame) * S.Channels + Channel) * R::Size);
}

// Adds one frame of source channels In (Channels values) to the output frame.
inline void Put(float* Out, int OutChannels, const float* In, int Channels, float GainLeft, float GainRight) {
  if (Channels == 1) {
    Out[0] += In[0] * GainLeft;
    if (OutChannels > 1) Out[1] += In[0] * GainRight;
    return;
  }
  Out[0] += In[0] * GainLeft;
  if (OutChannels > 1) Out[1] += In[1] * GainRight;
  for (int C = 2; C < Channels && C < OutChannels; ++C) Out[C] += In[C] * GainLeft;
}

// Adds one frame of S's channels: placed, or by Put.
inline void PutFrame(const TMixSource& S, float* Out, int OutChannels, const float* In, int Channels) {
  if (!S.Spread) {
    Put(Out, OutChannels, In, Channels, S.GainLeft, S.GainRight);
    return;
  }
  float Sum = 0;
  for (int C = 0; C < Channels; ++C) Sum += In[C];
  const float V = Sum / float(Channels);
  for (int C = 0; C < OutChannels && C < 8; ++C) Out[C] += V * S.Gains[C];
}

#if defined(__SSE2__)
// Four 16-bit samples at P as floats at full scale 1.0, as TS16::At gives each.
inline __m128 Four16(const uint8_t* P) {
  const __m128i V = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P));
  return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(V, V), 16)), _mm_set1_ps(1.0f / 32768.0f));
}
#endif

// Adds the frames of a 16-bit stereo source at P to the stereo output O, two at a time:
// each value as the frame loop below gives it. Returns the frames done.
inline int AddStereo16(float* O, const uint8_t* P, int Frames, float GainLeft, float GainRight) {
#if defined(__SSE2__)
  const __m128 G = _mm_setr_ps(GainLeft, GainRight, GainLeft, GainRight);
  int F = 0;
  for (; F + 2 <= Frames; F += 2)
    _mm_storeu_ps(O + 2 * F, _mm_add_ps(_mm_loadu_ps(O + 2 * F), _mm_mul_ps(Four16(P + 4 * F), G)));
  return F;
#else
  (void)O, (void)P, (void)Frames, (void)GainLeft, (void)GainRight;
  return 0;
#endif
}

// The frame-for-frame path: no filter, exact values.
template <class R>
int MixDirect(TMixSource& S, float* Out, int Frames, int OutChannels) {
  int Done = 0;
  int64_t Pos = int64_t(S.Pos);
  const size_t FrameBytes = size_t(S.Channels) * R::Size;
  while (Done < Frames) {
    if (Pos >= int64_t(S.Frames)) {
      if (!S.Looping) {
        S.Ended = true;
        break;
      }
      Pos = 0;
    }
    const int Run = int(std::min<int64_t>(Frames - Done, int64_t(S.Frames) - Pos));
    float* O = Out + size_t(Done) * OutChannels;
    const uint8_t* P = S.Data + size_t(Pos) * FrameBytes;
    const float GL = S.GainLeft, GR = S.GainRight;
    if (S.Channels == 2 && OutChannels == 2 && !S.Spread) {
      int F = 0;
      if constexpr (std::is_same_v<R, TS16>) F = AddStereo16(O, P, Run, GL, GR);
      for (; F < Run; ++F) {
        O[2 * F] += R::At(P + size_t(2 * F) * R::Size) * GL;
        O[2 * F + 1] += R::At(P + size_t(2 * F + 1) * R::Size) * GR;
      }
    } else {
      float In[8] = {};
      const int Ch = std::min(S.Channels, 8);
      for (int F = 0; F < Run; ++F) {
        for (int C = 0; C < Ch; ++C) In[C] = R::At(P + size_t(F) * FrameBytes + size_t(C) * R::Size);
        PutFrame(S, O + size_t(F) * OutChannels, OutChannels, In, Ch);
      }
    }
    Done += Run;
    Pos += Run;
    S.Total += Run;
  }
  S.Pos = double(Pos >= int64_t(S.Frames) && S.Looping ? 0 : Pos);
  return Done;
}

// The step after one output frame: on its way to the target, or there.
inline double NextStep(const TMixSource& S) {
  if (S.Step == S.TargetStep) return S.Step;
  const double Step = S.Step + S.StepDelta;
  if ((S.StepDelta > 0 && Step >= S.TargetStep) || (S.StepDelta < 0 && Step <= S.TargetStep) || S.StepDelta == 0)
    return S.TargetStep;
  return Step;
}

// The filter's phase and the weight of the next phase for a fraction of a frame.
inline int PhaseOf(double Frac, float& A) {
  const double PF = Frac * Phases;
  const int J = int(PF);
  A = float(PF - J);
  return J;
}

// The filter's taps for a fraction of a frame.
inline void TapsAt(const TFilterTable& T, double Frac, float* H) {
  float A;
  const int J = PhaseOf(Frac, A);
  for (int K = 0; K < Taps; ++K) H[K] = T.Coef[J][K] + A * T.Diff[J][K];
}

// Two output frames of a 16-bit stereo source into a stereo output at once, each frame
// filtered at its own fraction (FracA, FracB) from its own place (PA, PB: the first tap's
// frame): each lane computes its taps and adds its products in the order TapsAt and the
// frame loop below do, so the values are the same. False without the vector unit.
inline bool FilterPair16(const TFilterTable& T, double FracA, double FracB, const uint8_t* PA, const uint8_t* PB,
                         float* Out, float GainLeft, float GainRight) {
#if defined(__SSE2__)
  float WA, WB;
  const int JA = PhaseOf(FracA, WA), JB = PhaseOf(FracB, WB);
  const __m128 AA = _mm_set1_ps(WA), AB = _mm_set1_ps(WB);
  __m128 Acc = _mm_setzero_ps();
  for (int K = 0; K < Taps; K += 4) {
    // Taps K..K+3 of each frame, then interleaved: A0 B0 A1 B1 and A2 B2 A3 B3.
    const __m128 HA = _mm_add_ps(_mm_load_ps(&T.Coef[JA][K]), _mm_mul_ps(AA, _mm_load_ps(&T.Diff[JA][K])));
    const __m128 HB = _mm_add_ps(_mm_load_ps(&T.Coef[JB][K]), _mm_mul_ps(AB, _mm_load_ps(&T.Diff[JB][K])));
    const __m128 Lo = _mm_unpacklo_ps(HA, HB), Hi = _mm_unpackhi_ps(HA, HB);
    // Frames K, K+1 and K+2, K+3 of each place: left and right of one, then the other.
    const __m128 XA = Four16(PA + 4 * K), XB = Four16(PB + 4 * K);
    const __m128 YA = Four16(PA + 4 * K + 8), YB = Four16(PB + 4 * K + 8);
    Acc = _mm_add_ps(Acc, _mm_mul_ps(_mm_shuffle_ps(Lo, Lo, _MM_SHUFFLE(1, 1, 0, 0)), _mm_movelh_ps(XA, XB)));
    Acc = _mm_add_ps(Acc, _mm_mul_ps(_mm_shuffle_ps(Lo, Lo, _MM_SHUFFLE(3, 3, 2, 2)), _mm_movehl_ps(XB, XA)));
    Acc = _mm_add_ps(Acc, _mm_mul_ps(_mm_shuffle_ps(Hi, Hi, _MM_SHUFFLE(1, 1, 0, 0)), _mm_movelh_ps(YA, YB)));
    Acc = _mm_add_ps(Acc, _mm_mul_ps(_mm_shuffle_ps(Hi, Hi, _MM_SHUFFLE(3, 3, 2, 2)), _mm_movehl_ps(YB, YA)));
  }
  const __m128 G = _mm_setr_ps(GainLeft, GainRight, GainLeft, GainRight);
  _mm_storeu_ps(Out, _mm_add_ps(_mm_loadu_ps(Out), _mm_mul_ps(Acc, G)));
  return true;
#else
  (void)T, (void)FracA, (void)FracB, (void)PA, (void)PB, (void)Out, (void)GainLeft, (void)GainRight;
  return false;
#endif
}

template <class R>
int MixFiltered(TMixSource& S, float* Out, int Frames, int OutChannels) {
  const TFilterTable& T = Table();
  const int Ch = std::min(S.Channels, 8);
  const int64_t Len = S.Frames;
  const size_t FrameBytes = size_t(S.Channels) * R::Size;
  const bool Pairs = std::is_same_v<R, TS16> && S.Channels == 2 && OutChannels == 2 && !S.Spread;
  int Done = 0;
  for (; Done < Frames; ++Done) {
    if (S.Pos >= double(Len)) {
      if (!S.Looping) {
        S.Ended = true;
        break;
      }
      S.Pos -= double(Len) * std::floor(S.Pos / double(Len));
    }
    const int64_t I = int64_t(S.Pos);
    const double Frac = S.Pos - double(I);
    if (Pairs && Done + 1 < Frames && !(Frac == 0.0 && S.Step == 1.0)) {
      // This frame and the next together, where both are filtered inside the source.
      const double NextPos = S.Pos + S.Step, Step = NextStep(S);
      const int64_t INext = int64_t(NextPos);
      const double FracNext = NextPos - double(INext);
      if (NextPos < double(Len) && !(FracNext == 0.0 && Step == 1.0) && I - (HalfTaps - 1) >= 0 &&
          INext - (HalfTaps - 1) + Taps <= Len) {
        if (FilterPair16(T, Frac, FracNext, S.Data + size_t(I - (HalfTaps - 1)) * FrameBytes,
                         S.Data + size_t(INext - (HalfTaps - 1)) * FrameBytes, Out + size_t(Done) * OutChannels,
                         S.GainLeft, S.GainRight)) {
          for (int N = 0; N < 2; ++N) {
            S.Pos += S.Step;
            S.Total += S.Step;
            S.Step = NextStep(S);
          }
          ++Done;
          continue;
        }
      }
    }
    float In[8] = {};
    if (Frac == 0.0 && S.Step == 1.0) {
      for (int C = 0; C < Ch; ++C) In[C] = SampleAt<R>(S, I, C);
    } else {
      float H[Taps];
      TapsAt(T, Frac, H);
      const int64_t First = I - (HalfTaps - 1);
      if (First >= 0 && First + Taps <= Len) {
        const uint8_t* P = S.Data + size_t(First) * FrameBytes;
        for (int C = 0; C < Ch; ++C) {
          float Acc = 0;
          for (int K = 0; K < Taps; ++K) Acc += H[K] * R::At(P + size_t(K) * FrameBytes + size_t(C) * R::Size);
          In[C] = Acc;
        }
      } else {
        for (int C = 0; C < Ch; ++C) {
          float Acc = 0;
          for (int K = 0; K < Taps; ++K) Acc += H[K] * SampleAt<R>(S, First + K, C);
          In[C] = Acc;
        }
      }
    }
    PutFrame(S, Out + size_t(Done) * OutChannels, OutChannels, In, Ch);
    S.Pos += S.Step;
    S.Total += S.Step;
    S.Step = NextStep(S);
  }
  if (S.Looping && S.Pos >= double(Len)) S.Pos -= double(Len) * std::floor(S.Pos / double(Len));
  return Done;
}

template <class R>
int MixAs(TMixSource& S, float* Out, int Frames, int OutChannels) {
  return MixIsDirect(S) ? MixDirect<R>(S, Out, Frames, OutChannels) : MixFiltered<R>(S, Out, Frames, OutChannels);
}

}  // namespace

void SetMixStep(TMixSource& S, double Step) {
  S.TargetStep = Step;
  S.StepDelta = (Step - S.Step) / GlideFrames;
}

bool MixIsDirect(const TMixSource& S) { return S.Step == 1.0 && S.TargetStep == 1.0 && S.Pos == std::floor(S.Pos); }

float VolumeGain(int32_t Centibels) {
  return Centibels <= -10000 ? 0.0f : float(std::pow(10.0, double(Centibels) / 2000.0));
}

void SideGains(int32_t Volume, int32_t Pan, float& Left, float& Right) {
  const float G = VolumeGain(Volume);
  Left = G * (Pan > 0 ? VolumeGain(-Pan) : 1.0f);
  Right = G * (Pan < 0 ? VolumeGain(Pan) : 1.0f);
}

TSpeaker SpeakerOf(int Channel, int Channels) {
  // The speakers of a device of 1 to 8 channels (as the sound devices lay them out),
  // and where each speaker stands.
  static const uint32_t Masks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  static const double Azimuths[11] = {-30, 30, 0, 0, -150, 150, -15, 15, 180, -90, 90};
  constexpr int LowFrequency = 3;
  if (Channels < 1 || Channels > 8 || Channel < 0 || Channel >= Channels) return {false, 0};
  int Seen = 0;
  for (int Bit = 0; Bit < 11; ++Bit) {
    if (!(Masks[Channels] >> Bit & 1)) continue;
    if (Seen++ == Channel) return {Bit != LowFrequency, Bit == LowFrequency ? 0 : Azimuths[Bit]};
  }
  return {false, 0};
}

void PlacementGains(const TPlacement& P, int32_t Volume, int OutChannels, float* Gains) {
  const int N = std::clamp(OutChannels, 0, 8);
  for (int C = 0; C < N; ++C) Gains[C] = 0;
  double Level = VolumeGain(Volume);
  double Azimuth = 0;
  if (!P.Centred) {
    const double Distance = std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z);
    const double Min = std::max(P.MinDistance, 1e-9);
    const double Heard = std::clamp(Distance, Min, std::max(P.MaxDistance, Min));
    Level *= Min / Heard;
    if (P.X != 0 || P.Z != 0) Azimuth = std::atan2(P.X, P.Z) * 180 / M_PI;
    // The cone: the angle between where the source points and the way to the listener.
    const double Inside = std::clamp(P.InsideAngle, 0.0, 360.0) / 2;
    const double Outside = std::clamp(P.OutsideAngle, Inside * 2, 360.0) / 2;
    const double ConeLength = std::sqrt(P.ConeX * P.ConeX + P.ConeY * P.ConeY + P.ConeZ * P.ConeZ);
    if (Inside < 180 && Distance > 0 && ConeLength > 0) {
      const double Cos = -(P.ConeX * P.X + P.ConeY * P.Y + P.ConeZ * P.Z) / (ConeLength * Distance);
      const double Angle = std::acos(std::clamp(Cos, -1.0, 1.0)) * 180 / M_PI;
      const double Part = Angle <= Inside ? 0 : Angle >= Outside ? 1 : (Angle - Inside) / (Outside - Inside);
      Level *= std::pow(10.0, Part * double(std::clamp(P.OutsideVolume, -10000, 0)) / 2000.0);
    }
  }
  // The speakers around the listener, by their place.
  struct TAt {
    double Azimuth;
    int Channel;
  } Ring[8];
  int Count = 0;
  bool Behind = false;
  for (int C = 0; C < N; ++C) {
    const TSpeaker Sp = SpeakerOf(C, N);
    if (!Sp.Placed) continue;
    Ring[Count++] = {Sp.Azimuth, C};
    Behind = Behind || std::fabs(Sp.Azimuth) > 90;
  }
  if (Count == 0) return;
  if (Count == 1) {
    Gains[Ring[0].Channel] = float(Level);
    return;
  }
  if (!Behind && std::fabs(Azimuth) > 90) Azimuth = (Azimuth > 0 ? 180 : -180) - Azimuth;
  for (int I = 1; I < Count; ++I)
    for (int J = I; J > 0 && Ring[J].Azimuth < Ring[J - 1].Azimuth; --J) std::swap(Ring[J], Ring[J - 1]);
  // The arc between two neighbours that holds the source (the last arc wraps round).
  int From = Count - 1;
  for (int I = 0; I < Count; ++I)
    if (Ring[I].Azimuth <= Azimuth) From = I;
  const int To = (From + 1) % Count;
  double Span = Ring[To].Azimuth - Ring[From].Azimuth;
  double Into = Azimuth - Ring[From].Azimuth;
  if (Span <= 0) Span += 360;
  if (Into < 0) Into += 360;
  if (Span > 180) {
    // No speakers on that side: the nearer one takes the source.
    Gains[Into <= Span - Into ? Ring[From].Channel : Ring[To].Channel] = float(Level);
    return;
  }
  const double T = std::clamp(Into / Span, 0.0, 1.0) * M_PI / 2;
  Gains[Ring[From].Channel] += float(Level * std::cos(T));
  Gains[Ring[To].Channel] += float(Level * std::sin(T));
}

TMixGains MixGainsOf(int32_t Volume, int32_t Pan) {
  TMixGains G;
  SideGains(Volume, Pan, G.Left, G.Right);
  G.Volume = VolumeGain(Volume);
  return G;
}

void ScaleMix(float* Out, int Frames, int Channels, const TMixGains& G) {
  if (G.Unity() || Frames <= 0 || Channels <= 0) return;
  if (Channels == 1) {
    for (int F = 0; F < Frames; ++F) Out[F] *= G.Volume;
    return;
  }
  if (Channels == 2) {
    for (int F = 0; F < Frames; ++F) {
      Out[2 * F] *= G.Left;
      Out[2 * F + 1] *= G.Right;
    }
    return;
  }
  // Speakers on the left take Left, on the right Right; the others the volume alone.
  float Gain[8];
  for (int C = 0; C < 8; ++C) {
    const TSpeaker Sp = SpeakerOf(C, Channels);
    Gain[C] = !Sp.Placed || Sp.Azimuth == 0 || Sp.Azimuth == 180 ? G.Volume : Sp.Azimuth < 0 ? G.Left : G.Right;
  }
  for (int F = 0; F < Frames; ++F) {
    float* O = Out + size_t(F) * Channels;
    for (int C = 0; C < Channels; ++C) O[C] *= C < 8 ? Gain[C] : G.Volume;
  }
}

int MixSource(TMixSource& S, float* Out, int Frames, int OutChannels) {
  if (S.Ended || !S.Data || S.Frames == 0 || Frames <= 0) return 0;
  if (S.Float) return S.Bits == 32 ? MixAs<TF32>(S, Out, Frames, OutChannels) : 0;
  switch (S.Bits) {
    case 8: return MixAs<TU8>(S, Out, Frames, OutChannels);
    case 16: return MixAs<TS16>(S, Out, Frames, OutChannels);
    case 24: return MixAs<TS24>(S, Out, Frames, OutChannels);
    case 32: return MixAs<TS32>(S, Out, Frames, OutChannels);
    default: return 0;
  }
}

}  // namespace dsound
