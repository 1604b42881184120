// The main window's construction: the component table walked, events bound by name, and
// the deck records bound to their components.
#include <functional>
#include <sstream>

#include "Main.h"
#include "MainFadeView.h"
#include "MainListsPane.h"
#include "controls/BmpMixSlider.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMClock.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMFill.h"
#include "controls/MMLEDLbl.h"
#include "dialogs/About.h"
#include "dialogs/Plugin.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "dsp/MMAGC.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "layouts/MainLayout.h"
#include "vcl/ExtCtrls.h"
#include "visual/MMDIBCv.h"
#include "visual/MMDibCtrl.h"

// Builds the main window from the layout table and takes it down again. The constructor makes a
// component for every row through a map from class names to makers, then binds the row's events by
// looking up handler names in maps that lead to the window, a deck or one of the rooms. Only then
// are decks, lists, mixer, recorder, monitor, dialogs and menus connected, since they look for
// finished components. The events hold plain pointers to their targets, so the destructor stops
// timers and channels before the parts they call go away.
MM_IMPLEMENT_CLASS(TMainForm)

TMainForm* MainForm = nullptr;

namespace {

using TMaker = std::function<TComponent*(TComponent* Owner)>;

// The maker captures nothing and hands the new component to Owner through its constructor, so one
// table can serve any number of windows.
template <typename C>
TMaker Make() {
  return [](TComponent* Owner) -> TComponent* { return new C(Owner); };
}

// The keys are compared letter by letter with the class column of the layout table, capitals
// included. A class used there for the first time needs a row here, otherwise the constructor
// raises.
const std::map<std::string, TMaker>& Makers() {
  static const std::map<std::string, TMaker> M = {
      {"TVIRurerDriver", Make<TVIRurerDriver>()},
      {"TVIRurerEngine", Make<TVIRurerEngine>()},
      {"TVIRurerFileChannel", Make<TVIRurerFileChannel>()},
      {"TVIRurerChannel", Make<TVIRurerChannel>()},
      {"TVIRurerFXChannel", Make<TVIRurerFXChannel>()},
      {"TMMEqualizer", Make<TMMEqualizer>()},
      {"TMMAGC", Make<TMMAGC>()},
      {"TPanel", Make<TPanel>()},
      {"TMMPanelFill", Make<TMMPanelFill>()},
      {"TMMBitmapListImage", Make<TMMBitmapListImage>()},
      {"TMMBitmapListImageEx", Make<TMMBitmapListImageEx>()},
      {"TMMBitmapLEDDigit", Make<TMMBitmapLEDDigit>()},
      {"TMMBitmapLabel", Make<TMMBitmapLabel>()},
      {"TMMBitmapSlider", Make<TMMBitmapSlider>()},
      {"TMMBitmapMixerSlider", Make<TMMBitmapMixerSlider>()},
      {"TMMBitmapButton", Make<TMMBitmapButton>()},
      {"TMMLEDGauge", Make<TMMLEDGauge>()},
      {"TMMLEDLABEL", Make<TMMLEDLABEL>()},
      {"TMMLevel", Make<TMMLevel>()},
      {"TTimer", Make<TTimer>()},
      {"TMMSpectrum", Make<TMMSpectrum>()},
      {"TMMOscope", Make<TMMOscope>()},
      {"TMMClock", Make<TMMClock>()},
      {"TMMDIBControl", Make<TMMDIBControl>()},
      {"TMMFadeTime", [](TComponent* Owner) -> TComponent* { return MakeFadeView(Owner); }},
  };
  return M;
}

using TNotifyHandler = void (TMainForm::*)(TObject*);
using TMouseHandler = void (TMainForm::*)(TObject*, TMouseButton, TShiftState, int32_t, int32_t);
using TMouseMoveHandler = void (TMainForm::*)(TObject*, TShiftState, int32_t, int32_t);

// Handlers that are methods of the window itself. The key is the name written in the layout table,
// and BindEvent joins the method pointer with the form it is given.
const std::map<std::string, TNotifyHandler>& NotifyHandlers() {
  static const std::map<std::string, TNotifyHandler> M = {
      {"PosTimerTimer", &TMainForm::PosTimerTimer}, {"labelStatusClick", &TMainForm::labelStatusClick},
      {"btnTimeClick", &TMainForm::btnTimeClick},   {"btnMinimizeClick", &TMainForm::btnMinimizeClick},
      {"btnCloseClick", &TMainForm::btnCloseClick},
  };
  return M;
}

const std::map<std::string, TMouseHandler>& MouseHandlers() {
  static const std::map<std::string, TMouseHandler> M = {
      {"imgMainMouseDown", &TMainForm::imgMainMouseDown},
      {"imgMainMouseUp", &TMainForm::imgMainMouseUp},
  };
  return M;
}

// The handlers of the desk's rooms: the event is made on the room that does the work.
template <typename E>
using TRoomHandlers = std::map<std::string, std::function<E(TMainForm&)>>;

// The result is a function and no finished event, because the static tables are filled without a
// form at hand. The mixer's pointer is taken when BindEvent calls it, so the mixer must exist by
// then and must not be replaced later. E is named by the caller, as it cannot be deduced; M
// follows from the method, which lets one helper serve notify and mouse events.
template <typename E, typename M>
std::function<E(TMainForm&)> OnMixer(M TMixer::*Method) {
  return [Method](TMainForm& F) { return E(F.Desk->Mixer.get(), Method); };
}

// The window's panel switches and its menus take their handlers the same way.
template <typename E, typename M>
std::function<E(TMainForm&)> OnPanels(M TMainPanels::*Method) {
  return [Method](TMainForm& F) { return E(F.Panels.get(), Method); };
}

// Serves click events and the mouse-up of the pitch image alike; E decides which kind of event is
// made.
template <typename E, typename M>
std::function<E(TMainForm&)> OnMenus(M TMainMenus::*Method) {
  return [Method](TMainForm& F) { return E(F.Menus.get(), Method); };
}

template <typename E, typename M>
std::function<E(TMainForm&)> OnAuto(M TAutoPlay::*Method) {
  return [Method](TMainForm& F) { return E(F.Desk->Auto.get(), Method); };
}

// The step images get their events before StepImages->Bind() runs, so the object must already
// exist when the layout's events are bound.
template <typename E, typename M>
std::function<E(TMainForm&)> OnSteps(M TStepRepeat::*Method) {
  return [Method](TMainForm& F) { return E(F.StepImages.get(), Method); };
}

// The key need not equal the method's name: "btnAutoFadeClick" leads to AutoFadeClick. What counts
// is the spelling in the layout table. A name found here wins over the same name in the window's
// or the decks' notify tables.
const TRoomHandlers<TNotifyEvent>& RoomNotifyHandlers() {
  static const TRoomHandlers<TNotifyEvent> M = {
      {"RepeatTimerTimer", OnSteps<TNotifyEvent>(&TStepRepeat::RepeatTimerTimer)},
      {"SliderPlayerVolumeChange", OnMixer<TNotifyEvent>(&TMixer::SliderPlayerVolumeChange)},
      {"SliderManualFadeChange", OnMixer<TNotifyEvent>(&TMixer::SliderManualFadeChange)},
      {"SliderMasterVolumeChange", OnMixer<TNotifyEvent>(&TMixer::SliderMasterVolumeChange)},
      {"SliderMonitorVolumeChange", OnMixer<TNotifyEvent>(&TMixer::SliderMonitorVolumeChange)},
      {"SliderMicVolumeChange", OnMixer<TNotifyEvent>(&TMixer::SliderMicVolumeChange)},
      {"SliderLineInVolumeChange", OnMixer<TNotifyEvent>(&TMixer::SliderLineInVolumeChange)},
      {"btnResetMonitorClick", OnMixer<TNotifyEvent>(&TMixer::btnResetMonitorClick)},
      {"SliderFadeTimeChange", OnMixer<TNotifyEvent>(&TMixer::SliderFadeTimeChange)},
      {"SliderFadeTimeTrack", OnMixer<TNotifyEvent>(&TMixer::SliderFadeTimeTrack)},
      {"SliderFadeTimeTrackEnd", OnMixer<TNotifyEvent>(&TMixer::SliderFadeTimeTrackEnd)},
      {"btnGroupsClick", OnPanels<TNotifyEvent>(&TMainPanels::btnGroupsClick)},
      {"btnFilesClick", OnPanels<TNotifyEvent>(&TMainPanels::btnFilesClick)},
      {"btnMixerClick", OnPanels<TNotifyEvent>(&TMainPanels::btnMixerClick)},
      {"btnRipperClick", OnPanels<TNotifyEvent>(&TMainPanels::btnRipperClick)},
      {"btnEQRecordClick", OnPanels<TNotifyEvent>(&TMainPanels::btnEQRecordClick)},
      {"btnEnableDynamicsClick", OnPanels<TNotifyEvent>(&TMainPanels::btnEnableDynamicsClick)},
      {"btnDynamicsMixerClick", OnPanels<TNotifyEvent>(&TMainPanels::btnDynamicsMixerClick)},
      {"btnShowWaitListClick", OnPanels<TNotifyEvent>(&TMainPanels::btnShowWaitListClick)},
      {"btnWEBClick", OnPanels<TNotifyEvent>(&TMainPanels::btnWEBClick)},
      {"btnFileSearchClick", OnPanels<TNotifyEvent>(&TMainPanels::btnFileSearchClick)},
      {"btnAboutClick", OnMenus<TNotifyEvent>(&TMainMenus::btnAboutClick)},
      {"btnAutoFadeClick", OnAuto<TNotifyEvent>(&TAutoPlay::AutoFadeClick)},
      {"btnStartFadeClick", OnAuto<TNotifyEvent>(&TAutoPlay::btnStartFadeClick)},
      {"btnFadeModeClick", OnAuto<TNotifyEvent>(&TAutoPlay::FadeModeClick)},
      {"FadeTimesTrackEnd", OnAuto<TNotifyEvent>(&TAutoPlay::FadeTimesTrackEnd)},
      {"btnShuffleClick", OnAuto<TNotifyEvent>(&TAutoPlay::ShuffleClick)},
      {"btnLoopClick", OnAuto<TNotifyEvent>(&TAutoPlay::LoopClick)},
      {"btnSinglePlayClick", OnAuto<TNotifyEvent>(&TAutoPlay::SinglePlayClick)},
  };
  return M;
}

// A deck's handlers, bound to the deck of the control (its Tag).
using TDeckNotifyHandler = void (TDeck::*)(TObject*);
using TDeckMouseHandler = void (TDeck::*)(TObject*, TMouseButton, TShiftState, int32_t, int32_t);

// Only method pointers are kept, without a deck, so the decks share one entry. BindEvent adds the
// object: a control with Tag 1 that names "btnPitchClick" calls the method on Decks[1].
const std::map<std::string, TDeckNotifyHandler>& DeckNotifyHandlers() {
  static const std::map<std::string, TDeckNotifyHandler> M = {
      {"PosSliderTrack", &TDeck::PosSliderTrack},       {"PosSliderTrackEnd", &TDeck::PosSliderTrackEnd},
      {"btnPitchClick", &TDeck::btnPitchClick},         {"btnPitchTempoClick", &TDeck::btnPitchTempoClick},
      {"PitchSliderChange", &TDeck::PitchSliderChange}, {"imgPitchClick", &TDeck::imgPitchClick},
  };
  return M;
}

// Press and release are separate entries, and a control gets just those its layout row names. A
// button whose press starts something that lasts needs its release handler in the row too.
const std::map<std::string, TDeckMouseHandler>& DeckMouseHandlers() {
  static const std::map<std::string, TDeckMouseHandler> M = {
      {"btnPlayMouseDown", &TDeck::btnPlayMouseDown},
      {"btnCueMouseDown", &TDeck::btnCueMouseDown},
      {"btnCueMouseUp", &TDeck::btnCueMouseUp},
      {"btnCuePlayMouseDown", &TDeck::btnCuePlayMouseDown},
      {"btnCuePlayMouseUp", &TDeck::btnCuePlayMouseUp},
      {"btnTrackForwardMouseDown", &TDeck::btnTrackForwardMouseDown},
      {"btnTrackBackwardMouseDown", &TDeck::btnTrackBackwardMouseDown},
      {"btnTrackMouseUp", &TDeck::btnTrackMouseUp},
      {"btnSeekForwardMouseDown", &TDeck::btnSeekForwardMouseDown},
      {"btnSeekBackwardMouseDown", &TDeck::btnSeekBackwardMouseDown},
      {"btnSeekMouseUp", &TDeck::btnSeekMouseUp},
      {"imgCueMemMouseDown", &TDeck::imgCueMemMouseDown},
      {"imgCueMemMouseUp", &TDeck::imgCueMemMouseUp},
      {"imgCueClearMouseDown", &TDeck::imgCueClearMouseDown},
      {"imgCuePtMouseDown", &TDeck::imgCuePtMouseDown},
      {"btnPitchBendDownMouseDown", &TDeck::btnPitchBendDownMouseDown},
      {"btnPitchBendUpMouseDown", &TDeck::btnPitchBendUpMouseDown},
      {"btnPitchBendMouseUp", &TDeck::btnPitchBendMouseUp},
      {"btnPitchToMouseDown", &TDeck::btnPitchToMouseDown},
  };
  return M;
}

// Mouse handlers that belong to the step images, the mixer and the menus. Several step images
// share imgStepMouseUp as the one release handler for their different press handlers.
const TRoomHandlers<TMouseEvent>& RoomMouseHandlers() {
  static const TRoomHandlers<TMouseEvent> M = {
      {"imgPitchStepMouseDown", OnSteps<TMouseEvent>(&TStepRepeat::imgPitchStepMouseDown)},
      {"imgFadeTimeStepMouseDown", OnSteps<TMouseEvent>(&TStepRepeat::imgFadeTimeStepMouseDown)},
      {"imgManualFadeStepMouseDown", OnSteps<TMouseEvent>(&TStepRepeat::imgManualFadeStepMouseDown)},
      {"imgSampleVolumeStepMouseDown", OnSteps<TMouseEvent>(&TStepRepeat::imgSampleVolumeStepMouseDown)},
      {"imgSamplerPitchStepMouseDown", OnSteps<TMouseEvent>(&TStepRepeat::imgSamplerPitchStepMouseDown)},
      {"imgStepMouseUp", OnSteps<TMouseEvent>(&TStepRepeat::imgStepMouseUp)},
      {"PitchSliderMouseDown", OnMixer<TMouseEvent>(&TMixer::PitchSliderMouseDown)},
      {"MixerSliderMouseDown", OnMixer<TMouseEvent>(&TMixer::MixerSliderMouseDown)},
      {"SampleVolumeMouseDown", OnMixer<TMouseEvent>(&TMixer::SampleVolumeMouseDown)},
      {"SliderFadeTimeMouseDown", OnMixer<TMouseEvent>(&TMixer::SliderFadeTimeMouseDown)},
      {"imgPitchMouseUp", OnMenus<TMouseEvent>(&TMainMenus::imgPitchMouseUp)},
  };
  return M;
}

using TClearHandler = void (TSkinPainter::*)(TObject*, TMMDIBCanvas*, const TRect&);

// The background painters and the drawing of the drawn controls.
const std::map<std::string, TClearHandler>& ClearHandlers() {
  static const std::map<std::string, TClearHandler> M = {
      {"DIBClearBackground", &TSkinPainter::DIBClearBackground},
      {"ClockClear", &TSkinPainter::ClockClear},
      {"EQResponseDrawDIB", &TSkinPainter::EQResponseDrawDIB},
  };
  return M;
}

const std::map<std::string, TMouseMoveHandler>& MouseMoveHandlers() {
  static const std::map<std::string, TMouseMoveHandler> M = {
      {"imgMainMouseMove", &TMainForm::imgMainMouseMove},
  };
  return M;
}

// Binds one "Event=Handler" pair; a name the form or the component does not know raises,
// since the table is the program's own. A deck's handler on a control of no deck is not
// bound: it would have no deck to act on.
void BindEvent(TMainForm* Form, TComponent* C, const std::string& Event, const std::string& Handler) {
  // The name is looked up in all eight tables first. The branches below then choose by the kind of
  // event: notify, mouse, clear or draw, and move. A handler name should therefore appear under
  // one kind only, because the first branch that matches decides and the later ones are not tried.
  auto N = NotifyHandlers().find(Handler);
  auto M = MouseHandlers().find(Handler);
  auto DeckN = DeckNotifyHandlers().find(Handler);
  auto DeckM = DeckMouseHandlers().find(Handler);
  auto Move = MouseMoveHandlers().find(Handler);
  auto Clear = ClearHandlers().find(Handler);
  auto RoomN = RoomNotifyHandlers().find(Handler);
  auto RoomM = RoomMouseHandlers().find(Handler);
  // The Tag is the deck's index from 0, and any value outside 0..DeckCount - 1 gives no deck. A
  // control left at Tag 0 counts as one of the first deck.
  TDeck* Deck = C->Tag() >= 0 && C->Tag() < DeckCount ? Form->Desk->Decks[size_t(C->Tag())].get() : nullptr;
  if ((DeckN != DeckNotifyHandlers().end() || DeckM != DeckMouseHandlers().end()) && !Deck) return;
  // When a name is in more than one notify table, the room comes before the window and the window
  // before the deck. The deck branch can use Deck without a test, because the check above has
  // already left for controls without one.
  if (N != NotifyHandlers().end() || DeckN != DeckNotifyHandlers().end() || RoomN != RoomNotifyHandlers().end()) {
    TNotifyEvent E = RoomN != RoomNotifyHandlers().end() ? RoomN->second(*Form)
                     : N != NotifyHandlers().end()       ? TNotifyEvent(Form, N->second)
                                                         : TNotifyEvent(Deck, DeckN->second);
    // The fade-time control is reached through its seam, as its class is not known here. For a
    // slider the call returns false and the binding goes on to the slider's own OnTrackEnd below.
    if (Event == "OnTrackEnd" && SetFadeViewTrackEnd(C, E)) return;
    // The cast to void lets one statement assign and leave. A slider with another event, such as
    // OnClick, falls through to the general test below.
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(C)) {
      if (Event == "OnChange") return void(S->OnChange = E);
      if (Event == "OnTrack") return void(S->OnTrack = E);
      if (Event == "OnTrackEnd") return void(S->OnTrackEnd = E);
    }
    if (auto* Ctl = dynamic_cast<TControl*>(C); Ctl && Event == "OnClick") return void(Ctl->OnClick = E);
    if (auto* T = dynamic_cast<TTimer*>(C); T && Event == "OnTimer") return void(T->SetOnTimer(E));
  } else if (M != MouseHandlers().end() || DeckM != DeckMouseHandlers().end() || RoomM != RoomMouseHandlers().end()) {
    // Same order of choice as for the notify events: room, window, deck.
    TMouseEvent E = RoomM != RoomMouseHandlers().end() ? RoomM->second(*Form)
                    : M != MouseHandlers().end()       ? TMouseEvent(Form, M->second)
                                                       : TMouseEvent(Deck, DeckM->second);
    if (auto* Ctl = dynamic_cast<TControl*>(C)) {
      if (Event == "OnMouseDown") return void(Ctl->OnMouseDown = E);
      if (Event == "OnMouseUp") return void(Ctl->OnMouseUp = E);
    }
  } else if (Clear != ClearHandlers().end()) {
    // Background and drawing handlers have the same signature and both run on the skin painter;
    // only the event's name decides which of the two slots is filled. A component of another class
    // leaves D null and ends at the exception.
    auto* D = dynamic_cast<TMMDIBControl*>(C);
    if (D && Event == "OnClear") return void(D->OnClear = TMMDIBClear(Form->Painter.get(), Clear->second));
    if (D && Event == "OnDrawDIB") return void(D->OnDrawDIB = TMMDIBDraw(Form->Painter.get(), Clear->second));
  } else if (Move != MouseMoveHandlers().end()) {
    auto* Ctl = dynamic_cast<TControl*>(C);
    if (Ctl && Event == "OnMouseMove") return void(Ctl->OnMouseMove = TMouseMoveEvent(Form, Move->second));
  }
  // Reached when no table has the handler, and also when the handler is known but the component
  // has no such event, for example OnTimer on a button.
  throw Exception("The main window has no event " + Event + " = " + Handler + " for " + C->Name());
}

}  // namespace

