/*
 * Implements the wave-input calls of the Windows multimedia API over mmsound::TSoundInput, answers
 * capability queries for wave output, and reports no MIDI or auxiliary devices. waveInOpen makes a
 * TWaveIn with its own thread, which copies recorded bytes into the headers the caller has queued
 * and then reports each finished one. The API calls and that thread share the queue, the notices
 * and the state flags under the device's Lock, and callbacks are made with that lock released. A
 * header goes through waveInPrepareHeader and waveInAddBuffer and comes back marked WHDR_DONE.
 * waveInClose is refused while headers are queued, so waveInReset normally comes before it.
 */
#include "winmm/MMDevices.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/Sound.h"
#include "win/Messages.h"
#include "win/Sync.h"
#include "win/Threads.h"

namespace {

constexpr WORD OurManufacturer = 0;
constexpr WORD InputProduct = 1;
constexpr WORD OutputProduct = 2;
constexpr MMVERSION OurVersion = 0x0100;

// At most 31 bytes, never cutting a character in two.
void CopyName(char* Dest, size_t Size, const std::string& Name) {
  // Size must be at least 1, as one byte is kept for the terminator. The loop then steps back
  // while the first byte left out is a UTF-8 continuation byte: if a two-byte character would fall
  // on bytes 30 and 31 of a long name, Length goes from 31 to 30 and the character is dropped
  // whole.
  size_t Length = std::min(Name.size(), Size - 1);
  while (Length > 0 && Length < Name.size() && (uint8_t(Name[Length]) & 0xC0) == 0x80) --Length;
  std::memcpy(Dest, Name.data(), Length);
  Dest[Length] = 0;
}

struct TErrorText {
  MMRESULT Code;
  const char* Text;
};

const TErrorText ErrorTexts[] = {
    {MMSYSERR_NOERROR, "The command was carried out."},
    {MMSYSERR_ERROR, "An unspecified error occurred."},
    {MMSYSERR_BADDEVICEID, "The device number is out of range."},
    {MMSYSERR_NOTENABLED, "The driver could not be enabled."},
    {MMSYSERR_ALLOCATED, "The device is already in use."},
    {MMSYSERR_INVALHANDLE, "The device handle is not valid."},
    {MMSYSERR_NODRIVER, "There is no driver for this device."},
    {MMSYSERR_NOMEM, "There is not enough memory for this operation."},
    {MMSYSERR_NOTSUPPORTED, "The device does not support this function."},
    {MMSYSERR_BADERRNUM, "The error number has no text."},
    {MMSYSERR_INVALFLAG, "A flag is not valid."},
    {MMSYSERR_INVALPARAM, "A parameter is not valid."},
    {MMSYSERR_HANDLEBUSY, "The handle is being used by another thread."},
    {MMSYSERR_INVALIDALIAS, "The alias was not found."},
    {MMSYSERR_BADDB, "The settings database is damaged."},
    {MMSYSERR_KEYNOTFOUND, "The settings key was not found."},
    {MMSYSERR_READERROR, "The settings could not be read."},
    {MMSYSERR_WRITEERROR, "The settings could not be written."},
    {MMSYSERR_DELETEERROR, "The settings could not be deleted."},
    {MMSYSERR_VALNOTFOUND, "The settings value was not found."},
    {MMSYSERR_NODRIVERCB, "The driver does not call back."},
    {MMSYSERR_MOREDATA, "More data is waiting."},
    {WAVERR_BADFORMAT, "The device cannot handle this wave format."},
    {WAVERR_STILLPLAYING, "The device still has buffers queued."},
    {WAVERR_UNPREPARED, "The wave header was not prepared."},
    {WAVERR_SYNC, "The device can only be opened synchronously."},
    {MIXERR_INVALLINE, "The mixer line is not valid."},
    {MIXERR_INVALCONTROL, "The mixer control is not valid."},
    {MIXERR_INVALVALUE, "The value is not valid for this mixer control."},
};

// Gives null for a code without an entry; waveInGetErrorText turns that into MMSYSERR_BADERRNUM
// and mciGetErrorString into FALSE.
const char* ErrorText(MMRESULT Code) {
  for (const TErrorText& E : ErrorTexts)
    if (E.Code == Code) return E.Text;
  return nullptr;
}

// Cuts by bytes, which suits the plain ASCII texts of the table: with Size 4, "The command was
// carried out." is stored as "The" and a terminator. A null or empty destination is left alone and
// still counts as success.
bool CopyText(const char* Text, LPSTR Dest, UINT Size) {
  if (!Dest || Size == 0) return true;
  const size_t N = std::min<size_t>(std::strlen(Text), Size - 1);
  std::memcpy(Dest, Text, N);
  Dest[N] = 0;
  return true;
}

// ---------------------------------------------------------------------------------
// Wave input

struct TNotice {
  // Only WIM_DATA passes through the queue of notices; WIM_OPEN and WIM_CLOSE are sent directly by
  // the calls that cause them.
  UINT Msg;
  WAVEHDR* Header;
};

// One open input device. The handle map, the delivery thread and each call in progress hold shared
// references, so the object outlives waveInClose for as long as one of them still uses it.
class TWaveIn {
 public:
  HWAVEIN Handle = nullptr;
  UINT DeviceId = 0;
  WAVEFORMATEX Format{};
  DWORD CallbackType = CALLBACK_NULL;
  // Read according to CallbackType: a window handle, a thread id, a function or an event handle.
  DWORD_PTR Callback = 0;
  DWORD_PTR Instance = 0;
  std::unique_ptr<mmsound::TSoundInput> Input;

