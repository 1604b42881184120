// The window's messages (timed, the medium question, confirmation) and the level labels
// beside the faders and read-outs: the texts of a level in dB or of a signed value.
#include <cmath>
#include <cstdlib>

#include "Main.h"
#include "controls/MMCtrl.h"
#include "skins/Dialoge.h"

std::function<void(const std::string& Text, int32_t Ms)> ShowMainMessage = [](const std::string& Text, int32_t Ms) {
  ShowTimedMessage(Text, Ms);
};
std::function<void(const std::string& Text, int32_t Ms)> AskForMedia = [](const std::string& Text, int32_t Ms) {
  ShowMessageDlg(Text, Ms, true);
};
std::function<bool(const std::string& Text)> ConfirmMain = [](const std::string& Text) { return ConfirmDlg(Text); };

namespace {

// Rounding to the nearest integer with halves to even, as the read-outs have always done.
int32_t RoundEven(double X) { return int32_t(std::nearbyint(X)); }

std::string Digit(int32_t D) { return std::string(1, char('0' + D)); }

// The fraction digit: the last digit of the rounded tenths, so that a value whose tenths
// round up to the next whole number reads that number and "0" (-0.96: "- 1" "0").
std::string FractionDigit(float X) { return Digit(std::abs(RoundEven(double(X) * 10)) % 10); }

}  // namespace

void DBLabelTexts(float DB, std::string& IntText, std::string& FracText) {
  if (DB < -99) {
    IntText = "-Inf";
    FracText = "";
    return;
  }
  int32_t R = RoundEven(double(DB) * 10);
  int32_t I = R / 10;
  if (R <= -100)
    IntText = std::to_string(I);
  else if (R <= -1)
    IntText = "- " + std::to_string(-I);
  else if (R == 0)
    IntText = "  0";
  else if (R <= 99)
    IntText = "+ " + std::to_string(I);
  else
    IntText = "+" + std::to_string(I);
  FracText = FractionDigit(DB);
}

void SignedLabelTexts(float Value, std::string& IntText, std::string& FracText) {
  std::string N = std::to_string(RoundEven(std::fabs(double(Value))));
  if (Value == 0)
    IntText = "  0";
  else if (Value > 0)
    IntText = (Value < 10 ? "+ " : "+") + N;
  else
    IntText = (Value > -10 ? "- " : "-") + N;
  FracText = FractionDigit(Value);
}

std::string DBLabelText(float DB, bool Wide) {
  if (DB < -99) return "-Inf";
  int32_t N = RoundEven(DB);
  if (N <= -10) return std::to_string(N);
  if (N < 0) return (Wide ? " -" : "-") + std::to_string(-N);
  if (N == 0) return Wide ? "  0" : "0";
  if (N <= 9) return (Wide ? " +" : "+") + std::to_string(N);
  return "+" + std::to_string(N);
}

// ---------------------------------------------------------------------------------

void TMainForm::ShowDBLabels(TMMBitmapLabel* IntLabel, TMMBitmapLabel* FracLabel, float DB) {
  std::string I, F;
  DBLabelTexts(DB, I, F);
  if (IntLabel) IntLabel->SetCaption(I);
  if (FracLabel) FracLabel->SetCaption(F);
}

void ShowSignedLabels(TMMBitmapLabel* IntLabel, TMMBitmapLabel* FracLabel, float Value) {
  std::string I, F;
  SignedLabelTexts(Value, I, F);
  if (IntLabel) IntLabel->SetCaption(I);
  if (FracLabel) FracLabel->SetCaption(F);
}

void ShowDBLabel(TMMBitmapLabel* Label, bool Wide, float DB) {
  if (Label) Label->SetCaption(DBLabelText(DB, Wide));
}
