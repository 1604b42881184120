/*
 * Keeps the whole desktop in memory: windows, cursor, clipboard, icons, sounds and dialog requests
 * are plain records. One mutex, FLock, guards these records, so calls may come from several
 * threads, and the query methods return copies taken under it. Work for the GUI thread goes
 * through Post into a queue, a message wakes the pump window, and RunPosted drains the queue.
 * Choosers show nothing: they record the request, then take the next queued answer, so answers
 * must be queued before the chooser is called.
 */
#include "headless/Headless.h"

#include <algorithm>

#include "win/Log.h"
#include "win/Messages.h"
#include "win/Threads.h"

namespace mmpresent {

namespace {
// The message that tells the pump window to run the posted calls.
inline constexpr UINT WM_RUNPOSTED = WM_APP + 0x3F00;
inline constexpr int32_t IDOK_ANSWER = 1;

// The string parameter goes unused, as creation reports nothing through it.
std::unique_ptr<TPresentation> MakeHeadless(std::string&) { return std::make_unique<THeadlessPresentation>(); }

// Part of the platform library: there whenever the platform is.
const bool Registered = (RegisterPresentation("headless", &MakeHeadless), true);
}  // namespace

THeadlessPresentation::THeadlessPresentation() {
  // The pump window belongs to the main thread, so posted work runs there.
  RunOnMainThread([this] { FPump = AllocateHWnd(TWndMethod(this, &THeadlessPresentation::PumpMethod)); });
}

// The handle is copied to a local, so the call handed to the main thread holds no pointer to this
// object.
THeadlessPresentation::~THeadlessPresentation() {
  HWND pump = FPump;
  if (pump) RunOnMainThread([pump] { DeallocateHWnd(pump); });
}

// The wake message carries no data, since the calls themselves wait in FPosted. All other messages
// get default handling.
void THeadlessPresentation::PumpMethod(TMessage& Message) {
  if (Message.Msg == WM_RUNPOSTED)
    RunPosted();
  else
    Message.Result = DefWindowProc(FPump, Message.Msg, Message.WParam, Message.LParam);
}

void THeadlessPresentation::CreateWindow(HWND Window, const TWindowParams& Params) {
  std::lock_guard<std::mutex> guard(FLock);
  auto& state = FWindows[Window];
  // Starts from a fresh state, so a handle that is used again does not inherit visibility, picture
  // or count from its earlier window.
  state = TWindowState();
  state.Params = Params;
}

void THeadlessPresentation::DestroyWindow(HWND Window) {
  std::lock_guard<std::mutex> guard(FLock);
  FWindows.erase(Window);
}

void THeadlessPresentation::SetTitle(HWND Window, const std::string& Title) {
  std::lock_guard<std::mutex> guard(FLock);
  // Looks up with find, not operator[], so a call for an unknown or destroyed window is ignored
  // and does not create a record. The other setters follow the same rule.
  auto it = FWindows.find(Window);
  if (it != FWindows.end()) it->second.Params.Title = Title;
}

void THeadlessPresentation::SetBounds(HWND Window, const RECT& Client) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  // Overwrites the rectangle given at creation, so Window reports the latest bounds.
  if (it != FWindows.end()) it->second.Params.Client = Client;
}

// The activation flag is ignored: no focus is tracked here.
void THeadlessPresentation::Show(HWND Window, bool Visible, bool) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  if (it != FWindows.end()) it->second.Visible = Visible;
}

void THeadlessPresentation::SetIconic(HWND Window, bool Iconic) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  if (it != FWindows.end()) it->second.Iconic = Iconic;
}

void THeadlessPresentation::SetStayOnTop(HWND Window, bool StayOnTop) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  if (it != FWindows.end()) it->second.Params.StayOnTop = StayOnTop;
}

// Only the latest picture is kept, while the count grows with each call for a known window, even
// if Frame is null.
void THeadlessPresentation::Present(HWND Window, TFramePtr Frame) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  if (it == FWindows.end()) return;
  it->second.Frame = std::move(Frame);
  ++it->second.Presents;
}

void THeadlessPresentation::SetCursor(HWND Window, HCURSOR Cursor) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  if (it != FWindows.end()) it->second.Cursor = Cursor;
}

bool THeadlessPresentation::Snapshot(HWND Window, TFrame& Frame) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  // A hidden window, or one that has had no picture yet, gives false and leaves Frame untouched.
  // An iconic window can still be read.
  if (it == FWindows.end() || !it->second.Visible || !it->second.Frame) return false;
  Frame = *it->second.Frame;
  return true;
}

// A fixed size. Right and bottom lie just outside, so the last pixel is at 1279, 1023.
RECT THeadlessPresentation::ScreenRect() const { return RECT{0, 0, 1280, 1024}; }

