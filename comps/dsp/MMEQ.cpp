/*
 * Implements a frequency-band equaliser with its band list, its streaming and its ini presets. An
 * edit to a band or to the list travels through change events to UpdateBands, which writes the
 * flat response and then the enabled bands into the FFT engine that ProcessBuffer filters with.
 * The engine exists only between OpenFilter and CloseFilter; a second one, the preview, exists
 * only while a spectrum display is linked and turns the same bands into an impulse response for
 * it. Bulk changes run inside TUpdateScope, so that the response is rebuilt once at the end
 * instead of once for each band.
 */
#include "MMEQ.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/MMUtils.h"
#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"
#include "win/Log.h"
#include "win/RegIniFile.h"

MM_IMPLEMENT_CLASS(TMMEQFilter)
MM_IMPLEMENT_CLASS(TMMEQFilterList)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMEqualizer, P) {
  P.Object("Input", &TMMEqualizer::GetInput, &TMMEqualizer::SetInput);
  P.Object("Output", &TMMEqualizer::GetOutput, &TMMEqualizer::SetOutput);
  // The defaults given here repeat the field initialisers in the class (4000, 256, chBoth,
  // fwHamming, enabled), so the two must be changed together.
  P.Boolean("Enabled", &TMMEqualizer::Enabled, &TMMEqualizer::SetEnabled).Default(1);
  P.Integer("SampleRate", &TMMEqualizer::SampleRate, &TMMEqualizer::SetSampleRate).Default(4000);
  P.Integer("FFTLength", &TMMEqualizer::FFTLength, &TMMEqualizer::SetFFTLength).Default(256);
  P.Object("Filters", &TMMEqualizer::Filters, &TMMEqualizer::SetFilters);
  P.Enum("Channel", &TMMEqualizer::Channel, &TMMEqualizer::SetChannel, {"chBoth", "chLeft", "chRight"}, "TMMChannel")
      .Default(chBoth);
  P.Enum("Window", &TMMEqualizer::Window, &TMMEqualizer::SetWindow,
         {"fwRectangular", "fwHamming", "fwHanning", "fwBlackman", "fwGaussian", "fwWelch", "fwParzen"}, "TMMFFTWindow")
      .Default(fwHamming);
}

