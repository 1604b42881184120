// The ripper window: modes, device list, track list, ripping and encoding.
#include "cd/Ripper.h"

#include <algorithm>
#include <cstdio>

#include "cd/CDCopy.h"
#include "cd/CDDBPro.h"
#include "cd/MMCDATyp.h"
#include "cd/MMCDDB.h"
#include "cd/MMCDRead.h"
#include "cd/WriterPrgress.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "devices/MMTrigg.h"
#include "mpeg/MMMPEG.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/Id3Extra.h"
#include "titles/Localize.h"
#include "titles/MMBigIni.h"
#include "titles/Settings.h"
#include "titles/bpmList.h"
#include "titles/users.h"
#include "visual/MMBmpLst.h"
#include "wave/MMACMCvt.h"
#include "wave/MMWave.h"
#include "win/Files.h"
#include "winmm/Mci.h"

// Cleared by the window's destructor if it still points to that window.
TRipperForm* RipperForm = nullptr;

MM_IMPLEMENT_CLASS(TRipperForm)

namespace {

constexpr int32_t RightEditLists = 32;
// The first of the action buttons' three pictures in the main window's list, by mode.
constexpr int32_t ReaderButtonPictures = 137, WriterButtonPictures = 147;

// Without a user list every right is granted.
bool UserMay(int32_t Right) { return !Users || Users->HasRight(Right); }

std::string Trimmed(const std::string& Text) { return Trim(Text); }

// Cuts at the last dot: "a.b.wav" gives "a.b". A name such as ".wav" gives an empty text, for
// which RipperOutput has a substitute.
std::string FileBase(const std::string& Path) {
  std::string name = ExtractFileName(Path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The first "TEMP_" of the name part removed.
std::string WithoutTempPrefix(const std::string& Path) {
  // The folder is split off first, so a "TEMP_" in it stays. A source that is itself named
  // "TEMP_a" becomes "TEMP_TEMP_a" in RipperOutput and comes back here as "TEMP_a".
  std::string folder = ExtractFilePath(Path), name = ExtractFileName(Path);
  size_t at = name.find("TEMP_");
  if (at != std::string::npos) name.erase(at, 5);
  return folder + name;
}

bool RenameFileReplacing(const std::string& From, const std::string& To) {
  return MoveFileEx(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The multimedia CD audio device of the drive says whether its tray is open.
bool CDTrayOpen(char Drive) {
  MCI_OPEN_PARMS open{};
  const std::string element = std::string(1, Drive) + ":";
  // An MCI alias must not be in use already, so the tick count goes into it.
  const std::string alias = Format("CD%d:", {TVarRec(int32_t(GetTickCount()))});
  // With MCI_OPEN_TYPE_ID this field carries the numeric device type in place of a pointer to a
  // name.
  open.lpstrDeviceType = reinterpret_cast<LPCSTR>(uintptr_t(MCI_DEVTYPE_CD_AUDIO));
  open.lpstrElementName = element.c_str();
  open.lpstrAlias = alias.c_str();
  if (mciSendCommand(0, MCI_OPEN,
                     MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_OPEN_SHAREABLE,
                     reinterpret_cast<DWORD_PTR>(&open)) != 0)
    return false;
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_MODE;
  const bool ok =
      mciSendCommand(open.wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)) == 0;
  // The device is closed whether or not the status call succeeded; its result was kept before.
  mciSendCommand(open.wDeviceID, MCI_CLOSE, 0, 0);
  return ok && status.dwReturn == MCI_MODE_OPEN;
}

// The first two bytes of a wave format are its tag, low byte first: 0x55, 0x00 gives 85, which is
// MP3. A format too short to hold a tag counts as 1, plain PCM.
int32_t FormatTag(const TFormatBytes& Format) {
  return Format.size() >= 2 ? int32_t(Format[0]) | int32_t(Format[1]) << 8 : 1;
}

}  // namespace

// Tenths are cut off, not rounded, and hours appear from 3600000 ms on: 65432 gives "1:05.4" and
// 3661500 gives "1:01:01.5". A negative time shows as "0:00.0".
std::string FormatMsTime(int64_t Ms) {
  if (Ms < 0) Ms = 0;
  const int64_t tenths = Ms % 1000 / 100;
  const int64_t seconds = Ms / 1000;
  char text[48];
  if (Ms < 3600000)
    std::snprintf(text, sizeof text, "%d:%02d.%d", int(seconds / 60), int(seconds % 60), int(tenths));
  else
    std::snprintf(text, sizeof text, "%d:%02d:%02d.%d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60),
                  int(tenths));
  return text;
}

// A slash wins over " - " wherever the two stand: "A - B/C" gives the artist "A - B" and the title
// "C". Without a separator the whole line is the title and Artist is emptied.
void SplitTrackLine(const std::string& Line, std::string& Artist, std::string& Title) {
  size_t at = Line.find('/');
  size_t width = 1;
  if (at == std::string::npos) {
    at = Line.find(" - ");
    width = 3;
  }
  if (at == std::string::npos) {
    Artist.clear();
    Title = Trimmed(Line);
    return;
  }
  Artist = Trimmed(Line.substr(0, at));
  // The whole text after the separator: "Artist/Title" keeps its "T".
  Title = Trimmed(Line.substr(at + width));
}

// Characters that Windows forbids in a name become spaces, so the length stays until leading dots
// and spaces are dropped: "AC/DC: Live" gives "AC DC  Live". A name of nothing but dots and spaces
// comes back empty, and the callers must supply another.
std::string SafeFileNamePart(const std::string& Name) {
  std::string s = Name;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127 ||
        std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
      c = ' ';
  size_t start = s.find_first_not_of(". ");
  return start == std::string::npos ? std::string() : s.substr(start);
}

// Gives the name without folder and extension. When nothing usable is left of the titles, the disc
// id, the separator of the settings and the track number stand in; the track index counts from 0,
// so index 4 ends in "Track05".
std::string RipperTrackFileName(const TAudioFileInfo& Record) {
  std::string name = SafeFileNamePart(MakeCDTrackFileName(Record));
  if (!name.empty()) return name;
  return Format("%d%sTrack%.2d", {TVarRec(Record.DiscID), TVarRec(FileNameSettings().FileSeparator),
                                  TVarRec(GetCDTrackIndex(Record.FileName) + 1)});
}

// Decides where an item is written, under which temporary name, in which file type and whether the
// binary file encodes it. It works on its arguments and the file name settings, and touches no
// file; StartOutput applies the result.
TRipperOutput RipperOutput(const TRipperOutputSettings& S, const TAudioFileInfo& Record, const std::string& Source,
                           bool Dump) {
  TRipperOutput out;
  const bool codec = S.InternalCodec && S.EncoderAvailable;
  // This extension serves the paths without the internal codec; tag 85 is MP3, and other
  // compressed formats are named as MP2.
  const std::string compressed = S.WaveFormatTag == 85 ? ".MP3" : ".MP2";
  std::string path;
  if (S.Mode == rmEncoder) {
    std::string base = SafeFileNamePart(FileBase(Source));
    if (base.empty()) base = "Track";
    path = S.MP3Path + "TEMP_" + base;
    if (codec) {
      // The wave option changes the extension, and with it the file type below, but the sound is
      // encoded as MP3 all the same.
      path += S.WriteWaveFile ? ".WAV" : ".MP3";
      out.EncodeMP3 = true;
    } else {
      path += S.WriteWaveFile ? ".WAV" : compressed;
    }
    out.Temporary = MakeValidFileName(path);
    // Derived from the name that was already made valid, so the two differ in the prefix alone.
    out.Final = WithoutTempPrefix(out.Temporary);
  } else {
    const std::string name = RipperTrackFileName(Record);
    // Without the codec, direct encoding needs a compressed wave format. With PCM the track goes
    // to the ripper folder as a WAV file.
    if (!codec) {
      if (S.EncodeDirect && S.WaveFormatTag != 1)
        path = S.MP3Path + name + (S.WriteWaveFile ? ".WAV" : compressed);
      else
        path = S.RipperPath + name + ".WAV";
    } else if (S.EncodeDirect || Dump) {
      out.EncodeMP3 = true;
      if (Dump) {
        path = S.MP3Path + name + " - CD Dump.MP3";
        out.LargeTag = true;
      } else {
        path = S.MP3Path + name + (S.WriteWaveFile ? ".WAV" : ".MP3");
      }
    } else {
      path = S.RipperPath + name + ".WAV";
    }
    // The binary file writes under the name as the file systems take it: both names are
    // given in that form. The temporary one lies beside the final one, so the rename
    // stays on its file system.
    out.Final = MakeValidFileName(path);
    // "Song.MP3" is written as ".Song.MP3.part".
    out.Temporary = MakeValidFileName(ExtractFilePath(path) + "." + ExtractFileName(path) + ".part");
  }
  // Read from the final name: the temporary one may end in ".part", which would make an MP3 a wave
  // file.
  std::string ext = UpperCase(ExtractFileExt(out.Final));
  out.FileType = ext == ".MP3" || ext == ".MP2" ? ftRAW : ftWAV;
  return out;
}

// ---------------------------------------------------------------------------------

TRipperForm::TRipperForm(TComponent* AOwner, const TRipperPanel& Panel) : TForm(AOwner), FPanel(Panel) {
  SetVisible(false);
  FReaderTracks = std::make_unique<TStringList>();
  FWriterList = std::make_unique<TStringList>();
  FEncoderList = std::make_unique<TStringList>();
  FDoneList = std::make_unique<TStringList>();
  int32_t missing = 0;
  // Both lists are loaded before SetMode below, which puts the list of the starting mode into the
  // panel.
  if (!RipperPath.empty()) LoadListFile(FEncoderList.get(), RipperPath + "ENCODER.LST", false, missing, false);
  if (!PlayListPath.empty()) LoadListFile(FWriterList.get(), PlayListPath + "WRITER.LST", false, missing, false);

  CDReader = new TMMCDReader(this);
  ACMConverter = new TMMACMConverter(this);
  Trigger = new TMMTrigger(this);
  BinaryFile = new TMMBinaryFile(this);
  SrcWaveFile = new TMMWaveFile(this);
  CDReader->SetBlockCount(26);
  Trigger->SetBufferSize(35280);
  Trigger->OnError = TNotifyEvent(this, &TRipperForm::TriggerError);
  Trigger->OnStart = TNotifyEvent(this, &TRipperForm::TriggerStart);
  Trigger->OnStop = TNotifyEvent(this, &TRipperForm::TriggerStop);
  Trigger->OnClose = TNotifyEvent(this, &TRipperForm::TriggerClose);
  BinaryFile->OnClose = TNotifyEvent(this, &TRipperForm::FileClose);
  Timer1 = new TTimer(this);
  Timer1->SetEnabled(false);
  Timer1->SetInterval(1000);
  Timer1->OnTimer = TNotifyEvent(this, &TRipperForm::Timer1Timer);
  Timer2 = new TTimer(this);
  Timer2->SetEnabled(false);
  Timer2->SetInterval(1000);
  Timer2->OnTimer = TNotifyEvent(this, &TRipperForm::Timer2Timer);

  FDialogs = std::make_unique<TWriterDialogs>(AOwner);
  FRunUI = FDialogs.get();
  FProgress = new TWriterProgress(this);
  FRunner = std::make_unique<TWriterRunner>(FProgress);
  FProgress->OnAbort = TNotifyEvent(this, &TRipperForm::ProgressAbort);

  // A result of 1 means success. Another one is kept with its text, which SetMode shows when the
  // writer mode is chosen; the text can be asked for only when the library was loaded.
  FWriterResult = InitWriterDevices(false);
  if (FWriterResult != 1 && WriterLibLoaded) FWriterErrorText = brannock::CDR_GetLastError(FWriterResult);

  // While this flag is set, SetMode does not copy the panel's lines into a list, which would
  // overwrite those just loaded. It also lights the mode's lamp even if the stored mode equals the
  // current one.
  FCreating = true;
  SetMode(std::clamp(AppSettings.CDAMode, 0, 2));
  FCreating = false;

  // A client that exists already is shared. One made here belongs to this window, and the
  // destructor withdraws it.
  CDDB = CDDBClient();
  if (!CDDB) {
    CDDB = new TMMCDDB(this);
    SetCDDBClient(CDDB);
  }
  CDDB->SetCDReader(CDReader);
  CDDB->SetServer(AppSettings.CDDBServer);
  CDDB->SetPort(StrToIntDef(AppSettings.CDDBPort, CDDBPortDefault));
  try {
    CDDB->SetEmail(AppSettings.CDDBEmail);
  } catch (const Exception&) {
    // A wrong address stays unset: the lookup then stops at its own check.
  }
  CDReader->SetBlockCount(AppSettings.CDABlockCount);

  // The stored type, speed and copy mode of every drive.
  for (int32_t i = 0; i < CDReader->Devices().Count(); ++i) {
    TMMCDDeviceInfo* d = CDReader->Devices().GetDevice(i);
    const std::string key = RipperRegKey + "\\Devices\\" + d->Name;
    d->DeviceType =
        TCDDeviceType(RegReadVariant(RipperRegRoot, key, "Type", Variant(int32_t(d->DeviceType))).AsInteger());
    d->ReadSpeed = RegReadVariant(RipperRegRoot, key, "Speed", Variant(d->ReadSpeed)).AsInteger();
    d->CopyMode = TMMCDCopyMode(
        std::clamp(RegReadVariant(RipperRegRoot, key, "CopyMode", Variant(int32_t(d->CopyMode))).AsInteger(), 0, 2));
  }
  // Comes after the loop, because selecting the saved device hands its stored type to the reader.
  FillDeviceList();
}

TRipperForm::~TRipperForm() {
  // Runs before the owned components are deleted, so the program is not left with a pointer to a
  // client that is gone.
  if (FCDDBOwned()) SetCDDBClient(nullptr);
  if (RipperForm == this) RipperForm = nullptr;
}

// Owned means made by this window and still the program's client; one set by others in the
// meantime is not withdrawn.
bool TRipperForm::FCDDBOwned() const { return CDDB && CDDB->Owner() == this && CDDBClient() == CDDB; }

void TRipperForm::ProgressAbort(TObject*) { FRunner->Abort(); }

// The timer stops first, so no tick uses the reader while it closes. The panel holds the latest
// state of the current mode's lines, so they are copied back before the lists are saved;
// ClearTracks comes last because it empties the reader's list.
void TRipperForm::CloseRipper() {
  Timer1->SetEnabled(false);
  CloseReader();
  CopyListToMode(FMode);
  if (!PlayListPath.empty()) SaveListFile(FWriterList.get(), PlayListPath + "WRITER.LST");
  if (!RipperPath.empty()) SaveListFile(FEncoderList.get(), RipperPath + "ENCODER.LST");
  ClearTracks();
}

TStrings* TRipperForm::ListItems() { return FPanel.RipperList ? FPanel.RipperList->Items() : nullptr; }

int32_t TRipperForm::ListItemIndex() { return FPanel.RipperList ? FPanel.RipperList->ItemIndex() : -1; }

void TRipperForm::SetPanelEnabled(TControl* Control, bool Value) {
  if (Control) Control->SetEnabled(Value);
}

// The visible list is emptied in reader mode alone, since in the other modes it shows the writer's
// or the encoder's lines.
void TRipperForm::ClearTracks() {
  for (TAudioFileInfo& t : FTrackInfo) InitFileInfo(t);
  FReaderTracks->Clear();
  if (FMode == rmReader && ListItems()) ListItems()->Clear();
  FTitlesKnown = false;
  FCDText = false;
}

void TRipperForm::CloseReader() {
  try {
    CDReader->CloseDevice();
  } catch (const Exception&) {
  }
}

// Returns '?' while no drive is chosen.
char TRipperForm::ReaderDriveLetter() {
  TMMCDDeviceInfo* d = CDReader->Devices().GetDevice(CDReader->DeviceID());
  return d ? d->DriveLetter : '?';
}

// The three modes share one visible list and keep their lines in lists of their own. This saves
// the visible lines under a mode, and FillListFromMode shows those of the current mode.
void TRipperForm::CopyListToMode(int32_t Mode) {
  TStrings* items = ListItems();
  if (!items) return;
  TStringList* target = Mode == rmReader   ? FReaderTracks.get()
                        : Mode == rmWriter ? FWriterList.get()
                                           : FEncoderList.get();
  target->Assign(items);
}

void TRipperForm::FillListFromMode() {
  TStrings* items = ListItems();
  if (!items) return;
  TStringList* source = FMode == rmReader   ? FReaderTracks.get()
                        : FMode == rmWriter ? FWriterList.get()
                                            : FEncoderList.get();
  items->Assign(source);
}

// Saves the lines of the old mode, lets go of the drive, then shows the new mode's lines, devices
// and buttons. The steps before FMode is set work on the old mode and those after it on the new
// one, so the assignment must stay between them.
void TRipperForm::SetMode(int32_t Mode) {
  Mode = std::clamp(Mode, 0, 2);
  if (Mode != FMode || FCreating) {
    for (TControl* led : FPanel.ledRipperMode)
      if (led) led->SetVisible(false);
    if (Mode == rmWriter && FWriterResult != 1) AppMessageBox(FWriterErrorText, MB_OK);
  }
  if (!FCreating) {
    CopyListToMode(FMode);
    if (Mode != FMode) {
      // Dropping the device makes the later ComboDevicesChange see another index than the
      // reader's, so the disc is read again instead of being taken as unchanged.
      if (FMode == rmReader || FMode == rmEncoder) {
        ClearTracks();
        CloseReader();
        try {
          CDReader->SetDeviceID(-1);
        } catch (const Exception&) {
        }
        // This value stands for no disc, so Timer1Timer treats whatever lies in the drive as new.
        if (FMode == rmEncoder) FDiscID = uint32_t(-1);
      }
    }
  }
  FMode = Mode;
  AppSettings.CDAMode = Mode;
  FillListFromMode();
  if (FPanel.ledRipperMode[Mode]) FPanel.ledRipperMode[Mode]->SetVisible(true);
  if (Mode == rmWriter && FPanel.lblStatus) FPanel.lblStatus->SetCaption("");
  // Before the devices were activated no drive is touched here. The combo box is filled first,
  // because ComboDevicesChange acts on its index.
  if (FActivated && !FCreating) {
    FillDeviceList();
    ComboDevicesChange(this);
  }
  const bool hasLines = ListItems() && ListItems()->Count() > 0;
  // The action buttons' pictures: the writer's three (write, test, erase) or the others'.
  TControl* actions[] = {FPanel.btnCopy, FPanel.btnCDDB, FPanel.btnEncode};
  for (int32_t i = 0; i < 3; ++i)
    if (auto* button = dynamic_cast<TMMCustomBitmapListControl*>(actions[i]))
      button->SetBitmapIndex((Mode == rmWriter ? WriterButtonPictures : ReaderButtonPictures) + i);
  if (Mode == rmWriter) {
    SetPanelEnabled(FPanel.btnCopy, false);
    SetPanelEnabled(FPanel.btnCDDB, false);
    SetPanelEnabled(FPanel.btnEncode, false);
    UpdateHints();
    UpdateDiscUsage();
  } else {
    UpdateHints();
    SetPanelEnabled(FPanel.btnCDDB, Mode == rmReader && hasLines && UserMay(RightEditLists));
    UpdateCopyButton(hasLines && ListItemIndex() >= 0);
    UpdateEncodeButton();
  }
}

void TRipperForm::UpdateHints() {
  // The writer's actions are others than the reader's and the encoder's.
  const int32_t First = FMode == rmWriter ? 6720 : 3068;
  TControl* Actions[] = {FPanel.btnCopy, FPanel.btnCDDB, FPanel.btnEncode};
  for (int32_t I = 0; I < 3; ++I)
    if (Actions[I]) Actions[I]->SetHint(LoadLangStr(First + I));
}

void TRipperForm::UpdateCopyButton(bool Value) { SetPanelEnabled(FPanel.btnCopy, Value); }

// Encoding needs the internal codec or a wave format other than PCM, besides lines in the
// encoder's list and the user's right to edit lists.
void TRipperForm::UpdateEncodeButton() {
  const bool codec = AppSettings.CDAInternalCodec || FormatTag(RipperWaveFormat) != 1;
  SetPanelEnabled(FPanel.btnEncode,
                  FMode == rmEncoder && ListItems() && ListItems()->Count() > 0 && codec && UserMay(RightEditLists));
}

// Fills the combo box with the recorders in writer mode and with the reader's drives otherwise, in
// the order of their device lists, because the row's index is used as the device's index. Without
// a drive a placeholder row is shown and both the box and the eject button are disabled.
void TRipperForm::FillDeviceList() {
  TComboBox* combo = FPanel.comboDevices;
  if (!combo) return;
  combo->Items()->Clear();
  if (FMode == rmWriter) {
    if (InitWriterDevices(true) == 1)
      for (const auto& d : WriterDevices)
        combo->Items()->Add(std::string("<") + d->DriveLetter + ":>   " + d->Vendor + " - " + d->Product);
  } else {
    for (int32_t i = 0; i < CDReader->Devices().Count(); ++i) {
      TMMCDDeviceInfo* d = CDReader->Devices().GetDevice(i);
      combo->Items()->Add(std::string("<") + d->DriveLetter + ":>   " + d->Name);
    }
  }
  if (combo->Items()->Count() == 0) {
    combo->Items()->Add("  ---  ");
    combo->SetItemIndex(0);
    combo->SetEnabled(false);
    SetPanelEnabled(FPanel.btnEject, false);
  } else {
    SelectSavedDevice();
  }
}

// The stored index is held within the drives present: a stored 5 with two drives selects drive 1,
// and the setting itself is not changed. In reader mode this sets the device type and the combo
// box; the drive is opened to the reader in ComboDevicesChange. Returns false when there is no
// drive.
bool TRipperForm::SelectSavedDevice() {
  int32_t index;
  if (FMode == rmWriter) {
    const int32_t count = int32_t(WriterDevices.size());
    index = count > 0 ? std::clamp(AppSettings.CDWDevice, 0, count - 1) : -1;
    FRecorder = index >= 0 ? WriterDevices[size_t(index)].get() : nullptr;
  } else {
    const int32_t count = CDReader->Devices().Count();
    index = count > 0 ? std::clamp(AppSettings.CDADevice, 0, count - 1) : -1;
    if (index >= 0) {
      try {
        CDReader->SetDeviceType(CDReader->Devices().GetDevice(index)->DeviceType);
      } catch (const Exception&) {
      }
    }
  }
  if (FPanel.comboDevices) {
    FPanel.comboDevices->SetItemIndex(std::max(index, 0));
    FPanel.comboDevices->SetEnabled(index >= 0);
  }
  SetPanelEnabled(FPanel.btnEject, index >= 0);
  return index != -1;
}

void TRipperForm::ComboDevicesChange(TObject*) {
  const int32_t index = FPanel.comboDevices ? FPanel.comboDevices->ItemIndex() : -1;
  if (FMode == rmWriter) {
    if (index >= 0 && index < int32_t(WriterDevices.size())) {
      AppSettings.CDWDevice = index;
      FRecorder = WriterDevices[size_t(index)].get();
    }
    UpdateDiscStatus();
    return;
  }
  // Choosing the same drive again does nothing once the devices are active; Timer2Timer clears the
  // flag to get past this test.
  if (index == CDReader->DeviceID() && FActivated) return;
  ClearTracks();
  CloseReader();
  try {
    // The setting is stored after the reader took the drive, so a refused one is not remembered.
    CDReader->SetDeviceID(index);
    AppSettings.CDADevice = index;
  } catch (const Exception&) {
    // A refused drive is ignored.
  }
  if (FMode == rmReader) ReadDisc(true);
}

// Takes effect once: the first reading of the drive is left to Timer2, a second later. Without a
// drive the flag stays false, and a later call tries again.
void TRipperForm::ActivateDevices() {
  if (FActivated) return;
  if (SelectSavedDevice()) {
    Timer2->SetEnabled(true);
    FActivated = true;
  }
}

void TRipperForm::Timer2Timer(TObject*) {
  // Switched off at once, so the timer fires a single time for each activation.
  Timer2->SetEnabled(false);
  FActivated = false;  // the first choice always reads the drive
  ComboDevicesChange(this);
  FActivated = true;
  // The regular look at the drive begins only after the first reading is done.
  Timer1->SetEnabled(true);
}

// Ticks once a second. In reader mode it compares the disc in the drive with FDiscID and reads the
// tracks when they differ; in encoder mode it does nothing.
void TRipperForm::Timer1Timer(TObject*) {
  if (FMode == rmWriter) {
    UpdateDiscStatus();
    return;
  }
  if (FMode != rmReader) return;
  const char drive = ReaderDriveLetter();
  // While the drive's use count is 1 or more it is not asked, and the list stays as it is.
  if (CDDrives().IndexOfDrive(drive) >= 0 && CDDrives().GetUseCount(drive, 0) >= 1) return;
  try {
    if (CDReader->MediaPresent()) {
      if (CDReader->GetDiscID() != FDiscID) {
        ClearPlayerMediaMissing();
        ClearTracks();
        ReadDisc(true);
      }
    } else if (FDiscID != uint32_t(-1)) {
      FDiscID = uint32_t(-1);
      ClearTracks();
    }
  } catch (const Exception&) {
  }
}

void TRipperForm::btnEjectClick(TObject*) {
  try {
    if (FMode == rmWriter) {
      if (!FRecorder || !WriterLibLoaded || FRunner->Running()) return;
      // The tray's state comes from the multimedia CD audio device of the drive.
      if (CDTrayOpen(FRecorder->DriveLetter))
        brannock::CDWriter_LoadDisc(FRecorder->Device, 0);
      else
        brannock::CDWriter_EjectDisc(FRecorder->Device);
      return;
    }
    // In this mode the tray is loaded and the tracks stay listed; in the others the decks must
    // release the drive first, and a refusal ends the eject before anything is cleared.
    if (CDReader->GetDriveMode() == 5) {
      CDReader->LoadEject(true);
      return;
    }
    if (OnReleaseDecks && !OnReleaseDecks(ReaderDriveLetter())) return;
    ClearTracks();
    CDReader->LoadEject(false);
  } catch (...) {
  }
}

// Completes a record before it becomes a list line. With neither title nor artist it is named by
// number, such as "Track 05"; with a title alone the artist is split off it. A known tempo is
// entered in the BPM list, an unknown one is looked up there.
void TRipperForm::FillTrackInfo(TAudioFileInfo& Info) {
  if (Info.Title.empty() && Info.Artist.empty())
    Info.Title = Format("Track %.2d", {TVarRec(Info.Track)});
  else if (Info.Artist.empty())
    SplitArtistTitle(Info.Title, Info);
  std::string version = ExtractVersionText(Info.Title, false);
  if (!version.empty()) Info.Version = version;
  if (Info.BPM != 0)
    BPMListAdd(Info);
  else
    BPMListLookup(Info);
}

// Rebuilds the reader's list from the disc. Each audio track takes its titles from the first
// source that has them: the CD database result, then the stored track information, then CD-Text;
// FillTrackInfo names what is left. Without a disc the list ends up empty and the buttons are set
// to match.
void TRipperForm::ReadDisc(bool ReadToc) {
  FReaderTracks->Clear();
  if (FMode == rmReader && ListItems()) ListItems()->Clear();
  FTitlesKnown = false;
  bool present = false;
  try {
    present = CDReader->MediaPresent();
  } catch (const Exception&) {
  }
  if (present) {
    bool toc = true;
    try {
      if (ReadToc) toc = CDReader->ReadTOC();
    } catch (const Exception&) {
      toc = false;
    }
    // Stored even when the table of contents could not be read: otherwise Timer1Timer would take
    // the same disc for a new one and show the message again.
    FDiscID = CDReader->GetDiscID();
    if (!toc) {
      ShowTimedMessage(LoadLangStr(31), 0);
      return;
    }
    FCDText = false;
    if (AppSettings.CDAUseCDText) {
      try {
        FCDText = CDReader->ReadCDText();
      } catch (const Exception&) {
      }
    }
    const char drive = ReaderDriveLetter();
    // The client's result titles this disc only: one of another disc is left alone.
    int32_t lines = CDDB && CDDB->TrackTitles ? CDDB->TrackTitles->Count() : 0;
    if (lines > 0) {
      std::string id;
      try {
        CDDB->CalcDiscID(id);
      } catch (const Exception&) {
      }
      if (!SameText(id, CDDB->DiscID)) lines = 0;
    }
    FCDDBResults = lines > 0;
    for (int32_t i = 0; i < CDReader->Tracks().GetCount() && i < 100; ++i) {
      const TCDTrackEntry& e = CDReader->Tracks()[i];
      // Data tracks get no line, so a row's index need not be the track's; GetItemTrack takes the
      // track from the file name for this reason.
      if (!e.Audio) continue;
      TAudioFileInfo& t = FTrackInfo[i];
      InitFileInfo(t);
      // For drive D and i = 2 this gives "D:\TRACK03.CDA".
      t.FileName = UpperCase(Format("%s:\\Track%.2d.cda", {TVarRec(std::string(1, drive)), TVarRec(i + 1)}));
      t.FileType = "CDA";
      t.MediaLabel = GetMediaLabel(t.FileName);
      t.Length = int32_t(MSFToMs(e.Length));
      t.DiscID = int32_t(FDiscID);
      t.Track = i + 1;
      bool known = false;
      if (i < lines) {
        std::string artist, title;
        SplitTrackLine(CleanOutsideText(CDDB->TrackTitles->Strings(i)), artist, title);
        t.Artist = artist;
        t.Title = title;
        t.Album = CleanOutsideText(CDDB->Title);
        if (t.Artist.empty()) t.Artist = CleanOutsideText(CDDB->Artist);
        known = true;
      } else {
        // The lookup works on a copy, so a failed one leaves the record built from the disc as it
        // was. A stored length of 0 is replaced by the disc's.
        TAudioFileInfo cached = t;
        if (ReadCDTrackInfo(FDiscID, cached)) {
          if (cached.Length == 0) cached.Length = t.Length;
          t = cached;
          known = true;
        } else if (FCDText) {
          const TCDTextBlock* b = CDReader->CDText().Block(0);
          // Entry 0 describes the disc and entry i + 1 the track with index i.
          if (b && i + 1 < CDTextEntries) {
            auto cut = [](const std::string& s) {
              return CleanOutsideText(s.substr(0, std::min<size_t>(s.size(), 160)));
            };
            t.Artist = cut(b->Entries[i + 1].Text[ctPerformer]);
            t.Title = cut(b->Entries[i + 1].Text[ctTitle]);
            const std::string performer = cut(b->Entries[0].Text[ctPerformer]);
            t.Album = performer.empty() ? cut(b->Entries[0].Text[ctTitle])
                                        : performer + " - " + cut(b->Entries[0].Text[ctTitle]);
            known = true;
          }
        }
      }
      // Set before FillTrackInfo, whose made-up names do not count as known titles.
      if (known) FTitlesKnown = true;
      FillTrackInfo(t);
      FReaderTracks->Add(FileInfoToListLine(t));
    }
  }
  if (FMode == rmReader && ListItems()) {
    ListItems()->Assign(FReaderTracks.get());
    if (ListItems()->Count() > 0) FPanel.RipperList->SetItemIndex(0);
  }
  StoreDiscInfo();
  if (FMode != rmWriter) {
    const bool hasLines = ListItems() && ListItems()->Count() > 0;
    const bool cddb = FMode == rmReader && hasLines && UserMay(RightEditLists);
    SetPanelEnabled(FPanel.btnCDDB, cddb);
    UpdateCopyButton(cddb && ListItemIndex() >= 0);
    UpdateEncodeButton();
  }
}

// Titles from the CD database or from CD-Text are saved for each track, where a later ReadDisc
// finds them without either source. Otherwise the disc is noted for a later lookup, unless one is
// running.
void TRipperForm::StoreDiscInfo() {
  if (FCDDBResults || FCDText) {
    for (int32_t i = 0; i < FReaderTracks->Count(); ++i) {
      TAudioFileInfo info;
      ListLineToFileInfo(FReaderTracks->Strings(i), info);
      SaveCDTrackInfo(FDiscID, info);
    }
    return;
  }
  if (FLookupRunning || FReaderTracks->Count() == 0 || !CDDB) return;
  std::string id, query;
  try {
    CDDB->CalcDiscID(id);
    CDDB->BuildQuery(query);
  } catch (const Exception&) {
    return;
  }
  TAudioFileInfo first;
  ListLineToFileInfo(FReaderTracks->Strings(0), first);
  TBigIniFile ini(IncludeTrailingPathDelimiter(DataPath) + "cdda.cdb");
  // The entry's key is the disc id, so the same disc replaces its own entry. The value holds the
  // drive, the media label, the numeric disc id and the query, each followed by a bar.
  ini.WriteString("TODO", id,
                  std::string(1, ReaderDriveLetter()) + "|" + first.MediaLabel + "|" + IntToStr(int64_t(FDiscID)) +
                      "|" + query + "|");
}

// ---------------------------------------------------------------------------------
// The copy dialog's list and the output of an item.

bool TRipperForm::IsItemSelected(int32_t Index) {
  // A mark sits in bits 24 to 31 of the line's object value, which is used as a number and not as
  // a pointer. As soon as one line is marked, the marks alone decide; without marks the selection
  // of the list box does.
  TStrings* items = ListItems();
  if (!items || Index < 0 || Index >= items->Count()) return false;
  bool marks = false;
  for (int32_t i = 0; i < items->Count() && !marks; ++i)
    marks = (reinterpret_cast<uintptr_t>(items->Objects(i)) & 0xFF000000u) != 0;
  if (marks) return (reinterpret_cast<uintptr_t>(items->Objects(Index)) & 0xFF000000u) != 0;
  return FPanel.RipperList->Selected(Index);
}

int32_t TRipperForm::GetSelectedCount() {
  int32_t n = 0;
  if (TStrings* items = ListItems())
    for (int32_t i = 0; i < items->Count(); ++i) n += IsItemSelected(i) ? 1 : 0;
  return n;
}

// Turns a row into the number that GetItemLength expects: the track's index from 0 in reader mode,
// the row itself in the others.
int32_t TRipperForm::GetItemTrack(int32_t Index) {
  TStrings* items = ListItems();
  if (!items || Index < 0 || Index >= items->Count()) return -1;
  return FMode == rmReader ? GetCDTrackIndex(items->Strings(Index)) : Index;
}

// In reader mode Index is a track index and the result counts CD frames, 75 to the second. In the
// other modes Index is a row and the result is the length held by its line. An index out of range
// gives 0.
int64_t TRipperForm::GetItemLength(int32_t Index) {
  if (FMode == rmReader) {
    if (Index < 0 || Index >= CDReader->Tracks().GetCount()) return 0;
    return int64_t(MSFToFrames(CDReader->Tracks()[Index].Length));
  }
  TStrings* items = ListItems();
  if (!items || Index < 0 || Index >= items->Count()) return 0;
  return ListLineLength(items->Strings(Index));
}

// Lines are found by their whole text, so a line edited since it was encoded stays. The encoder's
// own list and the visible one are searched apart, because their rows need not agree.
void TRipperForm::RemoveDoneItems() {
  TStrings* items = ListItems();
  for (int32_t i = 0; i < FDoneList->Count(); ++i) {
    const std::string& line = FDoneList->Strings(i);
    int32_t at = FEncoderList->IndexOf(line);
    if (at >= 0) FEncoderList->Delete(at);
    if (items && (at = items->IndexOf(line)) >= 0) items->Delete(at);
  }
  FDoneList->Clear();
}

TRipperOutputSettings TRipperForm::OutputSettings() const {
  TRipperOutputSettings s;
  s.Mode = FMode;
  s.InternalCodec = AppSettings.CDAInternalCodec;
  s.EncoderAvailable = MP3EncoderBound;
  s.EncodeDirect = AppSettings.CDAEncodeDirect;
  s.WriteWaveFile = AppSettings.CDAWriteWaveFile;
  s.WaveFormatTag = FormatTag(RipperWaveFormat);
  s.RipperPath = RipperPath.empty() ? std::string() : IncludeTrailingPathDelimiter(RipperPath);
  s.MP3Path = MP3Path.empty() ? std::string() : IncludeTrailingPathDelimiter(MP3Path);
  // Set by CopyTracks for its run: the chosen folder takes the place of both folders of the
  // settings, whatever the file type.
  if (!FCopyFolder.empty()) s.RipperPath = s.MP3Path = IncludeTrailingPathDelimiter(FCopyFolder);
  return s;
}

// Prepares the binary file for one item before the chain starts. The line and the output are kept
// in fields, because FileClose needs them when the item ends.
void TRipperForm::StartOutput(int32_t Index, const std::string& Line) {
  TAudioFileInfo record;
  ListLineToFileInfo(Line, record);
  FItemLine = Line;
  FItemFailed = false;
  FOutput = RipperOutput(OutputSettings(), record, record.FileName, FDump);
  BinaryFile->SetFileName(FOutput.Temporary);
  BinaryFile->SetFileType(FOutput.FileType);
  // The settings may ask for encoding while the chain was built without it; both must agree, and
  // the chain was fixed in BuildChain for the whole run.
  BinaryFile->SetEncodeMP3(FOutput.EncodeMP3 && FChainEncodes);
  BinaryFile->SetID3TagSize(FOutput.LargeTag ? tsLarge : tsSmall);
  // Only the temporary file goes here: an older file of the final name stays until the
  // item completed.
  DeleteFile(FOutput.Temporary);
  // A folder of the settings not made yet (the default MP3 folder of a first start) is
  // made now; one that cannot be made fails the item with the file's name.
  const std::string Folder = ExtractFilePath(FOutput.Temporary);
  if (!Folder.empty() && !DirectoryExists(Folder)) ForceDirectories(Folder);
  (void)Index;
}

// Sets one range from the start of the first audio track to the end of the last. With a first
// start at frame 150 and a last track of 15000 frames at 200000 the length is 215000 - 150 =
// 214850 frames. A disc without audio tracks is selected as a whole.
void TRipperForm::SelectAudioTracks() {
  TMMCDTrackList& tracks = CDReader->Tracks();
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < tracks.GetCount(); ++i)
    if (tracks[i].Audio) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) {
    CDReader->SelectDisc();
    return;
  }
  const uint32_t start = MSFToFrames(tracks[first].Start);
  const uint32_t end = MSFToFrames(tracks[last].Start) + MSFToFrames(tracks[last].Length);
  CDReader->SetReadRange(tracks[first].Start, FramesToMSF(end - start));
}

void TRipperForm::DropOutput() {
  // Set before the closing: a FileClose that runs during it then returns without giving the
  // unfinished file its final name.
  FItemFailed = true;
  try {
    Trigger->Close();
  } catch (const Exception&) {
  }
  // Follows the closing, since Windows does not normally delete a file that is still open for
  // writing.
  if (!FOutput.Temporary.empty()) DeleteFile(FOutput.Temporary);
}

// Tells whether the sound passes through the converter, and into which format. The encoder needs a
// compressed format; the reader needs direct encoding switched on as well. On false, Format is
// left unchanged.
bool TRipperForm::ConverterFormat(bool Encoder, std::vector<uint8_t>& Format) const {
  const bool compressed = FormatTag(RipperWaveFormat) != 1;
  if (Encoder ? !compressed : !(AppSettings.CDAEncodeDirect && compressed)) return false;
  Format = RipperWaveFormat;
  return true;
}

// Joins source, converter where one is needed, trigger and binary file, in this order. With
// MP3Encoding the converter stays out and the binary file encodes with the format set below. It
// has to run before the copy dialog, whose items all use the same chain.
void TRipperForm::BuildChain(bool Encoder, bool MP3Encoding) {
  TMMDSPComponent* source = Encoder ? static_cast<TMMDSPComponent*>(SrcWaveFile) : CDReader;
  // Cuts the converter from the source of an earlier run, so it does not stay joined to a chain
  // that goes without it.
  ACMConverter->SetInput(nullptr);
  std::vector<uint8_t> format;
  // A converter to the reader's own format changes nothing: it joins only for another one.
  if (!MP3Encoding && ConverterFormat(Encoder, format)) {
    ACMConverter->SetQuality(cqHigh);
    ACMConverter->SetPWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(format.data()));
    source->SetOutput(ACMConverter);
    ACMConverter->SetOutput(Trigger);
  } else {
    source->SetOutput(Trigger);
  }
  Trigger->SetOutput(BinaryFile);
  // StartOutput reads this for each item.
  FChainEncodes = MP3Encoding;
  if (MP3Encoding) {
    const TEncoderFormat f = EncoderFormat ? *EncoderFormat : DefaultEncoderFormat();
    BinaryFile->EncoderFormat() = mp3_EncoderFormat{uint32_t(f.SampleRate), uint32_t(f.Channels), uint32_t(f.BitRate)};
  }
}

