#pragma once
// The main window made on the headless presentation, and the recording hardware form
// that answers "connected" and logs every call. Shared by the main window's tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "main/HW.h"
#include "main/Main.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Registry.h"

// The deck's own cue memory, loop and load state, which the tests read and set up.
struct TDeckProbe {
  explicit TDeckProbe(TDeck& Deck) : R(Deck.FRec) {}
  TControlerRec& R;
  TMMCueMemory* CueSlots = R.CueSlots;
  uint8_t& CueComboUsed = R.CueComboUsed;
  uint32_t& CueArmTime = R.CueArmTime;
  uint8_t& CueMemLoaded = R.CueMemLoaded;
  int32_t& LastCueSlot = R.LastCueSlot;
  uint8_t& LoopPlaying = R.LoopPlaying;
  std::atomic<uint8_t>& LoopOutPending = R.LoopOutPending;
  uint8_t& LoadFailed = R.LoadFailed;
  uint32_t& CueDownTime = R.CueDownTime;
};

namespace maintest {

class RecordingHWForm : public THWForm {
 public:
  using THWForm::THWForm;
  std::vector<std::string> Calls;
  bool Connected = true;
  bool RemoteConnected() override { return Connected; }
  void SetLamp(int32_t Lamp, int32_t Value, bool Blink) override {
    Calls.push_back("SetLamp " + std::to_string(Lamp) + " " + std::to_string(Value) + (Blink ? " blink" : ""));
  }
  void ShowText(int32_t Deck, const std::string& Text, bool, bool) override {
    Calls.push_back("ShowText " + std::to_string(Deck) + " " + Text);
  }
  void ShowTime(int32_t Deck, bool Blink, int32_t TimeMs, int32_t, bool, bool, int32_t ModeBit) override {
    Calls.push_back("ShowTime " + std::to_string(Deck) + (Blink ? " playing " : " ") + std::to_string(ModeBit) + " " +
                    std::to_string(TimeMs));
  }
  void SetLampState(int32_t Lamp, int32_t Value) override {
    Calls.push_back("SetLampState " + std::to_string(Lamp) + " " + std::to_string(Value));
  }
  void ShowTimeMode(int32_t Deck, int32_t Mode) override {
    Calls.push_back("ShowTimeMode " + std::to_string(Deck) + " " + std::to_string(Mode));
  }
  void ShowPitchMode(int32_t Deck, bool On, bool Diff, int32_t Mode) override {
    Calls.push_back("ShowPitchMode " + std::to_string(Deck) + " " + std::to_string(On) + " " + std::to_string(Diff) +
                    " " + std::to_string(Mode));
  }
  void ShowSinglePlay(int32_t Deck, bool On, bool) override {
    Calls.push_back("ShowSinglePlay " + std::to_string(Deck) + " " + std::to_string(On));
  }
  void ShowContinuousMark(int32_t Deck, bool On, bool) override {
    Calls.push_back("ShowContinuousMark " + std::to_string(Deck) + " " + std::to_string(On));
  }
  void ShowPosition(int32_t Deck, bool Enabled, int32_t Percent) override {
    Calls.push_back("ShowPosition " + std::to_string(Deck) + " " + std::to_string(Enabled) + " " +
                    std::to_string(Percent));
  }
  void ShowPitchValue(int32_t Deck, int32_t Value) override {
    Calls.push_back("ShowPitchValue " + std::to_string(Deck) + " " + std::to_string(Value));
  }
  void ShowPitch(int32_t Deck, int32_t Range, const std::string& Label, double Value, int32_t, bool) override {
    char V[32];
    std::snprintf(V, sizeof V, "%.2f", Value);
    Calls.push_back("ShowPitch " + std::to_string(Deck) + " " + std::to_string(Range) + " " + Label + V);
  }
  void ShowBPM(int32_t Deck, bool Shown, float BPM, bool) override {
    char V[32];
    std::snprintf(V, sizeof V, "%.1f", BPM);
    Calls.push_back("ShowBPM " + std::to_string(Deck) + " " + std::to_string(Shown) + " " + V);
  }
  void ShowTrackNumber(int32_t Deck, bool, int32_t Number, int32_t) override {
    Calls.push_back("ShowTrackNumber " + std::to_string(Deck) + " " + std::to_string(Number));
  }
};

// The window falls back to the user's data folder wherever a test gives it none; each test
// program keeps that folder in a temporary place of its own, removed when it ends, so no
// test writes into the home folder or finds what another left there. Each test gets a
// settings database of its own there.
inline void KeepUserDataInATemporaryFolder() {
  // A plain buffer, not a string: the folder is removed at exit, after the statics have gone.
  static char Folder[4096];
  static const bool Made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "mainform-XXXXXX").string();
    if (pattern.size() >= sizeof Folder || !mkdtemp(pattern.data())) return false;
    pattern.copy(Folder, pattern.size());
    setenv("XDG_DATA_HOME", Folder, 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder, ignored);
    });
    return true;
  }();
  (void)Made;
  static int32_t Test = 0;
  setenv("MM_REGISTRY_DIR", (std::string(Folder) + "/registry-" + std::to_string(++Test)).c_str(), 1);
}

// The start's questions (the default player, the first run's look at the skin) were
// answered on an earlier run: the settings database and the values in force say so, and
// a test's window starts without them.
inline void StartQuestionsAnswered() {
  AppSettings.CheckDefaultPlayer = false;
  AppSettings.FirstRun = false;
  TRegistry R;
  R.SetRootKey(HKEY_CURRENT_USER);
  if (!R.OpenKey("\\" + SettingsKey + "\\General", true)) return;
  R.WriteBool("CheckDefaultPlayer", false);
  R.WriteBool("FirstRun", false);
  R.CloseKey();
}

class MainFormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    KeepUserDataInATemporaryFolder();
    StartQuestionsAnswered();
    Form = new TMainForm(nullptr);
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    vcltest::Pump();
  }
  template <typename C>
  C* Get(const std::string& Name) {
    auto* P = dynamic_cast<C*>(Form->FindComponent(Name));
    EXPECT_NE(P, nullptr) << Name;
    return P;
  }
  TMainForm* Form = nullptr;
};

// A control's place in its window's client coordinates, through the panels that hold it.
inline TRect WindowPlace(TControl* C) {
  TPoint P{0, 0};
  for (TControl* X = C; X && X->Parent(); X = X->Parent()) P = TPoint{P.x + X->Left(), P.y + X->Top()};
  return TRect{P.x, P.y, P.x + C->Width(), P.y + C->Height()};
}

}  // namespace maintest
