// The CD sector model. Every table is generated from its defining rule: the EDC table
// from the EDC polynomial, the scrambler from its shift register, the Reed-Solomon
// arithmetic from the field polynomial of GF(2^8).
#include "devices/CDSector.h"

#include <cstring>
#include <utility>

#include "frame/MsgVec.h"

const uint8_t SectorSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, processed least significant bit first.
constexpr uint32_t EdcPolynomial = 0x8001801Bu;
// x^8 + x^4 + x^3 + x^2 + 1.
constexpr uint32_t FieldPolynomial = 0x11D;

const TCrcTable& EdcTable() {
  static const TCrcTable Table = MakeCrcTable(EdcPolynomial, 32, true);
  return Table;
}

// The product code works on the bytes from the header on: P over 43 columns of 24
// words, Q over 26 diagonals of 43 words, each word's two bytes forming two interleaved
// codes. A parity "major" is one column or diagonal of one of the two byte planes.
constexpr size_t EccStart = 12;
struct TParityShape {
  uint32_t MajorCount, MinorCount, MajorMult, MinorInc;
  size_t Output;
};
constexpr TParityShape PShape{86, 24, 2, 86, 2076};
constexpr TParityShape QShape{52, 43, 86, 88, 2248};

// The bytes (relative to EccStart) that may be non-zero in a sector without user data:
// the header and the EDC of mode 1; the sub-header and the form 1 EDC of mode 2 (whose
// header counts as zero). The P parity of those bytes feeds Q in turn.
struct TRange {
  uint32_t First, End;
};
constexpr TRange SparseRanges[2][2] = {{{0, 4}, {2052, 2056}}, {{4, 12}, {2060, 2064}}};

// Calls Visit with every byte index (relative to EccStart) of one major.
template <class F>
void ForEachIndex(const TParityShape& S, uint32_t Major, F&& Visit) {
  const uint32_t Size = S.MajorCount * S.MinorCount;
  uint32_t Index = (Major >> 1) * S.MajorMult + (Major & 1);
  for (uint32_t Minor = 0; Minor < S.MinorCount; ++Minor) {
    Visit(Index);
    Index += S.MinorInc;
    if (Index >= Size) Index -= Size;
  }
}

struct TEccTables {
  uint8_t MulX[256];       // multiplication by x (alpha)
  uint8_t DivXPlus1[256];  // division by x + 1
  // Per layout (0 mode 1, 1 mode 2): the majors that a sector without user data reaches.
  bool PLive[2][86];
  bool QLive[2][52];
  uint8_t Scrambler[CDSectorSize];

  TEccTables() {
    for (uint32_t I = 0; I < 256; ++I) {
      const uint32_t M = (I << 1) ^ ((I & 0x80) ? FieldPolynomial : 0);
      MulX[I] = uint8_t(M);
      DivXPlus1[uint8_t(I ^ M)] = uint8_t(I);
    }
    for (int Layout = 0; Layout < 2; ++Layout) MarkLive(Layout);
    // The 15-bit shift register x^15 + x + 1, preset to 1, least significant bit first.
    std::memset(Scrambler, 0, 12);
    uint32_t Register = 1;
    for (size_t I = 12; I < CDSectorSize; ++I) {
      uint8_t Byte = 0;
      for (int Bit = 0; Bit < 8; ++Bit) {
        Byte |= uint8_t((Register & 1) << Bit);
        const uint32_t Feedback = (Register ^ (Register >> 1)) & 1;
        Register = (Register >> 1) | (Feedback << 14);
      }
      Scrambler[I] = Byte;
    }
  }

  void MarkLive(int Layout) {
    bool NonZero[2236] = {};
    for (const TRange& R : SparseRanges[Layout])
      for (uint32_t I = R.First; I < R.End; ++I) NonZero[I] = true;
    for (uint32_t Major = 0; Major < PShape.MajorCount; ++Major) {
      bool Live = false;
      ForEachIndex(PShape, Major, [&](uint32_t I) { Live |= NonZero[I]; });
      PLive[Layout][Major] = Live;
    }
    // P's output lies in Q's range.
    for (uint32_t Major = 0; Major < PShape.MajorCount; ++Major)
      if (PLive[Layout][Major]) {
        NonZero[PShape.Output - EccStart + Major] = true;
        NonZero[PShape.Output - EccStart + Major + PShape.MajorCount] = true;
      }
    for (uint32_t Major = 0; Major < QShape.MajorCount; ++Major) {
      bool Live = false;
      ForEachIndex(QShape, Major, [&](uint32_t I) { Live |= NonZero[I]; });
      QLive[Layout][Major] = Live;
    }
  }
};

const TEccTables& Ecc() {
  static const TEccTables Tables;
  return Tables;
}

