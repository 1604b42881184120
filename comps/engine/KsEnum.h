#pragma once
// Kernel-streaming device enumeration: finds a card's render filter through the device
// installation library and answers the largest channel count its pins accept for common
// PCM formats, which DirectSound does not tell. The object classes are in KsFilter.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KsFilter.h"

// Loads "setupapi.dll" and "ksuser.dll" and finds "KsCreatePin"; true when all three are
// there.
bool KsLoad();
// Frees both libraries.
void KsUnload();
// The libraries' names; tests point them elsewhere.
extern const char* KsSetupApiLibraryName;
extern const char* KsUserLibraryName;
// Appends a filter of the kind per device interface of the first category (and, with
// more categories, an alias in each of the others). With Open, Topology or Pins the
// filter is opened and read as asked, and kept only when every step succeeds.
bool KsEnumFilters(std::vector<std::unique_ptr<TKsFilter>>& List, int32_t Kind, const GUID* Categories,
                   int32_t CategoryCount, bool Open, bool Topology, bool Pins);
// The channel count a filter's render sink pins accept: the first of 44100 Hz with 16,
// 24 and 32 bits, then 48000 Hz with the same, that gives more than 0.
int32_t KsFilterChannelCount(const TPCMAudioFilter& Filter);
// The channel count of the first render filter whose friendly name contains the
// description; 0 when it is unknown.
int32_t KsGetChannelCount(const std::string& Description);
// Frees the filter list and unloads the libraries; the next lookup builds them again.
void KsFreeFilters();
