/*
 * Turns the bytes of an ID3v2 tag into a list of decoded frames. ReadID3v2Frames loads only the
 * tag from the file and hands it to ParseID3v2Frames, which undoes tag-wide unsynchronisation,
 * skips an extended header and then walks the frames. Each body is stripped of its flag-dependent
 * extras before the text, comment or private-data decoding. Both functions reset the result first,
 * so a failed call leaves no frames of an earlier file.
 */
#include "Id3v2Frames.h"

#include <algorithm>
#include <map>

#include "rtl/Text.h"
#include "win/Files.h"

namespace {

// Joins four 7-bit groups, so the bytes 00 00 02 01 give 2 * 128 + 1 = 257.
uint32_t SyncSafe(const uint8_t* p) {
  return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | uint32_t(p[3] & 0x7F);
}
uint32_t BigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Drops one zero after each FF byte: FF 00 00 becomes FF 00.
std::string Unsync(const std::string& Data) {
  std::string out;
  out.reserve(Data.size());
  for (size_t i = 0; i < Data.size(); ++i) {
    out += Data[i];
    if (uint8_t(Data[i]) == 0xFF && i + 1 < Data.size() && Data[i + 1] == 0) ++i;
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndianOrder) {
  std::string out;
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
    uint32_t unit = BigEndianOrder ? uint32_t(uint8_t(Bytes[i])) << 8 | uint8_t(Bytes[i + 1])
                                   : uint32_t(uint8_t(Bytes[i + 1])) << 8 | uint8_t(Bytes[i]);
    // A high surrogate joins the low one after it: D83D DE00 becomes 1F600. Without a matching low
    // half the unit is passed on alone, and an odd last byte is ignored.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < Bytes.size()) {
      uint32_t low = BigEndianOrder ? uint32_t(uint8_t(Bytes[i + 2])) << 8 | uint8_t(Bytes[i + 3])
                                    : uint32_t(uint8_t(Bytes[i + 3])) << 8 | uint8_t(Bytes[i + 2]);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, unit);
  }
  return out;
}

// The length of a string up to its terminator in the encoding, and the terminator's size.
size_t TerminatedLength(std::string_view Bytes, uint8_t Encoding, size_t& TerminatorSize) {
  if (Encoding == 1 || Encoding == 2) {
    TerminatorSize = 2;
    // Steps by whole units, so the zero half of one character next to the zero half of another is
    // not taken for the terminator.
    for (size_t i = 0; i + 1 < Bytes.size(); i += 2)
      if (Bytes[i] == 0 && Bytes[i + 1] == 0) return i;
    TerminatorSize = 0;
    return Bytes.size() & ~size_t(1);
  }
  TerminatorSize = 1;
  size_t end = Bytes.find('\0');
  if (end == std::string::npos) {
    TerminatorSize = 0;
    return Bytes.size();
  }
  return end;
}

std::string DecodeText(std::string_view Bytes, uint8_t Encoding) {
  switch (Encoding) {
    case 0: return Win1252ToUtf8(Bytes);
    case 1:
      if (Bytes.size() >= 2 && uint8_t(Bytes[0]) == 0xFE && uint8_t(Bytes[1]) == 0xFF)
        return Utf16ToUtf8(Bytes.substr(2), true);
      if (Bytes.size() >= 2 && uint8_t(Bytes[0]) == 0xFF && uint8_t(Bytes[1]) == 0xFE)
        return Utf16ToUtf8(Bytes.substr(2), false);
      // Without a byte order mark the text is read as little-endian.
      return Utf16ToUtf8(Bytes, false);
    case 2: return Utf16ToUtf8(Bytes, true);
    default: return DecodeFileText(Bytes);
  }
}

// The first text of a text frame's body.
std::string FirstText(std::string_view Body) {
  if (Body.empty()) return std::string();
  uint8_t encoding = uint8_t(Body[0]);
  std::string_view rest = Body.substr(1);
  size_t terminator;
  return DecodeText(rest.substr(0, TerminatedLength(rest, encoding, terminator)), encoding);
}

// The comment's text: encoding, language, a description, then the text.
std::string CommentText(std::string_view Body) {
  if (Body.size() < 4) return std::string();
  uint8_t encoding = uint8_t(Body[0]);
  std::string_view rest = Body.substr(4);
  size_t terminator;
  size_t description = TerminatedLength(rest, encoding, terminator);
  // Skips the description and its terminator. When the terminator is missing, the description
  // takes up the whole rest and the comment's text comes out empty.
  rest = rest.substr(std::min(rest.size(), description + terminator));
  return DecodeText(rest.substr(0, TerminatedLength(rest, encoding, terminator)), encoding);
}

std::string Version3Id(const std::string& Id) {
  static const std::map<std::string, std::string> names = {
      {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TAL", "TALB"}, {"TYE", "TYER"}, {"TOR", "TORY"},
      {"TT3", "TIT3"}, {"COM", "COMM"}, {"TRK", "TRCK"}, {"TBP", "TBPM"}, {"TCO", "TCON"}};
  // Ids not in the table pass through unchanged, with three letters.
  auto n = names.find(Id);
  return n == names.end() ? Id : n->second;
}

}  // namespace

