/*
 * Opens disk files and caller-supplied memory blocks behind handles and walks or builds the RIFF
 * chunks in them. mmioOpen wraps either kind in a TMMIOFile; the calls that take a handle turn it
 * back into that object with FileOf and hold its lock while they work on it. Data goes through one
 * movable buffer window, or straight to RawRead and RawWrite when there is no buffer. The chunk
 * calls use the same Seek, Read and Write: mmioCreateChunk writes a header and marks the chunk
 * dirty, the caller writes the data, and mmioAscend measures the position to correct the size.
 */
#include "winmm/MMIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "rtl/LittleEndian.h"

namespace {

// Counts the terminating zero: a full path of 259 characters fits, one of 260 is refused.
constexpr size_t kPathBuffer = 260;  // what callers of MMIO_PARSE provide
// The largest value a 32-bit chunk field holds. Offsets are compared with it in 64 bits before
// they are narrowed to DWORD.
constexpr int64_t kMaxChunkOffset = 0xFFFFFFFFll;

// One open file or memory file. Reads and writes go through one buffer window
// [FBufStart, FBufStart + FBufValid); a dirty window is written back before the
// window moves, on flush and on close.
class TMMIOFile : public TKernelObject {
 public:
  // Taken by the mmio calls around whole sequences of methods. The methods never take it
  // themselves: std::mutex is not recursive, so that would deadlock.
  std::mutex Lock;

  // The object takes over fd and closes it in CloseFile. A buffer size of 0 leaves FBuffer empty,
  // which Read and Write treat as unbuffered.
  static std::shared_ptr<TMMIOFile> OpenFile(int fd, bool writable, size_t buffer) {
    auto f = std::make_shared<TMMIOFile>();
    f->FFd = fd;
    f->FWritable = writable;
    f->FBuffer.resize(buffer);
    return f;
  }

  // Only the pointer is kept, so the caller's memory must outlive the open file. It must not be
  // null, because IsMemory tells the two kinds apart by it.
  static std::shared_ptr<TMMIOFile> OpenMemory(char* data, int64_t size, bool writable) {
    auto f = std::make_shared<TMMIOFile>();
    f->FMem = data;
    f->FMemSize = size;
    f->FWritable = writable;
    return f;
  }

  ~TMMIOFile() override { CloseFile(); }

  // The flush comes first because it still needs the descriptor, which is then closed even if the
  // flush failed. A second call, such as the destructor's after mmioClose, finds nothing left to
  // do.
  bool CloseFile() {
    bool ok = Flush();
    if (FFd >= 0) {
      if (::close(FFd) != 0) ok = false;
      FFd = -1;
    }
    return ok;
  }

  bool IsMemory() const { return FMem != nullptr; }
  int64_t Position() const { return FPos; }

  // Counts bytes that are still only in the window: with 100 bytes on disk and a dirty window of
  // 30 bytes starting at 90, the size is 120.
  int64_t Size() {
    int64_t size = RawSize();
    if (FDirty) size = std::max(size, FBufStart + int64_t(FBufValid));
    return size;
  }

  // After success the window stays valid for later reads. After a failure its bytes are dropped
  // and the write is not tried again.
  bool Flush() {
    if (!FDirty) return true;
    bool ok = RawWrite(FBufStart, FBuffer.data(), FBufValid) == int64_t(FBufValid);
    FDirty = false;
    if (!ok) FBufValid = 0;  // the window no longer mirrors the file
    return ok;
  }

  // The flush must precede assign, which overwrites the buffer with zeros.
  bool SetBufferSize(size_t size) {
    if (!Flush()) return false;
    FBufValid = 0;
    FBuffer.assign(size, 0);
    return true;
  }

  // Moves only the logical position; the window stays where it is until a transfer needs another
  // one. A target past the end is accepted, a negative one fails and leaves the position
  // unchanged.
  int64_t Seek(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = FPos; break;
      case SEEK_END: base = Size(); break;
      default: return -1;
    }
    int64_t pos = base + offset;
    if (pos < 0) return -1;
    FPos = pos;
    return pos;
  }

