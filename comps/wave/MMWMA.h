#pragma once
// WMA files: the format class of Windows Media audio. As a source it decodes a file, a
// resource of type "WMA", a live global block ("POINTER://") or an "http://" or
// "ftp://" address to PCM through the platform's Windows Media reader, which the WMA
// bridge library ("Lissandor.dll") creates; the reader runs on a user-provided clock,
// one second ahead of what the chain has taken, and hands its samples over through a
// ring of four slots. As a sink (with an Input) it encodes the chain's PCM into a WMA
// file through the Windows Media writer.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "VIRurer.h"
#include "core/MMObj.h"
#include "rtl/Classes.h"
#include "rtl/Variants.h"
#include "wmf/Wmf.h"

MM_DECLARE_EXCEPTION(EMMWMAError, Exception);

enum TMMWMAPlayMode { pmAsync, pmSync };

// Binds the bridge, once per process (later calls return the kept result): only when
// "wmvcore.dll" loads and exports WMIsContentProtected is "Lissandor.dll" loaded and
// its ten entry points bound. True when WMAIsContentProtected is bound.
bool LoadWMFSDK();

// The bridge's entry points as bound; null before a successful LoadWMFSDK.
struct TWMFSDK {
  TWMAIsContentProtected WMAIsContentProtected = nullptr;
  TWMACreateWriter WMACreateWriter = nullptr;
  TWMACreateReader WMACreateReader = nullptr;
  TWMACreateSyncReader WMACreateSyncReader = nullptr;
  TWMACreateEditor WMACreateEditor = nullptr;
  TWMACreateIndexer WMACreateIndexer = nullptr;
  TWMACreateProfileManager WMACreateProfileManager = nullptr;
  TWMACreateWriterFileSink WMACreateWriterFileSink = nullptr;
  TWMACreateWriterNetworkSink WMACreateWriterNetworkSink = nullptr;
  TWMACreateWriterPushSink WMACreateWriterPushSink = nullptr;
};
const TWMFSDK& WMFSDK();

// A read-only memory stream over a block of the caller's.
class TMMPointerStream : public TCustomMemoryStream {
  MM_DECLARE_CLASS(TMMPointerStream, TCustomMemoryStream)
 public:
  TMMPointerStream(const void* Ptr, int64_t Size);
  // Writes nothing.
  int32_t Write(const void* Buffer, int32_t Count) override;
};

// A stream shown to the reader as a byte stream.
class TMMStreamAdapter : public TStreamAdapter {
  MM_DECLARE_CLASS(TMMStreamAdapter, TStreamAdapter)
 public:
  explicit TMMStreamAdapter(TStream* Stream) : TStreamAdapter(Stream, soReference) {}
};

class TMMWMAFile;

// The reader's callback: the ring of four sample slots between the reader's thread
// (which fills them) and the chain's thread (which empties them in BufferLoad), and the
// three events: space (manual reset), data (manual reset), status (auto-reset).
class TMMWMAudioCallback : public TInterfacedObject, public IWMReaderCallback, public IWMReaderCallbackAdvanced {
  MM_DECLARE_CLASS(TMMWMAudioCallback, TInterfacedObject)
 public:
  static constexpr int32_t RingSlots = 4;

  explicit TMMWMAudioCallback(TMMWMAFile* Owner);
  ~TMMWMAudioCallback() override;

  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  ULONG AddRef() override { return _AddRef(); }
  ULONG Release() override { return _Release(); }
  HRESULT OnStatus(WMT_STATUS Status, HRESULT Hr, WMT_ATTR_DATATYPE Type, BYTE* Value, void* Context) override;
  HRESULT OnSample(DWORD OutputNum, QWORD SampleTime, QWORD SampleDuration, DWORD Flags, INSSBuffer* Sample,
                   void* Context) override;
  HRESULT OnStreamSample(WORD StreamNum, QWORD SampleTime, QWORD SampleDuration, DWORD Flags, INSSBuffer* Sample,
                         void* Context) override;
  HRESULT OnTime(QWORD CurrentTime, void* Context) override;
  HRESULT OnStreamSelection(WORD StreamCount, WORD* StreamNumbers, WMT_STREAM_SELECTION* Selections,
                            void* Context) override;
  HRESULT OnOutputPropsChanged(DWORD OutputNum, WM_MEDIA_TYPE* MediaType, void* Context) override;
  HRESULT AllocateForStream(WORD StreamNum, DWORD Size, INSSBuffer** Buffer, void* Context) override;
  HRESULT AllocateForOutput(DWORD OutputNum, DWORD Size, INSSBuffer** Buffer, void* Context) override;

  HANDLE SpaceEvent() const { return FSpace; }
  HANDLE DataEvent() const { return FData; }
  HANDLE StatusEvent() const { return FStatus; }
  // Empties every slot and starts counting from the next sample; only while the reader
  // delivers nothing.
  void ResetRing();
  // Frees the slots' buffers.
  void FreeRing();
  // Whether any slot holds data.
  bool RingHoldsData() const;
  // The owner goes: the callback touches it no more.
  void Detach() { FOwner = nullptr; }

