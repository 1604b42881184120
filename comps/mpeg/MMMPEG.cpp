/*
 * Wraps an MPEG decoder handle in an object and puts that object behind a file component that
 * delivers PCM buffers. Opening a file makes the decoder call back, which refreshes the cached
 * stream facts and the output format and passes the change on to the component. Opened starts the
 * decoder, Started seeks to the remembered position, BufferLoad then reads decoded data, and
 * Stopped and Closed undo these steps in reverse. Separate functions probe a file, or read its
 * facts, through a temporary handle.
 */
#include "MMMPEG.h"

#include <atomic>
#include <cmath>

#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "rtl/TypInfo.h"
#include "wave/MMWaveIO.h"

namespace {

// The stream's facts, shown by the decoder object and by the file; written values of the
// read-only ones are ignored (the stream has them).
template <typename T, typename M>
void PublishStreamShape(TPublisher<T>& P, M Mpeg) {
  const auto Ignore = [](T*, int32_t) {};
  P.Enum(
      "Version", [Mpeg](T* O) { return Mpeg(O)->Version(); }, Ignore, {"v2LSF", "v1"}, "TMpegVersion");
  P.Integer(
      "Layer", [Mpeg](T* O) { return Mpeg(O)->Layer(); }, Ignore);
  P.Enum(
      "Mode", [Mpeg](T* O) { return Mpeg(O)->Mode(); }, Ignore,
      {"smStereo", "smJointStereo", "smDualChannel", "smSingleChannel"}, "TSampleMode");
}

template <typename T, typename M>
void PublishStreamLength(TPublisher<T>& P, M Mpeg) {
  const auto Ignore = [](T*, int32_t) {};
  P.Integer(
      "Frames", [Mpeg](T* O) { return Mpeg(O)->Frames(); }, Ignore);
  P.Integer(
      "Time", [Mpeg](T* O) { return Mpeg(O)->Time(); }, Ignore);
  P.Enum(
      "ChannelMode", [Mpeg](T* O) { return Mpeg(O)->ChannelMode(); },
      [Mpeg](T* O, TChannelMode V) { Mpeg(O)->SetChannelMode(V); }, {"cmLeft", "cmRight", "cmBoth", "cmDownMix"},
      "TChannelMode");
  P.Boolean(
      "Exactposition", [Mpeg](T* O) { return Mpeg(O)->Exactposition(); },
      [Mpeg](T* O, bool V) { Mpeg(O)->SetExactposition(V); });
}

}  // namespace

MM_IMPLEMENT_CLASS_PUBLISHED(TMMMpeg, P) {
  using M = TMMMpeg;
  // The shared helpers reach the decoder object through this function. Here it is the published
  // object itself; for the file component it is the inner one.
  const auto Self = [](M* O) { return O; };
  P.Integer("TrailingHeader", &M::TrailingHeader, &M::SetTrailingHeader);
  P.String("FileName", &M::FileName, &M::SetFileName);
  PublishStreamShape(P, Self);
  P.Integer("BitRate", &M::BitRate, &M::SetReadOnlyValue);
  P.Integer("SampleRate", &M::SampleRate, &M::SetReadOnlyValue);
  PublishStreamLength(P, Self);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMMPEGFile, P) {
  using F = TMMMPEGFile;
  const auto Inner = [](F* O) { return O->Mpeg(); };
  P.Object("Output", &F::GetOutput, &F::SetOutput);
  P.String("FileName", &F::GetFileName, &F::SetFileName);
  P.Boolean("Enabled", &F::GetEnabled, &F::SetEnabled).Default(1);
  P.Integer("BitRate", &F::GetBitRate, &F::SetReadOnlyValue);
  P.Integer("SampleRate", &F::GetSampleRate, &F::SetReadOnlyValue);
  P.Integer("Channels", &F::GetChannels);
  P.Integer("TrailingHeader", &F::GetTrailingHeader, &F::SetTrailingHeader);
  PublishStreamShape(P, Inner);
  P.Integer("PlayBackRate", &F::PlayBackRate, &F::SetReadOnlyValue);
  PublishStreamLength(P, Inner);
}

