#pragma once
// The title record and its text form, the list line; reading a title's information
// from its file (tags, file name, the CD information cache) and writing its tags; the
// small path routines the lists use everywhere.
//
// A list line is the path, "|TAG|", 31 fields each closed by "|", then the optional
// cue and fade tails. It is a file format: every list, list file, archive file and
// cache holds titles in it. Everything but the path is stored upper-cased (a-z and
// ä, ö, ü); the path keeps its case and is compared with folded case. Lines are
// UTF-8 text in memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/MMFadeTimeRec.h"

class TStrings;
class TStringList;
class TCanvas;

struct TCueBlock {
  int32_t Count = 0;   // 0..6 valid positions
  int32_t Index = -1;  // the selected cue, -1 none, never above Count
  int32_t Positions[6] = {};
};

inline constexpr int32_t ListLineLayoutVersion = 10;
inline constexpr int32_t UnityVolume = 0x50000;

struct TAudioFileInfo {
  int32_t LineVersion = ListLineLayoutVersion;
  std::string FileName;
  std::string FileType;  // "MP1", "MP2", "MP3", "---", "WAV", "WMA", "CDA"
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Version;
  std::string Year;
  std::string Comment;
  std::string Genre;
  float BPM = 0;
  int32_t Length = 0;
  int32_t Pitch = 0;
  int32_t Volume = UnityVolume;
  int32_t Panning = 0;
  int32_t StartPos = 0;
  int32_t EndPos = -1;
  int32_t FadeIn = 0;
  int32_t FadeOut = 0;
  int32_t CueMark = 0;
  int32_t Layer = 0;
  int32_t BitRate = 0;
  int32_t DiscID = 0;
  int32_t Track = -1;
  int32_t PeakLevel = -1;
  int32_t AverageLevel = -1;
  std::string MediaLabel;
  int32_t TempFile = 0;
  int32_t EntryID = -1;
  int32_t SilenceStart = -1;
  TCueBlock CuePoints;
  TMMFadeTimeRec Fades;
};

// ---------------------------------------------------------------------------------
// The record and the list line.

// The low 32 bits of a 64-bit value.
int32_t Int64Low(int64_t Value);
// A new entry id: the low half of the time-stamp counter.
int32_t NewEntryID();
void InitFileInfo(TAudioFileInfo& Info);
std::string FileInfoToListLine(const TAudioFileInfo& Info);
// The path is taken as it stands in the line; cue and fade text only from the tail
// after the 31st field, so a title holding "C1:" is no cue point.
void ListLineToFileInfo(const std::string& Line, TAudioFileInfo& Info);
// Lines of layout versions 0..9 are brought to version 10 (true); version 10 stays
// (true); newer layouts and lines without a version are refused (false, unchanged).
bool UpgradeListLine(std::string& Line);
// The fields a title's information edit sets, From into To: title, artist, version,
// album, year, comment, track, genre and tempo.
void CopyTitleTags(const TAudioFileInfo& From, TAudioFileInfo& To);

std::string CuesToText(const TCueBlock& Cues);
void TextToCues(const std::string& Text, TCueBlock& Cues);
std::string FadesToText(const TMMFadeTimeRec& Fades);
void TextToFades(const std::string& Text, TMMFadeTimeRec& Fades);
// The value of "F" N ":" in Text, cutting Text behind its closing "|"; -1 when absent
// or not a number.
int32_t ReadFadeValue(std::string& Text, int32_t N);
// True when the line's tail holds a fade text.
bool HasFades(const std::string& Line);
std::string ReplacePipes(const std::string& Text);
// The upper case of the list line's texts: a-z and ä, ö, ü.
std::string ListLineUpperCase(const std::string& Text);
// The whole line upper-cased but its path.
std::string UpperCaseListLine(const std::string& Line);

