#pragma once
// The title editor: the descriptive fields of one title (tempo, title, artist, version,
// album, year, genre, comment), the same fields for many titles at once (with a tick
// for each field to copy), or a search request. The genre box offers the table's genre
// names and the user's own genres, kept in "Tollimar.ini" beside the data folder.
#include <cstdint>
#include <string>
#include <vector>

#include "titles/Id3Extra.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TMMBitmapCheckBox;
class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TStringList;

// The genre names the box offers: the first 125 of the table, then the user's genres.
// Filled on the first call of LoadGenreList; lives to the end of the program.
TStringList* GenreList();
// Fills the list once: user genres found under the registry key "Genres" of the
// settings move to "Tollimar.ini" (and the key goes); otherwise those of the INI file.
void LoadGenreList();
// Empties the list, so that the next LoadGenreList reads anew (for tests).
void ResetGenreList();
// "Tollimar.ini" in the user's data folder, beside "DATA/".
std::string GenreIniFileName();
// Adds a name that is not empty and not yet listed (compared without case) to the list
// and to "Tollimar.ini"; false when nothing was added.
bool AddUserGenre(const std::string& Name);

// The tempo as the masked field shows it: "%1.2f" padded with "0" to 6 characters
// (98.5 gives "098.50").
std::string BPMFieldText(double Bpm);
// The masked field read as a number, blanks left out; 0 when it is no number.
double BPMFieldValue(const std::string& Text);
// A field as OK takes it: "|" replaced by "_", then characters below 33 trimmed at both ends.
std::string CleanInfoField(const std::string& Text);

// What the editor uses of the main window.
class TFileInfoHost {
 public:
  virtual ~TFileInfoHost() = default;
  virtual bool UserHasRight(int32_t Right) = 0;
  virtual void StopMonitor() = 0;
  // Makes sure the title's medium is present; false when it is not.
  virtual bool CheckMediaPresent(TAudioFileInfo& Info) = 0;
  // Runs the tempo counter on the record; true after its OK, the record holding the tempo.
  virtual bool MeasureTempo(TAudioFileInfo& Info) = 0;
  virtual void EditSample(int32_t Pad) = 0;
  virtual void OpenInCutter(TAudioFileInfo& Info) = 0;
  // The file loaded in deck 0..2 (empty when none), and the deck unloaded.
  virtual std::string DeckFileName(int32_t Deck) = 0;
  virtual void EjectPlayer(int32_t Deck) = 0;
};

inline constexpr int32_t RightBPMCounter = 128;
inline constexpr int32_t RightFileEditor = 256;

class TFileInfoEditor : public TForm {
  MM_DECLARE_CLASS(TFileInfoEditor, TForm)
 public:
  TFileInfoEditor(TComponent* AOwner, TFileInfoHost* Host);
  ~TFileInfoEditor() override;

  TMMBitmapList* infoBMPList = nullptr;
  TMMBitmapListImage* mainImage = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TLabel* lblFile = nullptr;
  std::vector<TLabel*> FFieldLabels;  // the fields' names, in the fields' order
  TEdit* editBPM = nullptr;
  TPanel* panelBPMTo = nullptr;
  TEdit* editBPMTo = nullptr;
  TEdit* editTitle = nullptr;
  TEdit* editArtist = nullptr;
  TEdit* editVersion = nullptr;
  TEdit* editAlbum = nullptr;
  TEdit* editYear = nullptr;
  TPanel* panelGenre = nullptr;
  TComboBox* comboGenre = nullptr;
  TEdit* editComment = nullptr;
  TMMBitmapCheckBox* ckbBPM = nullptr;
  TMMBitmapCheckBox* ckbTitle = nullptr;
  TMMBitmapCheckBox* ckbArtist = nullptr;
  TMMBitmapCheckBox* ckbVersion = nullptr;
  TMMBitmapCheckBox* ckbAlbum = nullptr;
  TMMBitmapCheckBox* ckbYear = nullptr;
  TMMBitmapCheckBox* ckbGenre = nullptr;
  TMMBitmapCheckBox* ckbComment = nullptr;
  TMMBitmapButton* btnOK = nullptr;
  TMMBitmapButton* btnCancel = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMBitmapButton* btnBPM = nullptr;
  TMMBitmapButton* btnEdit = nullptr;
  TMMBitmapButton* btnMore = nullptr;

  void SetFileInfo(const TAudioFileInfo& Info);
  // Opened for a sampler pad's sample ("Edit..." then edits the pad).
  void SetSamplerPad(int32_t Pad);
  void SetSearchMode(bool On);
  void SetMultiEditMode(bool On);
  void SetEditEnabled(bool Allowed);
  void SetBPMButtonVisible(bool Allowed);
  // Kept for the callers; fonts are Unicode, so nothing drawn changes.
  void SetCharset(uint8_t Charset);
  void AddGenre(const std::string& Name);
  void LoadTexts();
  void ApplySkin();

  const TAudioFileInfo& FileInfo() const { return FInfo; }
  bool CutterOpened() const { return FCutterOpened; }
  bool SearchMode() const { return FSearchMode; }
  bool MultiEditMode() const { return FMultiEdit; }
  const TTrackListBlock* TrackList() const { return FTrackList.get(); }

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnOKClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  void btnEditClick(TObject* Sender);
  void btnBPMClick(TObject* Sender);
  void btnMoreClick(TObject* Sender);
  void editKeyPress(TObject* Sender, char& Key);
  void lblFileMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

 private:
  bool EditRuleHolds() const;
  void CloseWith(TModalResult Result);
  void TakeFields();

  TFileInfoHost* FHost;
  TAudioFileInfo FInfo;
  PTrackListBlock FTrackList;
  bool FMultiEdit = false;
  bool FSearchMode = false;
  bool FEditAllowed = false;
  bool FBPMAllowed = false;
  int32_t FPad = -1;
  bool FCutterOpened = false;
  uint8_t FCharset = 0;
};

// The open title editor, or none.
extern TFileInfoEditor* FileInfoEditor;