bool TID3v2Frames::Has(const char* Id) const {
  return std::any_of(Frames.begin(), Frames.end(), [&](const TID3v2Frame& f) { return f.Id == Id; });
}

std::string TID3v2Frames::Text(const char* Id) const {
  for (const TID3v2Frame& f : Frames)
    if (f.Id == Id) return f.Text;
  return std::string();
}

bool ParseID3v2Frames(const std::string& Bytes, TID3v2Frames& Frames) {
  Frames = TID3v2Frames();
  if (Bytes.size() < 10 || Bytes.compare(0, 3, "ID3") != 0) return false;
  const uint8_t* h = reinterpret_cast<const uint8_t*>(Bytes.data());
  uint8_t major = h[3], flags = h[5];
  if (major < 2 || major > 4) return false;
  Frames.MajorVersion = major;
  uint32_t size = SyncSafe(h + 6);
  // The size in the header does not count the 10 header bytes; a truncated tag is cut to the bytes
  // present.
  std::string tag = Bytes.substr(10, std::min<size_t>(size, Bytes.size() - 10));
  if (major == 2 && (flags & 0x40)) return false;  // compressed 2.2 tag
  if (major < 4 && (flags & 0x80)) tag = Unsync(tag);
  size_t pos = 0;
  if (major >= 3 && (flags & 0x40) && tag.size() >= 4) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(tag.data());
    // Version 2.3 leaves the size field's own four bytes out of the count, hence the + 4; version
    // 2.4 counts them and stores the size in 7-bit groups.
    uint32_t extended = major == 3 ? BigEndian(e, 4) + 4 : SyncSafe(e);
    pos = std::min<size_t>(extended, tag.size());
  }
  const size_t headerSize = major == 2 ? 6 : 10;
  while (pos + headerSize <= tag.size()) {
    const uint8_t* f = reinterpret_cast<const uint8_t*>(tag.data() + pos);
    if (f[0] == 0) break;  // padding
    std::string id(reinterpret_cast<const char*>(f), major == 2 ? 3 : 4);
    uint32_t frameSize = major == 2 ? BigEndian(f + 3, 3) : major == 3 ? BigEndian(f + 4, 4) : SyncSafe(f + 4);
    uint16_t frameFlags = major == 2 ? 0 : uint16_t(f[8] << 8 | f[9]);
    pos += headerSize;
    // The loop condition keeps pos within the tag after the header is added, so the subtraction
    // cannot wrap around.
    if (frameSize > tag.size() - pos) break;
    std::string body = tag.substr(pos, frameSize);
    // Moving on before the flags are tested lets the skipped frames below continue with the next
    // header.
    pos += frameSize;
    if (major == 3 && (frameFlags & 0x00C0)) continue;  // compressed or encrypted
    if (major == 4) {
      if (frameFlags & 0x000C) continue;
      // The order matters: the group byte comes before the four length bytes, and both must be
      // gone before the content is decoded.
      if (frameFlags & 0x0040) body = body.size() > 1 ? body.substr(1) : std::string();  // group id
      if (frameFlags & 0x0001) body = body.size() > 4 ? body.substr(4) : std::string();  // data length
      if ((frameFlags & 0x0002) || (flags & 0x80)) body = Unsync(body);
    }
    if (major == 3 && (frameFlags & 0x0020)) body = body.size() > 1 ? body.substr(1) : std::string();
    TID3v2Frame frame;
    frame.Id = major == 2 ? Version3Id(id) : id;
    if (frame.Id == "COMM") {
      frame.Text = CommentText(body);
    } else if (frame.Id == "PRIV") {
      size_t end = body.find('\0');
      // Without a zero byte the whole body becomes the owner and the data stays empty.
      frame.Owner = body.substr(0, end);
      frame.Data = end == std::string::npos ? std::string() : body.substr(end + 1);
    } else if (!frame.Id.empty() && frame.Id[0] == 'T') {
      frame.Text = FirstText(body);
    }
    // Frames of other kinds are kept with their id alone, so Has finds them although Text gives an
    // empty string.
    Frames.Frames.push_back(std::move(frame));
  }
  return true;
}

bool ReadID3v2Frames(const std::string& Path, TID3v2Frames& Frames) {
  Frames = TID3v2Frames();
  HANDLE file = CreateFile(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes(10, '\0');
  DWORD got = 0;
  bool ok = ReadFile(file, bytes.data(), 10, &got, nullptr) && got == 10 && bytes.compare(0, 3, "ID3") == 0;
  if (ok) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(bytes.data());
    // A tag never holds more than the file: a size beyond it reads what there is.
    LARGE_INTEGER fileSize{};
    GetFileSizeEx(file, &fileSize);
    // The limit also keeps a damaged size field from causing a buffer far larger than the file.
    uint32_t size = uint32_t(std::min<int64_t>(SyncSafe(h + 6), std::max<int64_t>(fileSize.QuadPart - 10, 0)));
    bytes.resize(10 + size_t(size));
    DWORD rest = 0;
    ReadFile(file, bytes.data() + 10, size, &rest, nullptr);
    // After a short read only the bytes that arrived are parsed.
    bytes.resize(10 + size_t(rest));
    ok = ParseID3v2Frames(bytes, Frames);
  }
  CloseHandle(file);
  return ok;
}
