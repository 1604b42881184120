#pragma once
// The ripper window: a hidden form behind the main window's CD panel. It owns the audio
// chain that copies CD tracks and converts files, the three modes (CD reader, CD writer,
// encoder) with their lists, the device choice, the naming of a disc's tracks and of the
// output files, and the disc status of the writer mode.
//
// Every output is written under a temporary name in its own folder (the encoder's "TEMP_"
// name, a hidden ".part" name for rips) and renamed over its final name only when the item
// completed, so an error, a full disk or Cancel leaves an older file as it was.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cd/RipperRuns.h"
#include "cd/RipperWriter.h"
#include "devices/BinFile.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TMMCDReader;
class TMMACMConverter;
class TMMTrigger;
class TMMWaveFile;
class TMMListBox;
class TMMCDDB;
class TMMHiTimer;
class TCDCopyDlg;
class TWriterProgress;

enum TRipperMode : int32_t { rmReader = 0, rmWriter = 1, rmEncoder = 2 };

// Minutes, seconds and tenths below an hour ("59:59.9"), hours, minutes, seconds and
// tenths from an hour on ("1:00:00.0").
std::string FormatMsTime(int64_t Ms);
// A database track line split at "/" or else at " - ": the trimmed texts before and after
// the separator; without one the whole line is the title.
void SplitTrackLine(const std::string& Line, std::string& Artist, std::string& Title);
// The file-name part of an output path: each of " * / : < > ? \ | and every control
// character becomes a blank, leading dots and blanks go. Empty when nothing is left.
std::string SafeFileNamePart(const std::string& Name);
// The output name of a CD track: MakeCDTrackFileName made safe, or its "%d%sTrack%.2d"
// form when nothing of it is left.
std::string RipperTrackFileName(const TAudioFileInfo& Record);

// What decides an item's output.
struct TRipperOutputSettings {
  int32_t Mode = rmReader;
  bool InternalCodec = true;     // "CDAInternalCodec"
  bool EncoderAvailable = true;  // the layer-3 encoder is bound
  bool EncodeDirect = true;      // "CDAEncodeDirect"
  bool WriteWaveFile = false;    // "CDAWriteWaveFile"
  int32_t WaveFormatTag = 1;     // the "CDAWaveFormat" tag
  std::string RipperPath, MP3Path;
};
struct TRipperOutput {
  std::string Final;      // the name the file has when the item completed
  std::string Temporary;  // the name it is written under
  bool EncodeMP3 = false;
  bool LargeTag = false;  // a CD dump keeps room for its track list
  TMMFileType FileType = ftWAV;
};
// Record: the item's title record (CD tracks); Source: the encoder item's path.
TRipperOutput RipperOutput(const TRipperOutputSettings& Settings, const TAudioFileInfo& Record,
                           const std::string& Source, bool Dump);

// The controls of the main window's CD panel that the ripper drives. Any may be missing.
struct TRipperPanel {
  TMMListBox* RipperList = nullptr;
  TComboBox* comboDevices = nullptr;
  TControl* btnEject = nullptr;
  TControl* btnCopy = nullptr;
  TControl* btnCDDB = nullptr;
  TControl* btnEncode = nullptr;
  TLabel* lblStatus = nullptr;
  TControl* ledRipperMode[3] = {nullptr, nullptr, nullptr};
};

class TRipperForm : public TForm {
  MM_DECLARE_CLASS(TRipperForm, TForm)
 public:
  TRipperForm(TComponent* AOwner, const TRipperPanel& Panel);
  ~TRipperForm() override;

  // The chain and its helpers.
  TMMCDReader* CDReader;
  TMMACMConverter* ACMConverter;
  TMMTrigger* Trigger;
  TMMBinaryFile* BinaryFile;
  TMMWaveFile* SrcWaveFile;
  TTimer* Timer1;
  TTimer* Timer2;
  TMMCDDB* CDDB = nullptr;  // the main window's CD database client

