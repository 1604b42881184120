#pragma once
// The streaming window's format choice: the MP3 formats the encoder offers, listed from an
// encoder opened for 44100 Hz stereo only for that, and their texts.
#include <string>
#include <vector>

#include "codec/Quillet.h"

// Empty when the encoder library is not bound or will not open.
std::vector<mp3_EncoderFormat> CastEncoderFormats();
// "24 kBit/sek., 22.050 Hz, Mono".
std::string CastFormatText(const mp3_EncoderFormat& Format);
// The entry equal to the current format, -1 when there is none.
int32_t FindCastFormat(const std::vector<mp3_EncoderFormat>& Formats, int32_t SampleRate, int32_t Channels,
                       int32_t BitRate);

// ---------------------------------------------------------------------------------
// The format dialog.

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TCastFormatForm : public TForm {
 public:
  explicit TCastFormatForm(TComponent* AOwner);

  TComboBox* cbType = nullptr;    // "MPEG Layer-3"
  TComboBox* cbFormat = nullptr;  // the encoder's formats
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

  // Lists the encoder's formats and selects the current one.
  void SetFormat(int32_t SampleRate, int32_t Channels, int32_t BitRate);
  // The selected format; false when none is selected.
  bool SelectedFormat(int32_t& SampleRate, int32_t& Channels, int32_t& BitRate);

 private:
  std::vector<mp3_EncoderFormat> FFormats;
};

// Runs the dialog; true when it closed with OK on a format, which the values then hold.
bool ExecuteCastFormat(TComponent* Owner, int32_t& SampleRate, int32_t& Channels, int32_t& BitRate);
