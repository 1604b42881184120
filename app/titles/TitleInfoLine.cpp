// The title record and the list line: building, reading field by field, upgrading.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "TitleInfo.h"
#include "core/MMString.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

namespace {

static_assert(std::endian::native == std::endian::little, "the bar count reads words lowest byte first");

// The marks 0x80 of the bytes of a word that are "|", exact (no borrow between bytes).
inline uint64_t BarBytes(uint64_t Word) {
  // Works byte by byte. After the XOR a "|" is 0, and 0 + 0x7F leaves bit 7 clear, so the
  // inversion gives 0x80. An "A" (0x41) becomes 0x3D, and 0x3D + 0x7F = 0xBC sets bit 7, which
  // inverts to 0. The largest sum is 0x7F + 0x7F = 0xFE, so nothing carries into the next byte.
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  uint64_t v = Word ^ 0x7C7C7C7C7C7C7C7CULL;  // "|" bytes become 0
  return ~(((v & low7) + low7) | v | low7);
}

}  // namespace

// The field's text between its opening and closing "|": empty when either is missing.
// The bars are found sixteen bytes (SSE2) or eight bytes at a time: the search reads a
// field of every line.
std::string_view ListLineFieldView(std::string_view Line, int32_t N) {
  if (N < 0) return {};
  const char* data = Line.data();
  const size_t size = Line.size();
  size_t pos = 0, open = std::string_view::npos;
  // Field N starts after bar N + 1, because field 0 is the "TAG" mark itself. In "a.mp3|TAG|X|"
  // the second bar opens field 1, "X". The three loops below share this countdown and pos, each
  // going on where the wider one stopped.
  uint32_t need = uint32_t(N) + 1;
#ifdef __SSE2__
  const __m128i bar = _mm_set1_epi8('|');
  // The bound pos + 16 <= size keeps the load inside the text, which need not end in a zero byte.
  // What is left over goes to the narrower loops.
  for (; pos + 16 <= size && open == std::string_view::npos; pos += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // Bit i of the mask stands for byte i, and bars &= bars - 1 clears the lowest set bit, so the
    // bars are counted from left to right.
    for (uint32_t bars = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bar))); bars; bars &= bars - 1)
      if (--need == 0) {
        open = pos + size_t(std::countr_zero(bars));
        break;
      }
  }
#endif
  for (; pos + 8 <= size && open == std::string_view::npos; pos += 8) {
    uint64_t word;
    // Copied rather than read through a cast pointer, since data + pos may have no 8-byte
    // alignment.
    std::memcpy(&word, data + pos, 8);
    for (uint64_t bars = BarBytes(word); bars; bars &= bars - 1)
      if (--need == 0) {
        // The mark of byte k is bit 8k + 7, so the division drops the 7: a bar in byte 2 gives 23
        // / 8 = 2.
        open = pos + size_t(std::countr_zero(bars)) / 8;  // lowest address first (little-endian)
        break;
      }
  }
  for (; pos < size && open == std::string_view::npos; ++pos)
    if (data[pos] == '|' && --need == 0) open = pos;
  if (open == std::string_view::npos) return {};
  size_t start = open + 1;
  if (start >= size) return {};
  const void* close = std::memchr(data + start, '|', size - start);
  if (!close) return {};
  // The result points into Line's own characters, so it must not outlive the text it was cut from.
  return Line.substr(start, size_t(static_cast<const char*>(close) - data) - start);
}

// Cuts control characters as well as spaces from both ends. The cast to unsigned matters: UTF-8
// bytes from 0x80 up would be negative as signed chars and would be cut as blanks. The result is a
// view into Text, and a text of blanks alone gives an empty one.
std::string_view TrimListText(std::string_view Text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t b = 0, e = Text.size();
  while (b < e && blank(Text[b])) ++b;
  while (e > b && blank(Text[e - 1])) --e;
  return Text.substr(b, e - b);
}

