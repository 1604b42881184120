// The deck read-outs: time and track digits with their read-back for the remote units,
// the title text, the played-title rule and the small time texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "HW.h"
#include "Main.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "engine/MMEngine.h"

namespace {

// A digit as the remote units read it: blank when hidden, "-" when dark, else its digit.
char DigitChar(TMMBitmapLEDDigit* D) {
  if (!D || !D->Visible()) return ' ';
  if (!D->DigitEnabled()) return '-';
  return char('0' + D->Value());
}

int32_t DigitOf(char C) { return C >= '0' && C <= '9' ? C - '0' : 0; }

// The ten's digit a units digit passes its tens to.
TMMBitmapLEDDigit* TensOf(TMMBitmapLEDDigit* Units) {
  return Units ? dynamic_cast<TMMBitmapLEDDigit*>(Units->Connect()) : nullptr;
}

}  // namespace

std::string NormalizeTitleText(const std::string& Text) {
  std::string R;
  R.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    if (uint8_t(Text[I]) == 0xC2 && I + 1 < Text.size() && uint8_t(Text[I + 1]) == 0xB4) {
      R += '\'';
      ++I;
    } else {
      R += Text[I];
    }
  }
  return R;
}

bool PlayedLongEnough(int32_t PlayedMs, int32_t RangeLength) {
  bool Short = PlayedMs <= 60000 && RangeLength - 1000 >= PlayedMs && RangeLength >= 61000;
  return !Short;
}

int32_t BPMReadoutTenths(float BPM, double Percent, bool PitchOn) {
  double B = BPM;
  int32_t V = PitchOn ? int32_t(std::fabs(std::nearbyint(Percent * 10))) : 0;
  if (V > 0) B = (100 + Percent) * B * 0.01;
  return int32_t(std::nearbyint(B * 10));
}

int32_t VisualBufferSize(int32_t FFTLength) { return std::max(2 * FFTLength, 17640); }

// At 50 ms, 16-bit stereo above 88.2 kHz would read more than the block holds.
int32_t BeatReadBytes(int32_t IntervalBytes, int32_t BufferSize) { return std::clamp(IntervalBytes, 0, BufferSize); }

std::string MsToMinSecText(int32_t Ms, int32_t Part, bool Pad) {
  int32_t Total = std::max(Ms, 0) / 1000;
  int32_t Minutes = (Total / 60) % 60, Seconds = Total % 60;
  char M[8], S[8];
  std::snprintf(M, sizeof M, Pad ? "%02d" : "%d", Minutes);
  std::snprintf(S, sizeof S, "%02d", Seconds);
  switch (Part) {
    case 0: return std::string(M) + ":" + S;
    case 1: return M;
    case 2: return S;
    default: return "";
  }
}

// ---------------------------------------------------------------------------------

void TMainForm::ShowTimeValue(int32_t Deck, int32_t Ms, bool Send) {
  TControlerRec& P = Players[Deck];
  int32_t Minutes = 0, Seconds = 0, Hundredths = 0;
  if (Ms > 0) {
    Minutes = Ms / 60000;
    Seconds = (Ms / 1000) % 60;
    Hundredths = (Ms % 1000) / 10;
  }
  if (P.ledMin) P.ledMin->SetValue(Minutes);
  if (P.ledSec) P.ledSec->SetValue(Seconds);
  if (P.ledMSec1) P.ledMSec1->SetValue(Hundredths);
  if (Send && Ms != P.LastShownTime) {
    P.LastShownTime = Ms;
    RemoteShowTime(Deck, false, false, true);
  }
}

void TMainForm::ShowTime(int32_t Deck, int32_t Ms, bool Send) {
  TControlerRec& P = Players[Deck];
  // While the loop-out capture runs the digits show the loop's length.
  if (P.LoopOutPending) return;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (P.TimeMode && C) Ms = std::max(C->GetRangeLength() - Ms, 0);
  ShowTimeValue(Deck, Ms, false);
  bool Wrap = C && C->LoopActive() && Ms < P.PlayPosition && C->GetPlaying();
  if ((Send && C && C->SeekMode()) || P.PosDragging || P.DisplayHold || Wrap)
    RemoteShowTime(Deck, Wrap, P.ResumePlay, true);
}

int32_t TMainForm::ShownTime(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  char MinTens = DigitChar(TensOf(P.ledMin)), MinUnits = DigitChar(P.ledMin);
  if (MinTens == ' ' || MinUnits == ' ') return -1;
  return DigitOf(MinTens) * 600000 + DigitOf(MinUnits) * 60000 + DigitOf(DigitChar(TensOf(P.ledSec))) * 10000 +
         DigitOf(DigitChar(P.ledSec)) * 1000 + DigitOf(DigitChar(TensOf(P.ledMSec1))) * 100 +
         DigitOf(DigitChar(P.ledMSec1)) * 10;
}

void TMainForm::ShowTrackNumber(int32_t Deck, int32_t Number) {
  TControlerRec& P = Players[Deck];
  if (P.RemovingLine) return;
  TMMBitmapLEDDigit* Units = P.ledTrack;
  TMMBitmapLEDDigit* Tens =
      TensOf(Units) ? TensOf(Units)
                    : dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack" + std::to_string(Deck + 1) + "2"));
  auto* Hundreds = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack" + std::to_string(Deck + 1) + "3"));
  if (!Units || !Tens || !Hundreds) return;
  if (Number <= 0) {
    for (TMMBitmapLEDDigit* D : {Hundreds, Tens, Units}) D->SetDigitEnabled(false);
    Tens->SetVisible(true);
    Units->SetVisible(true);
  } else {
    // Three digits hold the number: anything above shows its last three.
    Number %= 1000;
    for (TMMBitmapLEDDigit* D : {Hundreds, Tens, Units}) D->SetDigitEnabled(true);
    Hundreds->SetVisible(Number >= 100);
    Tens->SetVisible(true);
    Units->SetVisible(true);
    Hundreds->SetValue(Number / 100);
    Tens->SetValue((Number / 10) % 10);
    Units->SetValue(Number % 10);
  }
  RemoteShowTrackNumber(Deck, true);
}

int32_t TMainForm::ShownTrackNumber(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  const std::string n = std::to_string(Deck + 1);
  char U = DigitChar(P.ledTrack);
  char T = DigitChar(dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack" + n + "2")));
  char H = DigitChar(dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack" + n + "3")));
  if (U == '-' || T == '-' || H == '-' || U == ' ') return -1;
  return DigitOf(H) * 100 + DigitOf(T) * 10 + DigitOf(U);
}

void TMainForm::SetLampGlyph(TMMBitmapListImage* Image, int32_t Glyph, bool Blink, bool ToRemote) {
  if (!Image) return;
  if (ToRemote) Mirror->SetLamp(Tag2(Image), Glyph, Blink);
  for (TControlerRec& P : Players)
    if (P.ledPlayState == Image) P.PlayStateGlyph = Glyph;
  if (Glyph != Image->GlyphIndex()) Image->SetGlyphIndex(Glyph);
}
