// The direct pixel routines of the DIB canvas: they write the current DIB's memory,
// bottom-up rows, clipped to its clip rectangle, at 8 or 24 bits, with no GDI call and
// no allocation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "MMDIBCv.h"
#include "MMDIBCvPrivate.h"

using mmdibcv::Current;
using mmdibcv::TCurrentDIB;

namespace mmdibcv {

thread_local int32_t BracketDepth = 0;

TCurrentDIB& Current() {
  static TCurrentDIB DIB;
  return DIB;
}

}  // namespace mmdibcv

namespace {

// The current DIB when the calling thread has a bracket open, else null.
TCurrentDIB* Active() {
  TCurrentDIB& D = Current();
  return mmdibcv::BracketDepth > 0 && D.Bits ? &D : nullptr;
}

uint8_t* Address(const TCurrentDIB& D, int32_t X, int32_t Y) {
  return D.Bits + size_t(D.Height - 1 - Y) * size_t(D.Stride) + size_t(X) * size_t(D.BytesPerPixel);
}

// Writing pixel values: at 8 bits the low byte, at 24 bits blue (bits 16-23), green,
// red (bits 0-7).
struct TPixel {
  uint8_t B0, B1, B2;
  explicit TPixel(uint32_t Value) : B0(uint8_t(Value >> 16)), B1(uint8_t(Value >> 8)), B2(uint8_t(Value)) {}
};

inline void Put(const TCurrentDIB& D, uint8_t* P, uint32_t Value) {
  if (D.BytesPerPixel == 1) {
    *P = uint8_t(Value);
  } else {
    P[0] = uint8_t(Value >> 16);
    P[1] = uint8_t(Value >> 8);
    P[2] = uint8_t(Value);
  }
}

inline void Xor(const TCurrentDIB& D, uint8_t* P, uint32_t Value) {
  if (D.BytesPerPixel == 1) {
    *P ^= uint8_t(Value);
  } else {
    P[0] ^= uint8_t(Value >> 16);
    P[1] ^= uint8_t(Value >> 8);
    P[2] ^= uint8_t(Value);
  }
}

// Runs of one value: bytes at 8 bits; at 24 bits a pattern of sixteen pixels (48 bytes,
// three whole 16-byte stores) made once per routine.
class TFiller {
 public:
  TFiller(const TCurrentDIB& D, uint32_t Value) : FWide(D.BytesPerPixel == 3), FByte(uint8_t(Value)) {
    if (!FWide) return;
    for (int I = 0; I < 16; ++I) {
      FPattern[3 * I] = uint8_t(Value >> 16);
      FPattern[3 * I + 1] = uint8_t(Value >> 8);
      FPattern[3 * I + 2] = uint8_t(Value);
    }
  }
  // N pixels from P on.
  void Fill(uint8_t* P, int64_t N) const {
    if (N <= 0) return;
    if (!FWide) {
      std::memset(P, FByte, size_t(N));
      return;
    }
    if (N < 16) {
      std::memcpy(P, FPattern, size_t(N) * 3);
      return;
    }
    // A local copy, which the stores cannot alias: the pattern stays in registers.
    uint8_t Pattern[48];
    std::memcpy(Pattern, FPattern, 48);
    int64_t I = 0;
    for (; I + 16 <= N; I += 16, P += 48) std::memcpy(P, Pattern, 48);
    std::memcpy(P, Pattern, size_t(N - I) * 3);
  }

 private:
  bool FWide;
  uint8_t FByte;
  uint8_t FPattern[48];
};

void Span(const TCurrentDIB& D, uint8_t* P, int32_t N, uint32_t Value) { TFiller(D, Value).Fill(P, N); }

// Rows Y1 .. Y2 - 1 of N pixels from X; rows that fill their stride are one run.
void Block(const TCurrentDIB& D, int32_t X, int32_t Y1, int32_t Y2, int32_t N, uint32_t Value) {
  if (Y1 >= Y2 || N <= 0) return;
  const TFiller F(D, Value);
  if (X == 0 && int64_t(N) * D.BytesPerPixel == D.Stride) {
    F.Fill(Address(D, 0, Y2 - 1), int64_t(N) * (Y2 - Y1));
    return;
  }
  uint8_t* P = Address(D, X, Y1);
  for (int32_t Y = Y1; Y < Y2; ++Y, P += D.RowStep) F.Fill(P, N);
}

// The run and rectangle clipping: false when nothing is left.
bool ClipHRun(const TRect& C, int64_t& X1, int64_t& X2, int64_t Y) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y < C.top || Y >= C.bottom) return false;
  if (X1 < C.left) {
    if (X2 < C.left) return false;
    X1 = C.left;
  }
  if (X2 > C.right) {
    if (X1 > C.right) return false;
    X2 = C.right;
  }
  return X1 < X2;
}