// clang-format off
const char* const MpegGenres[126] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
    "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
    "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
    "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alt. Rock",
    "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult",
    "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
    "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing", "Fusion", "Bebob", "Latin",
    "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson",
    "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall"};
// clang-format on

std::string MpegGenreName(int32_t Genre) { return Genre >= 0 && Genre <= 125 ? MpegGenres[Genre] : std::string(); }

namespace {

// When set, TMMMPEGFile::CanOpenFile also considers names ending in .wav.
std::atomic<bool> PlayerBuild{false};

// A tag field: cut at its first zero byte, read as Windows-1252, trimmed of blanks and
// control characters at both ends.
std::string TagText(const uint8_t* P, size_t N) {
  // A completely filled field has no closing zero, so N bounds the search as well.
  size_t len = 0;
  while (len < N && P[len]) ++len;
  size_t from = 0, to = len;
  while (from < to && P[from] <= ' ') ++from;
  while (to > from && P[to - 1] <= ' ') --to;
  return Win1252ToUtf8(std::string_view(reinterpret_cast<const char*>(P + from), to - from));
}

}  // namespace

void SetMpegPlayerBuild(bool Value) { PlayerBuild = Value; }
bool MpegPlayerBuild() { return PlayerBuild; }

// ---------------------------------------------------------------------------------

TMMMpeg::TMMMpeg(bool InfoOnly) {
  // The handle keeps this object's address for its callback, so the object must stay where it is
  // until MpegFree.
  FHandle = MpegCreate(InfoOnly, &TMMMpeg::Notify, this);
  if (!FHandle) throw EMMMpegError(MpegErrorText(MPEG_ERR_INIT));
}

TMMMpeg::~TMMMpeg() {
  // An exception must not leave the destructor, and the handle has to be freed even when stopping
  // fails.
  try {
    Stop();
  } catch (...) {
  }
  MpegFree(FHandle);
}

void TMMMpeg::Notify(HMPEG, void* Owner) { static_cast<TMMMpeg*>(Owner)->Changed(); }

void TMMMpeg::Error(int32_t Code, const std::string& Suffix) {
  // Only codes from 0 down to -10 are looked up; for others the message is the suffix alone.
  const std::string text = Code <= 0 && Code >= -10 ? MpegErrorText(Code) : std::string();
  throw EMMMpegError(text + Suffix);
}

void TMMMpeg::Check(int32_t Code) {
  if (Code != 0) Error(Code);
}

// The facts and the format are renewed before the inherited call, so that whoever it informs
// already reads the new values. An empty stream resets the facts to their defaults.
void TMMMpeg::Changed() {
  if (!MpegIsEmpty(FHandle)) {
    Check(MpegGetInfo(FHandle, FInfo));
    UpdateFormat();
  } else {
    FInfo = TMpegStreamInfo();
  }
  inherited::Changed();
}

void TMMMpeg::UpdateFormat() {
  if (IsEmpty()) return;
  // Every channel mode but cmBoth yields one channel. A 44100 Hz stereo stream gives 4 bytes per
  // sample frame and 176400 bytes per second with cmBoth, and 2 and 88200 with cmDownMix.
  const WORD channels = (FInfo.Mode == smSingleChannel || ChannelMode() != cmBoth) ? 1 : 2;
  FFormat = WAVEFORMATEX{WAVE_FORMAT_PCM,
                         channels,
                         DWORD(FInfo.SampleRate),
                         DWORD(FInfo.SampleRate) * channels * 2,
                         WORD(channels * 2),
                         16,
                         0};
}

std::string TMMMpeg::FileName() { return MpegGetFileName(FHandle); }

// Stops decoding before another file is opened. The cached facts are not read here; that happens
// in Changed when the decoder calls Notify.
void TMMMpeg::SetFileName(const std::string& Value) {
  Stop();
  Check(MpegOpenFile(FHandle, Value));
}

