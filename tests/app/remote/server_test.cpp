// The command server's interpreter, telnet lines and HTTP routes against a recording
// double of the main window; the servers themselves are not started.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "ServerFixture.h"
#include "app/dialogs/SamplerHostDouble.h"
#include "app/titles/AppTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "remote/Server.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace {

using Calls = std::vector<std::string>;

// The tests call the server form directly and compare two results: the text a command answers, and
// the calls it leaves in Main, which Main.Take() hands over and empties. Run passes a verb and its
// parameters straight to the interpreter, while ExecuteTelnetLine and RouteHttpRequest take whole
// lines and requests and add the splitting, framing and access rules around it. Many cases stand
// in tables played from top to bottom on one form, so a row may depend on what an earlier one set.
// Two tests start the servers, for the listening itself and for a real port number.
std::string Line(const std::string& Path, const std::string& Artist, const std::string& Title, int32_t Length = 0,
                 float BPM = 0, const std::string& Year = "0000") {
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = Path;
  info.Artist = Artist;
  info.Title = Title;
  info.Length = Length;
  info.BPM = BPM;
  info.Year = Year;
  return FileInfoToListLine(info);
}

// A short silent PCM wave file.
std::string Wave() {
  std::string w;
  // Appends the n low bytes of v, lowest first, as wave files want them: 16 in 4 bytes becomes 10
  // 00 00 00 in hex.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(char(v >> (8 * i)));
  };
  // A tenth of a second of 16-bit stereo: 44100 frames of 4 bytes, divided by 10, is 17640 bytes.
  const uint32_t data = 44100 * 4 / 10;
  w.append("RIFF");
  // The RIFF size leaves out its own 8-byte head: 4 bytes for "WAVE", 24 for the format chunk and
  // 8 for the data chunk's head make 36, plus the samples.
  le(36 + data, 4);
  w.append("WAVEfmt ");
  // In order: chunk size 16, format 1 (PCM), 2 channels, the sample rate, 176400 bytes a second, 4
  // bytes a frame, 16 bits a sample. The widths matter as much as the values, since a wrong one
  // shifts all that follows.
  for (auto [v, n] : {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {44100u, 4}, {44100u * 4, 4}, {4u, 2}, {16u, 2}}) le(v, n);
  w.append("data");
  le(data, 4);
  w.append(data, '\0');
  return w;
}

class Server : public servertest::TServerTest {
 protected:
  // Runs a command; its answer, or "FAIL".
  std::string Run(const std::string& Verb, const std::string& Params = "", const std::string& Sep = "\r\n") {
    // A command may succeed with an empty answer, so a refusal needs a text of its own. Whatever a
    // failed command put into result is dropped.
    std::string result;
    return Form->ExecuteServerCommand(Verb, Params, result, Sep) ? result : "FAIL";
  }
  const THttpConnection& Request(const std::string& Path,
                                 std::vector<std::pair<std::string, std::string>> Headers = {}) {
    // The request is kept in Requests, so the reference stays valid until the test object goes.
    // Holding pointers means that a growing vector does not move requests already handed out.
    auto& c = *Requests.emplace_back(std::make_unique<THttpConnection>());
    c.Method = "GET";
    c.Path = Path;
    c.Version = "HTTP/1.1";
    c.Headers = std::move(Headers);
    return c;
  }
  std::vector<std::unique_ptr<THttpConnection>> Requests;
};

TEST_F(Server, ServersStartOneSecondAfterCreation) {
  // The fixture's form goes first, so that the new one and its start timer are created under the
  // virtual clock.
  Form.reset();
  TVirtualClock clock;
  Form = std::make_unique<TServerForm>(nullptr, &Main);
  // 900 ms is just short of the second, and the 200 ms further down bring it to 1100, just past
  // it.
  DelayMs(900, true);
  EXPECT_FALSE(Form->TelnetServer->Listening());
  EXPECT_FALSE(Form->HttpServer->Listening());
  DelayMs(200, true);
  EXPECT_TRUE(Form->TelnetServer->Listening());
  EXPECT_TRUE(Form->HttpServer->Listening());
  // The timer has to switch itself off, or it would start the servers again every second.
  EXPECT_FALSE(Form->StartTimer->Enabled());
  EXPECT_TRUE(Logged("telnet on 127.0.0.1:")) << Log.size();
  // A port that cannot be bound is logged, and the other server listens all the same.
  TWSocketServer blocker(nullptr);
  blocker.Addr = "127.0.0.1";
  // Port 0 lets the system pick a free port. BoundPort then tells which, and the telnet server is
  // given that occupied one.
  blocker.Port = "0";
  blocker.Listen();
  AppSettings.TelenetPort = std::to_string(blocker.BoundPort());
  Form = std::make_unique<TServerForm>(nullptr, &Main);
  Form->StartServers();
  EXPECT_FALSE(Form->TelnetServer->Listening());
  EXPECT_TRUE(Form->HttpServer->Listening());
  EXPECT_TRUE(Logged("telnet not started"));
  // Form belongs to the fixture and would outlive the local clock, so it is released while the
  // clock still exists.
  Form.reset();
}

