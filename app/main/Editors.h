#pragma once
// The editors and dialogs the main window hands titles and sampler pads to: the cutter,
// the file-information editor with its tempo counter, the sample editor's banks, the
// options dialog, the about box and the list export window. The dialogs library brings
// the modal runs as hooks set when the window is made; without a hook nothing opens.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MainMonitor.h"
#include "dialogs/CutterEdit.h"

class TDesk;
class TFileInfoHost;
class TForm;
class TSampleBankFile;
class TSampleEditorHost;
class TStrings;

// What the hand-offs ask of the main window.
class TEditorsHost {
 public:
  virtual ~TEditorsHost() = default;
  // The window the dialogs belong to.
  virtual TForm* Window() = 0;
  // The title's file or CD track is reachable; Changed when its path was moved.
  virtual bool CheckMediaPresent(TAudioFileInfo& Info, bool Ask, bool& Changed) = 0;
  // The CD drive claims of the tempo counter (Kind 0 a title of the drive held).
  virtual bool AcquireCDDrive(const std::string& Line, int32_t Kind, bool Show) = 0;
  virtual void ReleaseCDDrive(const std::string& Line, int32_t Kind) = 0;
  // The current user's right.
  virtual bool HasRight(int32_t Right) = 0;
  // The window repainted at once after a dialog closed.
  virtual void UpdateScreen() = 0;
};

class TEditors {
 public:
  TEditors(TEditorsHost& Host, TDesk& Desk);
  ~TEditors();
  TEditors(const TEditors&) = delete;
  TEditors& operator=(const TEditors&) = delete;

  // The cutter's modal run and what it returns.
  std::function<TCutterOutcome(const TCutterEdit& Edit)> RunCutter;
  // The layer-2 decoder library is there.
  bool Layer2DecoderAvailable = Layer2DecoderLoads();
  // A title edited in the cutter; true when confirmed and the record took the values.
  bool OpenInCutter(TAudioFileInfo& Info);
  // A sampler pad's file in the cutter: its range, level, pitch, loop and cues.
  void EditSample(int32_t Pad);

  // The file-information editor's modal run, and whether it is open (other windows
  // test it).
  std::function<void(TFileInfoEdit& Edit)> RunFileInfoEditor;
  bool FileInfoEditorOpen = false;
  void RunInfoEditor(TFileInfoEdit& Edit);
  // A title in the editor; true when confirmed and the record changed.
  bool EditFileInfo(TAudioFileInfo& Info, bool AllowEdit, bool ShowBPMButton);
  // A sampler pad's file in the editor.
  void EditSampleInfo(int32_t Pad);
  // What the editor asks of the window, in every mode it opens in.
  std::unique_ptr<TFileInfoHost> FileInfoHost();
  // The tempo counter on a title; true after its OK, the record holding the tempo.
  bool CountTempo(TAudioFileInfo& Info);

  // The options dialog's modal run (its result, 1 OK), and whether it is open.
  std::function<int32_t()> RunOptionsDialog;
  bool OptionsDialogOpen = false;
  std::function<void()> ShowAboutBox;
  // The MP3 encoder library is there (the recording formats offer MP3 and streaming).
  std::function<bool()> MP3EncoderAvailable;

  // The sample editor's view of the pads and the bank file over them.
  std::shared_ptr<TSampleEditorHost> SampleEditorHost;
  std::shared_ptr<TSampleBankFile> SampleBankFile;
  // "Sampler/Default.smp" of the data folder into the pads (the first run's bank).
  bool LoadDefaultSampleBank();

  // Printing a list: a default printer exists; the list export window given the lines
  // and run modally.
  bool DefaultPrinterExists();
  void ShowPrinterForm(TStrings* Lines);

 private:
  TEditorsHost& FHost;
  TDesk& FDesk;
};