// The rooms, the painter, the panels and the menus must exist before this body starts, since
// events are bound to pointers into them. The order of the steps below matters: components,
// events, then the parts that search for components by name.
TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MainForm");
  SetCaption("Korvana 4.8");
  // The window draws its own title bar and edges: a frame of the desktop's would cut the
  // design's 800 x 600.
  SetBorderStyle(bsNone);
  SetBounds(0, 0, 800, 600);
  // The window's controls show their hints (the application's switch decides).
  SetShowHint(true);
  Desk->Recorder->NewPlugInWindow = [this] {
    return NewPlugInForm(this, Desk->Recorder->VISPlugin, &Desk->Recorder->PlugInForm);
  };
  Editors->ShowAboutBox = [this] { ShowAboutInfo(this); };
  std::vector<TLayoutItem> Items = MainLayoutItems();
  for (const TLayoutItem& I : Items) {
    auto Maker = Makers().find(I.Class);
    if (Maker == Makers().end()) throw Exception("The main window cannot make a " + I.Class);
    TComponent* C = Maker->second(this);
    // The name goes in at once, because the parent lookup of later rows and the event loop find
    // components by it.
    C->SetName(I.Name);
    C->SetTag(I.Tag);
    // Only values other than 0 are stored; Tag2() answers 0 for a component without an entry.
    if (I.Tag2) FTag2[C] = I.Tag2;
    if (auto* Ctl = dynamic_cast<TControl*>(C)) {
      TWinControl* Parent = this;
      // A parent's row has to stand before the rows of its children, as only components already
      // made can be found. A parent that is missing or is no TWinControl gives null and raises
      // below. An empty parent name means the window itself.
      if (!I.Parent.empty()) Parent = dynamic_cast<TWinControl*>(FindComponent(I.Parent));
      if (!Parent) throw Exception("The main window has no parent " + I.Parent + " for " + I.Name);
      Ctl->SetParent(Parent);
      // The table holds edges while SetBounds takes a size: left 10 and right 110 become a width
      // of 100.
      Ctl->SetBounds(I.Bounds.left, I.Bounds.top, I.Bounds.right - I.Bounds.left, I.Bounds.bottom - I.Bounds.top);
    }
    if (auto* L = dynamic_cast<TMMCustomBitmapListControl*>(C)) {
      L->SetBitmapIndex(I.BitmapIndex);
      L->SetBitmapBackIndex(I.BackIndex);
    }
    // A count of 0 leaves the control's own default. The three classes are tried one after the
    // other, and a component of any other class ignores the value.
    if (I.Glyphs > 0) {
      if (auto* Img = dynamic_cast<TMMBitmapListImage*>(C)) Img->SetNumGlyphs(I.Glyphs);
      if (auto* B = dynamic_cast<TMMBitmapButton*>(C)) B->SetNumGlyphs(I.Glyphs);
      if (auto* D = dynamic_cast<TMMBitmapLEDDigit*>(C)) D->SetNumGlyphs(I.Glyphs);
    }
    // A fader taller than wide moves up and down.
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(C);
        S && I.Bounds.bottom - I.Bounds.top > I.Bounds.right - I.Bounds.left)
      S->SetOrientation(orVertical);
    // Equal limits mean the row gives no range, and the slider keeps its own. The range is set
    // before the position so that the default is placed on the right scale. No events are bound
    // yet, so this runs no change handler.
    if (I.Min < I.Max) {
      if (auto* S = dynamic_cast<TMMBitmapSlider*>(C)) {
        S->SetRange(I.Min, I.Max);
        S->SetPosition(I.Default);
      }
    }
  }
  // Events are bound once every component is there, so a handler never meets a
  // half-made window.
  for (const TLayoutItem& I : Items) {
    // The column holds pairs divided by semicolons, such as
    // "OnMouseDown=btnCueMouseDown;OnMouseUp=btnCueMouseUp". Pieces without an equals sign are
    // skipped, which covers an empty piece.
    std::istringstream Pairs(I.Events);
    std::string Pair;
    while (std::getline(Pairs, Pair, ';')) {
      size_t Eq = Pair.find('=');
      if (Eq == std::string::npos) continue;
      // In "OnClick=btnMixerClick" the sign is at 7, so the event is the first 7 characters and
      // the handler starts at 8. Blanks are not trimmed: one after a semicolon would become part
      // of the event's name and raise.
      BindEvent(this, FindComponent(I.Name), Pair.substr(0, Eq), Pair.substr(Eq + 1));
    }
  }
  if (auto* Bar = dynamic_cast<TMMBitmapListImage*>(FindComponent("ImgTitleBar")))
    Bar->OnPaint = TMMPaintImage(this, &TMainForm::ImgTitleBarPaint);
  // BindDeckRecords and the monitor's binding further down read engine pointers from the mixer, so
  // this call stays ahead of them.
  Desk->Mixer->BindEngines();
  // The fade display shows the curve; the clock takes its place when chosen, and the
  // fade-mode buttons come with the wait list.
  Desk->Auto->View = dynamic_cast<TControl*>(FindComponent("FadeTimes"));
  Desk->Auto->ShowFadeView();
  if (auto* Clock = dynamic_cast<TControl*>(FindComponent("Clock"))) Clock->SetVisible(false);
  // The names run from btnFadeMode1 to btnFadeMode6; a button the layout does not have is passed
  // over.
  for (int32_t I = 1; I <= 6; ++I)
    if (auto* B = dynamic_cast<TControl*>(FindComponent("btnFadeMode" + std::to_string(I)))) B->SetVisible(false);
  if (auto* Lamp = dynamic_cast<TControl*>(FindComponent("ledAutoPilot"))) Lamp->SetVisible(false);
  // The lower place shows the mixer below the explorer until the stored panels are
  // applied; the corner image comes with the enlarged explorer.
  if (auto* Ripper = dynamic_cast<TControl*>(FindComponent("RipperPanel"))) Ripper->SetVisible(false);
  if (auto* Corner = dynamic_cast<TControl*>(FindComponent("imgResizeCorner"))) Corner->SetVisible(false);
  // The four corners show the sizing cursor.
  for (const char* Name : {"imgResizeCorner", "imgResizeCorner2", "imgResizeCorner3", "imgResizeCorner4"})
    if (auto* Corner = dynamic_cast<TControl*>(FindComponent(Name))) Corner->SetCursor(2008);
  if (auto* Explorer = dynamic_cast<TMMPanelFill*>(FindComponent("ExplorerPanel"))) {
    // Its picture draws its edges; its lists and scroll controls reach its borders.
    Explorer->Bevel()->SetBevelOuter(bvNone);
    // Keeps the height the layout table gives, read before the stored panels are applied.
    ExplorerHeight = Explorer->Height();
  }
  TallWindow = ExplorerAboveLowerPlace();
  // The layout must hold a TTimer of this name, as it is used at once without a test. It is left
  // switched off here with an interval of 50 ms, which makes 20 ticks a second once it is enabled.
  PosTimer = dynamic_cast<TTimer*>(FindComponent("PosTimer"));
  PosTimer->SetEnabled(false);
  PosTimer->SetInterval(50);
  StepImages->Bind();
  // The desk receives a reference to the pane, so the pane is made first and must live as long as
  // the desk uses it.
  ListsPane = std::make_unique<TMainListsPane>(*this);
  Desk->BindLists(*ListsPane);
  // Gives the decks their engines before their events are bound in the next step.
  BindDeckRecords();
  BindDeckEvents();
  SetUpCommands();
  BindSamplerPads();
  Desk->EQ->Bind(this);
  Desk->Dynamics->Bind(TMMLevelDrawBar(Painter.get(), &TSkinPainter::AGCLevelDrawBar));
  CDPanel->BindMenus();
  Desk->Recorder->Bind(this);
  if (auto* P = dynamic_cast<TControl*>(FindComponent("RecordPanel"))) P->SetVisible(false);
  Desk->Mixer->MakeMixerLines(this);
  Desk->Mixer->BindMixerLines(0);
  // The feed is made here and used by the next line; the destructor also counts on it and its
  // status timer being there.
  Desk->MakeFeed(NewWindowDisplayHost(*this));
  Desk->Feed->MakeStatusTimer();
  Slow = std::make_unique<TSlowTimer>(this, *this);
  Desk->MakeLoopSamplers(*this);
  BindDressing();
  Desk->Monitor->Bind(dynamic_cast<TVIRurerFileChannel*>(FindComponent("AudioMonitor")), Desk->Mixer->MonitorEngine);
  // A channel's error is reported by the window.
  if (Desk->Monitor->Channel) Desk->Monitor->Channel->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
  // The dialogs' hooks reach into the parts made above.
  InstallDialogHooks(*this);
  Menus->BuildMainPopup();
  Menus->BuildMenus();
}

