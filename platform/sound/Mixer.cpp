/*
 * Implements the Windows mixer API over a list of mixer models, some built from sound cards and
 * some from plain descriptions. Each model holds lines, and controls with cached values. A call
 * takes the lock, lets Resolve turn a mixer number, handle or wave device into a model, and then
 * looks up a line or control there. Controls bound to a card are read and written through ReadCard
 * and WriteCard, while the others live in the cache alone. Value changes noticed by a set call or
 * by the card's watcher are posted to the windows of the handles open on that mixer. The list is
 * built on first use.
 */
#include "winmm/Mixer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "sound/Sound.h"
#include "win/Messages.h"
#include "winmm/MMDevices.h"

namespace {

constexpr WORD OurManufacturer = 0;
constexpr WORD MixerProduct = 3;
constexpr MMVERSION OurVersion = 0x0100;

// How a card mixer's control reaches its elements.
enum class TBind { None, Volume, Mute, Mux };

// A control as the API describes it, together with its cached values. The fields from Bind on tie
// it to a card's elements and keep their defaults in a simulated mixer.
struct TControl {
  DWORD Id = 0;
  DWORD LineId = 0;
  DWORD Type = 0;
  DWORD Flags = 0;
  DWORD Items = 0;  // 0 unless MIXERCONTROL_CONTROLF_MULTIPLE
  std::string Name;
  LONG Min = 0;
  LONG Max = 0;
  DWORD Steps = 0;
  std::vector<std::string> ItemNames;
  std::vector<DWORD> ItemLines;  // the source line of each item, 0 when none
  DWORD Channels = 1;            // 1 for a uniform control, else the line's
  // With 2 channels, item 2 on channel 1 is cell 2 * 2 + 1 = 5.
  std::vector<LONG> Values;      // Channels x max(Items, 1), items outer

  TBind Bind = TBind::None;
  // Index into the card's element list, or -1 for a control without a single element, such as the
  // mux.
  int Element = -1;
  bool Capture = false;
  // The card's own volume range; ToElement and FromElement convert between it and the API's 0 to
  // 65535.
  long ElementMin = 0;
  long ElementMax = 0;
  int Selector = -1;              // an enumerated capture selector (Mux)
  std::vector<int> ItemElements;  // per item: its element (switches) or selector item
};

// A destination, or a source that feeds one.
struct TLine {
  DWORD Id = 0;
  DWORD Dest = 0;
  DWORD Source = 0;
  bool IsSource = false;
  DWORD ComponentType = 0;
  DWORD Channels = 2;
  // The number of sources of a destination; it stays 0 for a source.
  DWORD Connections = 0;
  std::string Name;
  DWORD TargetType = MIXERLINE_TARGETTYPE_UNDEFINED;
  // Indices into TMixer::Controls rather than pointers, since that vector moves its elements as it
  // grows.
  std::vector<size_t> Controls;
};

// One mixer: destinations come first in Lines, followed by the sources. Lines and controls are not
// added once it is built, so pointers from the two finders stay valid while the mixer is
// referenced.
struct TMixer {
  std::string Name;
  std::vector<TLine> Lines;
  std::vector<TControl> Controls;
  DWORD Destinations = 0;
  // Marks the mixer that stands in for wave devices without a card mixer of their own.
  bool Serves = false;
  // Null for a simulated mixer.
  std::unique_ptr<mmsound::TCardMixer> Card;

