#pragma once
// UTF-8 text and the 8-bit codes of the Windows Western code page (Windows-1252).
//
// A "character" is one code point. A byte that does not start a well-formed UTF-8
// sequence counts as one character of its own (decoded as U+FFFD), so that lengths and
// positions stay defined for any byte string and copies never lose bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint32_t ReplacementCodePoint = 0xFFFD;

// The code point of one Windows-1252 code. The five codes that the code page leaves
// undefined map to the C1 controls of the same number, so that every byte round-trips.
uint32_t Win1252ToCodePoint(uint8_t Code);
// The Windows-1252 code of a code point, -1 when the code page has none.
int32_t CodePointToWin1252(uint32_t CodePoint);

std::string Win1252ToUtf8(std::string_view Bytes);
// Characters that the code page cannot hold become Replacement.
std::string Utf8ToWin1252(std::string_view Text, char Replacement = '?');

// Decodes the character at byte offset Pos and advances Pos past it.
uint32_t DecodeUtf8(std::string_view Text, size_t& Pos);
// The byte length of the character that starts at byte offset Pos (1 for a stray byte).
size_t Utf8CharBytes(std::string_view Text, size_t Pos);
void AppendUtf8(std::string& Text, uint32_t CodePoint);
std::string CodePointToUtf8(uint32_t CodePoint);
// UTF-16 for the interfaces that take wide text; code points above U+FFFF become
// surrogate pairs. A lone surrogate read back becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

// Number of characters.
int32_t Utf8Length(std::string_view Text);
// Byte offset of the 1-based character Index (Text.size() past the end).
size_t Utf8ByteOffset(std::string_view Text, int32_t Index);
// 1-based character index of the character that contains byte offset ByteOffset.
int32_t Utf8CharIndex(std::string_view Text, size_t ByteOffset);
// Count characters from the 1-based character Index; an Index below 1 counts as 1.
std::string Utf8Copy(std::string_view Text, int32_t Index, int32_t Count);
// The code point of the 1-based character Index, 0 when out of range.
uint32_t Utf8CodePointAt(std::string_view Text, int32_t Index);
// The longest prefix of at most MaxBytes bytes that ends on a character boundary.
std::string Utf8Cap(std::string_view Text, size_t MaxBytes);

// Case of the letters the Western code page knows (a..z, the accented Latin letters,
// š œ ž ÿ); every other code point is returned unchanged.
uint32_t UpCaseCodePoint(uint32_t CodePoint);
uint32_t LowCaseCodePoint(uint32_t CodePoint);

// True when every byte belongs to a well-formed UTF-8 sequence.
bool IsValidUtf8(std::string_view Bytes);
// Text read from a file of unknown encoding: UTF-8 when the whole of it is valid
// UTF-8 (a leading byte-order mark dropped), else Windows-1252.
std::string DecodeFileText(std::string_view Bytes);
