// The driver's building blocks on their own: the lists, the numbers, the object base, the
// handle table; and every pool allocation of the driver's tags freed when it unloads.
#include <gtest/gtest.h>

#include "KernelHelpers.h"
#include "KernelTestSupport.h"

using namespace kerneltest;

namespace {

// One list goes from empty to one element, to three and back to empty, so each link case is met:
// first, middle, last and only element. An element from KernelListAllocate becomes visible to the
// list only through KernelListAppend. The test frees no element itself, so the zero count of
// TagWdm at the end covers what the list calls allocated under that tag.
TEST(KernelHelpers, Lists) {
  KernelList* L = KernelListCreate(12);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(KernelListFirst(L), nullptr);
  auto* A = static_cast<uint8_t*>(KernelListAllocate(L));
  ASSERT_NE(A, nullptr);
  for (int K = 0; K < 12; ++K) EXPECT_EQ(A[K], 0) << "zero-filled";
  KernelListAppend(L, A);
  EXPECT_EQ(KernelListCount(L), 1u);
  EXPECT_EQ(KernelListFirst(L), A);
  EXPECT_EQ(KernelListAt(L, 0), A);
  EXPECT_EQ(KernelListAt(L, 1), nullptr) << "at(count) is none";
  EXPECT_EQ(KernelListNext(L, A), nullptr);
  void* B = KernelListAllocate(L);
  void* C = KernelListAllocate(L);
  KernelListAppend(L, B);
  KernelListAppend(L, C);
  EXPECT_EQ(KernelListAt(L, 2), C);
  EXPECT_EQ(KernelListNext(L, A), B);
  // B sits in the middle, so its removal has to join A to C; the two removals further down take
  // the first element and then the only one left.
  KernelListRemove(L, B);
  EXPECT_EQ(KernelListCount(L), 2u);
  EXPECT_EQ(KernelListNext(L, A), C);
  KernelListRemove(L, A);
  KernelListRemove(L, C);
  EXPECT_EQ(KernelListCount(L), 0u) << "removing the only element";
  EXPECT_EQ(KernelListFirst(L), nullptr);
  // A missing list or element does nothing.
  KernelListAppend(nullptr, nullptr);
  KernelListRemove(L, nullptr);
  EXPECT_EQ(KernelListCount(nullptr), 0u);
  EXPECT_EQ(KernelListAt(nullptr, 0), nullptr);
  KernelListDestroy(L);
  EXPECT_EQ(NtkPoolAllocations(TagWdm), 0);
}

TEST(KernelHelpers, Numbers) {
  EXPECT_EQ(KernelClamp(5, 0, 3), 3);
  EXPECT_EQ(KernelClamp(-1, 0, 3), 0);
  EXPECT_EQ(KernelClamp(2, 0, 3), 2);
  // 0x40000000 x 4 is 2^32, which no longer fits 32 bits; divided by 8 it is 0x20000000.
  EXPECT_EQ(KernelMulDiv(0x40000000, 4, 8), 0x20000000) << "64-bit product";
  // -21 / 2 is -10.5: truncation gives -10, where rounding down would give -11.
  EXPECT_EQ(KernelMulDiv(-7, 3, 2), -10) << "truncating";
  EXPECT_EQ(KernelShiftQ15(3), int64_t(3) << 15);
  // The level is in hundredths of a decibel: -600 is -6 dB, a factor of 0.50119, and 16384 x
  // 0.50119 cut to an integer is 8211. At -10000 the factor is 0.00001 and the gain falls to 0.
  EXPECT_EQ(KernelDecibelGain(-600, 16384), 8211);
  EXPECT_EQ(KernelDecibelGain(0, 16384), 16384);
  EXPECT_EQ(KernelDecibelGain(-10000, 16384), 0);
  // Pan runs from -16384 (left only) to 16384 (right only). The side panned away from is scaled by
  // (16384 - |Pan|) / 16384, so 8192 leaves it 10000 x 8192 / 16384 = 5000, while the other side
  // keeps its full 10000.
  struct Case {
    int32_t Pan, Left, Right;
  } Pans[] = {{0, 10000, 10000}, {-8192, 10000, 5000}, {8192, 5000, 10000}, {16384, 0, 10000}, {-16384, 10000, 0}};
  for (const auto& P : Pans) {
    int32_t L = 0, R = 0;
    KernelPanSplit(16384, 10000, P.Pan, L, R);
    EXPECT_EQ(L, P.Left) << P.Pan;
    EXPECT_EQ(R, P.Right) << P.Pan;
  }
  WAVEFORMATEX F{};
  KernelWaveFormatInit(&F, 16, 2, 48000);
  EXPECT_EQ(F.nBlockAlign, 4);
  EXPECT_EQ(F.nAvgBytesPerSec, 192000u);
  WCHAR W[8] = {u'a', 0};
  // The text has seven characters and W already holds one, so with the terminator nine places
  // would be needed. The last character is dropped and W[7] stays the terminator.
  KernelWidenAppend(W, 8, "\xE4xyzuvw");
  EXPECT_EQ(W[1], WCHAR(0xE4)) << "one character per byte";
  EXPECT_EQ(W[7], 0) << "cut at the capacity, terminated";
}

int Destroyed = 0;
// Bit 0 of Flags asks for the memory to be freed too. The object must therefore come from the
// pool, and the zero count of TagPcNw after the last Release shows that the bit was passed.
void DestroyCounted(KernelObject* O, ULONG Flags) {
  ++Destroyed;
  if (Flags & 1) ExFreePool(O);
}
const KernelObjectTable CountedTable = {&KernelObjectQueryInterface, &KernelObjectAddRef, &KernelObjectRelease,
                                        &DestroyCounted};

TEST(KernelHelpers, ObjectsAndHandles) {
  auto* O = static_cast<KernelObject*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KernelObject), TagPcNw));
  KernelObjectInit(O, &CountedTable);
  void* Out = nullptr;
  // The object starts with one reference and a successful query adds a second, which is why the
  // first Release below answers 1. The refused query adds none and clears Out.
  EXPECT_EQ(O->Table->QueryInterface(O, &IID_IUnknown, &Out), STATUS_SUCCESS);
  EXPECT_EQ(Out, O);
  const GUID Other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(O->Table->QueryInterface(O, &Other, &Out), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Out, nullptr);
  EXPECT_EQ(O->Table->Release(O), 1u);
  EXPECT_EQ(Destroyed, 0);
  EXPECT_EQ(O->Table->Release(O), 0u) << "release at count 1 destroys and answers 0";
  EXPECT_EQ(Destroyed, 1);
  EXPECT_EQ(NtkPoolAllocations(TagPcNw), 0);

  KernelHandleTable* T = KernelHandleTableCreate(4);
  int X = 0, Y = 0;
  const ULONG H = KernelHandleCreate(T, HandleBuffer, &X);
  EXPECT_NE(H, 0u);
  EXPECT_EQ(KernelHandleLookup(T, H, HandleBuffer), &X);
  EXPECT_EQ(KernelHandleLookup(T, H, HandleEngine), nullptr) << "another kind";
  EXPECT_EQ(KernelHandleLookup(T, 0, HandleBuffer), nullptr);
  EXPECT_EQ(KernelHandleLookup(T, 0xDEADBEEF, HandleBuffer), nullptr);
  KernelHandleClose(T, H);
  EXPECT_EQ(KernelHandleLookup(T, H, HandleBuffer), nullptr) << "freed";
  // The closed handle must stay dead even when a later one is created: H may not reach Y. H2 is
  // left open for the table's destruction.
  const ULONG H2 = KernelHandleCreate(T, HandleBuffer, &Y);
  EXPECT_NE(H2, H) << "a new generation";
  EXPECT_EQ(KernelHandleLookup(T, H, HandleBuffer), nullptr);
  KernelHandleTableDestroy(T);
}

class DriverPool : public TKernelTest {};

TEST_F(DriverPool, EveryAllocationIsFreedWhenTheDriverUnloads) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  Open();
  NTSTATUS S = 0;
  const uint32_t E = CreateEngine(0, 1, &S);
  ASSERT_EQ(S, 0);
  CreatePrimary(E);
  const uint32_t B = CreateBuffer(E, Pcm(16, 2, 44100), 8192, &S);
  ASSERT_EQ(S, 0);
  ASSERT_EQ(Play(B, 1), 0);
  FClock->Advance(50);
  // Both counts must be above zero while the buffer plays, or the zeros after the unload would
  // prove nothing.
  EXPECT_GT(NtkPoolAllocations(TagWdm), 0);
  EXPECT_GT(NtkPoolAllocations(TagPcNw), 0);
  // The client leaves everything open: the removal frees it.
  CloseDevice();
  ASSERT_TRUE(NtkUnloadDriver("Helvarn"));
  for (ULONG Tag : {TagWdm, TagPcNw, TagHWnp}) EXPECT_EQ(NtkPoolAllocations(Tag), 0) << std::hex << Tag;
  EXPECT_EQ(NtkTimerResolutionRequests(), 0);
}

}  // namespace