namespace {

// Number of the last fixed field, which ListLineSilenceStart reads. A field added to the layout
// must raise it, or ListLineTail cuts at the wrong bar.
constexpr int32_t FieldCount = 31;

// Byte offset of the N-th "|" (1-based), npos when there are fewer. UTF-8 never puts
// "|" inside a multi-byte character, so bytes serve.
size_t NthBar(const std::string& Line, int32_t N) {
  size_t pos = std::string::npos;
  for (int32_t i = 0; i < N; ++i) {
    // Here npos means that no bar has been found yet, so the first search starts at 0 and later
    // ones just past the previous bar. N of 0 or less returns npos.
    pos = Line.find('|', pos == std::string::npos ? 0 : pos + 1);
    if (pos == std::string::npos) return pos;
  }
  return pos;
}

std::string TrimText(std::string_view s) { return std::string(TrimListText(s)); }

std::string_view FieldView(const std::string& Line, int32_t N) { return ListLineFieldView(Line, N); }

// A whole decimal number that fits 32 bits.
bool ParseInt32(std::string_view Text, int32_t& Value) {
  size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  // An empty text or a lone sign is no number. On each failure Value is left as it was, so callers
  // supply their own default.
  if (i >= Text.size()) return false;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    char c = Text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Lets 2147483648 through because it is valid after a minus sign; the range test below refuses
    // it without one. Testing after each digit also keeps v far from overflowing, however long the
    // text is.
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  Value = int32_t(v);
  return true;
}

// The default covers a field that is absent, empty, not a whole number or out of range; the caller
// can't tell these apart.
int32_t IntField(const std::string& Line, int32_t N, int32_t Default) {
  int32_t value;
  return ParseInt32(TrimText(FieldView(Line, N)), value) ? value : Default;
}

std::string TextField(const std::string& Line, int32_t N) { return TrimText(FieldView(Line, N)); }

int32_t NumberOrZero(std::string_view Text) {
  int32_t value;
  return ParseInt32(TrimText(Text), value) ? value : 0;
}

// The 15-significant-digit form of a single-precision tempo, "." as decimal mark.
std::string TempoToText(float BPM) {
  TFormatSettings settings;
  // Fixed to the mark that ReadTempoText settles on, so that a tempo written into a line can be
  // read back.
  settings.DecimalSeparator = '.';
  return FloatToStr(static_cast<long double>(BPM), settings);
}

}  // namespace

// Keeps the low 32 bits and reads them as signed: 0x100000005 gives 5, and 0x80000000 gives the
// smallest int32_t.
int32_t Int64Low(int64_t Value) { return int32_t(uint32_t(uint64_t(Value))); }

int32_t NewEntryID() { return Int64Low(ReadCPUTicks()); }

void InitFileInfo(TAudioFileInfo& Info) {
  // Assigning a fresh record first drops whatever the caller's record held; the id must come after
  // it or it would be wiped too.
  Info = TAudioFileInfo();
  Info.EntryID = NewEntryID();
}

// A "|" inside a value would end its field early and shift the number of every field after it.
// FileInfoToListLine writes texts as they are, so bars have to be replaced before a text gets into
// the record.
std::string ReplacePipes(const std::string& Text) {
  std::string result = Text;
  for (char& c : result)
    if (c == '|') c = '_';
  return result;
}

std::string ListLineUpperCase(const std::string& Text) { return UpperCaseUmlaut(Text); }

std::string UpperCaseListLine(const std::string& Line) {
  size_t tag = Line.find("|TAG|");
  if (tag == std::string::npos) return UpperCaseUmlaut(Line);
  // The path before "|TAG|" keeps its case, since file names can be case sensitive; only the
  // fields are raised. A line without the mark is raised as a whole.
  return Line.substr(0, tag) + UpperCaseUmlaut(Line.substr(tag));
}

// Two cues at 100 and 200 with index 1 give "C1:100|C2:200|CI:1|". Without cues nothing is
// written, not even the index, and no more than six positions are.
std::string CuesToText(const TCueBlock& Cues) {
  if (Cues.Count <= 0) return std::string();
  std::string text;
  int32_t n = std::min(Cues.Count, 6);
  for (int32_t i = 0; i < n; ++i) text += "C" + IntToStr(i + 1) + ":" + IntToStr(Cues.Positions[i]) + "|";
  text += "CI:" + IntToStr(Cues.Index) + "|";
  return text;
}