  TLine* FindLine(DWORD Id) {
    for (TLine& L : Lines)
      if (L.Id == Id) return &L;
    return nullptr;
  }
  TControl* FindControl(DWORD Id) {
    for (TControl& C : Controls)
      if (C.Id == Id) return &C;
    return nullptr;
  }
};

using TMixerRef = std::shared_ptr<TMixer>;

// An open handle. It shares the mixer, which therefore stays usable through the handle even after
// the list has been replaced. Window is null when no notification was asked for.
struct THandle {
  TMixerRef Mixer;
  HWND Window = nullptr;
};

// Guards everything below. Posting messages under it is safe (posting never calls out);
// a card mixer is destroyed only outside it, since its watcher thread takes it.
std::recursive_mutex Lock;
std::vector<TMixerRef>* Mixers = new std::vector<TMixerRef>;
// Tells EnsureMixers that the list is in place, even when it is empty.
bool Made = false;
std::map<HMIXER, THandle>* Handles = new std::map<HMIXER, THandle>;
// Handles are numbers counted up from here, not addresses. The high start keeps them apart from
// mixer numbers, which matters to mixerGetDevCaps because it accepts both.
uintptr_t LastHandle = 0x4D580000;

void CopyText(char* Dest, size_t Size, const std::string& Text) {
  // Size must be at least 1. A name that is too long is cut at the start of a UTF-8 character: in
  // the 16 bytes of a short name, "Recording Control" becomes "Recording Contr".
  size_t Length = std::min(Text.size(), Size - 1);
  while (Length > 0 && Length < Text.size() && (uint8_t(Text[Length]) & 0xC0) == 0x80) --Length;
  std::memcpy(Dest, Text.data(), Length);
  Dest[Length] = 0;
}

bool IsListType(DWORD Type) { return (Type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_LIST; }
bool IsSingleSelect(DWORD Type) {
  return IsListType(Type) && (Type & MIXERCONTROL_CT_SUBCLASS_MASK) == MIXERCONTROL_CT_SC_LIST_SINGLE;
}
// Mute and mux controls both have boolean units, so each of their cells is 0 or 1.
bool IsBooleanUnits(DWORD Type) { return (Type & MIXERCONTROL_CT_UNITS_MASK) == MIXERCONTROL_CT_UNITS_BOOLEAN; }

// Adds a control to line L (by index) of M; list controls take the given items.
TControl& AddControl(TMixer& M, size_t LineIndex, const mmmixer::TSimControl& S,
                     const std::vector<std::pair<std::string, DWORD>>& ListItems) {
  // The reference returned at the end is valid only until the next control is added, as the vector
  // may then move.
  TLine& L = M.Lines[LineIndex];
  TControl C;
  // Numbered from 1 across the whole mixer, in the order in which the controls are added.
  C.Id = DWORD(M.Controls.size() + 1);
  C.LineId = L.Id;
  C.Type = S.Type;
  C.Name = S.Name;
  C.Flags = S.Flags;
  C.Min = S.Min;
  C.Max = S.Max;
  C.Steps = S.Steps;
  // Boolean controls have a fixed range, whatever their description says.
  if (IsBooleanUnits(S.Type)) {
    C.Min = 0;
    C.Max = 1;
    C.Steps = 0;
  }
  if (IsListType(S.Type)) {
    C.Flags |= MIXERCONTROL_CONTROLF_MULTIPLE;
    // Items named in the description win and have no source line. Otherwise the items come from
    // the caller, which passes a destination's sources.
    if (!S.Items.empty()) {
      C.ItemNames = S.Items;
      C.ItemLines.assign(S.Items.size(), 0);
    } else {
      for (const auto& [Name, Line] : ListItems) {
        C.ItemNames.push_back(Name);
        C.ItemLines.push_back(Line);
      }
    }
    C.Items = DWORD(C.ItemNames.size());
  } else if (S.Flags & MIXERCONTROL_CONTROLF_MULTIPLE) {
    // A control with several items that is not a list has at least one; names that are not given
    // are empty.
    C.Items = DWORD(std::max<size_t>(S.Items.size(), 1));
    C.ItemNames = S.Items;
    C.ItemNames.resize(C.Items);
    C.ItemLines.assign(C.Items, 0);
  }
  // A uniform control stores one value for all channels of its line.
  C.Channels = (C.Flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(L.Channels, 1);
  const DWORD Cells = C.Channels * std::max<DWORD>(C.Items, 1);
  LONG Start = C.Min;
  // Faders start at about three quarters of their range: 0 to 65535 gives 65535 / 4 * 3 = 49149 in
  // whole numbers.
  if ((S.Type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER) Start = C.Min + (C.Max - C.Min) / 4 * 3;
  C.Values.assign(Cells, Start);
  // A single-select list starts with its first item chosen.
  if (IsSingleSelect(S.Type) && C.Items > 0)
    for (DWORD Ch = 0; Ch < C.Channels; ++Ch) C.Values[Ch] = 1;
  // Taken before the control is appended, so the size is the index the control is about to get.
  L.Controls.push_back(M.Controls.size());
  M.Controls.push_back(C);
  return M.Controls.back();
}

// The source number plus one goes into the high word, which keeps source ids apart from
// destination ids: source 0 of destination 1 is 0x00010001, while destination 1 itself is 1.
DWORD SourceLineId(size_t Dest, size_t Source) { return DWORD((Source + 1) << 16) | DWORD(Dest); }

// Builds a mixer from its description in two passes, first all destinations, then the sources and
// the controls.
TMixerRef BuildSim(const mmmixer::TSimMixer& S) {
  auto M = std::make_shared<TMixer>();
  M->Name = S.Name;
  M->Serves = S.ServesDevices;
  M->Destinations = DWORD(S.Destinations.size());
  // The destinations first, so that destination d is line d.
  for (size_t D = 0; D < S.Destinations.size(); ++D) {
    const mmmixer::TSimLine& SL = S.Destinations[D];
    TLine L;
    L.Id = DWORD(D);
    L.Dest = DWORD(D);
    L.ComponentType = SL.ComponentType;
    L.Channels = SL.Channels;
    L.Connections = DWORD(SL.Sources.size());
    L.Name = SL.Name;
    // The target type links a line to wave devices: speakers and headphones to output, recording
    // destinations to input. Other destinations keep the undefined type.
    if (SL.ComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS ||
        SL.ComponentType == MIXERLINE_COMPONENTTYPE_DST_HEADPHONES)
      L.TargetType = MIXERLINE_TARGETTYPE_WAVEOUT;
    else if (SL.ComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN ||
             SL.ComponentType == MIXERLINE_COMPONENTTYPE_DST_VOICEIN)
      L.TargetType = MIXERLINE_TARGETTYPE_WAVEIN;
    M->Lines.push_back(L);
  }
  for (size_t D = 0; D < S.Destinations.size(); ++D) {
    const mmmixer::TSimLine& SD = S.Destinations[D];
    std::vector<std::pair<std::string, DWORD>> Items;
    for (size_t I = 0; I < SD.Sources.size(); ++I) {
      const mmmixer::TSimLine& SS = SD.Sources[I];
      TLine L;
      L.Id = SourceLineId(D, I);
      L.Dest = DWORD(D);
      L.Source = DWORD(I);
      L.IsSource = true;
      L.ComponentType = SS.ComponentType;
      L.Channels = SS.Channels;
      L.Name = SS.Name;
      if (SS.ComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) L.TargetType = MIXERLINE_TARGETTYPE_WAVEOUT;
      M->Lines.push_back(L);
      Items.push_back({SS.Name, L.Id});
      for (const auto& C : SS.Controls) AddControl(*M, M->Lines.size() - 1, C, {});
    }
    // The destination's own controls come after those of its sources, because a list control
    // without item names takes the sources collected in Items. Control ids follow the same order.
    for (const auto& C : SD.Controls) AddControl(*M, D, C, Items);
  }
  return M;
}

// ---------------------------------------------------------------------------------
// Card mixers

long ToElement(LONG Value, long Min, long Max) {
  // An element without a real range has only one setting.
  if (Max <= Min) return Min;
  // Scales with rounding, in 64 bits because the product can exceed 32: 32768 on a range of 0 to
  // 31 gives (32768 * 31 + 32767) / 65535 = 16.
  return Min + long((int64_t(Value) * (Max - Min) + 32767) / 65535);
}

LONG FromElement(long Value, long Min, long Max) {
  if (Max <= Min) return 0;
  // A reading outside the element's stated range is clamped, so the result stays within 0 to
  // 65535.
  const int64_t V = std::clamp<int64_t>(Value, Min, Max);
  // Also rounded: step 16 of 0 to 31 gives (16 * 65535 + 15) / 31 = 33825. A value that was set as
  // 32768 therefore reads back as 33825, and setting 33825 again gives step 16.
  return LONG(((V - Min) * 65535 + (Max - Min) / 2) / (Max - Min));
}

// Ignores case and takes the first match; -1 when the card has no such element.
int FindElement(const std::vector<mmsound::TMixerElement>& E, const std::string& Name) {
  for (size_t I = 0; I < E.size(); ++I)
    if (strcasecmp(E[I].Name.c_str(), Name.c_str()) == 0) return int(I);
  return -1;
}

// The topology of a card: the elements named in the mixer's description.
TMixerRef BuildCard(std::unique_ptr<mmsound::TCardMixer> Card) {
  // A copy of the element list; the element numbers stored in the controls are indices into it.
  const std::vector<mmsound::TMixerElement> E = Card->Elements();
  auto M = std::make_shared<TMixer>();
  M->Name = Card->Name().empty() ? "Card " + std::to_string(Card->Card()) : Card->Name();
  M->Destinations = 2;

  // The first of these names that can be set for playback controls the speakers line. An element
  // of that name without a playback volume or switch is passed over.
  int Master = -1;
  for (const char* Name : {"Master", "PCM", "Speaker", "Headphone", "Front"}) {
    const int I = FindElement(E, Name);
    if (I >= 0 && (E[size_t(I)].PlaybackVolume || E[size_t(I)].PlaybackSwitch)) {
      Master = I;
      break;
    }
  }
  // A source line still to be made. Element is -1 when only the capture selector knows the source,
  // and SelectorItem is -1 when the selector does not offer it.
  struct TSource {
    std::string Name;
    DWORD Type;
    int Element;
    int SelectorItem = -1;
  };
  std::vector<TSource> Playback;
  for (auto [Name, Type] : {std::pair<const char*, DWORD>{"PCM", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
                            {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC}}) {
    const int I = FindElement(E, Name);
    // On a card without a usable "Master", PCM may already control the speakers line; it is then
    // not listed again as a source.
    if (I >= 0 && I != Master && (E[size_t(I)].PlaybackVolume || E[size_t(I)].PlaybackSwitch))
      Playback.push_back({Name, Type, I});
  }
  // The first element that offers a choice of capture items picks the recording source. Without
  // one, the capture switches of the sources do.
  int Selector = -1;
  for (size_t I = 0; I < E.size(); ++I)
    if (!E[I].CaptureItems.empty()) {
      Selector = int(I);
      break;
    }
  std::vector<TSource> Capture;
  for (auto [Name, Type] : {std::pair<const char*, DWORD>{"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
                            {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
                            {"Aux", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
                            {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC}}) {
    TSource S{Name, Type, FindElement(E, Name)};
    if (Selector >= 0) {
      const auto& Items = E[size_t(Selector)].CaptureItems;
      for (size_t K = 0; K < Items.size(); ++K)
        if (strcasecmp(Items[K].c_str(), Name) == 0) S.SelectorItem = int(K);
    }
    // A source is listed when its element can be set for capture or when the selector offers it;
    // either is enough.
    const bool Usable = S.Element >= 0 && (E[size_t(S.Element)].CaptureVolume || E[size_t(S.Element)].CaptureSwitch);
    if (Usable || S.SelectorItem >= 0) Capture.push_back(S);
  }

  // Returns the line's index and not a reference, since adding further lines may move the vector.
  auto AddLine = [&](DWORD Id, DWORD Dest, DWORD Source, bool IsSource, DWORD Type, DWORD Channels,
                     const std::string& Name, DWORD Target) {
    TLine L;
    L.Id = Id;
    L.Dest = Dest;
    L.Source = Source;
    L.IsSource = IsSource;
    L.ComponentType = Type;
    L.Channels = Channels;
    L.Name = Name;
    L.TargetType = Target;
    M->Lines.push_back(L);
    return M->Lines.size() - 1;
  };
  // A missing element counts as not mono, so its line gets two channels.
  auto Mono = [&](int I, bool Cap) { return I >= 0 && (Cap ? E[size_t(I)].CaptureMono : E[size_t(I)].PlaybackMono); };
  // Volume and mute of an element on a line; the volume from the capture side when Cap
  // and the element has one there.
  auto AddVolumeMute = [&](size_t Line, int I, bool Cap) {
    // A source known only to the selector gets neither volume nor mute.
    if (I < 0) return;
    const mmsound::TMixerElement& X = E[size_t(I)];
    // A recording line whose element has no capture volume falls back to the playback volume, with
    // Capture left false so that reads and writes go to that side.
    const bool CaptureVolume = Cap && X.CaptureVolume;
    if (CaptureVolume || X.PlaybackVolume) {
      mmmixer::TSimControl S;
      S.Name = "Volume";
      // The binding is filled in before the next AddControl, which could invalidate this
      // reference.
      TControl& C = AddControl(*M, Line, S, {});
      C.Bind = TBind::Volume;
      C.Element = I;
      C.Capture = CaptureVolume;
      C.ElementMin = CaptureVolume ? X.CaptureMin : X.PlaybackMin;
      C.ElementMax = CaptureVolume ? X.CaptureMax : X.PlaybackMax;
    }
    if (X.PlaybackSwitch) {
      mmmixer::TSimControl S;
      S.Type = MIXERCONTROL_CONTROLTYPE_MUTE;
      S.Name = "Mute";
      S.Flags = MIXERCONTROL_CONTROLF_UNIFORM;
      TControl& C = AddControl(*M, Line, S, {});
      C.Bind = TBind::Mute;
      C.Element = I;
    }
  };

  // The two destinations must be added first: their ids 0 and 1 are also their indices in Lines,
  // which the code below uses directly.
  AddLine(0, 0, 0, false, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, Mono(Master, false) ? 1 : 2, "Speakers",
          MIXERLINE_TARGETTYPE_WAVEOUT);
  AddLine(1, 1, 0, false, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, "Recording Control", MIXERLINE_TARGETTYPE_WAVEIN);
  M->Lines[0].Connections = DWORD(Playback.size());
  M->Lines[1].Connections = DWORD(Capture.size());
  AddVolumeMute(0, Master, false);
  for (size_t S = 0; S < Playback.size(); ++S) {
    const DWORD Type = Playback[S].Type;
    const size_t L = AddLine(
        SourceLineId(0, S), 0, DWORD(S), true, Type, Mono(Playback[S].Element, false) ? 1 : 2, Playback[S].Name,
        Type == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT ? MIXERLINE_TARGETTYPE_WAVEOUT : MIXERLINE_TARGETTYPE_UNDEFINED);
    AddVolumeMute(L, Playback[S].Element, false);
  }
  std::vector<std::pair<std::string, DWORD>> Items;
  for (size_t S = 0; S < Capture.size(); ++S) {
    const int I = Capture[S].Element;
    const size_t L =
        AddLine(SourceLineId(1, S), 1, DWORD(S), true, Capture[S].Type, Mono(I, true) ? 1 : 2, Capture[S].Name, 0);
    AddVolumeMute(L, I, true);
    Items.push_back({Capture[S].Name, M->Lines[L].Id});
  }
  // Without sources there would be nothing to choose, so no mux is made.
  if (!Capture.empty()) {
    mmmixer::TSimControl S;
    S.Type = MIXERCONTROL_CONTROLTYPE_MUX;
    S.Name = "Recording Source";
    S.Flags = MIXERCONTROL_CONTROLF_UNIFORM;
    TControl& C = AddControl(*M, 1, S, Items);
    C.Bind = TBind::Mux;
    C.Selector = Selector;
    // Holds selector items when there is a selector, otherwise element numbers; ReadCard and
    // WriteCard make the same distinction. A source that the selector does not offer gets -1.
    for (const TSource& Src : Capture) C.ItemElements.push_back(Selector >= 0 ? Src.SelectorItem : Src.Element);
  }
  // Handed over last, as the name and the elements are read from the card above.
  M->Card = std::move(Card);
  return M;
}

// The card's values of a bound control, channels x items.
bool ReadCard(TMixer& M, const TControl& C, std::vector<LONG>& Values) {
  mmsound::TCardMixer& K = *M.Card;
  // Starts from the cached values, so cells that are not read keep them. Values may be the
  // control's own cache, as in WatchCard and mixerGetControlDetails.
  Values = C.Values;
  switch (C.Bind) {
    case TBind::Volume:
      for (DWORD Ch = 0; Ch < C.Channels; ++Ch) {
        long V = 0;
        if (!K.GetVolume(size_t(C.Element), C.Capture, int(Ch), V)) return false;
        Values[Ch] = FromElement(V, C.ElementMin, C.ElementMax);
      }
      return true;
    // The card's switch says whether sound passes, so mute is its opposite. Channel 0 answers for
    // the whole control.
    case TBind::Mute: {
      bool On = true;
      if (!K.GetSwitch(size_t(C.Element), false, 0, On)) return false;
      for (LONG& V : Values) V = On ? 0 : 1;
      return true;
    }
    // With a selector exactly the item it points to can be on. Without one each source's capture
    // switch is read by itself, so several items may be on at once.
    case TBind::Mux: {
      unsigned Chosen = 0;
      if (C.Selector >= 0 && !K.GetItem(size_t(C.Selector), Chosen)) return false;
      for (DWORD Item = 0; Item < C.Items; ++Item) {
        bool On = false;
        const int X = C.ItemElements[Item];
        if (C.Selector >= 0)
          On = X >= 0 && unsigned(X) == Chosen;
        else if (X >= 0)
          K.GetSwitch(size_t(X), true, 0, On);
        for (DWORD Ch = 0; Ch < C.Channels; ++Ch) Values[Item * C.Channels + Ch] = On ? 1 : 0;
      }
      return true;
    }
    default: return true;
  }
}

bool WriteCard(TMixer& M, const TControl& C, const std::vector<LONG>& Values) {
  mmsound::TCardMixer& K = *M.Card;
  switch (C.Bind) {
    case TBind::Volume: {
      bool Ok = true;
      // Goes on after a failed channel, so the others are still set, and reports failure if any of
      // them failed. A control with a single channel passes -1 in place of a channel number.
      for (DWORD Ch = 0; Ch < C.Channels; ++Ch)
        Ok &= K.SetVolume(size_t(C.Element), C.Capture, C.Channels == 1 ? -1 : int(Ch),
                          ToElement(Values[Ch], C.ElementMin, C.ElementMax));
      return Ok;
    }
    // A mute value of 0 turns the switch on.
    case TBind::Mute: return K.SetSwitch(size_t(C.Element), false, -1, Values[0] == 0);
    case TBind::Mux: {
      // The item count stands for nothing chosen. The first item with a nonzero value on its first
      // channel wins.
      DWORD Chosen = C.Items;
      for (DWORD Item = 0; Item < C.Items && Chosen == C.Items; ++Item)
        if (Values[Item * C.Channels]) Chosen = Item;
      // A request that chooses nothing leaves the card as it is and succeeds;
      // mixerSetControlDetails then reads the real choice back.
      if (Chosen == C.Items) return true;
      if (C.Selector >= 0)
        return C.ItemElements[Chosen] < 0 || K.SetItem(size_t(C.Selector), unsigned(C.ItemElements[Chosen]));
      // Without a selector the chosen source's capture switch goes on and those of all the others
      // go off.
      bool Ok = true;
      for (DWORD Item = 0; Item < C.Items; ++Item)
        if (C.ItemElements[Item] >= 0) Ok &= K.SetSwitch(size_t(C.ItemElements[Item]), true, -1, Item == Chosen);
      return Ok;
    }
    default: return true;
  }
}

// ---------------------------------------------------------------------------------

void PostChange(const TMixer* M, UINT Msg, LPARAM Param) {
  // Handles opened without a window hear nothing. The message carries the handle in wParam and the
  // control id or other parameter in lParam.
  for (const auto& [Handle, H] : *Handles)
    if (H.Mixer.get() == M && H.Window) PostMessage(H.Window, Msg, reinterpret_cast<WPARAM>(Handle), Param);
}

// Under Lock: re-reads every bound control and reports those that changed.
void CardChanged(const std::weak_ptr<TMixer>& Weak) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  // The watcher holds only a weak reference, which comes back empty once the mixer has been
  // dropped.
  TMixerRef M = Weak.lock();
  if (!M || !M->Card) return;
  for (TControl& C : M->Controls) {
    std::vector<LONG> Values;
    // Comparing with the cache keeps a change from being reported twice: after
    // mixerSetControlDetails has stored and posted a value, the card's own notice of it finds
    // nothing new.
    if (C.Bind == TBind::None || !ReadCard(*M, C, Values) || Values == C.Values) continue;
    C.Values = Values;
    PostChange(M.get(), MM_MIXM_CONTROL_CHANGE, LPARAM(C.Id));
  }
}

void WatchCard(const TMixerRef& M) {
  // A strong reference would form a circle, as the mixer owns the card and the card is given this
  // callback.
  std::weak_ptr<TMixer> Weak = M;
  // Fills the cache before the watch starts, so the first notice reports real changes and not
  // every value that differs from the starting one.
  for (TControl& C : M->Controls)
    if (C.Bind != TBind::None) ReadCard(*M, C, C.Values);
  M->Card->Watch([Weak] { CardChanged(Weak); });
}

// Under Lock.
void EnsureMixers() {
  if (Made) return;
  Made = true;
  // Card mixers take the first numbers, and the simulated one follows them.
  for (auto& Card : mmsound::OpenCardMixers()) {
    TMixerRef M = BuildCard(std::move(Card));
    WatchCard(M);
    Mixers->push_back(M);
  }
  Mixers->push_back(BuildSim(mmmixer::DefaultSimMixer()));
}

// Gives -1 for a mixer that is no longer in the list but is kept alive by an open handle.
int IndexOf(const TMixer* M) {
  for (size_t I = 0; I < Mixers->size(); ++I)
    if ((*Mixers)[I].get() == M) return int(I);
  return -1;
}

// The mixer of a device: its card's, else the first serving mixer; nil without one.
TMixerRef MixerOfCard(int Card) {
  // A negative number means that the device belongs to no card.
  if (Card >= 0)
    for (const TMixerRef& M : *Mixers)
      if (M->Card && M->Card->Card() == Card) return M;
  for (const TMixerRef& M : *Mixers)
    if (M->Serves) return M;
  return nullptr;
}

struct TDeviceRef {
  std::string Name;
  int Card;
};

// A device's position in this list is its device number. Kinds other than wave input and output
// give an empty list.
std::vector<TDeviceRef> Devices(DWORD Kind) {
  std::vector<TDeviceRef> List;
  if (Kind == MIXER_OBJECTF_WAVEIN)
    for (const auto& D : mmsound::InputDevices()) List.push_back({D.Name, D.Card});
  else if (Kind == MIXER_OBJECTF_WAVEOUT)
    for (const auto& D : mmsound::OutputDevices()) List.push_back({D.Name, D.Card});
  return List;
}

// Under Lock: the mixer named by an object and its flags.
MMRESULT Resolve(HMIXEROBJ Object, DWORD Flags, TMixerRef& M) {
  EnsureMixers();
  const uintptr_t Value = reinterpret_cast<uintptr_t>(Object);
  // The top four bits say what Object is; the query flags of the individual calls lie below them
  // and are ignored here.
  switch (Flags & 0xF0000000) {
    case MIXER_OBJECTF_HMIXER: {
      auto It = Handles->find(static_cast<HMIXER>(Object));
      if (It == Handles->end()) return MMSYSERR_INVALHANDLE;
      M = It->second.Mixer;
      return MMSYSERR_NOERROR;
    }
    case MIXER_OBJECTF_MIXER:
      if (Value >= Mixers->size()) return MMSYSERR_BADDEVICEID;
      M = (*Mixers)[Value];
      return MMSYSERR_NOERROR;
    case MIXER_OBJECTF_WAVEIN:
    case MIXER_OBJECTF_WAVEOUT: {
      const std::vector<TDeviceRef> List = Devices(Flags & 0xF0000000);
      if (Value >= List.size()) return MMSYSERR_BADDEVICEID;
      // A wave device may have no mixer at all, which is reported as MMSYSERR_NODRIVER and not as
      // a wrong number.
      M = MixerOfCard(List[Value].Card);
      return M ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
    }
    case MIXER_OBJECTF_HWAVEIN: {
      UINT Id = 0;
      if (waveInGetID(static_cast<HWAVEIN>(Object), &Id) != MMSYSERR_NOERROR) return MMSYSERR_INVALHANDLE;
      // An open wave input is resolved again through its device number, so both ways lead to the
      // same mixer.
      return Resolve(reinterpret_cast<HMIXEROBJ>(uintptr_t(Id)), MIXER_OBJECTF_WAVEIN, M);
    }
    case MIXER_OBJECTF_HWAVEOUT:
    case MIXER_OBJECTF_HMIDIOUT:
    case MIXER_OBJECTF_HMIDIIN: return MMSYSERR_INVALHANDLE;
    case MIXER_OBJECTF_MIDIOUT:
    case MIXER_OBJECTF_MIDIIN:
    case MIXER_OBJECTF_AUX: return MMSYSERR_BADDEVICEID;
    default: return MMSYSERR_INVALFLAG;
  }
}

// The first device of the line's target type that this mixer serves.
void FillTarget(const TMixer& M, const TLine& L, MIXERLINE& X) {
  X.Target.dwType = L.TargetType;
  // Stays at -1 when the line has no wave target or when this mixer serves no such device.
  X.Target.dwDeviceID = DWORD(-1);
  DWORD Kind = 0;
  if (L.TargetType == MIXERLINE_TARGETTYPE_WAVEIN) Kind = MIXER_OBJECTF_WAVEIN;
  if (L.TargetType == MIXERLINE_TARGETTYPE_WAVEOUT) Kind = MIXER_OBJECTF_WAVEOUT;
  if (!Kind) return;
  const std::vector<TDeviceRef> List = Devices(Kind);
  for (size_t I = 0; I < List.size(); ++I)
    if (MixerOfCard(List[I].Card).get() == &M) {
      X.Target.dwDeviceID = DWORD(I);
      X.Target.wMid = OurManufacturer;
      // These must equal the product numbers from waveInGetDevCaps and waveOutGetDevCaps, since
      // mixerGetLineInfo compares them with what the caller passes in. The name is cut by the same
      // rule there, so it compares equal too.
      X.Target.wPid = Kind == MIXER_OBJECTF_WAVEIN ? 1 : 2;
      X.Target.vDriverVersion = OurVersion;
      CopyText(X.Target.szPname, MAXPNAMELEN, List[I].Name);
      return;
    }
}

void FillLine(const TMixer& M, const TLine& L, MIXERLINE& X) {
  // The caller's structure size has to survive the clearing.
  const DWORD Size = X.cbStruct;
  std::memset(&X, 0, sizeof X);
  X.cbStruct = Size;
  X.dwDestination = L.Dest;
  X.dwSource = L.IsSource ? L.Source : 0;
  X.dwLineID = L.Id;
  X.fdwLine = MIXERLINE_LINEF_ACTIVE | (L.IsSource ? MIXERLINE_LINEF_SOURCE : 0);
  X.dwComponentType = L.ComponentType;
  X.cChannels = L.Channels;
  X.cConnections = L.IsSource ? 0 : L.Connections;
  X.cControls = DWORD(L.Controls.size());
  CopyText(X.szShortName, MIXER_SHORT_NAME_CHARS, L.Name);
  CopyText(X.szName, MIXER_LONG_NAME_CHARS, L.Name);
  FillTarget(M, L, X);
}

// Writes a whole MIXERCONTROL, so callers must have checked that the caller's entries are at least
// that large.
void FillControl(const TControl& C, MIXERCONTROL& X) {
  std::memset(&X, 0, sizeof X);
  X.cbStruct = sizeof X;
  X.dwControlID = C.Id;
  X.dwControlType = C.Type;
  X.fdwControl = C.Flags;
  X.cMultipleItems = C.Items;
  CopyText(X.szShortName, MIXER_SHORT_NAME_CHARS, C.Name);
  CopyText(X.szName, MIXER_LONG_NAME_CHARS, C.Name);
  X.Bounds.s.lMinimum = C.Min;
  X.Bounds.s.lMaximum = C.Max;
  X.Metrics.cSteps = C.Steps;
}

// The line of a control and the counts a details request may use.
MMRESULT CheckDetails(TMixer& M, const MIXERCONTROLDETAILS* D, TControl*& C, DWORD& Channels, DWORD& Items) {
  if (!D || D->cbStruct < sizeof(MIXERCONTROLDETAILS) || !D->paDetails) return MMSYSERR_INVALPARAM;
  C = M.FindControl(D->dwControlID);
  if (!C) return MIXERR_INVALCONTROL;
  const TLine* L = M.FindLine(C->LineId);
  Channels = D->cChannels;
  // A request covers either one channel or all channels of the line; for a line with 2 channels, 1
  // and 2 pass while 0 and 3 fail.
  if (Channels != 1 && (!L || Channels != L->Channels)) return MMSYSERR_INVALPARAM;
  Items = (C->Flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? D->cMultipleItems : 0;
  if (C->Flags & MIXERCONTROL_CONTROLF_MULTIPLE) {
    // A control with several items is always read or written with all of them. One without accepts
    // an item count of 0 or 1, and Items is then 0.
    if (Items != C->Items) return MMSYSERR_INVALPARAM;
  } else if (D->cMultipleItems > 1) {
    return MMSYSERR_INVALPARAM;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace

// ---------------------------------------------------------------------------------

UINT mixerGetNumDevs() {
  std::lock_guard<std::recursive_mutex> G(Lock);
  EnsureMixers();
  return UINT(Mixers->size());
}

MMRESULT mixerGetDevCaps(UINT_PTR uMxId, LPMIXERCAPS pmxcaps, UINT cbmxcaps) {
  if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPS)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::recursive_mutex> G(Lock);
  EnsureMixers();
  TMixerRef M;
  // The value may be an open handle or a mixer number; handles are tried first.
  auto It = Handles->find(reinterpret_cast<HMIXER>(uMxId));
  if (It != Handles->end())
    M = It->second.Mixer;
  else if (uMxId < Mixers->size())
    M = (*Mixers)[uMxId];
  if (!M) return MMSYSERR_BADDEVICEID;
  MIXERCAPS Caps{};
  Caps.wMid = OurManufacturer;
  Caps.wPid = MixerProduct;
  Caps.vDriverVersion = OurVersion;
  CopyText(Caps.szPname, MAXPNAMELEN, M->Name);
  Caps.cDestinations = M->Destinations;
  *pmxcaps = Caps;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR, DWORD fdwOpen) {
  if (phmx) *phmx = nullptr;
  if (!phmx) return MMSYSERR_INVALPARAM;
  const DWORD Type = fdwOpen & CALLBACK_TYPEMASK;
  // A mixer can notify only through a window; thread, function and event callbacks are refused.
  if (Type != CALLBACK_NULL && Type != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  if (Type == CALLBACK_WINDOW && !IsWindow(reinterpret_cast<HWND>(dwCallback))) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::recursive_mutex> G(Lock);
  TMixerRef M;
  // The object flags decide what uMxId means, so a mixer can also be opened by the number of a
  // wave device it serves.
  const MMRESULT R = Resolve(reinterpret_cast<HMIXEROBJ>(uintptr_t(uMxId)), fdwOpen & 0xF0000000, M);
  if (R != MMSYSERR_NOERROR) return R;
  const HMIXER H = reinterpret_cast<HMIXER>(++LastHandle);
  (*Handles)[H] = {M, Type == CALLBACK_WINDOW ? reinterpret_cast<HWND>(dwCallback) : nullptr};
  *phmx = H;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
  // Declared before the guard so that it is released after it. It may hold the last reference, and
  // a card mixer must not be destroyed under Lock, because its watcher thread takes that lock.
  TMixerRef Dropped;
  std::lock_guard<std::recursive_mutex> G(Lock);
  auto It = Handles->find(hmx);
  if (It == Handles->end()) return MMSYSERR_INVALHANDLE;
  Dropped = It->second.Mixer;
  Handles->erase(It);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetID(HMIXEROBJ hmxobj, UINT* puMxId, DWORD fdwId) {
  if (!puMxId) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::recursive_mutex> G(Lock);
  TMixerRef M;
  MMRESULT R = Resolve(hmxobj, fdwId, M);
  if (R == MMSYSERR_NODRIVER) *puMxId = UINT(-1);
  if (R != MMSYSERR_NOERROR) return R;
  const int Index = IndexOf(M.get());
  // The handle's mixer has since been taken out of the list, so it has no number any more.
  if (Index < 0) {
    *puMxId = UINT(-1);
    return MMSYSERR_NODRIVER;
  }
  *puMxId = UINT(Index);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ hmxobj, LPMIXERLINE pmxl, DWORD fdwInfo) {
  if (!pmxl || pmxl->cbStruct < sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::recursive_mutex> G(Lock);
  TMixerRef M;
  const MMRESULT R = Resolve(hmxobj, fdwInfo, M);
  if (R != MMSYSERR_NOERROR) return R;
  const TLine* Found = nullptr;
  switch (fdwInfo & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (pmxl->dwDestination >= M->Destinations) return MMSYSERR_INVALPARAM;
      Found = M->FindLine(pmxl->dwDestination);
      break;
    case MIXER_GETLINEINFOF_SOURCE: {
      if (pmxl->dwDestination >= M->Destinations) return MMSYSERR_INVALPARAM;
      const TLine* D = M->FindLine(pmxl->dwDestination);
      // Connections is the number of sources, so valid source numbers run from 0 to one less.
      if (!D || pmxl->dwSource >= D->Connections) return MMSYSERR_INVALPARAM;
      Found = M->FindLine(SourceLineId(pmxl->dwDestination, pmxl->dwSource));
      break;
    }
    case MIXER_GETLINEINFOF_LINEID: Found = M->FindLine(pmxl->dwLineID); break;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      // The first match in line order wins, and destinations come before sources.
      for (const TLine& L : M->Lines)
        if (L.ComponentType == pmxl->dwComponentType) {
          Found = &L;
          break;
        }
      break;
    case MIXER_GETLINEINFOF_TARGETTYPE:
      for (const TLine& L : M->Lines) {
        // Lines without a target are never found this way, even when the caller asks for the
        // undefined type.
        if (L.TargetType != pmxl->Target.dwType || L.TargetType == MIXERLINE_TARGETTYPE_UNDEFINED) continue;
        MIXERLINE X{};
        X.cbStruct = sizeof X;
        // Works out the line's target afresh, because it depends on the devices present now, and
        // compares it with the maker, product, version and name given by the caller.
        FillTarget(*M, L, X);
        if (X.Target.wMid == pmxl->Target.wMid && X.Target.wPid == pmxl->Target.wPid &&
            X.Target.vDriverVersion == pmxl->Target.vDriverVersion &&
            strncmp(X.Target.szPname, pmxl->Target.szPname, MAXPNAMELEN) == 0) {
          Found = &L;
          break;
        }
      }
      break;
    default: return MMSYSERR_INVALFLAG;
  }
  if (!Found) return MIXERR_INVALLINE;
  FillLine(*M, *Found, *pmxl);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControls(HMIXEROBJ hmxobj, LPMIXERLINECONTROLS pmxlc, DWORD fdwControls) {
  if (!pmxlc || pmxlc->cbStruct < sizeof(MIXERLINECONTROLS) || !pmxlc->pamxctrl ||
      pmxlc->cbmxctrl < sizeof(MIXERCONTROL))
    return MMSYSERR_INVALPARAM;
  std::lock_guard<std::recursive_mutex> G(Lock);
  TMixerRef M;
  const MMRESULT R = Resolve(hmxobj, fdwControls, M);
  if (R != MMSYSERR_NOERROR) return R;
  switch (fdwControls & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
      const TLine* L = M->FindLine(pmxlc->dwLineID);
      if (!L) return MIXERR_INVALLINE;
      // The caller must pass the exact number of controls, as cControls from mixerGetLineInfo
      // gives it; a line without controls is refused.
      if (pmxlc->cControls != L->Controls.size() || L->Controls.empty()) return MMSYSERR_INVALPARAM;
      auto* Out = reinterpret_cast<char*>(pmxlc->pamxctrl);
      // Entries are spaced by the caller's own size, which may be larger than MIXERCONTROL.
      for (size_t I = 0; I < L->Controls.size(); ++I)
        FillControl(M->Controls[L->Controls[I]], *reinterpret_cast<MIXERCONTROL*>(Out + I * pmxlc->cbmxctrl));
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
      const TControl* C = M->FindControl(pmxlc->dwControlID);
      if (!C) return MIXERR_INVALCONTROL;
      // A search by control id also tells the caller which line the control belongs to.
      pmxlc->dwLineID = C->LineId;
      FillControl(*C, *pmxlc->pamxctrl);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
      const TLine* L = M->FindLine(pmxlc->dwLineID);
      if (!L) return MIXERR_INVALLINE;
      // Only the first control of the type is returned when a line has several.
      for (size_t I : L->Controls)
        if (M->Controls[I].Type == pmxlc->dwControlType) {
          FillControl(M->Controls[I], *pmxlc->pamxctrl);
          return MMSYSERR_NOERROR;
        }
      return MIXERR_INVALCONTROL;
    }
    default: return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerGetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  TMixerRef M;
  MMRESULT R = Resolve(hmxobj, fdwDetails, M);
  if (R != MMSYSERR_NOERROR) return R;
  TControl* C = nullptr;
  DWORD Channels = 0, Items = 0;
  R = CheckDetails(*M, pmxcd, C, Channels, Items);
  if (R != MMSYSERR_NOERROR) return R;
  const DWORD Cells = Channels * std::max<DWORD>(Items, 1);
  switch (fdwDetails & MIXER_GETCONTROLDETAILSF_QUERYMASK) {
    case MIXER_GETCONTROLDETAILSF_VALUE: {
      if (pmxcd->cbDetails < sizeof(LONG)) return MMSYSERR_INVALPARAM;
      // Refreshes the cache from the card first. The result is not checked: cells that could not
      // be read are answered with their cached values.
      if (M->Card && C->Bind != TBind::None) ReadCard(*M, *C, C->Values);
      auto* Out = static_cast<char*>(pmxcd->paDetails);
      for (DWORD Item = 0; Item < std::max<DWORD>(Items, 1); ++Item)
        for (DWORD Ch = 0; Ch < Channels; ++Ch) {
          // A uniform control repeats its one value for every channel asked for. A stereo control
          // asked for one channel gives the value of channel 0.
          const DWORD From = Item * C->Channels + std::min(Ch, C->Channels - 1);
          std::memcpy(Out + (Item * Channels + Ch) * pmxcd->cbDetails, &C->Values[From], sizeof(LONG));
        }
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETCONTROLDETAILSF_LISTTEXT: {
      if (!(C->Flags & MIXERCONTROL_CONTROLF_MULTIPLE)) return MMSYSERR_INVALPARAM;
      if (pmxcd->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXT)) return MMSYSERR_INVALPARAM;
      auto* Out = static_cast<char*>(pmxcd->paDetails);
      for (DWORD Cell = 0; Cell < Cells; ++Cell) {
        // Texts are laid out like values, items outer, so each name is repeated for every channel:
        // with 2 channels, cells 2 and 3 both belong to item 1.
        const DWORD Item = Cell / Channels;
        MIXERCONTROLDETAILS_LISTTEXT T{};
        T.dwParam1 = C->ItemLines[Item];
        const TLine* L = M->FindLine(C->ItemLines[Item]);
        T.dwParam2 = L ? L->ComponentType : 0;
        CopyText(T.szName, MIXER_LONG_NAME_CHARS, C->ItemNames[Item]);
        std::memcpy(Out + Cell * pmxcd->cbDetails, &T, sizeof T);
      }
      return MMSYSERR_NOERROR;
    }
    default: return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  TMixerRef M;
  MMRESULT R = Resolve(hmxobj, fdwDetails, M);
  if (R != MMSYSERR_NOERROR) return R;
  if ((fdwDetails & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  TControl* C = nullptr;
  DWORD Channels = 0, Items = 0;
  R = CheckDetails(*M, pmxcd, C, Channels, Items);
  if (R != MMSYSERR_NOERROR) return R;
  if (pmxcd->cbDetails < sizeof(LONG)) return MMSYSERR_INVALPARAM;
  // Works on a copy, so a value out of range further on leaves the control as it was.
  std::vector<LONG> Values = C->Values;
  const auto* In = static_cast<const char*>(pmxcd->paDetails);
  const bool Boolean = IsBooleanUnits(C->Type);
  for (DWORD Item = 0; Item < std::max<DWORD>(Items, 1); ++Item)
    for (DWORD Ch = 0; Ch < C->Channels; ++Ch) {
      // One value given for several channels sets them all.
      LONG V = 0;
      // A uniform control takes only the first channel of what the caller passes. Setting a stereo
      // volume with one value reads that same value for both channels.
      std::memcpy(&V, In + (Item * Channels + std::min(Ch, Channels - 1)) * pmxcd->cbDetails, sizeof V);
      // Any nonzero value counts as 1, so boolean controls have no range error.
      if (Boolean)
        V = V ? 1 : 0;
      else if (V < C->Min || V > C->Max)
        return MIXERR_INVALVALUE;
      Values[Item * C->Channels + Ch] = V;
    }
  if (M->Card && C->Bind != TBind::None) {
    if (!WriteCard(*M, *C, Values)) return MMSYSERR_ERROR;
    // The card may round or refuse a value, so its own state is read back and cached: 32768 on a
    // range of 0 to 31 ends up as 33825.
    ReadCard(*M, *C, Values);
  }
  // Setting the value already in force posts nothing. A change goes to every window open on this
  // mixer, the caller's own included.
  if (Values != C->Values) {
    C->Values = Values;
    PostChange(M.get(), MM_MIXM_CONTROL_CHANGE, LPARAM(C->Id));
  }
  return MMSYSERR_NOERROR;
}

// ---------------------------------------------------------------------------------

namespace mmmixer {

// Describes the mixer that EnsureMixers puts after the cards. BuildSim numbers a source's controls
// before its destination's, so the wave line gets ids 1 and 2, the speakers 3 and 4, the
// microphone 5 and 6, the line input 7 and 8, and the mux 9, with the two recording sources as its
// items.
TSimMixer DefaultSimMixer() {
  TSimControl Volume;
  Volume.Name = "Volume";
  TSimControl Mute;
  Mute.Type = MIXERCONTROL_CONTROLTYPE_MUTE;
  Mute.Name = "Mute";
  Mute.Flags = MIXERCONTROL_CONTROLF_UNIFORM;
  TSimControl Mux;
  Mux.Type = MIXERCONTROL_CONTROLTYPE_MUX;
  Mux.Name = "Recording Source";
  Mux.Flags = MIXERCONTROL_CONTROLF_UNIFORM;

  TSimMixer M;
  TSimLine Speakers{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 2, {Volume, Mute}, {}};
  Speakers.Sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", 2, {Volume, Mute}, {}});
  TSimLine Recording{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording Control", 2, {Mux}, {}};
  Recording.Sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 1, {Volume, Mute}, {}});
  Recording.Sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", 2, {Volume, Mute}, {}});
  M.Destinations = {Speakers, Recording};
  return M;
}

void SimSetMixers(const std::vector<TSimMixer>& List) {
  // Released after the guard, as in mixerClose, since card mixers may be among those replaced.
  std::vector<TMixerRef> Dropped;
  std::lock_guard<std::recursive_mutex> G(Lock);
  Dropped.swap(*Mixers);
  // Keeps EnsureMixers from opening the cards and adding the default mixer to this list.
  Made = true;
  for (const TSimMixer& S : List) Mixers->push_back(BuildSim(S));
}

void SimInsertMixer(size_t Index, const TSimMixer& Mixer) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  EnsureMixers();
  // An index past the end appends. Mixers behind the new one move up by one number, while open
  // handles keep pointing to theirs.
  Mixers->insert(Mixers->begin() + std::ptrdiff_t(std::min(Index, Mixers->size())), BuildSim(Mixer));
}

bool SimSetValues(UINT MixerId, DWORD ControlId, const std::vector<LONG>& Values) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  EnsureMixers();
  if (MixerId >= Mixers->size()) return false;
  TMixer& M = *(*Mixers)[MixerId];
  TControl* C = M.FindControl(ControlId);
  // The values must cover every cell of the control, channels times items.
  if (!C || Values.size() != C->Values.size()) return false;
  if (Values != C->Values) {
    // Only the cache is changed: the values are not checked against the range and no card is
    // written.
    C->Values = Values;
    PostChange(&M, MM_MIXM_CONTROL_CHANGE, LPARAM(ControlId));
  }
  return true;
}

bool SimPostControlChange(UINT MixerId, DWORD ControlId) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  EnsureMixers();
  if (MixerId >= Mixers->size()) return false;
  // Posts the notice without touching a value and without looking up the control id.
  PostChange((*Mixers)[MixerId].get(), MM_MIXM_CONTROL_CHANGE, LPARAM(ControlId));
  return true;
}

void AddCardMixer(std::unique_ptr<mmsound::TCardMixer> Card) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  EnsureMixers();
  TMixerRef M = BuildCard(std::move(Card));
  WatchCard(M);
  // The new card goes behind the leading card mixers and ahead of the first simulated one, the
  // order EnsureMixers also produces.
  size_t At = 0;
  while (At < Mixers->size() && (*Mixers)[At]->Card) ++At;
  Mixers->insert(Mixers->begin() + std::ptrdiff_t(At), M);
}

void ResetMixers() {
  // The mixers must outlive the guard for the same reason as in mixerClose.
  std::vector<TMixerRef> Dropped;
  std::lock_guard<std::recursive_mutex> G(Lock);
  Dropped.swap(*Mixers);
  // The next call that needs the list opens the cards again and adds a fresh default mixer.
  Made = false;
}

}  // namespace mmmixer