TEST_F(Server, VerbsSelectTheirDeckPadOrList) {
  // Decks are counted from 0 here and from 1 in the verbs, so these are decks 2 and 1. Without
  // them PLAY2 and PLAY would succeed but press nothing.
  Main.State[1].Loaded = true;
  Main.State[0].Loaded = true;
  struct {
    const char* verb;
    const char* answer;
    Calls calls;
  } cases[] = {
      {"PLAY2", "", {"btnPlayMouseDown btnPlay2"}},
      {"PLAY", "", {"btnPlayMouseDown btnPlay1"}},
      {"PLAY4", "FAIL", {}},
      {"PLAY0", "FAIL", {}},
      {"SMP_PLAY9", "FAIL", {}},  // pad 9 holds nothing
      {"SMP_PLAY0", "FAIL", {}},
      {"LIST_GETCOUNT4", "0", {}},
      {"LIST_GETCOUNT5", "FAIL", {}},
      {"NOSUCH", "FAIL", {}},
      {"play", "FAIL", {}},  // the interpreter takes upper case; the callers upper-case
  };
  // A verb without a number means deck 1. There are three decks but four lists, which is why PLAY4
  // fails and LIST_GETCOUNT4 answers.
  for (auto& c : cases) {
    EXPECT_EQ(Run(c.verb), c.answer) << c.verb;
    EXPECT_EQ(Main.Take(), c.calls) << c.verb;
  }
  // Pad 9 of the verb is index 8 here.
  Main.Loaded[8] = true;
  EXPECT_EQ(Run("SMP_PLAY9"), "");
  EXPECT_EQ(Main.Take(), (Calls{"PadPlay 8", "SetPadButtonDown 8 1"}));
  EXPECT_EQ(Run("SMP_PLAY9"), "");  // a playing pad starts again
  EXPECT_EQ(Main.Take(), (Calls{"PadSetPosition 8 0", "SetPadButtonDown 8 1"}));
}

TEST_F(Server, DeckButtonsFollowTheDeckState) {
  // Commands act by pressing the window's own buttons, with a mouse-up where the button needs one.
  // Play and pause share a button, so PLAY1 must do nothing on a running deck and PAUSE1 nothing
  // on a stopped one, or each would do the opposite. FADEOUT1 falls back to 2000 when its
  // parameter is no number and ignores a negative one.
  struct {
    bool loaded, playing, paused, cue;
    const char* verb;
    Calls calls;
  } cases[] = {
      {false, false, false, false, "PLAY1", {}},
      {true, false, false, false, "PLAY1", {"btnPlayMouseDown btnPlay1"}},
      {true, true, false, false, "PLAY1", {}},
      {true, true, true, false, "PLAY1", {"btnPlayMouseDown btnPlay1"}},  // paused is not playing
      {true, true, false, false, "PAUSE1", {"btnPlayMouseDown btnPlay1"}},
      // clang-format off
      {true, false, false, false, "PAUSE1", {}},
      {true, false, false, false, "STOP2", {"btnCueMouseDown btnCue2", "btnCueMouseUp btnCue2"}},
      {false, false, false, false, "CUE2", {}},
      {true, false, false, false, "CUP3", {"btnCuePlayMouseDown btnCuePlay3", "btnCuePlayMouseUp btnCuePlay3"}},
      {false, false, false, false, "NEXT1", {"btnTrackForwardMouseDown btnTrackForward1", "btnTrackMouseUp btnTrackForward1"}},
      {false, false, false, false, "PREV2", {"btnTrackBackwardMouseDown btnTrackBackward2", "btnTrackMouseUp btnTrackBackward2"}},
      {true, false, false, false, "BENDDOWNON1", {"btnPitchBendDownMouseDown btnPitchBendDown1"}},
      {true, false, false, false, "BENDUPOFF1", {"btnPitchBendMouseUp btnPitchBendUp1"}},
      {true, false, false, false, "MATCH2", {"btnPitchToMouseDown btnPitchTo2"}},
      {false, false, false, false, "SEEKBACK1", {"btnSeekBackwardMouseDown btnSeekBackward1"}},
      {false, false, false, false, "SEEKSTOP1", {"btnSeekMouseUp btnSeekForward1"}},
      {true, false, false, false, "JUMPTOTIME1=60000",
       {"PosSliderTrack PosSlider1", "SetSliderPosition PosSlider1 60000", "PosSliderTrackEnd PosSlider1"}},
      {true, true, false, false, "FADEOUT1=abc", {"DeckFadeOut 0 2000"}},
      {true, true, false, false, "FADEOUT1=-5", {}},
      {true, false, false, false, "FADEOUT1=100", {}},
      {false, false, false, false, "CLOSE", {"SetConfirmClose 0", "btnCloseClick btnClose"}},
      {false, false, false, false, "FADENOW", {"btnStartFadeClick btnStartFade"}},
  };
  // clang-format on
  for (auto& c : cases) {
    std::string verb = c.verb, params;
    // Splits "JUMPTOTIME1=60000" into "JUMPTOTIME1" and "60000". The parameter is copied before
    // the verb is cut, since the cut throws it away.
    if (size_t eq = verb.find('='); eq != std::string::npos) params = verb.substr(eq + 1), verb.resize(eq);
    // A last character of 1 to 3 gives index 0 to 2. Verbs without one, such as CLOSE, set up deck
    // 0, which does not affect them.
    int deck = verb.back() >= '1' && verb.back() <= '3' ? verb.back() - '1' : 0;
    // Clears what an earlier row left on the same deck.
    Main.State[deck] = {};
    Main.State[deck].Loaded = c.loaded;
    Main.State[deck].Playing = c.playing;
    Main.State[deck].Paused = c.paused;
    Main.State[deck].CuePlaying = c.cue;
    // A command that does not suit the deck's state is still a success with an empty answer; only
    // the recorded calls tell the difference.
    EXPECT_EQ(Run(verb, params), "") << c.verb;
    EXPECT_EQ(Main.Take(), c.calls) << c.verb;
  }
}