// The order is the reverse of a running window's needs: first whatever calls by itself, then the
// windows and channels, and the data they read last.
TMainForm::~TMainForm() {
  // The display tick and the channels' threads end before what they call goes.
  Desk->Feed->StatusTimer->SetEnabled(false);
  // Called directly, while the components, decks and rooms are still whole.
  FormDestroy(this);
  // The loop sampler windows use the decks' buffers and loop channels.
  Desk->LoopSamplers->FreeWindows();
  Desk->Recorder->Close();
  Desk->Auto->TearDown();
  // This timer may never have been made, hence the test; the same goes for a deck's JobTimer
  // below.
  if (UpdateTimer) UpdateTimer->SetEnabled(false);
  for (const std::unique_ptr<TDeck>& D : Desk->Decks) {
    TDeckView& P = D->View();
    if (P.JobTimer) P.JobTimer->SetEnabled(false);
    // The deck's job timer is already off at this point, so no tick of it can meet a released
    // channel.
    if (TVIRurerFileChannel* C = D->Channel()) C->Release();
  }
  if (Desk->Monitor->Channel) Desk->Monitor->Channel->Release();
  // A loop of its own, so that cue memory goes only after the channels of all decks and the
  // monitor have been released.
  for (const std::unique_ptr<TDeck>& D : Desk->Decks) D->ClearCueMemory();
  // The global is cleared only when it points to this window; destroying another instance leaves
  // it alone.
  if (MainForm == this) MainForm = nullptr;
  EndSessionIfAsked();
}