 private:
  friend class TMMWMAFile;
  struct TSlot {
    std::vector<uint8_t> Buffer;
    int32_t Length = 0;
    int32_t Offset = 0;
    std::atomic<bool> Full{false};
  };
  // The reader's clock moves on by a second (ms).
  void Deliver(int64_t ClockMs);

  TMMWMAFile* FOwner;
  HANDLE FSpace;
  HANDLE FData;
  HANDLE FStatus;
  TSlot FRing[RingSlots];
  int32_t FWriteIndex = 0;
  int32_t FReadIndex = 0;
  std::atomic<bool> FFirstSample{true};
  int64_t FClock = 0;
};

class TMMWMAFile : public TMMCustomFile {
  MM_DECLARE_CLASS(TMMWMAFile, TMMCustomFile)
 public:
  explicit TMMWMAFile(TComponent* AOwner);
  ~TMMWMAFile() override;

  static TVIRurerFileType GetFileType() { return ftWMA; }
  static bool CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData, uint8_t HookMode);
  static bool GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                          void* HookData, uint8_t HookMode);
  static std::string GetFilter() { return "Windows Media Files (*.wma)|*.wma"; }
  static std::string GetExtensions() { return "*.wma"; }

  int32_t GetBlockSize() override { return 2048; }
  bool GetEmpty() override { return FLength < 1; }
  int32_t GetTime() override { return FLength; }
  std::string GetFileName() override { return FFileName; }
  void SetFileName(const std::string& Value) override { LoadFile(Value); }
  int32_t GetPosition() override;
  void SetPosition(int32_t Value) override;
  int32_t GetTimePosition() override { return GetPosition(); }
  void SetTimePosition(int32_t Value) override { SetPosition(Value); }
  int32_t GetBitRate() override;
  void AbortRead() override { Reset(); }
  bool GetTagInfo(VIRurer::TTAGInfo& Tag) override;

  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  // Opens a name: a file, "RESOURCE://", "POINTER://", "http://" or "ftp://". A local
  // name that does not exist is only stored.
  void LoadFile(const std::string& Name);
  // Reads from a stream, which the component owns from here on; nil unloads.
  void LoadFromStream(TStream* Stream);
  // A header attribute: DWORD and WORD values as integers, strings as text, Booleans,
  // GUIDs as their text, byte blocks and 64-bit values as a string of their bytes (the
  // Variant has no arrays). True when Value holds something.
  bool GetAttribute(const std::string& Name, Variant& Value);
  // The writer's header information while writing, else the reader's; nil when none.
  IWMHeaderInfo* GetHeaderInfo();

  TMMWMAPlayMode PlayMode() const { return FPlayMode; }
  void SetPlayMode(TMMWMAPlayMode Value);
  int32_t SampleRateValue() { return GetSampleRate(); }
  int32_t ChannelsValue() { return GetChannels(); }
  int32_t BitRateValue() { return GetBitRate(); }
  TMMWMAudioCallback* Callback() const { return FCallback; }

 private:
  friend class TMMWMAudioCallback;
  // Waits for the reader's answer to Open or OpenStream; true when it gave an audio
  // format.
  bool ReadOpened();
  static int32_t FindAudioOutput(IWMProfile* Profile);
  void StartReader();
  void StopReader();
  void ReleaseReader();
  void ReleaseWriter();
  void Unload();
  // Hands a block the chain wrote to the writer.
  void WriteBlock(PWaveHdr lpWaveHdr);
  // A failure the reader's thread met, raised on the chain's thread.
  void RaiseDeliverError();

  std::string FFileName;
  TMMStreamAdapter* FAdapter = nullptr;
  TStream* FStream = nullptr;
  TMMWMAPlayMode FPlayMode = pmAsync;
  int32_t FLength = 0;
  bool FOpened = false;
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FResetPending{false};
  bool FLoading = false;
  std::atomic<bool> FEndOfFile{false};
  std::atomic<int32_t> FStartPosition{0};
  std::atomic<int32_t> FFirstSampleTime{0};
  std::atomic<int64_t> FDeliveredBytes{0};
  std::atomic<bool> FReaderRunning{false};
  std::atomic<HRESULT> FOpenResult{S_OK};
  std::atomic<bool> FDeliverFailed{false};
  GUID FProfileID = WMProfileAudio128;
  IWMReader* FReader = nullptr;
  IWMReaderAdvanced2* FReaderAdvanced = nullptr;
  IWMHeaderInfo* FHeaderInfo = nullptr;
  IWMWriter* FWriter = nullptr;
  TMMWMAudioCallback* FCallback = nullptr;
  TMMCriticalSection* FSection = nullptr;
  // Starting and stopping the reader, whose answers come on one status event, are one
  // at a time.
  TMMCriticalSection* FControl = nullptr;
};
