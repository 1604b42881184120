// Kernel-streaming enumeration over the platform's device interfaces: the render filters
// of the output devices with their names, services and pins, the channel lookup, the
// libraries missing, and filters of a test device namespace whose answers the tests
// choose (ranges that prefer 44.1 kHz, hostile list answers).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/KsEnum.h"
#include "platform/sound/SoundTestSupport.h"
#include "win/Devices.h"
#include "win/SysInfo.h"

using namespace soundtest;

namespace {

// Fixture for enumeration through the real entry points. The library names, the loaded filters and
// the device parameters are global, so TearDown puts them back even when an assertion ended the
// test early.
class KsEnum : public TSoundTest {
 protected:
  void TearDown() override {
    KsFreeFilters();
    KsSetupApiLibraryName = "setupapi.dll";
    KsUserLibraryName = "ksuser.dll";
    SetParams({});
    TSoundTest::TearDown();
  }
  // Loads the libraries, then returns the filters found, owned by the caller. An empty list is a
  // valid result: KsEnumFilters must still return true. The checks are EXPECT because gtest's
  // ASSERT cannot be used in a function that returns a value.
  std::vector<std::unique_ptr<TKsFilter>> Filters(int32_t Kind, std::vector<GUID> Categories, bool Open, bool Topology,
                                                  bool Pins) {
    std::vector<std::unique_ptr<TKsFilter>> List;
    EXPECT_TRUE(KsLoad());
    EXPECT_TRUE(KsEnumFilters(List, Kind, Categories.data(), int32_t(Categories.size()), Open, Topology, Pins));
    return List;
  }
};

TEST_F(KsEnum, RenderFiltersOfTheOutputDevices) {
  UseFileDevice(6);
  auto List = Filters(ksFilterPCMAudio, {KSCATEGORY_RENDER}, true, true, true);
  ASSERT_EQ(List.size(), 1u);
  // The cast relies on the kind asked for: a PCM request yields TPCMAudioFilter objects, which the
  // next line confirms.
  auto* F = static_cast<TPCMAudioFilter*>(List[0].get());
  EXPECT_EQ(F->Kind(), ksFilterPCMAudio);
  EXPECT_EQ(F->FriendlyName(), "File device");  // as DirectSound lists it
  EXPECT_EQ(F->Service(), "file");
  EXPECT_EQ(F->ClassId(), "{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
  EXPECT_NE(F->DriverFile().find("\\system32\\drivers\\file.sys"), std::string::npos) << F->DriverFile();
  // Topology was requested, so an empty node list is the device's answer and not a skipped step.
  EXPECT_TRUE(F->Nodes().empty());
  ASSERT_EQ(F->RenderSinkPins().size(), 1u);
  EXPECT_TRUE(F->CaptureSinkPins().empty() && F->RenderSourcePins().empty());
  EXPECT_EQ(KsFilterChannelCount(*F), 6);

  // A pin connects in a format the device opens, and takes state requests.
  auto* Pin = static_cast<TPCMAudioPin*>(F->RenderSinkPins()[0]);
  EXPECT_EQ(Pin->ConnectRecord().Connect.Priority.PriorityClass, 0x40000000u);
  // Consistent in itself, with 10 x 2 = 20 bytes a frame, so the refusal comes from ten channels
  // on a device of six.
  WAVEFORMATEX Ten{WAVE_FORMAT_PCM, 10, 44100, 44100 * 20, 20, 16, 0};
  EXPECT_FALSE(Pin->CreatePin(Ten));
  WAVEFORMATEX Stereo{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  ASSERT_TRUE(Pin->CreatePin(Stereo));
  EXPECT_TRUE(Pin->SetState(KSSTATE_RUN));
  EXPECT_EQ(Pin->State(), KSSTATE_RUN);
  // Closing also resets the state: no SetState precedes the KSSTATE_STOP expected next.
  Pin->ClosePin();
  EXPECT_EQ(Pin->State(), KSSTATE_STOP);

  // The audio category is an alias of every render interface; system audio is not.
  EXPECT_EQ(Filters(ksFilterPlain, {KSCATEGORY_RENDER, KSCATEGORY_AUDIO}, false, false, false).size(), 1u);
  EXPECT_TRUE(Filters(ksFilterPlain, {KSCATEGORY_RENDER, KSCATEGORY_SYSAUDIO}, false, false, false).empty());
  // A plain filter keeps every pin it can read.
  auto Plain = Filters(ksFilterPlain, {KSCATEGORY_RENDER}, true, false, true);
  ASSERT_EQ(Plain.size(), 1u);
  EXPECT_EQ(Plain[0]->Pins().size(), 1u);
}

TEST_F(KsEnum, SystemAudioCountsNoDevices) {
  auto List = Filters(ksFilterSysAudio, {KSCATEGORY_SYSAUDIO}, true, false, false);
  ASSERT_EQ(List.size(), 1u);
  auto* S = static_cast<TKsSysAudio*>(List[0].get());
  // Having no devices is a successful answer: the call returns true and the count is 0.
  ASSERT_TRUE(S->EnumerateDevices());
  EXPECT_EQ(S->DeviceCount(), 0);
  EXPECT_TRUE(S->Devices().empty());
  // No PCM pins: a PCM filter of it is not kept.
  EXPECT_TRUE(Filters(ksFilterPCMAudio, {KSCATEGORY_SYSAUDIO}, true, false, true).empty());
}

TEST_F(KsEnum, ChannelLookup) {
  struct Case {
    int Channels;
    const char* Description;
    int32_t Want;
  } Cases[] = {{8, "File device", 8}, {6, "File", 6}, {2, "device", 2}, {8, "Null device", 0}};
  for (const Case& C : Cases) {
    UseFileDevice(C.Channels);
    EXPECT_EQ(KsGetChannelCount(C.Description), C.Want) << C.Description;
    // Drops what the lookup loaded, so that the next round meets the device with its new channel
    // count.
    KsFreeFilters();
  }
  // Without the user library nothing answers.
  UseFileDevice(8);
  // The device has 8 channels at this point, so the 0 below can only come from the library that
  // fails to load. The lookup reports that as 0 channels and does not throw.
  KsUserLibraryName = "noksuser.dll";
  EXPECT_FALSE(KsLoad());
  EXPECT_EQ(KsGetChannelCount("File device"), 0);
  KsFreeFilters();
  KsUserLibraryName = "ksuser.dll";
}

// --- a filter whose answers the test chooses ------------------------------------------------

struct TScript {
  // The data ranges answer, whole (header included).
  std::vector<uint8_t> Ranges;
  // By default there is one sink pin, which together with the inward data flow makes it a render
  // pin.
  ULONG Communication = KSPIN_COMMUNICATION_SINK;
  ULONG Pins = 1;
};
// Global because OpenScripted gets no argument from the test. It points at a TScript on the test's
// stack, so it must be set before the filter is asked anything and must not be used after that
// object is gone.
TScript* Script = nullptr;

// Builds a KSMULTIPLE_ITEM answer: an 8-byte header with size and count, then the items. The
// overrides let the header lie while the bytes stay true; ~0u means the real value. Without items
// the result is 8 bytes, size 8, count 0.
std::vector<uint8_t> ListOf(const std::vector<std::vector<uint8_t>>& Items, ULONG CountOverride = ~0u,
                            ULONG SizeOverride = ~0u) {
  std::vector<uint8_t> B(8);
  for (const auto& I : Items) {
    B.insert(B.end(), I.begin(), I.end());
    // Padding is counted from the first item, not from the start of the buffer, hence the 8 taken
    // off and added again.
    B.resize(8 + KsAlign(ULONG(B.size() - 8)));
  }
  KSMULTIPLE_ITEM H{SizeOverride != ~0u ? SizeOverride : ULONG(B.size()),
                    CountOverride != ~0u ? CountOverride : ULONG(Items.size())};
  std::memcpy(B.data(), &H, 8);
  return B;
}

// One PCM range as raw bytes, its limits inclusive. FormatSize comes first, so in a one-item list
// it lies at offset 8, where two cases below overwrite it.
std::vector<uint8_t> AudioRange(ULONG Channels, ULONG MinBits, ULONG MaxBits, ULONG MinRate, ULONG MaxRate,
                                const GUID& Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
  KSDATARANGE_AUDIO R{};
  R.DataRange.FormatSize = sizeof(R);
  R.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  R.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  R.DataRange.Specifier = Specifier;
  R.MaximumChannels = Channels;
  R.MinimumBitsPerSample = MinBits;
  R.MaximumBitsPerSample = MaxBits;
  R.MinimumSampleFrequency = MinRate;
  R.MaximumSampleFrequency = MaxRate;
  const auto* P = reinterpret_cast<const uint8_t*>(&R);
  return std::vector<uint8_t>(P, P + sizeof(R));
}

// A device that answers pin questions from Script. It looks only at the property's id, not at the
// pin number, so every pin of the filter answers alike.
class TScriptedFilter : public TDeviceObject {
 public:
  BOOL Control(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD& Returned,
               DWORD& Error) override {
    KSP_PIN P{};
    // Shorter requests are refused because the switch needs a whole KSPROPERTY.
    if (Code != IOCTL_KS_PROPERTY || InSize < sizeof(KSPROPERTY)) return (Error = ERROR_INVALID_PARAMETER), FALSE;
    // A request for the pin count may carry no pin number: the copy stops at what was sent, and
    // the rest of P stays zero.
    std::memcpy(&P, In, std::min<DWORD>(InSize, sizeof(P)));
    std::vector<uint8_t> A;
    auto U = [&](ULONG V) {
      A.resize(4);
      std::memcpy(A.data(), &V, 4);
    };
    switch (P.Property.Id) {
      case KSPROPERTY_PIN_CTYPES: U(Script->Pins); break;
      case KSPROPERTY_PIN_DATAFLOW: U(KSPIN_DATAFLOW_IN); break;
      case KSPROPERTY_PIN_COMMUNICATION: U(Script->Communication); break;
      case KSPROPERTY_PIN_CATEGORY: A.assign(16, 0); break;
      case KSPROPERTY_PIN_INTERFACES: {
        KSPIN_INTERFACE I{KSINTERFACESETID_Standard, 0, 0};
        // 24 bytes are the whole structure: a 16-byte GUID and two 4-byte fields. The mediums
        // below have the same layout.
        A = ListOf({std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&I), reinterpret_cast<uint8_t*>(&I) + 24)});
        break;
      }
      case KSPROPERTY_PIN_MEDIUMS: {
        KSPIN_MEDIUM M{KSMEDIUMSETID_Standard, 0, 0};
        A = ListOf({std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&M), reinterpret_cast<uint8_t*>(&M) + 24)});
        break;
      }
      case KSPROPERTY_PIN_DATARANGES: A = Script->Ranges; break;
      default: return (Error = ERROR_NOT_FOUND), FALSE;
    }
    // Set before the size checks, because a caller first asks with no buffer to learn the length
    // and then calls again with one that fits.
    Returned = DWORD(A.size());
    // Has to come before the next test, which would also catch an empty buffer but report the
    // other error.
    if (OutSize == 0) return (Error = ERROR_MORE_DATA), FALSE;
    if (OutSize < A.size()) return (Error = ERROR_INSUFFICIENT_BUFFER), FALSE;
    std::memcpy(Out, A.data(), A.size());
    return TRUE;
  }
};

