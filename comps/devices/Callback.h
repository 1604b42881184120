#pragma once
// The optional sound hook "callback" that the engines tell about their sound buffers,
// and the load meter of the audio threads.
#include <atomic>
#include <cstdint>

#include "base/WinTypes.h"

struct TSoundBufferHandle;

using TSBInit = void (*)(TSoundBufferHandle* Buffer);
using TSBRelease = void (*)(TSoundBufferHandle* Buffer);
using TSBPlay = void (*)(TSoundBufferHandle* Buffer);
using TSBStop = void (*)(TSoundBufferHandle* Buffer);
using TSBSetPosition = void (*)(TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor);
using TSBSetFrequency = void (*)(TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor);
using TSBAdjustSpeed = void (*)(TSoundBufferHandle* Buffer, TSoundBufferHandle* Monitor);

extern HMODULE CallbackLibrary;
extern bool CallbackBound;
extern TSBInit SBInit;
extern TSBRelease SBRelease;
extern TSBPlay SBPlay;
extern TSBStop SBStop;
extern TSBSetPosition SBSetPosition;
extern TSBSetFrequency SBSetFrequency;
extern TSBAdjustSpeed SBAdjustSpeed;

// The library's name; tests point it at a library of their own.
extern const char* CallbackLibraryName;
// Binds once: loads "callback" and looks up the seven names (bound also when some are
// missing). The library stays loaded for the whole run.
void CallbackLoad();

// The load meter: the share of each 100 ms that the audio threads spend between
// CPULoadEnter and CPULoadLeave, smoothed. All four calls do nothing while no meter is
// installed; the program installs none.
void CPULoadStart();
void CPULoadStop();
void CPULoadEnter();
void CPULoadLeave();
// Installs (true) or removes (false) the process-wide meter.
void CPULoadInstallMeter(bool Install);
// The shown load in percent; 0 without a meter.
int32_t CPULoadShown();
