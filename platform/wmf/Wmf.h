#pragma once
// Windows Media reading and writing, as the programs reach it through the WMA bridge
// library ("Lissandor.dll", liblissandor.so) once "wmvcore.dll" (libwmvcore.so) is
// present. Both libraries forward to the implementation in this folder, which decodes
// and encodes through FFmpeg.
//
// The reader opens an ASF file (a name, an "http://" or "ftp://" address, or an IStream)
// on a delivery thread of its own and tells its callback what happens (OnStatus: opened,
// started, stopped, end of file). There is one output per stream of the file; an audio
// output delivers 16-bit PCM at the stream's rate and channels. With the user-provided
// clock the thread delivers the samples up to the time given by DeliverTime (OnSample,
// times in 100 ns), then calls OnTime and waits for the next DeliverTime. Every
// callback runs on that thread. Nothing is protected content.
//
// The writer knows one profile, WMProfileAudio128 below: Windows Media Audio 2
// at 128 kbit/s at the input's rate and channels (PCM of 8 or 16 bits, 1 or 2 channels,
// 8000 to 48000 Hz); it writes an ASF file.
//
// Interfaces are C++ abstract classes (win/Com.h); only the methods the programs call
// are declared.
#include <cstdint>

#include "base/WinTypes.h"
#include "win/Com.h"
#include "winmm/MMSystem.h"

using QWORD = uint64_t;

// The statuses a reader reports.
enum WMT_STATUS : int32_t {
  WMT_ERROR = 0,
  WMT_OPENED = 1,
  WMT_BUFFERING_START = 2,
  WMT_BUFFERING_STOP = 3,
  WMT_EOF = 4,
  WMT_END_OF_FILE = 4,
  WMT_END_OF_SEGMENT = 5,
  WMT_END_OF_STREAMING = 6,
  WMT_LOCATING = 7,
  WMT_CONNECTING = 8,
  WMT_NO_RIGHTS = 9,
  WMT_MISSING_CODEC = 10,
  WMT_STARTED = 11,
  WMT_STOPPED = 12,
  WMT_CLOSED = 13,
};

// The types of header attribute values.
enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

enum WMT_STREAM_SELECTION : int32_t { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 };

// WMCreateReader's rights: playback.
inline constexpr DWORD WMT_RIGHT_PLAYBACK = 0x00000001;

// Sample flags of OnSample.
inline constexpr DWORD WM_SF_CLEANPOINT = 0x1;
inline constexpr DWORD WM_SF_DISCONTINUITY = 0x2;

// Results of the Windows Media objects beside the COM ones.
inline constexpr HRESULT NS_E_INVALID_REQUEST = HRESULT(0xC00D002B);
inline constexpr HRESULT NS_E_FILE_NOT_FOUND = HRESULT(0xC00D001A);
inline constexpr HRESULT NS_E_UNRECOGNIZED_STREAM_TYPE = HRESULT(0xC00D0BC4);
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = HRESULT(0xC00D0BB8);
inline constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = HRESULT(0xC00D0BB9);
inline constexpr HRESULT NS_E_NO_STREAM = HRESULT(0xC00D002F);
inline constexpr HRESULT NS_E_INVALID_STREAM = HRESULT(0xC00D0FA1);
inline constexpr HRESULT NS_E_INVALID_PROFILE = HRESULT(0xC00D0BC6);
inline constexpr HRESULT NS_E_NOT_CONFIGURED = HRESULT(0xC00D0BDB);
inline constexpr HRESULT NS_E_FILE_WRITE = HRESULT(0xC00D0034);
inline constexpr HRESULT ASF_E_NOTFOUND = HRESULT(0xC00D07F0);
inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = HRESULT(0xC00D07D2);

