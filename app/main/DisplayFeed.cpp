// The display timer and the decks' display feed: on its own thread, every tick moves the
// time digits, the play lamps during seeks, the preload gauges and the level meters. It
// waits for nothing on the main thread, so the window can stop it and wait for a tick.
// Then the strips' visual modes, which decide what of a deck's display is fed.
#include "DisplayFeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Desk.h"
#include "HW.h"
#include "LevelLabels.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMPlugIn.h"
#include "displays/MMSpectr.h"
#include "dsp/MMBPM.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "wave/MMPCMSup.h"
#include "winmm/MMTimer.h"

// Reads each deck's channel on a timer tick and carries the values to the meters, displays, labels
// and remote units. MakeStatusTimer must run first, since it creates the timer and looks up the
// controls. Each tick, StatusTimerTimer takes a deck's lock and calls UpdateVisuals, which passes
// levels to ShowLevels, sample blocks to FeedDeckDisplays and, with the mixer open, figures to one
// of two meter feeds. The last deck's pass sums output levels that the earlier passes stored.
// VisualMode decides which display is visible, and the feed goes by that visibility.
int32_t CompensatedLevel(int32_t Value, double NormalizeGain) {
  // A first-order compensation of the normalisation gain, so that the meters show the
  // title's own level.
  return int32_t(std::clamp(std::nearbyint(Value * (2 - NormalizeGain)), -32768.0, 32767.0));
}

TDisplayFeed::TDisplayFeed(TWindowPort& Window, TDesk& Desk, std::unique_ptr<TDisplayFeedHost> Host)
    : FWindow(Window), FDesk(Desk), FHost(std::move(Host)) {}

TDisplayFeed::~TDisplayFeed() = default;

// The timer is made disabled and is still so when the controls are bound, so no tick from it can
// meet half-filled pointers. Nothing here enables it.
void TDisplayFeed::MakeStatusTimer() {
  StatusTimer = new TMMHiTimer(&FHost->Window());
  StatusTimer->SetEnabled(false);
  // The callback runs on the timer's own thread and is not synchronized with the main one. That is
  // why StatusTimerTimer has to take each deck's lock itself.
  StatusTimer->SetCallBackMode(cmThread);
  StatusTimer->SetSynchronize(false);
  StatusTimer->SetWaitForTerminate(true);
  StatusTimer->SetPriority(tpHigher);
  StatusTimer->SetInterval(40);
  StatusTimer->SetOnTimer(TNotifyEvent(this, &TDisplayFeed::StatusTimerTimer));
  BindDisplayFeed();
}

// Needs the timer from MakeStatusTimer. 25 ms gives 40 ticks a second and 50 ms gives 20.
// Everything counted in ticks stretches with it: the mirror's every fourth tick comes after 100 ms
// or 200 ms.
void TDisplayFeed::SetAggressiveRefresh(bool On) {
  AppSettings.AggressiveRefresh = On;
  StatusTimer->SetPriority(On ? tpHigher : tpNormal);
  StatusTimer->SetInterval(On ? 25 : 50);
}

void TDisplayFeed::ShowPreload(int32_t Deck, int32_t Percent) {
  TDeckView& P = FDesk.Decks[Deck]->View();
  // An unchanged percentage returns here, so neither the gauge nor the remote mirror is bothered
  // on each tick. A deck without a gauge sends nothing to the mirror either.
  if (!P.ledPreload || P.ledPreload->Progress() == Percent) return;
  P.ledPreload->SetProgress(Percent);
  FDesk.Mirror->ShowPreload(Deck, true);
}