namespace {

constexpr uint16_t SInvalidWaveFormat = 62;
constexpr const char* SInvalidObjectStream = "Invalid Object stream";

void ReadFilter(TObject* Object, TStream* Stream) { static_cast<TMMEQFilter*>(Object)->ReadData(Stream); }
void WriteFilter(TObject* Object, TStream* Stream) { static_cast<TMMEQFilter*>(Object)->WriteData(Stream); }

// Bands are streamed by class name: the class registers when the unit starts.
struct TRegisterFilter {
  TRegisterFilter() { RegisterObjectClass(ReadFilter, WriteFilter, TMMEQFilter::StaticClass()); }
} RegisterFilter;

// The float travels as its raw 32 bits, so it comes back bit for bit; 1.0 is written as
// 0x3F800000. Copying with memcpy avoids reading a float through an integer pointer, which the
// language leaves undefined.
void WriteSingle(TStream* Stream, float Value) {
  uint32_t bits;
  std::memcpy(&bits, &Value, 4);
  Stream->WriteDWord(bits);
}

float ReadSingle(TStream* Stream) {
  const uint32_t bits = Stream->ReadDWord();
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Engines cap their transform; the equaliser's own length goes up to 4096.
int32_t PowerOfTwoBelow(int32_t Value) {
  // Gives the largest power of two not above Value, and 1 for anything below 2. For 1000 the loop
  // doubles while n <= 500 and stops at 512; for 1024 the last step is 512 <= 512, which gives
  // 1024. Comparing with Value / 2 keeps n from overflowing.
  int32_t n = 1;
  while (n <= Value / 2) n *= 2;
  return n;
}

// Sets the updating flag for a scope and clears it before the list's closing
// EndUpdate, which then applies the bands at once.
class TUpdateScope {
 public:
  TUpdateScope(TMMEQFilterList* List, bool& Updating) : FList(List), FUpdating(Updating) {
    FList->BeginUpdate();
    // Both guards are needed: FiltersChanged also looks at the list's update count, but
    // FilterChanged, which the bands call, looks only at this flag.
    FUpdating = true;
  }
  ~TUpdateScope() {
    FUpdating = false;
    FList->EndUpdate();
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TMMEQFilterList* FList;
  bool& FUpdating;
};

// Gives TUpdateScope a flag to bind to when the list has no equaliser; nothing reads it.
bool Dummy = false;

}  // namespace

// ---------------------------------------------------------------------------------
// TMMEQFilter

void TMMEQFilter::WriteData(TStream* Stream) {
  Stream->WriteByte(FEnabled ? 1 : 0);
  WriteSingle(Stream, FF1);
  WriteSingle(Stream, FF2);
  WriteSingle(Stream, FGain);
}

void TMMEQFilter::ReadData(TStream* Stream) {
  // Everything is read and checked before a field is assigned, so a short or damaged record leaves
  // the band as it was. The order must match WriteData; the declarators of one declaration are
  // initialised from left to right, so f1, f2 and gain are read in that order. No change event is
  // raised here.
  const bool enabled = Stream->ReadByte() != 0;
  const float f1 = ReadSingle(Stream), f2 = ReadSingle(Stream), gain = ReadSingle(Stream);
  if (!std::isfinite(f1) || !std::isfinite(f2) || !std::isfinite(gain)) throw EStreamError(SInvalidObjectStream);
  FEnabled = enabled;
  FF1 = f1;
  FF2 = f2;
  FGain = gain;
}

void TMMEQFilter::Changed() {
  if (OnChange) OnChange(this);
}

void TMMEQFilter::Assign(TObject* Source) {
  // A null source or one of another class changes nothing. The user value is copied as a plain
  // pointer, so both bands then refer to the same object.
  auto* band = dynamic_cast<TMMEQFilter*>(Source);
  if (!band) return;
  SetValues(band->FF1, band->FF2, band->FGain);
  FUserValue = band->FUserValue;
  SetEnabled(band->FEnabled);
}

void TMMEQFilter::SetValues(float AF1, float AF2, float AGain) {
  // The comparison is exact. An unchanged set raises no event and so costs no rebuild of the
  // response, while a change of all three values raises just one.
  if (AF1 == FF1 && AF2 == FF2 && AGain == FGain) return;
  FF1 = AF1;
  FF2 = AF2;
  FGain = AGain;
  Changed();
}

void TMMEQFilter::SetValue(int32_t Index, float Value) {
  switch (Index) {
    case 0: SetValues(Value, FF2, FGain); break;
    case 1: SetValues(FF1, Value, FGain); break;
    case 2: SetValues(FF1, FF2, Value); break;
    default: break;
  }
}

void TMMEQFilter::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Changed();
}

// ---------------------------------------------------------------------------------
// TMMEQFilterList

void TMMEQFilterList::DefineProperties(TFiler* Filer) {
  // Not the object list's own data: the description and the length travel here too.
  TMMObject::DefineProperties(Filer);
  Filer->DefineBinaryProperty("ObjectContainer", TStreamProc(this, &TMMEQFilterList::ReadData),
                              TStreamProc(this, &TMMEQFilterList::WriteData), true);
}

void TMMEQFilterList::Assign(TPersistent* Source) {
  // A nil source passes the test below and empties the list; an object that is no band list goes
  // to the base class.
  auto* list = dynamic_cast<TMMEQFilterList*>(Source);
  if (Source && !list) {
    TObjectList::Assign(Source);
    return;
  }
  // Must come before FreeAll, which would otherwise empty the very list that is to be copied.
  if (list == this) return;
  TUpdateScope scope(this, FEqualizer ? FEqualizer->FUpdating : Dummy);
  FreeAll();
  if (list)
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto* band = new TMMEQFilter;
      // The values are copied before Add hooks OnChange, so filling the copy raises no event.
      band->Assign(list->GetFilter(i));
      Add(band);
    }
}