// One parity pass; with Live only the majors it marks are computed, the others are zero.
void ComputeParity(uint8_t* Sector, const TParityShape& S, const bool* Live) {
  const TEccTables& T = Ecc();
  const uint8_t* Source = Sector + EccStart;
  uint8_t* Out = Sector + S.Output;
  for (uint32_t Major = 0; Major < S.MajorCount; ++Major) {
    if (Live && !Live[Major]) {
      Out[Major] = 0;
      Out[Major + S.MajorCount] = 0;
      continue;
    }
    uint8_t A = 0, B = 0;
    ForEachIndex(S, Major, [&](uint32_t I) {
      const uint8_t V = Source[I];
      A = T.MulX[uint8_t(A ^ V)];
      B ^= V;
    });
    A = T.DivXPlus1[T.MulX[A] ^ B];
    Out[Major] = A;
    Out[Major + S.MajorCount] = uint8_t(A ^ B);
  }
}

// The EDC's range of a sector type: first byte, end, and where it is stored.
bool EdcRange(int32_t Type, size_t& First, size_t& End) {
  switch (Type) {
    case stMode1: First = 0, End = 2064; return true;
    case stMode2Form1: First = 16, End = 2072; return true;
    case stMode2Form2: First = 16, End = 2348; return true;
    default: return false;
  }
}

}  // namespace

void ClearSector(uint8_t* Sector) { std::memset(Sector, 0, CDSectorSize); }

void AddressToBcdTime(int32_t Address, uint8_t Time[3]) {
  uint8_t MSF[3];
  LBAToMSF(Address, MSF);
  for (int I = 0; I < 3; ++I) Time[I] = BinToBCD(MSF[I]);
}

void BuildSector(uint8_t* Sector, int32_t Type, int32_t Address, const uint8_t* SubHeader, const uint8_t* UserData,
                 bool ComputeForm2Edc, bool LeadInHeader, bool Scramble) {
  if (Type == stAudio) {
    if (UserData)
      std::memcpy(Sector, UserData, CDSectorSize);
    else
      ClearSector(Sector);
    return;
  }
  std::memcpy(Sector, SectorSyncPattern, 12);
  AddressToBcdTime(Address, Sector + 12);
  if (LeadInHeader) Sector[12] = uint8_t(Sector[12] - 0x60);
  Sector[15] = Type == stMode0 ? 0 : Type == stMode1 ? 1 : 2;
  std::memset(Sector + 16, 0, CDSectorSize - 16);
  switch (Type) {
    case stMode1:
      if (UserData) std::memcpy(Sector + 16, UserData, 2048);
      ComputeEdc(Sector, true);
      ComputeEcc(Sector, !UserData);
      break;
    case stMode2:
      if (UserData) std::memcpy(Sector + 16, UserData, 2336);
      break;
    case stMode2Form1:
      if (!UserData) break;
      if (SubHeader) {
        std::memcpy(Sector + 16, SubHeader, 4);
        std::memcpy(Sector + 20, SubHeader, 4);
      }
      std::memcpy(Sector + 24, UserData, 2048);
      ComputeEdc(Sector, true);
      ComputeEcc(Sector, false);
      break;
    case stMode2Form2:
      if (SubHeader) {
        std::memcpy(Sector + 16, SubHeader, 4);
        std::memcpy(Sector + 20, SubHeader, 4);
      }
      if (UserData) {
        std::memcpy(Sector + 24, UserData, 2324);
        if (ComputeForm2Edc) ComputeEdc(Sector, true);
      } else {
        Sector[18] |= 0x20;
        Sector[22] |= 0x20;
      }
      break;
    default:  // mode 0: zeros after the header
      break;
  }
  if (Scramble) ScrambleSector(Sector);
}

int32_t GetSectorType(const uint8_t* Sector) {
  if (!HasSyncPattern(Sector)) return stAudio;
  switch (Sector[15]) {
    case 0: return stMode0;
    case 1: return stMode1;
    case 2: return (Sector[18] & 0x20) ? stMode2Form2 : stMode2Form1;
    default: return stAudio;
  }
}

uint8_t* GetUserData(uint8_t* Sector) {
  const int32_t Type = GetSectorType(Sector);
  return Sector + (Type == stMode2Form1 || Type == stMode2Form2 ? 24 : 16);
}

