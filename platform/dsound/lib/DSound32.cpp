// DirectSound loaded by name ("DSOUND.DLL"): each entry point forwards to the
// platform's stand-in, so that the process keeps one set of sound devices.
#include "dsound/DSound.h"

#define MM_EXPORT __attribute__((visibility("default")))

extern "C" {

MM_EXPORT HRESULT DirectSoundCreate(LPCGUID Guid, LPDIRECTSOUND* DS, LPUNKNOWN Outer) {
  return dsound::DirectSoundCreate(Guid, DS, Outer);
}

MM_EXPORT HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA Callback, LPVOID Context) {
  return dsound::DirectSoundEnumerateA(Callback, Context);
}

MM_EXPORT HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW Callback, LPVOID Context) {
  return dsound::DirectSoundEnumerateW(Callback, Context);
}

MM_EXPORT HRESULT DirectSoundCaptureCreate(LPCGUID Guid, LPDIRECTSOUNDCAPTURE* DSC, LPUNKNOWN Outer) {
  return dsound::DirectSoundCaptureCreate(Guid, DSC, Outer);
}

MM_EXPORT HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA Callback, LPVOID Context) {
  return dsound::DirectSoundCaptureEnumerateA(Callback, Context);
}

MM_EXPORT HRESULT DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW Callback, LPVOID Context) {
  return dsound::DirectSoundCaptureEnumerateW(Callback, Context);
}

}  // extern "C"
