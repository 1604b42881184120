#pragma once
// The mixer interface: mixers with destination lines, source lines and their controls,
// values of channels x items, and change messages.
//
// The mixers are, in this order, one per ALSA sound card (over its simple mixer
// elements) and a simulated mixer that serves every other device (the null and file
// outputs, the virtual inputs, the sound servers); its values live in memory and change
// nothing in the audio. Both have the same topology:
//   destination "Speakers" (DST_SPEAKERS): volume and mute of the playback master, with
//     the sources "Wave" (SRC_WAVEOUT) and "CD" (SRC_COMPACTDISC) where a card has them;
//   destination "Recording Control" (DST_WAVEIN): a multiplexer over its sources
//     (SRC_MICROPHONE, SRC_LINE, SRC_AUXILIARY, SRC_COMPACTDISC), each with a volume
//     (0..65535, mapped onto an element's own range) and a mute.
// A line's id is its destination index, with (source index + 1) in the high word for a
// source line. The list is made on first use.
//
// Every change of a value, by this process or by another program (a card's mixer is
// watched by a thread of its own), posts MM_MIXM_CONTROL_CHANGE (wParam the mixer
// handle, lParam the control id) to the window of every open handle of that mixer.
//
// The calls are defined beside the cards' mixers they run on: sound/Mixer.cpp.
#include <memory>
#include <string>
#include <vector>

#include "winmm/MMSystem.h"

namespace mmsound {
class TCardMixer;
}

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCaps(UINT_PTR uMxId, LPMIXERCAPS pmxcaps, UINT cbmxcaps);
// fdwOpen: CALLBACK_NULL or CALLBACK_WINDOW, with a MIXER_OBJECTF_ flag that says what
// uMxId names (a mixer by default, or a device whose mixer is meant).
MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT mixerClose(HMIXER hmx);
// The mixer's current number; MMSYSERR_NODRIVER (and -1) for a device without a mixer.
MMRESULT mixerGetID(HMIXEROBJ hmxobj, UINT* puMxId, DWORD fdwId);
MMRESULT mixerGetLineInfo(HMIXEROBJ hmxobj, LPMIXERLINE pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControls(HMIXEROBJ hmxobj, LPMIXERLINECONTROLS pmxlc, DWORD fdwControls);
MMRESULT mixerGetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails);

// ---------------------------------------------------------------------------------
// The test interface of the simulated mixers: other topologies, values changed as
// another program would change them, renumbering while handles are open.
namespace mmmixer {

struct TSimControl {
  DWORD Type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  std::string Name;
  DWORD Flags = 0;  // MIXERCONTROL_CONTROLF_
  // A list control (MUX, MIXER, SINGLESELECT, MULTIPLESELECT) has one item per source of
  // its destination unless Items names them.
  std::vector<std::string> Items;
  LONG Min = 0;
  LONG Max = 65535;
  DWORD Steps = 65536;
};

struct TSimLine {
  DWORD ComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  std::string Name;
  DWORD Channels = 2;
  std::vector<TSimControl> Controls;
  std::vector<TSimLine> Sources;  // destinations only
};

struct TSimMixer {
  std::string Name = "Simulated mixer";
  std::vector<TSimLine> Destinations;
  // Serves the devices that have no card mixer (the first such mixer does).
  bool ServesDevices = true;
};

// The default topology: speakers (volume, mute; source "Wave"), recording control (a
// two-item multiplexer over "Microphone" and "Line In", each with volume and mute).
TSimMixer DefaultSimMixer();

// Replaces the whole list by these mixers (no card mixers). Open handles keep the mixer
// they opened, which no longer has a number.
void SimSetMixers(const std::vector<TSimMixer>& Mixers);
// Inserts a mixer at Index: the mixers from there on get new numbers, also while open.
void SimInsertMixer(size_t Index, const TSimMixer& Mixer);
// Sets a control's values (channels x items, items outer) as another program would:
// change messages follow. False for an unknown mixer or control, or a wrong count.
bool SimSetValues(UINT MixerId, DWORD ControlId, const std::vector<LONG>& Values);
// Posts a control change for any id, also one the mixer does not report.
bool SimPostControlChange(UINT MixerId, DWORD ControlId);
// Adds a card mixer (a test's own element set) in front of the simulated ones.
void AddCardMixer(std::unique_ptr<mmsound::TCardMixer> Card);
// Drops every mixer; the next call makes the list from the cards again.
void ResetMixers();

}  // namespace mmmixer