TEST_F(Server, GettersAnswerTheDeckState) {
  // A reference, so the play states set through it in the last loop reach the server as well.
  TDeckState& d = Main.State[0];
  d.Loaded = true, d.RangeLength = 215000, d.PositionTime = 61230, d.SampleRate = 44100, d.BitRate = 192,
  d.Channels = 2;
  Main.BPM[0] = 120.0;
  // GETINFO1 with 4 gives the line's place in the list, counted from 1. This line differs from the
  // list's second one after the file name, so the answer "2" shows that the file name decides.
  Main.State[0].FileLine = "/music/b.mp3|TAG|y";
  Main.Lists[0]->Add("/music/a.mp3|x");
  Main.Lists[0]->Add("/music/b.mp3|y");
  // The scales are stored as choices and answered as ranges: choice 2 for pitch gives 8, choice 3
  // for tempo gives 15.
  Main.State[0].PitchScale = 2;
  Main.State[0].TempoScale = 3;
  struct {
    const char* verb;
    const char* params;
    const char* answer;
  } cases[] = {
      {"GETPLAYSTATE1", "", "0"}, {"GETPLAYTIME1", "", "215000"}, {"GETCURTIME1", "", "61230"},
      {"GETPLAYTIME2", "", "-1"}, {"GETCURTIME2", "", "-1"},      {"GETINFO1", "0", "44100"},
      {"GETINFO1", "1", "192"},   {"GETINFO1", "2", "2"},         {"GETINFO1", "3", "120.0"},
      {"GETINFO1", "4", "2"},     {"GETINFO1", "5", "FAIL"},      {"GETINFO1", "", "FAIL"},
      {"GETINFO2", "0", "FAIL"},  {"GETPITCHRANGE1", "", "8"},    {"GETTEMPORANGE1", "", "15"},
      {"GETTIMEMODE1", "", "1"},  {"GETSPEED1", "", "0"},
  };
  // Deck 2 is not loaded: its times are -1, while GETINFO2 fails altogether.
  for (auto& c : cases) EXPECT_EQ(Run(c.verb, c.params), c.answer) << c.verb << " " << c.params;
  // Pitch on: the BPM follows the pitch slider, and the speed is minus its position.
  Main.State[0].PitchOn = 1;
  // One slider step is a thousandth, and down is faster: -50 raises 120.0 by 5 percent to 126.0.
  // SETSPEED1 turns the sign the same way, so -20 puts the slider at 20.
  Main.Sliders["PitchSlider1"].Position = -50;
  EXPECT_EQ(Run("GETINFO1", "3"), "126.0");
  EXPECT_EQ(Run("GETSPEED1"), "50");
  EXPECT_EQ(Run("SETSPEED1", "-20"), "");
  EXPECT_EQ(Main.Sliders["PitchSlider1"].Position, 20);
  // Pause and cue each win over plain playing: playing and paused is 2, playing from the cue is 3.
  for (auto [playing, paused, cue, state] : {std::tuple{true, false, false, "1"},
                                             {true, true, false, "2"},
                                             {true, false, true, "3"},
                                             {false, false, false, "0"}}) {
    d.Playing = playing, d.Paused = paused, d.CuePlaying = cue;
    EXPECT_EQ(Run("GETPLAYSTATE1"), state);
  }
}

TEST_F(Server, SettersCallTheMainWindowWithDefaultsAndMissingParameters) {
  // The value that SETSHUFFLE2 has to keep when its parameter is not a number.
  Main.State[1].Shuffle = 2;
  // An empty parameter is handled verb by verb: SETAUTO, SETSHUFFLE2 and SELECTGROUP fail, while
  // SETFADEPRESET and SETMUTE_PLAYER2 take it as 0. Out of range differs as well: fade preset 7
  // and time mode 2 fail, but a fade time of -1 is accepted and changes nothing. The mute targets
  // share one numbering, with the players from 0, the sampler 3, the master 4 and the monitor 5.
  struct {
    const char* verb;
    const char* params;
    const char* answer;
    Calls calls;
  } cases[] = {
      {"SETAUTO", "1", "", {"SetAutoPlayMode 1 0"}},
      {"SETAUTO", "", "FAIL", {}},
      {"SETWAITLIST", "1", "", {"SetWaitList 1"}},
      {"SETFADEPRESET", "", "", {"SetFadePreset 0"}},
      {"SETFADEPRESET", "6", "", {"SetFadePreset 6"}},
      {"SETFADEPRESET", "7", "FAIL", {}},
      {"SETMUTE_PLAYER2", "", "", {"SetMuted 1 0"}},
      {"SETMUTE_PLAYER2", "1", "", {"SetMuted 1 1"}},
      {"SETMUTE_SAMPLER", "1", "", {"SetMuted 3 1"}},
      {"SETMUTE_MASTER", "1", "", {"SetMuted 4 1"}},
      {"SETMUTE_MONITOR", "x", "", {"SetMuted 5 0"}},
      {"SETSHUFFLE2", "x", "", {"SetShuffle 1 2"}},  // not a number: the current value
      {"SETSHUFFLE2", "", "FAIL", {}},
      {"SETTIMEMODE1", "0", "", {"SetTimeMode 0 1"}},  // 0 and 1 swapped
      {"SETTIMEMODE1", "1", "", {"SetTimeMode 0 0"}},
      {"SETTIMEMODE1", "2", "FAIL", {}},
      {"SETPITCH2", "1", "", {"SetPitchOn 1 1"}},
      {"SETPITCHMODE1", "1", "", {"SetPitchMode 0 1 1"}},
      {"SETBPMDISPLAY2", "0", "", {"SetBPMDisplay 1 0"}},
      {"SETREPEAT1", "1", "", {"SetLoopPlay 0 1"}},
      {"SETSINGLE1", "1", "", {"SetSinglePlay 0 1"}},
      {"SETFADETIME", "3000", "", {"SetFadeTime 3000"}},
      {"SETFADETIME", "-1", "", {}},
      {"SELECTGROUP", "Rock", "", {"ShowGroupByName 7 Rock"}},
      {"SELECTGROUP", "", "FAIL", {}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Run(c.verb, c.params), c.answer) << c.verb << " " << c.params;
    EXPECT_EQ(Main.Take(), c.calls) << c.verb << " " << c.params;
  }
}

