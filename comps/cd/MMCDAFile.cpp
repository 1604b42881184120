/*
 * Presents one CD audio track as a file object. Setting a name containing ".CDA" picks the track
 * number and the drive letter out of it, points the owned reader at that drive, applies the device
 * type and speed kept in the registry, reads the table of contents and selects the track. A
 * non-empty FFileName marks the loaded state, on which the time, position and abort methods
 * depend. Times are milliseconds on the outside and blocks of 1/75 second, counted from the
 * track's start, towards the reader. Unload undoes a load and runs before a new name is taken and
 * on destruction.
 */
#include "cd/MMCDAFile.h"

#include <algorithm>
#include <cctype>

#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "win/Paths.h"
#include "win/Volumes.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMCDAFile, P) {
  P.Object("Output", &TMMCDAFile::GetOutput, &TMMCDAFile::SetOutput);
  P.String("FileName", &TMMCDAFile::GetFileName, &TMMCDAFile::SetFileName);
  P.Boolean("Enabled", &TMMCDAFile::GetEnabled, &TMMCDAFile::SetEnabled).Default(1);
}

namespace {

std::string Upper(std::string S) {
  for (char& c : S) c = char(std::toupper((unsigned char)c));
  return S;
}

// The drive letter of a name: its first character in Windows form ("E:\Track03.cda"),
// else the letter of the CD root that holds the native path.
char LetterOf(const std::string& Name) {
  if (Name.size() >= 2 && Name[1] == ':' && std::isalpha((unsigned char)Name[0]))
    return char(std::toupper((unsigned char)Name[0]));
  return DriveOfPath(Name);
}

}  // namespace

int32_t CDATrackIndexOf(const std::string& Name) {
  std::string base = Name;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  // At least six characters are needed, since the number starts at index 5. "Track03" gives "03",
  // then "3", then index 2; "Track00" leaves "0", which is not positive and gives -1. Limiting the
  // digits to three keeps atoi far from overflow.
  if (base.size() < 6) return -1;
  std::string number = base.substr(5);
  if (!number.empty() && number[0] == '0') number.erase(0, 1);
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit((unsigned char)c); }) ||
      number.size() > 3)
    return -1;
  int32_t n = std::atoi(number.c_str());
  return n > 0 ? n - 1 : -1;
}

int32_t CDATrackIndex(const std::string& Name) {
  if (Upper(Name).find(".CDA") == std::string::npos) return -1;
  return CDATrackIndexOf(Name);
}

TMMCDAFile::TMMCDAFile(TComponent* AOwner) : TMMCustomFile(AOwner) {
  SetInputAllowed(true);
  FReader = new TMMCDReader(this);
  FReader->SetOutput(this);
}

TMMCDAFile::~TMMCDAFile() {
  // Set first, so that a SetFileName arriving during the teardown is ignored. Exceptions are held
  // back because one leaving a destructor would end the process, and the reader is freed last
  // because Unload still uses it.
  FDestroying = true;
  try {
    Closed();
    Unload();
  } catch (const Exception&) {
  }
  FReader->Free();
  FReader = nullptr;
}

bool TMMCDAFile::CanOpenFile(const std::string& Name, TMMDecodeHookProc, void*, uint8_t) {
  return Upper(Name).find(".CDA") != std::string::npos;
}

bool TMMCDAFile::GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool, TMMDecodeHookProc, void*, uint8_t) {
  if (!FileExists(WinPathToNative(Name))) return false;
  // A temporary, ownerless object loads the track, so the drive is really accessed. If SetFileName
  // throws, the exception reaches the caller and the pointer still frees the object.
  std::unique_ptr<TMMCDAFile> file(new TMMCDAFile(nullptr));
  file->SetFileName(Name);
  Info = TVIRurerFileInfo{};
  Info.FileType = ftCDA;
  Info.Length = file->GetTime();
  file->GetTagInfo(Info.Tag);
  return true;
}

void TMMCDAFile::Unload() {
  // The media is unlocked only after a completed load, the one place that locks it. Changed is
  // left out when no name was set, so repeated calls stay silent.
  if (FReading) {
    FReader->LockMedia(false);
    FReader->DoneReading();
  }
  FReading = false;
  if (!FFileName.empty()) {
    FFileName.clear();
    FTrack = -1;
    Changed();
  }
}

