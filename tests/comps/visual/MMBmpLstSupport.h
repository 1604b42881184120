#pragma once
// The bytes an object writes with SaveToStream (a bitmap, a bitmap list), and a memory
// stream over given bytes; shared by the bitmap-list tests.
#include <cstdint>
#include <vector>

#include "rtl/Classes.h"

namespace mmbmplsttest {

using TBytes = std::vector<uint8_t>;

template <typename T>
TBytes SavedBytes(T& Object) {
  TMemoryStream S;
  Object.SaveToStream(&S);
  TBytes Out(size_t(S.Size()));
  S.SetPosition(0);
  if (!Out.empty()) S.ReadBuffer(Out.data(), int32_t(Out.size()));
  return Out;
}

// Positioned at its start.
inline void Fill(TMemoryStream& S, const TBytes& Bytes) {
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), int32_t(Bytes.size()));
  S.SetPosition(0);
}

}  // namespace mmbmplsttest