void TMMMpeg::SetTrailingHeader(int32_t Value) {
  if (Value == FTrailingHeader) return;
  FTrailingHeader = Value;
  MpegSetTrailingHeader(FHandle, Value);
}

void TMMMpeg::SetExactposition(bool Value) {
  FExactposition = Value;
  MpegSetExactPosition(FHandle, Value);
}

// An empty stream reports v1; otherwise a nonzero version field means v1 and zero means v2LSF.
TMpegVersion TMMMpeg::Version() const { return IsEmpty() ? v1 : (FInfo.Version ? v1 : v2LSF); }
int32_t TMMMpeg::Layer() const { return IsEmpty() ? 0 : FInfo.Layer; }
TSampleMode TMMMpeg::Mode() const { return IsEmpty() ? smStereo : TSampleMode(FInfo.Mode); }
int32_t TMMMpeg::BitRate() const { return IsEmpty() ? 0 : FInfo.BitRate; }
int32_t TMMMpeg::SampleRate() const { return IsEmpty() ? 0 : FInfo.SampleRate; }
int32_t TMMMpeg::Frames() const { return IsEmpty() ? 0 : FInfo.Frames; }
int32_t TMMMpeg::Time() const { return IsEmpty() ? 0 : FInfo.Length; }

TChannelMode TMMMpeg::ChannelMode() const {
  // The value returned if the decoder call leaves it unset.
  TChannelMode m = cmBoth;
  MpegGetChannelMode(FHandle, m);
  return m;
}

void TMMMpeg::SetChannelMode(TChannelMode Value) {
  // The mode decides the number of output channels, so it may not change while data in the present
  // format is being read.
  if (FStarted) throw EMMMpegError(LoadLibStr(60));
  MpegSetChannelMode(FHandle, Value);
  UpdateFormat();
}

// Unlike Stop, this calls the decoder's stop even when FStarted is not set, and then lets go of
// the file.
void TMMMpeg::Close() {
  MpegStop(FHandle);
  FStarted = false;
  MpegCloseFile(FHandle);
}

bool TMMMpeg::IsEmpty() const { return MpegIsEmpty(FHandle); }
bool TMMMpeg::IsEOF() const { return MpegIsEOF(FHandle); }
WAVEFORMATEX* TMMMpeg::WaveFormat() { return IsEmpty() ? nullptr : &FFormat; }

int32_t TMMMpeg::GetBlockSize() {
  if (IsEmpty()) return 0;
  // The PCM size of one frame, cut down to a multiple of four bytes. For 1152 samples at 44100 Hz
  // in stereo, 176400 bytes per second times 26.122 ms rounds to 4608.
  return int32_t(std::lround(double(FFormat.nAvgBytesPerSec) * FInfo.FrameDuration / 1000.0)) & ~3;
}

void TMMMpeg::Start() {
  // An empty stream is passed over without an error, so callers have to look at IsStarted to learn
  // whether decoding began.
  if (IsEmpty() || FStarted) return;
  Check(MpegStart(FHandle));
  FStarted = true;
}

void TMMMpeg::Stop() {
  if (!FStarted) return;
  FStarted = false;
  MpegStop(FHandle);
}

void TMMMpeg::Rewind() {
  if (FStarted) Check(MpegRewind(FHandle));
}

void TMMMpeg::Abort() {
  if (FStarted) MpegAbort(FHandle);
}

int32_t TMMMpeg::Read(void* Dest, int32_t Count) {
  if (!FStarted) return 0;
  const int32_t n = MpegRead(FHandle, Dest, Count);
  // Negative results are error codes and become exceptions, so callers see only byte counts, with
  // 0 also for a decoder that is not started.
  if (n < 0) Error(n);
  return n;
}