  // Guarded by Lock.
  std::mutex Lock;
  // The caller's headers in the order they are filled. They are not owned here, and each carries
  // WHDR_INQUEUE while it is in the queue.
  std::deque<WAVEHDR*> Queue;
  // Collected under Lock and sent by Run after the lock is released.
  std::deque<TNotice> Notices;
  bool Started = false;
  bool Stopping = false;  // the delivery thread ends once its notices are out
  // A stop and a new start go on counting; only waveInReset sets it back to zero.
  uint64_t Bytes = 0;     // recorded into headers since the start

  HANDLE Thread = nullptr;
  DWORD ThreadId = 0;
  // An auto-reset event: a signal given while the thread is busy stays set until its next wait, so
  // no wake-up is lost.
  HANDLE Wake = nullptr;
  std::vector<uint8_t> Scratch;

  // May run on the delivery thread itself when that holds the last reference. Closing the thread's
  // handle does not end the thread.
  ~TWaveIn() {
    if (Thread) CloseHandle(Thread);
    if (Wake) CloseHandle(Wake);
  }

  // Must be called without Lock: a callback function runs right here and may call waveInAddBuffer,
  // which takes that non-recursive mutex. An event carries neither message nor header, so its
  // listener has to look for WHDR_DONE in its headers.
  void Notify(UINT Msg, WAVEHDR* Header) {
    const DWORD_PTR Param = reinterpret_cast<DWORD_PTR>(Header);
    switch (CallbackType) {
      case CALLBACK_WINDOW:
        PostMessage(reinterpret_cast<HWND>(Callback), Msg, reinterpret_cast<WPARAM>(Handle), LPARAM(Param));
        break;
      case CALLBACK_THREAD:
        PostThreadMessage(DWORD(Callback), Msg, reinterpret_cast<WPARAM>(Handle), LPARAM(Param));
        break;
      case CALLBACK_FUNCTION: reinterpret_cast<LPWAVEINPROC>(Callback)(Handle, Msg, Instance, Param, 0); break;
      case CALLBACK_EVENT: SetEvent(reinterpret_cast<HANDLE>(Callback)); break;
      default: break;
    }
  }