void TextToCues(const std::string& Text, TCueBlock& Cues) {
  // Cleared first, so a text without cues leaves an empty block rather than the caller's old
  // values.
  Cues = TCueBlock();
  std::string_view rest = Text;
  for (int32_t n = 1; n <= 6; ++n) {
    std::string mark = "C" + std::to_string(n) + ":";
    size_t at = rest.find(mark);
    if (at == std::string::npos) break;
    // Each search goes on behind the mark just found, so the cues must stand in rising order. The
    // first number that isn't found ends the list and leaves rest in place for the "CI:" search.
    rest = rest.substr(at + mark.size());
    size_t bar = rest.find('|');
    if (bar == std::string::npos) break;
    // An unreadable position still counts as a cue, at 0, so the cues after it keep their numbers.
    Cues.Positions[Cues.Count++] = NumberOrZero(rest.substr(0, bar));
    rest = rest.substr(bar + 1);
  }
  if (Cues.Count == 0) return;
  size_t at = rest.find("CI:");
  if (at == std::string::npos) return;
  rest = rest.substr(at + 3);
  size_t bar = rest.find('|');
  if (bar == std::string::npos) return;
  // The index can't exceed the number of cues read: "CI:5|" after two cues gives 2.
  Cues.Index = std::min(NumberOrZero(rest.substr(0, bar)), Cues.Count);
}

std::string FadesToText(const TMMFadeTimeRec& Fades) {
  // A fade time of 0 or less means no fades, and the line then gets no F marks at all. The order
  // F0 to F4 is the one TextToFades puts back into the record.
  if (Fades.FadeTime <= 0) return std::string();
  return "F0:" + IntToStr(Fades.FadeTime) + "|F1:" + IntToStr(Fades.FadeOutStart) +
         "|F2:" + IntToStr(Fades.FadeOutEnd) + "|F3:" + IntToStr(Fades.FadeInStart) +
         "|F4:" + IntToStr(Fades.FadeInEnd) + "|";
}

// Consumes Text up to and including the value's bar, so the next call searches only what follows.
// It returns -1 when the mark or its bar is absent or the value is no whole number; an absent mark
// leaves Text unchanged.
int32_t ReadFadeValue(std::string& Text, int32_t N) {
  std::string mark = "F" + std::to_string(N) + ":";
  size_t at = Text.find(mark);
  if (at == std::string::npos) return -1;
  Text.erase(0, at + mark.size());
  size_t bar = Text.find('|');
  if (bar == std::string::npos) return -1;
  int32_t value;
  bool ok = ParseInt32(TrimText(std::string_view(Text).substr(0, bar)), value);
  Text.erase(0, bar + 1);
  return ok ? value : -1;
}

void TextToFades(const std::string& Text, TMMFadeTimeRec& Fades) {
  Fades = TMMFadeTimeRec();
  std::string rest = Text;
  // All five values are gathered before any is stored. If one can't be read the record stays in
  // its cleared state, never half filled.
  int32_t v[5];
  for (int32_t n = 0; n < 5; ++n) {
    v[n] = ReadFadeValue(rest, n);
    if (v[n] == -1) return;
  }
  Fades.FadeTime = v[0];
  Fades.FadeOutStart = v[1];
  Fades.FadeOutEnd = v[2];
  Fades.FadeInStart = v[3];
  Fades.FadeInEnd = v[4];
}

std::string ListLineTail(const std::string& Line) {
  // Two bars enclose "TAG" and each of the 31 fields ends with one more, so bar 33 closes the last
  // field. The cues and fades start right after it; a line with fewer bars has no tail.
  size_t last = NthBar(Line, FieldCount + 2);
  return last == std::string::npos ? std::string() : Line.substr(last + 1);
}

// Searches the tail alone, so a title or comment that contains "F0:" isn't mistaken for a fade.
bool HasFades(const std::string& Line) { return ListLineTail(Line).find("F0:") != std::string::npos; }

// The field as it stands in the line, outer blanks included; TextField is the trimmed form.
std::string ListLineField(const std::string& Line, int32_t N) { return std::string(FieldView(Line, N)); }