void TMMMpeg::SetPosition(int32_t Frame) {
  // Started, the decoder begins two frames early so that layer III has its reservoir and
  // overlap filled when the wanted frame comes. A lead frame whose main data reaches
  // before the seek gives no samples, and the block read after it would then swallow the
  // wanted frame: the seek starts earlier again until the reads end on it.
  const int32_t block = GetBlockSize();
  // The block size is 0 for an empty stream; the minimum keeps the vector's pointer usable.
  std::vector<uint8_t> scratch(size_t(std::max(block, 4)));
  for (int32_t lead = 2; lead <= 6; lead += 2) {
    // For frame 100 the tries start at 98, 96 and 94; for frame 1 the start is held at 0.
    const int32_t target = FStarted ? std::max(0, Frame - lead) : Frame;
    const int32_t e = MpegSeek(FHandle, target);
    if (e != 0) Error(e, ": " + std::to_string(Frame));
    // Without a running decoder nothing can be read ahead, so the plain seek is the whole job.
    if (!FStarted) return;
    // The limit of ten reads and the end-of-file test keep this from looping when the position
    // does not advance.
    for (int i = 0; i < 10 && MpegGetPosition(FHandle) < Frame && !MpegIsEOF(FHandle); ++i)
      if (MpegRead(FHandle, scratch.data(), block) < 0) break;
    // Done when the reads did not pass the wanted frame. From frame 0 there is no earlier start to
    // try, so that result is accepted too.
    if (MpegGetPosition(FHandle) <= Frame || MpegIsEOF(FHandle) || target == 0) return;
  }
}

int32_t TMMMpeg::GetPosition() { return MpegGetPosition(FHandle); }

void TMMMpeg::SetTimePosition(int32_t Ms) {
  // Guards the division; without a known frame length the call does nothing.
  if (FInfo.FrameDuration <= 0) return;
  // Rounds to the nearest frame: with frames of 26.122 ms, 1000 ms becomes frame 38, which
  // GetTimePosition reports as 993 ms.
  SetPosition(int32_t(std::lround(Ms / FInfo.FrameDuration)));
}

int32_t TMMMpeg::GetTimePosition() { return int32_t(std::lround(GetPosition() * FInfo.FrameDuration)); }

void TMMMpeg::BuildSeekTable(bool Write, void* UserArg, TMpegProgress Progress) {
  if (IsEmpty()) return;
  Check(MpegBuildSeekTable(FHandle, Write, UserArg, Progress));
  // FInfo is a copy, so it is fetched again to take in what the pass over the file found out.
  Check(MpegGetInfo(FHandle, FInfo));
}

void TMMMpeg::Scan(void* UserArg, TMpegScanProgress Progress) {
  if (IsEmpty()) return;
  Check(MpegScan(FHandle, UserArg, Progress));
  Check(MpegGetInfo(FHandle, FInfo));
}

void TMMMpeg::ScanToCopy(const std::string& CopyFolder, void* UserArg, TMpegProgress Progress, TMpegHookProc HookProc) {
  if (IsEmpty()) return;
  Check(MpegScanToCopy(FHandle, CopyFolder, UserArg, HookProc, Progress));
}

// Returns false and leaves Tag untouched when the stream is empty or has no tag. Otherwise Tag is
// cleared first, so no field of an earlier file remains.
bool TMMMpeg::GetTagInfo(VIRurer::TTAGInfo& Tag) {
  if (IsEmpty()) return false;
  uint8_t t[128];
  if (!MpegReadID3v1(FHandle, t)) return false;
  Tag = VIRurer::TTAGInfo();
  Tag.Title = TagText(t + 3, 30);
  Tag.Artist = TagText(t + 33, 30);
  Tag.Album = TagText(t + 63, 30);
  Tag.Year = TagText(t + 93, 4);
  // Only 28 bytes, which keeps the two bytes tested for the track number out of the comment.
  Tag.Comment = TagText(t + 97, 28);
  // ID3v1.1 keeps the track in byte 126 behind a zero byte; other tags have none.
  Tag.Track = (t[125] == 0 && t[126] != 0) ? t[126] : 0;
  Tag.Genre = t[127];
  // The number is kept as read, while the name is empty for values above 125.
  Tag.GenreName = MpegGenreName(t[127]);
  Tag.Flags = 0;
  return true;
}