  // Under Lock: the header leaves the queue done, its notice queued behind the others.
  void Finish(WAVEHDR* Header) {
    // WHDR_PREPARED stays set, so the caller can queue the same header again without preparing it
    // anew.
    Header->dwFlags = (Header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Notices.push_back({WIM_DATA, Header});
  }

  // Under Lock: moves what the input has recorded into the queued headers.
  void Fill() {
    // At least 1, because Block is a divisor below.
    const int Block = std::max<int>(Format.nBlockAlign, 1);
    if (Queue.empty()) {
      // Nobody to record into: what arrives now is lost, as on a device.
      if (Scratch.empty()) Scratch.resize(size_t(Block) * 4096);
      // Reads until the input is drained, so that a header queued later starts with fresh sound
      // and not with a backlog. These bytes do not count towards the position.
      while (Input->ReadAvailable(Scratch.data(), int(Scratch.size())) > 0) {
      }
      return;
    }
    while (!Queue.empty()) {
      WAVEHDR* H = Queue.front();
      // Only whole frames are read: with 4-byte frames and an empty buffer of 1002 bytes, Room is
      // 1000.
      const DWORD Room = (H->dwBufferLength - H->dwBytesRecorded) / DWORD(Block) * DWORD(Block);
      int Got = 0;
      if (Room > 0) Got = Input->ReadAvailable(H->lpData + H->dwBytesRecorded, int(Room));
      H->dwBytesRecorded += DWORD(Got);
      Bytes += uint64_t(Got);
      // Space for another frame means the input has run dry; the header stays in front and is
      // filled further on the next pass. In the 1002-byte case the 2 bytes left over are less than
      // a frame, so the header is finished with 1000 bytes recorded.
      if (H->dwBufferLength - H->dwBytesRecorded >= DWORD(Block)) break;
      Queue.pop_front();
      Finish(H);
    }
  }

  // The thread keeps its device alive until it ends: it gets its own reference.
  static DWORD ThreadProc(LPVOID Param) {
    // Takes over the heap-allocated reference made in waveInOpen and frees it when the thread
    // ends.
    std::unique_ptr<std::shared_ptr<TWaveIn>> Self(static_cast<std::shared_ptr<TWaveIn>*>(Param));
    (*Self)->Run();
    return 0;
  }

  void Run() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    // The input is polled once per period. The minimum of 1 ms keeps the wait from becoming a busy
    // loop.
    const DWORD Period = DWORD(std::max(Input->PeriodMs(), 1));
    for (;;) {
      std::deque<TNotice> Out;
      bool End;
      {
        std::lock_guard<std::mutex> G(Lock);
        if (Started) Fill();
        // Taking the whole list under Lock lets the callbacks below run unlocked while new notices
        // gather for the next pass.
        Out.swap(Notices);
        End = Stopping;
      }
      for (const TNotice& N : Out) Notify(N.Msg, N.Header);
      if (End) {
        std::lock_guard<std::mutex> G(Lock);
        // A callback made just above may have caused further notices; the thread goes round again
        // until none is left.
        if (Notices.empty()) break;
        continue;
      }
      WaitForSingleObject(Wake, Period);
    }
  }
};

// Guards only the handle map. It is never held together with a device's Lock, so the two need no
// fixed order.
std::mutex HandleLock;
std::map<HWAVEIN, std::shared_ptr<TWaveIn>>& Handles() {
  // Never destroyed, so the map is still usable by calls made while the program's static objects
  // are being torn down.
  static auto* M = new std::map<HWAVEIN, std::shared_ptr<TWaveIn>>;
  return *M;
}

// The reference returned keeps the device alive for the caller even if another thread closes the
// handle meanwhile.
std::shared_ptr<TWaveIn> Find(HWAVEIN H) {
  std::lock_guard<std::mutex> G(HandleLock);
  auto It = Handles().find(H);
  return It == Handles().end() ? nullptr : It->second;
}

// The mapper's number, as a 32-bit or a sign-extended pointer-sized value.
bool IsMapper(UINT_PTR Id) { return Id == WAVE_MAPPER || Id == UINT_PTR(-1); }

bool ValidHeader(LPWAVEHDR pwh, UINT cbwh) { return pwh && cbwh >= sizeof(WAVEHDR); }

}  // namespace