// Field readers: each reads one field of a line without building a record.
std::string ListLineFileName(const std::string& Line);
std::string ListLineArtist(const std::string& Line);
std::string ListLineTitle(const std::string& Line);
std::string ListLineVersion(const std::string& Line);
std::string ListLineAlbum(const std::string& Line);
std::string ListLineYear(const std::string& Line);
std::string ListLineComment(const std::string& Line);
std::string ListLineGenre(const std::string& Line);
std::string ListLineFileType(const std::string& Line);
float ListLineBPM(const std::string& Line);
int32_t ListLineLength(const std::string& Line);
int32_t ListLinePitch(const std::string& Line);
int32_t ListLineVolume(const std::string& Line);
int32_t ListLinePanning(const std::string& Line);
int32_t ListLineStartPos(const std::string& Line);
int32_t ListLineEndPos(const std::string& Line);
int32_t ListLineFadeIn(const std::string& Line);
int32_t ListLineFadeOut(const std::string& Line);
int32_t ListLineCueMark(const std::string& Line);
int32_t ListLineLayer(const std::string& Line);
int32_t ListLineBitRate(const std::string& Line);
int32_t ListLineLineVersion(const std::string& Line);
int32_t ListLinePeakLevel(const std::string& Line);
int32_t ListLineTempFile(const std::string& Line);
int32_t ListLineEntryID(const std::string& Line);
int32_t ListLineTrack(const std::string& Line);
std::string ListLineMediaLabel(const std::string& Line);
int32_t ListLineDiscID(const std::string& Line);
int32_t ListLineAverageLevel(const std::string& Line);
int32_t ListLineSilenceStart(const std::string& Line);
TCueBlock ListLineCues(const std::string& Line);
TMMFadeTimeRec ListLineFades(const std::string& Line);
// The tempo text rule of the list line and the tags: "," is a decimal mark, values
// above 400 are tenths or hundredths; 0 for anything that is not a number.
float ReadTempoText(const std::string& Text);
// The raw text of field N (1..31), untrimmed; empty when the line has no such field.
std::string ListLineField(const std::string& Line, int32_t N);
// The same without a copy: a view into the line.
std::string_view ListLineFieldView(std::string_view Line, int32_t N);
// The text without the characters up to the blank at both ends (Trim).
std::string_view TrimListText(std::string_view Text);
// The text of the line after its 31st field: the cue and fade tails.
std::string ListLineTail(const std::string& Line);
// Types of list-line field readers (the search and the sort keys take them).
using TListLineTextReader = std::string (*)(const std::string& Line);

// ---------------------------------------------------------------------------------
// Text cleaning shared by every outside source.

// Empty when the text holds CR or LF, is longer than 80 characters or is "[NOTAG]".
std::string CleanTagText(const std::string& Text);
// Cut at the first CR, LF and "|", trimmed, then CleanTagText.
std::string CleanTagField(const std::string& Text);
// For texts of CD-Text, the CD database and the CD information file: cut at CR and
// LF, "|" replaced by "_".
std::string CleanOutsideText(const std::string& Text);

// ---------------------------------------------------------------------------------
// Paths.

// A path that arrived in Windows form ("C:\MUSIC\A.MP3", "\\HOST\SHARE\A.MP3",
// "MUSIC\A.MP3") becomes native through the drive map, every component resolved to
// the spelling on disk; a native path comes back unchanged.
std::string NativeListPath(const std::string& Path);
// True for a path in Windows form.
bool IsWindowsFormPath(const std::string& Path);
// While a scope lives, the folders that Windows-form paths resolve to are remembered, and
// each folder whose names are looked up ignoring case is read once (TFolderIndexScope),
// so that a long list or archive resolves each folder once.
class TListPathScope {
 public:
  TListPathScope();
  ~TListPathScope();
  TListPathScope(const TListPathScope&) = delete;
  TListPathScope& operator=(const TListPathScope&) = delete;
};
// While it lives, adding files to List checks each against a hashed set of the list's
// paths, resolved (links, ".", "..", doubled slashes) and with folded case, instead of
// against every line: loading a long list takes linear time, and one file spelled many
// ways is listed once. One at a time per thread.
class TListDuplicateIndex {
 public:
  explicit TListDuplicateIndex(TStrings* List);
  ~TListDuplicateIndex();
  TListDuplicateIndex(const TListDuplicateIndex&) = delete;
  TListDuplicateIndex& operator=(const TListDuplicateIndex&) = delete;

 private:
  bool FOwns = false;
};
// Paths compare with folded case.
bool SameListPath(const std::string& A, const std::string& B);
// The file a list line names as a native path: "" for a line without a path.
std::string ListLineNativePath(const std::string& Line);

// A title link file (".KRV", upper case only) stands for the path its first line
// names; every other path comes back unchanged.
std::string ResolveLinkFile(const std::string& Path);

std::string LocateAudioFile(const std::string& Path);
bool IsRemotePath(const std::string& Path);
bool IsFileInUse(const std::string& Path);
bool IsRemovableMediaPath(const std::string& Path);
bool IsCDAFile(const std::string& Path);
bool IsWMAFile(const std::string& Path);
// A path, or a single drive letter.
std::string GetMediaLabel(const std::string& Path);
// The drive letters ("C:") of fixed and network drives; filled once.
void ListFixedDrives();
const std::vector<std::string>& FixedDrives();
// The path's folder and name below its drive's folder, with a leading "/".
std::string PathBelowDrive(const std::string& Path);
// The same path on the drive of Letter (a title whose medium is now in another drive): a
// Windows-form path by its letter, a native one below that drive's folder. A path on no
// drive stays as it is.
std::string PathOnDrive(const std::string& Path, char Letter);
std::string FitTextToWidth(const std::string& Text, TCanvas* Canvas, int32_t Width);