// Looks each control up once and keeps the pointer, so that ticks need no search by name. A
// control that is absent or of another class leaves a null pointer, which the feeding code has to
// test for.
void TDisplayFeed::BindDisplayFeed() {
  auto Level = [this](const std::string& Name) { return dynamic_cast<TMMLevel*>(FWindow.MainComponent(Name)); };
  auto Label = [this](const char* Name) { return dynamic_cast<TMMBitmapLabel*>(FWindow.MainComponent(Name)); };
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckFeed& F = DeckFeed[D];
    // Control names count decks from 1: deck 0 gets Level_L1 for its strip and Level_L1_2 for its
    // second pair, the one fed by FeedMixerMeters.
    const std::string n = std::to_string(D + 1);
    F.LevelL = Level("Level_L" + n);
    F.LevelR = Level("Level_R" + n);
    F.LevelL2 = Level("Level_L" + n + "_2");
    F.LevelR2 = Level("Level_R" + n + "_2");
    F.Spectrum = dynamic_cast<TMMSpectrum*>(FWindow.MainComponent("Spectrum" + n));
    F.Oscope = dynamic_cast<TMMOscope*>(FWindow.MainComponent("Oscope" + n));
    // The block buffer is sized once from the spectrum's FFT length at this moment.
    // FeedDeckDisplays refuses a block larger than this, so a later, longer FFT would need the
    // buffer sized again.
    F.VisualBuffer.assign(size_t(VisualBufferSize(F.Spectrum ? F.Spectrum->FFTLength() : 0)), 0);
    F.BPMCounter = std::make_shared<TMMBPM>();
  }
  LevelLS = Level("Level_L_S");
  LevelRS = Level("Level_R_S");
  LevelLMaster = Level("Level_L_Master");
  LevelRMaster = Level("Level_R_Master");
  LevelLMonitor = Level("Level_L_Monitor");
  LevelRMonitor = Level("Level_R_Monitor");
  AGCInputMeter = Level("AGCInputLevel");
  AGCOutputMeter = Level("AGCOutputLevel");
  AGCGainMeter = Level("AGCLevel");
  LimitMeter = Level("LimitLevel");
  labelInputLevelInt = Label("labelInputLevelInt");
  labelInputLevelFloat = Label("labelInputLevelFloat");
  labelOutputLevelInt = Label("labelOutputLevelInt");
  labelOutputLevelFloat = Label("labelOutputLevelFloat");
  labelAGCLevelInt = Label("labelAGCLevelInt");
  labelLimitLevelInt = Label("labelLimitLevelInt");
}

void TDisplayFeed::ShowLevels(int32_t Deck, int32_t Left, int32_t Right) {
  TDeckView& P = FDesk.Decks[Deck]->View();
  TDeckFeed& F = DeckFeed[Deck];
  // The sum of title and sampler can leave the 16-bit range: 30000 + 10000 becomes 32767.
  Left = std::clamp(Left, -32768, 32767);
  Right = std::clamp(Right, -32768, 32767);
  P.LevelLeft = Left;
  P.LevelRight = Right;
  // Both meters are needed from here on, for display as well as for the remote unit; the clamped
  // levels are already stored in the deck's view.
  if (!F.LevelL || !F.LevelR) return;
  const bool Remote =
      Deck < 2 && HWForm && (RemoteUnits[0].Levels || RemoteUnits[1].Levels) && HWForm->RemoteConnected();
  // A remote unit reads its levels from the deck's meters, shown or not.
  if (F.LevelL->Visible() || Remote) {
    F.LevelL->UpdateLevel(Left);
    F.LevelR->UpdateLevel(Right);
  }
  // Half the display rate is enough for the unit's serial line, and only changes go out.
  // Counted per deck: one count for both decks, called in turn, would starve one of them.
  if (++F.LevelCalls % 2 != 0 || !Remote) return;
  const int32_t Now[4] = {F.LevelL->Value(), F.LevelL->PeakValue(), F.LevelR->Value(), F.LevelR->PeakValue()};
  // Compares value and peak of both sides with what was last sent; four equal numbers send
  // nothing.
  if (std::equal(std::begin(Now), std::end(Now), std::begin(F.RemoteLevels))) return;
  std::copy(std::begin(Now), std::end(Now), std::begin(F.RemoteLevels));
  HWForm->ShowLevels(Deck, Now[0], Now[1], Now[2], Now[3]);
}

void TDisplayFeed::ResetVisuals(int32_t Deck) {
  TDeckFeed& F = DeckFeed[Deck];
  // Only visible displays are reset here; the beat lamp is put out in any case.
  if (F.Spectrum && F.Spectrum->Visible()) F.Spectrum->ResetData();
  if (F.Oscope && F.Oscope->Visible()) F.Oscope->ResetData();
  for (TMMLevel* L : {F.LevelL, F.LevelR})
    if (L && L->Visible()) L->ResetData();
  FWindow.SetLampGlyph(FDesk.Decks[Deck]->View().ledBeat, 0, false, false);
}