UINT waveInGetNumDevs() { return UINT(mmsound::InputDevices().size()); }

MMRESULT waveInGetDevCaps(UINT_PTR uDeviceID, LPWAVEINCAPS pwic, UINT cbwic) {
  if (!pwic || cbwic < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  const std::vector<mmsound::TInputDeviceInfo> List = mmsound::InputDevices();
  WAVEINCAPS Caps{};
  Caps.wMid = OurManufacturer;
  Caps.wPid = InputProduct;
  Caps.vDriverVersion = OurVersion;
  // The mapper stands for all inputs together: it reports the union of their formats and the
  // largest channel count, capped at 2, so devices with 1 and 8 channels give 2.
  if (IsMapper(uDeviceID)) {
    if (List.empty()) return MMSYSERR_BADDEVICEID;
    CopyName(Caps.szPname, MAXPNAMELEN, "Wave input mapper");
    for (const auto& D : List) {
      Caps.dwFormats |= mmsound::InputFormatBits(D);
      Caps.wChannels = std::max<WORD>(Caps.wChannels, WORD(std::min(D.MaxChannels, 2)));
    }
  } else {
    if (uDeviceID >= List.size()) return MMSYSERR_BADDEVICEID;
    const auto& D = List[uDeviceID];
    CopyName(Caps.szPname, MAXPNAMELEN, D.Name);
    Caps.dwFormats = mmsound::InputFormatBits(D);
    // An input from a file reports the channel count of the file itself, without the cap of 2.
    Caps.wChannels = WORD(D.Kind == mmsound::TInputKind::File ? D.FileFormat.nChannels : std::min(D.MaxChannels, 2));
  }
  *pwic = Caps;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetErrorText(MMRESULT mmrError, LPSTR pszText, UINT cchText) {
  // Mixer errors have entries in the shared table but are refused here.
  if (mmrError >= MIXERR_INVALLINE) return MMSYSERR_BADERRNUM;
  const char* Text = ErrorText(mmrError);
  if (!Text) return MMSYSERR_BADERRNUM;
  if (!pszText && cchText > 0) return MMSYSERR_INVALPARAM;
  CopyText(Text, pszText, cchText);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                    DWORD fdwOpen) {
  // Cleared first, so that the caller holds a null handle after every failure.
  if (phwi) *phwi = nullptr;
  if (!pwfx) return MMSYSERR_INVALPARAM;
  const bool Query = fdwOpen & WAVE_FORMAT_QUERY;
  if (!Query && !phwi) return MMSYSERR_INVALPARAM;
  const DWORD Type = fdwOpen & CALLBACK_TYPEMASK;
  if (Type != CALLBACK_NULL && Type != CALLBACK_WINDOW && Type != CALLBACK_THREAD && Type != CALLBACK_FUNCTION &&
      Type != CALLBACK_EVENT)
    return MMSYSERR_INVALFLAG;
  if (!Query && Type != CALLBACK_NULL && dwCallback == 0) return MMSYSERR_INVALPARAM;
  if (Type == CALLBACK_WINDOW && dwCallback && !IsWindow(reinterpret_cast<HWND>(dwCallback)))
    return MMSYSERR_INVALPARAM;

  const std::vector<mmsound::TInputDeviceInfo> List = mmsound::InputDevices();
  size_t Index = List.size();
  if (uDeviceID == WAVE_MAPPER) {
    for (size_t I = 0; I < List.size(); ++I)
      if (mmsound::InputAcceptsFormat(List[I], pwfx)) {
        Index = I;
        break;
      }
    // Without any input there is no driver; with inputs that all refuse the format, the format is
    // at fault.
    if (Index == List.size()) return List.empty() ? MMSYSERR_NODRIVER : WAVERR_BADFORMAT;
  } else {
    if (uDeviceID >= List.size()) return MMSYSERR_BADDEVICEID;
    Index = uDeviceID;
    if (!mmsound::InputAcceptsFormat(List[Index], pwfx)) return WAVERR_BADFORMAT;
  }
  // A query ends here, before anything is opened or allocated.
  if (Query) return MMSYSERR_NOERROR;

  auto W = std::make_shared<TWaveIn>();
  // The object's address serves as the handle but is used only as a key of the map, so a closed
  // handle is not dereferenced.
  W->Handle = reinterpret_cast<HWAVEIN>(W.get());
  // A device chosen through the mapper is stored under its real number, which waveInGetID then
  // reports.
  W->DeviceId = UINT(Index);
  W->Format = *pwfx;
  // Only the fixed part of the format is copied, so no extra bytes may be announced after it.
  W->Format.cbSize = 0;
  W->CallbackType = Type;
  W->Callback = dwCallback;
  W->Instance = dwInstance;
  std::string Error;
  W->Input = mmsound::TSoundInput::Open(List[Index], W->Format, Error);
  if (!W->Input) return MMSYSERR_ALLOCATED;
  W->Wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!W->Wake) return MMSYSERR_NOMEM;
  // The thread's own reference. It belongs to the thread once that has been created, and is
  // deleted here only when the creation fails.
  auto* Ref = new std::shared_ptr<TWaveIn>(W);
  W->Thread = CreateThread(nullptr, 0, &TWaveIn::ThreadProc, Ref, 0, &W->ThreadId);
  if (!W->Thread) {
    delete Ref;
    return MMSYSERR_NOMEM;
  }
  {
    std::lock_guard<std::mutex> G(HandleLock);
    Handles()[W->Handle] = W;
  }
  *phwi = W->Handle;
  // Runs on the opening thread, after the handle has been stored and registered, so the callback
  // can already use it.
  W->Notify(WIM_OPEN, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> G(W->Lock);
    // Tested under the same lock that sets Stopping, so a refused close leaves the device running
    // unchanged.
    if (!W->Queue.empty()) return WAVERR_STILLPLAYING;
    W->Started = false;
    W->Stopping = true;
    W->Input->Stop();
  }
  {
    std::lock_guard<std::mutex> G(HandleLock);
    // Removed before the wait below, so new calls with this handle already fail while the thread
    // finishes.
    Handles().erase(hwi);
  }
  SetEvent(W->Wake);
  // From the device's own callback the thread cannot be waited for: it ends by itself
  // once the callback has returned.
  if (GetCurrentThreadId() != W->ThreadId) WaitForSingleObject(W->Thread, INFINITE);
  // When another thread closes the device, the wait above makes this the last notice, after every
  // WIM_DATA.
  W->Notify(WIM_CLOSE, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pwh, cbwh) || !pwh->lpData) return MMSYSERR_INVALPARAM;
  // The flags are also changed by the delivery thread, so they are touched only under Lock.
  std::lock_guard<std::mutex> G(W->Lock);
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pwh, cbwh)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> G(W->Lock);
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  // A buffer too small for one frame could never take any sound; Fill would hand it back empty.
  if (!ValidHeader(pwh, cbwh) || !pwh->lpData || pwh->dwBufferLength < W->Format.nBlockAlign)
    return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> G(W->Lock);
  if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwBytesRecorded = 0;
  pwh->lpNext = nullptr;
  pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  // The thread is not woken for this; it finds the header when its current wait of one period
  // ends.
  W->Queue.push_back(pwh);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN hwi) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> G(W->Lock);
    if (W->Started) return MMSYSERR_NOERROR;
    W->Started = true;
    W->Input->Start();
  }
  SetEvent(W->Wake);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN hwi) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> G(W->Lock);
    // Collects what was recorded up to now before the input is stopped.
    if (W->Started) W->Fill();
    W->Started = false;
    W->Input->Stop();
    // Only a partly filled header is handed back. With three headers queued and 400 bytes in the
    // first, that one is finished and the two empty ones wait for the next start.
    if (!W->Queue.empty() && W->Queue.front()->dwBytesRecorded > 0) {
      WAVEHDR* H = W->Queue.front();
      W->Queue.pop_front();
      W->Finish(H);
    }
  }
  SetEvent(W->Wake);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> G(W->Lock);
    if (W->Started) W->Fill();
    W->Started = false;
    W->Input->Stop();
    // Unlike waveInStop, this returns every header, the empty ones with dwBytesRecorded 0, after
    // which waveInClose is no longer refused.
    while (!W->Queue.empty()) {
      WAVEHDR* H = W->Queue.front();
      W->Queue.pop_front();
      W->Finish(H);
    }
    W->Bytes = 0;
  }
  SetEvent(W->Wake);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetPosition(HWAVEIN hwi, LPMMTIME pmmt, UINT cbmmt) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  if (!pmmt || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  uint64_t Bytes;
  {
    std::lock_guard<std::mutex> G(W->Lock);
    Bytes = W->Bytes;
  }
  const uint64_t Block = std::max<uint64_t>(W->Format.nBlockAlign, 1);
  switch (pmmt->wType) {
    case TIME_SAMPLES: pmmt->u.sample = DWORD(Bytes / Block); break;
    case TIME_MS:
      // Multiplies before dividing, in 64 bits, to keep the fraction of a second: 176400 bytes of
      // 4-byte frames at 44100 Hz are 44100 frames, or 1000 ms.
      pmmt->u.ms = W->Format.nSamplesPerSec ? DWORD(Bytes / Block * 1000 / W->Format.nSamplesPerSec) : 0;
      break;
    default:
      // Any other requested unit is answered in bytes, and wType is changed to tell the caller so.
      pmmt->wType = TIME_BYTES;
      pmmt->u.cb = DWORD(Bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetID(HWAVEIN hwi, UINT* puDeviceID) {
  std::shared_ptr<TWaveIn> W = Find(hwi);
  if (!W) return MMSYSERR_INVALHANDLE;
  if (!puDeviceID) return MMSYSERR_INVALPARAM;
  *puDeviceID = W->DeviceId;
  return MMSYSERR_NOERROR;
}

// ---------------------------------------------------------------------------------
// Output devices, MIDI and auxiliary devices

UINT waveOutGetNumDevs() { return UINT(mmsound::OutputDevices().size()); }

MMRESULT waveOutGetDevCaps(UINT_PTR uDeviceID, LPWAVEOUTCAPS pwoc, UINT cbwoc) {
  if (!pwoc || cbwoc < sizeof(WAVEOUTCAPS)) return MMSYSERR_INVALPARAM;
  const std::vector<mmsound::TOutputDeviceInfo> List = mmsound::OutputDevices();
  if (uDeviceID >= List.size()) return MMSYSERR_BADDEVICEID;
  WAVEOUTCAPS Caps{};
  Caps.wMid = OurManufacturer;
  Caps.wPid = OutputProduct;
  Caps.vDriverVersion = OurVersion;
  CopyName(Caps.szPname, MAXPNAMELEN, List[uDeviceID].Name);
  Caps.dwFormats = 0x000FFFFF;  // every standard format: the mixer converts
  // At least one channel is reported, even for a device that states none.
  Caps.wChannels = WORD(std::max(List[uDeviceID].MaxChannels, 1));
  Caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
  *pwoc = Caps;
  return MMSYSERR_NOERROR;
}

UINT midiInGetNumDevs() { return 0; }
UINT midiOutGetNumDevs() { return 0; }
UINT auxGetNumDevs() { return 0; }
MMRESULT midiInGetDevCaps(UINT_PTR, MIDIINCAPS*, UINT) { return MMSYSERR_BADDEVICEID; }
MMRESULT midiOutGetDevCaps(UINT_PTR, MIDIOUTCAPS*, UINT) { return MMSYSERR_BADDEVICEID; }
MMRESULT auxGetDevCaps(UINT_PTR, AUXCAPS*, UINT) { return MMSYSERR_BADDEVICEID; }

BOOL mciGetErrorString(DWORD mcierr, LPSTR pszText, UINT cchText) {
  const char* Text = ErrorText(mcierr);
  if (!Text || !pszText || cchText == 0) return FALSE;
  CopyText(Text, pszText, cchText);
  return TRUE;
}
