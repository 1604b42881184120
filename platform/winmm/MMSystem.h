/*
 * Supplies the types, flags and result codes shared by the RIFF file calls, the wave, MIDI and
 * auxiliary device calls and the mixer interface. Callers fill a record, pass it with flags, and
 * read the answer from the same record and an MMRESULT. Many flag groups are numbered fields
 * inside a DWORD and not single bits, so they have to be masked and compared. The same number can
 * mean different things in different calls, and several records have a fixed size that static
 * assertions guard.
 */
#pragma once
// Multimedia structures and constants: wave formats, wave headers, and the buffered
// RIFF file interface (mmio). The records keep the platform's in-memory layout where
// code relies on it: a wave format record is 18 bytes and its extra bytes follow it
// directly, so those records are byte-packed.
#include "base/WinTypes.h"

// --- result codes -------------------------------------------------------------------

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
// The families of codes share one MMRESULT without overlapping: general codes run from 0 to 21,
// wave codes from 32 to 35, mmio codes from 257 to 272 and mixer codes from 1024 to 1026. A new
// code must stay inside its family's range.
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// --- four-character codes -------------------------------------------------------------

using FOURCC = DWORD;

// Puts the first character in the lowest byte, so that the code stored in little-endian order
// reads as the text in the file: 'R', 'I', 'F', 'F' gives 0x46464952. The BYTE casts keep a
// character above 127 from being sign-extended over the other bytes.
inline constexpr FOURCC mmioFOURCC(char c0, char c1, char c2, char c3) {
  return FOURCC(BYTE(c0)) | (FOURCC(BYTE(c1)) << 8) | (FOURCC(BYTE(c2)) << 16) | (FOURCC(BYTE(c3)) << 24);
}

// The two chunk kinds whose data begins with a further four-character type; mmioDescend and
// mmioCreateChunk handle 12 header bytes for them instead of 8.
inline constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
inline constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');
// Not a chunk id: mmioOpen compares MMIOINFO::fccIOProc with it to choose a memory file.
inline constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// --- wave formats ---------------------------------------------------------------------

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
// Says that the real format is in WAVEFORMATEXTENSIBLE::SubFormat, so a test of wFormatTag alone
// does not recognise PCM stored this way.
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
// The 14 bytes common to the wave format records; WAVEFORMATEX repeats these fields in the same
// order, so the start of either can be read alike.
struct WAVEFORMAT {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  // For PCM this is nSamplesPerSec * nBlockAlign: 44100 Hz in 16-bit stereo gives 44100 * 4 =
  // 176400.
  DWORD nAvgBytesPerSec;
  // Bytes of one whole block, the smallest unit that can be cut from the data; for PCM it is
  // channels * bits / 8, so 2 * 16 / 8 = 4.
  WORD nBlockAlign;
};

// Lacks the cbSize field of WAVEFORMATEX, so code that holds only these 16 bytes must not read the
// extra size.
struct PCMWAVEFORMAT {
  WAVEFORMAT wf;
  WORD wBitsPerSample;
};

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // A copy of a format has to take sizeof(WAVEFORMATEX) + cbSize bytes, or the extra data is lost.
  WORD cbSize;  // extra bytes that follow this record directly
};

// Its Format.cbSize counts what follows the first 18 bytes: 40 - 18 = 22.
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  // One word with a meaning that depends on the format: valid bits for PCM-like data, samples per
  // block for compressed data.
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  // The two subtype constants below differ only in the first field, which holds the plain format
  // tag: 1 for PCM, 3 for float.
  GUID SubFormat;
};
#pragma pack(pop)

// Without the byte packing the compiler would round this record up to 20 bytes, and the extra
// bytes would no longer start where cbSize expects them.
static_assert(sizeof(WAVEFORMATEX) == 18, "wave format records are 18 bytes");
static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCM wave format records are 16 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "extensible wave format records are 40 bytes");

using PWAVEFORMATEX = WAVEFORMATEX*;
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

// {00000001-0000-0010-8000-00AA00389B71}
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {00000003-0000-0010-8000-00AA00389B71}
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// --- wave headers ---------------------------------------------------------------------

struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  // Used for input: how much of dwBufferLength was filled, which may be less when recording stops
  // early.
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using PWAVEHDR = WAVEHDR*;
using LPWAVEHDR = WAVEHDR*;

// Separate bits that occur together: a header can be prepared and queued at once, so test and
// change them one by one without overwriting dwFlags.
inline constexpr DWORD WHDR_DONE = 0x00000001;
inline constexpr DWORD WHDR_PREPARED = 0x00000002;
inline constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
inline constexpr DWORD WHDR_ENDLOOP = 0x00000008;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;

// --- buffered RIFF file interface (mmio) ----------------------------------------------

struct HMMIO__;
using HMMIO = HMMIO__*;

using LPMMIOPROC = LRESULT (*)(LPSTR lpmmioinfo, UINT uMsg, LPARAM lParam1, LPARAM lParam2);

// Passed to mmioOpen, which reads fccIOProc, cchBuffer and pchBuffer, and sets hmmio once a file
// is open. wErrorRet is cleared at the start of each open, so it tells only about the latest one.
struct MMIOINFO {
  DWORD dwFlags;
  FOURCC fccIOProc;    // FOURCC_MEM for a memory file over pchBuffer
  LPMMIOPROC pIOProc;  // not used: only the file and memory procedures exist
  UINT wErrorRet;      // why mmioOpen failed
  HANDLE htask;
  // Must be above 0 for a memory file. For a disk file, 0 leaves the choice to MMIO_ALLOCBUF.
  LONG cchBuffer;   // memory file: its size; file: the I/O buffer size wanted
  LPSTR pchBuffer;  // memory file: its bytes
  LPSTR pchNext;
  LPSTR pchEndRead;
  LPSTR pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  DWORD adwInfo[3];  // memory file: adwInfo[0] is the growth step (0: fixed size)
  DWORD dwReserved1;
  DWORD dwReserved2;
  HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

// Both question and answer of mmioDescend: ckid or fccType says what to look for, and a match
// overwrites the record with the chunk found. Keep it unchanged until mmioAscend, which finds the
// chunk's end from it.
struct MMCKINFO {
  FOURCC ckid;
  // Data bytes without the header and the pad byte. For RIFF and LIST the 4 bytes of fccType are
  // included.
  DWORD cksize;
  FOURCC fccType;
  // File offset just after the size field, so the size field itself is at dwDataOffset - 4.
  DWORD dwDataOffset;
  // MMIO_DIRTY here makes mmioAscend rewrite the size; mmioDescend clears it, so a chunk that was
  // only read is left alone.
  DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;
using LPCMMCKINFO = const MMCKINFO*;

// mmioOpen flags
inline constexpr DWORD MMIO_READ = 0x00000000;
// The access modes are values of a 2-bit field, to be compared after masking with MMIO_RWMODE.
// MMIO_READ is 0 and cannot be tested as a bit.
inline constexpr DWORD MMIO_WRITE = 0x00000001;
inline constexpr DWORD MMIO_READWRITE = 0x00000002;
inline constexpr DWORD MMIO_RWMODE = 0x00000003;
inline constexpr DWORD MMIO_COMPAT = 0x00000000;
// Sharing modes are numbers in one field too: MMIO_DENYREAD, 0x30, contains the bits of both
// values before it.
inline constexpr DWORD MMIO_EXCLUSIVE = 0x00000010;
inline constexpr DWORD MMIO_DENYWRITE = 0x00000020;
inline constexpr DWORD MMIO_DENYREAD = 0x00000030;
inline constexpr DWORD MMIO_DENYNONE = 0x00000040;
// Creates the file or empties an existing one; mmioOpen then opens it for reading and writing
// whatever the access mode is.
inline constexpr DWORD MMIO_CREATE = 0x00001000;
inline constexpr DWORD MMIO_PARSE = 0x00000100;
inline constexpr DWORD MMIO_DELETE = 0x00000200;
inline constexpr DWORD MMIO_EXIST = 0x00004000;
// Gives a disk file a buffer of MMIO_DEFAULTBUFFER bytes, unless the caller's record asks for a
// size of its own.
inline constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
inline constexpr DWORD MMIO_GETTEMP = 0x00020000;
// A mark in MMCKINFO::dwFlags and not an option for mmioOpen.
inline constexpr DWORD MMIO_DIRTY = 0x10000000;

// mmioDescend / mmioCreateChunk flags
inline constexpr UINT MMIO_FINDCHUNK = 0x0010;
// The find flags are tested in the order chunk, RIFF, LIST, and the first one set decides. With
// none set, mmioDescend accepts the next chunk of any kind.
inline constexpr UINT MMIO_FINDRIFF = 0x0020;
inline constexpr UINT MMIO_FINDLIST = 0x0040;
// Same numbers as the find flags, so the meaning depends on whether mmioDescend or mmioCreateChunk
// receives them.
inline constexpr UINT MMIO_CREATERIFF = 0x0020;
inline constexpr UINT MMIO_CREATELIST = 0x0040;

// mmioFlush flag
inline constexpr UINT MMIO_EMPTYBUF = 0x0010;

// In bytes. Transfers at least as large as the buffer bypass it, so it mainly helps small reads
// and writes such as chunk headers.
inline constexpr LONG MMIO_DEFAULTBUFFER = 8192;

// mmio errors
inline constexpr MMRESULT MMIOERR_BASE = 256;
// BASE + 1 = 257, which keeps file errors apart from the general codes that the same calls also
// return.
inline constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
inline constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
inline constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
inline constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
inline constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
inline constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
inline constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
inline constexpr MMRESULT MMIOERR_UNBUFFERED = MMIOERR_BASE + 10;
inline constexpr MMRESULT MMIOERR_PATHNOTFOUND = MMIOERR_BASE + 11;
inline constexpr MMRESULT MMIOERR_ACCESSDENIED = MMIOERR_BASE + 12;
inline constexpr MMRESULT MMIOERR_SHARINGVIOLATION = MMIOERR_BASE + 13;
inline constexpr MMRESULT MMIOERR_NETWORKERROR = MMIOERR_BASE + 14;
inline constexpr MMRESULT MMIOERR_TOOMANYOPENFILES = MMIOERR_BASE + 15;
inline constexpr MMRESULT MMIOERR_INVALIDFILE = MMIOERR_BASE + 16;

#ifndef SEEK_SET
// The values match those of the C library, whose names the seek calls accept as origins; the guard
// avoids redefining them when its header came first.
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

// --- the simple sound call ------------------------------------------------------------

inline constexpr UINT SND_SYNC = 0x0000;
// SND_SYNC is 0, so a synchronous call is recognised by this bit being absent.
inline constexpr UINT SND_ASYNC = 0x0001;
inline constexpr UINT SND_NODEFAULT = 0x0002;
inline constexpr UINT SND_MEMORY = 0x0004;
inline constexpr UINT SND_LOOP = 0x0008;
inline constexpr UINT SND_NOSTOP = 0x0010;

// Nil stops whatever the call is playing; nothing plays through it here, so stopping
// always succeeds. Playing a named sound is not offered (FALSE).
BOOL sndPlaySound(LPCSTR lpszSound, UINT fuSound);
BOOL sndPlaySoundA(LPCSTR lpszSound, UINT fuSound);

// --- wave, MIDI, auxiliary and mixer devices --------------------------------------------
// The values are those of the public interface; the stand-ins (MMDevices.h, Mixer.h)
// and the component set share them.

inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
inline constexpr MMRESULT MMSYSERR_INVALIDALIAS = 13;
inline constexpr MMRESULT MMSYSERR_BADDB = 14;
inline constexpr MMRESULT MMSYSERR_KEYNOTFOUND = 15;
inline constexpr MMRESULT MMSYSERR_READERROR = 16;
inline constexpr MMRESULT MMSYSERR_WRITEERROR = 17;
inline constexpr MMRESULT MMSYSERR_DELETEERROR = 18;
inline constexpr MMRESULT MMSYSERR_VALNOTFOUND = 19;
inline constexpr MMRESULT MMSYSERR_NODRIVERCB = 20;
inline constexpr MMRESULT MMSYSERR_MOREDATA = 21;
// Repeats the highest general code and is a bound for range checks, not an error of its own.
inline constexpr MMRESULT MMSYSERR_LASTERROR = 21;

inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT WAVERR_SYNC = 35;

inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
inline constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// Includes the terminating zero, so a device name has at most 31 characters.
inline constexpr UINT MAXPNAMELEN = 32;
inline constexpr UINT MAXERRORLENGTH = 256;
// As a UINT this is 0xFFFFFFFF. Where a device number is a wider UINT_PTR it stays that value and
// does not become all ones, so compare with this constant and not with UINT_PTR(-1).
inline constexpr UINT WAVE_MAPPER = UINT(-1);

// Open flags: how notices are delivered, and the query-only open.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
// The kinds of callback are values under CALLBACK_TYPEMASK, not bits: CALLBACK_FUNCTION, 0x30000,
// contains the bits of the window and task kinds, so testing for CALLBACK_WINDOW with & alone
// would match it too.
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD CALLBACK_TASK = 0x00020000;
inline constexpr DWORD CALLBACK_THREAD = CALLBACK_TASK;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD CALLBACK_EVENT = 0x00050000;
// These options lie outside CALLBACK_TYPEMASK and can be combined with any callback kind.
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
inline constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
inline constexpr DWORD WAVE_MAPPED = 0x0004;

// Notices: window messages with the device in wParam, or callback messages.
inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;
inline constexpr UINT MM_WIM_OPEN = 0x3BE;
inline constexpr UINT MM_WIM_CLOSE = 0x3BF;
inline constexpr UINT MM_WIM_DATA = 0x3C0;
inline constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;
// The callback messages have the same numbers as the window messages, so one handler can serve
// both ways of delivery.
inline constexpr UINT WOM_OPEN = MM_WOM_OPEN;
inline constexpr UINT WOM_CLOSE = MM_WOM_CLOSE;
inline constexpr UINT WOM_DONE = MM_WOM_DONE;
inline constexpr UINT WIM_OPEN = MM_WIM_OPEN;
inline constexpr UINT WIM_CLOSE = MM_WIM_CLOSE;
inline constexpr UINT WIM_DATA = MM_WIM_DATA;

// The standard format bits of the capability records: 11025, 22050, 44100, 48000 and
// 96000 Hz, each mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit.
inline constexpr DWORD WAVE_FORMAT_1M08 = 0x00000001;
inline constexpr DWORD WAVE_FORMAT_1S08 = 0x00000002;
inline constexpr DWORD WAVE_FORMAT_1M16 = 0x00000004;
inline constexpr DWORD WAVE_FORMAT_1S16 = 0x00000008;
inline constexpr DWORD WAVE_FORMAT_2M08 = 0x00000010;
inline constexpr DWORD WAVE_FORMAT_2S08 = 0x00000020;
inline constexpr DWORD WAVE_FORMAT_2M16 = 0x00000040;
inline constexpr DWORD WAVE_FORMAT_2S16 = 0x00000080;
inline constexpr DWORD WAVE_FORMAT_4M08 = 0x00000100;
inline constexpr DWORD WAVE_FORMAT_4S08 = 0x00000200;
inline constexpr DWORD WAVE_FORMAT_4M16 = 0x00000400;
inline constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;
inline constexpr DWORD WAVE_FORMAT_48M08 = 0x00001000;
inline constexpr DWORD WAVE_FORMAT_48S08 = 0x00002000;
inline constexpr DWORD WAVE_FORMAT_48M16 = 0x00004000;
inline constexpr DWORD WAVE_FORMAT_48S16 = 0x00008000;
inline constexpr DWORD WAVE_FORMAT_96M08 = 0x00010000;
inline constexpr DWORD WAVE_FORMAT_96S08 = 0x00020000;
inline constexpr DWORD WAVE_FORMAT_96M16 = 0x00040000;
inline constexpr DWORD WAVE_FORMAT_96S16 = 0x00080000;

// Bits for the dwSupport field of the wave output record; the wave input record has no such field.
inline constexpr DWORD WAVECAPS_PITCH = 0x0001;
inline constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr DWORD WAVECAPS_VOLUME = 0x0004;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
inline constexpr DWORD WAVECAPS_SYNC = 0x0010;
inline constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x0020;

using MMVERSION = UINT;

// Declared but never defined here: each handle gets a pointer type of its own, so the compiler
// refuses a wave input handle where an output handle is expected. HMIXEROBJ is a plain void
// pointer and gives up that check.
struct HWAVEIN__;
using HWAVEIN = HWAVEIN__*;
using LPHWAVEIN = HWAVEIN*;
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
struct HMIXER__;
using HMIXER = HMIXER__*;
using LPHMIXER = HMIXER*;
using HMIXEROBJ = void*;

// Capability records. Every one starts with the same four fields, so a caller that
// reads only those may hand any of them the 52-byte waveOut record.
struct WAVEINCAPS {
  // The shared start is 2 + 2 + 4 + 32 = 40 bytes; a field added before dwFormats would break
  // callers that read only this part.
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
// Extends the input record by dwSupport, which makes it 48 + 4 = 52 bytes.
struct WAVEOUTCAPS {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
// The shared 40 bytes and one DWORD, 44 in all, so it fits in the 52-byte record that some callers
// pass.
struct MIDIINCAPS {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD dwSupport;
};
// Four words and a DWORD after the shared start: 40 + 8 + 4 = 52 bytes, exactly the size of the
// waveOut record.
struct MIDIOUTCAPS {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[MAXPNAMELEN];
  WORD wTechnology;
  WORD wVoices;
  WORD wNotes;
  WORD wChannelMask;
  DWORD dwSupport;
};
struct AUXCAPS {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[MAXPNAMELEN];
  WORD wTechnology;
  WORD wReserved1;
  DWORD dwSupport;
};
struct MIXERCAPS {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};
using LPWAVEINCAPS = WAVEINCAPS*;
using LPWAVEOUTCAPS = WAVEOUTCAPS*;
using LPMIXERCAPS = MIXERCAPS*;
// Callers pass these sizes along with the records, so a changed field or alignment has to stop the
// build here.
static_assert(sizeof(WAVEINCAPS) == 48 && sizeof(WAVEOUTCAPS) == 52 && sizeof(MIDIOUTCAPS) == 52 &&
                  sizeof(MIXERCAPS) == 48,
              "capability records keep their sizes");

// Positions.
inline constexpr UINT TIME_MS = 0x0001;
// Each unit is a bit of its own, but wType names just one of them at a time.
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;
inline constexpr UINT TIME_SMPTE = 0x0008;
inline constexpr UINT TIME_MIDI = 0x0010;
inline constexpr UINT TIME_TICKS = 0x0020;

// The caller puts the unit it wants in wType. The device may answer in another one and change
// wType, so read it again before choosing a member of the union.
struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
    DWORD ticks;
    struct {
      // The padding brings the SMPTE form to 8 bytes, the largest member of the union.
      BYTE hour, min, sec, frame, fps, dummy, pad[2];
    } smpte;
    struct {
      DWORD songptrpos;
    } midi;
  } u;
};
using LPMMTIME = MMTIME*;

// --- the mixer interface ----------------------------------------------------------------

inline constexpr DWORD MIXER_SHORT_NAME_CHARS = 16;
inline constexpr DWORD MIXER_LONG_NAME_CHARS = 64;

// The top bit says that the object is an open handle and not a device number; the next three bits
// say which kind of device. A wave input handle is 0x80000000 | 0x20000000 = 0xA0000000.
inline constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000;
inline constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
inline constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
inline constexpr DWORD MIXER_OBJECTF_WAVEOUT = 0x10000000;
inline constexpr DWORD MIXER_OBJECTF_HWAVEOUT = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEOUT;
inline constexpr DWORD MIXER_OBJECTF_WAVEIN = 0x20000000;
inline constexpr DWORD MIXER_OBJECTF_HWAVEIN = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEIN;
// Has the bits of both wave kinds, so the device kind must be compared as a whole and not tested
// bit by bit.
inline constexpr DWORD MIXER_OBJECTF_MIDIOUT = 0x30000000;
inline constexpr DWORD MIXER_OBJECTF_HMIDIOUT = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIDIOUT;
inline constexpr DWORD MIXER_OBJECTF_MIDIIN = 0x40000000;
inline constexpr DWORD MIXER_OBJECTF_HMIDIIN = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIDIIN;
inline constexpr DWORD MIXER_OBJECTF_AUX = 0x50000000;

inline constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
inline constexpr DWORD MIXERLINE_LINEF_DISCONNECTED = 0x00008000;
// Tells a source line from a destination line.
inline constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

// FIRST and LAST are inclusive bounds that repeat real values: destinations run from 0 to 8. A new
// type has to move LAST as well.
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_FIRST = 0x00000000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0x00000000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 0x00000001;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LINE = 0x00000002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = 0x00000003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x00000004;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 0x00000005;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 0x00000006;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 0x00000007;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 0x00000008;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LAST = 0x00000008;
// Sources start at 0x1000, so a component type alone shows which side of the mixer a line is on.
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_FIRST = 0x00001000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x00001000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x00001001;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x00001002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x00001003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x00001004;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x00001005;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x00001006;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x00001007;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x00001008;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x00001009;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x0000100A;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LAST = 0x0000100A;

inline constexpr DWORD MIXERLINE_TARGETTYPE_UNDEFINED = 0;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 1;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 2;
inline constexpr DWORD MIXERLINE_TARGETTYPE_MIDIOUT = 3;
inline constexpr DWORD MIXERLINE_TARGETTYPE_MIDIIN = 4;
inline constexpr DWORD MIXERLINE_TARGETTYPE_AUX = 5;

// What a line is looked up by. These are numbers from 0 to 4, to be compared after masking with
// the query mask: COMPONENTTYPE, 3, has the bits of both SOURCE and LINEID. The mask leaves the
// MIXER_OBJECTF_ bits of the same argument out of the comparison.
inline constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x00000000;
inline constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x00000001;
inline constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x00000002;
inline constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x00000003;
inline constexpr DWORD MIXER_GETLINEINFOF_TARGETTYPE = 0x00000004;
inline constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0x0000000F;

inline constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x00000000;
// Chooses which member of the union in MIXERLINECONTROLS is meant: the control id here, the
// control type for ONEBYTYPE.
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x00000001;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x00000002;
inline constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0x0000000F;

// The get and set groups reuse the same numbers, so a flag has meaning only together with its
// call.
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_LISTTEXT = 0x00000001;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_QUERYMASK = 0x0000000F;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_CUSTOM = 0x00000001;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_QUERYMASK = 0x0000000F;

// Uniform means that one value applies to all channels; multiple means that each channel has
// several values, as in a list or an equalizer.
inline constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
inline constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;
inline constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

// A control type is built from a class in the top 4 bits, a subclass in the next 4, units in the
// next 8 and a running number in the low 16. Volume is fader 0x50000000 + unsigned 0x00030000 + 1
// = 0x50030001.
inline constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_CUSTOM = 0x00000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_METER = 0x10000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_NUMBER = 0x30000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_SLIDER = 0x40000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_TIME = 0x60000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
inline constexpr DWORD MIXERCONTROL_CT_SUBCLASS_MASK = 0x0F000000;
inline constexpr DWORD MIXERCONTROL_CT_SC_SWITCH_BOOLEAN = 0x00000000;
// Subclass numbers repeat between classes: a button, milliseconds and a multiple list are all
// 0x01000000, so check the class first.
inline constexpr DWORD MIXERCONTROL_CT_SC_SWITCH_BUTTON = 0x01000000;
inline constexpr DWORD MIXERCONTROL_CT_SC_METER_POLLED = 0x00000000;
inline constexpr DWORD MIXERCONTROL_CT_SC_TIME_MICROSECS = 0x00000000;
inline constexpr DWORD MIXERCONTROL_CT_SC_TIME_MILLISECS = 0x01000000;
inline constexpr DWORD MIXERCONTROL_CT_SC_LIST_SINGLE = 0x00000000;
inline constexpr DWORD MIXERCONTROL_CT_SC_LIST_MULTIPLE = 0x01000000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_MASK = 0x00FF0000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_CUSTOM = 0x00000000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_BOOLEAN = 0x00010000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_SIGNED = 0x00020000;
// The units also tell how values are to be read: through the signed or the unsigned members of the
// bounds and details.
inline constexpr DWORD MIXERCONTROL_CT_UNITS_UNSIGNED = 0x00030000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_DECIBELS = 0x00040000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_PERCENT = 0x00050000;

inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_CUSTOM = 0x00000000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BOOLEANMETER = 0x10010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SIGNEDMETER = 0x10020000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_UNSIGNEDMETER = 0x10030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BOOLEAN = 0x20010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_ONOFF = 0x20010001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MONO = 0x20010003;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_LOUDNESS = 0x20010004;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_STEREOENH = 0x20010005;
// The only switch type here with the button subclass: 0x20000000 + 0x01000000 + 0x00010000.
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BUTTON = 0x21010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_DECIBELS = 0x30040000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SIGNED = 0x30020000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_UNSIGNED = 0x30030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PERCENT = 0x30050000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SLIDER = 0x40020000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PAN = 0x40020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_QSOUNDPAN = 0x40020002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_FADER = 0x50030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS = 0x50030002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_TREBLE = 0x50030003;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_EQUALIZER = 0x50030004;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SINGLESELECT = 0x70010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT = 0x71010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MICROTIME = 0x60030000;
// Differs from the microsecond type only in the subclass, 0x61 against 0x60 in the top byte.
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MILLITIME = 0x61030000;

// Describes one destination or source line. dwUser is pointer-sized, so the record has no single
// size across platforms; set cbStruct with sizeof and not with a number.
struct MIXERLINE {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  // The number of source lines that feed a destination.
  DWORD cConnections;
  DWORD cControls;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  // The wave, MIDI or auxiliary device that the line belongs to, with the same naming fields as
  // the capability records.
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    char szPname[MAXPNAMELEN];
  } Target;
};
using LPMIXERLINE = MIXERLINE*;

// Describes a control, its range and its steps, but not its current value, which travels in
// MIXERCONTROLDETAILS.
struct MIXERCONTROL {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  union {
    struct {
      LONG lMinimum;
      LONG lMaximum;
    } s;
    struct {
      DWORD dwMinimum;
      DWORD dwMaximum;
    } u;
    // Sets the size of the union to 24 bytes whichever member is used; Metrics does the same.
    DWORD dwReserved[6];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};
using LPMIXERCONTROL = MIXERCONTROL*;
// 5 * 4 + 16 + 64 + 24 + 24 = 148. Callers walk arrays of this record by its size, so it must not
// change.
static_assert(sizeof(MIXERCONTROL) == 148, "the control record is 148 bytes");

// A request for the controls of one line. The caller supplies the array at pamxctrl, with room for
// cControls records of cbmxctrl bytes each.
struct MIXERLINECONTROLS {
  DWORD cbStruct;
  DWORD dwLineID;
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROL* pamxctrl;
};
using LPMIXERLINECONTROLS = MIXERLINECONTROLS*;

// Carries the values of one control in either direction. paDetails points to the caller's array,
// whose entries are one of the small records below and are cbDetails bytes each; a stereo volume
// needs 2 entries of 4 bytes.
struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union {
    HWND hwndOwner;
    // Shares its storage with hwndOwner, so only one of the two can be set; for a control with
    // several values per channel the array needs cChannels * cMultipleItems entries.
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  LPVOID paDetails;
};
using LPMIXERCONTROLDETAILS = MIXERCONTROLDETAILS*;

// Entry for the list text query, 4 + 4 + 64 = 72 bytes; the three records after it carry plain
// values of 4 bytes.
struct MIXERCONTROLDETAILS_LISTTEXT {
  DWORD dwParam1;
  DWORD dwParam2;
  char szName[MIXER_LONG_NAME_CHARS];
};
struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};
struct MIXERCONTROLDETAILS_SIGNED {
  LONG lValue;
};
struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};
