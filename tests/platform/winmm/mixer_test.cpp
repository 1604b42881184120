// The mixer interface over the simulated mixers and over a card's elements: topology,
// values, list texts, change messages, renumbering, and the argument table.
#include <map>

#include "platform/sound/SoundTestSupport.h"
#include "sound/Sound.h"
#include "win/Messages.h"
#include "winmm/MMDevices.h"
#include "winmm/Mixer.h"

using namespace soundtest;

namespace {

// Tests the mixer interface over two kinds of source: simulated mixers, and a fake sound card
// whose elements are turned into lines and controls. Helpers fill the size-stamped records, find a
// line and then a control by type, and read or write its values, so the tests work with ids found
// at run time. For change messages a test opens mixers with a window, changes something, calls
// Pump and compares what the window's TChangeLog gathered. The list of mixers is shared by the
// whole process, so the fixture installs it before each test and resets it afterwards.
struct TChangeLog {
  // Message and LParam in order of arrival; for a control change the LParam is the control's id.
  std::vector<std::pair<UINT, LPARAM>> Got;
  void WndProc(TMessage& M) {
    if (M.Msg == MM_MIXM_CONTROL_CHANGE || M.Msg == MM_MIXM_LINE_CHANGE)
      Got.push_back({M.Msg, M.LParam});
    else
      M.Result = DefWindowProc(nullptr, M.Msg, M.WParam, M.LParam);
  }
};

// Empties the queue without waiting, since PeekMessage returns zero once nothing is left. It must
// run before a log is compared, because change messages reach the window only when dispatched.
void Pump() {
  MSG M;
  while (PeekMessage(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&M);
}

// Packs a device number into the handle type the calls take. The MIXER_OBJECTF flag says whether a
// value is a number or an open handle, so Id(0) is a null pointer and still names the first mixer.
HMIXEROBJ Id(UINT N) { return reinterpret_cast<HMIXEROBJ>(uintptr_t(N)); }

// A failed lookup is recorded but the record is returned all the same, as ASSERT cannot be used in
// a function that returns a value. Type is printed to tell which lookup failed.
MIXERLINE LineByType(HMIXEROBJ Mixer, DWORD Type, DWORD Flags = MIXER_OBJECTF_MIXER) {
  MIXERLINE L{};
  L.cbStruct = sizeof L;
  L.dwComponentType = Type;
  EXPECT_EQ(mixerGetLineInfo(Mixer, &L, Flags | MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR) << Type;
  return L;
}

// Asks for a single control of the line, written through pamxctrl into C. The line id normally
// comes from LineByType with the same Mixer and Flags.
MIXERCONTROL ControlByType(HMIXEROBJ Mixer, DWORD Line, DWORD Type, DWORD Flags = MIXER_OBJECTF_MIXER) {
  MIXERCONTROL C{};
  MIXERLINECONTROLS Q{};
  Q.cbStruct = sizeof Q;
  Q.dwLineID = Line;
  Q.dwControlType = Type;
  Q.cControls = 1;
  Q.cbmxctrl = sizeof C;
  Q.pamxctrl = &C;
  EXPECT_EQ(mixerGetLineControls(Mixer, &Q, Flags | MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR) << Type;
  return C;
}

std::vector<LONG> Values(HMIXEROBJ Mixer, DWORD Control, DWORD Channels, DWORD Items = 0,
                         DWORD Flags = MIXER_OBJECTF_MIXER) {
  // One slot per channel and item; a plain control passes 0 items and still needs one slot per
  // channel. A stereo volume takes 2 x 1 values, a multiplexer of two sources 1 x 2.
  std::vector<LONG> V(Channels * std::max<DWORD>(Items, 1));
  MIXERCONTROLDETAILS D{};
  D.cbStruct = sizeof D;
  D.dwControlID = Control;
  D.cChannels = Channels;
  D.cMultipleItems = Items;
  // The size of one value, not of the whole buffer.
  D.cbDetails = 4;
  D.paDetails = V.data();
  EXPECT_EQ(mixerGetControlDetails(Mixer, &D, Flags | MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
  return V;
}

// Returns the result instead of checking it, so that the argument table can expect failures. V
// must hold Channels values, times Items where there are items, because only its address is passed
// on. With one channel, the value goes to every channel of the line.
MMRESULT SetValues(HMIXEROBJ Mixer, DWORD Control, std::vector<LONG> V, DWORD Channels, DWORD Items = 0,
                   DWORD Flags = MIXER_OBJECTF_MIXER) {
  MIXERCONTROLDETAILS D{};
  D.cbStruct = sizeof D;
  D.dwControlID = Control;
  D.cChannels = Channels;
  D.cMultipleItems = Items;
  D.cbDetails = 4;
  D.paDetails = V.data();
  return mixerSetControlDetails(Mixer, &D, Flags | MIXER_SETCONTROLDETAILSF_VALUE);
}

class Mixer : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    // Replaces the whole list, so device number 0 is the default simulated mixer at the start of
    // each test.
    mmmixer::SimSetMixers({mmmixer::DefaultSimMixer()});
  }
  void TearDown() override {
    // Done before the base class tears down, and it also ends the life of any card a test handed
    // over.
    mmmixer::ResetMixers();
    TSoundTest::TearDown();
  }
};

TEST_F(Mixer, TheDefaultTopologyThroughTheInterface) {
  ASSERT_EQ(mixerGetNumDevs(), 1u);
  MIXERCAPS Caps{};
  ASSERT_EQ(mixerGetDevCaps(0, &Caps, sizeof Caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(Caps.szPname, "Simulated mixer");
  EXPECT_EQ(Caps.cDestinations, 2u);

  // Destinations and their sources, each with its controls.
  struct Want {
    // Sources are numbered within their destination: Wave is source 0 of destination 0, and
    // Microphone is source 0 of destination 1.
    DWORD Dest, Source;
    bool IsSource;
    // Connections is the number of sources feeding a destination, 1 for Speakers and 2 for
    // Recording Control; a source itself has 0.
    DWORD Type, Channels, Connections, Controls;
    const char* Name;
  } Lines[] = {
      {0, 0, false, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, 1, 2, "Speakers"},
      {0, 0, true, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2, 0, 2, "Wave"},
      {1, 0, false, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, 2, 1, "Recording Control"},
      {1, 0, true, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, 0, 2, "Microphone"},
      {1, 1, true, MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, 0, 2, "Line In"},
  };
  for (const Want& W : Lines) {
    MIXERLINE L{};
    L.cbStruct = sizeof L;
    L.dwDestination = W.Dest;
    L.dwSource = W.Source;
    // The flag picks the fields that are read: a destination query goes by dwDestination, a source
    // query by both numbers.
    ASSERT_EQ(mixerGetLineInfo(Id(0), &L, W.IsSource ? MIXER_GETLINEINFOF_SOURCE : MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_NOERROR)
        << W.Name;
    EXPECT_STREQ(L.szName, W.Name);
    EXPECT_EQ(L.dwComponentType, W.Type) << W.Name;
    EXPECT_EQ(L.cChannels, W.Channels) << W.Name;
    EXPECT_EQ(L.cConnections, W.Connections) << W.Name;
    EXPECT_EQ(L.cControls, W.Controls) << W.Name;
    EXPECT_EQ(bool(L.fdwLine & MIXERLINE_LINEF_SOURCE), W.IsSource) << W.Name;
    // The same line by its id.
    MIXERLINE ById{};
    ById.cbStruct = sizeof ById;
    ById.dwLineID = L.dwLineID;
    ASSERT_EQ(mixerGetLineInfo(Id(0), &ById, MIXER_GETLINEINFOF_LINEID), MMSYSERR_NOERROR);
    EXPECT_STREQ(ById.szName, W.Name);
  }
  // The recording destination targets the first input device, found again by target.
  MIXERLINE Rec = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  EXPECT_EQ(Rec.Target.dwType, MIXERLINE_TARGETTYPE_WAVEIN);
  EXPECT_EQ(Rec.Target.dwDeviceID, 0u);
  EXPECT_STREQ(Rec.Target.szPname, "Silence");
  MIXERLINE ByTarget{};
  ByTarget.cbStruct = sizeof ByTarget;
  // The target record is handed back exactly as the first query filled it, so the lookup must
  // accept what the interface itself reports.
  ByTarget.Target = Rec.Target;
  ASSERT_EQ(mixerGetLineInfo(Id(0), &ByTarget, MIXER_GETLINEINFOF_TARGETTYPE), MMSYSERR_NOERROR);
  EXPECT_EQ(ByTarget.dwLineID, Rec.dwLineID);

  // The multiplexer: one item per source, the first chosen, texts naming the sources.
  MIXERCONTROL Mux = ControlByType(Id(0), Rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX);
  // Matches the two connections of the recording destination.
  EXPECT_EQ(Mux.cMultipleItems, 2u);
  EXPECT_EQ(Mux.fdwControl, MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE);
  // Uniform means one channel for the whole line, and multiple means one value per item, so two
  // sources read as 1 x 2 values with a 1 at the chosen one.
  EXPECT_EQ(Values(Id(0), Mux.dwControlID, 1, 2), (std::vector<LONG>{1, 0}));
  MIXERCONTROLDETAILS_LISTTEXT Texts[2]{};
  MIXERCONTROLDETAILS D{};
  D.cbStruct = sizeof D;
  D.dwControlID = Mux.dwControlID;
  D.cChannels = 1;
  D.cMultipleItems = 2;
  // For list texts the element size is that of the text record, not the 4 bytes of a value.
  D.cbDetails = sizeof Texts[0];
  D.paDetails = Texts;
  ASSERT_EQ(mixerGetControlDetails(Id(0), &D, MIXER_GETCONTROLDETAILSF_LISTTEXT), MMSYSERR_NOERROR);
  EXPECT_STREQ(Texts[0].szName, "Microphone");
  EXPECT_STREQ(Texts[1].szName, "Line In");
  EXPECT_EQ(Texts[1].dwParam2, MIXERLINE_COMPONENTTYPE_SRC_LINE);

  // Every control of a line at once.
  MIXERLINE Line = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_SRC_LINE);
  MIXERCONTROL All[2]{};
  MIXERLINECONTROLS Q{};
  Q.cbStruct = sizeof Q;
  Q.dwLineID = Line.dwLineID;
  // A query for all controls must ask for exactly the number the line has; the argument table asks
  // for 3 on this line and is refused.
  Q.cControls = 2;
  Q.cbmxctrl = sizeof All[0];
  Q.pamxctrl = All;
  ASSERT_EQ(mixerGetLineControls(Id(0), &Q, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
  EXPECT_EQ(All[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(All[0].Bounds.s.lMaximum, 65535);
  EXPECT_EQ(All[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
  // And one by its id, which tells its line.
  MIXERCONTROL One{};
  // The line id is cleared first, so finding it filled in afterwards shows that the call wrote it.
  Q.dwControlID = All[1].dwControlID;
  Q.dwLineID = 0;
  Q.pamxctrl = &One;
  ASSERT_EQ(mixerGetLineControls(Id(0), &Q, MIXER_GETLINECONTROLSF_ONEBYID), MMSYSERR_NOERROR);
  EXPECT_EQ(Q.dwLineID, Line.dwLineID);
  EXPECT_EQ(One.dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
}

TEST_F(Mixer, ValuesAndChangeMessagesWhoeverChangesThem) {
  // One log per window: the first handle makes the changes, the second only listens.
  TChangeLog Log, Other;
  HWND W1 = AllocateHWnd(TWndMethod(&Log, &TChangeLog::WndProc));
  HWND W2 = AllocateHWnd(TWndMethod(&Other, &TChangeLog::WndProc));
  HMIXER H1 = nullptr, H2 = nullptr, Silent = nullptr;
  ASSERT_EQ(mixerOpen(&H1, 0, reinterpret_cast<DWORD_PTR>(W1), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  ASSERT_EQ(mixerOpen(&H2, 0, reinterpret_cast<DWORD_PTR>(W2), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  // Opened without a callback, this handle must neither get messages nor disturb those of the
  // other two.
  ASSERT_EQ(mixerOpen(&Silent, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  const HMIXEROBJ M = reinterpret_cast<HMIXEROBJ>(H1);
  constexpr DWORD ByHandle = MIXER_OBJECTF_HMIXER;

  MIXERLINE Line = LineByType(M, MIXERLINE_COMPONENTTYPE_SRC_LINE, ByHandle);
  MIXERCONTROL Vol = ControlByType(M, Line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, ByHandle);
  // Per channel, and one value for all channels.
  ASSERT_EQ(SetValues(M, Vol.dwControlID, {1000, 2000}, 2, 0, ByHandle), MMSYSERR_NOERROR);
  // Written through the handle and read through the device number, so both must reach the same
  // mixer. Asking for one channel gives the first, 1000 of {1000, 2000}.
  EXPECT_EQ(Values(Id(0), Vol.dwControlID, 2), (std::vector<LONG>{1000, 2000}));
  EXPECT_EQ(Values(Id(0), Vol.dwControlID, 1), (std::vector<LONG>{1000}));
  // One value for a stereo control is spread to both channels.
  ASSERT_EQ(SetValues(M, Vol.dwControlID, {500}, 1, 0, ByHandle), MMSYSERR_NOERROR);
  EXPECT_EQ(Values(Id(0), Vol.dwControlID, 2), (std::vector<LONG>{500, 500}));
  // The same values again change nothing and post nothing.
  ASSERT_EQ(SetValues(M, Vol.dwControlID, {500, 500}, 2, 0, ByHandle), MMSYSERR_NOERROR);
  // Another program moves the mute.
  MIXERCONTROL Mute = ControlByType(Id(0), Line.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_TRUE(mmmixer::SimSetValues(0, Mute.dwControlID, {1}));
  EXPECT_EQ(Values(Id(0), Mute.dwControlID, 1), (std::vector<LONG>{1}));
  // A change of a control the mixer does not report.
  ASSERT_TRUE(mmmixer::SimPostControlChange(0, 777));
  Pump();
  // Two volume entries for three sets: {1000, 2000} and {500} changed something, while {500, 500}
  // repeated what was there. Then come the mute and the unknown id 777, in the order they
  // happened.
  const std::vector<std::pair<UINT, LPARAM>> Want = {{MM_MIXM_CONTROL_CHANGE, LPARAM(Vol.dwControlID)},
                                                     {MM_MIXM_CONTROL_CHANGE, LPARAM(Vol.dwControlID)},
                                                     {MM_MIXM_CONTROL_CHANGE, LPARAM(Mute.dwControlID)},
                                                     {MM_MIXM_CONTROL_CHANGE, 777}};
  EXPECT_EQ(Log.Got, Want);
  // The same list on the second window shows that a change is sent to every handle with a window,
  // the one that made it included.
  EXPECT_EQ(Other.Got, Want);

  // The mixer of a recording device, and a mixer inserted in front renumbering it.
  UINT Number = 9;
  ASSERT_EQ(mixerGetID(Id(0), &Number, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
  EXPECT_EQ(Number, 0u);
  mmmixer::TSimMixer Card = mmmixer::DefaultSimMixer();
  Card.Name = "Front";
  // With this flag off, the lookup by wave input passes over the new mixer and keeps finding the
  // old one, now at number 1.
  Card.ServesDevices = false;
  // Inserting at 0 shifts the open mixer from number 0 to 1. A device number is therefore only a
  // position in the list, while a handle stays with its mixer.
  mmmixer::SimInsertMixer(0, Card);
  ASSERT_EQ(mixerGetID(M, &Number, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
  EXPECT_EQ(Number, 1u);
  ASSERT_EQ(mixerGetID(Id(0), &Number, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
  EXPECT_EQ(Number, 1u);
  EXPECT_EQ(Values(M, Vol.dwControlID, 2, 0, ByHandle), (std::vector<LONG>{500, 500}));

  for (HMIXER H : {H1, H2, Silent}) EXPECT_EQ(mixerClose(H), MMSYSERR_NOERROR);
  // A handle is valid for one close only; the second must be recognised as stale.
  EXPECT_EQ(mixerClose(H1), MMSYSERR_INVALHANDLE);
  // The windows go after the handles are closed, so no open mixer still refers to a window that is
  // gone.
  DeallocateHWnd(W1);
  DeallocateHWnd(W2);
}

TEST_F(Mixer, ArgumentTable) {
  MIXERLINE Line = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_SRC_LINE);
  MIXERCONTROL Vol = ControlByType(Id(0), Line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME);
  MIXERLINE Mic = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  MIXERCONTROL MicVol = ControlByType(Id(0), Mic.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME);

  struct Case {
    const char* Name;
    // Got is the result of a call made while the table is being built, so every call has run, in
    // table order, before the first comparison.
    MMRESULT Got, Want;
  };
  // Fill sets the fields a query goes by, and Size lets a case claim a record smaller than it is,
  // as the one passing 100 does.
  auto LineQuery = [](UINT Mixer, DWORD Flags, auto Fill, DWORD Size = sizeof(MIXERLINE)) {
    MIXERLINE L{};
    L.cbStruct = Size;
    Fill(L);
    return mixerGetLineInfo(Id(Mixer), &L, Flags);
  };
  auto Controls = [](DWORD Line, DWORD Count, DWORD Flags, DWORD ControlId = 0) {
    // Room for four records, more than the largest count asked for, 3.
    MIXERCONTROL C[4]{};
    MIXERLINECONTROLS Q{};
    Q.cbStruct = sizeof Q;
    Q.dwLineID = Line;
    Q.dwControlID = ControlId;
    Q.cControls = Count;
    Q.cbmxctrl = sizeof C[0];
    Q.pamxctrl = C;
    return mixerGetLineControls(Id(0), &Q, Flags);
  };
  auto Details = [](DWORD Control, DWORD Channels, DWORD Items, DWORD Bytes = 4) {
    // Room for 64 values only. The cases with 0x7FFFFFFF channels, or with 2 channels of 40000
    // items, must be refused before anything is written here.
    LONG V[64]{};
    MIXERCONTROLDETAILS D{};
    D.cbStruct = sizeof D;
    D.dwControlID = Control;
    D.cChannels = Channels;
    D.cMultipleItems = Items;
    D.cbDetails = Bytes;
    D.paDetails = V;
    return mixerGetControlDetails(Id(0), &D, MIXER_GETCONTROLDETAILSF_VALUE);
  };
  UINT Number = 0;
  // The failing opens below all get this variable; it must still be null after the table.
  HMIXER H = nullptr;
  MIXERCAPS Caps{};
  const Case Cases[] = {
      {"caps of mixer 1", mixerGetDevCaps(1, &Caps, sizeof Caps), MMSYSERR_BADDEVICEID},
      {"caps record too small", mixerGetDevCaps(0, &Caps, sizeof Caps - 1), MMSYSERR_INVALPARAM},
      {"open mixer 1", mixerOpen(&H, 1, 0, 0, 0), MMSYSERR_BADDEVICEID},
      {"open with a function", mixerOpen(&H, 0, 1, 0, CALLBACK_FUNCTION), MMSYSERR_INVALFLAG},
      {"open with no window", mixerOpen(&H, 0, 0x4711, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM},
      {"id of a wave input past the list", mixerGetID(Id(waveInGetNumDevs()), &Number, MIXER_OBJECTF_WAVEIN),
       MMSYSERR_BADDEVICEID},
      {"id of a MIDI output", mixerGetID(Id(0), &Number, MIXER_OBJECTF_MIDIOUT), MMSYSERR_BADDEVICEID},
      {"id of a bad handle", mixerGetID(Id(5), &Number, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE},
      {"line record too small",
       LineQuery(
           0, MIXER_GETLINEINFOF_LINEID, [](MIXERLINE&) {}, 100),
       MMSYSERR_INVALPARAM},
      {"unknown line id", LineQuery(0, MIXER_GETLINEINFOF_LINEID, [](MIXERLINE& L) { L.dwLineID = 0x99; }),
       MIXERR_INVALLINE},
      {"destination 2", LineQuery(0, MIXER_GETLINEINFOF_DESTINATION, [](MIXERLINE& L) { L.dwDestination = 2; }),
       MMSYSERR_INVALPARAM},
      {"source 2 of 2",
       LineQuery(0, MIXER_GETLINEINFOF_SOURCE,
                 [](MIXERLINE& L) {
                   L.dwDestination = 1;
                   // Destination 1 has sources 0 and 1, so 2 is the first number past the end.
                   L.dwSource = 2;
                 }),
       MMSYSERR_INVALPARAM},
      {"no CD",
       LineQuery(0, MIXER_GETLINEINFOF_COMPONENTTYPE,
                 [](MIXERLINE& L) { L.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC; }),
       MIXERR_INVALLINE},
      {"unknown query", LineQuery(0, 9, [](MIXERLINE&) {}), MMSYSERR_INVALFLAG},
      {"all controls, wrong count", Controls(Line.dwLineID, 3, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_INVALPARAM},
      {"controls of no line", Controls(0x99, 2, MIXER_GETLINECONTROLSF_ALL), MIXERR_INVALLINE},
      {"unknown control id", Controls(0, 1, MIXER_GETLINECONTROLSF_ONEBYID, 999), MIXERR_INVALCONTROL},
      {"value of no control", Details(999, 1, 0), MIXERR_INVALCONTROL},
      {"3 channels of a stereo line", Details(Vol.dwControlID, 3, 0), MMSYSERR_INVALPARAM},
      {"2 channels of a mono line", Details(MicVol.dwControlID, 2, 0), MMSYSERR_INVALPARAM},
      {"absurd channels", Details(Vol.dwControlID, 0x7FFFFFFF, 0), MMSYSERR_INVALPARAM},
      {"items of a plain control", Details(Vol.dwControlID, 2, 40000), MMSYSERR_INVALPARAM},
      {"value size 2", Details(Vol.dwControlID, 2, 0, 2), MMSYSERR_INVALPARAM},
      {"volume above its range", SetValues(Id(0), Vol.dwControlID, {70000, 0}, 2), MIXERR_INVALVALUE},
      {"set on mixer 3", SetValues(Id(3), Vol.dwControlID, {0, 0}, 2), MMSYSERR_BADDEVICEID},
  };
  for (const Case& C : Cases) EXPECT_EQ(C.Got, C.Want) << C.Name;
  EXPECT_EQ(H, nullptr);
  // A failed set changed nothing.
  EXPECT_NE(Values(Id(0), Vol.dwControlID, 2)[0], 70000);

  // Without a mixer that serves the devices, a device has none.
  mmmixer::TSimMixer Alone = mmmixer::DefaultSimMixer();
  // The only mixer now serves no devices, so the lookup fails with MMSYSERR_NODRIVER and still
  // overwrites Number with UINT(-1).
  Alone.ServesDevices = false;
  mmmixer::SimSetMixers({Alone});
  EXPECT_EQ(mixerGetID(Id(0), &Number, MIXER_OBJECTF_WAVEIN), MMSYSERR_NODRIVER);
  EXPECT_EQ(Number, UINT(-1));
}

// A card's elements, kept in memory; the test plays "another program" by changing them
// and calling the watcher.
class TFakeCard : public mmsound::TCardMixer {
 public:
  explicit TFakeCard(std::vector<mmsound::TMixerElement> E) : FElements(std::move(E)) {}
  int Card() const override { return 3; }
  std::string Name() const override { return "Fake card"; }
  const std::vector<mmsound::TMixerElement>& Elements() const override { return FElements; }
  bool GetVolume(size_t E, bool Capture, int Ch, long& V) override {
    // Indexing the map creates a missing entry as 0, so a volume the test never set reads as the
    // lowest value. The getters and setters all report success.
    V = Volume[{E, Capture, Ch}];
    return true;
  }
  bool SetVolume(size_t E, bool Capture, int Ch, long V) override {
    // A negative channel sets both channels; 0 or 1 sets that one alone.
    for (int C = 0; C < 2; ++C)
      if (Ch < 0 || Ch == C) Volume[{E, Capture, C}] = V;
    return true;
  }
  bool GetSwitch(size_t E, bool Capture, int, bool& On) override {
    // The channel is ignored: a switch has one state per element and direction, kept under channel
    // 0, and tests must use that key.
    On = Switch[{E, Capture, 0}];
    return true;
  }
  bool SetSwitch(size_t E, bool Capture, int, bool On) override {
    Switch[{E, Capture, 0}] = On;
    return true;
  }
  // The element index is ignored, so a fake card can hold just one selector.
  bool GetItem(size_t, unsigned& Item) override {
    Item = Selected;
    return true;
  }
  bool SetItem(size_t, unsigned Item) override {
    Selected = Item;
    return true;
  }
  // Puts the callback into the test's own variable, so that the test can call it. Watcher is
  // dereferenced without a check and must be set before the card is handed over.
  void Watch(std::function<void()> Changed) override { *Watcher = std::move(Changed); }

  // Keyed by element index, capture or playback, and channel, so one element's two directions
  // never mix.
  std::map<std::tuple<size_t, bool, int>, long> Volume;
  std::map<std::tuple<size_t, bool, int>, bool> Switch;
  unsigned Selected = 0;
  std::function<void()>* Watcher = nullptr;

 private:
  std::vector<mmsound::TMixerElement> FElements;
};

// Max applies only to a direction that has a volume; the other gets 0. Master with 87, for
// example, has a PlaybackMax of 87 and a CaptureMax of 0.
mmsound::TMixerElement Element(const char* Name, bool PVol, bool PSw, bool CVol, bool CSw, long Max = 31) {
  mmsound::TMixerElement E;
  E.Name = Name;
  E.PlaybackVolume = PVol;
  E.PlaybackSwitch = PSw;
  E.PlaybackMax = PVol ? Max : 0;
  E.CaptureVolume = CVol;
  E.CaptureSwitch = CSw;
  E.CaptureMax = CVol ? Max : 0;
  return E;
}

TEST_F(Mixer, ACardsElementsBecomeLinesAndControls) {
  // Master and PCM for playback; Mic and Line selected by their capture switches.
  auto* Card =
      new TFakeCard({Element("Master", true, true, false, false, 87), Element("PCM", true, false, false, false),
                     Element("Mic", true, true, true, true, 63), Element("Line", true, true, false, true)});
  std::function<void()> Watcher;
  Card->Watcher = &Watcher;
  // Element 0 is Master: playback, left channel at its maximum of 87 and right at 0, which read as
  // 65535 and 0 below.
  Card->Volume[{0, false, 0}] = 87;
  Card->Volume[{0, false, 1}] = 0;
  Card->Switch[{3, true, 0}] = true;  // Line is recorded
  // Ownership passes to the mixer list here. The raw pointer stays usable for looking into the
  // card until the fixture resets the mixers.
  mmmixer::AddCardMixer(std::unique_ptr<mmsound::TCardMixer>(Card));
  ASSERT_EQ(mixerGetNumDevs(), 2u);
  MIXERCAPS Caps{};
  // The card takes number 0 and the simulated mixer from SetUp moves behind it, so Id(0) means the
  // card from here on.
  ASSERT_EQ(mixerGetDevCaps(0, &Caps, sizeof Caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(Caps.szPname, "Fake card");

  MIXERLINE Speakers = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(Speakers.cConnections, 1u);  // PCM
  MIXERCONTROL Master = ControlByType(Id(0), Speakers.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME);
  // The element's range maps onto 0..65535.
  EXPECT_EQ(Values(Id(0), Master.dwControlID, 2), (std::vector<LONG>{65535, 0}));
  ASSERT_EQ(SetValues(Id(0), Master.dwControlID, {32768, 65535}, 2), MMSYSERR_NOERROR);
  // 32768 of 65535 on a range of 87 is 43.5007, which rounds to 44; cutting it off would give 43.
  EXPECT_EQ(Card->Volume[std::make_tuple(size_t(0), false, 0)], 44);
  EXPECT_EQ(Card->Volume[std::make_tuple(size_t(0), false, 1)], 87);

  MIXERLINE Rec = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  EXPECT_EQ(Rec.cConnections, 2u);
  MIXERCONTROL Mux = ControlByType(Id(0), Rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX);
  // Items follow the sources, Mic then Line, and only Line's capture switch is on.
  EXPECT_EQ(Values(Id(0), Mux.dwControlID, 1, 2), (std::vector<LONG>{0, 1}));
  ASSERT_EQ(SetValues(Id(0), Mux.dwControlID, {1, 0}, 1, 2), MMSYSERR_NOERROR);
  // Choosing one source has to switch the other off as well, since on this card the choice is
  // nothing but the capture switches.
  EXPECT_TRUE(Card->Switch[std::make_tuple(size_t(2), true, 0)]);
  EXPECT_FALSE(Card->Switch[std::make_tuple(size_t(3), true, 0)]);
  // The microphone's volume is its capture volume; its mute the playback switch.
  MIXERLINE Mic = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  MIXERCONTROL MicVol = ControlByType(Id(0), Mic.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME);
  ASSERT_EQ(SetValues(Id(0), MicVol.dwControlID, {65535}, 1), MMSYSERR_NOERROR);
  // The microphone is a mono line, yet its one value must reach the card's second channel too;
  // full scale becomes the element's maximum, 63.
  EXPECT_EQ(Card->Volume[std::make_tuple(size_t(2), true, 1)], 63);
  MIXERCONTROL MicMute = ControlByType(Id(0), Mic.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_EQ(SetValues(Id(0), MicMute.dwControlID, {1}, 1), MMSYSERR_NOERROR);
  // Mute and switch are opposites: mute 1 turns the playback switch off.
  EXPECT_FALSE(Card->Switch[std::make_tuple(size_t(2), false, 0)]);

  // Another program changes the master: the watcher reports it to open handles.
  TChangeLog Log;
  HWND W = AllocateHWnd(TWndMethod(&Log, &TChangeLog::WndProc));
  HMIXER H = nullptr;
  ASSERT_EQ(mixerOpen(&H, 0, reinterpret_cast<DWORD_PTR>(W), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  // Changing the map directly tells nobody; the mixer learns of it only when the watcher runs.
  Card->Volume[{0, false, 1}] = 0;
  ASSERT_TRUE(Watcher);
  // The callback carries no argument, so which control changed has to be worked out from the
  // values. Only the master differs, and exactly one message is expected.
  Watcher();
  Pump();
  EXPECT_EQ(Log.Got, (std::vector<std::pair<UINT, LPARAM>>{{MM_MIXM_CONTROL_CHANGE, LPARAM(Master.dwControlID)}}));
  // 44 x 65535 / 87 is 33144.1, so the 32768 written earlier reads back as the nearest step the
  // card can hold.
  EXPECT_EQ(Values(Id(0), Master.dwControlID, 2), (std::vector<LONG>{33144, 0}));  // 44 of 87
  mixerClose(H);
  DeallocateHWnd(W);
}

TEST_F(Mixer, ACardWithACaptureSelectorChoosesByItsItems) {
  mmsound::TMixerElement Selector;
  Selector.Name = "Input Source";
  // The selector has three items but only the last two become sources, so an item's place in the
  // multiplexer differs from its place on the card.
  Selector.CaptureItems = {"Front Mic", "Mic", "Line"};
  auto* Card = new TFakeCard(
      {Element("Master", true, false, false, false), Selector, Element("Capture", false, false, true, true)});
  std::function<void()> Watcher;
  Card->Watcher = &Watcher;
  mmmixer::AddCardMixer(std::unique_ptr<mmsound::TCardMixer>(Card));
  MIXERLINE Rec = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  ASSERT_EQ(Rec.cConnections, 2u);  // "Mic" and "Line", in that order
  MIXERCONTROL Mux = ControlByType(Id(0), Rec.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX);
  // Item 1 of the multiplexer is Line, which is item 2 of the selector, so the number must be
  // translated and not passed straight on.
  ASSERT_EQ(SetValues(Id(0), Mux.dwControlID, {0, 1}, 1, 2), MMSYSERR_NOERROR);
  EXPECT_EQ(Card->Selected, 2u);
  // The way back: the selector's item 1, Mic, must read as the multiplexer's first item.
  Card->Selected = 1;
  EXPECT_EQ(Values(Id(0), Mux.dwControlID, 1, 2), (std::vector<LONG>{1, 0}));
  // No master switch: the speakers have a volume only.
  MIXERLINE Speakers = LineByType(Id(0), MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(Speakers.cControls, 1u);
}

}  // namespace