void TMMCDAFile::SetFileName(const std::string& Value) {
  if (FDestroying || Value == FFileName) return;
  // The old track goes before the new name is checked, so a refused name leaves the object empty
  // instead of on its former track.
  Unload();
  if (Value.empty()) return;
  if (Upper(Value).find(".CDA") == std::string::npos) throw EVIRurerError("This is not a valid CDA file");
  FTrack = CDATrackIndexOf(Value);
  int32_t device = FReader->IndexOfDriveLetter(LetterOf(Value));
  if (device >= 0) {
    FReader->SetDeviceID(device);
    const std::string key = CDAFileSettingsKey + "\\Devices\\" + FReader->GetDeviceName();
    int32_t type =
        RegReadVariant(CDAFileSettingsRoot, key, "Type", Variant(int32_t(FReader->GetDeviceType()))).AsInteger();
    int32_t speed = RegReadVariant(CDAFileSettingsRoot, key, "Speed", Variant(int32_t(-1))).AsInteger();
    // The stored number is checked before the cast, so a value outside the known types leaves the
    // reader's own type in place.
    if (type >= 0 && type < CDDeviceTypeCount) FReader->SetDeviceType(TCDDeviceType(type));
    FReader->SetReadSpeed(speed);
    // The name is stored only once the table of contents confirms the track, which keeps GetEmpty
    // true after a failed load.
    if (FTrack >= 0 && FTrack < CDMaxTracks && FReader->ReadTOC() && FTrack < FReader->Tracks().GetCount()) {
      FFileName = Value;
      FReader->SetBlockCount(10);
      FReader->SelectTrack(FTrack);
      FReader->LockMedia(true);
      FReading = true;
      Changed();
      return;
    }
  }
  FTrack = -1;
  FFileName.clear();
  throw EVIRurerError("Unable to load CDA file");
}

void TMMCDAFile::SetEnabled(bool Value) {
  TMMCustomFile::SetEnabled(Value);
  FReader->SetEnabled(Value);
}

int32_t TMMCDAFile::GetTime() {
  if (FFileName.empty()) return 0;
  TCDTrackEntry e;
  FReader->Tracks().GetTrack(FTrack, e);
  return int32_t(MSFToMs(e.Length));
}

int32_t TMMCDAFile::GetPosition() {
  if (FFileName.empty()) return 0;
  // Blocks since the track's start become time: 750 blocks are 0:10:00, hence 10000 ms. A reader
  // standing before the start counts as 0.
  return int32_t(MSFToMs(FramesToMSF(uint32_t(std::max(0, FReader->CurrentBlock() - FReader->StartBlock())))));
}

void TMMCDAFile::SetPosition(int32_t Value) {
  if (FFileName.empty()) return;
  // Clamped to the track, so a seek cannot run into its neighbours; 10000 ms then becomes 750
  // blocks past StartBlock.
  int32_t t = std::min(std::max(Value, 0), GetTime());
  FReader->SetPosition(int32_t(MSFToFrames(MsToMSF(uint32_t(t)))) + FReader->StartBlock());
}

void TMMCDAFile::AbortRead() {
  if (!FFileName.empty()) FReader->AbortReading();
}

bool TMMCDAFile::GetTagInfo(VIRurer::TTAGInfo& Tag) {
  try {
    Tag = VIRurer::TTAGInfo{};
    Tag.Genre = 12;
    int32_t n = CDATrackIndex(Upper(FFileName));
    if (FReader->ReadCDText() && FReader->CDText().GetBlockCount() > 0 && n >= 0) {
      const TCDTextBlock* b = FReader->CDText().Block(0);
      // Entry 0 describes the whole disc and entry n + 1 the track with index n.
      Tag.Album = b->Entries[0].Text[ctTitle];
      if (n + 1 < CDTextEntries) {
        Tag.Title = b->Entries[n + 1].Text[ctTitle];
        Tag.Artist = b->Entries[n + 1].Text[ctPerformer];
      }
    }
    // Without CD text the title is built from the number: index 2 gives "Track 03".
    if (Tag.Title.empty() && Tag.Artist.empty()) Tag.Title = Format("Track %.2d", {TVarRec(n + 1)});
    return true;
  } catch (const Exception&) {
    return false;
  }
}