bool ClipVRun(const TRect& C, int64_t X, int64_t& Y1, int64_t& Y2) {
  if (Y1 > Y2) std::swap(Y1, Y2);
  if (X < C.left || X >= C.right) return false;
  if (Y1 < C.top) {
    if (Y2 < C.top) return false;
    Y1 = C.top;
  }
  if (Y2 > C.bottom) {
    if (Y1 > C.bottom) return false;
    Y2 = C.bottom;
  }
  return Y1 < Y2;
}

bool ClipBox(const TRect& C, TRect R, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
  int64_t L = std::min(R.left, R.right), Rt = std::max(R.left, R.right);
  int64_t T = std::min(R.top, R.bottom), B = std::max(R.top, R.bottom);
  if (L < C.left) {
    if (Rt < C.left) return false;
    L = C.left;
  }
  if (Rt > C.right) {
    if (L >= C.right) return false;
    Rt = C.right;
  }
  if (T < C.top) {
    if (B < C.top) return false;
    T = C.top;
  }
  if (B > C.bottom) {
    if (T >= C.bottom) return false;
    B = C.bottom;
  }
  if (L >= Rt || T >= B) return false;
  X1 = int32_t(L);
  X2 = int32_t(Rt);
  Y1 = int32_t(T);
  Y2 = int32_t(B);
  return true;
}

enum class TMode { Set, Xor };

// A vertical run of rows Y1 .. Y2 - 1 (clipped already), from Y1 downwards, of every
// row for which Keep(offset) holds.
template <typename F>
void VRun(const TCurrentDIB& D, int32_t X, int32_t Y1, int32_t Y2, uint32_t Value, TMode Mode, F&& Keep) {
  uint8_t* P = Address(D, X, Y1);
  for (int32_t Y = Y1; Y < Y2; ++Y, P += D.RowStep) {
    if (!Keep(Y - Y1)) continue;
    if (Mode == TMode::Set) {
      Put(D, P, Value);
    } else {
      Xor(D, P, Value);
    }
  }
}

constexpr auto All = [](int64_t) { return true; };

// Cohen-Sutherland with the codes and order of the line routines (x = R is inside).
// Coordinates are kept wide, so that no difference wraps and no division meets a zero.
bool ClipLine(const TRect& C, int64_t& X1, int64_t& Y1, int64_t& X2, int64_t& Y2) {
  if (C.left >= C.right || C.top >= C.bottom) return false;
  auto Code = [&](int64_t X, int64_t Y) {
    int32_t K = 0;
    if (Y >= C.bottom) {
      K = 1;
    } else if (Y < C.top) {
      K = 2;
    }
    if (X > C.right) {
      K |= 4;
    } else if (X < C.left) {
      K |= 8;
    }
    return K;
  };
  // Every move puts the point on an edge; a handful of rounds always settles it.
  for (int Round = 0; Round < 16; ++Round) {
    int32_t C1 = Code(X1, Y1), C2 = Code(X2, Y2);
    if (C1 == 0 && C2 == 0) return true;
    if (C1 & C2) return false;
    if (C1 == 0) {
      std::swap(X1, X2);
      std::swap(Y1, Y2);
      std::swap(C1, C2);
    }
    int64_t DX = X2 - X1, DY = Y2 - Y1;
    if (C1 & 1) {
      if (DY == 0) return false;
      X1 += (C.bottom - 1 - Y1) * DX / DY;
      Y1 = C.bottom - 1;
    } else if (C1 & 2) {
      if (DY == 0) return false;
      X1 += (C.top - Y1) * DX / DY;
      Y1 = C.top;
    } else if (C1 & 4) {
      if (DX == 0) return false;
      Y1 += (C.right - X1) * DY / DX;
      X1 = C.right;
    } else {
      if (DX == 0) return false;
      Y1 += (C.left - X1) * DY / DX;
      X1 = C.left;
    }
  }
  return false;
}

