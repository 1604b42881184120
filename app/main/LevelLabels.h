#pragma once
// The level labels beside the faders and read-outs: the texts of a level in dB or of a
// signed value, and the labels that show them.
#include <string>

class TMMBitmapLabel;

// The texts of a level in dB: a 3-character integer part and one fraction digit.
void DBLabelTexts(float DB, std::string& IntText, std::string& FracText);
// The same for a signed value (pitch percentages).
void SignedLabelTexts(float Value, std::string& IntText, std::string& FracText);
// One label for a level in dB; Wide pads small values to three characters.
std::string DBLabelText(float DB, bool Wide);
// The labels show the texts above; a missing label is left out.
void ShowSignedLabels(TMMBitmapLabel* IntLabel, TMMBitmapLabel* FracLabel, float Value);
void ShowDBLabel(TMMBitmapLabel* Label, bool Wide, float DB);
