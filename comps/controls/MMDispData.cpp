/*
 * Builds, caches and reads a pyramid of waveform extremes for an audio file, so that a view of any
 * width can be drawn without decoding the audio again. BuildDisplayData reduces the audio to a
 * finest level of W entries, then halves level by level down to one entry and writes the header
 * last. A shared cache maps audio names to entries holding the data file's name, a handle and a
 * read window. ReadDisplayData picks the level that suits the zoom, or reads the audio itself when
 * the zoom exceeds the finest level. The cache functions share one recursive lock.
 */
#include "MMDispData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Handles.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "wave/MMPCMSup.h"
#include "win/Files.h"
#include "win/Shared.h"
#include "win/Volumes.h"
#include "winmm/MMTimer.h"

// Stays -1 until a build has completed its finest level, then holds 0 to 32768, the largest
// magnitude found in either channel by the latest such build.
std::atomic<int32_t> DisplayDataPeak{-1};

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kMagic = 2000;
constexpr int32_t kHeader = 24;
constexpr int32_t kWindow = 65536;
constexpr int32_t kOpenLimit = 25;
constexpr int32_t kReadBufferSize = 131064;
const char* const kCreateError = "Unable to create Display Data";
const char* const kReadError = "Could not read Display Data";

// Lock guards all members, ReadBuffer included, and is recursive because the functions below call
// one another while holding it. OpenCount must equal the number of entries whose Handle is not
// negative.
struct TCache {
  std::recursive_mutex Lock;
  std::vector<std::unique_ptr<TDataFile>> Entries;
  int32_t OpenCount = 0;
  std::vector<uint8_t> ReadBuffer = std::vector<uint8_t>(kReadBufferSize);
  ~TCache() {
    for (auto& E : Entries) {
      if (E->Handle >= 0) FileClose(E->Handle);
      GlobalBlockFree(E->Buffer);
    }
  }
};

TCache& Cache() {
  static TCache C;
  return C;
}

// What the layout of one audio file's display data depends on.
struct TGeometry {
  int64_t N = 0;  // sample frames
  int32_t H = 0;  // the finest level
  int64_t W = 0;  // its entries
  int32_t G = 0;  // entry bytes
  int32_t B = 0;  // bytes of a frame of the display format
  bool Stereo = false;
  bool Sixteen = false;
  WAVEFORMATEX Format{};  // the display format
};

// False for audio that has no display data: none, more than two channels, shorter
// than the resolution, or too long for the 32-bit sizes of the file.
bool GeometryOf(TMMEnhancedWave* Wave, TGeometry& G) {
  if (!Wave || !Wave->WaveBlock()) return false;
  const WAVEFORMATEX* F = Wave->GetDisplayFormat();
  const int32_t Rate = Wave->GetSampleRate();
  if (!F || F->nChannels < 1 || F->nChannels > 2 || Rate <= 0) return false;
  G.N = Wave->WaveBlock()->Samples;
  // Ms is the playing time in units of DisplayDataResolution milliseconds. For Ms = 1500 the
  // logarithm is 10.55, so H is 10 and W is 1024; a finest entry therefore spans at least one unit
  // and less than two.
  const long double Ms = (long double)(G.N + 1) / Rate * 1000.0L / DisplayDataResolution;
  if (!(Ms >= 1)) return false;
  const long double H = std::trunc(std::log2(Ms));
  G.Stereo = F->nChannels == 2;
  G.Sixteen = F->wBitsPerSample == 16;
  G.G = G.Stereo ? 8 : 4;
  G.B = (G.Stereo ? 2 : 1) * (G.Sixteen ? 2 : 1);
  if (H < 0 || H > 28) return false;
  G.H = int32_t(H);
  G.W = int64_t(1) << G.H;
  // All levels together need less than 2 * W entries, and offsets and sizes are later kept in 32
  // bits. Mono passes up to H = 27 (8 * 2^27 is 2^30) and fails at 28.
  if (kHeader + 2 * G.G * G.W > INT32_MAX) return false;
  PcmMakeFormat(&G.Format, G.Sixteen ? 16 : 8, F->nChannels, Rate);
  return true;
}

