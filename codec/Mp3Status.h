#pragma once
// The decoder's status codes. The top two bits are the severity: 00 success,
// 01 information (the frame was still produced), 10 warning, 11 error.
#include <cstdint>

using Mp3Status = uint32_t;

constexpr Mp3Status MP3S_OK = 0x00000000;
constexpr Mp3Status MP3S_E_PARAMETER = 0xC0000001;
constexpr Mp3Status MP3S_E_NOMEMORY = 0xC0000002;
constexpr Mp3Status MP3S_E_HANDLE = 0xC0000003;
constexpr Mp3Status MP3S_E_IO = 0x80010001;
constexpr Mp3Status MP3S_E_IO_OPEN = 0x80010002;
constexpr Mp3Status MP3S_E_IO_CLOSE = 0x80010003;
constexpr Mp3Status MP3S_E_IO_READ = 0x80010004;
constexpr Mp3Status MP3S_I_CRC = 0x41010001;
constexpr Mp3Status MP3S_I_MAINDATA = 0x41010002;
constexpr Mp3Status MP3S_E_DECODER = 0xC1010001;
constexpr Mp3Status MP3S_E_LAYER = 0xC1010002;
constexpr Mp3Status MP3S_E_BUFFER = 0xC1010003;
constexpr Mp3Status MP3S_W_SYNC_SEARCHED = 0x81010001;
constexpr Mp3Status MP3S_W_SYNC_LOST = 0x81010002;
constexpr Mp3Status MP3S_W_SYNC_NEEDDATA = 0x81010003;
constexpr Mp3Status MP3S_W_SYNC_EOF = 0x81010004;

constexpr uint32_t Mp3Severity(Mp3Status s) { return s >> 30; }
// Success or information: a frame was produced.
constexpr bool Mp3Produced(Mp3Status s) { return Mp3Severity(s) <= 1; }

const char* mp3_StatusText(Mp3Status Status);
