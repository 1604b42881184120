/*
 * Moves the sampler's pads and sliders between the main window and a bank file. Loading settles
 * whether the file is a bank before it touches the host, then turns each stored slot into a list
 * line for the pad, counts the slots that fail and starts the engine at the end. Saving reads the
 * pads back from the host and hands the whole set to one UpdateFile call. Slots count from 1 in
 * the file and pads from 0 at the host, and both routines turn exceptions into false.
 */
#include "SampleEdit.h"

#include <algorithm>
#include <climits>

#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Localize.h"
#include "win/IniFiles.h"

namespace {

std::string SlotKey(const char* Stem, int32_t Slot) { return Stem + std::to_string(Slot); }

// The pad's sample: a path in Windows form through the drive map; a file that is not
// where the bank says is looked for beside the bank.
std::string FindBankSample(const std::string& Stored, const std::string& BankFile) {
  // With a bank "/music/set.smp" and a stored path ending in "kick.wav" that does not exist,
  // "/music/kick.wav" is tried. When that is missing too, the mapped stored path comes back, not
  // an empty string.
  const std::string path = NativeListPath(Stored);
  if (FileExists(path)) return path;
  const std::string beside = ExtractFilePath(BankFile) + ExtractFileName(path);
  return FileExists(beside) ? beside : path;
}

}  // namespace

TSampleBankFile::TSampleBankFile(TSamplerHost* Host) : FHost(Host) {
  ShowMessage = [](const std::string& Text) { ShowTimedMessage(Text, 0); };
}

bool TSampleBankFile::LoadSampleBank(const std::string& FileName) {
  if (FileName.empty() || !FileExists(FileName)) return false;
  int32_t failed = 0;
  bool result = false;
  try {
    TMemIniFile ini(FileName);
    // A file the INI layer cannot read would read as an empty bank and clear every pad.
    if (!ini.Readable()) return false;
    // Both defaults matter for the check below: a file with neither key reads as version 0 without
    // signature and passes as an old bank, while version 10 without signature is refused.
    const int32_t version = ini.ReadInteger(SampleBankSection, "Version", 0);
    const std::string signature = ini.ReadString(SampleBankSection, SampleBankSignature, "");
    // A file without signature is a bank only when its version is below 1.
    if (signature != SampleBankSignature && version >= 1) return false;

    FHost->SetSliderPosition("SamplePitch", ini.ReadInteger(SampleBankSection, "Pitch", 0));
    FHost->SetSliderPosition("SampleVolume", ini.ReadInteger(SampleBankSection, "Volume", UnityVolume));
    // Reads the position back from the first volume slider instead of the file, so both sliders
    // agree on whatever the host made of the value.
    FHost->SetSliderPosition("SampleVolume2", FHost->SliderPosition("SampleVolume"));
    FHost->SetSliderPosition("SamplePanning", ini.ReadInteger(SampleBankSection, "Panning", 0));

    for (int32_t slot = 1; slot <= SamplerPadCount; ++slot) {
      const int32_t pad = slot - 1;
      // Cleared before the file name is looked at, so a slot that is empty in the bank also
      // empties its pad.
      FHost->ClearSamplerPad(pad);
      const std::string stored = ini.ReadString(SampleBankSection, SlotKey("File", slot), "");
      if (!stored.empty()) {
        std::string line = MakeListLine(FindBankSample(stored, FileName));
        bool loaded = false;
        if (!line.empty()) {
          TAudioFileInfo info;
          ListLineToFileInfo(line, info);
          // The line carries the bank's own version, not the current one; it has to be set before
          // the line is built, as UpgradeListLine below works on the finished line.
          info.LineVersion = version;
          info.Volume = ini.ReadInteger(SampleBankSection, SlotKey("Volume", slot), UnityVolume);
          info.Panning = ini.ReadInteger(SampleBankSection, SlotKey("Panning", slot), 0);
          info.Pitch = ini.ReadInteger(SampleBankSection, SlotKey("Pitch", slot), 0);
          info.StartPos = ini.ReadInteger(SampleBankSection, SlotKey("StartPos", slot), 0);
          info.EndPos = ini.ReadInteger(SampleBankSection, SlotKey("EndPos", slot), -1);
          info.FadeIn = ini.ReadInteger(SampleBankSection, SlotKey("FadeIn", slot), 0);
          info.FadeOut = ini.ReadInteger(SampleBankSection, SlotKey("FadeOut", slot), 0);
          info.CuePoints = TCueBlock{};
          TextToCues(ini.ReadString(SampleBankSection, SlotKey("CuePoints", slot), ""), info.CuePoints);
          line = FileInfoToListLine(info);
          if (UpgradeListLine(line) && FHost->LoadSamplerPad(pad, line, false, false)) {
            FHost->SetPadLooping(pad, ini.ReadBool(SampleBankSection, SlotKey("Loop", slot), false));
            loaded = true;
          }
        }
        // Reached with a stored name but no usable line, a refused upgrade or a failed load.
        // Clearing again removes what a failed load may have left in the pad.
        if (!loaded) {
          FHost->ClearSamplerPad(pad);
          ++failed;
        }
      }
      FHost->UpdateEditorSlot(slot);
    }
    result = true;
  } catch (const std::exception&) {
    result = false;
  }
  if (failed > 0 && ShowMessage) ShowMessage(Format(LoadLangStr(10), failed));
  // Runs after the catch as well, so the pads that were filled before an exception are started
  // too.
  FHost->StartSamplerEngine();
  return result;
}