// ---------------------------------------------------------------------------------
// Genres and file names.

inline constexpr int32_t GenreCount = 126;
extern const char* const GenreNames[GenreCount];
// 0..125, or 255 when the name is no genre of the table (compared upper-cased).
int32_t GenreIndex(const std::string& Name);

// File-name settings: separator and the four tokens.
struct TFileNameSettings {
  std::string FileSeparator = " - ";
  std::string FileToken[4] = {"None", "Artist", "Title", "Version"};
};
TFileNameSettings& FileNameSettings();

void ParseTitleFromFileName(const std::string& Path, TAudioFileInfo& Info);
void SplitArtistTitle(const std::string& Text, TAudioFileInfo& Info);
std::string ExtractVersionText(std::string& Text, bool Force);
bool IsVersionText(const std::string& Text);
void StripSuffixMark(std::string& Text);

// ---------------------------------------------------------------------------------
// Tags.

struct TTAGInfo {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  std::string Version;
  int16_t Track = 0;
  std::string Genre;
  float BPM = 0;
  int32_t DiscID = 0;
};

// The owner text of the private frame that carries the track list.
inline constexpr const char* ExtraDataOwner = "http://www.tollimar.invalid";

bool ReadTags(const std::string& Path, TTAGInfo& Tag);
// Writes ID3v1.1 and, with WriteID3v2, the ID3v2.3 tag, to the path given only. A
// file this process holds open is queued. False for a missing file or a failed write,
// which leaves the file as it was.
bool WriteTags(const std::string& Path, const TTAGInfo& Tag, bool WriteID3v2);
bool ReadWMATags(const std::string& Path);
void QueueTagWrite(const std::string& Path, const TTAGInfo& Tag, bool WriteID3v2);
void FlushPendingTagWrites();
// Builds the tag record of an edited title and, when "Save ID3 Tags" is on, writes it.
void SaveFileInfoTags(const TAudioFileInfo& Info);
// The tempo of a CD track's title ("... BPM 128"): the title is cut before "BPM".
float ExtractBPMFromTitle(TTAGInfo& Tag);

// The ID3v2 frames by role, for tests of the reader against other tools.
inline constexpr int32_t ID3v1Size = 128;
inline constexpr int32_t OwnTagSize = 67;

// ---------------------------------------------------------------------------------
// Reading a title's information.

enum TTitleFileType : int32_t { tftNone, tftWave, tftMpeg, tftWMA, tftVorbis, tftCDA };

// What the audio-file layer reports of a file.
struct TTitleFileInfo {
  TTitleFileType FileType = tftNone;
  int32_t Length = 0;  // ms
  int32_t Layer = 0;
  int32_t BitRate = 0;
  double MsPerFrame = 0;
  std::string Title, Artist, Album, Year, Comment;
  int32_t Genre = 255;
};
// The audio-file layer: true when a registered class accepts the file. Scan builds the
// seek table of variable-rate MPEG files first.
using TAudioFileInfoReader = std::function<bool(const std::string& Path, TTitleFileInfo& Info, bool Scan)>;
void SetAudioFileInfoReader(TAudioFileInfoReader Reader);

// What the CD reader, the CD information file and the enhanced audio file give of a
// CD track. The platform's CD information file does not exist here: its stand-in has
// no entry, and the fallbacks follow.
// The CD-Text of one block (language) as the title layer takes it.
struct TCDTextTitles {
  std::string DiscTitle;
  std::vector<std::string> TrackTitles;
  std::vector<std::string> TrackPerformers;
};
class TCDTrackSource {
 public:
  virtual ~TCDTrackSource() = default;
  // Opens the track; false when the path is no CD track that can be read.
  virtual bool OpenTrack(const std::string& Path, int32_t& Length) = 0;
  virtual void Close() = 0;
  virtual uint32_t DiscKey() = 0;
  virtual bool ReadCDText(std::vector<TCDTextTitles>& Blocks) = 0;
  // The CD information file: the disc by its hexadecimal key.
  virtual bool InfoSelectDisc(const std::string& HexKey) = 0;
  virtual int32_t InfoTrackCount() = 0;
  virtual std::string InfoTrackTitle(int32_t Index) = 0;
  virtual std::string InfoDiscArtist() = 0;
  virtual std::string InfoDiscTitle() = 0;
  // The current disc key as hexadecimal text.
  virtual std::string InfoCurrentDiscKey() = 0;
};
void SetCDTrackSource(std::shared_ptr<TCDTrackSource> Source);

struct TTitleReadSettings {
  bool ScanVBRFiles = true;
  bool CDAUseCDText = false;
};
TTitleReadSettings& TitleReadSettings();