  // Returns fewer bytes than asked at the end of the file. An error after some bytes were read
  // gives the count so far; -1 means that none were.
  int64_t Read(char* dst, int64_t count) {
    if (count < 0) return -1;
    if (count == 0) return 0;
    if (IsMemory() || FBuffer.empty()) {
      int64_t n = RawRead(FPos, dst, count);
      if (n > 0) FPos += n;
      return n;
    }
    int64_t done = 0;
    while (done < count) {
      // Serves dirty bytes too, so a read sees earlier writes. With a window of 50 bytes at 100, a
      // read of 30 at 140 copies 10 here and goes on at 150 with a new window.
      if (FPos >= FBufStart && FPos < FBufStart + int64_t(FBufValid)) {
        int64_t n = std::min<int64_t>(count - done, FBufStart + int64_t(FBufValid) - FPos);
        std::memcpy(dst + done, FBuffer.data() + (FPos - FBufStart), size_t(n));
        done += n;
        FPos += n;
        continue;
      }
      // The window is about to be moved or bypassed; unwritten bytes would be lost or missed by
      // the raw read.
      if (!Flush()) return done > 0 ? done : -1;
      // A remainder of at least a whole buffer is read directly into the destination. RawRead
      // already repeats short reads, so the loop can end here.
      if (count - done >= int64_t(FBuffer.size())) {
        FBufValid = 0;
        int64_t n = RawRead(FPos, dst + done, count - done);
        if (n < 0) return done > 0 ? done : -1;
        done += n;
        FPos += n;
        break;
      }
      FBufStart = FPos;
      int64_t n = RawRead(FPos, FBuffer.data(), int64_t(FBuffer.size()));
      FBufValid = n > 0 ? size_t(n) : 0;
      if (n < 0) return done > 0 ? done : -1;
      if (n == 0) break;
    }
    return done;
  }

  // Success may only mean that the bytes are in the window; a disk error then shows up in a later
  // flush, in whichever call causes it.
  int64_t Write(const char* src, int64_t count) {
    if (!FWritable || count < 0) return -1;
    if (count == 0) return 0;
    if (IsMemory() || FBuffer.empty()) {
      int64_t n = RawWrite(FPos, src, count);
      if (n > 0) FPos += n;
      return n;
    }
    const int64_t cap = int64_t(FBuffer.size());
    // The write may start at the end of the valid bytes but not beyond, or the gap would hold
    // stale data. With 8000 valid bytes at offset 0 and a capacity of 8192, 192 more fit and 193
    // do not.
    bool inWindow = FPos >= FBufStart && FPos <= FBufStart + int64_t(FBufValid) && FPos + count <= FBufStart + cap;
    if (!inWindow) {
      if (!Flush()) return -1;
      FBufValid = 0;
      if (count >= cap) {
        int64_t n = RawWrite(FPos, src, count);
        if (n > 0) FPos += n;
        return n;
      }
      FBufStart = FPos;
    }
    std::memcpy(FBuffer.data() + (FPos - FBufStart), src, size_t(count));
    FPos += count;
    // The maximum keeps an overwrite in the middle of the window from cutting off the valid bytes
    // after it.
    FBufValid = std::max<size_t>(FBufValid, size_t(FPos - FBufStart));
    FDirty = true;
    return count;
  }

 private:
  int64_t RawSize() const {
    if (IsMemory()) return FMemSize;
    struct stat st;
    if (::fstat(FFd, &st) != 0) return 0;
    return int64_t(st.st_size);
  }