TEST_F(Server, VolumesAndCrossFadeMapLinearlyClampedAndBack) {
  // Volume sliders run -6000..0, the cross-fader 0..1000.
  struct {
    const char* set;
    const char* get;
    const char* value;
    const char* slider;
    int32_t position;
    const char* back;
  } cases[] = {
      {"SETVOLUME_PLAYER1", "GETVOLUME_PLAYER1", "0", "VolumeSlider1", -6000, "0"},
      {"SETVOLUME_PLAYER1", "GETVOLUME_PLAYER1", "100", "VolumeSlider1", 0, "100"},
      {"SETVOLUME_PLAYER2", "GETVOLUME_PLAYER2", "50", "VolumeSlider2", -3000, "50"},
      {"SETVOLUME_MASTER", "GETVOLUME_MASTER", "150", "MasterVolume", 0, "100"},
      {"SETVOLUME_SAMPLER", "GETVOLUME_SAMPLER", "-3", "SampleVolume", -6000, "0"},
      {"SETVOLUME_MONITOR", "GETVOLUME_MONITOR", "", "MonitorVolume", -6000, "0"},
      {"SETCROSSFADE", "GETCROSSFADE", "-100", "SliderManualFade", 0, "-100"},
      {"SETCROSSFADE", "GETCROSSFADE", "100", "SliderManualFade", 1000, "100"},
      {"SETCROSSFADE", "GETCROSSFADE", "25", "SliderManualFade", 625, "25"},
      {"SETCROSSFADE", "GETCROSSFADE", "-400", "SliderManualFade", 0, "-100"},
  };
  // A volume v from 0 to 100 becomes -6000 + 60 * v, so 50 gives -3000. A cross-fade v from -100
  // to 100 becomes (v + 100) * 5, so 25 gives 625. Values outside are clamped first: 150 lands at
  // 0, the top of the volume slider. An empty volume counts as 0.
  for (auto& c : cases) {
    EXPECT_EQ(Run(c.set, c.value), "") << c.set << " " << c.value;
    EXPECT_EQ(Main.Sliders[c.slider].Position, c.position) << c.set << " " << c.value;
    // The getter works back from the slider, so a clamped value returns as the limit: -400 is read
    // as -100.
    EXPECT_EQ(Run(c.get), c.back) << c.get;
  }
  // The mute getters answer from the state of the window's button.
  Main.Buttons["btnMuteMaster"] = 1;
  EXPECT_EQ(Run("GETMUTE_MASTER"), "1");
  EXPECT_EQ(Run("GETMUTE_SAMPLER"), "0");
}

TEST_F(Server, ListFieldsOneOrAll) {
  // The two lines cover filled and empty fields: 125000 ms reads as 2:05 and 127.6 is rounded to
  // 128, while the second line has no artist, year or BPM.
  Main.Lists[0]->Add(Line("/m/a.mp3", "Ann", "First", 125000, 127.6f, "1999"));
  Main.Lists[0]->Add(Line("/m/b.mp3", "", "Second <b>&", 61000));
  // List lines keep their texts in upper case.
  EXPECT_EQ(Run("LIST_GETTITLE1"), "FIRST\r\nSECOND <B>&\r\n\r\n");
  // With "<br>" as separator the answer is meant for a page, so texts are escaped; with line ends
  // they stay as they are. An answer for the whole list closes with one extra separator.
  EXPECT_EQ(Run("LIST_GETTITLE1", "", "<br>"), "FIRST<br>SECOND &lt;B&gt;&amp;<br><br>");
  EXPECT_EQ(Run("LIST_GETARTIST1"), "ANN\r\n \r\n\r\n");  // an empty field is a blank
  // Asked for by its own index, an empty field is really empty; the blank stands in only when the
  // whole list is given.
  EXPECT_EQ(Run("LIST_GETARTIST1", "1"), "\r\n");
  // -1 asks for all lines, like no parameter. The year "0000" counts as none.
  EXPECT_EQ(Run("LIST_GETYEAR1", "-1"), "1999\r\n \r\n\r\n");
  EXPECT_EQ(Run("LIST_GETBPM1", "0"), "128\r\n");
  EXPECT_EQ(Run("LIST_GETBPM1", "1"), "\r\n");
  EXPECT_EQ(Run("LIST_GETTIME1", "0"), "2:05\r\n");
  EXPECT_EQ(Run("LIST_GETFILE1", "1"), "/m/b.mp3\r\n");
  // Lines are counted from 0, so 2 is just past the end. -2 fails too, as only -1 means all.
  EXPECT_EQ(Run("LIST_GETFILE1", "2"), "FAIL");
  EXPECT_EQ(Run("LIST_GETFILE1", "-2"), "FAIL");
  EXPECT_EQ(Run("LIST_GETCOUNT1"), "2");
  // An empty list is no failure: just the closing separator remains.
  EXPECT_EQ(Run("LIST_GETTITLE2"), "\r\n");
}