void TDisplayFeed::UpdateLevelMeters() {
  TForm& Window = FHost->Window();
  // Walks all the window's components, so meters that BindDisplayFeed does not know by name are
  // brought to rest too. Meters of direction 2 rest at full scale, 32768, and the others are
  // reset.
  for (int32_t I = 0; I < Window.ComponentCount(); ++I)
    if (auto* L = dynamic_cast<TMMLevel*>(Window.Components(I))) {
      if (L->Direction() == TMMLevelDirection(2))
        L->UpdateLevel(32768);
      else
        L->ResetData();
    }
  for (int32_t D = 0; D < DeckCount; ++D) FWindow.SetLampGlyph(FDesk.Decks[D]->View().ledBeat, 0, false, false);
  FWindow.SetLampGlyph(dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("ledBeatSampler")), 0, false, false);
}

namespace {

// A display reads the blocks in the format the deck's channel plays: a title of another
// rate, width or channel count hands its format over first.
template <typename TDisplay>
void TakeChannelFormat(TDisplay* Display, const WAVEFORMATEX* Format) {
  // An absent or invalid format leaves the display as it was.
  if (!Display || !Format || !PcmIsValidFormat(Format)) return;
  // The display's enumerations count from 0: 16 bits give 16 / 8 - 1 = 1, and two channels give 1.
  // When rate, width and mode all agree the format is not set again, which spares the display that
  // work on every tick.
  if (Display->SampleRate() == int32_t(Format->nSamplesPerSec) &&
      Display->BitLength() == TMMBits(Format->wBitsPerSample / 8 - 1) &&
      Display->Mode() == TMMMode(Format->nChannels - 1))
    return;
  Display->SetPCMWaveFormat(Format);
}

}  // namespace

// The spectrum or the oscilloscope of a playing deck takes one block of its output; a
// short block shows silence, never part of a block.
void TDisplayFeed::FeedDeckDisplays(int32_t Deck, bool Plays) {
  TDeckView& P = FDesk.Decks[Deck]->View();
  TDeckFeed& F = DeckFeed[Deck];
  TVIRurerFileChannel* C = FDesk.Decks[Deck]->Channel();
  // While the dynamics panel shows, the mixer counts as closed for the beat lamps and for deck 3's
  // display.
  const bool Mixer = FHost->MixerVisible() && !FHost->DynamicsVisible();
  auto Clear = [&] {
    if (F.Spectrum) F.Spectrum->ResetData();
    if (F.Oscope) F.Oscope->ResetData();
  };
  // Decks 1 and 2 are fed whenever they play, deck 3 only while the ripper or the mixer can be
  // seen.
  if (!((Deck < 2 || FHost->RipperVisible() || Mixer) && Plays)) {
    // BeatLampOn records that something was drawn, so the displays are cleared once after the deck
    // stops and not on every tick.
    if (P.BeatLampOn) {
      Clear();
      FWindow.SetLampGlyph(P.ledBeat, 0, false, false);
      P.BeatLampOn = 0;
    }
    return;
  }
  uint8_t* Buffer = F.VisualBuffer.data();
  const int32_t BufferSize = int32_t(F.VisualBuffer.size());
  const WAVEFORMATEX* Format = C->GetPWaveFormat();
  // The filters below read the buffer as 16-bit samples, so other widths are left out, as is a
  // seeking channel. This must come before the display's block is read, because both use the same
  // buffer.
  if (Mixer && AppSettings.ShowMixerBeats && !C->SeekMode() && Format && Format->wBitsPerSample == 16 && F.BPMCounter) {
    // Asks for about as much sound as one timer interval covers, with the buffer's size as the
    // limit.
    const int32_t N = BeatReadBytes(WaveMsToBytes(Format, int32_t(StatusTimer->Interval())), BufferSize);
    const int32_t Got = C->ReadOutputSamples(Buffer, N);
    // The filters are given frames, not bytes: a 16-bit stereo frame takes 4 bytes and a mono one
    // 2, so 7056 bytes are 1764 stereo or 3528 mono frames.
    const auto* Samples = reinterpret_cast<const int16_t*>(Buffer);
    if (Format->nChannels == 2)
      BPMFilterStereo(F.BPMCounter.get(), true, Got / 4, Samples);
    else
      BPMFilterMono(F.BPMCounter.get(), true, Got / 2, Samples);
    if (F.BPMCounter->LowEnergy() / 256 > 32500) {
      // The time is kept because the lamp is only lit here; FeedMixerMeters puts it out once more
      // than 100 ms have passed.
      P.BeatTime = timeGetTime();
      FWindow.SetLampGlyph(P.ledBeat, 1, false, false);
    }
  }
  // Returns false only for a size that is nothing or does not fit the buffer. A short read still
  // returns true, with the whole block overwritten by silence: 128 in unsigned 8-bit samples, 0 in
  // 16-bit ones.
  auto Feed = [&](int32_t Need, bool EightBit) {
    if (Need <= 0 || Need > BufferSize) return false;
    if (C->ReadOutputSamples(Buffer, Need) < Need) std::memset(Buffer, EightBit ? 128 : 0, size_t(Need));
    return true;
  };
  if (F.Spectrum && F.Spectrum->Visible()) {
    // The format is handed over before the block size is asked for, so size and sample width
    // belong to the title now playing. The oscilloscope's branch keeps the same order.
    TakeChannelFormat(F.Spectrum, Format);
    if (Feed(F.Spectrum->BufferBytes(), F.Spectrum->BitLength() == b8Bit))
      F.Spectrum->RefreshPCMData(static_cast<const void*>(Buffer));
    P.BeatLampOn = 1;
  } else if (F.Oscope && F.Oscope->Visible()) {
    TakeChannelFormat(F.Oscope, Format);
    if (Feed(F.Oscope->BufferBytes(), F.Oscope->BitLength() == b8Bit))
      F.Oscope->RefreshPCMData(static_cast<const void*>(Buffer));
    P.BeatLampOn = 1;
  } else if (P.BeatLampOn) {
    // Neither display is visible any more, so what they last drew is cleared once.
    Clear();
    P.BeatLampOn = 0;
  }
}