  // pread takes an explicit offset, so the descriptor's own position plays no part and FPos is the
  // only one that counts.
  int64_t RawRead(int64_t pos, char* dst, int64_t count) {
    if (IsMemory()) {
      if (pos >= FMemSize) return 0;
      int64_t n = std::min(count, FMemSize - pos);
      std::memcpy(dst, FMem + pos, size_t(n));
      return n;
    }
    int64_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(FFd, dst + done, size_t(count - done), off_t(pos + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? done : -1;
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  // A memory file is not growable: a write stops at its end.
  int64_t RawWrite(int64_t pos, const char* src, int64_t count) {
    if (count == 0) return 0;
    if (IsMemory()) {
      if (pos >= FMemSize) return -1;
      int64_t n = std::min(count, FMemSize - pos);
      std::memcpy(FMem + pos, src, size_t(n));
      return n;
    }
    int64_t done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(FFd, src + done, size_t(count - done), off_t(pos + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? done : -1;
      }
      done += n;
    }
    return done;
  }

  // -1 for a memory file and after CloseFile.
  int FFd = -1;
  char* FMem = nullptr;
  int64_t FMemSize = 0;
  bool FWritable = false;
  int64_t FPos = 0;
  std::vector<char> FBuffer;
  int64_t FBufStart = 0;
  size_t FBufValid = 0;
  bool FDirty = false;
};

// The shared pointer keeps the object alive to the end of a call even if another thread closes the
// handle meanwhile.
std::shared_ptr<TMMIOFile> FileOf(HMMIO h) { return ReferenceHandleAs<TMMIOFile>(reinterpret_cast<HANDLE>(h)); }

MMRESULT ErrnoToMMIO(int err) {
  switch (err) {
    case ENOENT: return MMIOERR_FILENOTFOUND;
    case ENOTDIR: return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return MMIOERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE: return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM: return MMIOERR_OUTOFMEMORY;
    default: return MMIOERR_CANNOTOPEN;
  }
}

// The absolute, lexically normalised form of a path ("." and ".." resolved, no links
// followed), as the file need not exist yet.
std::string FullPath(const std::string& name) {
  std::string path = name;
  if (path.empty() || path[0] != '/') {
    std::string cwd;
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size())) cwd = buf.data();
    path = cwd + "/" + path;
  }
  // Rebuilds the path part by part: "/a/./b/../c" becomes "/a/c". A ".." at the root is dropped.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string result;
  for (auto& p : parts) result += "/" + p;
  if (result.empty()) result = "/";
  if (!name.empty() && name.back() == '/' && result != "/") result += "/";
  return result;
}

// A non-null answer for the calls that open nothing; it is not a handle to read from or close.
HMMIO Success() { return reinterpret_cast<HMMIO>(intptr_t(1)); }

HMMIO Fail(LPMMIOINFO info, MMRESULT err) {
  if (info) info->wErrorRet = err;
  return nullptr;
}

}  // namespace

// The order of the tests decides when flags are combined: memory file first, then MMIO_PARSE,
// MMIO_EXIST and MMIO_DELETE, and only then a real open.
HMMIO mmioOpen(LPSTR szFilename, LPMMIOINFO lpmmioinfo, DWORD dwOpenFlags) {
  if (lpmmioinfo) lpmmioinfo->wErrorRet = 0;
  const DWORD mode = dwOpenFlags & MMIO_RWMODE;
  // MMIO_CREATE implies write access, even with the access mode left at MMIO_READ.
  const bool writable = mode == MMIO_WRITE || mode == MMIO_READWRITE || (dwOpenFlags & MMIO_CREATE);

  if (lpmmioinfo && lpmmioinfo->fccIOProc == FOURCC_MEM) {
    if (!lpmmioinfo->pchBuffer || lpmmioinfo->cchBuffer <= 0) return Fail(lpmmioinfo, MMSYSERR_INVALPARAM);
    auto file = TMMIOFile::OpenMemory(lpmmioinfo->pchBuffer, lpmmioinfo->cchBuffer, writable);
    HMMIO h = reinterpret_cast<HMMIO>(CreateHandle(file));
    lpmmioinfo->hmmio = h;
    return h;
  }

  if (!szFilename) return Fail(lpmmioinfo, MMIOERR_FILENOTFOUND);

  if (dwOpenFlags & MMIO_PARSE) {
    std::string full = FullPath(szFilename);
    if (full.size() + 1 > kPathBuffer) return Fail(lpmmioinfo, MMIOERR_PATHNOTFOUND);
    std::memcpy(szFilename, full.c_str(), full.size() + 1);
    return Success();
  }
  if (dwOpenFlags & MMIO_EXIST) {
    struct stat st;
    if (::stat(szFilename, &st) == 0 && S_ISREG(st.st_mode)) return Success();
    return Fail(lpmmioinfo, MMIOERR_FILENOTFOUND);
  }
  if (dwOpenFlags & MMIO_DELETE) {
    if (::unlink(szFilename) == 0) return Success();
    return Fail(lpmmioinfo, ErrnoToMMIO(errno));
  }

  int flags = O_CLOEXEC;
  if (dwOpenFlags & MMIO_CREATE)
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  else
    flags |= writable ? O_RDWR : O_RDONLY;
  // A FIFO or a device named like a title must not hold the open until its other end
  // comes: it is opened without waiting and refused, as anything but a regular file is.
  int fd = ::open(szFilename, flags | O_NONBLOCK, 0666);
  if (fd < 0) return Fail(lpmmioinfo, ErrnoToMMIO(errno));
  // Checks the descriptor and not the name, so the answer is about the very file that was opened.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(lpmmioinfo, MMIOERR_ACCESSDENIED);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // A size given by the caller wins over MMIO_ALLOCBUF; with neither, the file is unbuffered.
  size_t buffer = 0;
  if (lpmmioinfo && lpmmioinfo->cchBuffer > 0)
    buffer = size_t(lpmmioinfo->cchBuffer);
  else if (dwOpenFlags & MMIO_ALLOCBUF)
    buffer = MMIO_DEFAULTBUFFER;
  auto file = TMMIOFile::OpenFile(fd, writable, buffer);
  HMMIO h = reinterpret_cast<HMMIO>(CreateHandle(file));
  if (lpmmioinfo) lpmmioinfo->hmmio = h;
  return h;
}

