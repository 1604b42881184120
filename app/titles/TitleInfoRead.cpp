// Reading a title's information: the audio-file layer, the tags or the CD information,
// the file name, the tempo list.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "Global.h"
#include "MMBigIni.h"
#include "TitleInfo.h"
#include "bpmList.h"
#include "core/MMString.h"
#include "reg/VIRurerReg.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "wave/VIRurer.h"
#include "win/Files.h"
#include "win/Log.h"

// clang-format off
const char* const GenreNames[GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
    "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
    "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
    "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alt. Rock",
    "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
    "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing", "Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech",
    "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire",
    "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall"};
// clang-format on

namespace {

// The audio-file layer's answer for a file.
bool RegistryFileInfo(const std::string& Path, TTitleFileInfo& Info, bool Scan) {
  // The classes are registered on first need, so callers have no set-up step to remember.
  if (!AudioFileClasses()) RegisterAudioFileClasses();
  TVIRurerFileInfo info;
  if (!AudioFileGetInfo(Path, info, Scan)) return false;
  switch (info.FileType) {
    case ftWave: Info.FileType = tftWave; break;
    case ftMpeg: Info.FileType = tftMpeg; break;
    case ftWMA: Info.FileType = tftWMA; break;
    case ftCDA: Info.FileType = tftCDA; break;
    // Other file types still succeed here as tftNone; ReadTitleHeader then shows them as "WAV".
    default: Info.FileType = tftNone; break;
  }
  Info.Length = info.Length;
  Info.Layer = info.Layer;
  Info.BitRate = info.BitRate;
  Info.MsPerFrame = info.FrameMs();
  Info.Title = info.Tag.Title;
  Info.Artist = info.Tag.Artist;
  Info.Album = info.Tag.Album;
  Info.Year = info.Tag.Year;
  Info.Comment = info.Tag.Comment;
  Info.Genre = info.Tag.Genre;
  return true;
}

// The reader that GetAudioFileInfo calls for files other than CD tracks. It starts as
// RegistryFileInfo and can be replaced through SetAudioFileInfoReader.
TAudioFileInfoReader& AudioReader() {
  static TAudioFileInfoReader reader = RegistryFileInfo;
  return reader;
}

// Null until SetCDTrackSource is called, and without a source no CD track can be read. Users copy
// the shared pointer, which keeps their source alive even if another one is set meanwhile.
std::shared_ptr<TCDTrackSource>& CDSource() {
  static std::shared_ptr<TCDTrackSource> source;
  return source;
}

std::string TrimmedPiece(const std::string& Text) { return Trim(Text); }

std::string UpperToken(const std::string& Token) { return UpperCaseUmlaut(Trim(Token)); }

std::string CDCacheFile() { return IncludeTrailingPathDelimiter(DataPath) + "cdda.cdb"; }

}  // namespace

// One set of settings for the whole program, returned by reference so that callers change it in
// place. Reading and building file names both follow its tokens and separator.
TFileNameSettings& FileNameSettings() {
  static TFileNameSettings settings;
  return settings;
}

TTitleReadSettings& TitleReadSettings() {
  static TTitleReadSettings settings;
  return settings;
}

void SetAudioFileInfoReader(TAudioFileInfoReader Reader) {
  // An empty function puts the built-in reader back.
  AudioReader() = Reader ? std::move(Reader) : TAudioFileInfoReader(RegistryFileInfo);
}
void SetCDTrackSource(std::shared_ptr<TCDTrackSource> Source) { CDSource() = std::move(Source); }

// Ignores case and returns the first match, so "Fusion", which is in the table at 30 and 84, gives
// 30. An unknown name gives 255, a value that ReadTitleHeader leaves without a genre name.
int32_t GenreIndex(const std::string& Name) {
  std::string wanted = UpperCase(Name);
  for (int32_t i = 0; i < GenreCount; ++i)
    if (UpperCase(GenreNames[i]) == wanted) return i;
  return 255;
}

