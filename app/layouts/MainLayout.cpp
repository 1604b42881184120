#include "MainLayout.h"

namespace {

// The mixer's fader and reset handlers, shared by several rows.
constexpr const char* DeckVolumeEvents = "OnChange=SliderPlayerVolumeChange;OnMouseDown=MixerSliderMouseDown";
constexpr const char* DeckPanningEvents = "OnChange=SliderPlayerVolumeChange;OnMouseDown=PitchSliderMouseDown";
constexpr const char* MasterEvents = "OnChange=SliderMasterVolumeChange;OnMouseDown=MixerSliderMouseDown";
constexpr const char* MasterPanEvents = "OnChange=SliderMasterVolumeChange;OnMouseDown=PitchSliderMouseDown";
constexpr const char* MonitorEvents = "OnChange=SliderMonitorVolumeChange;OnMouseDown=MixerSliderMouseDown";
constexpr const char* MonitorPanEvents = "OnChange=SliderMonitorVolumeChange;OnMouseDown=PitchSliderMouseDown";

// Any part of a pitch read-out switches it between percent and tempo; the images' right
// click opens the tempo menu.
constexpr const char* PitchClickEvents = "OnClick=imgPitchClick";
constexpr const char* PitchReadoutEvents = "OnClick=imgPitchClick;OnMouseUp=imgPitchMouseUp";
constexpr const char* StatusEvents = "OnClick=labelStatusClick";
constexpr const char* PitchStepEvents = "OnMouseDown=imgPitchStepMouseDown;OnMouseUp=imgStepMouseUp";
constexpr const char* FadeTimeStepEvents = "OnMouseDown=imgFadeTimeStepMouseDown;OnMouseUp=imgStepMouseUp";
constexpr const char* ManualFadeStepEvents = "OnMouseDown=imgManualFadeStepMouseDown;OnMouseUp=imgStepMouseUp";
constexpr const char* SampleVolumeStepEvents = "OnMouseDown=imgSampleVolumeStepMouseDown;OnMouseUp=imgStepMouseUp";
constexpr const char* SamplerPitchStepEvents = "OnMouseDown=imgSamplerPitchStepMouseDown;OnMouseUp=imgStepMouseUp";

// clang-format off
const std::vector<TLayoutEntry> Table = {
  // class, name, parent, left, top, width, height, tag, tag2, bitmap, back, glyphs, min, max, default, events
  // The driver selector, engines and channels (no place on the window).
  {"TVIRurerDriver", "AudioDriver", "", 0, 0, 0, 0},
  {"TVIRurerEngine", "PlayerEngine1", "", 0, 0, 0, 0},
  {"TVIRurerEngine", "PlayerEngine2", "", 0, 0, 0, 0},
  {"TVIRurerEngine", "RipperEngine", "", 0, 0, 0, 0},
  {"TVIRurerEngine", "SamplerEngine", "", 0, 0, 0, 0},
  {"TVIRurerEngine", "MonitorEngine", "", 0, 0, 0, 0},
  {"TVIRurerFileChannel", "AudioPlayer#", "", 0, 0, 0, 0, 0},
  {"TVIRurerChannel", "AudioSampler#", "", 0, 0, 0, 0, 0},
  // Moves a position slider while an arrow key is held.
  {"TTimer", "PosTimer", "", 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, "OnTimer=PosTimerTimer"},

  // The frame: the title-bar image across the top, deck 1 left and deck 2 right with
  // the cross-fade panel between them, the lower panel place full width at the bottom.
  // The window has no frame of the desktop's: the title bar moves it, its buttons
  // minimise and close it. The title bar's picture is its own background (glyph 0
  // active, 1 inactive).
  {"TMMBitmapListImage", "ImgTitleBar", "", 0, 0, 800, 20, 0, 0, 168, 168, 2, 0, 0, 0,
   "OnMouseDown=imgMainMouseDown;OnMouseMove=imgMainMouseMove;OnMouseUp=imgMainMouseUp"},
  {"TMMBitmapButton", "btnSystem", "", 4, 4, 12, 12, 0, 0, 13, -1, 3},
  {"TMMBitmapButton", "btnMinimize", "", 768, 4, 12, 12, 0, 0, 14, -1, 3, 0, 0, 0, "OnClick=btnMinimizeClick"},
  {"TMMBitmapButton", "btnClose", "", 784, 4, 12, 12, 0, 0, 15, -1, 3, 0, 0, 0, "OnClick=btnCloseClick"},
  {"TMMPanelFill", "PanelDeck1", "", 0, 20, 336, 200},
  {"TMMPanelFill", "FadeClientPanel", "", 336, 20, 128, 200},
  {"TMMPanelFill", "PanelDeck2", "", 464, 20, 336, 200},
  {"TPanel", "LowerPanel", "", 0, 440, 800, 160},
  // The lower place shows the CD player and ripper or the mixer (the equaliser or the
  // recorder left, the mixer or the dynamics right), as the panel switches choose. The CD
  // panel spans the lower place: deck 3 left, the CD list with its drive, action and mode
  // buttons right.
  {"TPanel", "RipperPanel", "LowerPanel", 0, 0, 800, 160},
  {"TMMPanelFill", "PanelDeck3", "RipperPanel", 0, 0, 376, 160},
  {"TMMPanelFill", "RipperClientPanel", "RipperPanel", 376, 0, 424, 160},
  {"TPanel", "MixerClientPanel", "LowerPanel", 0, 0, 800, 160},
  {"TMMPanelFill", "MixerPanel", "MixerClientPanel", 336, 0, 464, 160},

  // A deck: title line, display, lamps, read-outs, sliders, buttons and cue images.
  // The drop area spans the display's background under all of them: a title dropped
  // there loads the deck, a double click edits its title, the right button opens its
  // menu. It shows nothing itself; the controls on it keep their own clicks.
  {"TMMBitmapListImage", "DragTargetPlayer#", "PanelDeck#", 8, 2, 320, 62},
  {"TMMLEDLABEL", "ScrollLabel#", "PanelDeck#", 8, 4, 164, 15, 0},
  {"TMMBitmapListImage", "ImageVisual#", "PanelDeck#", 8, 22, 164, 40, 0},
  {"TMMBitmapListImage", "ledPlayState#", "PanelDeck#", 180, 4, 16, 16, 0, 0, 100, -1, 4},
  {"TMMBitmapListImage", "ledCueState#", "PanelDeck#", 200, 4, 16, 16, 0, 0, 101, -1, 4},
  {"TMMBitmapListImage", "ledPitch#", "PanelDeck#", 220, 4, 16, 16, 0, 0, 102, -1, 2},
  {"TMMBitmapListImage", "ledBeat#", "PanelDeck#", 240, 4, 16, 16, 0, 0, 103, -1, 2},
  {"TMMBitmapListImage", "ledFadeVolume#", "PanelDeck#", 260, 4, 16, 16, 0, 0, 104, -1, 8, 0, 0, 0, "", true},
  {"TMMLEDGauge", "ledPreload#", "PanelDeck#", 280, 4, 4, 15, 0},
  // The loop sampler's lamp: glyph 0 while it records, 1 while it plays; hidden at rest.
  {"TMMBitmapListImage", "ledLoopSampler#", "PanelDeck#", 288, 4, 16, 16, 0, 0, 105, -1, 2},
  // The read-outs' fields, under their digits: a click or a dropped title reaches the
  // deck where a digit is hidden too (a stopped deck's time, the hundreds of a track
  // number below 100, the pitch of a deck without a title). They show nothing themselves.
  {"TMMBitmapListImage", "imgTimeDragTarget#", "PanelDeck#", 178, 22, 89, 24, 0, 0, -1, -1, 0, 0, 0, 0,
   "OnClick=btnTimeClick"},
  {"TMMBitmapListImage", "imgTrackDragTarget#", "PanelDeck#", 267, 22, 42, 24},
  {"TMMBitmapListImage", "imgTrack#", "PanelDeck#", 270, 24, 36, 20},
  {"TMMBitmapListImage", "imgPitchDragTarget#", "PanelDeck#", 178, 46, 59, 18, 0, 0, -1, -1, 0, 0, 0, 0,
   PitchReadoutEvents},
  // The time: minutes, seconds and hundredths, each a units digit ("...1") that passes
  // its tens to the digit on its left; the track number's hundreds ("ledTrack#3"), tens
  // and units left to right.
  {"TMMBitmapLEDDigit", "ledMin#2", "PanelDeck#", 180, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledMin#1", "PanelDeck#", 192, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledSeparator#", "PanelDeck#", 204, 24, 6, 20, 0, 0, 71, -1, 2},
  {"TMMBitmapLEDDigit", "ledSec#2", "PanelDeck#", 210, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledSec#1", "PanelDeck#", 222, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledPoint#", "PanelDeck#", 234, 24, 6, 20, 0, 0, 72, -1, 2},
  {"TMMBitmapLEDDigit", "ledMSec#2", "PanelDeck#", 240, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledMSec#1", "PanelDeck#", 252, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledTrack#3", "PanelDeck#", 270, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledTrack#2", "PanelDeck#", 282, 24, 12, 20, 0, 0, 70, -1, 2},
  {"TMMBitmapLEDDigit", "ledTrack#1", "PanelDeck#", 294, 24, 12, 20, 0, 0, 70, -1, 2},
  // The time mode: the button and the images beside the track number show and switch it.
  {"TMMBitmapListImage", "imgElapsed#", "PanelDeck#", 310, 26, 18, 8, 0, 0, 142, -1, 0, 0, 0, 0, "OnClick=btnTimeClick"},
  {"TMMBitmapListImage", "imgRemaining#", "PanelDeck#", 310, 36, 18, 8, 0, 0, 143, -1, 0, 0, 0, 0,
   "OnClick=btnTimeClick"},
  {"TMMBitmapButton", "btnTime#", "PanelDeck#", 284, 46, 28, 16, 0, 0, 16, -1, 4, 0, 0, 0, "OnClick=btnTimeClick"},
  {"TMMBitmapLEDDigit", "ledPitchSign#", "PanelDeck#", 180, 48, 12, 14, 0, 0, 74, -1, 3, 0, 0, 0, PitchClickEvents},
  {"TMMBitmapLEDDigit", "ledPitch#1", "PanelDeck#", 192, 48, 12, 14, 0, 0, 73, -1, 2, 0, 0, 0, PitchClickEvents},
  {"TMMBitmapLEDDigit", "ledPitch#2", "PanelDeck#", 204, 48, 12, 14, 0, 0, 73, -1, 2, 0, 0, 0, PitchClickEvents},
  {"TMMBitmapLEDDigit", "ledPitchPoint#", "PanelDeck#", 216, 48, 6, 14, 0, 0, 75, -1, 2, 0, 0, 0, PitchClickEvents},
  {"TMMBitmapLEDDigit", "ledPitch#3", "PanelDeck#", 222, 48, 12, 14, 0, 0, 73, -1, 2, 0, 0, 0, PitchClickEvents},
  {"TMMBitmapSlider", "PosSlider#", "PanelDeck#", 8, 66, 320, 12, 0, 0, 80, -1, 0, 0, 0, 0,
   "OnTrack=PosSliderTrack;OnTrackEnd=PosSliderTrackEnd"},
  {"TMMBitmapSlider", "PitchSlider#", "PanelDeck#", 304, 84, 16, 100, 0, 0, 82, -1, 0, -1000, 1000, 0,
   "OnChange=PitchSliderChange;OnMouseDown=PitchSliderMouseDown"},
  {"TMMBitmapSlider", "VolumeSlider#", "PanelDeck#", 284, 84, 16, 100, 0, 0, 82, -1, 0, 0, 327680, 292000,
   DeckVolumeEvents},
  {"TMMBitmapSlider", "PanningSlider#", "PanelDeck#", 8, 184, 100, 12, 0, 0, 84, -1, 0, -10000, 10000, 0,
   DeckPanningEvents},
  {"TMMBitmapLabel", "labelVolumeIntPlayer#", "PanelDeck#", 252, 186, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelVolumeFloatPlayer#", "PanelDeck#", 278, 186, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapButton", "btnPlay#", "PanelDeck#", 8, 84, 40, 24, 0, 0, 17, -1, 4, 0, 0, 0,
   "OnMouseDown=btnPlayMouseDown"},
  {"TMMBitmapButton", "btnCue#", "PanelDeck#", 52, 84, 40, 24, 0, 0, 18, -1, 4, 0, 0, 0,
   "OnMouseDown=btnCueMouseDown;OnMouseUp=btnCueMouseUp"},
  {"TMMBitmapButton", "btnCuePlay#", "PanelDeck#", 96, 84, 40, 24, 0, 0, 19, -1, 4, 0, 0, 0,
   "OnMouseDown=btnCuePlayMouseDown;OnMouseUp=btnCuePlayMouseUp"},
  {"TMMBitmapButton", "btnTrackBackward#", "PanelDeck#", 140, 84, 28, 24, 0, 0, 20, -1, 4, 0, 0, 0,
   "OnMouseDown=btnTrackBackwardMouseDown;OnMouseUp=btnTrackMouseUp"},
  {"TMMBitmapButton", "btnTrackForward#", "PanelDeck#", 172, 84, 28, 24, 0, 0, 21, -1, 4, 0, 0, 0,
   "OnMouseDown=btnTrackForwardMouseDown;OnMouseUp=btnTrackMouseUp"},
  {"TMMBitmapButton", "btnSeekBackward#", "PanelDeck#", 8, 156, 28, 16, 0, 0, 22, -1, 4, 0, 0, 0,
   "OnMouseDown=btnSeekBackwardMouseDown;OnMouseUp=btnSeekMouseUp"},
  {"TMMBitmapButton", "btnSeekForward#", "PanelDeck#", 40, 156, 28, 16, 0, 0, 23, -1, 4, 0, 0, 0,
   "OnMouseDown=btnSeekForwardMouseDown;OnMouseUp=btnSeekMouseUp"},
  {"TMMBitmapButton", "btnPitchTempo#", "PanelDeck#", 204, 84, 32, 16, 0, 0, 24, -1, 4, 0, 0, 0,
   "OnClick=btnPitchTempoClick"},
  {"TMMBitmapButton", "btnSinglePlay#", "PanelDeck#", 8, 112, 32, 16, 0, 0, 25, -1, 4, 0, 0, 0, "OnClick=btnSinglePlayClick"},
  {"TMMBitmapButton", "btnLoop#", "PanelDeck#", 44, 112, 32, 16, 0, 0, 26, -1, 4, 0, 0, 0, "OnClick=btnLoopClick"},
  {"TMMBitmapButton", "btnShuffle#", "PanelDeck#", 80, 112, 32, 16, 0, 0, 27, -1, 4, 0, 0, 0, "OnClick=btnShuffleClick"},
  {"TMMBitmapButton", "btnLoopSampler#", "PanelDeck#", 116, 112, 32, 16, 0, 0, 28, -1, 4},
  {"TMMBitmapButton", "btnMutePlayer#", "PanelDeck#", 152, 112, 32, 16, 0, 0, 29, -1, 4},
  {"TMMBitmapButton", "btnMonitorPlayer1#", "PanelDeck#", 188, 112, 32, 16, 0, 0, 30, -1, 4},
  {"TMMBitmapButton", "btnMonitorPlayer2#", "PanelDeck#", 224, 112, 32, 16, 0, 0, 32, -1, 4},
  {"TMMBitmapListImageEx", "ImgCueMem#", "PanelDeck#", 8, 136, 24, 16, 0, 0, 197, -1, 2, 0, 0, 0,
   "OnMouseDown=imgCueMemMouseDown;OnMouseUp=imgCueMemMouseUp", true},
  {"TMMBitmapListImageEx", "ImgCueClear#", "PanelDeck#", 36, 136, 24, 16, 0, 0, 198, -1, 2, 0, 0, 0,
   "OnMouseDown=imgCueClearMouseDown", true},
  {"TMMBitmapListImageEx", "ImgCuePt#1", "PanelDeck#", 64, 136, 24, 16, 0, 0, 199, -1, 3, 0, 0, 0,
   "OnMouseDown=imgCuePtMouseDown", true},
  {"TMMBitmapListImageEx", "ImgCuePt#2", "PanelDeck#", 92, 136, 24, 16, 0, 1, 200, -1, 3, 0, 0, 0,
   "OnMouseDown=imgCuePtMouseDown", true},
  {"TMMBitmapListImageEx", "ImgCuePt#3", "PanelDeck#", 120, 136, 24, 16, 0, 2, 201, -1, 3, 0, 0, 0,
   "OnMouseDown=imgCuePtMouseDown", true},
  {"TMMBitmapListImageEx", "ImgCuePt#4", "PanelDeck#", 148, 136, 24, 16, 0, 3, 202, -1, 3, 0, 0, 0,
   "OnMouseDown=imgCuePtMouseDown", true},
  {"TMMBitmapListImageEx", "ImgCuePt#5", "PanelDeck#", 176, 136, 24, 16, 0, 4, 203, -1, 3, 0, 0, 0,
   "OnMouseDown=imgCuePtMouseDown", true},
  {"TMMBitmapListImageEx", "ImgCuePt#6", "PanelDeck#", 204, 136, 24, 16, 0, 5, 204, -1, 3, 0, 0, 0,
   "OnMouseDown=imgCuePtMouseDown", true},
  // The pitch switch, the bends, the match and the read-out's mode images.
  {"TMMBitmapButton", "btnPitch#", "PanelDeck#", 240, 84, 40, 24, 0, 0, 33, -1, 4, 0, 0, 0, "OnClick=btnPitchClick"},
  {"TMMBitmapButton", "btnPitchBendDown#", "PanelDeck#", 232, 136, 24, 16, 0, 0, 34, -1, 4, 0, 0, 0,
   "OnMouseDown=btnPitchBendDownMouseDown;OnMouseUp=btnPitchBendMouseUp"},
  {"TMMBitmapButton", "btnPitchBendUp#", "PanelDeck#", 256, 136, 24, 16, 0, 0, 35, -1, 4, 0, 0, 0,
   "OnMouseDown=btnPitchBendUpMouseDown;OnMouseUp=btnPitchBendMouseUp"},
  {"TMMBitmapButton", "btnPitchTo#", "PanelDeck#", 232, 156, 48, 16, 0, 0, 36, -1, 4, 0, 0, 0,
   "OnMouseDown=btnPitchToMouseDown", true},
  {"TMMBitmapListImage", "ImgPitch#", "PanelDeck#", 238, 48, 16, 14, 0, 0, 144, -1, 3, 0, 0, 0,
   PitchReadoutEvents},
  {"TMMBitmapListImage", "ImgTempo#", "PanelDeck#", 256, 48, 16, 14, 0, 0, 145, -1, 2},
  // The pitch slider's step images (held, they repeat): Tag the deck, Tag2 the slider's
  // step (+1 is 0.1 % less pitch). Deck 3's slider stands at the top of its panel, its
  // images below its level label.
  {"TMMBitmapListImage", "imgPitchStepA1", "PanelDeck1", 304, 186, 8, 8, 0, 1, 154, -1, 0, 0, 0, 0, PitchStepEvents},
  {"TMMBitmapListImage", "imgPitchStepA2", "PanelDeck1", 312, 186, 8, 8, 0, -1, 155, -1, 0, 0, 0, 0, PitchStepEvents},
  {"TMMBitmapListImage", "imgPitchStepB1", "PanelDeck2", 304, 186, 8, 8, 1, 1, 154, -1, 0, 0, 0, 0, PitchStepEvents},
  {"TMMBitmapListImage", "imgPitchStepB2", "PanelDeck2", 312, 186, 8, 8, 1, -1, 155, -1, 0, 0, 0, 0, PitchStepEvents},
  {"TMMBitmapListImage", "imgPitchStepC1", "PanelDeck3", 356, 126, 8, 8, 2, 1, 154, -1, 0, 0, 0, 0, PitchStepEvents},
  {"TMMBitmapListImage", "imgPitchStepC2", "PanelDeck3", 364, 126, 8, 8, 2, -1, 155, -1, 0, 0, 0, 0, PitchStepEvents},
  {"TTimer", "RepeatTimer", "", 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, "OnTimer=RepeatTimerTimer"},

  // The cross-fade panel: master and monitor faders, the fade time and the cross-fader.
  {"TMMBitmapLabel", "labelVolumeIntMaster", "FadeClientPanel", 4, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelVolumeFloatMaster", "FadeClientPanel", 30, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "MasterVolume", "FadeClientPanel", 7, 18, 16, 100, 0, 0, 82, -1, 0, 0, 327680, 292000, MasterEvents},
  {"TMMBitmapSlider", "MasterPanning", "FadeClientPanel", 4, 122, 56, 10, 0, 0, 86, -1, 0, -10000, 10000, 0,
   MasterPanEvents},
  {"TMMBitmapLabel", "labelVolumeIntMonitor", "FadeClientPanel", 80, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelVolumeFloatMonitor", "FadeClientPanel", 106, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "MonitorVolume", "FadeClientPanel", 104, 18, 16, 100, 0, 0, 82, -1, 0, 0, 327680, 292000,
   MonitorEvents},
  {"TMMBitmapSlider", "MonitorPanning", "FadeClientPanel", 68, 122, 56, 10, 0, 0, 86, -1, 0, -10000, 10000, 0,
   MonitorPanEvents},
  {"TMMBitmapButton", "btnResetMonitor", "FadeClientPanel", 44, 100, 40, 14, 0, 0, 37, -1, 4, 0, 0, 0,
   "OnClick=btnResetMonitorClick"},
  {"TMMBitmapSlider", "SliderFadeTime", "FadeClientPanel", 24, 152, 74, 12, 0, 0, 88, -1, 0, 0, 20000, 3000,
   "OnChange=SliderFadeTimeChange;OnTrack=SliderFadeTimeTrack;OnTrackEnd=SliderFadeTimeTrackEnd;"
   "OnMouseDown=SliderFadeTimeMouseDown"},
  {"TMMBitmapSlider", "SliderManualFade", "FadeClientPanel", 4, 178, 120, 14, 0, 0, 90, -1, 0, -327680, 327680, 50,
   "OnChange=SliderManualFadeChange;OnMouseDown=PitchSliderMouseDown"},
  // The step images of the fade time (Tag2 ms) and of the cross-fader (Tag2 its units),
  // in the row between the mute buttons, where they stand in either list mode.
  {"TMMBitmapListImage", "imgFadeTimeStep1", "FadeClientPanel", 30, 166, 8, 8, 0, -100, 154, -1, 0, 0, 0, 0,
   FadeTimeStepEvents},
  {"TMMBitmapListImage", "imgFadeTimeStep2", "FadeClientPanel", 90, 166, 8, 8, 0, 100, 155, -1, 0, 0, 0, 0,
   FadeTimeStepEvents},
  {"TMMBitmapListImage", "imgManualFadeStep1", "FadeClientPanel", 40, 168, 8, 8, 0, -7500, 154, -1, 0, 0, 0, 0,
   ManualFadeStepEvents},
  {"TMMBitmapListImage", "imgManualFadeStep2", "FadeClientPanel", 80, 168, 8, 8, 0, 7500, 155, -1, 0, 0, 0, 0,
   ManualFadeStepEvents},
  // The fade display between the faders (the places of two-list mode; the wait list
  // moves them): the fade curve, or the clock in its place, with the fade time's digits
  // and the automatic-play lamp over it; below the faders the automatic-play switch,
  // Start Fade and the wait-list switch. The fade-mode buttons (Tag: the mode) show with
  // the wait list only.
  {"TMMBitmapListImage", "imgCrossFade", "FadeClientPanel", 40, 4, 36, 12, 0, 0, 158, -1, 2},
  {"TMMBitmapListImage", "DragTargetFadeTimes", "FadeClientPanel", 24, 19, 73, 52},
  {"TMMClock", "Clock", "FadeClientPanel", 24, 20, 73, 47, 0, 7, -1, -1, 0, 0, 0, 0, "OnClear=ClockClear"},
  {"TMMFadeTime", "FadeTimes", "FadeClientPanel", 24, 44, 73, 24, 0, 7, -1, -1, 0, 0, 0, 0,
   "OnClear=DIBClearBackground;OnTrackEnd=FadeTimesTrackEnd"},
  {"TMMBitmapLEDDigit", "ledFadeSec2", "FadeClientPanel", 40, 22, 12, 14, 0, 0, 73, -1, 2},
  {"TMMBitmapLEDDigit", "ledFadeSec", "FadeClientPanel", 52, 22, 12, 14, 0, 0, 73, -1, 2},
  {"TMMBitmapLEDDigit", "ledSeparator4", "FadeClientPanel", 64, 22, 6, 14, 0, 0, 75, -1, 2},
  {"TMMBitmapLEDDigit", "ledFadeMSec", "FadeClientPanel", 70, 22, 12, 14, 0, 0, 73, -1, 2},
  {"TMMBitmapListImage", "ledAutoPilot", "FadeClientPanel", 28, 28, 8, 8, 0, 0, 167, -1, 2},
  {"TMMBitmapButton", "btnAutoFade", "FadeClientPanel", 16, 134, 32, 14, 0, 0, 159, -1, 4, 0, 0, 0,
   "OnClick=btnAutoFadeClick"},
  {"TMMBitmapButton", "btnShowWaitList", "FadeClientPanel", 51, 136, 18, 10, 0, 0, 49, -1, 4, 0, 0, 0,
   "OnClick=btnShowWaitListClick"},
  {"TMMBitmapButton", "btnStartFade", "FadeClientPanel", 70, 134, 40, 14, 0, 0, 160, -1, 4, 0, 0, 0,
   "OnClick=btnStartFadeClick"},
  {"TMMBitmapButton", "btnFadeMode1", "FadeClientPanel", 4, 44, 28, 14, 0, 0, 161, -1, 4, 0, 0, 0,
   "OnClick=btnFadeModeClick"},
  {"TMMBitmapButton", "btnFadeMode2", "FadeClientPanel", 4, 60, 28, 14, 1, 0, 162, -1, 4, 0, 0, 0,
   "OnClick=btnFadeModeClick"},
  {"TMMBitmapButton", "btnFadeMode3", "FadeClientPanel", 4, 76, 28, 14, 2, 0, 163, -1, 4, 0, 0, 0,
   "OnClick=btnFadeModeClick"},
  {"TMMBitmapButton", "btnFadeMode4", "FadeClientPanel", 132, 44, 28, 14, 3, 0, 164, -1, 4, 0, 0, 0,
   "OnClick=btnFadeModeClick"},
  {"TMMBitmapButton", "btnFadeMode5", "FadeClientPanel", 132, 60, 28, 14, 4, 0, 165, -1, 4, 0, 0, 0,
   "OnClick=btnFadeModeClick"},
  {"TMMBitmapButton", "btnFadeMode6", "FadeClientPanel", 132, 76, 28, 14, 5, 0, 166, -1, 4, 0, 0, 0,
   "OnClick=btnFadeModeClick"},

  // The lists' button rows: a strip under each deck list, and under the trees and the
  // file list a strip across the window whose file-list buttons stand under the file list.
  // The handlers are bound by name with the lists (the list index goes into Tag).
  {"TMMPanelFill", "ButtonClientPanel1", "", 0, 314, 324, 16},
  {"TMMBitmapButton", "btnPlayList1New", "ButtonClientPanel1", 4, 1, 26, 14, 0, 0, 185, -1, 4},
  {"TMMBitmapButton", "btnPlaylist1Load", "ButtonClientPanel1", 34, 1, 26, 14, 0, 0, 186, -1, 4},
  {"TMMBitmapButton", "btnPlayList1Save", "ButtonClientPanel1", 64, 1, 28, 14, 0, 0, mpListSave, -1, 4},
  {"TMMBitmapButton", "btnPlayList1Add", "ButtonClientPanel1", 94, 1, 26, 14, 0, 0, 187, -1, 4},
  {"TMMBitmapButton", "btnPlayList1Remove", "ButtonClientPanel1", 124, 1, 26, 14, 0, 0, 189, -1, 4},
  {"TMMBitmapButton", "btnPlayList1SelectAll", "ButtonClientPanel1", 154, 1, 26, 14, 0, 0, 190, -1, 4},
  {"TMMBitmapButton", "btnFileInfo1", "ButtonClientPanel1", 184, 1, 26, 14, 0, 0, 193, -1, 4},
  // Each list's status line (Tag the list): 16 characters at the right of its button row.
  {"TMMBitmapLabel", "labelStatus1", "ButtonClientPanel1", 212, 3, 110, 10, 0, 0, mpFontSmall, -1, 0, 0, 0, 0,
   StatusEvents},
  {"TMMPanelFill", "ButtonClientPanel2", "", 464, 314, 324, 16},
  {"TMMBitmapButton", "btnPlayList2New", "ButtonClientPanel2", 4, 1, 26, 14, 0, 0, 185, -1, 4},
  {"TMMBitmapButton", "btnPlayList2Load", "ButtonClientPanel2", 34, 1, 26, 14, 0, 0, 186, -1, 4},
  {"TMMBitmapButton", "btnPlayList2Save", "ButtonClientPanel2", 64, 1, 28, 14, 0, 0, mpListSave, -1, 4},
  {"TMMBitmapButton", "btnPlayList2Add", "ButtonClientPanel2", 94, 1, 26, 14, 0, 0, 187, -1, 4},
  {"TMMBitmapButton", "btnPlayList2Remove", "ButtonClientPanel2", 124, 1, 26, 14, 0, 0, 189, -1, 4},
  {"TMMBitmapButton", "btnPlayList2SelectAll", "ButtonClientPanel2", 154, 1, 26, 14, 0, 0, 190, -1, 4},
  {"TMMBitmapButton", "btnFileInfo2", "ButtonClientPanel2", 184, 1, 26, 14, 0, 0, 193, -1, 4},
  {"TMMBitmapLabel", "labelStatus2", "ButtonClientPanel2", 212, 3, 110, 10, 1, 0, mpFontSmall, -1, 0, 0, 0, 0,
   StatusEvents},
  // The explorer: the trees (left, with their slider) and the file list (right) with
  // their headers, made with the list views, and its button row at its bottom. It grows
  // over the lower place when that shows neither the mixer nor the ripper; the corner
  // image shows while it is enlarged. The file list's pre-listen strip stands in the row
  // under the trees.
  {"TMMPanelFill", "ExplorerPanel", "", 0, 332, 800, 106},
  {"TMMPanelFill", "ButtonClientPanel3", "ExplorerPanel", 0, 90, 800, 16},
  {"TMMBitmapListImage", "imgResizeCorner", "ButtonClientPanel3", 786, 2, 12, 12, 0, 0, 110, -1, 0, 0, 0, 0,
   "OnMouseDown=imgMainMouseDown;OnMouseMove=imgMainMouseMove;OnMouseUp=imgMainMouseUp"},
  // The row's buttons are one pixel wider than their pictures: so the switches and the
  // file list's 16-character status line still fit before the corner.
  {"TMMBitmapButton", "btnFileListNew", "ButtonClientPanel3", 200, 1, 26, 14, 0, 0, 185, -1, 4},
  {"TMMBitmapButton", "btnFileListAddFile", "ButtonClientPanel3", 227, 1, 26, 14, 0, 0, 187, -1, 4},
  {"TMMBitmapButton", "btnFileListAddDir", "ButtonClientPanel3", 254, 1, 26, 14, 0, 0, 188, -1, 4},
  {"TMMBitmapButton", "btnFileListRemoveFile", "ButtonClientPanel3", 281, 1, 26, 14, 0, 0, 189, -1, 4},
  {"TMMBitmapButton", "btnFileListSelectAll", "ButtonClientPanel3", 308, 1, 26, 14, 0, 0, 190, -1, 4},
  {"TMMBitmapButton", "btnFileListInvSelection", "ButtonClientPanel3", 335, 1, 26, 14, 0, 0, 191, -1, 4},
  {"TMMBitmapButton", "btnFileListSelectZero", "ButtonClientPanel3", 362, 1, 26, 14, 0, 0, 192, -1, 4},
  {"TMMBitmapButton", "btnFileInfo4", "ButtonClientPanel3", 389, 1, 26, 14, 0, 0, 193, -1, 4},
  {"TMMBitmapButton", "btnFileSortArchive", "ButtonClientPanel3", 416, 1, 26, 14, 0, 0, 194, -1, 4},
  {"TMMBitmapButton", "btnFileSearch", "ButtonClientPanel3", 443, 1, 26, 14, 0, 0, mpFileSearch, -1, 4, 0, 0, 0,
   "OnClick=btnFileSearchClick"},
  {"TMMBitmapLabel", "labelStatus4", "ButtonClientPanel3", 688, 3, 96, 10, 3, 0, mpFontSmall, -1, 0, 0, 0, 0,
   StatusEvents},

  // The ripper list's button row, under the list in the CD panel as the deck lists have
  // theirs; it shows with the panel's controls. The CD list's monitor strip ends it.
  {"TMMPanelFill", "ButtonClientPanel4", "RipperClientPanel", 8, 124, 408, 16},
  {"TMMBitmapButton", "btnPlayList3New", "ButtonClientPanel4", 4, 1, 26, 14, 0, 0, 185, -1, 4},
  {"TMMBitmapButton", "btnPlayList3Add", "ButtonClientPanel4", 34, 1, 26, 14, 0, 0, 187, -1, 4},
  {"TMMBitmapButton", "btnPlayList3Remove", "ButtonClientPanel4", 64, 1, 26, 14, 0, 0, 189, -1, 4},
  {"TMMBitmapButton", "btnPlayList3SelectAll", "ButtonClientPanel4", 94, 1, 26, 14, 0, 0, 190, -1, 4},
  {"TMMBitmapButton", "btnPlayList3InvSelection", "ButtonClientPanel4", 124, 1, 26, 14, 0, 0, 191, -1, 4},
  {"TMMBitmapButton", "btnPlayList3SelectZero", "ButtonClientPanel4", 154, 1, 26, 14, 0, 0, 192, -1, 4},
  {"TMMBitmapButton", "btnFileInfo3", "ButtonClientPanel4", 184, 1, 26, 14, 0, 0, 193, -1, 4},

  // The mixer strip of the lower panel: sampler, recorder and the sound card's inputs.
  {"TMMBitmapSlider", "SampleVolume2", "MixerPanel", 8, 20, 16, 100, 0, 0, 82, -1, 0, 0, 327680, 292000,
   "OnMouseDown=MixerSliderMouseDown"},
  {"TMMBitmapLabel", "labelVolumeIntSampler", "MixerPanel", 4, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelVolumeFloatSampler", "MixerPanel", 30, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "RecordVolume", "MixerPanel", 48, 20, 16, 100, 0, 0, 82, -1, 0, 0, 327680, 327680,
   "OnMouseDown=MixerSliderMouseDown"},
  {"TMMBitmapLabel", "labelVolumeIntRecord", "MixerPanel", 44, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelVolumeFloatRecord", "MixerPanel", 70, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapMixerSlider", "MicVolume", "MixerPanel", 88, 20, 16, 100, 0, 0, 82, -1, 0, 0, 48, 48,
   "OnChange=SliderMicVolumeChange;OnMouseDown=MixerSliderMouseDown"},
  {"TMMBitmapLabel", "labelVolumeIntMic", "MixerPanel", 84, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelVolumeFloatMic", "MixerPanel", 110, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapMixerSlider", "LineInVolume", "MixerPanel", 128, 20, 16, 100, 0, 0, 82, -1, 0, 0, 48, 48,
   "OnChange=SliderLineInVolumeChange;OnMouseDown=MixerSliderMouseDown"},
  {"TMMBitmapLabel", "labelVolumeIntLineIn", "MixerPanel", 124, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelVolumeFloatLineIn", "MixerPanel", 150, 4, 8, 10, 0, 0, mpFontLevel},

  // The sampler: nine pads on their own engine, the route and editor buttons, the
  // sampler's faders with their step images (repeated by RepeatTimer), its lamp and the
  // timer that opens the pads.
  {"TVIRurerFXChannel", "FXChannel1", "", 0, 0, 0, 0, 0},
  {"TVIRurerFXChannel", "FXChannel2", "", 0, 0, 0, 0, 1},
  {"TVIRurerFXChannel", "FXChannel3", "", 0, 0, 0, 0, 2},
  {"TVIRurerFXChannel", "FXChannel4", "", 0, 0, 0, 0, 3},
  {"TVIRurerFXChannel", "FXChannel5", "", 0, 0, 0, 0, 4},
  {"TVIRurerFXChannel", "FXChannel6", "", 0, 0, 0, 0, 5},
  {"TVIRurerFXChannel", "FXChannel7", "", 0, 0, 0, 0, 6},
  {"TVIRurerFXChannel", "FXChannel8", "", 0, 0, 0, 0, 7},
  {"TVIRurerFXChannel", "FXChannel9", "", 0, 0, 0, 0, 8},
  {"TTimer", "SampleTimer", "", 0, 0, 0, 0},
  {"TMMBitmapListImage", "DragTargetSampler", "MixerPanel", 176, 16, 110, 86, 0, 0, 156},
  {"TMMBitmapButton", "btnSample1", "MixerPanel", 178, 18, 34, 26, 0, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample2", "MixerPanel", 214, 18, 34, 26, 1, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample3", "MixerPanel", 250, 18, 34, 26, 2, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample4", "MixerPanel", 178, 46, 34, 26, 3, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample5", "MixerPanel", 214, 46, 34, 26, 4, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample6", "MixerPanel", 250, 46, 34, 26, 5, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample7", "MixerPanel", 178, 74, 34, 26, 6, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample8", "MixerPanel", 214, 74, 34, 26, 7, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSample9", "MixerPanel", 250, 74, 34, 26, 8, 0, 38, -1, 4},
  {"TMMBitmapButton", "btnSamplePlayA", "MixerPanel", 176, 106, 34, 14, 11, 0, 39, -1, 4},
  {"TMMBitmapButton", "btnSamplePlayB", "MixerPanel", 214, 106, 34, 14, 12, 0, 40, -1, 4},
  {"TMMBitmapButton", "btnSampleLoad", "MixerPanel", 252, 106, 34, 14, 10, 0, 41, -1, 4},
  {"TMMBitmapSlider", "SamplePanning", "MixerPanel", 176, 126, 110, 10, 0, 0, 92, -1, 0, -10000, 10000, 0},
  {"TMMBitmapListImage", "ledSampler", "MixerPanel", 294, 4, 16, 12, 0, 7, 106, -1, 4},
  {"TMMBitmapSlider", "SampleVolume", "MixerPanel", 294, 20, 16, 100, 0, 0, 82, -1, 0, 0, 327680, 327680},
  {"TMMBitmapListImage", "imgSampleVolumeStep1", "MixerPanel", 294, 122, 8, 8, 0, -1000, 154, -1, 0, 0, 0, 0, SampleVolumeStepEvents},
  {"TMMBitmapListImage", "imgSampleVolumeStep2", "MixerPanel", 302, 122, 8, 8, 0, 1000, 155, -1, 0, 0, 0, 0, SampleVolumeStepEvents},
  {"TMMBitmapSlider", "SamplePitch", "MixerPanel", 316, 20, 16, 100, 0, 0, 82, -1, 0, -80, 80, 0},
  {"TMMBitmapListImage", "imgSamplerPitchStep1", "MixerPanel", 316, 122, 8, 8, 0, -1, 154, -1, 0, 0, 0, 0, SamplerPitchStepEvents},
  {"TMMBitmapListImage", "imgSamplerPitchStep2", "MixerPanel", 324, 122, 8, 8, 0, 1, 155, -1, 0, 0, 0, 0, SamplerPitchStepEvents},
  // The mixer's meters: decks 1 to 3, the sampler, the master and the monitor.
  {"TMMLevel", "Level_L1_2", "MixerPanel", 340, 20, 6, 101, 0},
  {"TMMLevel", "Level_R1_2", "MixerPanel", 347, 20, 6, 101, 0},
  {"TMMLevel", "Level_L2_2", "MixerPanel", 358, 20, 6, 101, 1},
  {"TMMLevel", "Level_R2_2", "MixerPanel", 365, 20, 6, 101, 1},
  {"TMMLevel", "Level_L3_2", "MixerPanel", 376, 20, 6, 101, 2},
  {"TMMLevel", "Level_R3_2", "MixerPanel", 383, 20, 6, 101, 2},
  {"TMMLevel", "Level_L_S", "MixerPanel", 394, 20, 6, 101},
  {"TMMLevel", "Level_R_S", "MixerPanel", 401, 20, 6, 101},
  {"TMMLevel", "Level_L_Master", "MixerPanel", 412, 20, 6, 101},
  {"TMMLevel", "Level_R_Master", "MixerPanel", 419, 20, 6, 101},
  {"TMMLevel", "Level_L_Monitor", "MixerPanel", 430, 20, 6, 101},
  {"TMMLevel", "Level_R_Monitor", "MixerPanel", 437, 20, 6, 101},

  // The equaliser panel (sharing its place with the recorder) and the three deck
  // equalisers; the dynamics panel (sharing the mixer's place) and players A's and B's
  // gain controls. Both panels start hidden.
  {"TMMEqualizer", "EQ1", "", 0, 0, 0, 0, 0},
  {"TMMEqualizer", "EQ2", "", 0, 0, 0, 0, 1},
  {"TMMEqualizer", "EQ3", "", 0, 0, 0, 0, 2},
  {"TMMAGC", "AGC1", "", 0, 0, 0, 0},
  {"TMMAGC", "AGC2", "", 0, 0, 0, 0},
  {"TMMPanelFill", "EQPanel", "MixerClientPanel", 0, 0, 336, 160},
  {"TMMBitmapSlider", "EQSlider1", "EQPanel", 8, 20, 14, 90, 0, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider2", "EQPanel", 28, 20, 14, 90, 1, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider3", "EQPanel", 48, 20, 14, 90, 2, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider4", "EQPanel", 68, 20, 14, 90, 3, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider5", "EQPanel", 88, 20, 14, 90, 4, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider6", "EQPanel", 108, 20, 14, 90, 5, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider7", "EQPanel", 128, 20, 14, 90, 6, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider8", "EQPanel", 148, 20, 14, 90, 7, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider9", "EQPanel", 168, 20, 14, 90, 8, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider10", "EQPanel", 188, 20, 14, 90, 9, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider11", "EQPanel", 208, 20, 14, 90, 10, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider12", "EQPanel", 228, 20, 14, 90, 11, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider13", "EQPanel", 248, 20, 14, 90, 12, 0, 94, -1, 0, -120, 120, 0},
  {"TMMBitmapSlider", "EQSlider14", "EQPanel", 268, 20, 14, 90, 13, 0, 94, -1, 0, -120, 120, 0},
  // The edited equaliser's response under its sliders: a left click resets them, a right
  // click opens the equaliser's menu.
  {"TMMDIBControl", "EQResponse", "EQPanel", 8, 114, 274, 22, 0, 5, -1, -1, 0, 0, 0, 0,
   "OnClear=DIBClearBackground;OnDrawDIB=EQResponseDrawDIB"},
  {"TMMBitmapButton", "btnEQPlayer1", "EQPanel", 8, 140, 48, 14, 0, 0, 42, -1, 4},
  {"TMMBitmapButton", "btnEQPlayer2", "EQPanel", 60, 140, 48, 14, 1, 0, 43, -1, 4},
  {"TMMBitmapButton", "btnEQPlayer3", "EQPanel", 112, 140, 48, 14, 2, 0, 44, -1, 4},
  {"TMMBitmapButton", "btnEQOn", "EQPanel", 180, 140, 48, 14, 0, 0, 45, -1, 4},
  {"TMMBitmapButton", "btnEQReset", "EQPanel", 232, 140, 48, 14, 0, 0, 46, -1, 4},
  {"TMMBitmapListImage", "ledOverflow", "EQPanel", 290, 141, 12, 12, 0, 0, 107, -1, 2},
  // The record panel, in the equaliser's place: the record time, the balance, and the
  // monitor, record, stop and voice-activation buttons with their lamps.
  {"TMMPanelFill", "RecordPanel", "MixerClientPanel", 0, 0, 336, 160},
  {"TMMBitmapLabel", "ledRecTimeHour", "RecordPanel", 8, 8, 24, 20, 0, 0, mpFontRecTime},
  {"TMMBitmapLabel", "ledRecTimeMin", "RecordPanel", 36, 8, 24, 20, 0, 0, mpFontRecTime},
  {"TMMBitmapLabel", "ledRecTimeSec", "RecordPanel", 64, 8, 24, 20, 0, 0, mpFontRecTime},
  {"TMMBitmapLabel", "ledRecTimeMSec", "RecordPanel", 92, 8, 12, 20, 0, 0, mpFontRecTime},
  {"TMMBitmapSlider", "RecordPanning", "RecordPanel", 8, 90, 120, 14, 0, 0, 90, -1, 0, -16384, 16384, 0},
  {"TMMBitmapButton", "btnRecordMonitor", "RecordPanel", 8, 120, 48, 14, 0, 0, 47, -1, 4},
  {"TMMBitmapButton", "btnRecord", "RecordPanel", 60, 120, 48, 14, 0, 0, 48, -1, 4},
  {"TMMBitmapButton", "btnRecordStop", "RecordPanel", 112, 120, 48, 14, 0, 0, 50, -1, 4},
  {"TMMBitmapListImage", "ledRecordState", "RecordPanel", 164, 121, 12, 12, 0, 0, 107, -1, 2},
  {"TMMBitmapButton", "btnVoiceActivated", "RecordPanel", 200, 120, 48, 14, 0, 0, 51, -1, 4},
  {"TMMBitmapListImage", "ledVoiceActivated", "RecordPanel", 252, 121, 12, 12, 0, 0, 108, -1, 2},
  // The record level, left and right, fed by the recorder's connector.
  {"TMMLevel", "Level_L_Record", "RecordPanel", 308, 8, 6, 101},
  {"TMMLevel", "Level_R_Record", "RecordPanel", 316, 8, 6, 101},
  {"TMMPanelFill", "DynamicsPanel", "MixerClientPanel", 336, 0, 464, 160},
  {"TMMBitmapListImage", "imgResizeCorner4", "DynamicsPanel", 450, 146, 12, 12, 0, 0, 110, -1, 0, 0, 0, 0,
   "OnMouseDown=imgMainMouseDown;OnMouseMove=imgMainMouseMove;OnMouseUp=imgMainMouseUp"},
  {"TMMBitmapLabel", "labelInputGainInt", "DynamicsPanel", 8, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelInputGainFloat", "DynamicsPanel", 34, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "SliderAGCInputGain", "DynamicsPanel", 16, 18, 16, 100, 0, 0, 82, -1, 0, -120, 120, 0},
  {"TMMBitmapLabel", "labelThresholdInt", "DynamicsPanel", 48, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelThresholdFloat", "DynamicsPanel", 74, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "sliderAGCThreshold", "DynamicsPanel", 56, 18, 16, 100, 0, 0, 82, -1, 0, -600, 0, -420},
  {"TMMBitmapLabel", "labelTargetInt", "DynamicsPanel", 88, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelTargetFloat", "DynamicsPanel", 114, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "sliderAGCTarget", "DynamicsPanel", 96, 18, 16, 100, 0, 0, 82, -1, 0, -210, -30, -150},
  {"TMMBitmapLabel", "labelScopeInt", "DynamicsPanel", 128, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelScopeFloat", "DynamicsPanel", 154, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "sliderAGCScope", "DynamicsPanel", 136, 18, 16, 100, 0, 0, 82, -1, 0, 0, 210, 150},
  {"TMMBitmapLabel", "labelAttack", "DynamicsPanel", 168, 4, 24, 10, 0, 0, mpFontSmall},
  {"TMMBitmapSlider", "sliderAGCAttack", "DynamicsPanel", 176, 18, 16, 100, 0, 0, 82, -1, 0, 1, 37, 10},
  {"TMMBitmapLabel", "labelRelease", "DynamicsPanel", 208, 4, 24, 10, 0, 0, mpFontSmall},
  {"TMMBitmapSlider", "sliderAGCRelease", "DynamicsPanel", 216, 18, 16, 100, 0, 0, 82, -1, 0, 1, 37, 26},
  {"TMMBitmapLabel", "labelLimiterInt", "DynamicsPanel", 248, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelLimiterFloat", "DynamicsPanel", 274, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "sliderAGCLimiter", "DynamicsPanel", 256, 18, 16, 100, 0, 0, 82, -1, 0, -180, 0, 0},
  {"TMMBitmapLabel", "labelOutputGainInt", "DynamicsPanel", 288, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelOutputGainFloat", "DynamicsPanel", 314, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMBitmapSlider", "sliderAGCOutputGain", "DynamicsPanel", 296, 18, 16, 100, 0, 0, 82, -1, 0, -120, 120, 0},
  {"TMMBitmapButton", "btnAGCPreset1", "DynamicsPanel", 8, 126, 28, 14, 0, 0, 52, -1, 4},
  {"TMMBitmapListImage", "imgAGCPreset1", "DynamicsPanel", 38, 128, 8, 8, 0, 0, 109, -1, 2},
  {"TMMBitmapButton", "btnAGCPreset2", "DynamicsPanel", 48, 126, 28, 14, 1, 0, 53, -1, 4},
  {"TMMBitmapListImage", "imgAGCPreset2", "DynamicsPanel", 78, 128, 8, 8, 1, 0, 109, -1, 2},
  {"TMMBitmapButton", "btnAGCPreset3", "DynamicsPanel", 88, 126, 28, 14, 2, 0, 54, -1, 4},
  {"TMMBitmapListImage", "imgAGCPreset3", "DynamicsPanel", 118, 128, 8, 8, 2, 0, 109, -1, 2},
  {"TMMBitmapButton", "btnAGCPreset4", "DynamicsPanel", 128, 126, 28, 14, 3, 0, 55, -1, 4},
  {"TMMBitmapListImage", "imgAGCPreset4", "DynamicsPanel", 158, 128, 8, 8, 3, 0, 109, -1, 2},
  {"TMMBitmapButton", "btnAGCPreset5", "DynamicsPanel", 168, 126, 28, 14, 4, 0, 56, -1, 4},
  {"TMMBitmapListImage", "imgAGCPreset5", "DynamicsPanel", 198, 128, 8, 8, 4, 0, 109, -1, 2},
  {"TMMBitmapButton", "btnAGCEnable", "DynamicsPanel", 340, 126, 40, 14, 0, 0, 57, -1, 4},
  {"TMMBitmapListImage", "imgAGCEnabled", "DynamicsPanel", 384, 128, 8, 8, 0, 0, 109, -1, 2},
  {"TMMLevel", "AGCLevel", "DynamicsPanel", 340, 18, 8, 100},
  {"TMMLevel", "LimitLevel", "DynamicsPanel", 352, 18, 8, 100},
  {"TMMBitmapLabel", "labelAGCLevelInt", "DynamicsPanel", 332, 4, 18, 10, 0, 0, mpFontSmall},
  {"TMMBitmapLabel", "labelLimitLevelInt", "DynamicsPanel", 352, 4, 18, 10, 0, 0, mpFontSmall},
  // The dynamics' input and output levels with their held extremes in dB.
  {"TMMLevel", "AGCInputLevel", "DynamicsPanel", 380, 18, 6, 101},
  {"TMMBitmapLabel", "labelInputLevelInt", "DynamicsPanel", 374, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelInputLevelFloat", "DynamicsPanel", 400, 4, 8, 10, 0, 0, mpFontLevel},
  {"TMMLevel", "AGCOutputLevel", "DynamicsPanel", 424, 18, 6, 101},
  {"TMMBitmapLabel", "labelOutputLevelInt", "DynamicsPanel", 418, 4, 24, 10, 0, 0, mpFontLevel},
  {"TMMBitmapLabel", "labelOutputLevelFloat", "DynamicsPanel", 444, 4, 8, 10, 0, 0, mpFontLevel},
  // Output routing (Tag: the output index), the decks' function buttons and the strips'
  // analyser and oscilloscope at the visual image's place.
  {"TMMBitmapButton", "btnMonitorSampler", "MixerPanel", 184, 140, 32, 16, 3, 0, 58, -1, 5},
  {"TMMBitmapButton", "btnMuteSampler", "MixerPanel", 220, 140, 32, 16, 3, 0, 29, -1, 4},
  {"TMMBitmapButton", "btnMuteMaster", "FadeClientPanel", 4, 165, 24, 12, 4, 0, 59, -1, 4},
  {"TMMBitmapButton", "btnMuteMonitor", "FadeClientPanel", 100, 165, 24, 12, 5, 0, 59, -1, 4},
  {"TMMBitmapButton", "btn_A#", "PanelDeck#", 112, 156, 24, 16, 0, 0, 60, -1, 4},
  {"TMMBitmapButton", "btn_B#", "PanelDeck#", 140, 156, 24, 16, 0, 0, 61, -1, 4},
  {"TMMBitmapButton", "btn_C#", "PanelDeck#", 168, 156, 24, 16, 0, 0, 62, -1, 4},
  // The display under the title line: each mode fills its box.
  {"TMMSpectrum", "Spectrum#", "PanelDeck#", 8, 22, 164, 40, 0},
  {"TMMOscope", "Oscope#", "PanelDeck#", 8, 22, 164, 40, 0},
  // The meters, left over right, each a third of the box high.
  {"TMMLevel", "Level_L#", "PanelDeck#", 8, 26, 164, 13, 0},
  {"TMMLevel", "Level_R#", "PanelDeck#", 8, 45, 164, 13, 0},
  // The monitor (pre-listen) player and its strips: previous, play, stop and next, the
  // position, the minutes and seconds, and the level bar. Strips 1..3 belong to the deck
  // lists (deck 3's is the ripper list), strip 4 to the file list.
  {"TVIRurerFileChannel", "AudioMonitor", "", 0, 0, 0, 0},
  {"TMMBitmapButton", "btnPrevMonitor#", "PanelDeck#", 112, 176, 14, 14, 0, 0, 63, -1, 4},
  {"TMMBitmapButton", "btnPlayMonitor#", "PanelDeck#", 126, 176, 14, 14, 0, 0, 64, -1, 4},
  {"TMMBitmapButton", "btnStopMonitor#", "PanelDeck#", 140, 176, 14, 14, 0, 0, 65, -1, 4},
  {"TMMBitmapButton", "btnNextMonitor#", "PanelDeck#", 154, 176, 14, 14, 0, 0, 66, -1, 4},
  {"TMMBitmapSlider", "PosSliderMonitor#", "PanelDeck#", 170, 178, 40, 10, 0, 0, 96, -1, 0},
  {"TMMBitmapLabel", "labelMinMonitor#", "PanelDeck#", 212, 178, 12, 10, 0, 0, mpFontSmall},
  {"TMMBitmapLabel", "labelColMonitor#", "PanelDeck#", 224, 178, 4, 10, 0, 0, mpFontSmall},
  {"TMMBitmapLabel", "labelSecMonitor#", "PanelDeck#", 228, 178, 12, 10, 0, 0, mpFontSmall},
  {"TMMBitmapListImage", "imgMonitorLevel#", "PanelDeck#", 240, 176, 10, 14, 0, 0, 157},
  {"TMMLevel", "LevelMonitor#", "PanelDeck#", 241, 177, 8, 12, 0},
  {"TMMBitmapButton", "btnPrevMonitor4", "ButtonClientPanel3", 56, 1, 14, 14, 3, 0, 63, -1, 4},
  {"TMMBitmapButton", "btnPlayMonitor4", "ButtonClientPanel3", 70, 1, 14, 14, 3, 0, 64, -1, 4},
  {"TMMBitmapButton", "btnStopMonitor4", "ButtonClientPanel3", 84, 1, 14, 14, 3, 0, 65, -1, 4},
  {"TMMBitmapButton", "btnNextMonitor4", "ButtonClientPanel3", 98, 1, 14, 14, 3, 0, 66, -1, 4},
  {"TMMBitmapSlider", "PosSliderMonitor4", "ButtonClientPanel3", 114, 3, 30, 10, 3, 0, 98},
  {"TMMBitmapLabel", "labelMinMonitor4", "ButtonClientPanel3", 146, 3, 12, 10, 3, 0, mpFontSmall},
  {"TMMBitmapLabel", "labelColMonitor4", "ButtonClientPanel3", 158, 3, 4, 10, 3, 0, mpFontSmall},
  {"TMMBitmapLabel", "labelSecMonitor4", "ButtonClientPanel3", 162, 3, 12, 10, 3, 0, mpFontSmall},
  {"TMMBitmapListImage", "imgMonitorLevel4", "ButtonClientPanel3", 174, 1, 10, 14, 3, 0, 157},
  {"TMMLevel", "LevelMonitor4", "ButtonClientPanel3", 175, 2, 8, 12, 3},

  // The panel switches. The lists stay in view on this window: the tree switch stands
  // under the trees and the lower place's switches, info and web site at the end of the
  // file-list buttons; each lower panel carries the switches that lead away from it.
  {"TMMBitmapButton", "btnGroups", "ButtonClientPanel3", 4, 1, 44, 14, 0, 0, 169, -1, 4, 0, 0, 0, "OnClick=btnGroupsClick"},
  {"TMMBitmapButton", "btnFiles", "ButtonClientPanel3", 471, 1, 42, 14, 0, 0, 170, -1, 4, 0, 0, 0, "OnClick=btnFilesClick"},
  {"TMMBitmapButton", "btnMixer", "ButtonClientPanel3", 514, 1, 42, 14, 0, 0, 171, -1, 4, 0, 0, 0, "OnClick=btnMixerClick"},
  {"TMMBitmapButton", "btnRipper", "ButtonClientPanel3", 557, 1, 42, 14, 0, 0, 172, -1, 4, 0, 0, 0, "OnClick=btnRipperClick"},
  {"TMMBitmapButton", "btnAbout1", "ButtonClientPanel3", 600, 1, 42, 14, 0, 0, 173, -1, 4, 0, 0, 0, "OnClick=btnAboutClick"},
  {"TMMBitmapButton", "btnWEB", "ButtonClientPanel3", 643, 1, 42, 14, 0, 0, 174, -1, 4, 0, 0, 0, "OnClick=btnWEBClick"},
  // The CD panel's drive buttons: eject, then the three actions, whose pictures the mode
  // changes (copy, database query and encoding; write, test write and erase); under the
  // list the mode switches, whose lamps the CD panel makes.
  {"TMMBitmapButton", "btnEject", "RipperClientPanel", 224, 5, 28, 16, 0, 0, 128, -1, 4},
  {"TMMBitmapButton", "btnCopy", "RipperClientPanel", 256, 5, 40, 16, 0, 0, 137, -1, 4},
  {"TMMBitmapButton", "btnCDDB", "RipperClientPanel", 300, 5, 40, 16, 0, 0, 138, -1, 4},
  {"TMMBitmapButton", "btnEncode", "RipperClientPanel", 344, 5, 40, 16, 0, 0, 139, -1, 4},
  {"TMMBitmapButton", "btnRipperMode1", "RipperClientPanel", 8, 143, 40, 14, 0, 0, 129, -1, 4},
  {"TMMBitmapButton", "btnRipperMode2", "RipperClientPanel", 64, 143, 40, 14, 1, 0, 130, -1, 4},
  {"TMMBitmapButton", "btnRipperMode3", "RipperClientPanel", 120, 143, 40, 14, 2, 0, 132, -1, 4},
  // On the CD panel, after its mode buttons (Tag2 1: the files switch leaves the ripper).
  {"TMMBitmapButton", "btnFiles2", "RipperClientPanel", 292, 143, 18, 14, 0, 1, 175, -1, 4, 0, 0, 0, "OnClick=btnFilesClick"},
  {"TMMBitmapButton", "btnMixer2", "RipperClientPanel", 312, 143, 18, 14, 0, 0, 176, -1, 4, 0, 0, 0, "OnClick=btnMixerClick"},
  {"TMMBitmapButton", "btnRipper2", "RipperClientPanel", 332, 143, 18, 14, 0, 0, 177, -1, 4, 0, 0, 0, "OnClick=btnRipperClick"},
  {"TMMBitmapButton", "btnAbout2", "RipperClientPanel", 352, 143, 18, 14, 0, 0, 178, -1, 4, 0, 0, 0, "OnClick=btnAboutClick"},
  {"TMMBitmapButton", "btnWEB2", "RipperClientPanel", 372, 143, 18, 14, 0, 0, 179, -1, 4, 0, 0, 0, "OnClick=btnWEBClick"},
  // Under the mixer strip; the dynamics switch shows whether the gain control is on.
  {"TMMBitmapButton", "btnFiles3", "MixerPanel", 8, 142, 40, 14, 0, 0, 121, -1, 4, 0, 0, 0, "OnClick=btnFilesClick"},
  {"TMMBitmapButton", "btnRipper3", "MixerPanel", 52, 142, 40, 14, 0, 0, 122, -1, 4, 0, 0, 0, "OnClick=btnRipperClick"},
  {"TMMBitmapButton", "btnEnableDynamics", "MixerPanel", 96, 142, 40, 14, 0, 0, 123, -1, 4, 0, 0, 0,
   "OnClick=btnEnableDynamicsClick"},
  {"TMMBitmapButton", "btnAbout3", "MixerPanel", 140, 142, 40, 14, 0, 0, 124, -1, 4, 0, 0, 0, "OnClick=btnAboutClick"},
  // The lower panels' corners: the mixer's and the dynamics panel's move the window like
  // the explorer's; the ripper panel's only shows the sizing cursor.
  {"TMMBitmapListImage", "imgResizeCorner2", "MixerPanel", 450, 146, 12, 12, 0, 0, 110, -1, 0, 0, 0, 0,
   "OnMouseDown=imgMainMouseDown;OnMouseMove=imgMainMouseMove;OnMouseUp=imgMainMouseUp"},
  {"TMMBitmapListImage", "imgResizeCorner3", "RipperClientPanel", 410, 146, 12, 12, 0, 0, 110, -1},
  // The CD list's status line, in the switch row between the mode and panel buttons.
  {"TMMBitmapLabel", "labelStatus3", "RipperClientPanel", 170, 145, 110, 10, 2, 0, mpFontSmall, -1, 0, 0, 0, 0,
   StatusEvents},
  {"TMMBitmapButton", "btnDynamicsMixer", "DynamicsPanel", 220, 126, 40, 14, 0, 0, 125, -1, 4, 0, 0, 0,
   "OnClick=btnDynamicsMixerClick"},
  {"TMMBitmapButton", "btnSwitchToRecord", "EQPanel", 290, 20, 40, 14, 0, 0, 126, -1, 4, 0, 0, 0,
   "OnClick=btnEQRecordClick"},
  {"TMMBitmapButton", "btnSwitchToEQ", "RecordPanel", 270, 140, 40, 14, 0, 0, 127, -1, 4, 0, 0, 0,
   "OnClick=btnEQRecordClick"},
};
// clang-format on

// Deck 3 stands in the CD panel's 160 rows: its faders go right of its display and
// read-outs, the rows under its switches close up, and its monitor strip ends the CD
// list's button row.
struct TDeckThreePlace {
  const char* Name;
  const char* Parent;  // nullptr: the deck's panel
  int32_t Left, Top;
};
constexpr TDeckThreePlace DeckThreePlaces[] = {
    {"VolumeSlider#", nullptr, 336, 8},
    {"PitchSlider#", nullptr, 356, 8},
    {"labelVolumeIntPlayer#", nullptr, 338, 114},
    {"labelVolumeFloatPlayer#", nullptr, 362, 114},
    {"btnSeekBackward#", nullptr, 8, 136},
    {"btnSeekForward#", nullptr, 40, 136},
    {"btn_A#", nullptr, 72, 136},
    {"btn_B#", nullptr, 100, 136},
    {"btn_C#", nullptr, 128, 136},
    {"PanningSlider#", nullptr, 158, 138},
    {"btnPitchBendDown#", nullptr, 266, 136},
    {"btnPitchBendUp#", nullptr, 290, 136},
    {"btnPrevMonitor#", "ButtonClientPanel4", 230, 1},
    {"btnPlayMonitor#", "ButtonClientPanel4", 244, 1},
    {"btnStopMonitor#", "ButtonClientPanel4", 258, 1},
    {"btnNextMonitor#", "ButtonClientPanel4", 272, 1},
    {"PosSliderMonitor#", "ButtonClientPanel4", 288, 3},
    {"labelMinMonitor#", "ButtonClientPanel4", 330, 3},
    {"labelColMonitor#", "ButtonClientPanel4", 342, 3},
    {"labelSecMonitor#", "ButtonClientPanel4", 346, 3},
    {"imgMonitorLevel#", "ButtonClientPanel4", 360, 1},
    {"LevelMonitor#", "ButtonClientPanel4", 361, 2},
};

std::string WithDeck(const std::string& S, int32_t Deck) {
  std::string R = S;
  for (char& C : R)
    if (C == '#') C = char('0' + Deck);
  return R;
}

}  // namespace

const std::vector<TLayoutEntry>& MainLayoutTable() { return Table; }

std::vector<TLayoutItem> MainLayoutItems() {
  std::vector<TLayoutItem> Items;
  for (const TLayoutEntry& E : Table) {
    std::string Name = E.Name;
    bool PerDeck = Name.find('#') != std::string::npos;
    for (int32_t Deck = 1; Deck <= (PerDeck ? (E.DecksOneTwo ? 2 : 3) : 1); ++Deck) {
      TLayoutItem I;
      I.Class = E.Class;
      I.Name = PerDeck ? WithDeck(Name, Deck) : Name;
      I.Parent = PerDeck ? WithDeck(E.Parent, Deck) : E.Parent;
      I.Bounds = TRect{E.Left, E.Top, E.Left + E.Width, E.Top + E.Height};
      if (PerDeck && Deck == 3)
        for (const TDeckThreePlace& P : DeckThreePlaces)
          if (Name == P.Name) {
            I.Bounds = TRect{P.Left, P.Top, P.Left + E.Width, P.Top + E.Height};
            if (P.Parent) I.Parent = P.Parent;
          }
      // Deck rows carry their deck index (0..2) in Tag.
      I.Tag = PerDeck ? Deck - 1 : E.Tag;
      I.Tag2 = E.Tag2;
      I.BitmapIndex = E.BitmapIndex;
      I.BackIndex = E.BackIndex;
      I.Glyphs = E.Glyphs;
      I.Min = E.Min;
      I.Max = E.Max;
      I.Default = E.Default;
      I.Events = E.Events;
      Items.push_back(std::move(I));
    }
  }
  return Items;
}

bool MainLayoutRect(const std::string& Name, TRect& Rect) {
  std::vector<TLayoutItem> Items = MainLayoutItems();
  auto Find = [&](const std::string& N) -> const TLayoutItem* {
    for (const TLayoutItem& I : Items)
      if (I.Name == N) return &I;
    return nullptr;
  };
  const TLayoutItem* Item = Find(Name);
  if (!Item) return false;
  Rect = Item->Bounds;
  for (const TLayoutItem* P = Find(Item->Parent); P; P = Find(P->Parent)) {
    Rect.left += P->Bounds.left;
    Rect.right += P->Bounds.left;
    Rect.top += P->Bounds.top;
    Rect.bottom += P->Bounds.top;
  }
  return true;
}
