/*
 * Checks the stream classes against exact bytes and positions: memory, file and string streams,
 * then the adapter that offers a stream as IStream. The tests mostly write through typed calls,
 * compare what was stored, then seek and read it again; failures are told apart by exception class
 * or result code. Reads, writes and seeks share the one position of a stream, so the calls in a
 * test build on each other, and moving one changes what the later ones see.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "rtl/Classes.h"

namespace {

// Copies straight from the stream's memory, so no read moves the position. An empty stream may
// have a null pointer here, and null plus 0 still gives an empty range.
std::vector<uint8_t> Bytes(TCustomMemoryStream& S) {
  auto* P = static_cast<uint8_t*>(S.Memory());
  return std::vector<uint8_t>(P, P + S.Size());
}

// Creates a folder for one scope and removes it with its content at the end. The name depends only
// on the process id, so two objects alive at once would share the folder, and the first one
// destroyed would delete it for both.
class TempDir {
 public:
  TempDir() : FPath(std::filesystem::temp_directory_path() / ("streams_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(FPath);
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  std::string File(const char* Name) const { return (FPath / Name).string(); }

 private:
  std::filesystem::path FPath;
};

TEST(TStreamTest, LittleEndianValuesHaveTheirExactBytes) {
  TMemoryStream S;
  S.WriteByte(0x81);
  // As a 16-bit value -2 is 0xFFFE, stored with the low byte first as FE FF.
  S.WriteSmallInt(-2);
  S.WriteDWord(0x11223344);
  S.WriteInt64(-0x0102030405060708LL);
  EXPECT_EQ(Bytes(S), (std::vector<uint8_t>{0x81, 0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xF8, 0xF8, 0xF9, 0xFA, 0xFB,
                                            0xFC, 0xFD, 0xFE}));
  S.SetPosition(0);
  // The byte written as 0x81 is read as a signed one, so the same bits now mean -127.
  EXPECT_EQ(S.ReadShortInt(), int8_t(0x81));
  EXPECT_EQ(S.ReadSmallInt(), -2);
  EXPECT_EQ(S.ReadLongint(), 0x11223344);
  EXPECT_EQ(S.ReadInt64(), -0x0102030405060708LL);
  // Nothing left: a short read raises and says so.
  try {
    S.ReadWord();
    FAIL() << "no exception";
  } catch (const EReadError& E) {
    EXPECT_EQ(E.Message(), "Stream read error");
  }
}

TEST(TStreamTest, MemoryStreamSeeksSizesAndFillsGapsWithZeros) {
  TMemoryStream S;
  // The seek alone does not enlarge the stream; the write after it does, and bytes 0 to 2 become
  // zeros.
  EXPECT_EQ(S.Seek(3, soFromBeginning), 3);
  S.WriteByte(9);
  EXPECT_EQ(Bytes(S), (std::vector<uint8_t>{0, 0, 0, 9}));
  EXPECT_EQ(S.Seek(-1, soFromEnd), 3);
  EXPECT_EQ(S.Seek(-3, soFromCurrent), 0);
  // An origin that does not exist gives -1 instead of an exception.
  EXPECT_EQ(S.Seek(0, 7), -1);

  // Positions are 64-bit; a position past the end reads nothing and allocates nothing.
  const int64_t Far = int64_t(5) << 30;
  EXPECT_EQ(S.Seek(Far, soFromBeginning), Far);
  uint8_t B;
  EXPECT_EQ(S.Read(&B, 1), 0);
  EXPECT_EQ(S.Size(), 4);

  S.SetSize(10);
  EXPECT_EQ(S.Position(), 10);  // was beyond the new end
  EXPECT_EQ(Bytes(S), (std::vector<uint8_t>{0, 0, 0, 9, 0, 0, 0, 0, 0, 0}));
  S.SetSize(2);
  EXPECT_EQ(S.Position(), 2);
  EXPECT_EQ(S.Size(), 2);
  S.Clear();
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.Memory(), nullptr);
}

TEST(TStreamTest, CopyFromWholeAndPartAndShort) {
  TMemoryStream Source, Target;
  std::vector<uint8_t> Data(200000);
  // Neighbouring bytes differ by 7, modulo 256, so a copy that starts one byte off does not
  // compare equal.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = uint8_t(I * 7);
  Source.WriteBuffer(Data.data(), int32_t(Data.size()));

  // Source stands at its end after the write, so this also shows that a count of 0 goes back to
  // the start first.
  EXPECT_EQ(Target.CopyFrom(&Source, 0), 200000);  // 0: all of it, from the start
  EXPECT_EQ(Bytes(Target), Data);

  Source.SetPosition(100);
  TMemoryStream Part;
  EXPECT_EQ(Part.CopyFrom(&Source, 5), 5);
  EXPECT_EQ(Bytes(Part), std::vector<uint8_t>(Data.begin() + 100, Data.begin() + 105));

  // Three bytes are left where ten are asked for; CopyFrom raises rather than returning a smaller
  // count.
  Source.SetPosition(Source.Size() - 3);
  EXPECT_THROW(Part.CopyFrom(&Source, 10), EReadError);
}

TEST(TStreamTest, FileStreamRoundTripAndLargePositions) {
  TempDir Dir;
  std::string Name = Dir.File("data.bin");
  {
    // The inner scope closes the file before the next block opens it again.
    TFileStream F(Name, fmCreate);
    F.WriteDWord(0xCAFEBABE);
    F.WriteWord(0x1234);
    EXPECT_EQ(F.Size(), 6);
    // Cuts off the word written last and moves the position from 6 back to 4.
    F.SetSize(4);
    EXPECT_EQ(F.Size(), 4);
    EXPECT_EQ(F.Position(), 4);
    // A position beyond 4 GB is kept whole (the file is sparse).
    const int64_t Far = (int64_t(1) << 32) + 10;
    EXPECT_EQ(F.Seek(Far, soFromBeginning), Far);
    F.WriteByte(1);
    EXPECT_EQ(F.Size(), Far + 1);
    F.SetSize(4);
  }
  {
    TFileStream F(Name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(F.ReadDWord(), 0xCAFEBABEu);
    EXPECT_THROW(F.ReadByte(), EReadError);
    EXPECT_THROW(F.WriteByte(0), EWriteError);  // opened for reading only
  }
  TMemoryStream M;
  M.LoadFromFile(Name);
  EXPECT_EQ(Bytes(M), (std::vector<uint8_t>{0xBE, 0xBA, 0xFE, 0xCA}));
  M.SaveToFile(Dir.File("copy.bin"));
  EXPECT_EQ(std::filesystem::file_size(Dir.File("copy.bin")), 4u);

  try {
    TFileStream F(Dir.File("missing.bin"), fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(), "Cannot open file " + Dir.File("missing.bin"));
  }
  // Creating a file does not create its folder, and the failure has its own exception class, apart
  // from that of a failed open.
  EXPECT_THROW(TFileStream(Dir.File("no/such/folder.bin"), fmCreate), EFCreateError);
}

TEST(TStreamTest, StringStreamOverwritesInPlace) {
  TStringStream S("abcdef");
  S.Seek(2, soFromBeginning);
  S.WriteString("XY");
  EXPECT_EQ(S.DataString(), "abXYef");  // the tail stays
  // The position is 4 after the write, so two characters are left; ReadString returns those
  // instead of raising.
  EXPECT_EQ(S.ReadString(10), "ef");
  S.WriteString("++");
  EXPECT_EQ(S.DataString(), "abXYef++");
  // Unlike the memory stream, which accepts a position past its end, this one stops at the end.
  EXPECT_EQ(S.Seek(100, soFromBeginning), 8);  // clamped to the end
  EXPECT_EQ(S.Seek(-100, soFromCurrent), 0);
  S.SetSize(3);
  EXPECT_EQ(S.DataString(), "abX");
}

// The adapter shows a stream as IStream: reads, writes and seeks go to the stream, the
// size comes from it, and an owned stream goes with the last reference.
TEST(TStreamTest, AdapterShowsTheStreamAsIStream) {
  auto* M = new TMemoryStream;
  M->Write("abcdefgh", 8);
  M->SetPosition(0);
  // soOwned hands M over to the adapter: it must not be deleted here, and it can be used only
  // while the adapter lives.
  auto* A = new TStreamAdapter(M, soOwned);
  IStream* S = nullptr;
  // This takes the only reference to the adapter, which is why the single Release at the end
  // returns 0.
  ASSERT_EQ(A->QueryInterface(IID_IStream, reinterpret_cast<void**>(&S)), S_OK);
  char Buf[8] = {};
  ULONG Got = 0;
  EXPECT_EQ(S->Read(Buf, 3, &Got), S_OK);
  EXPECT_EQ(Got, 3u);
  EXPECT_EQ(std::string(Buf, 3), "abc");
  LARGE_INTEGER Move;
  Move.QuadPart = -2;
  ULARGE_INTEGER Pos = {};
  // Two before the end of eight bytes is 6, so the write below replaces g and h and adds a ninth
  // byte.
  EXPECT_EQ(S->Seek(Move, STREAM_SEEK_END, &Pos), S_OK);
  EXPECT_EQ(Pos.QuadPart, 6u);
  // The refused seek leaves the position at 6, as the next write shows.
  EXPECT_EQ(S->Seek(Move, 7, &Pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(S->Write("XYZ", 3, &Got), S_OK);
  EXPECT_EQ(Bytes(*M), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'X', 'Y', 'Z'}));
  STATSTG Stat;
  // STATFLAG_NONAME asks for no name, so pwcsName is null and there is no string to free.
  EXPECT_EQ(S->Stat(&Stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(Stat.cbSize.QuadPart, 9u);
  EXPECT_EQ(Stat.type, STGTY_STREAM);
  EXPECT_EQ(Stat.pwcsName, nullptr);
  EXPECT_EQ(S->Read(nullptr, 1, &Got), STG_E_INVALIDPOINTER);
  IStream* Copy = nullptr;
  EXPECT_EQ(S->Clone(&Copy), E_NOTIMPL);
  EXPECT_EQ(Copy, nullptr);
  EXPECT_EQ(S->Release(), 0u);  // the adapter and its stream are gone (the sanitizers see it)
}

}  // namespace