TEST_F(Server, ListCopyMoveAndRemove) {
  for (int l = 0; l < 4; ++l)
    for (int i = 0; i < 3; ++i) Main.Lists[l]->Add("/l" + std::to_string(l) + "/" + std::to_string(i) + "|");
  // The parameters are target list, line and position, the last two from 0. LIST_COPY counts its
  // targets from 1 and LIST_MOVE from 0, so "2,1,0" copies into list index 1 while "1,2,0" moves
  // there. Moving into the own list reorders it, and a move to or from list index 3 only copies.
  struct {
    const char* verb;
    const char* params;
    const char* answer;
    Calls calls;
  } cases[] = {
      {"LIST_COPY1", "2,1,0", "", {"CopyListLines 0 1 1 0"}},  // into list "target - 1"
      {"LIST_COPY1", "0,1,0", "FAIL", {}},
      {"LIST_COPY1", "2,1", "FAIL", {}},
      {"LIST_COPY1", "2,x,1", "FAIL", {}},
      {"LIST_COPY1", "2,3,1", "FAIL", {}},  // beyond the list
      {"LIST_MOVE1", "1,2,0", "", {"CopyListLines 0 2 1 0", "RemoveListLine 0 2 0"}},
      {"LIST_MOVE1", "3,2,0", "", {"CopyListLines 0 2 3 0"}},  // the file list keeps the line
      {"LIST_MOVE4", "1,2,0", "", {"CopyListLines 3 2 1 0"}},
      {"LIST_MOVE1", "0,2,0", "", {"MoveListLine 0 2 0"}},
      {"LIST_MOVE3", "2,2,0", "", {}},  // only play lists reorder themselves
      {"LIST_REMOVE2", "1", "", {"RemoveListLine 1 1 0"}},
      {"LIST_REMOVE2", "3", "FAIL", {}},
      {"LIST_REMOVE3", "0", "FAIL", {}},
      {"LIST_CLEAR4", "", "", {"ClearList 3"}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Run(c.verb, c.params), c.answer) << c.verb << " " << c.params;
    EXPECT_EQ(Main.Take(), c.calls) << c.verb << " " << c.params;
  }
  // A main window that refuses makes the command fail.
  Main.FailLists = true;
  EXPECT_EQ(Run("LIST_COPY1", "2,1,0"), "FAIL");
  EXPECT_EQ(Run("LIST_MOVE1", "0,1,0"), "FAIL");
  EXPECT_EQ(Run("GETGROUPS"), "FAIL");
  EXPECT_EQ(Run("SELECTGROUP", "x"), "FAIL");
}

TEST_F(Server, FilePathsInWindowsFormResolveThroughTheDriveMap) {
  const std::string music = Path("c-drive/Music");
  WriteWholeFile(music + "/a b.wav", Wave());
  {
    // Maps drive C to a folder of the test. The inner block ends the registry object's life before
    // the first command looks the drive up.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + std::string(DriveMapKey), true));
    reg.WriteString("C", Path("c-drive"));
  }
  // As HTTP hands it over: "/" already turned into "\", blanks still "%20".
  EXPECT_EQ(Run("LIST_ADDFILE1", "C:\\Music\\a%20b.wav"), "");
  ASSERT_EQ(Main.Lists[0]->Count(), 1);
  EXPECT_EQ(ListLineFileName(Main.Lists[0]->Strings(0)), music + "/a b.wav");
  EXPECT_EQ(Run("LIST_ADDFILE1", "C:\\Music\\a%20b.wav"), "FAIL");  // already there
  EXPECT_EQ(Run("LIST_ADDFILE3", "C:\\Music\\a%20b.wav"), "FAIL");  // not the ripper's list
  // In turn: no path, a drive without a mapping, a path with ".." even though it leads back to the
  // same file, and a file that does not exist.
  for (const char* bad : {"", "Q:\\Music\\a%20b.wav", "C:\\Music\\..\\Music\\a%20b.wav", "C:\\Music\\none.mp3"})
    EXPECT_EQ(Run("LIST_ADDFILE2", bad), "FAIL") << bad;
  Main.Take();
  // A deck loads a new file at the top of its list.
  Main.Lists[1]->Add("/x.mp3|");
  EXPECT_EQ(Run("PLAYER_LOADFILE2", "C:\\Music\\a%20b.wav"), "");
  EXPECT_EQ(Main.Take(), (Calls{"MoveListLine 1 1 0", "SelectListItem 1 0", "LoadPlayer 1 0"}));
  EXPECT_EQ(Run("PLAYER_LOADFILE3", "C:\\Music\\a%20b.wav"), "FAIL");
  // Tracks are counted from 0; the list now has two lines, so 2 is past its end.
  EXPECT_EQ(Run("PLAYER_LOADTRACK2", "1"), "");
  EXPECT_EQ(Run("PLAYER_LOADTRACK2", "2"), "FAIL");
  // Lists to files of the list folder and back.
  EXPECT_EQ(Run("LIST_SAVE1", PlayListPath + "list.m3u"), "");
  Main.Take();
  // Loading replaces the list: the two lines in it are cleared, and the single one from the file
  // remains.
  EXPECT_EQ(Run("LIST_LOAD2", PlayListPath + "list.m3u"), "");
  EXPECT_EQ(Main.Take(),
            (Calls{"SetWaitCursor 1", "ClearList 1", "RefreshList 1", "ShufflePlayList 1", "SetWaitCursor 0"}));
  ASSERT_EQ(Main.Lists[1]->Count(), 1);
  EXPECT_EQ(ListLineFileName(Main.Lists[1]->Strings(0)), music + "/a b.wav");
  EXPECT_EQ(Run("LIST_LOAD3", PlayListPath + "list.m3u"), "FAIL");
  EXPECT_EQ(Run("LIST_LOAD1", PlayListPath + "none.m3u"), "FAIL");
  // A pad.
  EXPECT_EQ(Run("SMP_LOAD3", "C:/Music/a b.wav"), "");
  EXPECT_EQ(Main.Take(), (Calls{"LoadSamplerPad 2 " + music + "/a b.wav 0"}));
}