void Line(TCurrentDIB& D, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, uint32_t Value, TMode Mode) {
  const TRect& C = D.Clip;
  if (!ClipLine(C, X1, Y1, X2, Y2)) return;
  if (X2 == X1) {
    // The end with the larger y is not drawn.
    if (ClipVRun(C, X1, Y1, Y2)) VRun(D, int32_t(X1), int32_t(Y1), int32_t(Y2), Value, Mode, All);
    return;
  }
  if (X2 < X1) {
    std::swap(X1, X2);
    std::swap(Y1, Y2);
  }
  int64_t DX = X2 - X1, DY = Y2 - Y1;
  if (DY == 0) {
    if (!ClipHRun(C, X1, X2, Y1)) return;
    uint8_t* P = Address(D, int32_t(X1), int32_t(Y1));
    if (Mode == TMode::Set) {
      Span(D, P, int32_t(X2 - X1), Value);
    } else {
      for (int64_t X = X1; X < X2; ++X, P += D.BytesPerPixel) Xor(D, P, Value);
    }
    return;
  }
  const bool YMajor = std::llabs(DY) > DX;
  const int64_t Major = YMajor ? std::llabs(DY) : DX, Minor = YMajor ? DX : std::llabs(DY);
  const int32_t SY = DY > 0 ? 1 : -1;
  int64_t Err = 2 * Minor - Major;
  int64_t X = X1, Y = Y1;
  for (int64_t K = 0; K < Major; ++K) {
    // A line may end on the right edge, which counts as inside for clipping: the pixels
    // of that column are outside the rectangle and are not written.
    if (X >= C.left && X < C.right && Y >= C.top && Y < C.bottom) {
      uint8_t* P = Address(D, int32_t(X), int32_t(Y));
      if (Mode == TMode::Set) {
        Put(D, P, Value);
      } else {
        Xor(D, P, Value);
      }
    }
    if (YMajor) {
      Y += SY;
    } else {
      ++X;
    }
    if (Err >= 0) {
      if (YMajor) {
        ++X;
      } else {
        Y += SY;
      }
      Err += 2 * Minor - 2 * Major;
    } else {
      Err += 2 * Minor;
    }
  }
}

// The sine table: 8192 standing for 1.
struct TSineTable {
  int16_t V[360];
  TSineTable() {
    for (int A = 0; A < 360; ++A) V[A] = int16_t(std::nearbyint(8192.0 * std::sin(A * M_PI / 180.0)));
  }
};
const TSineTable& Sines() {
  static const TSineTable Table;
  return Table;
}
int32_t Reduce(int32_t A) {
  A %= 360;
  return A < 0 ? A + 360 : A;
}
int32_t SinOf(int32_t A) { return Sines().V[Reduce(A)]; }
int32_t CosOf(int32_t A) { return Sines().V[Reduce(A + 90)]; }

}  // namespace

// ---------------------------------------------------------------------------------
// Pixels and lines.

void TMMDIBCanvas::DIBSetPixel(int32_t X, int32_t Y, uint32_t Color) {
  TCurrentDIB* D = Active();
  if (!D) return;
  const TRect& C = D->Clip;
  if (X < C.left || X >= C.right || Y < C.top || Y >= C.bottom) return;
  Put(*D, Address(*D, X, Y), Color);
}

// Published interface: the programs do not call it.
int32_t TMMDIBCanvas::DIBGetPixel(int32_t X, int32_t Y) {
  TCurrentDIB* D = Active();
  if (!D) return -1;
  const TRect& C = D->Clip;
  if (X < C.left || X >= C.right || Y < C.top || Y >= C.bottom) return -1;
  const uint8_t* P = Address(*D, X, Y);
  if (D->BytesPerPixel == 1) return P[0];
  return int32_t(P[2]) | (int32_t(P[1]) << 8) | (int32_t(P[0]) << 16);
}

void TMMDIBCanvas::DIBMoveTo(int32_t X, int32_t Y) {
  if (TCurrentDIB* D = Active()) {
    D->PenX = X;
    D->PenY = Y;
  }
}

void TMMDIBCanvas::DIBLineTo(int32_t X, int32_t Y) {
  TCurrentDIB* D = Active();
  if (!D) return;
  int32_t FromX = D->PenX, FromY = D->PenY;
  D->PenX = X;
  D->PenY = Y;
  Line(*D, FromX, FromY, X, Y, D->Color, TMode::Set);
}