// The dynamics panel's meters follow the deck of automatic play (deck 1 without it, as
// long as its input shows anything); their labels hold the extremes for 50 ticks.
void TDisplayFeed::FeedDynamicsMeters(int32_t Deck) {
  // Without an automatic play deck, deck 1 goes on only while the input peak is not 0. Once a
  // reset is followed by silence the peak stays 0, and this test ends the feed.
  if (!(Deck == FDesk.Auto->AutoPlayDeck || (FDesk.Auto->AutoPlayDeck == -1 && Deck == 0 && AGCInputPeak != 0))) return;
  TVIRurerFileChannel* C = FDesk.Decks[Deck]->Channel();
  // Counts only calls that passed the test above. At 40 ms a tick, 50 of them hold a peak for 2
  // seconds.
  if (++AGCMeterTicks % 50 == 0) {
    AGCGainPeak = 0;
    // The limiter's figure is tracked as a minimum, so it starts again from the top of the scale
    // while the other three start from 0.
    AGCLimitPeak = 32768;
    AGCInputPeak = 0;
    AGCOutputPeak = 0;
  }
  const bool Active = AppSettings.DynamicsEnabled && FDesk.Auto->AutoPilot && !FDesk.Auto->SingleFade;
  const bool Refresh = StatusTicks % 5 == 0;
  // A new peak is written to the labels at once. Otherwise they are rewritten only on every fifth
  // tick, which also brings the lower figure after a reset. The meter itself moves on every call.
  auto Meter = [&](TMMLevel* L, int32_t Kind, int32_t& Peak, TMMBitmapLabel* Int, TMMBitmapLabel* Frac) {
    if (!L) return;
    L->UpdateLevel(C->GetAGCValue(Kind, Active));
    const int32_t T = L->GetScaledPercent();
    if (T > Peak)
      Peak = T;
    else if (!Refresh)
      return;
    FWindow.ShowDBLabels(Int, Frac, ValueToDB(Peak, 32768));
  };
  Meter(AGCInputMeter, 0, AGCInputPeak, labelInputLevelInt, labelInputLevelFloat);
  Meter(AGCOutputMeter, 1, AGCOutputPeak, labelOutputLevelInt, labelOutputLevelFloat);
  const int32_t Gain = C->GetAGCValue(2, Active), Limit = C->GetAGCValue(3, Active);
  if (AGCGainMeter) AGCGainMeter->UpdateLevel(Gain);
  AGCGainPeak = std::max(AGCGainPeak, Gain);
  ::ShowDBLabel(labelAGCLevelInt, false, ValueToDB(AGCGainPeak, 32768));
  if (LimitMeter) LimitMeter->UpdateLevel(Limit);
  AGCLimitPeak = std::min(AGCLimitPeak, Limit);
  ::ShowDBLabel(labelLimitLevelInt, true, ValueToDB(AGCLimitPeak, 32768));
}

