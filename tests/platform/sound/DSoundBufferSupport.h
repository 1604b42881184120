#pragma once
// Shared by the DirectSound tests: a secondary buffer made and filled with 16-bit samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsound/DSound.h"

namespace soundtest {

// A buffer of Format holding Samples whole; nil (with a test failure) when it cannot be
// made or filled.
inline LPDIRECTSOUNDBUFFER FilledBuffer(LPDIRECTSOUND DS, const WAVEFORMATEX& Format, DWORD Flags,
                                        const std::vector<int16_t>& Samples) {
  WAVEFORMATEX F = Format;
  DSBUFFERDESC D{sizeof(DSBUFFERDESC), Flags, DWORD(Samples.size() * 2), 0, &F};
  LPDIRECTSOUNDBUFFER B = nullptr;
  EXPECT_EQ(DS->CreateSoundBuffer(&D, &B, nullptr), DS_OK);
  if (!B) return nullptr;
  void *P1, *P2;
  DWORD L1, L2;
  const HRESULT Locked = B->Lock(0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER);
  EXPECT_EQ(Locked, DS_OK);
  if (Locked != DS_OK) {
    B->Release();
    return nullptr;
  }
  std::memcpy(P1, Samples.data(), L1);
  EXPECT_EQ(B->Unlock(P1, L1, P2, L2), DS_OK);
  return B;
}

}  // namespace soundtest