// Runs the dialog and keeps its outcome. FCopyDlg is set while the dialog exists, and the
// trigger's handlers and FileClose pass their news on through it; it is cleared on both ways out
// so that none of them reaches a deleted dialog.
void TRipperForm::RunCopyDialog(bool Dump) {
  FDump = Dump;
  std::unique_ptr<TCDCopyDlg> d(new TCDCopyDlg(Owner() ? Owner() : this, this));
  FCopyDlg = d.get();
  if (Dump && CDReader->Tracks().GetCount() > 1) d->SetDump(true);
  FLastOutcome = 0;
  try {
    d->ShowModal();
  } catch (...) {
    FCopyDlg = nullptr;
    throw;
  }
  FLastOutcome = d->Outcome();
  FCopyDlg = nullptr;
  FDump = false;
}

// Copies the chosen tracks, or with Dump the disc as one item. The decks must release the drive
// first, then the reader gets the stored drive options, the chain is built and the dialog runs.
void TRipperForm::RipTracks(bool Dump) {
  if (FMode != rmReader || !ListItems() || ListItems()->Count() == 0) return;
  const char drive = ReaderDriveLetter();
  if (OnReleaseDecks && !OnReleaseDecks(drive)) return;
  CopyListToMode(rmReader);
  // A dump needs no chosen line, as it does not go by tracks.
  if (GetSelectedCount() == 0 && ListItemIndex() < 0 && !Dump) return;
  // Stops the look at the drive, which would ask the reader for its disc in the middle of the
  // copy.
  Timer1->SetEnabled(false);
  CloseReader();
  try {
    CDReader->SetBlockCount(AppSettings.CDABlockCount);
    if (TMMCDDeviceInfo* d = CDReader->Devices().GetDevice(CDReader->DeviceID())) {
      CDReader->SetDeviceType(d->DeviceType);
      CDReader->SetCopyMode(d->CopyMode);
      // The stored speed, -1 ("Default") too: the drive then reads at its own maximum again.
      if (!HasCmdLineSwitch("S")) CDReader->SetReadSpeed(d->ReadSpeed);
    }
  } catch (const Exception&) {
  }
  const bool codec = AppSettings.CDAInternalCodec && MP3EncoderBound;
  BuildChain(false, codec && (AppSettings.CDAEncodeDirect || Dump));
  FArchiveChanged = false;
  // The window's display ticks less often while the copy runs.
  const int32_t interval = StatusTimer ? StatusTimer->Interval() : 0;
  if (StatusTimer) StatusTimer->SetInterval(250);
  // Runs after a normal end and after an exception alike: without it the timer would stay off and
  // the window's display slow.
  auto after = [&] {
    ClearPlayerMediaMissing();
    try {
      CDReader->OpenDevice();
    } catch (const Exception&) {
    }
    Timer1->SetEnabled(true);
    if (StatusTimer) StatusTimer->SetInterval(interval);
  };
  try {
    RunCopyDialog(Dump);
  } catch (...) {
    after();
    throw;
  }
  after();
}