// Any path opens, and each opening gets its own object; what they share is Script.
std::shared_ptr<TDeviceObject> OpenScripted(const std::string&, DWORD&) { return std::make_shared<TScriptedFilter>(); }

TEST(KsFilters, RangesAndHostileAnswers) {
  // The path given to the filters below starts with this prefix, so opening them leads to
  // OpenScripted.
  RegisterDeviceNamespace("\\\\?\\kstest#", &OpenScripted);
  struct Case {
    const char* Name;
    std::function<std::vector<uint8_t>()> Ranges;
    bool Kept;
    // Kept is what EnumeratePins returns, Channels what the count gives afterwards. The two are
    // separate: a pin with another specifier is kept yet counts 0 channels.
    int32_t Channels;
  } Cases[] = {
      {"44.1 kHz wins over more at 48",
       [] {
         // Ten channels would win by number alone, but a range that holds 44100 goes first and the
         // largest is sought only among those, so 8.
         return ListOf({AudioRange(8, 16, 16, 44100, 44100), AudioRange(10, 16, 16, 48000, 48000)});
       },
       true, 8},
      {"only 48 kHz", [] { return ListOf({AudioRange(10, 16, 24, 48000, 48000)}); }, true, 10},
      {"largest of the matches",
       [] {
         // Both ranges hold 44100 Hz at 16 bits, so the order does not matter and the larger
         // count, 6, is taken.
         return ListOf({AudioRange(4, 8, 16, 8000, 96000), AudioRange(6, 16, 16, 44100, 48000)});
       },
       true, 6},
      {"24 bits only: found at 24", [] { return ListOf({AudioRange(6, 24, 24, 44100, 44100)}); }, true, 6},
      {"first match ignores its upper bits", [] { return ListOf({AudioRange(2, 8, 8, 44100, 44100)}); }, true, 2},
      {"other specifier", [] { return ListOf({AudioRange(6, 16, 16, 44100, 44100, GUID_NULL)}); }, true, 0},
      {"no ranges", [] { return ListOf({}); }, false, 0},
      {"count beyond the answer", [] { return ListOf({AudioRange(6, 16, 16, 44100, 44100)}, 1000); }, true, 6},
      {"size beyond the answer", [] { return ListOf({AudioRange(6, 16, 16, 44100, 44100)}, ~0u, 100000); }, true, 6},
      {"item size 0",
       [] {
         auto B = ListOf({AudioRange(6, 16, 16, 44100, 44100)});
         // Zeroes the item's FormatSize. A walk that advances by this size would stay on the same
         // item for ever, so the list must be given up.
         std::memset(B.data() + 8, 0, 4);
         return B;
       },
       false, 0},
      {"item past the end",
       [] {
         auto B = ListOf({AudioRange(6, 16, 16, 44100, 44100)});
         // A multiple of 16 just below 2^31: padding leaves it unchanged, and it stays positive
         // even when read as signed, so only a comparison with the bytes left can stop it.
         const ULONG Huge = 0x7FFFFFF0;
         std::memcpy(B.data() + 8, &Huge, 4);
         return B;
       },
       false, 0},
      {"header only, cut",
       [] {
         // Three bytes do not make the 8-byte header, so neither size nor count may be read from
         // them.
         return std::vector<uint8_t>{8, 0, 0};
       },
       false, 0},
  };
  for (const Case& C : Cases) {
    TScript S;
    S.Ranges = C.Ranges();
    // S lives for one round and F is declared after it, so the filter is destroyed before its
    // script.
    Script = &S;
    TPCMAudioFilter F("\\\\?\\kstest#card", "", "", "", "Test card");
    ASSERT_TRUE(F.Open()) << C.Name;
    EXPECT_EQ(F.EnumeratePins(), C.Kept) << C.Name;
    // Asked even when no pin was kept: the count is then 0.
    EXPECT_EQ(KsFilterChannelCount(F), C.Channels) << C.Name;
  }
  // Pins that are neither sinks nor sources are left out; absurd pin counts are bounded.
  TScript S;
  // A range that is accepted in the cases above, so that the communication type alone decides that
  // the pins are dropped.
  S.Ranges = ListOf({AudioRange(6, 16, 16, 44100, 44100)});
  S.Communication = KSPIN_COMMUNICATION_NONE;
  // Over four billion pins: the test ends in reasonable time only if the enumeration limits the
  // count itself.
  S.Pins = 0xFFFFFFFF;
  Script = &S;
  TPCMAudioFilter F("\\\\?\\kstest#card", "", "", "", "Test card");
  ASSERT_TRUE(F.Open());
  EXPECT_FALSE(F.EnumeratePins());
  // S is about to go out of scope; the global must not keep its address.
  Script = nullptr;
}

}  // namespace