void TMMEQFilterList::WriteData(TStream* Stream) {
  // The four bytes are the three letters and the literal's terminating zero, and ReadData compares
  // all four.
  Stream->WriteBuffer("EQU", 4);
  Stream->WriteByte(FOwnsObjects ? 1 : 0);
  const std::string description = FEqualizer ? FEqualizer->Description() : std::string();
  Stream->WriteLongint(int32_t(description.size()));
  if (!description.empty()) Stream->WriteBuffer(description.data(), int32_t(description.size()));
  // A list without an equaliser still writes a length and an empty description, so the layout is
  // the same in both cases.
  Stream->WriteLongint(FEqualizer ? FEqualizer->FFTLength() : 256);
  Stream->WriteWord(uint16_t(FCount));
  for (int32_t i = 0; i < FCount; ++i) WriteObjectToStream(FItems[size_t(i)], Stream);
}

void TMMEQFilterList::ReadData(TStream* Stream) {
  TUpdateScope scope(this, FEqualizer ? FEqualizer->FUpdating : Dummy);
  char magic[4];
  Stream->ReadBuffer(magic, 4);
  // Tested before FreeAll, so data with another header leaves the present bands alone. An error
  // further on leaves the list with the bands read up to that point.
  if (std::memcmp(magic, "EQU", 4) != 0) throw EStreamError(SInvalidObjectStream);
  FreeAll();
  FOwnsObjects = Stream->ReadByte() != 0;
  const int32_t length = Stream->ReadLongint();
  std::string description;
  if (length > 0) {
    // A length beyond the stream is a damaged stream, found before anything is made.
    if (int64_t(length) > Stream->Size() - Stream->Position()) throw EReadError(SReadError);
    description.resize(size_t(length));
    Stream->ReadBuffer(description.data(), length);
  }
  if (FEqualizer) FEqualizer->SetDescription(description);
  const int32_t fftLength = Stream->ReadLongint();
  // With an open engine this already rebuilds it, with the list still empty; the bands read below
  // are applied when the scope ends.
  if (FEqualizer) FEqualizer->SetFFTLength(fftLength);
  // The count is taken as signed 16-bit, so a stored value above 32767 becomes negative and no
  // band is read.
  const int32_t count = int16_t(Stream->ReadWord());
  if (count > 0 && FCapacity - FCount < count) SetCapacity(FCount + count);
  for (int32_t i = 0; i < count; ++i) {
    TObject* band = ReadObjectFromStream(Stream);
    if (!dynamic_cast<TMMEQFilter*>(band)) {
      band->Free();
      throw EStreamError(SInvalidObjectStream);
    }
    Add(band);
  }
}

int32_t TMMEQFilterList::Add(TObject* Item) {
  // Objects that are not bands are stored without a hook, and in a list without an equaliser a
  // band keeps the OnChange it had.
  const int32_t index = TObjectList::Add(Item);
  if (auto* band = dynamic_cast<TMMEQFilter*>(Item); band && FEqualizer)
    band->OnChange = TNotifyEvent(FEqualizer, &TMMEqualizer::FilterChanged);
  return index;
}

// ---------------------------------------------------------------------------------
// TMMEqualizer

TMMEqualizer::TMMEqualizer(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  FFilters = new TMMEQFilterList(this);
  // This event reports changes of the list itself; changes inside a band arrive through the
  // OnChange that Add sets, at FilterChanged.
  FFilters->OnChange = TNotifyEvent(this, &TMMEqualizer::FiltersChanged);
}

TMMEqualizer::~TMMEqualizer() {
  CloseFilter();
  SetSpectrum(nullptr);
  FFTFilterFree(FPreview);
  if (FFilters) {
    // Unhooked first, so that freeing the list cannot call back into an equaliser that is being
    // destroyed.
    FFilters->OnChange.Clear();
    FFilters->Free();
    FFilters = nullptr;
  }
}