// Runs RipTracks for the given rows into a folder of the caller's choice. Rows that are not CD
// tracks are passed over, and false comes back when none is left. True says that the items were
// marked and RipTracks returned, not that the copies succeeded.
bool TRipperForm::CopyTracks(const std::vector<int32_t>& Items, const std::string& Folder) {
  TStrings* items = ListItems();
  if (FMode != rmReader || !items || Folder.empty()) return false;
  // The chosen items alone are marked for the run; the list's own marks come back after.
  std::vector<TObject*> kept;
  for (int32_t i = 0; i < items->Count(); ++i) kept.push_back(items->Objects(i));
  constexpr uintptr_t mark = 0xFF000000u;
  bool any = false;
  for (int32_t i = 0; i < items->Count(); ++i) {
    const bool chosen =
        std::find(Items.begin(), Items.end(), i) != Items.end() && IsCDAFile(ListLineFileName(items->Strings(i)));
    any = any || chosen;
    // Clears the old mark and keeps the other bits: from 0x02000007 a chosen row gets 0x01000007
    // and another row 0x00000007.
    const uintptr_t value = reinterpret_cast<uintptr_t>(kept[size_t(i)]) & ~mark;
    items->SetObjects(i, reinterpret_cast<TObject*>(chosen ? value | 0x01000000u : value));
  }
  // Nothing to copy: the marks were already cleared above and have to be put back here too.
  if (!any) {
    for (int32_t i = 0; i < items->Count(); ++i) items->SetObjects(i, kept[size_t(i)]);
    return false;
  }
  FCopyFolder = Folder;
  auto restore = [&] {
    FCopyFolder.clear();
    // Bounded by both counts, since the list may have changed its length during the run.
    for (int32_t i = 0; i < items->Count() && i < int32_t(kept.size()); ++i) items->SetObjects(i, kept[size_t(i)]);
  };
  try {
    RipTracks(false);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return true;
}

// Encodes the chosen lines of the encoder's list, with the wave file as source in place of the CD
// reader. The player is asked to let go first.
void TRipperForm::EncodeFiles() {
  if (FMode != rmEncoder || !ListItems() || ListItems()->Count() == 0) return;
  // The deck may play a file of the list.
  const TKeptFlag kept(*this);
  if (OnEjectPlayer) OnEjectPlayer();
  // Without the codec and with a PCM format there is nothing to encode into.
  if (!AppSettings.CDAInternalCodec && FormatTag(RipperWaveFormat) == 1) return;
  CopyListToMode(rmEncoder);
  if (GetSelectedCount() == 0 && ListItemIndex() < 0) return;
  BuildChain(true, AppSettings.CDAInternalCodec && MP3EncoderBound);
  RunCopyDialog(false);
  UpdateEncodeButton();
}

// The trigger's events are passed to the dialog while a run is on; outside one FCopyDlg is null
// and they have no effect.
void TRipperForm::TriggerStart(TObject*) {
  if (FCopyDlg) FCopyDlg->ItemStarted();
}

void TRipperForm::TriggerStop(TObject*) {
  if (FCopyDlg) FCopyDlg->ItemStopped();
}

void TRipperForm::TriggerError(TObject*) {
  if (FCopyDlg) FCopyDlg->SetError();
}

void TRipperForm::TriggerClose(TObject*) {
  if (FCopyDlg) FCopyDlg->TriggerClosed();
}

// Finishes an item once its file is closed: a write failure deletes the temporary file, otherwise
// it gets its final name, its tags and a place in the archive or in the encoder's list.
void TRipperForm::FileClose(TObject*) {
  if ((Trigger->State() & TMMTrigger::tsWriteFailure) || BinaryFile->CloseFailed()) {
    if (FCopyDlg) {
      FCopyDlg->AddMessage(LoadLangStr(77));
      FCopyDlg->SetError();
    }
    // Kept until StartOutput begins the next item, so another close of the same file is not taken
    // for success.
    FItemFailed = true;
    try {
      Trigger->Stop();
    } catch (const Exception&) {
    }
    DeleteFile(FOutput.Temporary);
    return;
  }
  // An item dropped by DropOutput, or one whose file was never made, ends here without a message.
  if (FItemFailed || !FileExists(FOutput.Temporary)) return;
  TAudioFileInfo source;
  ListLineToFileInfo(FItemLine, source);
  // The finished file takes its final name; an older file of that name goes only now.
  if (!RenameFileReplacing(FOutput.Temporary, FOutput.Final)) {
    DeleteFile(FOutput.Temporary);
    if (FCopyDlg) {
      FCopyDlg->AddMessage(LoadLangStr(77));
      FCopyDlg->SetError();
    }
    return;
  }
  if (FMode == rmEncoder) {
    // The source goes only once its encoded file is in place, and never when it is that file.
    if (source.TempFile == 1 && !SameListPath(source.FileName, FOutput.Final)) DeleteFile(source.FileName);
    // The line is noted and not removed yet, so the rows keep their numbers until RemoveDoneItems.
    FDoneList->Add(FItemLine);
  }
  TAudioFileInfo info;
  // The technical data come from the finished file; the titles and the other fields copied below
  // come from the source's line, which knows them better than a file without tags.
  ReadFileInfo(FOutput.Final, info);
  info.Title = source.Title;
  info.Artist = source.Artist;
  info.Album = source.Album;
  info.Version = source.Version;
  info.Year = source.Year;
  info.Comment = source.Comment;
  info.Genre = source.Genre;
  info.BPM = source.BPM;
  info.FadeIn = source.FadeIn;
  info.FadeOut = source.FadeOut;
  // A finished file is tagged and goes to the archive. A track ripped for later encoding goes to
  // the encoder's list instead, in the branch below.
  if (AppSettings.CDAEncodeDirect || FDump || FMode == rmEncoder) {
    Screen->SetCursor(crHourGlass);
    SaveFileInfoTags(info);
    if (FDump) {
      // The start frames of all the disc's tracks, from which the track list inside the dump is
      // built.
      std::vector<int32_t> starts;
      for (int32_t i = 0; i < CDReader->Tracks().GetCount(); ++i)
        starts.push_back(int32_t(MSFToFrames(CDReader->Tracks()[i].Start)));
      PTrackListBlock block = BuildTrackListBlock(FReaderTracks.get(), starts);
      if (block) WriteTrackListBlock(block.get(), FOutput.Final);
      // The message has to be the last one before ScanDump, whose dots are added to its end.
      if (FCopyDlg) FCopyDlg->AddMessage(LoadLangStr(110) + " ");
      ScanDump(FOutput.Final);
    }
    Screen->SetCursor(crDefault);
    if (OnArchiveAdd) OnArchiveAdd(LoadLangStr(1103), DateToStr(Date()), FileInfoToListLine(info));
    FArchiveChanged = true;
  } else {
    const std::string line = FileInfoToListLine(info);
    bool replaced = false;
    // A track ripped again to the same path replaces its line, so the encoder does not get the
    // file twice.
    for (int32_t i = 0; i < FEncoderList->Count() && !replaced; ++i)
      if (SameListPath(ListLineFileName(FEncoderList->Strings(i)), info.FileName)) {
        FEncoderList->SetStrings(i, line);
        replaced = true;
      }
    if (!replaced) FEncoderList->Add(line);
  }
}

// Reads the dump through once and shows the progress as dots; the call numbers 2, 4, 6 and so on
// add one.
void TRipperForm::ScanDump(const std::string& Path) {
  // A dot on the message line for every second step of the scan.
  struct TDots {
    TCDCopyDlg* Dialog;
    int32_t Calls = 0;
  } dots{FCopyDlg};
  // The callback captures nothing, so that it can be passed as a plain function; its counter and
  // the dialog travel through Arg. They live on this method's stack and must not be used after
  // Scan has returned.
  auto progress = [](int32_t, void* Arg) {
    auto* d = static_cast<TDots*>(Arg);
    if (++d->Calls % 2 == 0 && d->Dialog) d->Dialog->AppendToMessage(".");
  };
  try {
    std::unique_ptr<TMMMPEGFile> file(new TMMMPEGFile(this));
    file->SetFileName(Path);
    file->Scan(0, &dots, progress);
    file->SetFileName("");
  } catch (const Exception&) {
    // A dump that cannot be read back keeps its place in the archive: it was written whole.
  }
}
