#pragma once
// The headless presentation: windows exist only as records, presented pictures are kept
// for whoever asks (tests), message boxes are logged and answered with IDOK, and work
// posted to the GUI thread arrives through the main thread's message queue, so the
// platform's plain loop (or any GetMessage/PeekMessage loop on the main thread) runs it.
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
  void Present(HWND Window, TFramePtr Frame) override;
  void SetCursor(HWND Window, HCURSOR Cursor) override;
  bool Snapshot(HWND Window, TFrame& Frame) override;

  RECT ScreenRect() const override;
  POINT CursorPos() const override;
  void SetCursorPos(POINT Pos) override;
  std::string ClipboardText() const override;
  void SetClipboardText(const std::string& Text) override;
  int32_t MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type) override;

  void Post(std::function<void()> Call) override;
  void SendInput(const TEvent& Event) override { Inject(Event); }

  // What a test may look at.
  struct TWindowState {
    TWindowParams Params;
    bool Visible = false;
    HCURSOR Cursor = nullptr;
    TFramePtr Frame;      // the last picture presented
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
};

}  // namespace mmpresent