void TDisplayFeed::FeedMixerMeters(int32_t Deck, int32_t Left, int32_t Right) {
  TDeckView& P = FDesk.Decks[Deck]->View();
  TDeckFeed& F = DeckFeed[Deck];
  if (AppSettings.ShowMixerLevels) {
    if (F.LevelL2) F.LevelL2->UpdateLevel(Left);
    if (F.LevelR2) F.LevelR2->UpdateLevel(Right);
    // The monitor, the sampler and the master are fed once per tick, in the last deck's pass, when
    // the earlier decks have had their turn to store output levels.
    if (Deck == DeckCount - 1) {
      int32_t V[6];
      if (FDesk.Mixer->MonitorEngine && (LevelLMonitor || LevelRMonitor)) {
        // The fourth figure is the right output and the fifth the left one, so the left meter
        // takes V[4] and the right one V[3].
        FDesk.Mixer->MonitorEngine->GetLevels(V[0], V[1], V[2], V[3], V[4], V[5]);
        const double G = FDesk.Monitor->Channel ? FDesk.Monitor->Channel->NormalizeGain() : 1.0;
        if (LevelLMonitor) LevelLMonitor->UpdateLevel(CompensatedLevel(V[4], G));
        if (LevelRMonitor) LevelRMonitor->UpdateLevel(CompensatedLevel(V[3], G));
      }
      int32_t SL = 0, SR = 0, SOutL = 0, SOutR = 0;
      if (FDesk.Mixer->SamplerEngine) {
        // The sampler's output is kept for the master's sum; without an engine it stays 0. V[2]
        // and V[5] only take figures that are not needed.
        FDesk.Mixer->SamplerEngine->GetLevels(SL, SR, V[2], SOutR, SOutL, V[5]);
        if (LevelLS) LevelLS->UpdateLevel(SL);
        if (LevelRS) LevelRS->UpdateLevel(SR);
      }
      // The master's level is the sum of the sampler and the three decks, limited to 16 bits:
      // 10000 + 12000 + 9000 + 8000 = 39000 shows as 32767.
      if (LevelLMaster)
        LevelLMaster->UpdateLevel(
            std::clamp(SOutL + DeckOutLevelL[0] + DeckOutLevelL[1] + DeckOutLevelL[2], -32768, 32767));
      if (LevelRMaster)
        LevelRMaster->UpdateLevel(
            std::clamp(SOutR + DeckOutLevelR[0] + DeckOutLevelR[1] + DeckOutLevelR[2], -32768, 32767));
    }
  }
  const uint32_t Beat = P.BeatTime;
  // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x60
  // it is 112, so the lamp goes out. A BeatTime of 0 means that no beat has been noted.
  if (AppSettings.ShowMixerBeats && Beat != 0 && uint32_t(timeGetTime() - Beat) > 100)
    FWindow.SetLampGlyph(P.ledBeat, 0, false, false);
}

