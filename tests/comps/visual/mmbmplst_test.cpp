// The bitmap list: its update bracket and reports, the "MBML"/"MBMC" stream with
// in-place reloads, the "ListItems" property, the chunk framing of compressed entries,
// and damaged streams refused with the list's errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MMBmpLstSupport.h"
#include "visual/MMBmpLst.h"
#include "visual/MMLZRW.h"

namespace {

using mmbmplsttest::TBytes;

// Counts reports: observer notices, OnChanging, OnChange, OnBmpLoaded.
struct TWatch {
  // The list gets this member's address and the handlers are bound to this, so a watch must stay
  // where it was built for as long as the list reports to it.
  TMMObserver Observer;
  int32_t Notices = 0, Changing = 0, Changed = 0;
  std::vector<TBitmap*> Loaded;
  explicit TWatch(TMMBitmapList& L) {
    Observer.OnNotify = TMMObserverNotifyEvent(this, &TWatch::Notice);
    L.AddObserver(&Observer);
    L.OnChanging = TNotifyEvent(this, &TWatch::Change1);
    L.OnChange = TNotifyEvent(this, &TWatch::Change2);
    L.OnBmpLoaded = TLoadedEvent(this, &TWatch::Load);
  }
  void Notice(TObject*, void*) { ++Notices; }
  void Change1(TObject*) { ++Changing; }
  void Change2(TObject*) { ++Changed; }
  void Load(TObject*, TBitmap* B) { Loaded.push_back(B); }
  void Reset() {
    Notices = Changing = Changed = 0;
    Loaded.clear();
  }
};

// A W x H bitmap of one colour with a marker pixel at (0, 0).
TObjectPtr<TBitmap> Picture(int32_t W, int32_t H, TColor Fill, TPixelFormat Format = pf24bit) {
  // Since (0, 0) ends up white whatever the fill, tests look for the fill at (1, 1), which needs a
  // picture of at least 2 x 2 pixels.
  TObjectPtr<TBitmap> B(new TBitmap);
  B->SetPixelFormat(Format);
  B->SetSize(W, H);
  B->Canvas()->Brush()->SetColor(Fill);
  B->Canvas()->FillRect(TRect{0, 0, W, H});
  B->Canvas()->SetPixels(0, 0, clWhite);
  return B;
}

TBytes Saved(TMMBitmapList& L) { return mmbmplsttest::SavedBytes(L); }

// InPlace picks between the two ways to read a list: a reload keeps the existing bitmap objects
// and fills them anew, while a load replaces the entries altogether.
void Load(TMMBitmapList& L, const TBytes& Bytes, bool InPlace) {
  TMemoryStream S;
  mmbmplsttest::Fill(S, Bytes);
  if (InPlace) {
    L.ReloadFromStream(&S);
  } else {
    L.LoadFromStream(&S);
  }
}

TObjectPtr<TMMBitmapList> ListOf(std::initializer_list<TColor> Fills, bool Compressed = false) {
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  L->SetCompressed(Compressed);
  int32_t W = 3;
  // Each picture is freed at the end of its own Add statement, which works only because the list
  // stores a copy.
  for (TColor F : Fills) L->Add(Picture(W++, 2, F).get());
  return L;
}

void PutLE(TBytes& B, uint32_t V) {
  // Lowest byte first: 0x7FFFFFF0 is appended as F0 FF FF 7F.
  for (int I = 0; I < 4; ++I) B.push_back(uint8_t(V >> (8 * I)));
}

TEST(MMBitmapList, BracketsReportOnceAndEntriesAreOwnedCopies) {
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  TWatch W(*L);
  auto Source = Picture(4, 4, clRed);
  EXPECT_EQ(L->Add(Source.get()), 0);
  EXPECT_NE(L->GetBitmap(0), Source.get()) << "a copy";
  EXPECT_EQ(W.Changing, 1);
  EXPECT_EQ(W.Notices, 1);
  EXPECT_EQ(W.Changed, 1);
  W.Reset();
  // The bracket nests. Two BeginUpdate calls need two EndUpdate calls, and the entries go from 1
  // to 2, 3 and back to 2 in between; only the outer EndUpdate may report, once for all three
  // changes.
  L->BeginUpdate();
  L->BeginUpdate();
  L->Add(Source.get());
  L->Insert(0, Source.get());
  L->Delete(2);
  L->EndUpdate();
  EXPECT_EQ(W.Notices, 0);
  L->EndUpdate();
  EXPECT_EQ(W.Changing, 1);
  EXPECT_EQ(W.Notices, 1);
  EXPECT_EQ(W.Changed, 1);
  EXPECT_EQ(L->GetCount(), 2);

  // Drawing into an entry reaches the observers at once; fetching an entry changes its
  // handle type unreported.
  W.Reset();
  L->GetBitmap(1)->Canvas()->SetPixels(1, 1, clBlue);
  EXPECT_EQ(W.Notices, 1);
  W.Reset();
  L->SetHandleType(bmDIB);
  EXPECT_EQ(L->GetBitmap(1)->HandleType(), bmDIB);
  L->SetHandleType(bmDDB);
  EXPECT_EQ(L->GetBitmap(1)->HandleType(), bmDDB);
  EXPECT_EQ(W.Notices, 0);

  // SetBitmap takes the object over and frees the one it replaces.
  TBitmap* Own = Picture(1, 1, clLime).release();
  L->SetBitmap(0, Own);
  EXPECT_EQ(L->GetBitmap(0), Own);
  // Replacing an entry frees the old object, so setting the same object again has to be
  // recognised; otherwise Own would be freed here and the drawing below would touch dead memory.
  L->SetBitmap(0, Own);
  EXPECT_EQ(L->GetBitmap(0), Own) << "the same object stays";
  W.Reset();
  Own->Canvas()->SetPixels(0, 0, clRed);
  EXPECT_EQ(W.Notices, 1);

  // With two entries the valid indexes are 0 and 1, so -1 and 2 are the nearest bad ones on either
  // side. The message must carry the index asked for.
  for (int32_t Bad : {-1, 2}) {
    try {
      L->GetBitmap(Bad);
      ADD_FAILURE() << Bad;
    } catch (const EListError& E) {
      EXPECT_EQ(std::string(E.what()), "List index out of bounds (" + std::to_string(Bad) + ")");
    }
  }
  EXPECT_THROW(L->Delete(5), EListError);
  EXPECT_THROW(L->Insert(3, Source.get()), EListError);

  W.Reset();
  L->Clear();
  EXPECT_EQ(W.Notices, 1);
  EXPECT_EQ(L->GetCount(), 0);
}

TEST(MMBitmapList, DestroyingTellsTheObserversOnceThatTheListIsEmpty) {
  auto L = ListOf({clRed, clBlue});
  TWatch W(*L);
  L.reset();
  EXPECT_EQ(W.Notices, 1);
  EXPECT_EQ(W.Changing + W.Changed, 0) << "the list's own events are cleared first";
}

TEST(MMBitmapList, AssignCopiesEntriesAndCompressedButNotTheHandleType) {
  auto A = ListOf({clRed, clBlue}, true);
  A->SetHandleType(bmDIB);
  TObjectPtr<TMMBitmapList> B(new TMMBitmapList(nullptr));
  TWatch W(*B);
  B->Assign(A.get());
  EXPECT_EQ(B->GetCount(), 2);
  EXPECT_TRUE(B->Compressed());
  // B keeps its own bmDDB although A was switched to bmDIB; the entries and the compressed flag
  // are what Assign brings over.
  EXPECT_EQ(B->HandleType(), bmDDB);
  EXPECT_EQ(W.Notices, 1);
  EXPECT_EQ(B->GetBitmap(1)->Width(), 4);
  B->Assign(nullptr);
  EXPECT_EQ(B->GetCount(), 0);
  TBitmap Other;
  EXPECT_THROW(B->Assign(&Other), EConvertError);
}

TEST(MMBitmapList, StreamsRoundTripAndTheTagDecidesTheForm) {
  for (bool Compressed : {false, true}) {
    SCOPED_TRACE(Compressed ? "compressed" : "plain");
    auto A = ListOf({clRed, clLime, clBlue}, Compressed);
    TBytes Bytes = Saved(*A);
    EXPECT_EQ(std::string(Bytes.begin(), Bytes.begin() + 4), Compressed ? "MBMC" : "MBML");
    TObjectPtr<TMMBitmapList> B(new TMMBitmapList(nullptr));
    Load(*B, Bytes, false);
    ASSERT_EQ(B->GetCount(), 3);
    const TColor Fills[3] = {clRed, clLime, clBlue};
    for (int32_t I = 0; I < 3; ++I) {
      EXPECT_EQ(B->GetBitmap(I)->Width(), 3 + I);
      EXPECT_EQ(B->GetBitmap(I)->Canvas()->Pixels(1, 1), Fills[I]);
    }
    EXPECT_FALSE(B->Compressed()) << "the tag decides, not the property";
    // Loading an MBMC stream leaves Compressed at false, so the flag has to be set by hand before
    // the second save, or the bytes would come out in the plain form and differ.
    B->SetCompressed(Compressed);
    EXPECT_EQ(Saved(*B), Bytes) << "saved again, byte for byte";
  }
  TObjectPtr<TMMBitmapList> Empty(new TMMBitmapList(nullptr));
  EXPECT_EQ(Saved(*Empty), (TBytes{'M', 'B', 'M', 'L', 0, 0, 0, 0}));
}

TEST(MMBitmapList, ReloadingInPlaceKeepsTheObjectsAndReportsOnce) {
  auto Skin = ListOf({clRed, clLime, clBlue});
  TBytes Three = Saved(*Skin);
  Skin->Delete(2);
  TBytes Two = Saved(*Skin);
  auto Other = ListOf({clYellow, clAqua, clFuchsia, clNavy});
  TBytes Four = Saved(*Other);

  auto L = ListOf({clBlack, clBlack, clBlack});
  std::vector<TBitmap*> Objects{L->GetBitmap(0), L->GetBitmap(1), L->GetBitmap(2)};
  TWatch W(*L);
  Load(*L, Three, true);
  EXPECT_EQ(W.Notices, 1) << "told once, after the last entry";
  EXPECT_EQ(W.Changed, 1);
  EXPECT_EQ(W.Loaded, Objects) << "OnBmpLoaded per entry, in order, with the same objects";
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(L->GetBitmap(I), Objects[size_t(I)]);
  EXPECT_EQ(L->GetBitmap(2)->Canvas()->Pixels(1, 1), clBlue);

  // Fewer entries: the rest keep their pictures; more: the extra ones are appended.
  L->GetBitmap(2)->Canvas()->SetPixels(1, 1, clGray);
  Load(*L, Two, true);
  EXPECT_EQ(L->GetCount(), 3);
  EXPECT_EQ(L->GetBitmap(2)->Canvas()->Pixels(1, 1), clGray);
  Load(*L, Four, true);
  ASSERT_EQ(L->GetCount(), 4);
  EXPECT_EQ(L->GetBitmap(0), Objects[0]);
  EXPECT_EQ(L->GetBitmap(3)->Canvas()->Pixels(1, 1), clNavy);

  // A load replaces everything, still with one report.
  W.Reset();
  Load(*L, Two, false);
  EXPECT_EQ(L->GetCount(), 2);
  EXPECT_EQ(W.Notices, 1);
  EXPECT_EQ(W.Changing, 1);
}

TEST(MMBitmapList, TheListTravelsInAComponentStream) {
  auto A = ListOf({clRed, clBlue}, true);
  TMemoryStream S;
  S.WriteComponent(A.get());
  S.SetPosition(0);
  TObjectPtr<TMMBitmapList> B(new TMMBitmapList(nullptr));
  S.ReadComponent(B.get());
  ASSERT_EQ(B->GetCount(), 2);
  EXPECT_TRUE(B->Compressed());
  EXPECT_EQ(B->GetBitmap(1)->Canvas()->Pixels(1, 1), clBlue);
  EXPECT_EQ(Saved(*B), Saved(*A));

  // An empty list stores no "ListItems" at all.
  TObjectPtr<TMMBitmapList> Empty(new TMMBitmapList(nullptr));
  TMemoryStream E;
  E.WriteComponent(Empty.get());
  std::string Text(size_t(E.Size()), '\0');
  E.SetPosition(0);
  E.ReadBuffer(Text.data(), int32_t(Text.size()));
  EXPECT_EQ(Text.find("ListItems"), std::string::npos);
  // ReadComponent moved S on, so rewind before reading all of it. This second search is the
  // control: it shows that the name is readable text in a stream, which gives its absence above a
  // meaning.
  S.SetPosition(0);
  std::string Full(size_t(S.Size()), '\0');
  S.ReadBuffer(Full.data(), int32_t(Full.size()));
  EXPECT_NE(Full.find("ListItems"), std::string::npos);
}

TEST(MMBitmapList, CompressedEntriesAreFramedInChunks) {
  // 2 x 32781 + 10 bytes: three chunks; T is the sum of 4 + L over them.
  TBytes Image(2 * size_t(LZRWChunkSize) + 10);
  // Every seventh byte jumps about while the others change only once in 300 positions, so packing
  // meets both repeats and breaks. Index 7 gives 217, index 8 gives 0 and index 300 gives 1.
  for (size_t I = 0; I < Image.size(); ++I) Image[I] = uint8_t(I % 7 == 0 ? I * 31 : I / 300);
  TMemoryStream Source, Packed;
  Source.WriteBuffer(Image.data(), int32_t(Image.size()));
  Source.SetPosition(0);
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  struct TBlocks {
    std::vector<int32_t> Lengths;
    void Seen(TObject*, char*, int32_t N) { Lengths.push_back(N); }
  } Encoded, Decoded;
  L->OnEncode = TEncodeEvent(&Encoded, &TBlocks::Seen);
  L->OnDecode = TEncodeEvent(&Decoded, &TBlocks::Seen);
  Packed.WriteLongint(77);  // the framing starts where the stream stands
  L->CompressStream(&Source, &Packed, Source.Size());
  ASSERT_EQ(Encoded.Lengths.size(), 3u);
  // The 77 fills the first four bytes, so T stands at offset 4. Each chunk then follows as a
  // length L and L bytes of packed data, which the loop steps over; with three chunks T is 12 plus
  // the three lengths.
  Packed.SetPosition(4);
  int32_t T = Packed.ReadLongint();
  int32_t Sum = 0;
  for (int32_t Len : Encoded.Lengths) {
    EXPECT_EQ(Packed.ReadLongint(), Len);
    Packed.SetPosition(Packed.Position() + Len);
    Sum += 4 + Len;
  }
  EXPECT_EQ(T, Sum);
  EXPECT_EQ(Packed.Position(), Packed.Size());
  Packed.SetPosition(4);
  TMemoryStream Back;
  L->DecompressStream(&Packed, &Back);
  // OnDecode is handed the same lengths as OnEncode, and these are the lengths stored in the
  // stream, so both handlers see packed blocks rather than the unpacked data.
  EXPECT_EQ(Decoded.Lengths, Encoded.Lengths);
  ASSERT_EQ(Back.Size(), int64_t(Image.size()));
  TBytes Out(Image.size());
  Back.SetPosition(0);
  Back.ReadBuffer(Out.data(), int32_t(Out.size()));
  EXPECT_EQ(Out, Image);
}

// A list stream of one compressed entry made of the given chunks (length, block).
TBytes CompressedList(const std::vector<TBytes>& Blocks, int64_t TotalDelta = 0, int32_t Count = 1) {
  TBytes B{'M', 'B', 'M', 'C'};
  PutLE(B, uint32_t(Count));
  // TotalDelta falsifies only T and leaves the chunk lengths true. A five-byte block gives T = 9,
  // and a delta of -1 stores 8. The sum is 64-bit and is cut to 32 bits on writing, so a negative
  // total is stored as a negative 32-bit number.
  int64_t T = TotalDelta;
  for (const TBytes& K : Blocks) T += 4 + int64_t(K.size());
  PutLE(B, uint32_t(T));
  for (const TBytes& K : Blocks) {
    PutLE(B, uint32_t(K.size()));
    B.insert(B.end(), K.begin(), K.end());
  }
  return B;
}

TEST(MMBitmapList, DamagedStreamsAreRefusedAndWhatWasReadStays) {
  auto Good = ListOf({clRed, clBlue});
  TBytes Plain = Saved(*Good);
  Good->SetCompressed(true);
  TBytes Packed = Saved(*Good);
  // A small picture's block, to build damaged ones from.
  TBytes Image = mmbmplsttest::SavedBytes(*Picture(3, 2, clRed));
  // The leading 0x80 is the flag of a stored block; the image bytes follow it unpacked. The extra
  // 1 in the offsets below steps over this flag to reach the BMP header fields.
  TBytes Stored(Image.size() + 1, 0x80);
  std::copy(Image.begin(), Image.end(), Stored.begin() + 1);
  TBytes NotBmp{0x80, 'X', 'Y', 'Z'};
  TBytes Rle = Stored;
  Rle[1 + 30] = 1;  // BI_RLE8
  TBytes Huge = Stored;
  Huge[1 + 18] = 0xFF;
  Huge[1 + 19] = 0xFF;
  Huge[1 + 20] = 0xFF;  // a width of 16 million
  TBytes Plain8 = {'M', 'B', 'M', 'L', 1, 0, 0, 0};
  PutLE(Plain8, 0x7FFFFFF0u);  // an image length beyond the stream

  struct TCase {
    const char* What;
    TBytes Stream;
    enum { Invalid, Read, Graphic } Error;
  };
  // Invalid stands for broken framing, Read for data that runs out and Graphic for a block that
  // unpacks but holds no usable picture. "T negative" comes to 4 + size - size - 100 = -96; a
  // delta of -1 leaves T one byte short of the block.
  const std::vector<TCase> Cases = {
      {"a wrong tag", {'M', 'B', 'M', 'X', 0, 0, 0, 0}, TCase::Invalid},
      {"a plain length beyond the stream", Plain8, TCase::Read},
      {"T negative", CompressedList({Stored}, -int64_t(Stored.size()) - 100), TCase::Invalid},
      {"L zero", CompressedList({TBytes{}}), TCase::Invalid},
      {"L beyond what T leaves", CompressedList({Stored}, -1), TCase::Invalid},
      {"a block longer than a stored chunk", CompressedList({TBytes(size_t(LZRWMaxBlock) + 1, 0x80)}), TCase::Invalid},
      {"a flag other than 64 or 128", CompressedList({TBytes{0x41, 0, 0, 'a'}}), TCase::Invalid},
      {"a reference before the output", CompressedList({TBytes{0x40, 0x80, 0x00, 0x00, 0x1F}}), TCase::Invalid},
      {"a block cut off in the stream", TBytes(Packed.begin(), Packed.begin() + 30), TCase::Read},
      {"an image that is no BMP", CompressedList({NotBmp}), TCase::Graphic},
      {"a run-length image", CompressedList({Rle}), TCase::Graphic},
      {"an image of absurd size", CompressedList({Huge}), TCase::Graphic},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto L = ListOf({clLime});
    TBitmap* Kept = L->GetBitmap(0);
    TWatch W(*L);
    // EReadError descends from EStreamError in the VCL, so its handler has to come first; in the
    // other order a short read would be taken for a framing error.
    try {
      Load(*L, C.Stream, true);
      ADD_FAILURE() << "no error";
    } catch (const EReadError&) {
      EXPECT_EQ(C.Error, TCase::Read);
    } catch (const EStreamError& E) {
      EXPECT_EQ(C.Error, TCase::Invalid);
      EXPECT_STREQ(E.what(), "Invalid BitmapList stream");
    } catch (const EInvalidGraphic&) {
      EXPECT_EQ(C.Error, TCase::Graphic);
    }
    EXPECT_EQ(L->GetBitmap(0), Kept) << "the entries stay";
    EXPECT_EQ(L->GetBitmap(0)->Canvas()->Pixels(1, 1), clLime);
    EXPECT_EQ(W.Notices, 1) << "the bracket is closed";
  }

  // Cut at every offset: a read error, after the entries read so far were taken over.
  for (const TBytes* Whole : {&Plain, &Packed}) {
    for (size_t N = 0; N < Whole->size(); ++N) {
      TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
      TBytes Cut(Whole->begin(), Whole->begin() + ptrdiff_t(N));
      EXPECT_THROW(Load(*L, Cut, false), EReadError) << N;
      EXPECT_LE(L->GetCount(), 1) << N;
    }
  }
  // Counts below 1 read nothing; a huge count stops at the stream's end.
  for (uint32_t Count : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    TBytes S{'M', 'B', 'M', 'L'};
    PutLE(S, Count);
    TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
    EXPECT_NO_THROW(Load(*L, S, false)) << Count;
  }
  TBytes Many = Plain;
  // The four count bytes become 0x7FFFFFFF, so 2147483647 entries are announced with two present;
  // the read must fail at the third and keep the two.
  Many[4] = 0xFF;
  Many[5] = 0xFF;
  Many[6] = 0xFF;
  Many[7] = 0x7F;
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  EXPECT_THROW(Load(*L, Many, false), EReadError);
  EXPECT_EQ(L->GetCount(), 2);
}

TEST(MMBitmapList, AnEmptyPictureIsStoredWithoutBytesAndReadBack) {
  for (bool Compressed : {false, true}) {
    SCOPED_TRACE(Compressed ? "compressed" : "plain");
    auto A = ListOf({clRed, clLime, clBlue}, Compressed);
    A->GetBitmap(1)->Assign(nullptr);
    TBytes Bytes = Saved(*A);
    if (!Compressed) {
      // Skips the tag and count (8), the first length field (4) and the first image, whose length
      // is rebuilt from its two low bytes and so must be below 65536. For a length of 78 the tail
      // starts at 90, where the emptied entry's own length field stands.
      TBytes Tail(Bytes.begin() + 8 + 4 + ptrdiff_t(Bytes[8]) + 256 * Bytes[9], Bytes.end());
      EXPECT_EQ(TBytes(Tail.begin(), Tail.begin() + 4), (TBytes{0, 0, 0, 0})) << "S = 0";
    }
    auto B = ListOf({clBlack, clBlack, clBlack});
    Load(*B, Bytes, true);
    EXPECT_TRUE(B->GetBitmap(1)->Empty()) << "in place, the entry is emptied";
    EXPECT_EQ(B->GetBitmap(2)->Canvas()->Pixels(1, 1), clBlue) << "and the next one read";
    TObjectPtr<TMMBitmapList> C(new TMMBitmapList(nullptr));
    Load(*C, Bytes, false);
    ASSERT_EQ(C->GetCount(), 3);
    EXPECT_TRUE(C->GetBitmap(1)->Empty());
    C->SetCompressed(Compressed);
    EXPECT_EQ(Saved(*C), Bytes);
  }
}

TEST(MMBitmapList, ADecodedImageStopsAtTheSizeItsHeaderDeclares) {
  // A header for 3 x 2 pixels followed by a run item of 4000 more bytes.
  TBytes Image = mmbmplsttest::SavedBytes(*Picture(3, 2, clRed));
  TBytes Block(LZRWBufferSize);
  uint16_t N = LZRWCompress(Image.data(), Block.data(), uint16_t(Image.size()));
  Block.resize(N);
  TBytes Run{0x40, 0x80, 0x00, 0x00, 0x0F, 0x90, 0x00};
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  // The block alone must load, so that the refusal below can only come from the extra run chunk.
  EXPECT_NO_THROW(Load(*L, CompressedList({Block}), false));
  try {
    Load(*L, CompressedList({Block, Run}), false);
    FAIL();
  } catch (const EStreamError& E) {
    EXPECT_STREQ(E.what(), "Invalid BitmapList stream");
  }
}

// The read limits are checked from each picture's header before it is made: a list whose
// pictures are each within the side limit but together beyond the budget is refused.
TEST(MMBitmapList, ReadLimitsRefuseAListBeforeItsPicturesAreMade) {
  for (bool Compressed : {false, true}) {
    SCOPED_TRACE(Compressed ? "compressed" : "plain");
    TObjectPtr<TMMBitmapList> Source(new TMMBitmapList(nullptr));
    Source->SetCompressed(Compressed);
    for (int I = 0; I < 3; ++I) Source->Add(Picture(100, 50, clRed).get());
    const TBytes Bytes = Saved(*Source);
    // Three pictures of 100 x 50 make 5000 pixels each. Zero means no limit, and both limits may
    // be reached exactly: 100 and 15000 pass. A side of 99 stops at the first picture; a budget of
    // 14999 admits two, 10000 pixels, and refuses the third at 15000.
    struct {
      int32_t MaxSide;
      int64_t MaxPixels;
      bool Read;
      int32_t Kept;  // the pictures read before a refusal stay
    } const Rows[] = {{0, 0, true, 3}, {100, 15000, true, 3}, {99, 0, false, 0}, {0, 14999, false, 2}};
    for (const auto& R : Rows) {
      TMMBitmapList L(nullptr);
      L.SetReadLimits(R.MaxSide, R.MaxPixels);
      bool Read = true;
      try {
        Load(L, Bytes, false);
      } catch (const EStreamError&) {
        Read = false;
      }
      EXPECT_EQ(Read, R.Read) << R.MaxSide << " " << R.MaxPixels;
      EXPECT_EQ(L.GetCount(), R.Kept) << R.MaxSide << " " << R.MaxPixels;
    }
  }
}

TEST(MMBitmapList, LoadFromFileReloadsInPlace) {
  auto Skin = ListOf({clRed, clBlue});
  std::string Path = testing::TempDir() + "mmbmplst_skin.bml";
  {
    TFileStream F(Path, fmCreate);
    Skin->SaveToStream(&F);
  }
  auto L = ListOf({clBlack, clBlack});
  TBitmap* First = L->GetBitmap(0);
  L->LoadFromFile(Path);
  // Same object as before: reading from a file works like a reload, not like a load.
  EXPECT_EQ(L->GetBitmap(0), First);
  EXPECT_EQ(L->GetBitmap(1)->Canvas()->Pixels(1, 1), clBlue);
  EXPECT_THROW(L->LoadFromFile(Path + ".missing"), EFOpenError);
  std::remove(Path.c_str());
}

}  // namespace