  // A finished title for the archive's group (text 1103) and its sub-group (today).
  std::function<void(const std::string& Group, const std::string& SubGroup, const std::string& Line)> OnArchiveAdd;
  // A database lookup changed titles: the main window rebuilds its sorted archive tree.
  std::function<void()> OnTitlesChanged;
  // The disc-usage gauge of the main window shows this percentage.
  std::function<void(int32_t Percent)> OnUsageChanged;
  // The main window releases the decks on the reader's drive (it may ask): false stops.
  std::function<bool(char Drive)> OnReleaseDecks;
  // The main window's display timer: a copy run slows it to 250 ms.
  TMMHiTimer* StatusTimer = nullptr;
  // The main window's deck of the CD panel: its title is ejected before the list's files
  // are encoded or recorded. Its "medium missing" flag, which keeps the deck from loading,
  // is kept around those runs and cleared after a rip and for a new disc; read and set
  // through the deck, unbound without one.
  std::function<void()> OnEjectPlayer;
  std::function<bool()> PlayerMediaMissing;
  std::function<void(bool Missing)> SetPlayerMediaMissing;

  void SetMode(int32_t Mode);
  // The action buttons' hints in the language in force, for the mode.
  void UpdateHints();
  int32_t GetRipperMode() const { return FMode; }
  void FillDeviceList();
  bool SelectSavedDevice();
  void ComboDevicesChange(TObject* Sender);
  void ActivateDevices();
  void btnEjectClick(TObject* Sender);
  void ReadDisc(bool ReadToc);
  void StoreDiscInfo();
  void RipSelected() { RipTracks(false); }
  // The list's items copied as RipSelected copies them, into Folder in place of the
  // ripper's folders. Reader mode only; false when nothing was copied.
  bool CopyTracks(const std::vector<int32_t>& Items, const std::string& Folder);
  void RipTracks(bool Dump);
  void EncodeFiles();
  void UpdateCopyButton(bool Value);
  void UpdateEncodeButton();
  void Timer1Timer(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void CloseRipper();

  // The CD database lookup of the disc and of the queued discs.
  void QueryCDDB();
  bool LookupRunning() const { return FLookupRunning; }

  // Writer mode.
  void WriteCD() { RecordList(false); }
  void TestWriteCD() { RecordList(true); }
  void EraseDisc();
  void UpdateDiscStatus();
  // The main window's new-list button in writer mode: the disc format is asked and kept as
  // "CDWDiscMode", the list emptied, and a data disc imports the last session. False when
  // cancelled.
  bool NewWriterList();
  void UpdateDiscUsage();
  bool ImportSession();
  int32_t DiscUsagePercent() const { return FUsagePercent; }
  // The writer's list: its running time in ms (audio disc) or its bytes (data disc).
  int64_t ListTotal() const { return FListTotal; }
  TWriterRunner* Runner() const { return FRunner.get(); }
  TWriterProgress* Progress() const { return FProgress; }
  TWriterRunUI* RunUI() const { return FRunUI; }
  // Tests put their own answers in place of the program's boxes and dialogs.
  void SetRunUI(TWriterRunUI* UI) { FRunUI = UI ? UI : FDialogs.get(); }
  const TWriterDevice* SelectedRecorder() const { return FRecorder; }
  int64_t ImportedBytes() const { return FImportedBytes; }

  // What the copy dialog asks of the list.
  bool IsItemSelected(int32_t Index);
  int32_t GetSelectedCount();
  int32_t GetItemTrack(int32_t Index);
  int64_t GetItemLength(int32_t Index);
  void RemoveDoneItems();
  TStrings* ListItems();
  int32_t ListItemIndex();
  // The copy dialog starts item n: chooses the output, keeps an older file, starts.
  void StartOutput(int32_t Index, const std::string& Line);
  // The current item failed or was cancelled: its temporary file goes.
  void DropOutput();
  // The reader's range for a disc dump: the disc's audio tracks, without a data track that
  // follows them.
  void SelectAudioTracks();
  const TRipperOutput& CurrentOutput() const { return FOutput; }

  TStringList* ReaderTracks() const { return FReaderTracks.get(); }
  TStringList* WriterList() const { return FWriterList.get(); }
  TStringList* EncoderList() const { return FEncoderList.get(); }
  uint32_t DiscID() const { return FDiscID; }
  bool TitlesKnown() const { return FTitlesKnown; }
  TCDCopyDlg* CopyDialog() const { return FCopyDlg; }
  // How the last copy run ended (0 running or none, else text 6005, 6006 or 6007).
  int32_t LastCopyOutcome() const { return FLastOutcome; }
  const std::string& WriterErrorText() const { return FWriterErrorText; }

 private:
  friend class TCDCopyDlg;
  void CopyListToMode(int32_t Mode);
  void FillListFromMode();
  void ClearTracks();
  void CloseReader();
  char ReaderDriveLetter();
  void FillTrackInfo(TAudioFileInfo& Info);
  TRipperOutputSettings OutputSettings() const;
  void BuildChain(bool Encoder, bool MP3Encoding);
  bool ConverterFormat(bool Encoder, std::vector<uint8_t>& Format) const;
  void RunCopyDialog(bool Dump);
  void FileClose(TObject* Sender);
  // Reads a finished disc dump through, its progress as dots on the copy dialog's last message.
  void ScanDump(const std::string& Path);
  void TriggerStart(TObject* Sender);
  void TriggerStop(TObject* Sender);
  void TriggerError(TObject* Sender);
  void TriggerClose(TObject* Sender);
  void RecordList(bool TestWrite);
  void CDDBSelectMatchEvent(TObject* Sender, std::vector<struct TMMCDDBMatch>& Matches, int32_t& Index);
  void CDDBStateEvent(TObject* Sender, const std::string& Text);
  void SetPanelEnabled(TControl* Control, bool Value);
  void ProgressAbort(TObject* Sender);
  bool FCDDBOwned() const;

  // The deck's flag cleared, when a deck is bound.
  void ClearPlayerMediaMissing() {
    if (SetPlayerMediaMissing) SetPlayerMediaMissing(false);
  }
  // The deck's flag as a run found it, put back when the run ends (also by an exception).
  class TKeptFlag {
   public:
    explicit TKeptFlag(const TRipperForm& Form)
        : FSet(Form.PlayerMediaMissing ? Form.SetPlayerMediaMissing : nullptr),
          FValue(FSet && Form.PlayerMediaMissing()) {}
    ~TKeptFlag() {
      if (FSet) FSet(FValue);
    }
    TKeptFlag(const TKeptFlag&) = delete;
    TKeptFlag& operator=(const TKeptFlag&) = delete;

   private:
    std::function<void(bool)> FSet;
    bool FValue;
  };

  TRipperPanel FPanel;
  std::unique_ptr<TStringList> FReaderTracks, FWriterList, FEncoderList, FDoneList;
  int32_t FMode = rmReader;
  int32_t FWriterResult = 0;
  std::string FWriterErrorText;
  TWriterDevice* FRecorder = nullptr;
  uint32_t FDiscID = uint32_t(-1);
  bool FCDText = false, FTitlesKnown = false;
  TAudioFileInfo FTrackInfo[100];
  bool FActivated = false, FCreating = false, FArchiveChanged = false, FLookupRunning = false;
  bool FCDDBResults = false;
  TCDCopyDlg* FCopyDlg = nullptr;
  bool FDump = false;
  TRipperOutput FOutput;
  std::string FItemLine;
  bool FItemFailed = false;
  int32_t FLastOutcome = 0;
  bool FChainEncodes = false;
  std::unique_ptr<TWriterRunner> FRunner;
  TWriterProgress* FProgress = nullptr;
  std::unique_ptr<TWriterDialogs> FDialogs;
  TWriterRunUI* FRunUI = nullptr;
  int32_t FUsagePercent = 0;
  int64_t FImportedBytes = 0;
  bool FImported = false, FImporting = false;
  int64_t FListTotal = 0;   // the list's running time (audio) or bytes (data)
  std::string FCopyFolder;  // the folder of a copy asked for by the list's menu
};

extern TRipperForm* RipperForm;