uint32_t GetStoredEdc(const uint8_t* Sector) {
  size_t First, End;
  if (!EdcRange(GetSectorType(Sector), First, End)) return 0;
  const uint8_t* P = Sector + End;
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

void SetStoredEdc(uint8_t* Sector, uint32_t Edc) {
  size_t First, End;
  if (!EdcRange(GetSectorType(Sector), First, End)) return;
  for (int I = 0; I < 4; ++I) Sector[End + I] = uint8_t(Edc >> (8 * I));
}

uint32_t ComputeEdc(uint8_t* Sector, bool Store) {
  size_t First, End;
  if (!EdcRange(GetSectorType(Sector), First, End)) return 0;
  const uint32_t Edc = Crc(EdcTable(), Sector + First, End - First, 0, 0, false, false);
  if (Store) SetStoredEdc(Sector, Edc);
  return Edc;
}

bool CheckEdc(uint8_t* Sector) { return ComputeEdc(Sector, false) == GetStoredEdc(Sector); }

void ComputeEcc(uint8_t* Sector, bool ZeroData) {
  const bool Mode2 = Sector[15] == 2;
  uint8_t Header[4];
  if (Mode2) {
    std::memcpy(Header, Sector + 12, 4);
    std::memset(Sector + 12, 0, 4);
  }
  const TEccTables& T = Ecc();
  const int Layout = Mode2 ? 1 : 0;
  ComputeParity(Sector, PShape, ZeroData ? T.PLive[Layout] : nullptr);
  ComputeParity(Sector, QShape, ZeroData ? T.QLive[Layout] : nullptr);
  if (Mode2) std::memcpy(Sector + 12, Header, 4);
}

const uint8_t* ScramblerTable() { return Ecc().Scrambler; }

void ScrambleSector(uint8_t* Sector) {
  const uint8_t* T = ScramblerTable();
  for (size_t I = 12; I < CDSectorSize; ++I) Sector[I] ^= T[I];
}

void SwapSectorBytes(uint8_t* Sector, bool Swap16, bool Swap32, bool Scramble) {
  if (Scramble) ScrambleSector(Sector);
  for (size_t I = 0; I + 3 < CDSectorSize; I += 4) {
    uint8_t* W = Sector + I;
    if (Swap16 && Swap32) {
      std::swap(W[0], W[3]);
      std::swap(W[1], W[2]);
    } else if (Swap16) {
      std::swap(W[0], W[1]);
      std::swap(W[2], W[3]);
    } else if (Swap32) {
      std::swap(W[0], W[2]);
      std::swap(W[1], W[3]);
    }
  }
}

bool HasSyncPattern(const uint8_t* Sector) { return std::memcmp(Sector, SectorSyncPattern, 12) == 0; }

bool IsDataSectorAt(const uint8_t* Sector, int32_t Address) {
  uint8_t Time[3];
  AddressToBcdTime(Address, Time);
  return HasSyncPattern(Sector) && std::memcmp(Sector + 12, Time, 3) == 0;
}

bool IsMode1SectorAt(const uint8_t* Sector, int32_t Address) {
  return IsDataSectorAt(Sector, Address) && Sector[15] == 1;
}

bool IsMode2SectorAt(const uint8_t* Sector, int32_t Address) {
  return IsDataSectorAt(Sector, Address) && Sector[15] == 2;
}

bool DiffersFromDataSectorAt(const uint8_t* Sector, int32_t Address) {
  uint8_t Time[3];
  AddressToBcdTime(Address, Time);
  return !HasSyncPattern(Sector) && std::memcmp(Sector + 12, Time, 3) != 0;
}

uint8_t ReverseBits8(uint8_t Value) { return uint8_t(ReverseBits(Value, 8)); }

uint32_t ReverseBits(uint32_t Value, int Width) {
  uint32_t R = 0;
  for (int I = 0; I < Width; ++I)
    if (Value & (1u << I)) R |= 1u << (Width - 1 - I);
  return R;
}

TCrcTable MakeCrcTable(uint32_t Polynomial, int Width, bool Reflected) {
  TCrcTable T{};
  T.Width = Width;
  T.Reflected = Reflected;
  const uint32_t Mask = Width == 32 ? 0xFFFFFFFFu : (1u << Width) - 1;
  const uint32_t Top = 1u << (Width - 1);
  const uint32_t ReversedPolynomial = ReverseBits(Polynomial & Mask, Width);
  for (uint32_t I = 0; I < 256; ++I) {
    uint32_t C;
    if (Reflected) {
      C = I;
      for (int B = 0; B < 8; ++B) C = (C & 1) ? (C >> 1) ^ ReversedPolynomial : C >> 1;
    } else {
      C = I << (Width - 8);
      for (int B = 0; B < 8; ++B) C = (C & Top) ? (C << 1) ^ Polynomial : C << 1;
    }
    T.Entries[I] = C & Mask;
  }
  return T;
}

uint32_t Crc(const TCrcTable& Table, const uint8_t* Data, size_t Length, uint32_t Initial, uint32_t FinalXor,
             bool ReflectInput, bool ReflectResult) {
  const int W = Table.Width;
  const uint32_t Mask = W == 32 ? 0xFFFFFFFFu : (1u << W) - 1;
  uint32_t C = Initial & Mask;
  if (Table.Reflected && !ReflectInput) {
    // The EDC's case, without a branch per byte.
    for (size_t I = 0; I < Length; ++I) C = (C >> 8) ^ Table.Entries[(C ^ Data[I]) & 0xFF];
    Length = 0;
  }
  for (size_t I = 0; I < Length; ++I) {
    const uint8_t Byte = ReflectInput ? ReverseBits8(Data[I]) : Data[I];
    if (Table.Reflected)
      C = (C >> 8) ^ Table.Entries[(C ^ Byte) & 0xFF];
    else
      C = ((C << 8) ^ Table.Entries[(Byte ^ (C >> (W - 8))) & 0xFF]) & Mask;
  }
  if (ReflectResult) C = ReverseBits(C, W);
  return (C ^ FinalXor) & Mask;
}

void SwapWords(uint8_t* Buffer, size_t Length) {
  for (size_t I = 0; I + 1 < Length; I += 2) std::swap(Buffer[I], Buffer[I + 1]);
}