// A window gone while the headers of a list loaded into it are still read behind it:
// nothing is put into its freed lists (the address sanitizer watches).
TEST_F(Server, AWindowGoneTakesItsListsPendingReadsAlong) {
  std::string entries;
  for (int i = 0; i < 300; ++i) {
    const std::string file = Path("m/" + std::to_string(i) + ".wav");
    WriteWholeFile(file, Wave());
    entries += file + "\r\n";
  }
  WriteWholeFile(PlayListPath + "many.m3u", entries);
  {
    // Declared before the form, and so destroyed after it, because the form holds a pointer to it.
    auto main = std::make_unique<remotetest::TMainDouble>();
    TServerForm form(nullptr, main.get());
    form.StartTimer->SetEnabled(false);
    std::string result;
    ASSERT_TRUE(form.ExecuteServerCommand("LIST_LOAD1", PlayListPath + "many.m3u", result, "\r\n"));
    // The lines are all in the list when the command returns; only the reading of their headers
    // goes on.
    EXPECT_EQ(main->Lists[0]->Count(), 300);
  }
  // Called after form and window are gone, so any read still pending has to finish or be dropped
  // before the test ends.
  EXPECT_TRUE(WaitListFill(10000));
}

// The commands on the bank file routines: a bank saved and loaded again; a file that
// is no bank fails and leaves the pads as they were.
TEST_F(Server, SampleBankCommandsUseTheBankFile) {
  banktest::TSamplerHostDouble host;
  TSampleBankFile bank(&host);
  // Keeps the refused bank further down from putting up its message during the test.
  bank.ShowMessage = [](const std::string&) {};
  SampleBank = &bank;
  host.Pads[3].FileName = "/music/pad.wav";
  host.Pads[3].Volume = 1234;
  host.Sliders["SamplePanning"] = -40;
  const std::string file = DataPath + "set.smp";
  // SMP_FREE_BANK writes the bank to the file; the pads are emptied by SMP_CLEAR.
  EXPECT_EQ(Run("SMP_FREE_BANK", file), "");
  EXPECT_EQ(Run("SMP_CLEAR"), "");
  EXPECT_EQ(host.Pads[3].FileName, "");
  // Moved away from the saved value, so that -40 afterwards can only have come from the file.
  host.Sliders["SamplePanning"] = 0;
  EXPECT_EQ(Run("SMP_LOAD_BANK", file), "");
  EXPECT_EQ(host.Sliders["SamplePanning"], -40);
  host.Pads[0].FileName = "/kept.wav";
  // Section and version are there, but the text under TollimarSMP is another one, and that alone
  // makes it no bank.
  WriteWholeFile(DataPath + "other.smp", "[SAMPLER]\nTollimarSMP=Something else\nVersion=3\n");
  EXPECT_EQ(Run("SMP_LOAD_BANK", DataPath + "other.smp"), "FAIL");
  EXPECT_EQ(host.Pads[0].FileName, "/kept.wav");
}

TEST_F(Server, SampleBankCommandsNeedTheBank) {
  const std::string b = DataPath + "b.smp", c = DataPath + "c.smp";
  // SampleBank is not set yet, so each bank command has to fail instead of reaching for it.
  EXPECT_EQ(Run("SMP_LOAD_BANK", b), "FAIL");
  EXPECT_EQ(Run("SMP_FREE_BANK", b), "FAIL");
  EXPECT_EQ(Run("SMP_CLEAR"), "FAIL");
  remotetest::TSampleBankDouble bank;
  SampleBank = &bank;
  EXPECT_EQ(Run("SMP_LOAD_BANK", b), "");
  EXPECT_EQ(Run("SMP_FREE_BANK", c), "");  // writes the bank
  EXPECT_EQ(Run("SMP_CLEAR"), "");
  EXPECT_EQ(bank.Calls, (Calls{"LoadSampleBank " + b, "SaveSampleBank " + c, "ClearSampleBank"}));
  EXPECT_EQ(Run("SMP_STOP1"), "FAIL");  // not playing
  // Index 1 is pad 2 of the verbs.
  Main.Looping[1] = true;
  EXPECT_EQ(Run("SMP_GETLOOP2"), "1");
  EXPECT_EQ(Run("SMP_SETLOOP2", "0"), "");
}

