#pragma once
// The track list editor: the artist, title and version of every track of a file made
// from a whole CD.
#include <cstdint>
#include <string>
#include <vector>

#include "titles/Id3Extra.h"
#include "vcl/Forms.h"
#include "vcl/ListBoxes.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

inline constexpr int32_t TrackArtistBytes = 80;
inline constexpr int32_t TrackTitleBytes = 80;
inline constexpr int32_t TrackVersionBytes = 40;

// Writes the three texts into the block's entry: each in Windows-1252, cut to its field,
// followed by a zero byte when shorter. Index and start stay.
void SetTrackListEntry(TTrackListBlock& Block, int32_t Entry, const std::string& Artist, const std::string& Title,
                       const std::string& Version);

class TExtraInfoEditor : public TForm {
  MM_DECLARE_CLASS(TExtraInfoEditor, TForm)
 public:
  explicit TExtraInfoEditor(TComponent* AOwner);
  ~TExtraInfoEditor() override;

  // The rows of the report list: artist, title, version.
  struct TRow {
    std::string Artist, Title, Version;
  };
  TLabel* labelArtist = nullptr;
  TLabel* labelTitle = nullptr;
  TLabel* labelVersion = nullptr;
  TListBox* ListView = nullptr;
  TEdit* editArtist = nullptr;
  TEdit* editTitle = nullptr;
  TEdit* editVersion = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

  // The editor works on the caller's block and writes it back on OK.
  void SetTrackList(TTrackListBlock* Block);
  void LoadTexts();
  void SetCharset(uint8_t Charset);
  const std::vector<TRow>& Rows() const { return FRows; }

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void ListViewChange(TObject* Sender);
  void editExit(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void ListViewDrawItem(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State);

 private:
  TTrackListBlock* FBlock = nullptr;
  std::vector<TRow> FRows;
  int32_t FShown = -1;  // the row the edits show
};

extern TExtraInfoEditor* ExtraInfoEditor;
