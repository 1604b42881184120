/*
 * Plays nothing: a null name succeeds, and one that is given fails.
 */
#include "winmm/MMSystem.h"

BOOL sndPlaySound(LPCSTR lpszSound, UINT) { return lpszSound == nullptr ? TRUE : FALSE; }

BOOL sndPlaySoundA(LPCSTR lpszSound, UINT fuSound) { return sndPlaySound(lpszSound, fuSound); }
