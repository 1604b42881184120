#pragma once
// The wave input devices (waveIn), the counts and capabilities of the wave output, MIDI
// and auxiliary devices, and the texts of the multimedia result codes.
//
// Wave input runs over the sound platform's inputs (sound/Sound.h): the configured
// virtual inputs and, with the PortAudio back-end, its capture devices. Each open device
// has a delivery thread that moves what the input has recorded into the queued headers,
// in queue order, and reports every filled header (WIM_DATA) through the chosen callback:
// a window (posted message), a thread (posted thread message), a function (called on the
// delivery thread) or an event. WIM_OPEN and WIM_CLOSE are delivered by waveInOpen and
// waveInClose themselves. waveInStop and waveInReset mark the headers they hand back done
// before they return; their notices follow through the delivery thread, after the notices
// of headers filled earlier. A callback function must not call the waveIn functions of its
// own device, except waveInAddBuffer.
//
// Wave output plays over the sound platform's outputs (a TSoundOutput per open device, like
// DirectSound's). PCM of 8 or 16 bits, mono or stereo, at the device's own rate. Written headers
// play in write order; each is reported done (WOM_DONE) on the device's callback thread (its
// mixer thread) once its last frame has played. WOM_OPEN and WOM_CLOSE are delivered by
// waveOutOpen and waveOutClose themselves. A callback function may call waveOutWrite,
// waveOutPrepareHeader and waveOutGetPosition of its own device: no lock is held while it runs.
// waveOutReset returns every queued header done (their notices follow the one being delivered,
// on the calling thread) and sets the position to 0. There are no MIDI or auxiliary devices.
//
// The calls are defined beside the devices they run on: sound/MMDevices.cpp and
// sound/WaveOut.cpp.
#include "winmm/MMSystem.h"

using LPWAVEINPROC = void (*)(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);

UINT waveInGetNumDevs();
// Device WAVE_MAPPER describes the wave mapper (every format any device records).
MMRESULT waveInGetDevCaps(UINT_PTR uDeviceID, LPWAVEINCAPS pwic, UINT cbwic);
MMRESULT waveInGetErrorText(MMRESULT mmrError, LPSTR pszText, UINT cchText);
// WAVE_MAPPER opens the first device that records the format. With WAVE_FORMAT_QUERY
// only the answer is given and phwi may be nil.
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                    DWORD fdwOpen);
// WAVERR_STILLPLAYING while headers are queued.
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
// Stops recording; the header being filled is handed back when it holds bytes.
MMRESULT waveInStop(HWAVEIN hwi);
// Stops, hands back every queued header and sets the position to 0.
MMRESULT waveInReset(HWAVEIN hwi);
// TIME_SAMPLES, TIME_BYTES or TIME_MS since the start (32 bits, wrapping); another unit
// is answered in bytes with wType changed.
MMRESULT waveInGetPosition(HWAVEIN hwi, LPMMTIME pmmt, UINT cbmmt);
MMRESULT waveInGetID(HWAVEIN hwi, UINT* puDeviceID);

UINT waveOutGetNumDevs();
// No wave output mapper: WAVE_MAPPER gives MMSYSERR_BADDEVICEID.
MMRESULT waveOutGetDevCaps(UINT_PTR uDeviceID, LPWAVEOUTCAPS pwoc, UINT cbwoc);

using LPWAVEOUTPROC = void (*)(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
// CALLBACK_FUNCTION or CALLBACK_NULL; with WAVE_FORMAT_QUERY only the answer is given.
// MMSYSERR_BADDEVICEID, WAVERR_BADFORMAT, MMSYSERR_ALLOCATED (the device cannot be opened),
// MMSYSERR_NOMEM.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                     DWORD fdwOpen);
// WAVERR_STILLPLAYING while headers are queued. Not from the device's own callback.
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutReset(HWAVEOUT hwo);
// TIME_SAMPLES or TIME_BYTES since the open or the last reset (32 bits, wrapping); another unit
// is answered in bytes with wType changed.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt);
// For tests: the position counter goes on from Samples (to force its wrap).
void waveOutTestSetPosition(HWAVEOUT hwo, DWORD Samples);

UINT midiInGetNumDevs();
UINT midiOutGetNumDevs();
UINT auxGetNumDevs();
MMRESULT midiInGetDevCaps(UINT_PTR uDeviceID, MIDIINCAPS* pmic, UINT cbmic);
MMRESULT midiOutGetDevCaps(UINT_PTR uDeviceID, MIDIOUTCAPS* pmoc, UINT cbmoc);
MMRESULT auxGetDevCaps(UINT_PTR uDeviceID, AUXCAPS* pac, UINT cbac);

// The text of a multimedia result code (MMSYSERR_, WAVERR_, MIXERR_); FALSE for a code
// without one.
BOOL mciGetErrorString(DWORD mcierr, LPSTR pszText, UINT cchText);
