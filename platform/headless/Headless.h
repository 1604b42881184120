#pragma once
// The headless presentation: windows exist only as records, presented pictures are kept
// for whoever asks (tests), message boxes are logged and answered with IDOK, and work
// posted to the GUI thread arrives through the main thread's message queue, so the
// platform's plain loop (or any GetMessage/PeekMessage loop on the main thread) runs it.
#include <array>
#include <deque>
#include <map>
#include <mutex>

#include "present/Present.h"
#include "win/Messages.h"

namespace mmpresent {

class THeadlessPresentation : public TPresentation {
 public:
  THeadlessPresentation();
  ~THeadlessPresentation() override;

  const char* Name() const override { return "headless"; }
  bool Interactive() const override { return false; }

  void CreateWindow(HWND Window, const TWindowParams& Params) override;
  void DestroyWindow(HWND Window) override;
  void SetTitle(HWND Window, const std::string& Title) override;
  void SetBounds(HWND Window, const RECT& Client) override;
  void Show(HWND Window, bool Visible, bool Activate) override;
  void SetStayOnTop(HWND Window, bool StayOnTop) override;
  void SetIconic(HWND Window, bool Iconic) override;
  void Present(HWND Window, TFramePtr Frame) override;
  void SetCursor(HWND Window, HCURSOR Cursor) override;
  bool Snapshot(HWND Window, TFrame& Frame) override;

  RECT ScreenRect() const override;
  POINT CursorPos() const override;
  void SetCursorPos(POINT Pos) override;
  std::string ClipboardText() const override;
  void SetClipboardText(const std::string& Text) override;
  int32_t MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type) override;

  bool ChooseColor(HWND Owner, COLORREF& Color, COLORREF (&Custom)[16], bool FullOpen) override;
  bool ChooseFile(HWND Owner, TFileChoice& Choice) override;
  bool ChooseFont(HWND Owner, TFontChoice& Choice) override;

  bool Tray(TTrayAction Action, const TTrayIcon& Icon) override;
  void Post(std::function<void()> Call) override;
  void Beep(UINT Type) override;
  void SendInput(const TEvent& Event) override { Inject(Event); }

  // What a test may look at.
  struct TWindowState {
    TWindowParams Params;
    bool Visible = false;
    bool Iconic = false;  // an icon of the desktop (the desktop reports nothing back)
    HCURSOR Cursor = nullptr;
    TFramePtr Frame;        // the last picture presented
    uint64_t Presents = 0;  // how many pictures were presented
  };
  bool Window(HWND Window, TWindowState& State) const;
  std::vector<HWND> Windows() const;
  // The message boxes shown so far, oldest first.
  struct TMessageBoxRecord {
    HWND Owner = nullptr;
    std::string Text;
    std::string Caption;
    UINT Type = 0;
  };
  std::vector<TMessageBoxRecord> MessageBoxes() const;
  void ClearMessageBoxes();
  // The sounds asked for so far (MessageBeep), with their types, oldest first.
  std::vector<UINT> Beeps() const;
  void ClearBeeps();
  // The colour choosers asked for, oldest first, and the answers the next ones give
  // (each used once; without one the user cancels).
  struct TColorRequest {
    HWND Owner = nullptr;
    COLORREF Color = 0;
    std::array<COLORREF, 16> Custom{};
    bool FullOpen = false;
  };
  struct TColorAnswer {
    bool Ok = false;
    COLORREF Color = 0;
    bool SetCustom = false;  // the user changed the custom colours to Custom
    std::array<COLORREF, 16> Custom{};
  };
  std::vector<TColorRequest> ColorRequests() const;
  void QueueColorAnswer(const TColorAnswer& Answer);
  void ClearColorRequests();
  // The file and font choosers asked for (as asked), oldest first, and the answers the
  // next ones give (each used once; a null answer, or none, is the user cancelling).
  std::vector<TFileChoice> FileRequests() const;
  void QueueFileAnswer(std::shared_ptr<TFileChoice> Answer);
  std::vector<TFontChoice> FontRequests() const;
  void QueueFontAnswer(std::shared_ptr<TFontChoice> Answer);
  // Forgets the file and font requests and the answers not used.
  void ClearChooserRequests();
  // The notification-area icons shown, in the order added, and how many calls were
  // made; without an area (SetTrayAvailable(false)) every call fails.
  std::vector<TTrayIcon> TrayIcons() const;
  uint64_t TrayCalls() const;
  void SetTrayAvailable(bool Available);
  // Runs the calls posted so far (the main thread does this by itself while it pumps).
  void RunPosted();
  // Hands an event to the sink on the GUI thread, as a real desktop would.
  void Inject(const TEvent& Event);

 private:
  void PumpMethod(TMessage& Message);

  mutable std::mutex FLock;
  std::map<HWND, TWindowState> FWindows;
  std::deque<std::function<void()>> FPosted;
  bool FWakePending = false;
  HWND FPump = nullptr;
  POINT FCursorPos{};
  std::string FClipboard;
  std::vector<TMessageBoxRecord> FMessageBoxes;
  std::vector<UINT> FBeeps;
  std::vector<TColorRequest> FColorRequests;
  std::deque<TColorAnswer> FColorAnswers;
  std::vector<TFileChoice> FFileRequests;
  std::deque<std::shared_ptr<TFileChoice>> FFileAnswers;
  std::vector<TFontChoice> FFontRequests;
  std::deque<std::shared_ptr<TFontChoice>> FFontAnswers;
  std::vector<TTrayIcon> FTrayIcons;
  uint64_t FTrayCalls = 0;
  bool FTrayAvailable = true;
};

}  // namespace mmpresent