HMMIO mmioOpenA(LPSTR szFilename, LPMMIOINFO lpmmioinfo, DWORD dwOpenFlags) {
  return mmioOpen(szFilename, lpmmioinfo, dwOpenFlags);
}

// Waits for a running call through the lock, then closes the file itself so that a failed last
// write can be reported. The handle is released in either case.
MMRESULT mmioClose(HMMIO hmmio, UINT) {
  auto f = FileOf(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  bool ok;
  {
    std::lock_guard<std::mutex> guard(f->Lock);
    ok = f->CloseFile();
  }
  CloseHandle(reinterpret_cast<HANDLE>(hmmio));
  return ok ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

LONG mmioRead(HMMIO hmmio, char* pch, LONG cch) {
  auto f = FileOf(hmmio);
  if (!f || cch < 0 || (!pch && cch > 0)) return -1;
  std::lock_guard<std::mutex> guard(f->Lock);
  return LONG(f->Read(pch, cch));
}

LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch) {
  auto f = FileOf(hmmio);
  if (!f || cch < 0 || (!pch && cch > 0)) return -1;
  std::lock_guard<std::mutex> guard(f->Lock);
  return LONG(f->Write(pch, cch));
}

int64_t mmioSeek64(HMMIO hmmio, int64_t Offset, int Origin) {
  auto f = FileOf(hmmio);
  if (!f) return -1;
  std::lock_guard<std::mutex> guard(f->Lock);
  return f->Seek(Offset, Origin);
}

// Seeks first and goes back if the result exceeds 0x7FFFFFFF, so a failed call leaves the position
// as it was.
LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
  auto f = FileOf(hmmio);
  if (!f) return -1;
  std::lock_guard<std::mutex> guard(f->Lock);
  int64_t old = f->Position();
  int64_t pos = f->Seek(lOffset, iOrigin);
  if (pos > 0x7FFFFFFF) {
    f->Seek(old, SEEK_SET);
    return -1;
  }
  return LONG(pos);
}