// An 8-bit value on the 16-bit scale.
int16_t Widen(int16_t V) { return int16_t(uint16_t((uint16_t(V) & 0xFF) << 8) ^ 0x8000); }

// One entry (g bytes) of the bytes of whole frames in a format.
void Reduce(const WAVEFORMATEX* F, const void* Data, int32_t Bytes, bool Stereo, uint8_t* Entry) {
  int16_t LF, LS, RF, RS;
  PcmGetMinMax(F, Data, Bytes, LF, LS, RF, RS);
  if (F->wBitsPerSample == 8) {
    LF = Widen(LF);
    LS = Widen(LS);
    RF = Widen(RF);
    RS = Widen(RS);
  }
  // The order left, right, left, right makes a stereo entry look like two 16-bit stereo frames,
  // and a mono entry like two mono frames. BuildDisplayData relies on this to feed stored entries
  // back through this function for the coarser levels.
  if (Stereo) {
    PutLE16(Entry, uint16_t(LF));
    PutLE16(Entry + 2, uint16_t(RF));
    PutLE16(Entry + 4, uint16_t(LS));
    PutLE16(Entry + 6, uint16_t(RS));
  } else {
    PutLE16(Entry, uint16_t(LF));
    PutLE16(Entry + 2, uint16_t(LS));
  }
}

// Widening before the negation matters: -32768 becomes 32768, which does not fit in 16 bits.
int32_t Magnitude(int16_t V) { return V < 0 ? -int32_t(V) : V; }

// Files through the handle calls: the ".SDD" file is made exclusively, never through
// a link.
struct TFile {
  HANDLE H = INVALID_HANDLE_VALUE;
  TFile() = default;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile() { Close(); }
  bool Create(const std::string& Name) {
    // CREATE_NEW fails when the name already exists, so an old data file has to be deleted before
    // this call. Neither this method nor Open closes an earlier handle; call Close first.
    H = CreateFile(Name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                   0, nullptr);
    return H != INVALID_HANDLE_VALUE;
  }
  bool Open(const std::string& Name, DWORD Access) {
    // Read and write sharing lets BuildDisplayData hold a writer and a reader on the same file,
    // and delete sharing lets the file be removed while such a handle is open.
    H = CreateFile(Name.c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                   0, nullptr);
    return H != INVALID_HANDLE_VALUE;
  }
  bool Seek(int64_t Pos) {
    LARGE_INTEGER To;
    To.QuadPart = Pos;
    return SetFilePointerEx(H, To, nullptr, FILE_BEGIN) != 0;
  }
  bool Write(const void* Data, int64_t Bytes) {
    DWORD Done = 0;
    // A short write counts as failure, while zero bytes succeed without a call, which suits a
    // final flush of an empty buffer.
    return Bytes == 0 || (WriteFile(H, Data, DWORD(Bytes), &Done, nullptr) && Done == DWORD(Bytes));
  }
  int32_t Read(void* Data, int32_t Bytes) {
    DWORD Done = 0;
    // -1 means an error and 0 the end of the file; callers stop on both.
    if (!ReadFile(H, Data, DWORD(Bytes), &Done, nullptr)) return -1;
    return int32_t(Done);
  }
  void Close() {
    if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
    H = INVALID_HANDLE_VALUE;
  }
};

// The user's own folder for display data that cannot lie beside their audio.
std::string TempFolder() {
  const std::string Own = PrivateTempFolder("tollimar-displaydata");
  return Own.empty() ? Own : IncludeTrailingPathDelimiter(Own);
}