void TMMEqualizer::Assign(TPersistent* Source) {
  auto* eq = dynamic_cast<TMMEqualizer*>(Source);
  if (!eq) return;
  SetChannel(eq->Channel());
  SetEnabled(eq->Enabled());
  SetDescription(eq->Description());
  SetFFTLength(eq->FFTLength());
  SetWindow(eq->Window());
  // Copies the bands instead of sharing the list. The spectrum link and the event handlers are not
  // part of an Assign.
  SetFilters(eq->Filters());
  SetSampleRate(eq->SampleRate());
}

void TMMEqualizer::Loaded() {
  TMMDSPComponent::Loaded();
  // UpdateSpectrum does nothing while the component is loading or being read, so the redraws
  // skipped during that time are made up for here.
  UpdateSpectrum();
}

void TMMEqualizer::Notification(TComponent* AComponent, TOperation Operation) {
  TMMDSPComponent::Notification(AComponent, Operation);
  // The spectrum is half gone by now: only its remembered component is compared.
  if (Operation == opRemove && FSpectrum && AComponent == FSpectrumComponent) {
    // The fields are dropped directly because SetSpectrum(nullptr) would call methods of the
    // display.
    FSpectrum = nullptr;
    FSpectrumComponent = nullptr;
    FFTFilterFree(FPreview);
  }
}

void TMMEqualizer::SetPWaveFormat(const WAVEFORMATEX* Format) {
  if (Format) {
    // The format is checked before anything is stored, so a refused one leaves rate and format
    // unchanged. At design time every format is accepted, and a nil format goes straight to the
    // base class.
    if (!ComponentState().Contains(csDesigning) && (!PcmIsValidFormat(Format) || Format->wBitsPerSample == 8))
      throw EMMEqualizerError(LoadLibStr(SInvalidWaveFormat));
    SetSampleRate(int32_t(Format->nSamplesPerSec));
  }
  TMMDSPComponent::SetPWaveFormat(Format);
}

TFFTFilter* TMMEqualizer::MakeEngine() {
  // Relies on FEngineBufferSize, which OpenFilter sets; SetFFTLength reuses that size when it
  // replaces the engine.
  TFFTFilter* engine = FFTFilterCreate(PWaveFormat(), FFFTLength, FEngineBufferSize);
  if (!engine) OutOfMemoryError();
  FFTFilterSetWindow(engine, FWindow);
  return engine;
}

void TMMEqualizer::OpenFilter() {
  const WAVEFORMATEX* format = PWaveFormat();
  // Only what the engine can filter: 16-bit PCM of one or two channels. Other formats
  // pass unfiltered.
  if (FActive || !PcmIsValidFormat(format) || format->wBitsPerSample != 16 || format->nChannels > 2) return;
  // Takes the largest of the two queue buffer sizes and the component's own, so one engine serves
  // buffers of each of these sizes.
  FEngineBufferSize = std::max({QueueBufferSizes[0], QueueBufferSizes[1], BufferSize()});
  FEngine = MakeEngine();
  // Set only after MakeEngine has returned, so a failure there leaves the equaliser closed, and
  // before UpdateBands, which does nothing while it is false.
  FActive = true;
  FResetPending = false;
  UpdateBands();
}

void TMMEqualizer::ResetFilter() {
  if (FActive) FFTFilterReset(FEngine);
}

void TMMEqualizer::CloseFilter() {
  // Makes a second call harmless: both Closed and the destructor come through here.
  if (!FActive) return;
  FActive = false;
  FFTFilterFree(FEngine);
}

void TMMEqualizer::Opened() {
  OpenFilter();
  TMMDSPComponent::Opened();
}

void TMMEqualizer::Closed() {
  CloseFilter();
  TMMDSPComponent::Closed();
}

void TMMEqualizer::Started() {
  UpdateBands();
  ResetFilter();
  TMMDSPComponent::Started();
}

