/*
 * Maps status codes to fixed English texts, by exact value and not by severity.
 */
#include "Mp3Status.h"

// Each path returns a string literal, so the result is not null, stays valid for the whole run and
// must not be freed or modified by the caller.
const char* mp3_StatusText(Mp3Status Status) {
  switch (Status) {
    case MP3S_OK: return "(Mp3Status) success: no error";
    case MP3S_E_PARAMETER: return "(Mp3Status) error: at least one parameter is wrong";
    case MP3S_E_NOMEMORY: return "(Mp3Status) error: not enough memory";
    case MP3S_E_HANDLE: return "(Mp3Status) error: invalid handle";
    case MP3S_E_IO: return "(Mp3Status) error: I/O - generic error";
    case MP3S_E_IO_OPEN: return "(Mp3Status) error: I/O - open failed";
    case MP3S_E_IO_CLOSE: return "(Mp3Status) error: I/O - close failed";
    case MP3S_E_IO_READ: return "(Mp3Status) error: I/O - read error";
    case MP3S_I_CRC: return "(Mp3Status) info: Decoder - CRC error";
    case MP3S_I_MAINDATA: return "(Mp3Status) info: Decoder - not enough main data present";
    case MP3S_E_DECODER: return "(Mp3Status) error: Decoder - generic error";
    case MP3S_E_LAYER: return "(Mp3Status) error: Decoder - wrong MPEG layer";
    case MP3S_E_BUFFER: return "(Mp3Status) error: Decoder - buffer is too small";
    case MP3S_W_SYNC_SEARCHED: return "(Mp3Status) warning: Decoder - sync searched";
    case MP3S_W_SYNC_LOST: return "(Mp3Status) warning: Decoder - sync lost";
    case MP3S_W_SYNC_NEEDDATA: return "(Mp3Status) warning: Decoder - sync need data";
    case MP3S_W_SYNC_EOF: return "(Mp3Status) warning: Decoder - sync eof";
    // Catches values that have a severity but no entry of their own: 0x81010005 would count as a
    // warning by its top two bits, yet gets this text.
    default: return "(Mp3Status) unknown status";
  }
}