// Cuts the mark and everything after it: "Song!!S2" becomes "Song". The position is found in the
// upper-cased copy but used on the original, so UpperCaseUmlaut has to keep each byte in its
// place.
void StripSuffixMark(std::string& Text) {
  size_t at = UpperCaseUmlaut(Text).find("!!S");
  if (at != std::string::npos) Text.erase(at);
}

// The words match inside longer ones too, so "Remixed 2001" counts as a version.
bool IsVersionText(const std::string& Text) {
  std::string upper = UpperCaseUmlaut(Text);
  for (const char* word : {"MIX", "VERSION", "RMX", "DUB", "EDIT", "EXTENDED", "RADIO VERSION", "REMIX"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

// Looks at the first bracket only and takes it out of Text with one space before it: "Song (Club
// Mix) x" returns "Club Mix" and leaves "Song x". Without a closing bracket the rest of the text
// is taken. Unless Force is set, a bracket that is no version text, such as "(Live)", leaves Text
// untouched.
std::string ExtractVersionText(std::string& Text, bool Force) {
  size_t open = Text.find('(');
  if (open == std::string::npos) return std::string();
  size_t close = Text.find(')', open + 1);
  std::string candidate =
      Trim(Text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
  if (!Force && !IsVersionText(candidate)) return std::string();
  size_t from = open > 0 && Text[open - 1] == ' ' ? open - 1 : open;
  size_t to = close == std::string::npos ? Text.size() : close + 1;
  Text.erase(from, to - from);
  return candidate;
}

void SplitArtistTitle(const std::string& Text, TAudioFileInfo& Info) {
  // The first " - " divides, so "A - B - C" gives the artist "A" and the title "B - C".
  size_t at = Text.find(" - ");
  if (at != std::string::npos) {
    // Text may be Info.Title itself, as when ReadTitleHeader calls, so the artist must be taken
    // before the title is overwritten.
    Info.Artist = Text.substr(0, at);
    Info.Title = Text.substr(at + 3);
  } else {
    Info.Artist.clear();
    Info.Title = Text;
  }
  StripSuffixMark(Info.Title);
  if (Info.Version.empty()) Info.Version = ExtractVersionText(Info.Title, false);
}

// Walks through the tokens and the name side by side. With the separator " - " and the tokens
// ARTIST and TITLE, "Band - Song" finds the first separator at 4, takes "Band", and sets pos to 7;
// there is no second separator, so the title is the rest, "Song".
void ParseTitleFromFileName(const std::string& Path, TAudioFileInfo& Info) {
  std::string name = ChangeFileExt(ExtractFileName(Path), "");
  const TFileNameSettings& settings = FileNameSettings();
  const std::string& separator = settings.FileSeparator;
  size_t pos = 0;  // byte offset of the position counter
  int32_t counter = 1;
  for (const std::string& token : settings.FileToken) {
    std::string kind = UpperToken(token);
    // A NONE token uses up no piece of the name: neither pos nor counter moves.
    if (kind == "NONE") continue;
    std::string piece;
    size_t nth = std::string::npos;
    if (!separator.empty()) {
      size_t from = 0;
      // Finds the separator whose number is counter, from the start of the name. If there is one,
      // the current piece ends at a separator; if not, it runs to the end.
      for (int32_t k = 0; k < counter; ++k) {
        nth = name.find(separator, from);
        if (nth == std::string::npos) break;
        from = nth + 1;
      }
    }
    if (nth != std::string::npos) {
      size_t next = name.find(separator, pos);
      piece =
          TrimmedPiece(pos < name.size() ? name.substr(pos, next == std::string::npos ? std::string::npos : next - pos)
                                         : std::string());
      pos = nth + separator.size();
    } else {
      // The token takes all that is left, and pos at the end makes later tokens find nothing. An
      // empty separator leads here at once, so the first token gets the whole name.
      piece = pos < name.size() ? TrimmedPiece(name.substr(pos)) : std::string();
      pos = name.size();
    }
    // An empty piece overwrites nothing, which keeps tag values already in Info when
    // ReadTitleHeader calls this for an unknown artist.
    if (!piece.empty()) {
      if (kind == "ARTIST")
        Info.Artist = piece;
      else if (kind == "TITLE")
        Info.Title = piece;
      else if (kind == "ALBUM")
        Info.Album = piece;
      else if (kind == "TRACK NUMBER")
        Info.Track = StrToIntDef(piece, -1);
    }
    ++counter;
  }
  if (Info.Title.empty() && Info.Artist.empty()) {
    Info.Title = name;
  } else if (Info.Title.empty()) {
    // A name that gave only an artist is more useful as a title, so the piece changes places.
    Info.Title = Info.Artist;
    Info.Artist.clear();
  }
  StripSuffixMark(Info.Title);
  StripSuffixMark(Info.Artist);
  if (Info.Version.empty()) Info.Version = ExtractVersionText(Info.Title, false);
}

// Reads the number after "BPM" and cuts both from the title: "Song BPM 128,5" returns 128.5 and
// leaves "Song". A result of 0 means no tempo was found.
float ExtractBPMFromTitle(TTAGInfo& Tag) {
  size_t at = UpperCaseUmlaut(Tag.Title).find("BPM");
  if (at == std::string::npos) return 0;
  std::string number = Trim(Tag.Title.substr(at + 3));
  size_t comma = number.find(',');
  // Both decimal signs are accepted by turning the comma into the point that the settings below
  // expect.
  if (comma != std::string::npos) number[comma] = '.';
  TFormatSettings settings;
  settings.DecimalSeparator = '.';
  long double value;
  // Text from outside that is no number: no tempo, and the title stays as it is.
  if (number.empty() || !TryStrToFloat(number, value, settings) || !std::isfinite(value) || std::fabs(value) > 1e30L)
    return 0;
  Tag.Title = TrimRight(Tag.Title.substr(0, at));
  return float(value);
}

// Gives the zero-based track number, or -1 when the name is no CD track or has no number. For
// "Track01.cda" the text from the sixth character is "01", the zero is dropped, and 1 becomes
// index 0. A whole list line is accepted as well.
int32_t GetCDTrackIndex(const std::string& PathOrLine) {
  std::string path = PathOrLine.find("|TAG|") != std::string::npos ? ListLineFileName(PathOrLine) : PathOrLine;
  if (!IsCDAFile(path)) return -1;
  size_t slash = path.find_last_of("/\\");
  std::string name = ChangeFileExt(slash == std::string::npos ? path : path.substr(slash + 1), "");
  std::string digits = Utf8Copy(name, 6, 0x7FFFFFFF);
  if (!digits.empty() && digits[0] == '0') digits.erase(0, 1);
  int32_t number;
  // A leading "$" marks a hexadecimal number for TryStrToInt, so it is refused here.
  if (!TryStrToInt(digits, number) || digits.empty() || digits[0] == '$') return -1;
  return number > 0 ? number - 1 : number;
}

// Joins the non-empty fields in token order, with the separator only between fields that have
// text.
std::string MakeCDTrackFileName(const TAudioFileInfo& Info) {
  int32_t track = GetCDTrackIndex(Info.FileName) + 1;
  const TFileNameSettings& settings = FileNameSettings();
  std::string name;
  bool first = true;
  for (const std::string& token : settings.FileToken) {
    std::string kind = UpperToken(token);
    if (kind == "NONE") continue;
    std::string text;
    if (kind == "ARTIST")
      text = Info.Artist;
    else if (kind == "TITLE")
      text = Info.Title;
    else if (kind == "ALBUM")
      text = Info.Album;
    else if (kind == "VERSION")
      text = Info.Version;
    else if (kind == "TRACK NUMBER")
      text = IntToStr(track);
    if (first) {
      name = text;
      first = false;
    } else if (!text.empty()) {
      if (!name.empty()) name += settings.FileSeparator;
      name += text;
    }
  }
  // A name that is empty or just the "Track 03" title made up by GetAudioFileInfo says nothing
  // about the disc. The disc number is then put in front: disc 7, track 3 and the separator " - "
  // give "7 - Track03".
  if (!name.empty() && UpperCaseUmlaut(name) != UpperCase(Format("Track %.2d", {TVarRec(track)}))) return name;
  return Format("%d%sTrack%.2d", {TVarRec(Info.DiscID), TVarRec(settings.FileSeparator), TVarRec(track)});
}

// Hexadecimal without leading zeros. The cache sections and the disc selection in the CD source
// share this spelling, so changing it would hide the entries already saved.
std::string DiscKeySection(uint32_t DiscKey) { return IntToHex(DiscKey, 1); }

// True only when the cache has a line for the track. On false, Info may still have been given
// title, artist and album by the CD source, and GetAudioFileInfo uses them.
bool ReadCDTrackInfo(uint32_t DiscKey, TAudioFileInfo& Info) {
  if (!IsCDAFile(Info.FileName)) return false;
  int32_t index = GetCDTrackIndex(Info.FileName);
  try {
    TBigIniFile cache(CDCacheFile());
    // The key holds the zero-based index, so "Track01.cda" is looked up as "Track0".
    // WriteCDTrackInfo must build section and key the same way.
    std::string line = cache.ReadString(DiscKeySection(DiscKey), "Track" + std::to_string(index), "");
    if (!line.empty() && UpgradeListLine(line)) {
      std::string path = Info.FileName;
      ListLineToFileInfo(line, Info);
      // The cached line brings its own file name, so the path that was asked for is put back.
      Info.FileName = path;
      return true;
    }
  } catch (const Exception& e) {
    // A cache that cannot be read is only logged; the CD source still gets its turn.
    LogMessage("CD information cache: " + e.Message());
  }
  auto source = CDSource();
  if (source && source->InfoSelectDisc(DiscKeySection(DiscKey)) && index >= 0 && index < source->InfoTrackCount()) {
    Info.Title = CleanOutsideText(source->InfoTrackTitle(index));
    Info.Artist = CleanOutsideText(source->InfoDiscArtist());
    Info.Album = CleanOutsideText(source->InfoDiscTitle());
  }
  return false;
}

// Changes only the open file object; saving it with UpdateFile is left to the caller, so several
// tracks can be written in one go.
void WriteCDTrackInfo(TBigIniFile* File, uint32_t DiscKey, const TAudioFileInfo& Info) {
  if (!File || !IsCDAFile(Info.FileName)) return;
  File->WriteString(DiscKeySection(DiscKey), "Track" + std::to_string(GetCDTrackIndex(Info.FileName)),
                    FileInfoToListLine(Info));
}

void SaveCDTrackInfo(uint32_t DiscKey, const TAudioFileInfo& Info) {
  try {
    TBigIniFile cache(CDCacheFile());
    WriteCDTrackInfo(&cache, DiscKey, Info);
    cache.UpdateFile();
  } catch (const Exception& e) {
    LogMessage("CD information cache: " + e.Message());
  }
}

bool GetAudioFileInfo(const std::string& Path, TTitleFileInfo& Info, bool Scan) {
  try {
    // Cleared first, so no values of an earlier file remain after a failure.
    Info = TTitleFileInfo();
    if (!IsCDAFile(Path)) return AudioReader() ? AudioReader()(Path, Info, Scan) : false;
    auto source = CDSource();
    int32_t length = 0;
    if (!source || !source->OpenTrack(Path, length)) return false;
    std::vector<TCDTextTitles> blocks;
    // The setting is tested first, so the drive is not asked for CD-Text when it is turned off.
    bool cdText = TitleReadSettings().CDAUseCDText && source->ReadCDText(blocks) && !blocks.empty();
    int32_t index = GetCDTrackIndex(UpperCase(Path));
    Info.FileType = tftCDA;
    Info.Length = length;
    Info.Layer = 0;
    Info.BitRate = 0;
    // 12 is "Other" in GenreNames; a cached line replaces it below.
    Info.Genre = 12;
    TAudioFileInfo cached;
    cached.FileName = Path;
    // Information comes from the cache first. Without a cached line, CD-Text takes precedence over
    // the CD source: it replaces the album, and also the artist and title where it has an entry
    // for the track.
    if (ReadCDTrackInfo(source->DiscKey(), cached)) {
      Info.Title = cached.Title;
      Info.Artist = cached.Artist;
      Info.Album = cached.Album;
      Info.Year = cached.Year;
      Info.Comment = cached.Comment;
      Info.Genre = GenreIndex(cached.Genre);
    } else {
      Info.Title = cached.Title;
      Info.Artist = cached.Artist;
      Info.Album = cached.Album;
      if (cdText) {
        const TCDTextTitles& block = blocks.front();
        Info.Album = CleanOutsideText(Utf8Copy(block.DiscTitle, 1, 160));
        if (index >= 0 && size_t(index) < block.TrackPerformers.size())
          Info.Artist = CleanOutsideText(Utf8Copy(block.TrackPerformers[size_t(index)], 1, 160));
        if (index >= 0 && size_t(index) < block.TrackTitles.size())
          Info.Title = CleanOutsideText(Utf8Copy(block.TrackTitles[size_t(index)], 1, 160));
      }
    }
    if (Info.Title.empty() && Info.Artist.empty()) Info.Title = Format("Track %.2d", {TVarRec(index + 1)});
    source->Close();
    return true;
  } catch (...) {
    return false;
  }
}

// Takes the start position from a file beside the title with the extension ".start". Its first
// "MPEG_POSITION=" line counts frames: 100 frames of 26 ms give 2600. A missing file, a missing
// number or one not above zero leaves StartPos as it was.
void ReadStartFile(TAudioFileInfo& Info, const TTitleFileInfo& FileInfo) {
  std::string bytes;
  if (!ReadFileContents(ChangeFileExt(Info.FileName, ".start").c_str(), bytes)) return;
  std::string text = DecodeFileText(bytes);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.find("MPEG_POSITION=") != std::string::npos) {
      int32_t frame = StrToIntDef(Trim(line.substr(line.rfind('=') + 1)), -1);
      if (frame > 0) Info.StartPos = int32_t(Round(frame * FileInfo.MsPerFrame));
      return;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Reads a title without touching the tempo list, which TakeTitleTempo handles. A file that cannot
// be read or has no length gives false, with Info already reset. Otherwise the result is true,
// with the file name standing in when the tags give neither title nor artist.
bool ReadTitleHeader(const std::string& File, TAudioFileInfo& Info) {
  InitFileInfo(Info);
  const std::string& path = File;
  TTitleFileInfo fileInfo;
  if (!GetAudioFileInfo(path, fileInfo, TitleReadSettings().ScanVBRFiles) || fileInfo.Length <= 0) return false;
  Info.LineVersion = ListLineLayoutVersion;
  Info.FileName = path;
  Info.Length = fileInfo.Length;
  Info.Layer = fileInfo.Layer;
  Info.BitRate = fileInfo.BitRate;
  // Only titles on removable media or CDs carry a label.
  Info.MediaLabel = IsRemovableMediaPath(path) ? GetMediaLabel(path) : std::string();
  switch (fileInfo.FileType) {
    case tftMpeg:
      Info.FileType = fileInfo.Layer >= 1 && fileInfo.Layer <= 3 ? "MP" + std::to_string(fileInfo.Layer) : "---";
      ReadStartFile(Info, fileInfo);
      break;
    case tftCDA: Info.FileType = "CDA"; break;
    case tftWMA: Info.FileType = "WMA"; break;
    default: Info.FileType = "WAV"; break;
  }
  TTAGInfo tag;
  bool present;
  bool cdTrack = fileInfo.FileType == tftCDA;
  if (cdTrack) {
    tag.Title = fileInfo.Title;
    tag.Artist = fileInfo.Artist;
    tag.Album = fileInfo.Album;
    tag.Year = fileInfo.Year;
    tag.Comment = fileInfo.Comment;
    // This also takes the tempo text out of the title, so it has to run before the tag is copied
    // to Info.
    tag.BPM = ExtractBPMFromTitle(tag);
    auto source = CDSource();
    tag.DiscID = source ? HexToLong(source->InfoCurrentDiscKey()) : 0;
    // The drive's own disc key stands in when the information source gives no usable one.
    if (source && tag.DiscID == 0) tag.DiscID = int32_t(source->DiscKey());
    // 125 is the last entry of the table; 255, the answer of GenreIndex for an unknown name,
    // leaves the genre empty.
    if (fileInfo.Genre >= 0 && fileInfo.Genre <= 125) tag.Genre = GenreNames[fileInfo.Genre];
    tag.Track = -1;
    present = true;
  } else {
    present = ReadTags(path, tag);
  }
  if (present) {
    Info.Artist = tag.Artist;
    Info.Title = tag.Title;
    Info.Version = tag.Version;
    Info.Album = tag.Album;
    Info.Year = tag.Year;
    Info.Comment = tag.Comment;
    Info.Genre = tag.Genre;
    Info.BPM = tag.BPM;
    Info.DiscID = tag.DiscID;
    Info.Track = tag.Track;
    StripSuffixMark(Info.Title);
    // "Unknown" is treated as no artist, and the file name replaces whatever fields it has pieces
    // for.
    if (UpperCaseUmlaut(Info.Artist) == "UNKNOWN") ParseTitleFromFileName(path, Info);
    if (UpperCaseUmlaut(Info.Version) == "MP3") Info.Version.clear();
    if (Info.Version.empty()) {
      // The first of title, album and comment with a version in brackets supplies it and loses the
      // bracket; the others stay as they are.
      for (std::string* source : {&Info.Title, &Info.Album, &Info.Comment}) {
        Info.Version = ExtractVersionText(*source, false);
        if (!Info.Version.empty()) break;
      }
    }
    // A title such as "Band - Song" holds both parts, and its artist replaces the one from the
    // tag.
    if (Info.Title.find(" - ") != std::string::npos) SplitArtistTitle(Info.Title, Info);
    // A version with a colon, such as "Mix 3:45", is dropped.
    if (Info.Version.find(':') != std::string::npos) Info.Version.clear();
    // Tags without title and artist count as absent, which leads to the file name below.
    present = !Info.Title.empty() || !Info.Artist.empty();
  }
  if (!present) {
    ParseTitleFromFileName(path, Info);
    Info.Year.clear();
    Info.Comment.clear();
    Info.Genre.clear();
    Info.BPM = 0;
    Info.DiscID = 0;
    Info.Track = -1;
  }
  return true;
}

// The tempo list works both ways: a title without a tempo is looked up there, and one with a tempo
// is entered.
void TakeTitleTempo(TAudioFileInfo& Info) {
  if (Info.BPM == 0)
    BPMListLookup(Info);
  else
    BPMListAdd(Info);
}

bool ReadFileInfo(const std::string& Path, TAudioFileInfo& Info) {
  // The path is made native before the link check, so a link file is opened under its spelling on
  // disk.
  if (!ReadTitleHeader(ResolveLinkFile(NativeListPath(Path)), Info)) return false;
  TakeTitleTempo(Info);
  return true;
}

std::string MakeListLine(const std::string& Path) {
  TAudioFileInfo info;
  if (!ReadFileInfo(Path, info)) return std::string();
  return FileInfoToListLine(info);
}

namespace {

struct TDuplicateIndexState {
  // The index answers only for this list; TakeListPath searches other lists line by line.
  TStrings* List = nullptr;
  std::unordered_set<std::string> Keys;
  // Each folder's resolved spelling, so that a file that is no link costs one lstat.
  std::unordered_map<std::string, std::string> Folders;
};
// One index per thread at most, owned by the TListDuplicateIndex object that set it.
thread_local TDuplicateIndexState* ActiveDuplicateIndex = nullptr;

// A path as the file system resolves it, with folded case. With State, Exists tells
// whether the path names a file as FileExists judges it, from the one lstat the key
// needs.
std::string ListPathKey(const std::string& Path, TDuplicateIndexState* State = nullptr, bool* Exists = nullptr) {
  const size_t slash = Path.rfind('/');
  struct stat st;
  // A path ending in a slash, in "." or in a name that starts with ".." takes the full resolution
  // below, because joining the folder and the last name would not always give its resolved form.
  if (State && slash != std::string::npos && slash + 1 < Path.size() && Path.compare(slash + 1, 2, "..") != 0 &&
      Path.compare(slash + 1, std::string::npos, ".") != 0) {
    const bool found = lstat(Path.c_str(), &st) == 0;
    if (Exists) *Exists = found && (S_ISLNK(st.st_mode) ? FileExists(Path) : !S_ISDIR(st.st_mode));
    // A link skips this short way, so that weakly_canonical follows it and a link and its target
    // get the same key.
    if (found && !S_ISLNK(st.st_mode)) {
      const std::string folder = Path.substr(0, slash);
      auto it = State->Folders.find(folder);
      if (it == State->Folders.end()) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(folder.empty() ? "/" : folder, error);
        // A folder that cannot be resolved is remembered as empty, and its files go through the
        // full resolution below.
        it = State->Folders.emplace(folder, error ? std::string() : resolved.string()).first;
      }
      if (!it->second.empty())
        return FoldNameCase((it->second == "/" ? std::string() : it->second) + Path.substr(slash));
    }
  } else if (Exists) {
    *Exists = FileExists(Path);
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(Path, error);
  return FoldNameCase(error || resolved.empty() ? Path : resolved.string());
}

// True when the file is not in the list yet; with the index active it is counted in.
// With Exists, a file that FileExists does not find is neither (Exists false).
bool TakeListPath(const std::string& Path, TStrings* List, bool* Exists = nullptr) {
  if (ActiveDuplicateIndex && ActiveDuplicateIndex->List == List) {
    std::string key = ListPathKey(Path, ActiveDuplicateIndex, Exists);
    // When Exists is asked for and false, the insert is skipped, so a missing file does not block
    // a later try. The insert itself tells whether the key was new.
    return (!Exists || *Exists) && ActiveDuplicateIndex->Keys.insert(std::move(key)).second;
  }
  if (Exists && !(*Exists = FileExists(Path))) return false;
  // Without the index each line is compared by name, ignoring case, and links are not followed.
  for (int32_t i = 0; i < List->Count(); ++i)
    if (SameListPath(ListLineFileName(List->Strings(i)), Path)) return false;
  return true;
}

}  // namespace

TListDuplicateIndex::TListDuplicateIndex(TStrings* List) {
  // A second object on the same thread stays idle and leaves the first one's index in place.
  if (ActiveDuplicateIndex || !List) return;
  auto* state = new TDuplicateIndexState;
  state->List = List;
  // The lines are read once, here. Later only TakeListPath adds keys, so titles put into or
  // removed from the list by other means while the index lives are not noticed.
  for (int32_t i = 0; i < List->Count(); ++i) {
    const std::string path = ListLineFileName(List->Strings(i));
    if (!path.empty()) state->Keys.insert(ListPathKey(path, state));
  }
  ActiveDuplicateIndex = state;
  FOwns = true;
}

// Has to run on the thread that created the object, since the active index is held per thread.
TListDuplicateIndex::~TListDuplicateIndex() {
  if (!FOwns) return;
  delete ActiveDuplicateIndex;
  ActiveDuplicateIndex = nullptr;
}

// Returns false for a null list, an unreadable file, a title already listed or an exception. While
// a background fill is active only the path is listed; otherwise the title is read in full first.
bool AddFileToList(const std::string& Path, TStrings* List) {
  try {
    if (!List) return false;
    if (ListFillActive(List)) {
      // The title is listed now and its header read in the background; a CD track's
      // information comes from the drive, which only this thread asks.
      // The loader leaves the file's check to this step, which reads it with the key.
      std::string file = ResolveLinkFile(NativeListPath(Path));
      bool exists = false;
      // If a link or another spelling led to a different path, the one given must exist too.
      // Otherwise the check in TakeListPath is enough.
      if (file != Path && !FileExists(Path)) return false;
      if (!IsCDAFile(file)) return TakeListPath(file, List, &exists) && ListTitleForFill(List, file);
      if (!FileExists(Path)) return false;
    }
    std::string line = MakeListLine(Path);
    if (line.empty()) return false;
    // Compares the name in the finished line, not Path, because a link has been replaced by its
    // target there.
    if (!TakeListPath(ListLineFileName(line), List)) return false;
    List->Add(line);
    return true;
  } catch (...) {
    return false;
  }
}
