#pragma once
// The program block: the units' initialisation in a fixed order (never the order of C++
// static initialisation) and their finalisation in reverse, and unit Main's own start.
#include <string>
#include <vector>

struct TProgramUnit {
  const char* Name;
  void (*Init)();
  void (*Done)();
};

// The program's units in initialisation order.
const std::vector<TProgramUnit>& ProgramUnits();
// Initialises the units in order; finalises in reverse the ones that ran.
void InitProgramUnits();
void DoneProgramUnits();

// Unit Main's start: the single-instance guard, the decoder binding, the values read
// before the window (log-out password, skin, CD reader switch). Runs once.
void InitMainUnit();
void DoneMainUnit();
// The values read before the window is made: the log-out password (an old scrambled
// value is hashed and written back), the skin's name and the CD reader's switch.
void ReadStartupValues();

// The about box as the splash: shown, on top, its buttons off, once the application
// is up; the deferred start-up closes it (CloseStartupSplash).
void ShowStartupSplash();
// Whether the splash shows; closing it frees it.
bool StartupSplashShown();
void CloseStartupSplash();
// The splash stays Ms longer and then closes, while the program runs on meanwhile.
void HoldStartupSplash(int32_t Ms);
// A smoke run (--smoke): the start shows no question and no notice (the log keeps what
// a notice would have said); every question keeps the answer it would have without it.
extern bool QuietStart;
// Called before a box of the start: false in a quiet start, where no box shows; else the
// splash closes first, so that the box stands in front and takes the keys and clicks.
bool StartBoxMayShow();

// The skin named in the settings ("Rudurerudo" when none).
extern std::string SelectedSkinName;
// The log-out password as its salted hash; empty when there is none.
extern std::string LogOutPasswordHash;
// True when the password is the log-out password (any text when none is set).
bool LogOutPasswordMatches(const std::string& Password);
// Stores a new log-out password, as its hash.
void SetLogOutPassword(const std::string& Password);