// A client reads and writes only the program's own lists and banks, in its data and list
// folders: any other file is refused and left as it was, and a save never removes one.
TEST_F(Server, ListAndBankFilesOnlyOfTheProgramInItsOwnFolders) {
  remotetest::TSampleBankDouble bank;
  SampleBank = &bank;
  WriteWholeFile(Path("a.wav"), Wave());
  // One line in the list, so that a refused save is due to its target and not to an empty list.
  Main.Lists[0]->Add(MakeListLine(Path("a.wav")));
  const std::string home = Path("home");
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(DataPath + "sub");
  const std::string precious = "keep me\n";
  for (const std::string& f : {home + "/important.txt", home + "/list.m3u", home + "/bank.smp", DataPath + "notes.txt"})
    WriteWholeFile(f, precious);
  // The link has a permitted type and lies in a permitted folder, but its file does not. The
  // linked folder below tests the same one level up, and folder.lst is a directory with a list's
  // name.
  std::filesystem::create_symlink(home + "/list.m3u", DataPath + "linked.m3u");
  std::filesystem::create_directory_symlink(home, DataPath + "home");
  std::filesystem::create_directory(DataPath + "folder.lst");
  for (const std::string verb : {"LIST_SAVE1", "LIST_LOAD1", "SMP_FREE_BANK", "SMP_LOAD_BANK"}) {
    // Gives each verb the type it would accept, so that in most targets only the place is wrong.
    const std::string type = verb.find("SMP") == 0 ? ".smp" : ".m3u";
    for (const std::string& target :
         {home + "/important.txt", home + "/list" + type, home + "/bank" + type, DataPath + "notes.txt",
          DataPath + "linked.m3u", DataPath + "home/list" + type, DataPath + "folder.lst", DataPath + "sub/../x" + type,
          std::string("/etc/passwd"), DataPath + "list.exe"})
      EXPECT_EQ(Run(verb, target), "FAIL") << verb << " " << target;
  }
  // Read back through their real names, which would also show a write that went through one of the
  // links.
  for (const std::string& f : {home + "/important.txt", home + "/list.m3u", home + "/bank.smp", DataPath + "notes.txt"})
    EXPECT_EQ(ReadWholeFile(f), precious) << f;
  EXPECT_TRUE(bank.Calls.empty()) << ::testing::PrintToString(bank.Calls);
  // The refused LIST_LOAD1 calls neither cleared the list nor added to it.
  EXPECT_EQ(Main.Lists[0]->Count(), 1);
  // Its own files in its folders, below them too, by their types in any case.
  for (const std::string& f : {DataPath + "a.lst", PlayListPath + "b.PLS", DataPath + "sub/c.m3u"}) {
    // The save creates the file that the load then reads into the second list.
    EXPECT_EQ(Run("LIST_SAVE1", f), "") << f;
    EXPECT_EQ(Run("LIST_LOAD2", f), "") << f;
  }
  EXPECT_EQ(Run("SMP_FREE_BANK", DataPath + "sub/set.SMP"), "");
  // An empty list saved over a list keeps the file.
  Main.Lists[0]->Clear();
  // The save has to refuse before it touches the file, or the list saved above would be lost.
  EXPECT_EQ(Run("LIST_SAVE1", DataPath + "a.lst"), "FAIL");
  EXPECT_TRUE(FileExists(DataPath + "a.lst"));
}

TEST_F(Server, GroupTreeIndentsWithBlanksAndEscapesNames) {
  Main.Groups = {"Music", "\tRock & Roll", "\t\t<Live>"};
  // Each leading tab becomes four non-breaking blanks, so two tabs give eight. They are written as
  // entities with either separator, but the names are escaped only for "<br>".
  EXPECT_EQ(Run("GETGROUPS", "", "<br>"),
            "Music<br>&nbsp;&nbsp;&nbsp;&nbsp;Rock &amp; Roll<br>"
            "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&lt;Live&gt;<br><br>");
  EXPECT_EQ(Run("GETGROUPS"),
            "Music\r\n&nbsp;&nbsp;&nbsp;&nbsp;Rock & Roll\r\n"
            "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<Live>\r\n\r\n");
}

TEST_F(Server, TelnetLines) {
  Main.State[1].Loaded = true;
  bool close;
  // The rows share one form and their order counts: after "RESULTS 0" the answers lack +OK and
  // -ERR until "RESULTS=1". A blank and "=" both separate the parameter. No echo appears here, as
  // it is not part of this call's answer.
  struct {
    std::string line;
    const char* answer;
  } cases[] = {
      {"\r\n", "=>"},
      {"  \tplay2\r\n", "+OK\r\n=>"},
      {"PLAY4", "-ERR\r\n=>"},
      {"GETPLAYSTATE2", "0\r\n+OK\r\n=>"},
      {"HELP",
       "List of commands:\r\n    Exit      logoff from server\r\n    Help      show this help screen\r\n+OK\r\n=>"},
      {"RESULTS 0", "=>"},
      {"PLAY4", "=>"},
      {"GETPLAYSTATE2", "0\r\n=>"},
      {"RESULTS x", "=>"},  // not a number: unchanged
      {"PLAY4", "=>"},
      {"RESULTS=1", "=>"},
      {"PLAY4", "-ERR\r\n=>"},
      {std::string("PL\0AY1", 6), "-ERR\r\n=>"},
      {"\xff\xfb\x01PLAY1", "-ERR\r\n=>"},  // telnet negotiation is not understood
      {"GETPLAYSTATE\xe4"
       "2",
       "-ERR\r\n=>"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Form->ExecuteTelnetLine(c.line, true, close), c.answer) << c.line;
    EXPECT_FALSE(close);
  }
  // The length is given because a plain literal would end at the NUL and the server would get just
  // "PL".
  EXPECT_EQ(Form->ExecuteTelnetLine(std::string("PL\0AY1\r\n", 8), true, close), "-ERR\r\n=>");
  // Quit and exit work in any case and with or without a line end. Instead of a prompt comes +BYE,
  // and close tells the caller to hang up.
  EXPECT_EQ(Form->ExecuteTelnetLine("quit\r\n", true, close), "+BYE\r\n");
  EXPECT_TRUE(close);
  EXPECT_EQ(Form->ExecuteTelnetLine("Exit", true, close), "+BYE\r\n");
  EXPECT_TRUE(close);
  // Before the connection is established only the line service answers.
  EXPECT_EQ(Form->ExecuteTelnetLine("GETPLAYSTATE2", false, close), "=>");
  std::string verb, params;
  // Leading blanks go and the verb is raised to upper case. The first separator, here "=", ends
  // the verb, so the blank in "1 2" stays in the parameter.
  TServerForm::SplitTelnetLine(" \tsetauto=1 2", verb, params);
  EXPECT_EQ(verb, "SETAUTO");
  EXPECT_EQ(params, "1 2");
  TServerForm::SplitTelnetLine("x\xe4y z", verb, params);
  EXPECT_EQ(params, "z");
}