void TDisplayFeed::UpdateVisuals(int32_t Deck) {
  TDeckView& P = FDesk.Decks[Deck]->View();
  TDeckFeed& F = DeckFeed[Deck];
  TVIRurerFileChannel* C = FDesk.Decks[Deck]->Channel();
  // Stands before the early return, so the monitor's levels move on even while the last deck's
  // display is held or its position is jumping.
  if (Deck == DeckCount - 1) FDesk.Monitor->LevelStep();
  if (P.DisplayHold || P.JumpBusy || !C) return;
  const bool Mixer = FHost->MixerVisible(), Dynamics = FHost->DynamicsVisible();
  const bool Remote =
      Deck < 2 && HWForm && (RemoteUnits[0].Levels || RemoteUnits[1].Levels) && HWForm->RemoteConnected();
  int32_t Left = 0, Right = 0;
  // The levels are read only if something will use them: the deck's own meter, the mixer or a
  // remote unit. Otherwise Left and Right stay 0.
  if ((F.LevelL && F.LevelL->Visible() && (Deck < 2 || FHost->RipperVisible())) ||
      (Mixer && AppSettings.ShowMixerLevels && !Dynamics) || Remote) {
    int32_t L, R, OutPeak, OutR, OutL, Peak;
    C->GetLevels(L, R, OutPeak, OutR, OutL, Peak);
    // With a gain of 1.5, a level of 10000 becomes 10000 * (2 - 1.5) = 5000; a gain of 1 leaves it
    // as it is.
    const double G = C->NormalizeGain();
    Left = CompensatedLevel(L, G);
    Right = CompensatedLevel(R, G);
    int32_t OutLeft = CompensatedLevel(OutL, G), OutRight = CompensatedLevel(OutR, G);
    // The peak is taken from the raw output levels, without the compensation applied to the
    // meters' values.
    int32_t OutMax = std::max(std::abs(OutL), std::abs(OutR));
    // The deck's sampler is added after the compensation, because the title's gain does not
    // concern it. A stopped or muted sampler adds nothing.
    if (TVIRurerChannel* S = FDesk.Decks[Deck]->Sampler(); S && S->Playing() && !S->Muted()) {
      int32_t SL, SR, SPeak, SOutR, SOutL, SP;
      S->GetLevels(SL, SR, SPeak, SOutR, SOutL, SP);
      Left += SL;
      Right += SR;
      OutLeft += SOutL;
      OutRight += SOutR;
      OutMax += SPeak;
    }
    // Stored per deck for the master's sum in FeedMixerMeters.
    DeckOutLevelL[Deck] = OutLeft;
    DeckOutLevelR[Deck] = OutRight;
    DeckOutPeak[Deck] = OutMax;
    ShowLevels(Deck, Left, Right);
  }
  FeedDeckDisplays(Deck, C->GetPlaying() && !C->Paused());
  if (!Mixer) return;
  if (Dynamics)
    FeedDynamicsMeters(Deck);
  else
    FeedMixerMeters(Deck, Left, Right);
}

void TDisplayFeed::StatusTimerTimer(TObject*) {
  // While the window is disabled the ticks are not counted either, so the divided rates below
  // resume where they stopped.
  if (!FHost->WindowEnabled()) return;
  const int32_t Ticks = ++StatusTicks;
  // Every fourth tick may also send to the remote units, which at 40 ms is once in 160 ms.
  const bool Send = Ticks % 4 == 0;
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = FDesk.Decks[D]->View();
    TVIRurerFileChannel* C = FDesk.Decks[D]->Channel();
    if (!C) continue;
    // A deck whose title the main thread is changing is left for this tick.
    std::unique_lock<TMMCriticalSection> Hold(FDesk.Decks[D]->ChannelLock(), std::try_to_lock);
    if (!Hold.owns_lock()) continue;
    // A deck being closed meanwhile ends this tick; the next one runs as usual.
    try {
      // An empty deck still feeds the mixer's meters (deck 3 the master's) and clears its displays.
      if (C->IsEmpty()) {
        UpdateVisuals(D);
        continue;
      }
      if (AppSettings.AggressiveRefresh && C->Engine()) C->Engine()->RefreshFileChannels();
      // During a drag neither the time digits nor PlayPosition is changed here.
      if (!P.PosDragging) {
        const int32_t T = C->GetPositionTime();
        // While a loop still waits for its end point, the digits show the loop's length in place
        // of the position.
        if (FDesk.Decks[D]->LoopOutPending())
          FDesk.Decks[D]->ShowTimeValue((WaveBytesToMs(C->GetPWaveFormat(), C->GetLoopLength())), Send);
        else if (!P.DisplayHold)
          FDesk.Decks[D]->ShowTime(T, Send);
        // The position is stored even when the display is held, because automatic play reads it
        // just below.
        P.PlayPosition = T;
      }
      // Automatic play is driven from this thread, and only for decks 1 and 2.
      if (D < 2 && FDesk.Auto->AutoPilot && FDesk.Auto->AutoPlayDeck == D) FDesk.Auto->Tick(D, P.PlayPosition);
      // A bend moves the pitch without the slider: the remote units follow it.
      if (P.BendActive && Send) FDesk.Mirror->ShowPitchValue(D, true, C->Pitch(), true, !P.PitchDiffMode, true);
      // While seeking, the play lamp shows glyph 0 or 2 according to whether the channel is
      // playing at that moment. When seeking ends, a lamp left on glyph 2 is set to 3; on any
      // other glyph it is left alone.
      if (C->SeekMode() && !P.Starting) {
        FWindow.SetLampGlyph(P.ledPlayState, C->GetPlaying() ? 0 : 2, false, true);
      } else if (!P.PosDragging && P.ledPlayState && P.PlayStateGlyph == 2) {
        FWindow.SetLampGlyph(P.ledPlayState, 3, false, true);
      }
      UpdateVisuals(D);
      const int32_t Loaded = C->GetLoadPercent();
      // The gauge is full at half the load: 30 percent loaded shows 60, and anything over 50 shows
      // 100.
      ShowPreload(D, Loaded > 50 ? 100 : 2 * Loaded);
    } catch (...) {
      return;
    }
  }
  // Runs once per tick after all the decks, and not at all when an exception has ended the tick
  // above.
  FDesk.Recorder->DisplayTick();
  // The visual plug-in renders what the recorder's chain has buffered.
  if (FDesk.Recorder->VISPlugin && FDesk.Recorder->VISPlugin->ModuleActive()) FDesk.Recorder->VISPlugin->SignalData();
  if (Ticks % 10 == 0) FDesk.Monitor->DisplayStep();
}

