#pragma once
// Three services that the drivers, the engines and the components share: the binding of
// the DirectSound library, the exception for DirectSound result codes, and one
// process-wide periodic 25 ms multimedia timer that any number of clients share.
#include <cstdint>

#include "dsound/DSound.h"
#include "rtl/SysUtils.h"

// --- the binding ---------------------------------------------------------------------

using TDirectSoundCreate = HRESULT (*)(LPCGUID Guid, LPDIRECTSOUND* DS, LPUNKNOWN Outer);
using TDirectSoundEnumerateA = HRESULT (*)(LPDSENUMCALLBACKA Callback, LPVOID Context);
using TDirectSoundEnumerateW = HRESULT (*)(LPDSENUMCALLBACKW Callback, LPVOID Context);
using TDirectSoundCaptureCreate = HRESULT (*)(LPCGUID Guid, LPDIRECTSOUNDCAPTURE* DSC, LPUNKNOWN Outer);

extern HMODULE DSoundLibrary;
extern bool DSoundBound;
extern TDirectSoundCreate DirectSoundCreate;
extern TDirectSoundEnumerateA DirectSoundEnumerateA;
extern TDirectSoundEnumerateW DirectSoundEnumerateW;
extern TDirectSoundCaptureCreate DirectSoundCaptureCreate;
extern TDirectSoundEnumerateA DirectSoundCaptureEnumerateA;
extern TDirectSoundEnumerateW DirectSoundCaptureEnumerateW;
// The generic names hold the A forms.
extern TDirectSoundEnumerateA DirectSoundEnumerate;
extern TDirectSoundEnumerateA DirectSoundCaptureEnumerate;

// Binds "DSOUND.DLL" on the first successful call; later calls only report the flag. A
// failed load is tried again next time.
bool MMDSoundLoad();
// The library's name; tests point it elsewhere before the first load.
extern const char* DSoundLibraryName;
// Frees the library and clears the binding (the unit's end).
void MMDSoundFree();

// --- errors --------------------------------------------------------------------------

MM_DECLARE_EXCEPTION(EDSMixError, Exception);

class EDirectSoundError : public EDSMixError {
 public:
  explicit EDirectSoundError(HRESULT Code);
  const char* ClassName() const override { return "EDirectSoundError"; }
  HRESULT ErrorCode() const { return FCode; }

 private:
  HRESULT FCode;
};

// The text of a DirectSound result code ("Unknown error code" for one not in the table).
std::string DSErrorText(HRESULT Code);
// Nothing for 0; raises EDirectSoundError for anything else.
void DSCheck(HRESULT Result);

// --- the 25 ms timer service -----------------------------------------------------------

struct TMMTimerClient;
using TMMTimerProc = void (*)(TMMTimerClient* Client, void* Owner);

struct TMMTimerClient {
  int32_t Interval;  // milliseconds, never below 25
  void* Owner;       // handed back to the callback
  TMMTimerProc Callback;
  int32_t PauseCount;  // the callback runs only at 0
  int32_t Elapsed;
  TMMTimerClient* Next;
};

// Adds a client (interval at least 25 ms, PauseCount as given); nil when the timer cannot
// be started. Callbacks run on the multimedia timer's thread under the service's lock:
// they must not add or remove clients.
TMMTimerClient* MMTimerAddClient(int32_t Interval, int32_t PauseCount, TMMTimerProc Callback, void* Owner);
void MMTimerSetInterval(TMMTimerClient* Client, int32_t Interval);
// Pause count + 1 (nests), elapsed time reset.
void MMTimerDisable(TMMTimerClient* Client);
// Pause count - 1 while above 0.
void MMTimerEnable(TMMTimerClient* Client);
// Unlinks and frees the client; the last one stops the timer.
void MMTimerRemoveClient(TMMTimerClient* Client);
// The number of clients and whether the timer runs (for tests).
int32_t MMTimerClientCount();
bool MMTimerRunning();