// The caller holds the cache lock. A second call does nothing, so OpenCount drops once per open
// handle. The buffer stays allocated for reuse, and WindowEnd = -1 makes its old contents count as
// stale.
void CloseEntry(TCache& C, TDataFile* E) {
  if (E->Handle < 0) return;
  FileClose(E->Handle);
  E->Handle = -1;
  E->WindowEnd = -1;
  --C.OpenCount;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Names.

int32_t DisplayDataSize(const std::string& FileName) {
  try {
    TObjectPtr<TMMEnhancedWave> Wave(new TMMEnhancedWave);
    Wave->SetFileName(FileName);
    TGeometry G;
    if (!GeometryOf(Wave.get(), G)) return 0;
    // Entries of all levels including the unused slot 0, without the 24 header bytes. Zero also
    // stands for audio that has no display data or cannot be opened.
    return int32_t(G.G * (G.W * 2));
  } catch (...) {
    return 0;
  }
}

std::string DisplayDataFileName(const std::string& FileName) {
  if (FileName.empty()) return std::string();
  const std::string Full = ExpandFileName(FileName);
  const std::string Folder = ExtractFilePath(Full);
  // The extension is the one at the end of the name, not one in a folder's name.
  const std::string Ext = ExtractFileExt(Full);
  std::string Part = ExtractFileName(Full);
  Part = Part.substr(0, Part.size() - Ext.size());
  // Other extensions are worked into the name so that files differing by extension get separate
  // data: song.wav gives song.SDD, song.mp3 gives songmp3.SDD.
  if (!Ext.empty() && UpperCase(Ext) != ".WAV") Part += Ext.substr(1, 3);
  Part += ".SDD";
  const std::string Temp = TempFolder();
  const UINT Drive = GetDriveType(Folder.c_str());
  const bool Beside = (Drive == DRIVE_FIXED || Drive == DRIVE_REMOTE) && DirectoryIsWritable(Folder) &&
                      EnoughDiskSpace(Full, DisplayDataSize(Full));
  // Data already present in the temporary folder wins over a place beside the audio, so a file
  // built there earlier is found again. Without a temporary folder the audio's folder is used even
  // when it failed the tests above.
  if (Beside && (Temp.empty() || !FileExists(Temp + Part))) return Folder + Part;
  return Temp.empty() ? Folder + Part : Temp + Part;
}

// ---------------------------------------------------------------------------------
// The cache.

TDataFile* FindDisplayData(const std::string& FileName) {
  TCache& C = Cache();
  TGuard G(C.Lock);
  // Names are compared exactly, so two spellings of one path get two entries.
  for (auto& E : C.Entries)
    if (E->FileName == FileName) return E.get();
  return nullptr;
}

TDataFile* AddDisplayData(const std::string& FileName) {
  if (FileName.empty()) return nullptr;
  TCache& C = Cache();
  TGuard G(C.Lock);
  // Each call on a known name takes another reference, to be given back through
  // ReleaseDisplayData; GetDisplayData by contrast takes one only when it creates the entry.
  if (TDataFile* E = FindDisplayData(FileName)) {
    ++E->RefCount;
    return E;
  }
  auto E = std::make_unique<TDataFile>();
  E->FileName = FileName;
  E->DataFileName = DisplayDataFileName(FileName);
  E->RefCount = 1;
  C.Entries.push_back(std::move(E));
  return C.Entries.back().get();
}

TDataFile* AddDisplayDataOfWave(TMMEnhancedWave* Wave) { return Wave ? AddDisplayData(Wave->FileName()) : nullptr; }

TDataFile* GetDisplayData(const std::string& FileName) {
  TGuard G(Cache().Lock);
  if (TDataFile* E = FindDisplayData(FileName)) return E;
  return AddDisplayData(FileName);
}

void ReleaseDisplayData(const std::string& FileName, bool DeleteFile) {
  TCache& C = Cache();
  TGuard G(C.Lock);
  auto It = std::find_if(C.Entries.begin(), C.Entries.end(), [&](auto& E) { return E->FileName == FileName; });
  if (It == C.Entries.end()) return;
  TDataFile* E = It->get();
  // Until the last reference goes, neither the file nor the entry is touched. After it, pointers
  // to this entry that callers still hold are invalid.
  if (--E->RefCount > 0) return;
  CloseEntry(C, E);
  GlobalBlockFree(E->Buffer);
  // The parameter hides the system function of the same name, hence the leading colons.
  if (DeleteFile && !E->DataFileName.empty()) ::DeleteFile(E->DataFileName.c_str());
  C.Entries.erase(It);
}

void RemoveDisplayData(const std::string& FileName) {
  // Releases as often as there are references, so the entry goes whoever still counts on it, and
  // its file is deleted with the last one.
  TGuard G(Cache().Lock);
  while (FindDisplayData(FileName)) ReleaseDisplayData(FileName, true);
}

std::string GetDisplayDataFileName(const std::string& FileName) {
  if (FileName.empty()) return std::string();
  TGuard G(Cache().Lock);
  if (TDataFile* E = FindDisplayData(FileName))
    if (FileExists(E->DataFileName)) return E->DataFileName;
  return DisplayDataFileName(FileName);
}

TDataFile* OpenDisplayData(const std::string& FileName) {
  TCache& C = Cache();
  TGuard G(C.Lock);
  TDataFile* E = GetDisplayData(FileName);
  // Without a data file the entry is still returned, with no open handle; callers must test Handle
  // before reading.
  if (!E || !FileExists(E->DataFileName)) return E;
  if (E->Handle < 0) {
    if (C.OpenCount >= kOpenLimit) {
      // The one read least recently gives up its handle and its buffer.
      const uint32_t Now = timeGetTime();
      TDataFile* Oldest = nullptr;
      for (auto& O : C.Entries)
        if (O->Handle >= 0 && O->LastAccess < Now && (!Oldest || O->LastAccess < Oldest->LastAccess)) Oldest = O.get();
      if (Oldest) {
        CloseEntry(C, Oldest);
        GlobalBlockFree(E->Buffer);
        // The window buffer moves to the new entry instead of being freed and allocated again;
        // clearing the old pointer keeps it with a single owner.
        E->Buffer = Oldest->Buffer;
        Oldest->Buffer = nullptr;
      }
    }
    if (!E->Buffer) E->Buffer = static_cast<uint8_t*>(GlobalBlockAlloc(kWindow));
    E->Handle = FileOpen(E->DataFileName, fmOpenRead | fmShareDenyNone);
    E->WindowEnd = -1;
    E->WindowBytes = 0;
    if (E->Handle >= 0)
      ++C.OpenCount;
    else
      GlobalBlockFree(E->Buffer);
  }
  if (E->Handle >= 0) E->LastAccess = timeGetTime();
  return E;
}

int32_t DisplayDataEntryCount() {
  TGuard G(Cache().Lock);
  return int32_t(Cache().Entries.size());
}

int32_t DisplayDataOpenCount() {
  TGuard G(Cache().Lock);
  return Cache().OpenCount;
}

// ---------------------------------------------------------------------------------
// Checking and building.

bool DisplayDataValid(TMMEnhancedWave* Wave) {
  if (!Wave || Wave->FileName().empty() || !Wave->WaveBlock()) return false;
  std::string Name;
  {
    // The lock covers just the name lookup; the file is examined through a handle of its own,
    // outside the cache's bookkeeping.
    TGuard G(Cache().Lock);
    TDataFile* E = FindDisplayData(Wave->FileName());
    Name = E ? E->DataFileName : DisplayDataFileName(Wave->FileName());
  }
  if (Name.empty() || !FileExists(Name)) return false;
  const int32_t H = FileOpen(Name, fmOpenRead | fmShareDenyNone);
  if (H < 0) return false;
  uint8_t Header[kHeader];
  const int32_t Got = FileRead(H, Header, kHeader);
  FileClose(H);
  if (Got != kHeader) return false;
  // Widened to 64 bits so that doubling it below cannot overflow.
  const int64_t FinestBytes = int32_t(GetLE32(Header + 12));
  // The data is current when the sample count, the audio file's date and the resolution match
  // those stored at build time. The size test catches a file cut off before its finest level
  // ended.
  return int32_t(GetLE32(Header)) == kMagic && GetLE32(Header + 4) == Wave->WaveBlock()->Samples &&
         int32_t(GetLE32(Header + 8)) == FileAge(Wave->FileName()) &&
         int32_t(GetLE32(Header + 16)) == DisplayDataResolution && GetFileSizeByName(Name) >= 2 * FinestBytes;
}

void UpdateDisplayData(TMMEnhancedWave* Wave, TMMGenerateEvent OnProgress) {
  if (!Wave || DisplayDataValid(Wave)) return;
  // Discards the stale file and its entry together, whatever its reference count; the build then
  // registers the name anew.
  RemoveDisplayData(Wave->FileName());
  BuildDisplayData(Wave, OnProgress);
}

void BuildDisplayData(TMMEnhancedWave* Wave, TMMGenerateEvent OnProgress) {
  if (!Wave || Wave->IsEmpty()) return;
  // A private copy: the caller's wave keeps its position, range and unit.
  TObjectPtr<TMMEnhancedWave> T;
  TGeometry Geo;
  try {
    T.reset(new TMMEnhancedWave);
    T->Assign(Wave);
    // The unit is chosen before the range, because the end is given in bytes. Clearing the cut
    // list makes the whole audio count.
    T->SetTimeFormat(tfByte);
    T->SetPlayStart(0);
    T->SetPlayEnd(T->GetDataSize());
    T->SetPosition(0);
    T->SetIOBufferSize(100000);
    T->SetCutList(nullptr);
    T->OpenFile();
  } catch (...) {
    throw EMMWaveError(kCreateError);
  }
  if (!T->CanDecode() || !GeometryOf(T.get(), Geo)) throw EMMWaveError(kCreateError);
  std::string DataName;
  {
    TCache& C = Cache();
    TGuard G(C.Lock);
    TDataFile* E = GetDisplayData(T->FileName());
    if (!E) throw EMMWaveError(kCreateError);
    DataName = E->DataFileName;
    // Closing the cached handle lets the old file be deleted, and marks the window stale so that
    // later reads do not show old data.
    CloseEntry(C, E);
  }
  // Taken before the audio is read, so that a file whose date changes during the build no longer
  // matches the stored value.
  const int32_t Age = FileAge(T->FileName());
  ::DeleteFile(DataName.c_str());
  TFile Out;
  if (DataName.empty() || !Out.Create(DataName)) throw EMMWaveError(kCreateError);
  bool Created = true;
  auto Fail = [&]() {
    Out.Close();
    if (Created) ::DeleteFile(DataName.c_str());
    throw EMMWaveError(kCreateError);
  };
  const int32_t g = Geo.G, B = Geo.B;
  const int64_t N = Geo.N, W = Geo.W;
  // Estimated work in bytes: N * B read and W * g written for the finest level, then nearly 2 * W
  // * g read and W * g written for the coarser ones.
  const int64_t Total = W * 4 * g + N * B;
  int64_t Done = g;
  int32_t Last = -1;
  bool Cancelled = false;
  // Reports a new percentage; true when the caller cancels.
  auto Report = [&](int32_t Percent) {
    Percent = std::min(Percent, 100);
    if (!OnProgress || Percent == Last) return false;
    Last = Percent;
    bool Cancel = false;
    OnProgress(T.get(), Percent, Cancel);
    return Cancel;
  };
  auto Cancel = [&]() {
    Out.Close();
    ::DeleteFile(DataName.c_str());
    Created = false;
    Cancelled = true;
  };

  // The finest level, from the audio.
  const int64_t MaxFrames = (N + W - 1) / W + 1;
  std::vector<uint8_t> ReadBuffer(size_t(std::max<int64_t>(MaxFrames * B, g * 200)));
  std::vector<uint8_t> WriteBuffer(size_t(g) * 8192);
  size_t Used = 0;
  int64_t Written = 0, BytesRead = 0;
  int32_t LeftPeak = 0, RightPeak = 0;
  // Level L occupies entries 2^L to 2^(L+1) - 1, counted from the header's end. With W = 8 the
  // finest level fills 8 to 15, the next 4 to 7, then 2 to 3, then 1. The finest comes first,
  // leaving a gap for the others.
  if (!Out.Seek(kHeader + int64_t(g) * W)) Fail();
  for (int64_t I = 1; I <= W; ++I) {
    // Group ends are computed from the start so that rounding does not add up: N = 10 and W = 4
    // end at frames 2, 5, 7 and 10. Subtracting BytesRead carries a short read over into the next
    // group.
    const int64_t Missing = (I * N / W) * B - BytesRead;
    int64_t Got = 0;
    while (Got < Missing) {
      const int32_t Want = int32_t(std::min<int64_t>(Missing - Got, int64_t(ReadBuffer.size()) - Got));
      if (Want <= 0) break;
      const int32_t K = T->ReadPlayData(ReadBuffer.data() + Got, Want);
      if (K <= 0) break;
      Got += K;
    }
    // The audio ended before its stated length; the entries still due are filled with zeros after
    // the loop.
    if (Got <= 0 && Missing > 0) break;
    BytesRead += Got;
    uint8_t* Entry = WriteBuffer.data() + Used;
    Reduce(&Geo.Format, ReadBuffer.data(), int32_t(Got), Geo.Stereo, Entry);
    // Read back from the entry because Reduce has already put 8-bit values on the 16-bit scale
    // there.
    const int16_t LF = int16_t(GetLE16(Entry)), LS = int16_t(GetLE16(Entry + (Geo.Stereo ? 4 : 2)));
    const int16_t RF = Geo.Stereo ? int16_t(GetLE16(Entry + 2)) : LF;
    const int16_t RS = Geo.Stereo ? int16_t(GetLE16(Entry + 6)) : LS;
    LeftPeak = std::max({LeftPeak, Magnitude(LF), Magnitude(LS)});
    RightPeak = std::max({RightPeak, Magnitude(RF), Magnitude(RS)});
    Used += size_t(g);
    Written += g;
    // Flushes two entries short of the full 8192, so there is room for the next entry at the top
    // of the loop.
    if (Used >= WriteBuffer.size() - 2 * size_t(g)) {
      if (!Out.Write(WriteBuffer.data(), int64_t(Used))) Fail();
      Used = 0;
    }
    Done += Got + g;
    if (Report(int32_t(Done * 100 / Total))) {
      Cancel();
      return;
    }
  }
  if (!Out.Write(WriteBuffer.data(), int64_t(Used))) Fail();
  std::fill(WriteBuffer.begin(), WriteBuffer.end(), 0);
  // The finest level must have its full W entries, since the coarser levels and ReadDisplayData
  // compute their offsets from that size.
  while (Written < g * W) {
    const int64_t Piece = std::min<int64_t>(int64_t(WriteBuffer.size()), g * W - Written);
    if (!Out.Write(WriteBuffer.data(), Piece)) Fail();
    Written += Piece;
  }
  Out.Close();
  DisplayDataPeak = std::max(LeftPeak, RightPeak);

  // The coarser levels, each from the one below.
  TFile Rd;
  if (!Out.Open(DataName, GENERIC_WRITE) || !Rd.Open(DataName, GENERIC_READ)) {
    Rd.Close();
    Fail();
  }
  WAVEFORMATEX Pairs{};
  // Stored entries are 16-bit even for 8-bit audio, so this format replaces the audio's own from
  // here on.
  PcmMakeFormat(&Pairs, 16, Geo.Stereo ? 2 : 1, 44100);
  std::vector<uint8_t> Piece(size_t(g) * 200), Reduced(size_t(g) * 100);
  // Reads level L + 1 and writes level L through two handles. The two ranges do not overlap, and
  // each level is complete before the next pass reads it.
  for (int32_t L = Geo.H - 1; L >= 0; --L) {
    if (!Rd.Seek(kHeader + int64_t(g) * (int64_t(2) << L)) || !Out.Seek(kHeader + int64_t(g) * (int64_t(1) << L))) {
      Rd.Close();
      Fail();
    }
    int64_t Left = int64_t(g) * (int64_t(2) << L);
    while (Left > 0) {
      const int32_t Got = Rd.Read(Piece.data(), int32_t(std::min<int64_t>(int64_t(Piece.size()), Left)));
      if (Got <= 0) break;
      Left -= Got;
      int32_t Made = 0;
      // Two neighbouring entries, 2 * g bytes, become one of g bytes; 200 entries read thus yield
      // at most the 100 that Reduced can hold.
      for (int32_t P = 0; P + 2 * g <= Got; P += 2 * g, Made += g)
        Reduce(&Pairs, Piece.data() + P, 2 * g, Geo.Stereo, Reduced.data() + Made);
      if (!Out.Write(Reduced.data(), Made)) {
        Rd.Close();
        Fail();
      }
      Done += Got + Made;
      if (Report(int32_t(Round((long double)Done * 100 / Total)))) {
        Rd.Close();
        Cancel();
        return;
      }
    }
  }
  // Written last, so a file left behind by an interrupted build lacks its magic number and
  // DisplayDataValid turns it down.
  uint8_t Header[kHeader] = {};
  PutLE32(Header, uint32_t(kMagic));
  PutLE32(Header + 4, uint32_t(N));
  PutLE32(Header + 8, uint32_t(Age));
  PutLE32(Header + 12, uint32_t(g * W));
  PutLE32(Header + 16, uint32_t(DisplayDataResolution));
  PutLE32(Header + 20, 0);
  if (!Out.Seek(0) || !Out.Write(Header, kHeader)) {
    Rd.Close();
    Fail();
  }
  Rd.Close();
  Out.Close();
  // The running count ends slightly below Total, so the closing 100 is reported here if rounding
  // has not produced it already.
  if (!Cancelled && OnProgress && Last < 100) {
    bool Ignored = false;
    OnProgress(T.get(), 100, Ignored);
  }
  T->CloseFile();
}

// ---------------------------------------------------------------------------------
// Reading for a view.

bool ReadDisplayData(TMMEnhancedWave* Wave, int32_t X1, int32_t X2, int32_t B, int32_t A, int16_t* Items) {
  const int64_t Len = int64_t(X2) - X1;
  if (!Wave || Wave->IsEmpty() || Len < 1 || !Items) return false;
  TCache& C = Cache();
  TGuard Guard(C.Lock);
  // Items takes four values per column and must have room for 20 columns more than requested.
  // Columns that get no data below stay zero.
  std::memset(Items, 0, size_t(Len + 20) * 8);
  TGeometry Geo;
  // The whole audio is spread over columns B to A, of which X1 up to but not including X2 are
  // wanted. The result is true on the audio route and false on the stored one, even when that
  // filled Items.
  const int64_t Span = int64_t(A) - B;
  if (!GeometryOf(Wave, Geo) || Span < 1) return false;
  try {
    if (Span > std::max<int64_t>(Geo.W, 1)) {
      // Finer than the finest level: the audio file itself.
      const WAVEFORMATEX* F = Wave->GetDataFormat();
      if (!F || F->wFormatTag != WAVE_FORMAT_PCM || F->nChannels > 2) return true;
      const int32_t H = FileOpen(Wave->FileName(), fmOpenRead | fmShareDenyNone);
      if (H < 0) throw Exception(kReadError);
      const int64_t Fb = std::max(WaveBytesPerSample(F), 1);
      const int64_t DataOffset = Wave->WaveBlock()->DataOffset;
      const int64_t DataEnd = Geo.N * Fb;
      // First byte of a column, on a frame boundary. With B = 0, Span = 2000, N = 88200 and 4-byte
      // frames, column 3 starts at frame 132, byte 528.
      auto Position = [&](int64_t X) { return std::clamp<int64_t>((X - B) * Geo.N / Span, 0, Geo.N) * Fb; };
      const int64_t Range = Position(X2) - Position(X1);
      uint8_t* Buf = C.ReadBuffer.data();
      int64_t Start = 0, Held = 0;
      bool Data = true;
      for (int64_t X = X1; X < X2; ++X) {
        // At least one frame per column, so that neighbouring columns repeat a frame when there
        // are more columns than frames.
        int64_t P0 = Position(X), P1 = std::max(Position(X + 1), P0 + Fb);
        if (P0 >= DataEnd || (X - B) * Geo.N < 0) continue;
        P1 = std::min(P1, DataEnd);
        // Refills when the column is not wholly in the buffer. After a failed or empty read Data
        // stays false, which ends further attempts and leaves the remaining columns zero.
        if ((P1 > Start + Held || P0 < Start) && Data) {
          const int32_t Want = int32_t(std::min<int64_t>(kReadBufferSize, Range + 10 * Fb));
          int32_t Got = -1;
          if (FileSeek(H, DataOffset + P0, 0) == DataOffset + P0) Got = FileRead(H, Buf, Want - Want % int32_t(Fb));
          Data = Got > 0;
          Start = P0;
          Held = std::max(Got, 0);
        }
        const int64_t From = std::max(P0, Start), To = std::min(P1, Start + Held);
        if (To - From < Fb) continue;
        int16_t* Item = Items + (X - X1) * 4;
        int16_t LF, LS, RF, RS;
        PcmGetMinMax(F, Buf + (From - Start), int32_t(To - From), LF, LS, RF, RS);
        if (F->wBitsPerSample == 8) {
          LF = Widen(LF);
          LS = Widen(LS);
          RF = Widen(RF);
          RS = Widen(RS);
        }
        Item[0] = LF;
        Item[1] = RF;
        Item[2] = LS;
        Item[3] = RS;
      }
      FileClose(H);
      return true;
    }
    // The stored levels.
    TDataFile* E = OpenDisplayData(Wave->FileName());
    if (!E) return false;
    if (E->Handle < 0 || !E->Buffer) throw Exception(kReadError);
    const int32_t g = Geo.G;
    // Derived from the file's real size: a stereo file of 16408 bytes has (16408 - 24) / 8 / 2 =
    // 1024 finest entries.
    const int64_t Finest = ((GetFileSizeByName(E->DataFileName) - kHeader) / g) / 2;
    // Finds the smallest power of two above Span: 600 gives level 10 and 1024 entries, 512 also
    // gives 1024. The added half keeps an exact power from being rounded down. The next line caps
    // the count at the finest level.
    const int32_t Level = int32_t(std::trunc(std::log2((long double)Span + 0.5L))) + 1;
    const int64_t Entries = std::min<int64_t>(Level >= 62 ? INT64_MAX : int64_t(1) << Level, Finest);
    if (Entries <= 1) return false;
    for (int64_t X = X1; X < X2; ++X) {
      const int64_t Index = Entries * (X - B) / Span;
      if (Index < 0 || Index >= Entries) continue;
      // A level of n entries starts at entry n. With 1024 entries and Span = 600, column 300 takes
      // index 512, which in stereo lies at (1024 + 512) * 8 = 12288.
      const int64_t Offset = (Entries + Index) * g;
      if (Offset + g >= E->WindowEnd || Offset < int64_t(E->WindowEnd) - E->WindowBytes) {
        // Starting 32768 bytes before the entry puts it near the middle of the 64 KB window, so
        // columns on both sides are served without another read.
        const int64_t From = std::max<int64_t>(Offset - 32768, 0);
        int32_t Got = -1;
        if (FileSeek(E->Handle, kHeader + From, 0) == kHeader + From) Got = FileRead(E->Handle, E->Buffer, kWindow);
        E->WindowBytes = std::max(Got, 0);
        E->WindowEnd = int32_t(std::min<int64_t>(From + E->WindowBytes, INT32_MAX));
      }
      const int64_t At = Offset - (int64_t(E->WindowEnd) - E->WindowBytes);
      // A failed or short read leaves the entry outside the window, and the column keeps its
      // zeros.
      if (At < 0 || At + g > E->WindowBytes) continue;
      const uint8_t* P = E->Buffer + At;
      int16_t* Item = Items + (X - X1) * 4;
      if (Geo.Stereo) {
        for (int32_t K = 0; K < 4; ++K) Item[K] = int16_t(GetLE16(P + 2 * K));
      } else {
        // Mono values go to both channels, so the caller finds the same four-value layout as for
        // stereo.
        Item[0] = Item[1] = int16_t(GetLE16(P));
        Item[2] = Item[3] = int16_t(GetLE16(P + 2));
      }
    }
    return false;
  } catch (const Exception&) {
    throw Exception(kReadError);
  } catch (...) {
    throw Exception(kReadError);
  }
}