bool TSampleBankFile::SaveSampleBank(const std::string& FileName) {
  try {
    // The file as it is, its keys set, then written new and renamed over the old one.
    // A damaged old file is kept aside by the INI layer; one it cannot read is not
    // written over (UpdateFile raises).
    TMemIniFile ini(FileName);
    ini.WriteString(SampleBankSection, SampleBankSignature, SampleBankSignature);
    ini.WriteInteger(SampleBankSection, "Version", SampleBankVersion);
    ini.WriteInteger(SampleBankSection, "Volume", FHost->SliderPosition("SampleVolume"));
    ini.WriteInteger(SampleBankSection, "Panning", FHost->SliderPosition("SamplePanning"));
    ini.WriteInteger(SampleBankSection, "Pitch", FHost->SliderPosition("SamplePitch"));
    for (int32_t slot = 1; slot <= SamplerPadCount; ++slot) {
      const TSamplerPadInfo pad = FHost->SamplerPad(slot - 1);
      const bool empty = pad.FileName.empty();
      ini.WriteString(SampleBankSection, SlotKey("File", slot), pad.FileName);
      ini.WriteString(SampleBankSection, SlotKey("Title", slot), pad.FileName);
      ini.WriteBool(SampleBankSection, SlotKey("Loop", slot), !empty && pad.Looping);
      ini.WriteInteger(SampleBankSection, SlotKey("Volume", slot), pad.Volume);
      // The pad gives the pitch in percent, the file holds tenths of a percent: 2.5 is written as
      // 25. The clamp keeps a huge value inside int32_t before the cast.
      ini.WriteInteger(SampleBankSection, SlotKey("Panning", slot), pad.Panning);
      ini.WriteInteger(SampleBankSection, SlotKey("Pitch", slot),
                       empty ? 0 : int32_t(std::clamp<int64_t>(Round(pad.Pitch * 10), INT32_MIN, INT32_MAX)));
      ini.WriteInteger(SampleBankSection, SlotKey("StartPos", slot), pad.StartPos);
      ini.WriteInteger(SampleBankSection, SlotKey("EndPos", slot), pad.EndPos);
      ini.WriteInteger(SampleBankSection, SlotKey("FadeIn", slot), pad.FadeIn);
      ini.WriteInteger(SampleBankSection, SlotKey("FadeOut", slot), pad.FadeOut);
      ini.WriteString(SampleBankSection, SlotKey("CuePoints", slot), empty ? std::string() : CuesToText(pad.Cues));
    }
    ini.UpdateFile();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Empties the pads only; the sliders keep their positions. The editor counts its rows from 1,
// hence pad + 1.
void TSampleBankFile::ClearSampleBank() {
  for (int32_t pad = 0; pad < SamplerPadCount; ++pad) {
    FHost->ClearSamplerPad(pad);
    FHost->UpdateEditorSlot(pad + 1);
  }
}