POINT THeadlessPresentation::CursorPos() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FCursorPos;
}

// Stores the position as given, without clipping it to the screen and without raising an event.
void THeadlessPresentation::SetCursorPos(POINT Pos) {
  std::lock_guard<std::mutex> guard(FLock);
  FCursorPos = Pos;
}

std::string THeadlessPresentation::ClipboardText() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FClipboard;
}

void THeadlessPresentation::SetClipboardText(const std::string& Text) {
  std::lock_guard<std::mutex> guard(FLock);
  FClipboard = Text;
}

int32_t THeadlessPresentation::MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type) {
  // Caption "Save" with text "Done" logs "MessageBox: Save: Done"; an empty caption drops its
  // colon too.
  LogMessage("MessageBox: " + (Caption.empty() ? std::string() : Caption + ": ") + Text);
  {
    std::lock_guard<std::mutex> guard(FLock);
    FMessageBoxes.push_back(TMessageBoxRecord{Owner, Text, Caption, Type});
  }
  // The same answer is given whatever buttons Type asks for.
  return IDOK_ANSWER;
}

std::vector<THeadlessPresentation::TMessageBoxRecord> THeadlessPresentation::MessageBoxes() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FMessageBoxes;
}

void THeadlessPresentation::ClearMessageBoxes() {
  std::lock_guard<std::mutex> guard(FLock);
  FMessageBoxes.clear();
}

void THeadlessPresentation::Post(std::function<void()> Call) {
  bool wake;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FPosted.push_back(std::move(Call));
    // One wake message serves a whole batch. If three calls arrive before the pump runs, the first
    // finds the flag clear and sends the message, and the other two are only queued.
    wake = !FWakePending;
    FWakePending = true;
  }
  if (wake && FPump) PostMessage(FPump, WM_RUNPOSTED, 0, 0);
}

void THeadlessPresentation::RunPosted() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FPosted.empty()) {
        // Cleared under the same lock that saw the queue empty. A concurrent Post therefore either
        // adds its call in time for this loop or finds the flag clear and sends a new wake.
        FWakePending = false;
        return;
      }
      call = std::move(FPosted.front());
      FPosted.pop_front();
    }
    // Runs with the lock released, because the call may use Post or other methods here and
    // std::mutex is not recursive. Whatever it posts is run by this same loop.
    call();
  }
}

void THeadlessPresentation::Inject(const TEvent& Event) {
  // The event is copied into the call, but the sink is read only when the call runs; with no sink
  // then, the event is dropped.
  Post([this, Event] {
    if (FSink) FSink->Event(Event);
  });
}

bool THeadlessPresentation::Window(HWND Window, TWindowState& State) const {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FWindows.find(Window);
  if (it == FWindows.end()) return false;
  State = it->second;
  return true;
}

std::vector<HWND> THeadlessPresentation::Windows() const {
  std::lock_guard<std::mutex> guard(FLock);
  std::vector<HWND> result;
  // The map is sorted by handle, so the result is in handle order, not creation order.
  for (auto& entry : FWindows) result.push_back(entry.first);
  return result;
}

void THeadlessPresentation::Beep(UINT Type) {
  std::lock_guard<std::mutex> guard(FLock);
  FBeeps.push_back(Type);
}

std::vector<UINT> THeadlessPresentation::Beeps() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FBeeps;
}

void THeadlessPresentation::ClearBeeps() {
  std::lock_guard<std::mutex> guard(FLock);
  FBeeps.clear();
}

// ---------------------------------------------------------------------------------
// The colour chooser: recorded, answered from the queue a test fills.

bool THeadlessPresentation::ChooseColor(HWND Owner, COLORREF& Color, COLORREF (&Custom)[16], bool FullOpen) {
  std::lock_guard<std::mutex> guard(FLock);
  TColorRequest request;
  request.Owner = Owner;
  request.Color = Color;
  std::copy(std::begin(Custom), std::end(Custom), request.Custom.begin());
  request.FullOpen = FullOpen;
  // Recorded before any answer is looked at, so cancelled requests count too and show the colours
  // as passed in.
  FColorRequests.push_back(request);
  if (FColorAnswers.empty()) return false;
  TColorAnswer answer = FColorAnswers.front();
  FColorAnswers.pop_front();
  // A cancelling answer is used up as well, and leaves the caller's colours unchanged.
  if (!answer.Ok) return false;
  // Keeps the three colour bytes and clears the top one: 0xFF0000FF becomes 0x000000FF, pure red.
  Color = answer.Color & 0x00FFFFFF;
  if (answer.SetCustom)
    for (size_t i = 0; i < 16; ++i) Custom[i] = answer.Custom[i] & 0x00FFFFFF;
  return true;
}