// The media types and the format of wave data.
inline constexpr GUID WMMEDIATYPE_Audio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIATYPE_Video = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIATYPE_Script = {
    0x73636D64, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIASUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMFORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// The one writer profile: Windows Media Audio 2, 128 kbit/s.
inline constexpr GUID WMProfileAudio128 = {
    0xC64CF5DA, 0xDF45, 0x40D3, {0x80, 0x27, 0xDE, 0x69, 0x8D, 0x68, 0xDC, 0x66}};

inline constexpr GUID IID_INSSBuffer = {0xE1CD3524, 0x03D7, 0x11D2, {0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF}};
inline constexpr GUID IID_IWMMediaProps = {
    0x96406BCE, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMInputMediaProps = {
    0x96406BD5, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMOutputMediaProps = {
    0x96406BD7, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMStreamConfig = {
    0x96406BDC, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMProfile = {0x96406BDB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMHeaderInfo = {
    0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMStatusCallback = {
    0x6D7CDC70, 0x9888, 0x11D3, {0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF}};
inline constexpr GUID IID_IWMReaderCallback = {
    0x96406BD8, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMReaderCallbackAdvanced = {
    0x96406BEB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMReader = {0x96406BD6, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMReaderAdvanced = {
    0x96406BEA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMReaderAdvanced2 = {
    0xAE14A945, 0xB90C, 0x4D0D, {0x91, 0x27, 0x80, 0xD6, 0x65, 0xF7, 0xD7, 0x3E}};
inline constexpr GUID IID_IWMWriter = {0x96406BD4, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};

// A media type; GetMediaType copies the format block behind the record, into the same
// buffer, and points pbFormat at it.
struct WM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

// A buffer of media data.
class INSSBuffer : public IUnknown {
 public:
  virtual HRESULT GetLength(DWORD* Length) = 0;
  virtual HRESULT SetLength(DWORD Length) = 0;
  virtual HRESULT GetMaxLength(DWORD* Length) = 0;
  virtual HRESULT GetBuffer(BYTE** Buffer) = 0;
  virtual HRESULT GetBufferAndLength(BYTE** Buffer, DWORD* Length) = 0;
};

class IWMMediaProps : public IUnknown {
 public:
  virtual HRESULT GetType(GUID* Type) = 0;
  // Size in: the buffer's bytes (Type may be null to ask for the size); out: the bytes
  // needed. ASF_E_BUFFERTOOSMALL when the buffer is too small.
  virtual HRESULT GetMediaType(WM_MEDIA_TYPE* Type, DWORD* Size) = 0;
  virtual HRESULT SetMediaType(WM_MEDIA_TYPE* Type) = 0;
};

class IWMInputMediaProps : public IWMMediaProps {};
class IWMOutputMediaProps : public IWMMediaProps {};

class IWMStreamConfig : public IUnknown {
 public:
  virtual HRESULT GetStreamType(GUID* Type) = 0;
  virtual HRESULT GetStreamNumber(WORD* Number) = 0;
};

class IWMProfile : public IUnknown {
 public:
  virtual HRESULT GetStreamCount(DWORD* Count) = 0;
  virtual HRESULT GetStream(DWORD Index, IWMStreamConfig** Config) = 0;
};

class IWMHeaderInfo : public IUnknown {
 public:
  // StreamNum 0 names the file's attributes. Value null (or *Length too small) asks for
  // the length: *Length gets the bytes the value needs (strings: UTF-16 with the
  // terminating zero). ASF_E_NOTFOUND when the file has no such attribute.
  virtual HRESULT GetAttributeByName(WORD* StreamNum, LPCWSTR Name, WMT_ATTR_DATATYPE* Type, BYTE* Value,
                                     WORD* Length) = 0;
};

class IWMStatusCallback : public IUnknown {
 public:
  virtual HRESULT OnStatus(WMT_STATUS Status, HRESULT Hr, WMT_ATTR_DATATYPE Type, BYTE* Value, void* Context) = 0;
};

class IWMReaderCallback : public IWMStatusCallback {
 public:
  virtual HRESULT OnSample(DWORD OutputNum, QWORD SampleTime, QWORD SampleDuration, DWORD Flags, INSSBuffer* Sample,
                           void* Context) = 0;
};

class IWMReaderCallbackAdvanced : public IUnknown {
 public:
  virtual HRESULT OnStreamSample(WORD StreamNum, QWORD SampleTime, QWORD SampleDuration, DWORD Flags,
                                 INSSBuffer* Sample, void* Context) = 0;
  virtual HRESULT OnTime(QWORD CurrentTime, void* Context) = 0;
  virtual HRESULT OnStreamSelection(WORD StreamCount, WORD* StreamNumbers, WMT_STREAM_SELECTION* Selections,
                                    void* Context) = 0;
  virtual HRESULT OnOutputPropsChanged(DWORD OutputNum, WM_MEDIA_TYPE* MediaType, void* Context) = 0;
  virtual HRESULT AllocateForStream(WORD StreamNum, DWORD Size, INSSBuffer** Buffer, void* Context) = 0;
  virtual HRESULT AllocateForOutput(DWORD OutputNum, DWORD Size, INSSBuffer** Buffer, void* Context) = 0;
};

class IWMReader : public IUnknown {
 public:
  // Opens on the reader's thread: the result comes as OnStatus(WMT_OPENED, result).
  virtual HRESULT Open(LPCWSTR URL, IWMReaderCallback* Callback, void* Context) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetOutputCount(DWORD* Outputs) = 0;
  virtual HRESULT GetOutputProps(DWORD OutputNum, IWMOutputMediaProps** Output) = 0;
  // Start at Start (100 ns; a seek), Duration 0 to the end; WMT_STARTED follows.
  virtual HRESULT Start(QWORD Start, QWORD Duration, float Rate, void* Context) = 0;
  // WMT_STOPPED follows.
  virtual HRESULT Stop() = 0;
};

class IWMReaderAdvanced : public IUnknown {
 public:
  virtual HRESULT SetUserProvidedClock(BOOL UserClock) = 0;
  virtual HRESULT GetUserProvidedClock(BOOL* UserClock) = 0;
  // With the user-provided clock: deliver the samples up to Time (100 ns).
  virtual HRESULT DeliverTime(QWORD Time) = 0;
};

class IWMReaderAdvanced2 : public IWMReaderAdvanced {
 public:
  // As Open, from a byte stream of the caller (read on the reader's thread).
  virtual HRESULT OpenStream(IStream* Stream, IWMReaderCallback* Callback, void* Context) = 0;
};

class IWMWriter : public IUnknown {
 public:
  virtual HRESULT SetProfileByID(REFGUID ProfileID) = 0;
  virtual HRESULT SetOutputFilename(LPCWSTR FileName) = 0;
  virtual HRESULT GetInputCount(DWORD* Inputs) = 0;
  virtual HRESULT GetInputProps(DWORD InputNum, IWMInputMediaProps** Input) = 0;
  virtual HRESULT SetInputProps(DWORD InputNum, IWMInputMediaProps* Input) = 0;
  virtual HRESULT BeginWriting() = 0;
  virtual HRESULT EndWriting() = 0;
  virtual HRESULT AllocateSample(DWORD SampleSize, INSSBuffer** Sample) = 0;
  virtual HRESULT WriteSample(DWORD InputNum, QWORD SampleTime, DWORD Flags, INSSBuffer* Sample) = 0;
  virtual HRESULT Flush() = 0;
};

// Objects that the bridge's other creators would make; nothing here makes them.
class IWMSyncReader;
class IWMMetadataEditor;
class IWMIndexer;
class IWMProfileManager;
class IWMWriterFileSink;
class IWMWriterNetworkSink;
class IWMWriterPushSink;

// The bridge's entry points: the creators of the Windows Media runtime under their
// names with "WMA" in front of "WM".
using TWMAIsContentProtected = HRESULT (*)(LPCWSTR FileName, BOOL* IsProtected);
using TWMACreateWriter = HRESULT (*)(IUnknown* Certificate, IWMWriter** Writer);
using TWMACreateReader = HRESULT (*)(IUnknown* Certificate, DWORD Rights, IWMReader** Reader);
using TWMACreateSyncReader = HRESULT (*)(IUnknown* Certificate, DWORD Rights, IWMSyncReader** Reader);
using TWMACreateEditor = HRESULT (*)(IWMMetadataEditor** Editor);
using TWMACreateIndexer = HRESULT (*)(IWMIndexer** Indexer);
using TWMACreateProfileManager = HRESULT (*)(IWMProfileManager** Manager);
using TWMACreateWriterFileSink = HRESULT (*)(IWMWriterFileSink** Sink);
using TWMACreateWriterNetworkSink = HRESULT (*)(IWMWriterNetworkSink** Sink);
using TWMACreateWriterPushSink = HRESULT (*)(IWMWriterPushSink** Sink);

// The implementation behind the two libraries (linked into them; tests link it too).
namespace wmf {

// No content is protected: *IsProtected false, S_FALSE.
inline HRESULT IsContentProtected(LPCWSTR, BOOL* IsProtected) {
  if (IsProtected) *IsProtected = FALSE;
  return S_FALSE;
}
HRESULT CreateReader(IUnknown* Certificate, DWORD Rights, IWMReader** Reader);
HRESULT CreateWriter(IUnknown* Certificate, IWMWriter** Writer);

}  // namespace wmf