float ReadTempoText(const std::string& Text) {
  std::string t = TrimText(Text);
  if (t.empty()) return 0;
  // The common forms, digits with one decimal mark, read at once.
  size_t digits = 0, marks = 0;
  // Changes a decimal comma to a point in passing. A second mark, a sign or a letter sets digits
  // to 0, which sends the text to the slower conversion below.
  for (char& c : t) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if ((c == '.' || c == ',') && marks == 0) {
      c = '.';
      ++marks;
    } else {
      digits = 0;
      break;
    }
  }
  if (digits > 0 && digits <= 12) {
    float value = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The number must take up the whole text; otherwise the general conversion decides.
    if (error == std::errc() && end == t.data() + t.size()) {
      // A tempo above 400 is taken as written without its decimal mark and divided by ten at most
      // twice: 1285 becomes 128.5, and 12850 becomes 1285, then 128.5. Exactly 400 stays. The
      // slower path below has to apply the same rule.
      if (value > 400) value /= 10;
      if (value > 400) value /= 10;
      return value;
    }
  }
  size_t comma = t.find(',');
  if (comma != std::string::npos) t[comma] = '.';
  TFormatSettings settings;
  settings.DecimalSeparator = '.';
  long double wide;
  if (!TryStrToFloat(t, wide, settings) || !std::isfinite(wide)) return 0;
  // Tested before the cast, because converting a value beyond float's range is undefined. The 0
  // returned stands for no tempo, which makes ImportListLine ask the BPM list.
  if (std::fabs(wide) > std::numeric_limits<float>::max()) return 0;
  float value = float(wide);
  if (value > 400) value /= 10;
  if (value > 400) value /= 10;
  return value;
}

std::string ListLineFileName(const std::string& Line) {
  size_t tag = Line.find("|TAG|");
  // Without "|TAG|" the text isn't a list line, so it gives no file name; SaveListFile relies on
  // the empty result to notice bare paths.
  return tag == std::string::npos ? std::string() : Line.substr(0, tag);
}
// The numbers in these readers are the layout: each must match the place of the same value in
// FileInfoToListLine.
std::string ListLineArtist(const std::string& Line) { return ListLineField(Line, 1); }
std::string ListLineTitle(const std::string& Line) { return TextField(Line, 2); }
std::string ListLineVersion(const std::string& Line) { return TextField(Line, 3); }
std::string ListLineAlbum(const std::string& Line) { return TextField(Line, 4); }
std::string ListLineYear(const std::string& Line) { return TextField(Line, 5); }
std::string ListLineComment(const std::string& Line) { return TextField(Line, 6); }
std::string ListLineGenre(const std::string& Line) { return TextField(Line, 7); }
std::string ListLineFileType(const std::string& Line) { return TextField(Line, 8); }
float ListLineBPM(const std::string& Line) { return ReadTempoText(TextField(Line, 9)); }
int32_t ListLineLength(const std::string& Line) { return IntField(Line, 10, 0); }
int32_t ListLinePitch(const std::string& Line) { return IntField(Line, 11, 0); }
int32_t ListLineVolume(const std::string& Line) { return IntField(Line, 12, 0); }
int32_t ListLinePanning(const std::string& Line) { return IntField(Line, 13, 0); }
int32_t ListLineStartPos(const std::string& Line) { return IntField(Line, 14, 0); }
// An absent end position reads as -1 whereas the start position reads as 0, so a caller can tell
// "no end stored" from an end at 0.
int32_t ListLineEndPos(const std::string& Line) { return IntField(Line, 15, -1); }
int32_t ListLineFadeIn(const std::string& Line) { return IntField(Line, 16, 0); }
int32_t ListLineFadeOut(const std::string& Line) { return IntField(Line, 17, -1); }
int32_t ListLineCueMark(const std::string& Line) { return IntField(Line, 18, 0); }
int32_t ListLineLayer(const std::string& Line) { return IntField(Line, 19, -1); }
int32_t ListLineBitRate(const std::string& Line) { return IntField(Line, 20, -1); }
// A line without a readable version gives -1, which UpgradeListLine refuses.
int32_t ListLineLineVersion(const std::string& Line) { return IntField(Line, 21, -1); }
int32_t ListLinePeakLevel(const std::string& Line) { return IntField(Line, 22, -1); }
int32_t ListLineTempFile(const std::string& Line) { return IntField(Line, 25, -1); }
// The default -1 means the entry has no id yet; AssignEntryIds looks for exactly this value.
int32_t ListLineEntryID(const std::string& Line) { return IntField(Line, 26, -1); }
int32_t ListLineTrack(const std::string& Line) { return IntField(Line, 27, -1); }
std::string ListLineMediaLabel(const std::string& Line) { return TextField(Line, 28); }
int32_t ListLineDiscID(const std::string& Line) { return IntField(Line, 29, 0); }
int32_t ListLineAverageLevel(const std::string& Line) { return IntField(Line, 30, -1); }
int32_t ListLineSilenceStart(const std::string& Line) { return IntField(Line, 31, -1); }