void TMMEqualizer::Reset() {
  ResetFilter();
  TMMDSPComponent::Reset();
}

void TMMEqualizer::BufferReady(PWaveHdr lpWaveHdr) {
  // Filtered before the base class gets the buffer; BufferLoad works the other way round and
  // filters what the base class's call has loaded.
  ProcessBuffer(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded));
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMEqualizer::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  ProcessBuffer(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded));
}

void TMMEqualizer::ProcessBuffer(void* Data, int32_t Bytes) {
  if (!FActive || !FEngine || !Enabled()) return;
  // The exchange takes the request and clears it in one step, so one that arrives just afterwards
  // stays for the next buffer. While the equaliser is disabled this line is not reached, and the
  // request waits until filtering resumes.
  if (FResetPending.exchange(false)) FFTFilterReset(FEngine);
  // The return value reports clipping. Without a handler the call to the main thread is spared;
  // PcmOverflow tests the handler again when it runs there.
  if (FFTFilterProcess(FEngine, FChannel, Data, Bytes) && OnPcmOverflow)
    SynchronizeDSPCall(TMMDSPProc(this, &TMMEqualizer::SyncOverflow), this);
}

void TMMEqualizer::SyncOverflow(TComponent*) { PcmOverflow(); }

void TMMEqualizer::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

void TMMEqualizer::ResetBands() {
  // One band from 0 Hz to half the sample rate at 0 dB covers the whole spectrum, for example 0 to
  // 22050 Hz at 44100.
  if (FActive) FFTFilterSetBand(FEngine, 0, float(FSampleRate) * 0.5f, 0);
}

void TMMEqualizer::UpdateBands() {
  if (!FActive) return;
  // Held across the reset and all the bands, so that no buffer is filtered with a half-built
  // response. The catch releases it before passing the exception on, since a lock left held would
  // block the processing thread.
  FEngine->Lock.Acquire();
  try {
    ResetBands();
    for (int32_t i = 0; i < FFilters->Count(); ++i) {
      TMMEQFilter* band = FFilters->GetFilter(i);
      if (band->Enabled()) FFTFilterSetBand(FEngine, band->F1(), band->F2(), band->Gain());
    }
  } catch (...) {
    FEngine->Lock.Release();
    throw;
  }
  FEngine->Lock.Release();
}

void TMMEqualizer::FilterChanged(TObject*) {
  if (FUpdating) return;
  // The whole list, so that the bins an edited band left go back to the other bands
  // and the later band keeps winning where bands overlap.
  UpdateBands();
  Changed();
}

void TMMEqualizer::FiltersChanged(TObject*) {
  if (FUpdating || FFilters->UpdateCount() > 0) return;
  UpdateBands();
  Changed();
}

void TMMEqualizer::Changed() {
  UpdateSpectrum();
  if (OnChange) OnChange(this);
}

void TMMEqualizer::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  FEnabled.store(Value, std::memory_order_relaxed);
  // The processing thread drops the history before its next buffer: clearing the
  // queues here could meet a buffer in flight.
  FResetPending = true;
}

void TMMEqualizer::SetSampleRate(int32_t Value) {
  if (Value == FSampleRate) return;
  FSampleRate = LimitLong(Value, 4000, 100000);
  UpdatePreview();
}

void TMMEqualizer::SetFFTLength(int32_t Value) {
  // Limited first, then rounded down: 5 gives 8, 300 gives 256 and 10000 gives 4096. The
  // comparison below uses the rounded value, so asking for 300 at a length of 256 changes nothing.
  Value = PowerOfTwoBelow(LimitLong(Value, 8, 4096));
  if (Value == FFFTLength) return;
  FFFTLength = Value;
  UpdatePreview();
  if (FActive) {
    FFTFilterFree(FEngine);
    // The length is fixed when an engine is created, so a new one is made, and UpdateBands has to
    // give it the bands again. A change of window needs no such replacement.
    FEngine = MakeEngine();
    UpdateBands();
  }
}

