// Bitmap lists of real pictures: ImageMagick makes BMP files at 1, 8 and 24 bits at test
// time (and one is saved at 4 bits by our bitmap), beside a skin-like picture drawn by
// our own GDI. The block coder gives every chunk back; the lists round-trip plain and
// compressed, byte for byte when saved again; every image taken out passes identify.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MMBmpLstSupport.h"
#include "TestFolder.h"
#include "visual/MMBmpLst.h"
#include "visual/MMLZRW.h"

namespace {

namespace fs = std::filesystem;
using mmbmplsttest::TBytes;

bool Shell(const std::string& Command) { return std::system(("( " + Command + " ) >/dev/null 2>&1").c_str()) == 0; }

using mmbmplsttest::SavedBytes;

class BitmapListPeer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = MakeTestFolder("bmplst_peer_");
    fs::create_directories(Dir);
  }
  static void TearDownTestSuite() {
    std::error_code E;
    fs::remove_all(Dir, E);
  }
  static std::string P(const std::string& Name) { return (Dir / Name).string(); }
  static inline fs::path Dir;
};

TEST_F(BitmapListPeer, RealPicturesTravelThroughListsAndTheBlockCoder) {
  ASSERT_TRUE(Shell("command -v convert && command -v identify")) << "ImageMagick is missing: run scripts/setup";
  // ImageMagick's own pictures, as BMP version 3 files.
  struct TMade {
    const char* Name;
    std::string Command;
    int32_t Bits;
  };
  const TMade Made[] = {
      {"rose24.bmp", "convert rose: -type TrueColor -compress None BMP3:" + P("rose24.bmp"), 24},
      {"logo8.bmp", "convert logo: -resize 160x -colors 200 -type Palette -compress None BMP3:" + P("logo8.bmp"), 8},
      {"grad8.bmp",
       "convert -size 48x40 gradient:navy-orange -colors 64 -type Palette -compress None BMP3:" + P("grad8.bmp"), 8},
      {"wizard1.bmp", "convert wizard: -resize 90x -monochrome -type Bilevel -compress None BMP3:" + P("wizard1.bmp"),
       1},
      {"noise24.bmp", "convert -size 150x160 xc: +noise Random -type TrueColor -compress None BMP3:" + P("noise24.bmp"),
       24},
  };
  std::vector<TObjectPtr<TBitmap>> Pictures;
  for (const TMade& M : Made) {
    SCOPED_TRACE(M.Name);
    ASSERT_TRUE(Shell(M.Command)) << M.Command;
    TObjectPtr<TBitmap> B(new TBitmap);
    B->LoadFromFile(P(M.Name));
    EXPECT_EQ(B->PixelFormat(), M.Bits == 1 ? pf1bit : M.Bits == 8 ? pf8bit : pf24bit);
    Pictures.push_back(std::move(B));
  }
  // One of them saved at 4 bits by our bitmap, and read back.
  {
    TBitmap Eight;
    Eight.Assign(Pictures[2].get());
    Eight.SetPixelFormat(pf4bit);
    Eight.SaveToFile(P("grad4.bmp"));
    TObjectPtr<TBitmap> Four(new TBitmap);
    Four->LoadFromFile(P("grad4.bmp"));
    EXPECT_EQ(Four->PixelFormat(), pf4bit);
    EXPECT_TRUE(Shell("identify " + P("grad4.bmp")));
    Pictures.push_back(std::move(Four));
  }
  // A skin as our GDI draws one: flat areas, frames and text.
  TObjectPtr<TBitmap> Skin(new TBitmap);
  Skin->SetPixelFormat(pf24bit);
  Skin->SetSize(240, 90);
  TCanvas* C = Skin->Canvas();
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(TRect{0, 0, 240, 90});
  for (int32_t I = 0; I < 4; ++I) {
    C->Brush()->SetColor(I % 2 ? clNavy : clTeal);
    C->FillRect(TRect{10 + I * 55, 10, 55 + I * 55, 40});
    C->Brush()->SetColor(clBlack);
    C->FrameRect(TRect{10 + I * 55, 10, 55 + I * 55, 40});
  }
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetName("Arial");
  C->Font()->SetColor(clWhite);
  C->TextOut(14, 55, "PLAY  CUE  FADE");
  Pictures.push_back(std::move(Skin));

  // The coder gives every chunk of every picture's file back; the random one is stored.
  for (size_t K = 0; K < Pictures.size(); ++K) {
    TBytes File = SavedBytes(*Pictures[K]);
    for (size_t At = 0; At < File.size(); At += LZRWChunkSize) {
      size_t N = std::min<size_t>(LZRWChunkSize, File.size() - At);
      TBytes Block(LZRWBufferSize), Back(LZRWChunkSize);
      uint16_t L = LZRWCompress(File.data() + At, Block.data(), uint16_t(N));
      ASSERT_EQ(LZRWDecompress(Block.data(), Back.data(), L), N) << K << " at " << At;
      ASSERT_TRUE(std::equal(Back.begin(), Back.begin() + ptrdiff_t(N), File.begin() + ptrdiff_t(At))) << K;
      if (K == 4) {
        EXPECT_EQ(Block[0], 0x80) << "noise does not shrink";
      }
    }
  }

  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  for (auto& B : Pictures) List->Add(B.get());
  for (bool Compressed : {false, true}) {
    SCOPED_TRACE(Compressed ? "compressed" : "plain");
    List->SetCompressed(Compressed);
    TBytes Stream = SavedBytes(*List);
    TMemoryStream S;
    mmbmplsttest::Fill(S, Stream);
    TObjectPtr<TMMBitmapList> Fresh(new TMMBitmapList(nullptr));
    Fresh->LoadFromStream(&S);
    ASSERT_EQ(Fresh->GetCount(), List->GetCount());
    for (int32_t I = 0; I < List->GetCount(); ++I) {
      TBitmap* A = List->GetBitmap(I);
      TBitmap* B = Fresh->GetBitmap(I);
      ASSERT_EQ(B->Width(), A->Width());
      ASSERT_EQ(B->Height(), A->Height());
      EXPECT_EQ(B->PixelFormat(), A->PixelFormat());
      for (int32_t Y = 0; Y < A->Height(); Y += 3)
        for (int32_t X = 0; X < A->Width(); X += 3)
          ASSERT_EQ(B->Canvas()->Pixels(X, Y), A->Canvas()->Pixels(X, Y)) << I << " at " << X << "," << Y;
      // Each image taken out is a file ImageMagick reads as such.
      std::string Out = P("out" + std::to_string(I) + ".bmp");
      B->SaveToFile(Out);
      EXPECT_TRUE(Shell("identify " + Out)) << I;
      EXPECT_TRUE(Shell("identify -format '%w %h' " + Out + " | grep -qx '" + std::to_string(A->Width()) + " " +
                        std::to_string(A->Height()) + "'"))
          << I;
    }
    Fresh->SetCompressed(Compressed);
    EXPECT_EQ(SavedBytes(*Fresh), Stream) << "saved again, byte for byte";
  }

  // The skin alone: compressed smaller than plain.
  TObjectPtr<TMMBitmapList> SkinList(new TMMBitmapList(nullptr));
  SkinList->Add(Pictures.back().get());
  size_t Plain = SavedBytes(*SkinList).size();
  SkinList->SetCompressed(true);
  size_t Packed = SavedBytes(*SkinList).size();
  EXPECT_LT(Packed, Plain);
  std::printf("skin-like picture: plain %zu bytes, compressed %zu bytes, ratio %.3f\n", Plain, Packed,
              double(Packed) / double(Plain));
}

}  // namespace