void TMMDIBCanvas::DIBLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (TCurrentDIB* D = Active()) Line(*D, X1, Y1, X2, Y2, D->Color, TMode::Set);
}

// Published interface: the programs do not call it.
void TMMDIBCanvas::DIBXorLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (TCurrentDIB* D = Active()) Line(*D, X1, Y1, X2, Y2, ~D->Color, TMode::Xor);
}

// ---------------------------------------------------------------------------------
// Runs.

void TMMDIBCanvas::DIBHLine(int32_t X1, int32_t X2, int32_t Y) {
  TCurrentDIB* D = Active();
  int64_t A = X1, B = X2;
  if (!D || !ClipHRun(D->Clip, A, B, Y)) return;
  Span(*D, Address(*D, int32_t(A), Y), int32_t(B - A), D->Color);
}

void TMMDIBCanvas::DIBHLineDashed(int32_t X1, int32_t X2, int32_t Y) {
  TCurrentDIB* D = Active();
  int64_t A = X1, B = X2;
  if (!D || !ClipHRun(D->Clip, A, B, Y)) return;
  int32_t N = int32_t(B - A);
  if (N < 4) return;
  uint8_t* P = Address(*D, int32_t(A), Y);
  const TFiller F(*D, D->Color);
  for (int32_t O = 0; O < N; O += 8) F.Fill(P + size_t(O) * D->BytesPerPixel, std::min(4, N - O));
}

void TMMDIBCanvas::DIBHLineDotted(int32_t X1, int32_t X2, int32_t Y, int32_t Step) {
  TCurrentDIB* D = Active();
  int64_t A = X1, B = X2;
  if (!D || !ClipHRun(D->Clip, A, B, Y)) return;
  int64_t Gap = int64_t(std::max(Step, 1)) + 1;
  uint8_t* P = Address(*D, int32_t(A), Y);
  for (int64_t O = 0; O < B - A; O += Gap) Put(*D, P + size_t(O) * D->BytesPerPixel, D->Color);
}

void TMMDIBCanvas::DIBVLine(int32_t X, int32_t Y1, int32_t Y2) {
  TCurrentDIB* D = Active();
  int64_t A = Y1, B = Y2;
  if (!D || !ClipVRun(D->Clip, X, A, B)) return;
  uint8_t* P = Address(*D, X, int32_t(A));
  const int32_t Step = D->RowStep;
  if (D->BytesPerPixel == 1) {
    const uint8_t V = uint8_t(D->Color);
    for (int64_t Y = A; Y < B; ++Y, P += Step) *P = V;
  } else {
    const TPixel V(D->Color);
    for (int64_t Y = A; Y < B; ++Y, P += Step) {
      P[0] = V.B0;
      P[1] = V.B1;
      P[2] = V.B2;
    }
  }
}

void TMMDIBCanvas::DIBVLineDashed(int32_t X, int32_t Y1, int32_t Y2) {
  TCurrentDIB* D = Active();
  int64_t A = Y1, B = Y2;
  if (!D || !ClipVRun(D->Clip, X, A, B)) return;
  VRun(*D, X, int32_t(A), int32_t(B), D->Color, TMode::Set, [](int64_t O) { return (O & 7) < 4; });
}

void TMMDIBCanvas::DIBVLineDotted(int32_t X, int32_t Y1, int32_t Y2, int32_t Step) {
  TCurrentDIB* D = Active();
  int64_t A = Y1, B = Y2;
  if (!D || !ClipVRun(D->Clip, X, A, B)) return;
  int64_t Gap = int64_t(std::max(Step, 1)) + 1;
  VRun(*D, X, int32_t(A), int32_t(B), D->Color, TMode::Set, [Gap](int64_t O) { return O % Gap == 0; });
}

// Published interface: the programs do not call it.
void TMMDIBCanvas::DIBVLineXor(int32_t X, int32_t Y1, int32_t Y2) {
  TCurrentDIB* D = Active();
  int64_t A = Y1, B = Y2;
  if (!D || !ClipVRun(D->Clip, X, A, B)) return;
  VRun(*D, X, int32_t(A), int32_t(B), D->Color, TMode::Xor, All);
}

// Published interface: the programs do not call it.
void TMMDIBCanvas::DIBVLineXorNot(int32_t X, int32_t Y1, int32_t Y2) {
  TCurrentDIB* D = Active();
  int64_t A = Y1, B = Y2;
  if (!D || !ClipVRun(D->Clip, X, A, B)) return;
  VRun(*D, X, int32_t(A), int32_t(B), ~D->Color, TMode::Xor, All);
}