// Takes over settings, file and position, but not the running state: the copy is left stopped. A
// null source just closes this stream and reports the change.
void TMMMpeg::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TMMMpeg*>(Source);
  if (!Source || src) {
    Close();
    if (!src) {
      Changed();
      return;
    }
    SetTrailingHeader(src->TrailingHeader());
    SetFileName(src->FileName());
    // SetChannelMode throws on a started decoder; Close above has cleared that state.
    SetChannelMode(src->ChannelMode());
    // Needs the file to be open already, so it comes last.
    SetPosition(src->GetPosition());
    return;
  }
  inherited::Assign(Source);
}

// ---------------------------------------------------------------------------------

namespace {

// The format tag of a RIFF WAVE file; -1 when the name is no such file.
int32_t WaveFormatTag(const std::string& Name) {
  TWaveFileBlock* block = nullptr;
  if (WaveOpenFile(block, Name.c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE) != WAVEERR_NOERROR) return -1;
  const int32_t tag = block->Format.wFormatTag;
  WaveCloseFile(block);
  return tag;
}

// Such names do not stand for files on disk, so the callers skip the existence and wave checks for
// them. The prefix is matched without regard to case.
bool IsMemoryName(const std::string& Name) {
  const std::string upper = UpperCase(Name);
  return upper.rfind("RESOURCE://", 0) == 0 || upper.rfind("POINTER://", 0) == 0;
}

}  // namespace

bool MpegCanOpenFile(const std::string& Name, TMpegHookProc HookProc, void* HookData, bool HookMode) {
  try {
    if (!IsMemoryName(Name) && !(FileExists(Name))) return false;
    if (!IsMemoryName(Name)) {
      const int32_t tag = WaveFormatTag(Name);
      // A wave file is judged by its format tag alone and is not opened by the decoder. Anything
      // that is not a wave file goes on to the trial below.
      if (tag >= 0) return tag == 0x50 || tag == 0x55;
    }
    HMPEG h = MpegCreate(true, nullptr, nullptr);
    if (!h) return false;
    if (HookProc) {
      MpegSetHook(h, HookProc, HookData);
      MpegSetHookMode(h, HookMode);
    }
    const bool ok = MpegOpenFile(h, Name) == 0 && !MpegIsEmpty(h);
    MpegFree(h);
    return ok;
  } catch (...) {
    // A probe answers no instead of passing an exception on.
    return false;
  }
}

