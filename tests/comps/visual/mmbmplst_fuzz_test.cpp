// Seeded, bounded fuzzing of bitmap-list streams and of blocks into the decoder: any
// damage gives one of the list's errors, never a crash or a read or write outside a
// buffer (run under the address sanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "MMBmpLstSupport.h"
#include "visual/MMBmpLst.h"
#include "visual/MMLZRW.h"

namespace {

using mmbmplsttest::TBytes;

TBytes SkinStream(bool Compressed) {
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  L->SetCompressed(Compressed);
  for (TPixelFormat F : {pf8bit, pf24bit, pf4bit}) {
    TBitmap B;
    B.SetPixelFormat(F);
    B.SetSize(21, 9);
    B.Canvas()->Brush()->SetColor(clTeal);
    B.Canvas()->FillRect(TRect{0, 0, 21, 9});
    B.Canvas()->Brush()->SetColor(clYellow);
    B.Canvas()->FillRect(TRect{3, 2, 11, 7});
    L->Add(&B);
  }
  return mmbmplsttest::SavedBytes(*L);
}

TEST(MMBitmapListFuzz, MutatedStreamsFailCleanly) {
  std::mt19937 Rng(20260118);
  for (bool Compressed : {false, true}) {
    const TBytes Original = SkinStream(Compressed);
    {
      TMemoryStream S;
      mmbmplsttest::Fill(S, Original);
      TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
      L->LoadFromStream(&S);
      ASSERT_EQ(L->GetCount(), 3) << "the stream as saved";
    }
    int Loaded = 0, Failed = 0;
    for (int Round = 0; Round < 400; ++Round) {
      TBytes B = Original;
      int Edits = 1 + int(Rng() % 6);
      for (int E = 0; E < Edits; ++E) {
        size_t At = Rng() % B.size();
        switch (Rng() % 4) {
          case 0: B[At] = uint8_t(Rng()); break;
          case 1: B[At] ^= uint8_t(1u << (Rng() % 8)); break;
          case 2: B.resize(At + 1); break;
          default:  // a length field made large or negative
            if (At + 4 <= B.size()) {
              uint32_t V = Rng() % 2 ? 0x7FFFFF00u + (Rng() % 255) : 0x80000000u | Rng();
              for (int K = 0; K < 4; ++K) B[At + size_t(K)] = uint8_t(V >> (8 * K));
            }
        }
      }
      TMemoryStream S;
      mmbmplsttest::Fill(S, B);
      TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
      try {
        L->LoadFromStream(&S);
        // What loads is no more than the stream held, each bitmap whole.
        ASSERT_LE(L->GetCount(), 3) << "round " << Round;
        for (int32_t I = 0; I < L->GetCount(); ++I) {
          TBitmap* B = L->GetBitmap(I);
          ASSERT_NE(B, nullptr);
          ASSERT_GE(B->Width(), 0);
          ASSERT_GE(B->Height(), 0);
        }
        ++Loaded;
      } catch (const EStreamError&) {
        ++Failed;
      } catch (const EInvalidGraphic&) {
        ++Failed;
      } catch (const EOutOfResources&) {
        ++Failed;
      }
    }
    // Both outcomes are met: the damage reaches the checks, and not every edit is fatal.
    EXPECT_GT(Failed, 0) << (Compressed ? "compressed" : "plain");
    EXPECT_GT(Loaded, 0) << (Compressed ? "compressed" : "plain");
  }
}

TEST(MMBitmapListFuzz, RandomBlocksNeverLeaveTheirBuffers) {
  std::mt19937 Rng(7);
  std::unique_ptr<uint8_t[]> Out(new uint8_t[LZRWChunkSize]);
  for (int Round = 0; Round < 3000; ++Round) {
    size_t N = 1 + Rng() % (Round % 10 == 0 ? LZRWMaxBlock + 50 : 300);
    // An exact-sized block, so that any read past it is seen.
    std::unique_ptr<uint8_t[]> Block(new uint8_t[N]);
    for (size_t I = 0; I < N; ++I) Block[I] = uint8_t(Rng() % 3 == 0 ? 0 : Rng());
    Block[0] = Rng() % 4 ? 64 : uint8_t(Rng());
    uint16_t Got = LZRWDecompress(Block.get(), Out.get(), uint16_t(std::min<size_t>(N, 65535)));
    EXPECT_TRUE(Got == LZRWCorrupt || Got <= LZRWChunkSize);
  }
}

}  // namespace
