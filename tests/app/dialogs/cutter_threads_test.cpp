// The cutter while it plays: its locator and restart timers and the output's events run
// on their threads while the main thread plays, stops, scrubs, drags the markers, moves
// the locator by keys and switches the loop. The play range follows each drag and the
// window ends stopped with its markers in order; the thread sanitizer watches the rest.
#include <algorithm>

#include "CutterTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMWEdit.h"
#include "devices/MMDSOut.h"
#include "win/Windows.h"

namespace {

using cuttertest::Cut;
using regiontest::WriteWav;

class CutterThreads : public cuttertest::TCutterTest {};

TEST_F(CutterThreads, PlayScrubDragAndKeysWhileTheTimersRun) {
  const std::string Song = Path("song.wav");
  const int32_t Total = 44100 * 8;
  WriteWav(Song, Total);
  Load(Song, 0, 44100 * 6, {}, {Cut(44100 * 2, 22050), Cut(44100 * 2 + 22050, 4410)});
  Form->SetPitch(0);
  TMMCustomMarkerPanel* P = Form->CutterView;
  // Read on the main thread as the window does, while the timers write it.
  int64_t Seen = 0;
  auto readLocator = [&] { Seen += Form->LocatorPanel->Locator(); };
  for (int32_t Round = 0; Round < 8; ++Round) {
    SCOPED_TRACE(Round);
    if (!Form->Playing()) Form->btnPlayClick(nullptr);
    DelayMs(30, true);
    readLocator();
    // Scrubbing: held a moment, then let go.
    const int32_t X = P->PosToPixel(44100 * (1 + Round % 5));
    Form->PanelMouseDown(P, mbLeft, TShiftState(), X, 20);
    for (int32_t T = 0; T < 8; ++T) {
      DelayMs(10, true);
      readLocator();
    }
    Form->PanelMouseUp(P, mbLeft, TShiftState(), X, 20);
    // Marker B dragged while the timers run.
    const int32_t To = P->PosToPixel(44100 * (4 + Round % 3));
    Form->PanelMouseDown(P, mbLeft, TShiftState(), P->PosToPixel(P->MarkerB()), 20);
    Form->PanelMouseMove(P, TShiftState(), (P->PosToPixel(P->MarkerB()) + To) / 2, 20);
    DelayMs(10, true);
    Form->PanelMouseMove(P, TShiftState(), To, 20);
    Form->PanelMouseUp(P, mbLeft, TShiftState(), To, 20);
    EXPECT_EQ(Form->EditWave->GetPlayEnd(), P->MarkerB());
    // The locator keys and the loop switch.
    for (WORD K : {WORD(VK_RIGHT), WORD(VK_LEFT), WORD(VK_RIGHT), WORD(VK_BACK)}) {
      WORD Key = K;
      Form->FormKeyDown(Form.get(), Key, TShiftState());
      DelayMs(5, true);
      readLocator();
    }
    Form->btnLoop->SetDown(Round % 2 == 0);
    Form->btnLoopClick(nullptr);
    DelayMs(40, true);
    readLocator();
    if (Round % 3 == 2) Form->btnStopClick(nullptr);
  }
  Form->btnStopClick(nullptr);
  for (int32_t I = 0; I < 500 && Form->Playing(); ++I) DelayMs(10, true);
  EXPECT_FALSE(Form->Playing());
  EXPECT_GE(P->MarkerA(), 0);
  EXPECT_LE(P->MarkerB(), Total);
  EXPECT_LE(P->MarkerA(), P->MarkerB());
}

}  // namespace