void TMMEqualizer::SetWindow(TMMFFTWindow Value) {
  if (Value == FWindow) return;
  FWindow = Value;
  if (FActive) FFTFilterSetWindow(FEngine, FWindow);
  UpdatePreview();
}

void TMMEqualizer::SetFilters(TMMEQFilterList* Value) { FFilters->Assign(Value); }

void TMMEqualizer::SetSpectrum(TMMEQSpectrum* Value) {
  if (Value == FSpectrum) return;
  if (!Value) {
    FSpectrum->SetOnNeedData(TNotifyEvent());
    if (FSpectrumComponent) FSpectrumComponent->RemoveFreeNotification(this);
    // Called while FSpectrum is still set, since UpdateSpectrum needs it, and after the handler is
    // removed, so the display resets without asking this equaliser for data.
    UpdateSpectrum();
    FSpectrum = nullptr;
    FSpectrumComponent = nullptr;
    FFTFilterFree(FPreview);
    return;
  }
  if (FSpectrum) {
    FSpectrum->SetOnNeedData(TNotifyEvent());
    if (FSpectrumComponent) FSpectrumComponent->RemoveFreeNotification(this);
  }
  FSpectrum = Value;
  FSpectrumComponent = FSpectrum->SpectrumComponent();
  if (FSpectrumComponent) FSpectrumComponent->FreeNotification(this);
  // Needs FSpectrum to be set already. The handler is attached only afterwards, when the preview
  // engine exists to answer it.
  UpdatePreview();
  // The impulse response begins at the front of the buffer, where a tapering window such as
  // Hanning is close to zero and would suppress it.
  FSpectrum->SetWindow(fwRectangular);
  FSpectrum->SetOnNeedData(TNotifyEvent(this, &TMMEqualizer::SpectrumNeedData));
  UpdateSpectrum();
}

void TMMEqualizer::UpdatePreview() {
  // The old preview goes even when no display is linked; in that case none is made until
  // SetSpectrum links one.
  FFTFilterFree(FPreview);
  if (!FSpectrum) return;
  WAVEFORMATEX format{};
  PcmMakeFormat(&format, 16, 1, FSampleRate);
  FPreview = FFTFilterCreate(&format, FFFTLength, 8192);
  if (!FPreview) OutOfMemoryError();
  FSpectrum->SetPCMWaveFormat(&format);
  FFTFilterSetWindow(FPreview, FWindow);
  UpdateSpectrum();
}

void TMMEqualizer::UpdateSpectrum() {
  const TComponentState state = ComponentState();
  if (FSpectrum && !state.Contains(csLoading) && !state.Contains(csReading)) FSpectrum->ResetData();
}

void TMMEqualizer::SpectrumNeedData(TObject*) {
  if (!FSpectrum || !FPreview) return;
  // Clears what the previous impulse left in the engine, which would otherwise add to the new
  // response.
  FFTFilterReset(FPreview);
  // The same order as in UpdateBands, flat first and then the enabled bands, so that overlapping
  // bands show the result that is heard. A change to one must be made in the other.
  FFTFilterSetBand(FPreview, 0, float(FSampleRate) * 0.5f, 0);
  for (int32_t i = 0; i < FFilters->Count(); ++i) {
    TMMEQFilter* band = FFilters->GetFilter(i);
    if (band->Enabled()) FFTFilterSetBand(FPreview, band->F1(), band->F2(), band->Gain());
  }
  // The impulse response, which the spectrum turns into the frequency response.
  const int32_t bytes = std::max(FSpectrum->BufferBytes(), FFFTLength * 2);
  // The size is in samples, while bytes counts bytes: 1024 bytes need 512 samples and one spare,
  // and the minimum of 8193 applies. The zeros after the first sample are part of the test signal.
  std::vector<int16_t> buffer(std::max<size_t>(8193, size_t(bytes) / 2 + 1), 0);
  // A single sample followed by silence is the impulse. At 21500 of 32767 it stays about 3.7 dB
  // below 16-bit full scale.
  buffer[0] = 21500;
  FFTFilterProcess(FPreview, chLeft, buffer.data(), bytes);
  FSpectrum->RefreshPCMData(buffer.data());
}