// Uses find and not the index operator, so asking for an unknown component adds no entry and the
// method can stay const.
int32_t TMainForm::Tag2(TComponent* Component) const {
  auto It = FTag2.find(Component);
  return It == FTag2.end() ? 0 : It->second;
}

// Adds or overwrites the entry. The map is keyed by address and does not own the component, so a
// value is meaningful only while the component lives.
void TMainForm::SetTag2(TComponent* Component, int32_t Value) { FTag2[Component] = Value; }

// Gives each deck its engine and its lamps their remote numbers. The mixer's engines must be bound
// before this runs.
void TMainForm::BindDeckRecords() {
  const TMixer& Mixer = *Desk->Mixer;
  // The position is the deck's index: the two players come first, the ripper third.
  TVIRurerEngine* Engines[DeckCount] = {Mixer.PlayerEngine1, Mixer.PlayerEngine2, Mixer.RipperEngine};
  // The lamps mirror themselves to the remote lamp numbered by their Tag2; deck 3 has
  // none (-1, which the units ignore).
  const int32_t Lamps[3][4] = {{1, 2, 3, 7}, {4, 5, 6, 7}, {-1, -1, -1, -1}};
  // The loop reads one row of Lamps for each deck, so that table and the engine list must grow
  // together with DeckCount.
  for (int32_t D = 0; D < DeckCount; ++D) {
    Desk->Decks[D]->Bind(Engines[D]);
    TDeckView& P = Desk->Decks[D]->View();
    // The order has to match the columns of Lamps. With D = 1 and K = 2 the second deck's
    // ledPlayState gets Lamps[1][2], which is 6. Both players' ledBeat share number 7. The view is
    // read after the deck's Bind, and lamps that are null are skipped.
    TComponent* LampImages[4] = {P.ledPitch, P.ledCueState, P.ledPlayState, P.ledBeat};
    for (int32_t K = 0; K < 4; ++K)
      if (LampImages[K]) SetTag2(LampImages[K], Lamps[D][K]);
  }
}

// Null when no component has the name or when it is of another class, so callers have to test the
// result. The lookup runs anew on each call.
TMMBitmapSlider* TMainForm::Slider(const std::string& Name) {
  return dynamic_cast<TMMBitmapSlider*>(FindComponent(Name));
}

// Finds a label in the same way as Slider(), with null for an unknown name or another class.
TMMBitmapLabel* TMainForm::Label(const std::string& Name) { return dynamic_cast<TMMBitmapLabel*>(FindComponent(Name)); }