// The file and font choosers: recorded, answered from the queues a test fills.
// The answer gives what a user chooses; the rest stays as asked.
namespace {
// Takes no lock itself, so the caller must hold FLock. Null comes back both for an empty queue and
// for a queued null, but the latter is removed.
template <typename T>
std::shared_ptr<T> NextAnswer(std::deque<std::shared_ptr<T>>& Answers) {
  if (Answers.empty()) return nullptr;
  std::shared_ptr<T> answer = Answers.front();
  Answers.pop_front();
  return answer;
}
}  // namespace

bool THeadlessPresentation::ChooseFile(HWND, TFileChoice& Choice) {
  std::lock_guard<std::mutex> guard(FLock);
  FFileRequests.push_back(Choice);
  auto answer = NextAnswer(FFileAnswers);
  if (!answer) return false;
  Choice.Files = answer->Files;
  Choice.FilterIndex = answer->FilterIndex;
  return true;
}

bool THeadlessPresentation::ChooseFont(HWND, TFontChoice& Choice) {
  std::lock_guard<std::mutex> guard(FLock);
  FFontRequests.push_back(Choice);
  auto answer = NextAnswer(FFontAnswers);
  if (!answer) return false;
  // Effects is part of the question, not of the user's choice, so the caller's value is put back
  // after the answer overwrites everything else.
  bool effects = Choice.Effects;
  Choice = *answer;
  Choice.Effects = effects;
  return true;
}

bool THeadlessPresentation::Tray(TTrayAction Action, const TTrayIcon& Icon) {
  std::lock_guard<std::mutex> guard(FLock);
  // Counted before the availability check, so failed calls show up in the total.
  ++FTrayCalls;
  if (!FTrayAvailable) return false;
  // An icon is identified by window and id together; two windows may use the same id.
  auto it = std::find_if(FTrayIcons.begin(), FTrayIcons.end(),
                         [&](const TTrayIcon& I) { return I.Window == Icon.Window && I.Id == Icon.Id; });
  switch (Action) {
    case TTrayAction::Add:
      if (it != FTrayIcons.end()) return false;
      FTrayIcons.push_back(Icon);
      return true;
    case TTrayAction::Modify:
      if (it == FTrayIcons.end()) return false;
      *it = Icon;
      return true;
    case TTrayAction::Delete:
      if (it == FTrayIcons.end()) return false;
      FTrayIcons.erase(it);
      return true;
  }
  return false;
}

std::vector<TTrayIcon> THeadlessPresentation::TrayIcons() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FTrayIcons;
}

uint64_t THeadlessPresentation::TrayCalls() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FTrayCalls;
}

void THeadlessPresentation::SetTrayAvailable(bool Available) {
  std::lock_guard<std::mutex> guard(FLock);
  FTrayAvailable = Available;
  // Icons do not return when the area does. They must be added again, since Modify fails for an
  // icon that is not listed.
  if (!Available) FTrayIcons.clear();
}

std::vector<TPresentation::TFileChoice> THeadlessPresentation::FileRequests() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FFileRequests;
}

void THeadlessPresentation::QueueFileAnswer(std::shared_ptr<TFileChoice> Answer) {
  std::lock_guard<std::mutex> guard(FLock);
  FFileAnswers.push_back(std::move(Answer));
}

std::vector<TPresentation::TFontChoice> THeadlessPresentation::FontRequests() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FFontRequests;
}

void THeadlessPresentation::QueueFontAnswer(std::shared_ptr<TFontChoice> Answer) {
  std::lock_guard<std::mutex> guard(FLock);
  FFontAnswers.push_back(std::move(Answer));
}

// Unused answers go as well, otherwise a leftover one would answer the next chooser. Colour
// requests and answers are kept apart and have their own clearing method.
void THeadlessPresentation::ClearChooserRequests() {
  std::lock_guard<std::mutex> guard(FLock);
  FFileRequests.clear();
  FFileAnswers.clear();
  FFontRequests.clear();
  FFontAnswers.clear();
}

std::vector<THeadlessPresentation::TColorRequest> THeadlessPresentation::ColorRequests() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FColorRequests;
}

void THeadlessPresentation::QueueColorAnswer(const TColorAnswer& Answer) {
  std::lock_guard<std::mutex> guard(FLock);
  FColorAnswers.push_back(Answer);
}

void THeadlessPresentation::ClearColorRequests() {
  std::lock_guard<std::mutex> guard(FLock);
  FColorRequests.clear();
  FColorAnswers.clear();
}

}  // namespace mmpresent