TCueBlock ListLineCues(const std::string& Line) {
  TCueBlock cues;
  TextToCues(ListLineTail(Line), cues);
  return cues;
}

TMMFadeTimeRec ListLineFades(const std::string& Line) {
  TMMFadeTimeRec fades;
  TextToFades(ListLineTail(Line), fades);
  return fades;
}

std::string FileInfoToListLine(const TAudioFileInfo& Info) {
  std::string fields;
  fields.reserve(256);
  // Each value brings its own closing bar, so an empty text still takes up its place and the
  // fields behind it keep their numbers.
  auto text = [&](const std::string& s) {
    fields += s;
    fields += '|';
  };
  auto num = [&](int32_t v) { text(IntToStr(v)); };
  // The calls from here to SilenceStart write fields 1 to 31 in order. Moving, adding or dropping
  // one renumbers all that follow, and the ListLine readers would return the wrong values.
  text(Info.Artist);
  text(Info.Title);
  text(Info.Version);
  text(Info.Album);
  text(Info.Year);
  text(Info.Comment);
  text(Info.Genre);
  text(Info.FileType);
  text(TempoToText(Info.BPM));
  num(Info.Length);
  num(Info.Pitch);
  num(Info.Volume);
  num(Info.Panning);
  num(Info.StartPos);
  num(Info.EndPos);
  num(Info.FadeIn);
  num(Info.FadeOut);
  num(Info.CueMark);
  num(Info.Layer);
  num(Info.BitRate);
  num(Info.LineVersion);
  num(Info.PeakLevel);
  // Fields 23 and 24 have no value in the record. The two zeros hold their places so that TempFile
  // stays field 25.
  text("0");
  text("0");
  num(Info.TempFile);
  num(Info.EntryID);
  num(Info.Track);
  text(Info.MediaLabel);
  num(Info.DiscID);
  num(Info.AverageLevel);
  num(Info.SilenceStart);
  fields += CuesToText(Info.CuePoints);
  fields += FadesToText(Info.Fades);
  // The case is raised only from "|TAG|" on, so the path is written exactly as the record holds
  // it.
  return Info.FileName + UpperCaseUmlaut("|TAG|" + fields);
}

// Reads by field number without looking at the line's version, so values from an older layout
// arrive with their old meaning. UpgradeListLine builds on that and converts them afterwards.
void ListLineToFileInfo(const std::string& Line, TAudioFileInfo& Info) {
  Info.FileName = ListLineFileName(Line);
  Info.Artist = ListLineArtist(Line);
  Info.Title = ListLineTitle(Line);
  Info.Version = ListLineVersion(Line);
  Info.Album = ListLineAlbum(Line);
  Info.Year = ListLineYear(Line);
  Info.Comment = ListLineComment(Line);
  Info.Genre = ListLineGenre(Line);
  Info.FileType = ListLineFileType(Line);
  Info.BPM = ListLineBPM(Line);
  Info.Length = ListLineLength(Line);
  Info.Pitch = ListLinePitch(Line);
  Info.Volume = ListLineVolume(Line);
  Info.Panning = ListLinePanning(Line);
  Info.StartPos = ListLineStartPos(Line);
  Info.EndPos = ListLineEndPos(Line);
  Info.FadeIn = ListLineFadeIn(Line);
  Info.FadeOut = ListLineFadeOut(Line);
  Info.CueMark = ListLineCueMark(Line);
  Info.Layer = ListLineLayer(Line);
  Info.BitRate = ListLineBitRate(Line);
  Info.LineVersion = ListLineLineVersion(Line);
  Info.PeakLevel = ListLinePeakLevel(Line);
  Info.TempFile = ListLineTempFile(Line);
  Info.EntryID = ListLineEntryID(Line);
  Info.Track = ListLineTrack(Line);
  Info.MediaLabel = ListLineMediaLabel(Line);
  Info.DiscID = ListLineDiscID(Line);
  Info.AverageLevel = ListLineAverageLevel(Line);
  Info.SilenceStart = ListLineSilenceStart(Line);
  std::string tail = ListLineTail(Line);
  TextToCues(tail, Info.CuePoints);
  TextToFades(tail, Info.Fades);
}

