#pragma once
// Kernel-streaming device enumeration: finds a card's render filter through the device
// installation library and answers the largest channel count its pins accept for common
// PCM formats, which DirectSound does not tell.
#include <cstdint>
#include <string>

// Loads "setupapi.dll" and "ksuser.dll" and finds "KsCreatePin"; true when all three are
// there.
bool KsLoad();
// Frees both libraries.
void KsUnload();
// The channel count of the first render filter whose friendly name contains the
// description; 0 when it is unknown.
int32_t KsGetChannelCount(const std::string& Description);
// Frees the filter list and unloads the libraries; the next lookup builds them again.
void KsFreeFilters();