bool ReadFileInfo(const std::string& Path, TAudioFileInfo& Info);
// ReadFileInfo's two steps: the file's own information (File already resolved; safe on
// any thread but for CD tracks), then the tempo list's part (the main thread).
bool ReadTitleHeader(const std::string& File, TAudioFileInfo& Info);
void TakeTitleTempo(TAudioFileInfo& Info);
std::string MakeListLine(const std::string& Path);
bool AddFileToList(const std::string& Path, TStrings* List);
bool GetAudioFileInfo(const std::string& Path, TTitleFileInfo& Info, bool Scan);
void ReadStartFile(TAudioFileInfo& Info, const TTitleFileInfo& FileInfo);
int32_t GetCDTrackIndex(const std::string& PathOrLine);
std::string MakeCDTrackFileName(const TAudioFileInfo& Info);
bool ReadCDTrackInfo(uint32_t DiscKey, TAudioFileInfo& Info);
class TBigIniFile;
void WriteCDTrackInfo(TBigIniFile* File, uint32_t DiscKey, const TAudioFileInfo& Info);
void SaveCDTrackInfo(uint32_t DiscKey, const TAudioFileInfo& Info);
// The cache's section name: the disc key in upper-case hexadecimal, no leading zeros.
std::string DiscKeySection(uint32_t DiscKey);

// ---------------------------------------------------------------------------------
// List files: ".LST" (and every unknown extension) holds list lines; ".M3U", ".M3U8",
// ".TXT" and ".PLS" hold paths. Foreign lists are read as other players write them:
// "FileN=" lines give paths, "#EXTM3U" and "#EXTINF" are comments, ".m3u8" is UTF-8, a
// byte-order mark is skipped, URLs count as missing entries. Relative paths resolve
// against the list file's own folder; the process's current folder never changes.

// The progress display of a long list operation and its abort flag.
struct TListProgress {
  std::function<void(const std::string& FileName)> Show;
  std::function<bool()> Aborted;
};
TListProgress& ListProgress();
// Where a moved file is looked for in the archive by its name, for user-mode imports.
using TArchiveFileFinder = std::function<std::string(const std::string& FileName)>;
void SetArchiveFileFinder(TArchiveFileFinder Finder);

// A path of a list entry made native and absolute: Windows forms through the drive
// map ("\x" on the drive of BaseFolder), relative ones against BaseFolder.
std::string ResolveListEntryPath(const std::string& Path, const std::string& BaseFolder);
bool ImportListLine(const std::string& Line, TStrings* List, bool ArchiveMode, int32_t& Missing, bool CheckFiles,
                    const std::string& BaseFolder = std::string());
bool LoadListFile(TStrings* List, const std::string& Path, bool ArchiveMode, int32_t& Missing, bool CheckFiles);
// Written new and renamed over the old file; false when the list is empty (the old file
// is then deleted) or the file could not be written (the old one stays whole). The titles
// still read in the background are read first; without ReadFirst a title still unread
// is written as its path, which a load reads again (the program's end does not wait
// for a long list).
bool SaveListFile(TStrings* List, const std::string& Path, bool ReadFirst = true);
void AssignEntryIds(TStrings* List);

// ---------------------------------------------------------------------------------
// Reading the titles of a long list in the background.
//
// While a TListFill lives, adding a file to its list (AddFileToList, and so loading a
// list file) lists the title at once under its path, named from the file name, and
// leaves its header to worker threads. The main thread puts each title's line in place of
// the first one, keeping its entry id and its place, or takes it out when the file holds
// no title: once read, the list holds what reading each header on the spot gives. A list
// outlives its fill, or hands it on (MoveListFill) or drops it (CancelListFill).
class TListFill {
 public:
  explicit TListFill(TStrings* List);
  // The titles listed meanwhile go to the workers.
  ~TListFill();
  TListFill(const TListFill&) = delete;
  TListFill& operator=(const TListFill&) = delete;

 private:
  bool FOwns = false;
};
// True while a TListFill of this thread is filling List.
bool ListFillActive(TStrings* List);
// Lists File (resolved, no CD track) in List for the active fill.
bool ListTitleForFill(TStrings* List, const std::string& File);
// The titles of List still unread are read now (before the list is saved).
void CompleteListFill(TStrings* List);
// True when List's line of this entry id waits for its header.
bool ListTitleUnread(TStrings* List, int32_t EntryID);
// The line at Index is read now when it is still unread (a title taken into a deck);
// false when it holds no title and has left the list.
bool FillListLineNow(TStrings* List, int32_t Index);
// The unread titles of From belong to To, where From's lines now stand from Offset on.
void MoveListFill(TStrings* From, TStrings* To, int32_t Offset);
void CancelListFill(TStrings* List);
// Hands the workers' lines over until no title is unread or TimeoutMs pass; true when
// none is. Only on the main thread.
bool WaitListFill(int32_t TimeoutMs);
// Drops what is unread and ends the workers (the program's end).
void StopListFill();