bool UpgradeListLine(std::string& Line) {
  int32_t version = ListLineLineVersion(Line);
  if (version == ListLineLayoutVersion) return true;
  // Newer layouts and lines without a version are refused, and Line is left untouched.
  if (version > ListLineLayoutVersion || version < 0) return false;
  // The steps below run in rising order and add up: a line of version 7 skips those up to "< 7"
  // and takes "< 9" and "< 10". A new layout needs its own step at the end.
  TAudioFileInfo info;
  ListLineToFileInfo(Line, info);
  if (version < 1) {
    // The volume held a gain in dB.
    long double gain = UnityVolume * std::pow(10.0L, static_cast<long double>(info.Volume) / 20);
    if (std::isfinite(gain) && gain >= std::numeric_limits<int32_t>::min() &&
        gain <= std::numeric_limits<int32_t>::max())
      info.Volume = int32_t(Round(gain));
    else
      info.Volume = UnityVolume;
  }
  if (version < 2) {
    // The later step for versions below 9 leaves this -1 intact: both its halves are -1, and so is
    // their maximum.
    info.PeakLevel = -1;
    info.TempFile = 0;
    info.EntryID = -1;
  }
  if (version < 3 && IsRemovableMediaPath(NativeListPath(info.FileName)))
    info.MediaLabel = GetMediaLabel(NativeListPath(info.FileName));
  if (version < 4) {
    info.DiscID = 0;
    info.Track = 0;
  }
  if (version < 7) info.TempFile = 0;
  if (version < 9) {
    // Left and right peaks were kept as two 16-bit halves.
    uint32_t halves = uint32_t(info.PeakLevel);
    // A stored 6553650 is 0x00640032: high 100, low 50, so the peak becomes 100. The halves are
    // signed, which lets -1 in both survive as -1.
    int16_t high = int16_t(halves >> 16), low = int16_t(halves & 0xFFFF);
    info.PeakLevel = std::max<int32_t>(high, low);
    info.AverageLevel = -1;
  }
  if (version < 10) info.SilenceStart = -1;
  // Must be set before the line is rebuilt, or the line would keep its old number and be converted
  // a second time.
  info.LineVersion = ListLineLayoutVersion;
  Line = FileInfoToListLine(info);
  return true;
}

std::string CleanTagText(const std::string& Text) {
  // Refuses the whole text rather than shortening it. Exactly 80 characters still pass, counted as
  // characters and not as UTF-8 bytes, and "[NOTAG]" is recognised in any case.
  if (Text.find_first_of("\r\n") != std::string::npos) return std::string();
  if (Utf8Length(Text) > 80) return std::string();
  if (UpperCase(Text) == "[NOTAG]") return std::string();
  return Text;
}

std::string CleanTagField(const std::string& Text) {
  std::string t = Text;
  // Cutting at each stop in turn leaves the text before the earliest one: "A|B\rC" becomes "A|B",
  // then "A". CleanTagText then has only the length and the "[NOTAG]" mark left to refuse, and
  // trimming first lets it see the mark between blanks.
  for (char stop : {'\r', '\n', '|'}) {
    size_t at = t.find(stop);
    if (at != std::string::npos) t.erase(at);
  }
  return CleanTagText(TrimText(t));
}

// Keeps the first line and turns its bars into "_", so "a|b\nc" gives "a_b". Unlike CleanTagField
// it sets no length limit and trims nothing.
std::string CleanOutsideText(const std::string& Text) {
  std::string t = Text;
  size_t at = t.find_first_of("\r\n");
  if (at != std::string::npos) t.erase(at);
  return ReplacePipes(t);
}

// Copies the descriptive tags only. The target keeps its own file name, entry id, levels,
// positions, cues and fades.
void CopyTitleTags(const TAudioFileInfo& From, TAudioFileInfo& To) {
  To.Title = From.Title;
  To.Artist = From.Artist;
  To.Version = From.Version;
  To.Album = From.Album;
  To.Year = From.Year;
  To.Comment = From.Comment;
  To.Track = From.Track;
  To.Genre = From.Genre;
  To.BPM = From.BPM;
}