MMRESULT mmioFlush(HMMIO hmmio, UINT) {
  auto f = FileOf(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> guard(f->Lock);
  return f->Flush() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

MMRESULT mmioSetBuffer(HMMIO hmmio, LPSTR, LONG cchBuffer, UINT) {
  auto f = FileOf(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (cchBuffer < 0) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(f->Lock);
  if (f->IsMemory()) return MMSYSERR_NOERROR;  // the memory is the buffer
  return f->SetBufferSize(size_t(cchBuffer)) ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

// Searches forward from the current position. On a match the position is just past the header, at
// start + 8, or start + 12 for RIFF and LIST, whose type has been read. When nothing matches, lpck
// is unchanged but the position has moved.
MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO lpck, const MMCKINFO* lpckParent, UINT wFlags) {
  auto f = FileOf(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!lpck) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(f->Lock);
  const FOURCC wantId = lpck->ckid;
  const FOURCC wantType = lpck->fccType;
  const int64_t parentEnd = lpckParent ? int64_t(lpckParent->dwDataOffset) + lpckParent->cksize : -1;
  for (;;) {
    const int64_t start = f->Position();
    // A whole 8-byte header must fit before the parent's end.
    if (lpckParent && start + 8 > parentEnd) return MMIOERR_CHUNKNOTFOUND;
    if (start + 8 > kMaxChunkOffset) return MMIOERR_CHUNKNOTFOUND;
    unsigned char head[12];
    if (f->Read(reinterpret_cast<char*>(head), 8) != 8) return MMIOERR_CHUNKNOTFOUND;
    const FOURCC id = GetLE32(head);
    const DWORD size = GetLE32(head + 4);
    FOURCC type = 0;
    if (id == FOURCC_RIFF || id == FOURCC_LIST) {
      if (f->Read(reinterpret_cast<char*>(head + 8), 4) != 4) return MMIOERR_CHUNKNOTFOUND;
      type = GetLE32(head + 8);
    }
    bool match;
    if (wFlags & MMIO_FINDCHUNK)
      match = id == wantId;
    else if (wFlags & MMIO_FINDRIFF)
      match = id == FOURCC_RIFF && type == wantType;
    else if (wFlags & MMIO_FINDLIST)
      match = id == FOURCC_LIST && type == wantType;
    else
      match = true;
    if (match) {
      lpck->ckid = id;
      lpck->cksize = size;
      lpck->fccType = type;
      // Points just after the size field for RIFF and LIST too, so their cksize includes the 4
      // type bytes.
      lpck->dwDataOffset = DWORD(start + 8);
      lpck->dwFlags = 0;
      return MMSYSERR_NOERROR;
    }
    // Chunks start on even offsets: from a chunk at 12 with 5 data bytes, the next header is at 12
    // + 8 + 5 + 1 = 26.
    if (f->Seek(start + 8 + int64_t(size) + (size & 1), SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
  }
}

MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO lpck, UINT) {
  auto f = FileOf(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!lpck) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(f->Lock);
  const int64_t dataOffset = lpck->dwDataOffset;
  // The chunk is taken to end at the current position, so the caller must be at the end of its
  // data. With data at 20 and the position at 25, size 5 is written at 16 and a pad byte at 25.
  if (lpck->dwFlags & MMIO_DIRTY) {
    const int64_t size = f->Position() - dataOffset;
    // A RIFF size is 32-bit: a chunk that grew past it cannot be closed.
    if (size < 0 || size > kMaxChunkOffset) return MMIOERR_CANNOTWRITE;
    unsigned char word[4];
    PutLE32(word, DWORD(size));
    if (f->Seek(dataOffset - 4, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
    if (f->Write(reinterpret_cast<char*>(word), 4) != 4) return MMIOERR_CANNOTWRITE;
    lpck->cksize = DWORD(size);
    if (size & 1) {
      const char pad = 0;
      if (f->Seek(dataOffset + size, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
      if (f->Write(&pad, 1) != 1) return MMIOERR_CANNOTWRITE;
    }
    lpck->dwFlags &= ~MMIO_DIRTY;
  }
  // The pad byte is skipped but not counted in cksize.
  const int64_t end = dataOffset + int64_t(lpck->cksize) + (lpck->cksize & 1);
  if (f->Seek(end, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
  return MMSYSERR_NOERROR;
}

// Writes the caller's cksize as a provisional value and leaves the position where the data begins.
// The dirty mark makes mmioAscend replace the size.
MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO lpck, UINT wFlags) {
  auto f = FileOf(hmmio);
  if (!f) return MMSYSERR_INVALHANDLE;
  if (!lpck) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(f->Lock);
  if (wFlags & MMIO_CREATERIFF) lpck->ckid = FOURCC_RIFF;
  if (wFlags & MMIO_CREATELIST) lpck->ckid = FOURCC_LIST;
  const int64_t start = f->Position();
  if (start + 8 > kMaxChunkOffset) return MMIOERR_CANNOTWRITE;
  unsigned char head[12];
  PutLE32(head, lpck->ckid);
  PutLE32(head + 4, lpck->cksize);
  int n = 8;
  if (lpck->ckid == FOURCC_RIFF || lpck->ckid == FOURCC_LIST) {
    PutLE32(head + 8, lpck->fccType);
    n = 12;
  }
  if (f->Write(reinterpret_cast<char*>(head), n) != n) return MMIOERR_CANNOTWRITE;
  lpck->dwDataOffset = DWORD(start + 8);
  lpck->dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioRename(LPCSTR szFilename, LPCSTR szNewFilename, const MMIOINFO*, DWORD) {
  if (!szFilename || !szNewFilename || !*szFilename || !*szNewFilename) return MMSYSERR_INVALPARAM;
  if (::rename(szFilename, szNewFilename) != 0) return ErrnoToMMIO(errno);
  return MMSYSERR_NOERROR;
}

// "fmt" gives 'f', 'm', 't' and a blank; a null string gives four blanks. Only a to z are
// upper-cased.
FOURCC mmioStringToFOURCC(LPCSTR sz, UINT wFlags) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && sz && sz[i]; ++i) {
    c[i] = sz[i];
    if ((wFlags & MMIO_TOUPPER) && c[i] >= 'a' && c[i] <= 'z') c[i] = char(c[i] - 'a' + 'A');
  }
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}
