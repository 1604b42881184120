#pragma once
// What the mixing program changes on the machine while it runs, and gives back at its
// end: the sound scheme, the audio-CD verb, the screen saver, the timer resolution and
// the highlight colours. Each change goes through the platform's registry and system
// calls; what the user had is kept and written back exactly.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "win/Registry.h"

struct TMainSystemState {
  bool SoundSchemeSilenced = false;
  std::string SavedSoundScheme;
  // Each ".Current" key emptied at start (its path below HKCU) with its value then.
  std::vector<std::pair<std::string, std::string>> SilencedSounds;
  bool AudioCDVerbCleared = false;
  bool AudioCDVerbExisted = false;
  std::string AudioCDVerb;
  // Switch "A" leaves the screen saver alone.
  bool LeaveScreenSaver = false;
  bool ScreenSaverWasActive = false;
  bool TimerPeriodSet = false;
  // The display was switched for the run ("ChangeScreen"): the stored mode comes back.
  bool DisplayChanged = false;
  bool HighlightSaved = false;
  uint32_t SavedHighlightColors[2] = {};
};

// The sound scheme ".None" with every event of the applications emptied; the values
// emptied are kept. Registry errors leave the rest as it is.
void SilenceSoundScheme(TMainSystemState& S);
// The scheme's name back; each emptied event takes the sound of its subkey named like
// the scheme, or, without one, the sound it had.
void RestoreSoundScheme(TMainSystemState& S);
// No default verb for inserted audio CDs while the program runs; the old one is kept.
void ClearAudioCDAutoplay(TMainSystemState& S);
void RestoreAudioCDAutoplay(TMainSystemState& S);
// On = false at start: notes whether the saver is active and switches it off; On = true
// at the end switches it back on, only when it was active.
void SetScreenSaver(TMainSystemState& S, bool On);

// The file associations that hand audio files to the stand-alone player (Folder: the
// programs' folder with a trailing separator).
bool FileTypesRegistered(HKEY Root, const std::string& Prefix, const std::string& Folder);
void RegisterFileTypes(HKEY Root, const std::string& Prefix, const std::string& Folder);
// Both roots hold the associations; a registry error counts as held (no question).
bool IsDefaultPlayer(const std::string& Folder);
// The player's command line in the associations.
std::string PlayerCommandLine(const std::string& Folder);

// The hint of a list's entry (Item from 0): the text itself in the trees (ListIndex
// above 3), else the number, artist, title and version.
std::string ListItemHint(int32_t ListIndex, int32_t Item, const std::string& Line);

// The notice of a newer version: true when Running is older than Found (both dotted
// version texts).
bool NewerVersionFound(const std::string& Running, const std::string& Found);

// The start's question (Yes and No) or notice (OK) with a "Don't ask again" box under
// its text; each click on the box reaches OnDontAsk with the box's state at once.
class TDontAskBox : public TForm {
 public:
  TDontAskBox(TComponent* AOwner, const std::string& Text, bool Question);
  TLabel* lblText = nullptr;
  // Yes, or OK for a notice; No only for a question.
  TButton* btnYes = nullptr;
  TButton* btnNo = nullptr;
  TCheckBox* ckbDontAsk = nullptr;
  std::function<void(bool Checked)> OnDontAsk;

 private:
  void ckbDontAskClick(TObject* Sender);
};

// Shows the box modally; true when Yes (or OK) closed it.
bool AskWithDontAsk(const std::string& Text, bool Question, const std::function<void(bool Checked)>& OnDontAsk);
// The plain question of the start-up (Yes and No, the question icon); tests answer it.
extern std::function<bool(const std::string& Text)> AskStartupQuestion;