void TMMDIBCanvas::DIBVLinePixels(int32_t X, int32_t Y, const uint8_t* Source, int32_t Count) {
  TCurrentDIB* D = Active();
  if (!D || D->BitsPerPixel != 8 || !Source || Count <= 0) return;
  int64_t A = Y, B = int64_t(Y) + Count;
  if (!ClipVRun(D->Clip, X, A, B)) return;
  // The first source byte goes to the first visible row; clipping only shortens the
  // column, so no more than Count bytes are read.
  uint8_t* P = Address(*D, X, int32_t(A));
  for (int64_t K = 0; K < B - A; ++K, P += D->RowStep) *P = Source[K];
}

// ---------------------------------------------------------------------------------
// Rectangles.

void TMMDIBCanvas::DIBFrameRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  DIBHLine(Left, Right, Top);
  DIBHLine(Left, Right, int32_t(int64_t(Bottom) - 1));
  DIBVLine(Left, Top, Bottom);
  DIBVLine(int32_t(int64_t(Right) - 1), Top, Bottom);
}

void TMMDIBCanvas::DIBFillRect(const TRect& Rect) {
  TCurrentDIB* D = Active();
  int32_t X1, Y1, X2, Y2;
  if (!D || !ClipBox(D->Clip, Rect, X1, Y1, X2, Y2)) return;
  Block(*D, X1, Y1, Y2, X2 - X1, D->Color);
}

void TMMDIBCanvas::DIBInvertRect(const TRect& Rect) {
  TCurrentDIB* D = Active();
  int32_t X1, Y1, X2, Y2;
  if (!D || !ClipBox(D->Clip, Rect, X1, Y1, X2, Y2)) return;
  uint8_t* Row = Address(*D, X1, Y1);
  for (int32_t Y = Y1; Y < Y2; ++Y, Row += D->RowStep) {
    uint8_t* P = Row;
    for (int32_t X = X1; X < X2; ++X, P += D->BytesPerPixel) Xor(*D, P, D->Color);
  }
}

void TMMDIBCanvas::DIBFillRectLines(const TRect& Rect, int32_t Interlaced) {
  if (Interlaced != 1) {
    DIBFillRect(Rect);
    return;
  }
  TCurrentDIB* D = Active();
  int32_t X1, Y1, X2, Y2;
  if (!D || !ClipBox(D->Clip, Rect, X1, Y1, X2, Y2)) return;
  uint8_t* Row = Address(*D, X1, Y1);
  for (int32_t Y = Y1; Y < Y2; Y += 2, Row += 2 * D->RowStep) {
    uint8_t* P = Row;
    for (int32_t X = X1; X < X2; X += 2, P += 2 * D->BytesPerPixel) Put(*D, P, D->Color);
  }
}

void TMMDIBCanvas::DIBClear() {
  TCurrentDIB* D = Active();
  if (!D || D->Width <= 0 || D->Height <= 0) return;
  if (D->BytesPerPixel == 1) {
    std::memset(D->Bits, uint8_t(D->Color), size_t(D->Stride) * size_t(D->Height));
    return;
  }
  // Row by row: the padding at the end of each row is left as it is.
  Block(*D, 0, 0, D->Height, D->Width, D->Color);
}