bool MpegGetFileInfo(const std::string& Name, TMpegStreamInfo& Info, bool Scan, bool HookMode, void* HookData,
                     TMpegHookProc HookProc) {
  try {
    if (!IsMemoryName(Name) && !FileExists(Name)) return false;
    if (!IsMemoryName(Name)) {
      const int32_t tag = WaveFormatTag(Name);
      // Unlike in MpegCanOpenFile, a wave file with an accepted tag goes on to the decoder,
      // because its facts are needed.
      if (tag >= 0 && tag != 0x50 && tag != 0x55) return false;
    }
    HMPEG h = MpegCreate(true, nullptr, nullptr);
    if (!h) return false;
    if (HookProc) {
      MpegSetHook(h, HookProc, HookData);
      MpegSetHookMode(h, HookMode);
    }
    bool ok = false;
    // Opening is not enough here: decoding must also start before the facts are taken.
    if (MpegOpenFile(h, Name) == 0 && !MpegIsEmpty(h) && MpegStart(h) == 0) {
      MpegStop(h);
      ok = MpegGetInfo(h, Info) == 0;
      // The slow pass runs only when asked for, when no bit rate is known and when no seek table
      // file exists yet. The facts are read again afterwards, since the table can add to them.
      if (ok && Scan && Info.BitRate == 0 && !FileExists(MpegSeekTableName(Name))) {
        MpegBuildSeekTable(h, true, nullptr, nullptr);
        ok = MpegGetInfo(h, Info) == 0;
      }
    }
    MpegFree(h);
    return ok;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------------

TMMMPEGFile::TMMMPEGFile(TComponent* AOwner) : TMMCustomFile(AOwner) {
  // In the form designer the decoder is created for information only.
  FMpeg = new TMMMpeg(ComponentState().Contains(csDesigning));
  FMpeg->OnChange = TNotifyEvent(this, &TMMMPEGFile::FormatChanged);
}

TMMMPEGFile::~TMMMPEGFile() {
  try {
    // Closed still uses the decoder, so it runs before the delete.
    Closed();
  } catch (...) {
  }
  delete FMpeg;
}

void TMMMPEGFile::FormatChanged(TObject*) {
  // For an empty stream this hands on a null format.
  SetPWaveFormat(FMpeg->WaveFormat());
  Changed();
}

bool TMMMPEGFile::CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData, uint8_t HookMode) {
  const std::string ext = UpperCase(ExtractFileExt(Name));
  // The stand-alone player also takes wave files that hold MPEG data.
  const bool wave = MpegPlayerBuild() && ext == ".WAV";
  // A name without an extension is not refused here; its contents decide.
  if (!ext.empty() && !wave && !AudioFileExtensionMatches(Name, GetExtensions())) return false;
  return MpegCanOpenFile(Name, reinterpret_cast<TMpegHookProc>(HookProc), HookData, HookMode != 0);
}

bool TMMMPEGFile::GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                              void* HookData, uint8_t HookMode) {
  TMpegStreamInfo s;
  if (!MpegGetFileInfo(Name, s, Scan, HookMode != 0, HookData, reinterpret_cast<TMpegHookProc>(HookProc))) return false;
  Info = TVIRurerFileInfo();
  Info.FileType = ftMpeg;
  Info.Length = s.Length;
  Info.Layer = s.Layer;
  Info.BitRate = s.BitRate;
  Info.SetFrameMs(s.FrameDuration);
  // The tag fields as the object reads them from the stream's ID3v1 tag.
  bool tagged = false;
  // The tag counts as present as soon as one of its bytes is not zero.
  for (uint8_t b : s.ID3v1) tagged = tagged || b;
  if (tagged) {
    TMMMpeg m(true);
    m.SetFileName(Name);
    m.GetTagInfo(Info.Tag);
  }
  Info.Tag.Flags = 0;
  return true;
}

int32_t TMMMPEGFile::GetBlockSize() { return FMpeg->GetBlockSize(); }
void TMMMPEGFile::SetTrailingHeader(int32_t Value) { FMpeg->SetTrailingHeader(Value); }
int32_t TMMMPEGFile::GetTrailingHeader() { return FMpeg->TrailingHeader(); }
bool TMMMPEGFile::GetEmpty() { return FMpeg->IsEmpty(); }
int32_t TMMMPEGFile::GetTime() { return FMpeg->Time(); }
std::string TMMMPEGFile::GetFileName() { return FMpeg->FileName(); }
void TMMMPEGFile::SetFileName(const std::string& Value) { FMpeg->SetFileName(Value); }
int32_t TMMMPEGFile::GetPosition() { return FMpeg->GetPosition(); }
void TMMMPEGFile::SetPosition(int32_t Value) { FMpeg->SetPosition(Value); }
int32_t TMMMPEGFile::GetTimePosition() { return FMpeg->GetTimePosition(); }
void TMMMPEGFile::SetTimePosition(int32_t Value) { FMpeg->SetTimePosition(Value); }
int32_t TMMMPEGFile::GetSampleRate() { return FMpeg->SampleRate(); }
int32_t TMMMPEGFile::GetBitRate() { return FMpeg->BitRate(); }

void TMMMPEGFile::AbortRead() {
  if (FDecoderStarted) FMpeg->Abort();
}

void TMMMPEGFile::SetDecodeHook(TMMDecodeHookProc Proc, void* Data) {
  MpegSetHook(FMpeg->Handle(), reinterpret_cast<TMpegHookProc>(Proc), Data);
}