// ---------------------------------------------------------------------------------
// Presets

void TMMEqualizer::SaveToIni(TRegIniFile* Ini, const std::string& Section) {
  Ini->WriteInteger(Section, "FFTLen", FFFTLength);
  Ini->WriteInteger(Section, "Samplerate", FSampleRate);
  Ini->WriteInteger(Section, "Window", int32_t(FWindow));
  // LoadFromIni reads just this many bands. Saving 3 bands over a preset of 5 removes nothing, but
  // the old Band3 and Band4 keys are then ignored.
  Ini->WriteInteger(Section, "Bands", FFilters->Count());
  for (int32_t n = 0; n < FFilters->Count(); ++n) {
    TMMEQFilter* band = FFilters->GetFilter(n);
    const std::string key = "Band" + std::to_string(n);
    Ini->WriteString(Section, key + " f1", FloatToStr(band->F1()));
    Ini->WriteString(Section, key + " f2", FloatToStr(band->F2()));
    Ini->WriteString(Section, key + " Gain", FloatToStr(band->Gain()));
    Ini->WriteBool(Section, key + " Enabled", band->Enabled());
  }
}

void TMMEqualizer::LoadFromIni(TRegIniFile* Ini, const std::string& Section) {
  struct TBand {
    float F1, F2, Gain;
    bool Enabled;
  };
  int32_t fftLength, sampleRate, window;
  std::vector<TBand> bands;
  try {
    // A missing or non-positive length marks a section that holds no preset, and the method
    // returns without logging.
    if (Ini->ReadInteger(Section, "FFTLen", -1) <= 0) return;
    fftLength = Ini->ReadInteger(Section, "FFTLen", 256);
    sampleRate = Ini->ReadInteger(Section, "Samplerate", 4000);
    window = Ini->ReadInteger(Section, "Window", 1);
    const int32_t count = Ini->ReadInteger(Section, "Bands", 0);
    // The band list streams its count in 16 bits and reads it back as signed: 40000 would return
    // as -25536 and yield no bands.
    if (count > INT16_MAX) throw EMMEqualizerError("%d bands are more than a band list holds", count);
    for (int32_t n = 0; n < count; ++n) {
      const std::string key = "Band" + std::to_string(n);
      auto value = [&](const char* Name) {
        const float v = float(StrToFloat(FixDecimalSeparator(Ini->ReadString(Section, key + Name, "0"))));
        // Tested on the float, so a number too large for one, such as 1e39, rejects the whole
        // preset.
        if (!std::isfinite(v)) throw EConvertError("'%s%s' is not a number", key, Name);
        return v;
      };
      TBand band;
      band.F1 = value(" f1");
      band.F2 = value(" f2");
      band.Gain = value(" Gain");
      band.Enabled = Ini->ReadBool(Section, key + " Enabled", true);
      bands.push_back(band);
    }
  } catch (const Exception& e) {
    LogMessage("Equaliser preset \"" + Section + "\" not loaded: " + e.Message());
    return;
  }
  // From here on the preset is applied, and the response is rebuilt with the new bands when this
  // scope ends.
  TUpdateScope scope(FFilters, FUpdating);
  FFilters->FreeAll();
  SetFFTLength(fftLength);
  SetSampleRate(sampleRate);
  // A window number outside the enumeration falls back to fwRectangular instead of being cast to
  // an invalid value.
  SetWindow(window >= fwRectangular && window <= fwParzen ? TMMFFTWindow(window) : fwRectangular);
  SetDescription(Section);
  for (const TBand& b : bands) {
    TMMEQFilter* band = TMMEQFilter::CreateBand(b.F1, b.F2, b.Gain);
    FFilters->Add(band);
    // Add has already hooked the band, so this can raise a change event; FilterChanged ignores it
    // because FUpdating is set.
    band->SetEnabled(b.Enabled);
  }
}