void TMMDIBCanvas::DIBCopyRect(const uint8_t* Source, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t XSrc,
                               int32_t YSrc) {
  TCurrentDIB* D = Active();
  if (!D || !Source || W <= 0 || H <= 0) return;
  const TRect& C = D->Clip;
  // The destination, then the source with the sizes left, each clipped on its own.
  auto Clip = [&C](int64_t& L, int64_t& T, int64_t& Wd, int64_t& Ht) {
    int64_t R = L + Wd, B = T + Ht;
    L = std::max<int64_t>(L, C.left);
    T = std::max<int64_t>(T, C.top);
    R = std::min<int64_t>(R, C.right);
    B = std::min<int64_t>(B, C.bottom);
    if (L >= C.right || T >= C.bottom || L >= R || T >= B) return false;
    Wd = R - L;
    Ht = B - T;
    return true;
  };
  int64_t DX = X, DY = Y, SX = XSrc, SY = YSrc, CW = W, CH = H;
  if (!Clip(DX, DY, CW, CH) || !Clip(SX, SY, CW, CH)) return;
  const size_t Bytes = size_t(CW) * size_t(D->BytesPerPixel);
  // Whole rows of another buffer: one copy.
  if (Source != D->Bits && Bytes == size_t(D->Stride) && DX == SX) {
    std::memcpy(Address(*D, 0, int32_t(DY + CH - 1)), Source + size_t(D->Height - (SY + CH)) * size_t(D->Stride),
                Bytes * size_t(CH));
    return;
  }
  // Rows in the order that lets a block move within one buffer; memmove handles a row
  // that overlaps itself.
  const bool Upward = DY > SY;
  for (int64_t K = 0; K < CH; ++K) {
    int64_t Row = Upward ? CH - 1 - K : K;
    const uint8_t* From =
        Source + size_t(D->Height - 1 - (SY + Row)) * size_t(D->Stride) + size_t(SX) * size_t(D->BytesPerPixel);
    std::memmove(Address(*D, int32_t(DX), int32_t(DY + Row)), From, Bytes);
  }
}

// ---------------------------------------------------------------------------------
// Arcs and ellipses.

void TMMDIBCanvas::DIBArc(int32_t X, int32_t Y, int32_t StartAngle, int32_t EndAngle, int32_t RadiusX,
                          int32_t RadiusY) {
  TCurrentDIB* D = Active();
  if (!D) return;
  const int32_t RX = int16_t(RadiusX), RY = int16_t(RadiusY);
  const int32_t A0 = int16_t(StartAngle), A1 = int16_t(EndAngle);
  if (RX <= 0 || RY <= 0 || A0 == A1) return;
  const TRect& C = D->Clip;
  auto Plot = [&](int64_t PX, int64_t PY) {
    if (PX >= C.left && PX < C.right && PY >= C.top && PY < C.bottom)
      Put(*D, Address(*D, int32_t(PX), int32_t(PY)), D->Color);
  };
  // Flooring shifts of the 8192-based sines.
  auto PointOf = [&](int32_t A) { return TPoint{(CosOf(A) * RX) >> 13, -((SinOf(A) * RY) >> 13)}; };
  const TPoint Ps = PointOf(A0), Pe = PointOf(A1);
  const uint16_t Span = uint16_t(A1 - A0);
  const bool Same = Ps.x == Pe.x && Ps.y == Pe.y;
  if ((Same && Span < 350) || (!Same && Span < 2)) {
    Plot(int64_t(X) + Pe.x, int64_t(Y) + Pe.y);
    return;
  }
  const int64_t M = std::max(RX, RY);
  // Quadrants 2000 apart order the pseudo-angles of radii below 1000; larger radii get
  // quadrants far enough apart for theirs.
  const int64_t Q = M < 1000 ? 2000 : 2 * M + 2;
  auto Pseudo = [Q](int64_t PX, int64_t PY) -> int64_t {
    int64_t YP = -PY;
    if (PX >= 0 && YP >= 0) return YP - PX;
    if (PX < 0 && YP >= 0) return Q - PX - YP;
    if (PX < 0) return 2 * Q + PX - YP;
    return 3 * Q + PX + YP;
  };
  const int64_t Cs = Pseudo(Ps.x, Ps.y), Ce = Pseudo(Pe.x, Pe.y);
  const bool Wrap = Ce <= Cs;
  auto Test = [&](int64_t OX, int64_t OY) {
    int64_t Cv = Pseudo(OX, OY);
    if (Wrap ? (Cv >= Cs || Cv <= Ce) : (Cv >= Cs && Cv <= Ce)) Plot(X + OX, Y + OY);
  };
  auto Four = [&](int64_t PX, int64_t PY) {
    Test(PX, PY);
    if (PX != 0) Test(-PX, PY);
    if (PY != 0) Test(PX, -PY);
    if (PX != 0 && PY != 0) Test(-PX, -PY);
  };
  // The midpoint traversal of one quadrant, in 64-bit arithmetic.
  const int64_t S = 100 * M * M;
  const int64_t A = (S / RX) / RX, B = (S / RY) / RY;
  int64_t PX = 0, PY = RY, TX = 0, TY = 2 * (S / RY), Err = (S / RY) * RY - S;
  do {
    Four(PX, PY);
    int64_t T1 = TY - B, T2 = TX + A;
    if (2 * T2 + 2 * Err >= T1) {
      --PY;
      Err -= T1;
      TY = T1 - B;
    }
    ++PX;
    Err += T2;
    TX = T2 + A;
  } while (TX < TY);
  do {
    Four(PX, PY);
    int64_t T1 = TY - B, T2 = TX + A;
    if (T2 / 2 + Err <= T1) {
      ++PX;
      Err += T2;
      TX = T2 + A;
    }
    --PY;
    Err -= T1;
    TY = T1 - B;
  } while (PY >= 0);
}