TEST_F(Server, BannerIsElevenFramedLines) {
  std::string banner = TServerForm::TelnetBanner();
  ASSERT_EQ(banner.substr(banner.size() - 2), "=>");
  size_t lines = 0;
  // A framed line is 32 characters and its line end, 34 in all. Eleven make 374, and the loop
  // stops there because only the two characters of the prompt are left.
  for (size_t p = 0; p + 2 < banner.size(); p += 34, ++lines) {
    std::string line = banner.substr(p, 32);
    EXPECT_EQ(line.front(), '*');
    EXPECT_EQ(line.back(), '*');
    EXPECT_EQ(banner.substr(p + 32, 2), "\r\n");
  }
  EXPECT_EQ(lines, 11u);
  EXPECT_NE(banner.find("Telnet Host"), std::string::npos);
  EXPECT_NE(banner.find("Drennic"), std::string::npos);
}

TEST_F(Server, HttpRoutes) {
  const std::string web = Path("WEB");
  WriteWholeFile(web + "/cmds.html", "<html>commands</html>");
  // Points the document folder at the test's own, so that cmds.html is found there.
  Form->HttpServer->DocDir = web;
  Main.State[0].Loaded = true;
  std::string body;
  struct {
    const char* path;
    THttpGetFlag flag;
    // A null body marks the rows that must get the welcome page: an unknown name, the bare "/" and
    // a request with no verb before "=". Commands without a text of their own answer "1" for
    // success and "0" for failure.
    const char* body;
  } cases[] = {
      {"/GETPLAYSTATE1", hgWillSendMySelf, "0"},
      {"/getplaystate1", hgWillSendMySelf, "0"},
      {"/PLAY1", hgWillSendMySelf, "1"},
      {"/PLAY4", hgWillSendMySelf, "0"},
      {"/cmds.html", hgSendDoc, ""},
      {"/../x", hg404, ""},
      {"/.x", hg404, ""},
      {"/con/x", hg404, ""},
      {"/a/LPT", hg404, ""},
      {"/x/../../etc/passwd", hg404, ""},
      {"/nothing.html", hgWillSendMySelf, nullptr},
      {"/", hgWillSendMySelf, nullptr},
      {"/=1", hgWillSendMySelf, nullptr},
  };
  for (auto& c : cases) {
    // A route may leave the body untouched, as for a document, so the text of the row before must
    // not linger.
    body.clear();
    EXPECT_EQ(Form->RouteHttpRequest(Request(c.path), body), c.flag) << c.path;
    if (c.body)
      EXPECT_EQ(body, c.body) << c.path;
    else
      EXPECT_EQ(body, TServerForm::WelcomePage()) << c.path;
  }
  EXPECT_NE(TServerForm::WelcomePage().find("href=\"cmds.html\""), std::string::npos);
  EXPECT_EQ(Form->RouteHttpRequest(Request("/TIME.HTM"), body), hgWillSendMySelf);
  EXPECT_EQ(body.rfind("<HTML><HEAD><TITLE>Drennic HTTP WebServer</TITLE></HEAD>\r\n<BODY><H2>Time at server side:", 0),
            0u);
  // Parameters: "/" becomes "\" before the interpreter sees them.
  Main.Take();
  EXPECT_EQ(Form->RouteHttpRequest(Request("/SELECTGROUP=a/b%20c"), body), hgWillSendMySelf);
  EXPECT_EQ(Main.Take(), (Calls{"ShowGroupByName 7 a\\b c"}));
}

TEST_F(Server, CommandsFromOtherSitesAreRefused) {
  // Only needed for a real port number, which the Host and Origin values below must contain; the
  // requests themselves are still handed over directly.
  Form->StartServers();  // loopback by default
  std::string body;
  using H = std::vector<std::pair<std::string, std::string>>;
  const std::string self = "127.0.0.1:" + std::to_string(Form->HttpServer->BoundPort());
  struct {
    H headers;
    THttpGetFlag flag;
  } cases[] = {
      {{}, hgWillSendMySelf},
      {{{"Host", self}}, hgWillSendMySelf},
      {{{"Host", "localhost"}}, hgWillSendMySelf},
      {{{"Host", "[::1]:8080"}}, hgWillSendMySelf},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Host", self}}, hgWillSendMySelf},
      {{{"Sec-Fetch-Site", "none"}}, hgWillSendMySelf},
      {{{"Origin", "http://" + self}, {"Host", self}}, hgWillSendMySelf},
      {{{"Sec-Fetch-Site", "cross-site"}}, hg403},
      {{{"Sec-Fetch-Site", "same-site"}}, hg403},
      {{{"Origin", "http://evil.example"}, {"Host", self}}, hg403},
      {{{"Origin", "http://127.0.0.1:1"}, {"Host", self}}, hg403},
      {{{"Origin", "null"}}, hg403},
      {{{"Host", "evil.example"}}, hg403},
      {{{"Host", "127.0.0.1.evil.example:80"}}, hg403},
  };
  for (auto& c : cases) {
    Main.Take();
    EXPECT_EQ(Form->RouteHttpRequest(Request("/SETAUTO1=1", c.headers), body), c.flag)
        << (c.headers.empty() ? "" : c.headers[0].first + ": " + c.headers[0].second);
    // The command must have run exactly once when accepted and not at all when refused; the flag
    // alone would not show that.
    EXPECT_EQ(Main.Take().size(), c.flag == hg403 ? 0u : 1u);
  }
  // Documents from any site, but only under a loopback name.
  EXPECT_EQ(Form->RouteHttpRequest(Request("/time.htm", {{"Sec-Fetch-Site", "cross-site"}}), body), hgWillSendMySelf);
  EXPECT_EQ(Form->RouteHttpRequest(Request("/time.htm", {{"Host", "evil.example"}}), body), hg403);
}

}  // namespace