// Builds the name from the deck number plus 1, so "Spectrum" and deck 0 give Spectrum1. Null when
// there is no such control.
TControl* StripPart(TWindowPort& Window, const char* Name, int32_t Deck) {
  return dynamic_cast<TControl*>(Window.MainComponent(Name + std::to_string(Deck + 1)));
}

// The Tag is returned without a range check; the caller must test it against the decks.
int32_t DeckOfTag(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  return C ? int32_t(C->Tag()) : -1;
}

// ---------------------------------------------------------------------------------
// Visual modes.

void TDisplayFeed::ShowCueControls(int32_t Deck, bool Visible) {
  // Only the first two decks have cue controls to show; any other number is ignored.
  if (Deck < 0 || Deck > 1) return;
  TDeckView& P = FDesk.Decks[Deck]->View();
  if (P.ImgCueMem) P.ImgCueMem->SetVisible(Visible);
  if (P.ImgCueClear) P.ImgCueClear->SetVisible(Visible);
  for (auto* I : P.ImgCuePt)
    if (I) I->SetVisible(Visible);
}

// Brings the visible controls in line with the view's VisualMode; callers change that field first.
// Modes -1, 0 and 6 show the image, 0 also the level meters, 1 to 4 the spectrum, 5 the
// oscilloscope and 7 the cue controls.
void TDisplayFeed::SetVisualMode(int32_t Deck) {
  if (Deck < 0 || Deck >= DeckCount) return;
  TDeckView& P = FDesk.Decks[Deck]->View();
  const int32_t Mode = P.VisualMode;
  if (Mode != 7) ShowCueControls(Deck, false);
  auto Set = [&](const char* Name, bool On) {
    if (TControl* C = StripPart(FWindow, Name, Deck)) C->SetVisible(On);
  };
  // The title line has a box of its own above the display, and shows in every mode; the
  // title mode leaves the display empty.
  Set("ImageVisual", Mode == -1 || Mode == 0 || Mode == 6);
  Set("Level_L", Mode == 0);
  Set("Level_R", Mode == 0);
  Set("Spectrum", Mode >= 1 && Mode <= 4);
  Set("Oscope", Mode == 5);
  if (Mode >= 1 && Mode <= 4) {
    // The four spectrum modes are two bar styles, each with and without peaks: mode 3 gives bar
    // mode 1, one peak and no space, mode 2 gives bar mode 3, no peaks and a space of 1.
    P.SpectrumBarMode = Mode <= 2 ? 3 : 1;
    if (auto* S = dynamic_cast<TMMSpectrum*>(StripPart(FWindow, "Spectrum", Deck))) {
      S->SetNumPeaks(Mode == 1 || Mode == 3 ? 1 : 0);
      S->SetSpace(Mode <= 2 ? 1 : 0);
      S->UpdateScales();
    }
  } else if (Mode == 6) {
    FDesk.Decks[Deck]->SetTitleText((""));
    FDesk.Decks[Deck]->ShowLoopState((FDesk.Decks[Deck]->Channel() ? int32_t(P.PlayPosition) : 0));
  } else if (Mode == 7) {
    ShowCueControls(Deck, true);
  }
}