void TMMDIBCanvas::DIBEllipse(int32_t X, int32_t Y, int32_t RadiusX, int32_t RadiusY) {
  TCurrentDIB* D = Active();
  if (!D) return;
  const int64_t RX = int16_t(RadiusX), RY = int16_t(RadiusY);
  if (RX <= 0 || RY <= 0) return;
  // Each row pair is drawn once, with the widest run the traversal gives it: x only grows
  // while y shrinks, so the union of the runs is the same, and nothing is kept per row.
  auto Rows = [&](int64_t PX, int64_t PY) {
    for (int64_t Row : {int64_t(Y) - PY, int64_t(Y) + PY}) {
      int64_t A = int64_t(X) - PX, B = int64_t(X) + PX + 1;
      if (ClipHRun(D->Clip, A, B, Row)) Span(*D, Address(*D, int32_t(A), int32_t(Row)), int32_t(B - A), D->Color);
      if (PY == 0) break;
    }
  };
  const int64_t A2 = RX * RX, B2 = RY * RY;
  int64_t PX = 0, PY = RY, Err = B2 - 2 * RY * A2 + A2;
  for (int64_t Guard = 4 * (RX + RY) + 8; PY >= 0 && Guard > 0; --Guard) {
    const int64_t RowY = PY, RowX = PX;
    bool StepY = false, StepX = false;
    if (Err >= 0) {
      if (2 * Err - 2 * PX * B2 - B2 > 0) {
        StepY = true;
      } else {
        StepX = StepY = true;
      }
    } else if (2 * Err + 2 * PY * A2 - A2 > 0) {
      StepX = StepY = true;
    } else {
      StepX = true;
    }
    if (StepX && StepY) {
      ++PX;
      --PY;
      Err += 2 * PX * B2 - 2 * PY * A2 + A2 + B2;
    } else if (StepY) {
      --PY;
      Err += -2 * PY * A2 + A2;
    } else {
      ++PX;
      Err += 2 * PX * B2 + B2;
    }
    if (PY != RowY || PY < 0) Rows(RowX, RowY);
  }
}

// ---------------------------------------------------------------------------------
// Spot bars.

void TMMSpotBar::Calc(int32_t Point1, int32_t Point2) {
  SpotWidth = std::max(SpotWidth, 1);
  const int64_t L = Vertical ? Height : Width;
  const int64_t Step = int64_t(SpotWidth) + SpotSpace;
  Spots = int32_t(std::clamp<int64_t>((L + SpotSpace) / Step, 1, INT32_MAX));
  Margin = int32_t((L - (int64_t(Spots) * Step - SpotSpace)) / 2);
  Zone1End = int32_t(int64_t(Point1) * Spots / 100);
  Zone2End = int32_t(int64_t(Point2) * Spots / 100);
}

TRect TMMSpotBar::SpotRect(int32_t N) const {
  const int64_t Off = Margin + (int64_t(N) - 1) * (int64_t(SpotWidth) + SpotSpace);
  auto At = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN / 2, INT32_MAX / 2)); };
  if (!Vertical) {
    if (!Reversed) return TRect{At(Off), 0, At(Off + SpotWidth), Height};
    return TRect{At(Width - Off - SpotWidth), 0, At(Width - Off), Height};
  }
  if (!Reversed) return TRect{0, At(Height - Off - SpotWidth), Width, At(Height - Off)};
  return TRect{0, At(Off), Width, At(Off + SpotWidth)};
}

void TMMSpotBar::Draw(TMMDIBCanvas* DIB, int32_t Count, const TColor Colors[3], bool Doted) const {
  int32_t Zone = -1;
  for (int32_t N = 1; N <= Count; ++N) {
    if (ZoneOf(N) != Zone) {
      Zone = ZoneOf(N);
      DIB->SetDrawColor(Colors[Zone]);
    }
    DIB->DIBFillRectLines(SpotRect(N), Doted ? 1 : 0);
  }
}