void TMMMPEGFile::SetDecodeHookMode(uint8_t Mode) { MpegSetHookMode(FMpeg->Handle(), Mode != 0); }

void TMMMPEGFile::Scan(int32_t Mode, void* UserArg, TMMScanProgress Progress) {
  // A nonzero Mode also has the table written out.
  FMpeg->BuildSeekTable(Mode != 0, UserArg, Progress);
}

void TMMMPEGFile::ScanToCopy(const std::string& CopyFolder, void* UserArg, TMMScanProgress Progress,
                             TMMDecodeHookProc HookProc) {
  FMpeg->ScanToCopy(CopyFolder, UserArg, Progress, reinterpret_cast<TMpegHookProc>(HookProc));
}

bool TMMMPEGFile::GetTagInfo(VIRurer::TTAGInfo& Tag) { return FMpeg->GetTagInfo(Tag); }

void TMMMPEGFile::Opened() {
  inherited::Opened();
  if (!FDecoderStarted) {
    FMpeg->Start();
    // Start passes over an empty stream silently, so the flag is taken from the decoder and not
    // assumed.
    FDecoderStarted = FMpeg->IsStarted();
    // Kept for Started, which seeks here once the decoder runs and can fill its lead frames.
    FRestorePosition = GetPosition();
  }
}

void TMMMPEGFile::Started() {
  inherited::Started();
  if (!FPlaying && FDecoderStarted) {
    FPlaying = true;
    SetPosition(FRestorePosition);
  }
}

void TMMMPEGFile::Stopped() {
  // The decoder itself stays started, so playing can resume without opening again; only Closed
  // stops it.
  if (FDecoderStarted) FPlaying = false;
  inherited::Stopped();
}

void TMMMPEGFile::Closed() {
  if (FDecoderStarted) {
    Stopped();
    FMpeg->Stop();
    FDecoderStarted = false;
  }
  inherited::Closed();
}

// MoreBuffers is only ever set to true here. Each return that leaves it alone keeps the caller's
// value, which is how the end of the data is told.
void TMMMPEGFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  try {
    if (FMpeg->IsEmpty()) {
      lpWaveHdr->dwBytesRecorded = 0;
      return;
    }
    if (!FPlaying || !FEnabled) {
      // While not playing or disabled, full buffers of silence are delivered and the file does not
      // advance.
      std::memset(lpWaveHdr->lpData, 0, lpWaveHdr->dwBufferLength);
      lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
      MoreBuffers = true;
      return;
    }
    const int32_t n = FMpeg->Read(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBufferLength));
    lpWaveHdr->dwBytesRecorded = DWORD(std::max(n, 0));
    if (n <= 0) return;
    if (!FMpeg->IsEOF()) {
      MoreBuffers = true;
      return;
    }
    if (!lpWaveHdr->LoopRequest) return;
    if (lpWaveHdr->LoopCount > 0) --lpWaveHdr->LoopsLeft;
    // A LoopCount of 0 repeats without end. With LoopCount and LoopsLeft both 2, the counter goes
    // to 1 and 0, each with a rewind, and the third end of file stops at -1.
    if (lpWaveHdr->LoopCount != 0 && lpWaveHdr->LoopsLeft < 0) return;
    FMpeg->Rewind();
    MoreBuffers = true;
    lpWaveHdr->Looped = -1;
  } catch (Exception&) {
    bool handled = false;
    if (OnError) OnError(this, handled);
    // Unless the handler sets the flag, the same exception goes on to the caller.
    if (!handled) throw;
    // After a handled error the buffer counts as four bytes long, one 16-bit stereo sample frame,
    // and not as empty.
    lpWaveHdr->dwBytesRecorded = 4;
  }
}

// Only the decoder's state is copied from another file component; Output and Enabled keep their
// values here.
void TMMMPEGFile::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TMMMPEGFile*>(Source);
  if (!Source || src) {
    FMpeg->Close();
    if (!src) {
      Changed();
      return;
    }
    FMpeg->Assign(src->FMpeg);
    return;
  }
  inherited::Assign(Source);
}