void TDisplayFeed::imageVisualClick(TObject* Sender) {
  const int32_t Deck = DeckOfTag(Sender);
  if (Deck < 0 || Deck >= DeckCount) return;
  TDeckView& P = FDesk.Decks[Deck]->View();
  // A click does not leave the cue memory view; only SetCueMemoryView restores the mode kept
  // there.
  if (P.VisualMode == 7) return;
  // Steps through -1 to 6 and starts again: 5 becomes 6, and 6 becomes -1. Mode 7 is never reached
  // this way.
  P.VisualMode = P.VisualMode + 1 > 6 ? -1 : P.VisualMode + 1;
  SetVisualMode(Deck);
}

void TDisplayFeed::SetCueMemoryView(int32_t Deck, bool On) {
  if (Deck < 0 || Deck > 1) return;
  TDeckView& P = FDesk.Decks[Deck]->View();
  // The test for mode 7 protects the saved mode. A second call with On would otherwise store 7 as
  // the previous mode, and switching off would lead back to the cue view.
  if (On && P.VisualMode != 7) {
    P.PrevVisualMode = P.VisualMode;
    P.VisualMode = 7;
    SetVisualMode(Deck);
  } else if (!On && P.VisualMode == 7) {
    P.VisualMode = P.PrevVisualMode;
    SetVisualMode(Deck);
  }
}

// The display's menu: every part of a deck's display opens it (decks 1 and 2 with their
// cue images too); its deck is the part's Tag.
void TDisplayFeed::BuildCueMemPopup() {
  CueMemPopup = new TCoolMenu(&FHost->Window());
  CueMemPopup->SetName("CueMemPopup");
  CueMemPopup->OnPopup = TNotifyEvent(this, &TDisplayFeed::CueMemPopupPopup);
  const struct {
    const char* Name;
    const char* Caption;
    void (TDisplayFeed::*Click)(TObject*);
  } Items[] = {{"menCueVisualization", "Visualization", &TDisplayFeed::menCueVisualizationClick},
               {"menCueMemory", "Cue Memory", &TDisplayFeed::menCueMemoryClick}};
  for (const auto& I : Items) {
    auto* M = new TCoolMenuItem(&FHost->Window());
    // The names matter: CueMemPopupPopup finds the items again by them.
    M->SetName(I.Name);
    M->SetCaption(I.Caption);
    M->SetRadioItem(true);
    M->OnClick = TNotifyEvent(this, I.Click);
    CueMemPopup->Items()->Add(M);
  }
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = FDesk.Decks[D]->View();
    std::vector<TControl*> Parts;
    for (const char* Part : {"ImageVisual", "Level_L", "Level_R", "Spectrum", "Oscope", "ScrollLabel"})
      Parts.push_back(StripPart(FWindow, Part, D));
    Parts.push_back(P.ImgCueMem);
    Parts.push_back(P.ImgCueClear);
    for (auto* I : P.ImgCuePt) Parts.push_back(I);
    // The list may hold null pointers for parts that a deck lacks, so each is tested before it
    // gets the menu.
    for (TControl* C : Parts)
      if (C) C->SetPopupMenu(CueMemPopup);
  }
}

namespace {

// -1 means that the menu was opened from no component. Otherwise the Tag is forced into the deck
// range, so a Tag of 5 with three decks gives 2.
int32_t CueMemPopupDeck(TCoolMenu* Menu) {
  TComponent* C = Menu ? Menu->PopupComponent() : nullptr;
  return C ? std::clamp(int32_t(C->Tag()), 0, DeckCount - 1) : -1;
}

}  // namespace

// Runs as the menu opens and sets the two radio marks from the deck's present mode, since one menu
// serves all the decks.
void TDisplayFeed::CueMemPopupPopup(TObject*) {
  const int32_t Deck = CueMemPopupDeck(CueMemPopup);
  if (Deck < 0) return;
  const bool CueView = FDesk.Decks[Deck]->View().VisualMode == 7;
  if (auto* M = dynamic_cast<TMenuItem*>(FWindow.MainComponent("menCueVisualization"))) M->SetChecked(!CueView);
  if (auto* M = dynamic_cast<TMenuItem*>(FWindow.MainComponent("menCueMemory"))) M->SetChecked(CueView);
}

// Without a component the deck is -1, which SetCueMemoryView ignores; it also ignores the third
// deck.
void TDisplayFeed::menCueVisualizationClick(TObject*) { SetCueMemoryView(CueMemPopupDeck(CueMemPopup), false); }

void TDisplayFeed::menCueMemoryClick(TObject*) { SetCueMemoryView(CueMemPopupDeck(CueMemPopup), true); }
