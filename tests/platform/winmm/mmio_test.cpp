/*
 * Drives the mmio calls against disk files in a temporary folder and against memory blocks that
 * the caller owns. One test builds a chunk tree and compares the finished file with bytes put
 * together by hand; another does the reverse and descends through bytes built by hand. The
 * buffered test keeps a second copy of the contents in a plain vector and compares after each
 * step. Results on disk are read after mmioClose, so data still held in a buffer has been written
 * by then. The TempDir in a disk test removes its folder when the test ends.
 */
#include "winmm/MMIO.h"
#include "../../TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/mmio_test_XXXXXX";
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    FPath = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + FPath + "'").c_str()); }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

HMMIO Open(const std::string& name, DWORD flags) {
  // mmioOpen takes a writable, zero-ended name, so the const string is copied first; the copy
  // lives only until this function returns.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  return mmioOpen(buf.data(), nullptr, flags);
}

std::vector<unsigned char> Bytes(std::initializer_list<int> v) {
  std::vector<unsigned char> r;
  for (int b : v) r.push_back(static_cast<unsigned char>(b));
  return r;
}

// The length is passed explicitly so that zeros inside a literal are kept: "xyz\0" with 4 appends
// the pad byte as well.
void Append(std::vector<unsigned char>& v, const char* s, size_t n) { v.insert(v.end(), s, s + n); }
// Lowest byte first, as RIFF stores its sizes: 42 becomes 2A 00 00 00.
void AppendLE32(std::vector<unsigned char>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// A RIFF file with an odd-sized chunk and a nested LIST: sizes and pad bytes are
// written by ascending, and the bytes are exactly those of the format.
TEST(MMIO, CreateChunkAndAscendWriteSizesAndPadBytes) {
  TempDir dir;
  std::string name = dir.File("a.wav");
  HMMIO h = Open(name, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);

  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
  // The data of a RIFF chunk starts at its form type, straight after the 4-byte id and the 4-byte
  // size, hence 8 and not 12.
  EXPECT_EQ(riff.dwDataOffset, 8u);
  // The dirty flag is what tells the later mmioAscend that the size field still has to be written.
  EXPECT_EQ(riff.dwFlags, MMIO_DIRTY);

  MMCKINFO odd{};
  odd.ckid = mmioFOURCC('a', 'b', 'c', 'd');
  ASSERT_EQ(mmioCreateChunk(h, &odd, 0), MMSYSERR_NOERROR);
  // 12 bytes of RIFF header and form type, then 8 bytes of this chunk's own header.
  EXPECT_EQ(odd.dwDataOffset, 20u);
  ASSERT_EQ(mmioWrite(h, "xyz", 3), 3);
  ASSERT_EQ(mmioAscend(h, &odd, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(odd.cksize, 3u);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 24);  // past the pad byte

  MMCKINFO list{};
  list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  ASSERT_EQ(mmioCreateChunk(h, &list, MMIO_CREATELIST), MMSYSERR_NOERROR);
  MMCKINFO sub{};
  sub.ckid = mmioFOURCC('I', 'N', 'A', 'M');
  ASSERT_EQ(mmioCreateChunk(h, &sub, 0), MMSYSERR_NOERROR);
  // Five bytes take in the string's closing zero, so this chunk is odd-sized too and gets a pad
  // byte.
  ASSERT_EQ(mmioWrite(h, "Song", 5), 5);
  // Chunks are closed from the inside out, because an ascend derives the size from the current
  // position: the LIST must end after the pad byte of its sub-chunk, and the RIFF after the LIST.
  ASSERT_EQ(mmioAscend(h, &sub, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioAscend(h, &list, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

  std::vector<unsigned char> want;
  Append(want, "RIFF", 4);
  // The form type is 4 bytes, "abcd" takes 8 + 3 + 1 = 12, and the LIST takes 8 + 18 = 26, so the
  // RIFF size is 42 and the file is 50 bytes long.
  AppendLE32(want, 4 + 12 + 26);
  Append(want, "WAVEabcd", 8);
  AppendLE32(want, 3);
  Append(want, "xyz\0", 4);
  Append(want, "LIST", 4);
  // The list type is 4 bytes and INAM takes 8 + 5 + 1 = 14; the pad byte counts in the parent's
  // size but not in the chunk's own 5.
  AppendLE32(want, 18);
  Append(want, "INFOINAM", 8);
  AppendLE32(want, 5);
  Append(want, "Song\0\0", 6);
  EXPECT_EQ(ReadWholeFile<std::vector<unsigned char>>(name), want);
}

// Descending: searching skips odd chunks with their pad byte, a parent bounds the
// search, and a truncated header is "not found" rather than garbage.
TEST(MMIO, DescendFindsChunksWithinTheirParent) {
  std::vector<unsigned char> file;
  Append(file, "RIFF", 4);
  // 4 for the form type, 10 for "junk" with its pad byte, 8 for the empty "fmt " chunk: 22 bytes,
  // so the RIFF chunk ends at offset 30.
  AppendLE32(file, 4 + 10 + 8);
  Append(file, "WAVEjunk", 8);
  AppendLE32(file, 1);
  file.push_back('j');
  file.push_back(0);  // pad
  Append(file, "fmt ", 4);
  AppendLE32(file, 0);
  Append(file, "data", 4);  // outside the RIFF chunk
  AppendLE32(file, 0);
  Append(file, "da", 2);  // a truncated header

  MMIOINFO info{};
  // A memory file works directly on the caller's bytes, so the vector must not grow or go away
  // while the handle is open.
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = reinterpret_cast<char*>(file.data());
  info.cchBuffer = LONG(file.size());
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
  ASSERT_NE(h, nullptr);

  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
  EXPECT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
  // The failed search has moved the position, so the next one has to start again from the RIFF
  // header.
  ASSERT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  EXPECT_EQ(riff.dwDataOffset, 8u);
  EXPECT_EQ(riff.cksize, 22u);
  // Descending into a RIFF chunk leaves the position after the form type, at the first sub-chunk.
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12);

  MMCKINFO ck{};
  ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
  ASSERT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.dwDataOffset, 30u);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
  // The ascend from the empty "fmt " chunk stops at 30, which is where the parent ends (8 + 22),
  // so the "data" header lying right there must not be found.
  EXPECT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);

  // Without a parent the next chunk is found, then the cut header ends the walk.
  ASSERT_EQ(mmioSeek(h, 30, SEEK_SET), 30);
  ASSERT_EQ(mmioDescend(h, &ck, nullptr, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.ckid, mmioFOURCC('d', 'a', 't', 'a'));
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioDescend(h, &ck, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

TEST(MMIO, MemoryFilesAreNotGrowable) {
  char mem[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = mem;
  info.cchBuffer = 8;
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(info.hmmio, h);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 8);
  EXPECT_EQ(mmioSeek(h, 6, SEEK_SET), 6);
  // From position 6 of 8 there is room for two bytes: a partial write returns the count stored,
  // and the next one, with no room at all, returns -1.
  EXPECT_EQ(mmioWrite(h, "XYZ", 3), 2);  // stops at the end
  EXPECT_EQ(mmioWrite(h, "Q", 1), -1);
  EXPECT_EQ(std::string(mem, 8), "abcdefXY");
  char buf[8];
  EXPECT_EQ(mmioSeek(h, 4, SEEK_SET), 4);
  EXPECT_EQ(mmioRead(h, buf, 8), 4);
  EXPECT_EQ(mmioRead(h, buf, 8), 0);
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
  mmioClose(h, 0);

  MMIOINFO empty{};
  empty.fccIOProc = FOURCC_MEM;
  // With neither a buffer nor a size there is nothing to open, and the reason comes back in
  // wErrorRet.
  EXPECT_EQ(mmioOpen(nullptr, &empty, MMIO_READ), nullptr);
  EXPECT_EQ(empty.wErrorRet, MMSYSERR_INVALPARAM);
}

// The buffer window must never show stale bytes: random reads, writes and seeks with
// a tiny buffer agree with a plain byte model, before and after closing.
TEST(MMIO, BufferedAccessMatchesAPlainModel) {
  TempDir dir;
  std::string name = dir.File("r.bin");
  std::vector<unsigned char> model(300);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<unsigned char>(i * 7);
  WriteWholeFile(name, model);

  // The file and the model carry over from one buffer size to the next, so each round starts from
  // what the one before left on disk.
  for (LONG bufferSize : {0, 1, 7, 16, 64}) {
    MMIOINFO info{};
    info.cchBuffer = bufferSize;
    std::vector<char> fname(name.begin(), name.end());
    fname.push_back(0);
    HMMIO h = mmioOpen(fname.data(), &info, MMIO_READWRITE);
    ASSERT_NE(h, nullptr);
    // A fixed seed for each buffer size makes a failing step repeatable.
    std::mt19937 rng(1234 + bufferSize);
    size_t pos = 0;
    for (int step = 0; step < 2000; ++step) {
      int op = int(rng() % 3);
      size_t n = rng() % 40;
      if (op == 0) {
        // The target may lie up to 9 bytes past the end: a read there returns 0, and a write there
        // leaves a gap that must read as zeros.
        pos = rng() % (model.size() + 10);
        ASSERT_EQ(mmioSeek(h, LONG(pos), SEEK_SET), LONG(pos));
      } else if (op == 1) {
        std::vector<char> got(n);
        LONG r = mmioRead(h, got.data(), LONG(n));
        size_t expect = pos >= model.size() ? 0 : std::min(n, model.size() - pos);
        ASSERT_EQ(r, LONG(expect)) << "step " << step;
        if (expect) {
          ASSERT_EQ(0, std::memcmp(got.data(), model.data() + pos, expect)) << "step " << step;
        }
        pos += expect;
      } else {
        std::vector<char> data(n);
        for (auto& c : data) c = char(rng());
        ASSERT_EQ(mmioWrite(h, data.data(), LONG(n)), LONG(n));
        if (pos + n > model.size()) model.resize(pos + n, 0);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n) std::memcpy(model.data() + pos, data.data(), n);
        pos += n;
      }
      // A seek by 0 from the current place reports the position without changing it, so any drift
      // shows at the step that caused it.
      ASSERT_EQ(mmioSeek(h, 0, SEEK_CUR), LONG(pos));
    }
    ASSERT_EQ(mmioSeek(h, 0, SEEK_END), LONG(model.size()));
    ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(ReadWholeFile<std::vector<unsigned char>>(name), model) << "buffer " << bufferSize;
  }
}

TEST(MMIO, ParseExistAndDelete) {
  TempDir dir;
  std::string name = dir.File("x.wav");
  WriteWholeFile(name, Bytes({1, 2, 3}));
  char buf[260];
  // The folder "sub" does not exist, so the path has to be resolved as text; the result replaces
  // the input in the same buffer.
  std::snprintf(buf, sizeof buf, "%s/sub/../x.wav", name.substr(0, name.rfind('/')).c_str());
  EXPECT_NE(mmioOpen(buf, nullptr, MMIO_PARSE), nullptr);
  EXPECT_EQ(std::string(buf), name);

  EXPECT_NE(Open(name, MMIO_EXIST), nullptr);
  EXPECT_NE(Open(name, MMIO_DELETE), nullptr);
  EXPECT_EQ(Open(name, MMIO_EXIST), nullptr);
  MMIOINFO info{};
  std::vector<char> fname(name.begin(), name.end());
  fname.push_back(0);
  EXPECT_EQ(mmioOpen(fname.data(), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
  // An empty file name gives the folder's own path with a slash at the end.
  std::string folder = dir.File("");
  std::vector<char> dname(folder.begin(), folder.end());
  dname.push_back(0);
  EXPECT_EQ(mmioOpen(dname.data(), &info, MMIO_READ), nullptr);  // a folder is no file
  // A FIFO named like a title is refused at once (no writer ever comes), for reading and
  // for writing alike, and so is a device.
  const std::string fifo = dir.File("title.mp3");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, so a missing check would show up here
  // as a hang and not as a wrong result.
  for (const std::string& hostile : {fifo, std::string("/dev/zero")})
    for (DWORD flags : {DWORD(MMIO_READ), DWORD(MMIO_READWRITE)}) {
      MMIOINFO refused{};
      std::vector<char> hname(hostile.begin(), hostile.end());
      hname.push_back(0);
      EXPECT_EQ(mmioOpen(hname.data(), &refused, flags), nullptr) << hostile;
      EXPECT_EQ(refused.wErrorRet, MMIOERR_ACCESSDENIED) << hostile;
    }
}

// Positions past 2 GiB: the 32-bit seek refuses to wrap, the 64-bit one reaches them,
// and a chunk that grew past the 32-bit RIFF size cannot be closed.
TEST(MMIO, PositionsPast2GiB) {
  TempDir dir;
  HMMIO h = Open(dir.File("big.wav"), MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
  const int64_t threeGiB = int64_t(3) << 30;
  EXPECT_EQ(mmioSeek64(h, threeGiB, SEEK_SET), threeGiB);
  // 3 GiB is 3221225472, more than the 2147483647 a LONG can return, so the call fails.
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), -1);
  EXPECT_EQ(mmioSeek64(h, 0, SEEK_CUR), threeGiB);  // the failed seek moved nothing
  EXPECT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
  // The size is the position less the 8 header bytes; 3221225464 still fits an unsigned 32-bit
  // field.
  EXPECT_EQ(riff.cksize, uint32_t(threeGiB - 8));
  // Marked dirty again so that the next ascend has a size to write; 5 GiB less 8 is above
  // 4294967295 and has to be refused.
  riff.dwFlags = MMIO_DIRTY;
  EXPECT_EQ(mmioSeek64(h, int64_t(5) << 30, SEEK_SET), int64_t(5) << 30);
  EXPECT_EQ(mmioAscend(h, &riff, 0), MMIOERR_CANNOTWRITE);
  mmioClose(h, 0);
}

}  // namespace
