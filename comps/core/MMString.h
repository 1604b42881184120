#pragma once
// Text utilities: searching, filling and cutting of texts, upper case that knows the
// German umlauts, hexadecimal parsing, and a keyed byte scrambler.
//
// Texts are UTF-8; positions and lengths count characters (code points), 1-based, with
// 0 meaning "not found". A character argument is a code point (228 is U+00E4, "ä").
#include <cstdint>
#include <string>

// Position of the N-th occurrence of SubStr in S; 0 when there are fewer, when N < 1 or
// either text is empty. Each search starts one character after the start of the
// previous match, so occurrences may overlap.
int32_t PosNth(const std::string& SubStr, const std::string& S, int32_t N);
// Position of SubStr in the part of S that begins at character Start, counted within
// that part.
int32_t PosFrom(int32_t Start, const std::string& SubStr, const std::string& S);
// Position of the last (possibly overlapping) occurrence of SubStr in S; 0 when none.
int32_t LastPos(const std::string& SubStr, const std::string& S);
// Number of occurrences of the character C in S.
int32_t CharCount(const std::string& S, char32_t C);

// S unchanged when it has at least Len characters; else filled with Fill to Len
// characters, S at the right end (PadLeft), the left end (PadRight), or after
// (Len - length) div 2 fill characters (PadCenter).
std::string PadLeft(const std::string& S, char32_t Fill, int32_t Len);
std::string PadRight(const std::string& S, char32_t Fill, int32_t Len);
std::string PadCenter(const std::string& S, char32_t Fill, int32_t Len);

// The text before the first C; empty when C does not occur.
std::string TextBefore(const std::string& S, char32_t C);
// The text after the last C; empty when C does not occur.
std::string TextAfterLast(const std::string& S, char32_t C);
// The first, respectively last, N characters.
std::string LeftStr(const std::string& S, int32_t N);
std::string RightStr(const std::string& S, int32_t N);

// Upper case of a..z and of the umlauts ä, ö, ü; every other character is unchanged.
char32_t UpCaseUmlaut(char32_t C);
std::string UpperCaseUmlaut(const std::string& S);

// Up to 8 hexadecimal digits as a 32-bit value. The text is padded on the left with
// "0" to 8 characters and only its first 8 count; a character that is no hexadecimal
// digit counts as 0. Never raises.
int32_t HexToLong(const std::string& S);

// A running-key byte scrambler kept for compatibility with texts stored scrambled.
// It only obscures: the key is built in and anyone can reverse it, so it is no
// protection for a secret. S and the results are byte buffers (any byte, 0 included,
// may appear), never treated as UTF-8; the result has the length of the input.
std::string ScrambleStr(const std::string& S, uint16_t StartKey);
// The inverse of ScrambleStr for the same start key.
std::string UnscrambleStr(const std::string& S, uint16_t StartKey);
