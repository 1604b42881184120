/*
 * Offers the encoder's MP3 formats in a modal dialog and returns the chosen one as sample rate,
 * channel count and bit rate. SetFormat queries the encoder each time and keeps the list beside
 * the combo box, whose item index is used to look the choice up again.
 */
#include "remote/ShoutFmt.h"

#include "mpeg/dll/QuilletDLL.h"
#include "remote/ShoutCfg.h"
#include "rtl/SysUtils.h"
#include "titles/Localize.h"

std::vector<mp3_EncoderFormat> CastEncoderFormats() {
  std::vector<mp3_EncoderFormat> formats;
  if (!LoadMP3EncoderDLL() || !MP3EncoderBound) return formats;
  HMP3ENCODER encoder = mp3_EncoderOpen(44100, 2, 0);
  if (!encoder) return formats;
  // Copies at most 64 entries, whatever the count says, and does so before the encoder that
  // supplied the list is closed.
  if (const mp3_EncoderFormatList* list = mp3_EncoderGetFormats(encoder))
    formats.assign(list->Formats, list->Formats + std::min<uint32_t>(list->Count, 64));
  mp3_EncoderClose(encoder);
  return formats;
}

std::string CastFormatText(const mp3_EncoderFormat& F) {
  return Format("%d kBit/sek., %.3f Hz, %s", int32_t(F.Bitrate / 1000), F.SampleRate / 1000.0,
                F.Channels == 1 ? "Mono" : "Stereo");
}

int32_t FindCastFormat(const std::vector<mp3_EncoderFormat>& Formats, int32_t SampleRate, int32_t Channels,
                       int32_t BitRate) {
  for (size_t i = 0; i < Formats.size(); ++i)
    if (int32_t(Formats[i].SampleRate) == SampleRate && int32_t(Formats[i].Channels) == Channels &&
        int32_t(Formats[i].Bitrate) == BitRate)
      return int32_t(i);
  return -1;
}

TCastFormatForm::TCastFormatForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("CastFormatForm");
  SetCaption(LoadLangStr(6578));
  SetBorderStyle(bsDialog);
  SetClientWidth(320);
  SetClientHeight(110);
  cbType = new TComboBox(this);
  cbType->SetName("cbType");
  cbType->SetParent(this);
  cbType->SetStyle(csDropDownList);
  cbType->SetBounds(8, 8, 304, 21);
  cbType->Items()->Add("MPEG Layer-3");
  cbType->SetItemIndex(0);
  cbFormat = new TComboBox(this);
  cbFormat->SetName("cbFormat");
  cbFormat->SetParent(this);
  cbFormat->SetStyle(csDropDownList);
  cbFormat->SetBounds(8, 40, 304, 21);
  // OK can close with mrOk at once, as the selection is read after ShowModal returns.
  AddCastDialogButtons(this, 104, 76, mrOk, btnOK, btnCancel);
}

// The items are added in the order of FFormats, so an item index is also an index into that
// vector. A current format the encoder doesn't list gives -1, which leaves nothing selected.
void TCastFormatForm::SetFormat(int32_t SampleRate, int32_t Channels, int32_t BitRate) {
  FFormats = CastEncoderFormats();
  cbFormat->Items()->Clear();
  for (const mp3_EncoderFormat& f : FFormats) cbFormat->Items()->Add(CastFormatText(f));
  cbFormat->SetItemIndex(FindCastFormat(FFormats, SampleRate, Channels, BitRate));
}

// On false the three arguments keep their values.
bool TCastFormatForm::SelectedFormat(int32_t& SampleRate, int32_t& Channels, int32_t& BitRate) {
  const int32_t i = cbFormat->ItemIndex();
  if (i < 0 || i >= int32_t(FFormats.size())) return false;
  SampleRate = int32_t(FFormats[size_t(i)].SampleRate);
  Channels = int32_t(FFormats[size_t(i)].Channels);
  BitRate = int32_t(FFormats[size_t(i)].Bitrate);
  return true;
}

bool ExecuteCastFormat(TComponent* Owner, int32_t& SampleRate, int32_t& Channels, int32_t& BitRate) {
  auto* form = new TCastFormatForm(Owner);
  form->SetFormat(SampleRate, Channels, BitRate);
  // The && keeps SelectedFormat from running after Cancel, so the caller's values change only on
  // OK with a format selected. It must come before Free, because it reads the form's list.
  const bool ok = form->ShowModal() == mrOk && form->SelectedFormat(SampleRate, Channels, BitRate);
  form->Free();
  return ok;
}
