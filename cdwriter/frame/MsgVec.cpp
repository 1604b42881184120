// The error table, the error record, the last error and its text, the event callback,
// the abort event and the MSF conversions.
#include "frame/MsgVec.h"

#include <cstdio>
#include <cstring>

#include "win/Sync.h"

namespace {

// Text is a printf format whose conversions take a record's values in order, so whoever raises a
// code must list its values as the row names them: -105 takes the command text first, then three
// numbers.
struct TErrorRow {
  int32_t Code;
  const char* Text;
};

// Looked up by code, first row wins.
const TErrorRow ErrorTable[] = {
    {1, "Success!"},
    {0, "Failure!"},
    {-100, "User aborted operation!"},
    {-1, "Unable to initialize the ASPI manager"},
    {-2, "ASPI manager was not found on system"},
    {-3, "ASPI procedure entry point was not found"},
    {-4, "ASPI support information was not found"},
    {-5, "ASPI request aborted (%02lXh %02lXh %02lXh)"},
    {-6, "ASPI abort request failed"},
    {-7, "Invalid ASPI request"},
    {-8, "Invalid host adapter number"},
    {-9, "Device does not exist"},
    {-10, "Invalid ASPI request block"},
    {-11, "Invalid buffer alignment"},
    {-12, "Illegal mode (Win32S operation not allowed)"},
    {-13, "ASPI helper driver was not found"},
    {-14, "ASPI initialization failure"},
    {-15, "ASPI manager is busy"},
    {-16, "ASPI buffer is too big"},
    {-17, "Mismatched ASPI components"},
    {-18, "No ASPI host adapters on system"},
    {-19, "Insufficient resources to initialize ASPI manager"},
    {-20, "Unexpected ASPI error (%02lXh %02lXh %02lXh)"},
    {-21, "ASPI request timed out"},
    {-22, "ASPI request failed to complete successfully"},
    {-23, "ASPI request failed to queue successfully"},
    {-24, "Transaction timed out"},
    {-25, "ASPI request expired"},
    {-26, "Message reject received"},
    {-27, "Bus reset detected"},
    {-28, "Parity error detected"},
    {-29, "SENSE request failed"},
    {-30, "Device selection timed out"},
    {-31, "Data overrun/underrun detected"},
    {-32, "Bus free detected"},
    {-33, "Bus failure detected"},
    {-34, "Unexpected ADAPTER error (%02lXh %02lXh %02lXh)"},
    {-35, "Target is busy"},
    {-36, "Target reservation conflict"},
    {-37, "Unexpected TARGET error (%02lXh %02lXh %02lXh)"},
    {-38, "I/O completed with recovery"},
    {-39, "Device contains no disc or is not ready (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-40, "Read/Write error or bad medium detected (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-41, "Unrecoverable hardware error (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-42, "Illegal command request (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-43, "Unit attention (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-44, "Blank medium detected (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-45, "Device is busy (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-46, "Device aborted command (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-47, "Volume overflow (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-48, "End of medium detected (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
    {-49, "Unexpected SENSE error"},
    {-101, "%s"},
    {-102, "Internal bugcheck detected"},
    {-103, "Memory allocation request failed"},
    {-104, "Feature is not implemented yet"},
    {-105, "'%s' command failed on device %lu:%lu:%lu"},
    {-106, "Unable to read AUDIO sectors %lu to %lu on device %lu:%lu:%lu"},
    {-107, "Unable to read DATA sectors %lu to %lu on device %lu:%lu:%lu"},
    {-108, "Unable to open file \"%s\""},
    {-109, "Unable to create file \"%s\""},
    {-112, "Unexpected failure reading file (end-of-file?)"},
    {-110, "Unable to find or open file"},
    {-111, "File contains no data"},
    {-113, "Unexpected failure writing file (disk full?)"},
    {-114, "Unexpected end-of-file reading \"%s\""},
    {-115, "Unable to find last readable sector"},
    {-116, "Invalid CUE SHEET command at line %lu"},
    {-117, "WAVE file is invalid or not CDROM compatible"},
    {-118, "AIFF file is invalid or not CDROM compatible"},
    {-119, "MP3 file is invalid or not CDROM compatible"},
    {-121, "Unable to analyze disc layout"},
    {-122, "Discs containing more than one session are not supported"},
    {-123, "Illegal track type encountered"},
    {-124, "Too many files in directory"},
    {-125, "Too many directories to process"},
    {-126, "Pathname \"%s\" is invalid or does not exist"},
    {-127, "Too many files/directories to sort"},
    {-128, "CDFS image is too large to fit on disc"},
    {-129, "File length is not a multiple of the CDROM sector size"},
    {-130, "Boot image file length is not compatible with emulation type"},
    {-131, "Not enough memory available for cache"},
    {-132, "Unexpected failure creating file cache"},
    {-133, "Unexpected failure creating disc cache"},
    // No row of the original table: the tree cache's thread could not start.
    {-134, "Unexpected failure creating tree cache"},
    {-135, "Unexpected failure reading file cache"},
    {-136, "Unexpected failure reading disc cache"},
    {-138, "Request timeout encountered (cache is empty)"},
    {-139, "File/Disc read error encountered"},
    {-140, "End-of-data encountered (not enough data in cache)"},
    {-141, "Data verification failure at sectors %lu to %lu"},
    {-142, "Program aborted - Internal error detected"},
    {-143, "Bugcheck - Invalid block length specified"},
    {-144, "Bugcheck - Invalid datatype specified"},
    {-145, "Unexpected error reading volume descriptor"},
    {-146, "Illegal volume descriptor encountered"},
    {-147, "No primary volume descriptor was found"},
    {-148, "Unexpected error importing directory structure"},
    {-149, "Filename is too long for ISO9660 directory record..."},
    {-150, "Unexpected failure reading data from client"},
    {-151, "Illegal track or pregap length"},
    {-152, "Unable to locate end of AUDIO track"},
    {-153, "Unable to locate end of MODE1 data track"},
    {-154, "Unable to locate end of MODE2 data track"},
    {-155, "Image files larger than 4 gigabytes are not supported!"},
    {-208, "Recorder does not support disc-at-once recording"},
    {-209, "No disc transporter device was found on SCSI bus"},
    {-210, "Eject disc command failed"},
    {-211, "Load disc command failed"},
    {-212, "Disc transporter command failed"},
    {-213, "Disc transporter door is open"},
    {-214, "Disc transporter input holder is empty"},
    {-215, "Disc transporter command is invalid"},
    {-216, "Disc transporter device is busy"},
    {-217, "Disc transporter input holder is missing"},
    {-218, "Disc transporter output spindle is missing"},
    {-219, "Disc transporter device is not responding"},
    {-220, "Unable to open disc transporter communications port"},
    {-300, "Disc type is not supported"},
    {-301, "Disc is not writable"},
    {-302, "Disc is not re-writable"},
    {-303, "Unable to set block length"},
    {-304, "Unable to read disc information"},
    {-305, "Unable to read track information"},
    {-306, "Unable to determine next writable address"},
    {-307, "Unable to set writing mode"},
    {-308, "Unable to set track parameters"},
    {-309, "Unable to set disc parameters"},
    {-310, "Unable to set recording speed"},
    {-311, "Unable to flush cache to disc"},
    {-312, "Unable to set media catalog number"},
    {-313, "Unable to calibrate recording laser"},
    {-314, "Cuesheet was rejected by the CDROM recorder"},
    {-315, "Illegal two-part PREGAP length specified (too small)"},
    {-316, "Too much CD-TEXT information has been specified"},
    {-317, "CD-TEXT file is invalid or corrupt"},
    {-318, "Disc is incompatible with discs in other recorders"},
    {-319, "Unable to reserve track"},
    {-400, "Illegal cuesheet command syntax"},
    {-401, "Command can not be specified more than once per disc"},
    {-402, "Command can not be specified more than once per track"},
    {-403, "Illegal command placement"},
    {-404, "Illegal filetype specified"},
    {-405, "Previous file is not a multiple of the specified block size"},
    {-406, "CATALOG number is wrong length or contains illegal characters"},
    {-407, "ISRC is wrong length or contains illegal characters"},
    {-408, "Illegal MM:SS:FF time value specified!"},
    {-409, "No FILE command has been specified yet"},
    {-410, "No TRACK command has been specified yet"},
    {-411, "Illegal TRACK number specified"},
    {-412, "TRACK numbers are not in sequential order"},
    {-413, "Illegal INDEX number specified"},
    {-414, "INDEX numbers are not in sequential order"},
    {-415, "INDEX times are not in ascending order"},
    {-416, "INDEX time is beyond the end-of-file"},
    {-417, "First INDEX must be 0 or 1"},
    {-418, "First INDEX of file does not start at 00:00:00"},
    {-419, "No TRACKS were defined for the previous file"},
    {-420, "No starting INDEX was defined for the previous track"},
    {-421, "The maximum number of cuepoints has been exceeded"},
    {-422, "Unable to read CD-TEXT file"},
    {-423, "CD-TEXT file contains too many entries"},
    {-424, "No tracks were defined in the cuesheet"},
    {-425, "No tracks were defined for the last file in the cuesheet"},
    {-426, "No starting INDEX was defined for the last track in the cuesheet"},
};

// Replaced whole by StoreLastError; afterwards only its code changes, when GetLastErrorText hands
// the text out.
EMsgVec GLastError;
// Backs the pointer GetLastErrorText returns, which is therefore good only until the next call of
// that function.
std::string GTextBuffer;
CDREventCallback GCallback = nullptr;
intptr_t GCallbackUser = 0;
// Only stored and waited on here, never closed: whoever installs the handle must keep it open
// until another one or null replaces it.
HANDLE GAbortEvent = nullptr;

// Fills one half of the record: First is 0 for the main values and 8 for the secondary ones, and
// it also offsets the text arrays, so the second secondary text lands in Texts[9]. A number goes
// straight into its slot. A text is only kept and flagged; its slot waits for Repoint, which knows
// the final address.
void CopyValues(TMsgValues Values, int First, MSGVEC& Record, std::string* Texts, bool* IsText, int32_t& Count) {
  int I = 0;
  for (const TMsgValue& V : Values) {
    // The record has eight slots for each half; further values are dropped.
    if (I == 8) break;
    if (V.IsText()) {
      Texts[First + I] = V.Text();
      IsText[First + I] = true;
    } else {
      (First ? Record.SecondaryValues : Record.Values)[I] = V.Value();
    }
    ++I;
  }
  // Texts count as well as numbers, since each takes up a slot.
  Count = I;
}

// Cuts a text to at most Limit bytes without splitting a UTF-8 character.
void CutText(std::string& Text, size_t Limit) {
  if (Text.size() <= Limit) return;
  // Text[N] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut would fall
  // inside a character, so N moves back to the character's first byte. For the bytes 61 C3 A9 and
  // Limit 2, Text[2] is A9, N becomes 1 and only the 61 stays.
  size_t N = Limit;
  while (N > 0 && (static_cast<unsigned char>(Text[N]) & 0xC0) == 0x80) --N;
  Text.resize(N);
}

}  // namespace

// Both halves must be copied before Repoint runs, because it sets the text slots of both in one
// pass.
EMsgVec::EMsgVec(int32_t Code, TMsgValues Values, int32_t SecondaryCode, TMsgValues SecondaryValues) {
  FRecord.Code = Code;
  FRecord.SecondaryCode = SecondaryCode;
  CopyValues(Values, 0, FRecord, FTexts, FIsText, FRecord.ValueCount);
  CopyValues(SecondaryValues, 8, FRecord, FTexts, FIsText, FRecord.SecondaryValueCount);
  Repoint();
}

// Starts from empty members and goes through the assignment, so that there is one place where a
// copy gets pointers to its own strings.
EMsgVec::EMsgVec(const EMsgVec& Other) : std::exception(Other) { *this = Other; }

EMsgVec& EMsgVec::operator=(const EMsgVec& Other) {
  if (this == &Other) return *this;
  FRecord = Other.FRecord;
  for (int I = 0; I < 16; ++I) {
    FTexts[I] = Other.FTexts[I];
    FIsText[I] = Other.FIsText[I];
  }
  // The copied FRecord still has the addresses of Other's strings in its text slots. Without this
  // step they would dangle as soon as Other is destroyed, as a caught exception is after GuardCall
  // has stored it.
  Repoint();
  return *this;
}

// Writes the address of each owned text into its slot; slots 8 to 15 are SecondaryValues 0 to 7.
// It has to follow every change to FTexts, because assigning a string can move its characters, and
// number slots are left as they are.
void EMsgVec::Repoint() {
  for (int I = 0; I < 16; ++I) {
    if (!FIsText[I]) continue;
    intptr_t P = reinterpret_cast<intptr_t>(FTexts[I].c_str());
    if (I < 8)
      FRecord.Values[I] = P;
    else
      FRecord.SecondaryValues[I - 8] = P;
  }
}

// The values are copied into the thrown object, so a caller may pass local strings that are
// destroyed while the stack unwinds.
void ThrowMsgVec(int32_t Code, TMsgValues Values, int32_t SecondaryCode, TMsgValues SecondaryValues) {
  throw EMsgVec(Code, Values, SecondaryCode, SecondaryValues);
}

// A linear search that gives a pointer to a literal: it stays valid and must not be freed. An
// unknown code gives an empty text, never null, so FormatErrorText can walk the result without a
// test.
const char* GetErrorText(int32_t Code) {
  for (const TErrorRow& Row : ErrorTable)
    if (Row.Code == Code) return Row.Text;
  return "";
}

namespace {

// One printf conversion with its one argument.
template <class T>
std::string FormatOne(const std::string& Spec, T Value) {
  // A null buffer of size 0 makes snprintf only measure: it returns the length without the
  // terminator. T must be the type Spec names, as nothing checks it at run time.
  const int N = std::snprintf(nullptr, 0, Spec.c_str(), Value);
  // Covers an empty result, such as "%s" with an empty text, and the negative value of a failed
  // conversion.
  if (N <= 0) return "";
  // The extra byte takes the terminator that snprintf writes; the resize below drops it again.
  std::string Out(size_t(N) + 1, '\0');
  std::snprintf(Out.data(), Out.size(), Spec.c_str(), Value);
  Out.resize(size_t(N));
  return Out;
}

}  // namespace

// Copies plain characters and gives each conversion the next value. Code -105 with the text READ
// and the numbers 0, 1 and 2 becomes "'READ' command failed on device 0:1:2".
std::string FormatErrorText(int32_t Code, const intptr_t Values[8], const bool IsText[8], size_t Limit) {
  // printf conventions, one conversion at a time, so that every value reaches its
  // placeholder with the type the placeholder names, and a number never reaches a "%s".
  const char* Format = GetErrorText(Code);
  std::string Result;
  int Next = 0;
  for (const char* P = Format; *P;) {
    if (*P != '%') {
      Result += *P++;
      continue;
    }
    // A doubled percent sign is a literal one and uses up no value.
    if (P[1] == '%') {
      Result += '%';
      P += 2;
      continue;
    }
    // Flags, width and length letters are passed over up to the conversion letter, so "%02lXh"
    // gives the Spec "%02lX" and its "h" is copied as plain text.
    const char* Start = P++;
    while (*P && !std::strchr("diouxXcs", *P)) ++P;
    // A percent sign with no conversion letter after it ends the text at that point.
    if (!*P) break;
    const char Conversion = *P++;
    const std::string Spec(Start, P);
    // The "l" picks the argument's type below: printf reads a long and an int differently, and a
    // mismatch is undefined behaviour.
    const bool Long = Spec.find('l') != std::string::npos;
    // A placeholder beyond the eighth value gets 0, or an empty text for a "%s".
    const intptr_t V = Next < 8 ? Values[Next] : 0;
    const bool Text = Next < 8 && IsText[Next];
    ++Next;
    if (Conversion == 's')
      Result += FormatOne(Spec, Text ? reinterpret_cast<const char*>(V) : "");
    else if (std::strchr("dic", Conversion))
      Result += Long ? FormatOne(Spec, long(V)) : FormatOne(Spec, int(V));
    else
      Result += Long ? FormatOne(Spec, static_cast<unsigned long>(V)) : FormatOne(Spec, unsigned(V));
  }
  // The limit applies to the finished text, so a long path shortens the message instead of making
  // it fail.
  CutText(Result, Limit);
  return Result;
}

void StoreLastError(const EMsgVec& Error) { GLastError = Error; }

const EMsgVec& LastError() { return GLastError; }

// Hands out a text once. If -108 is stored and asked for, its text is returned and the stored code
// becomes 0; asking for -108 again then gives "". An abort (-100) has no text here, whatever code
// is asked for.
const char* GetLastErrorText(int32_t Code) {
  GTextBuffer.clear();
  const MSGVEC& R = GLastError.Record();
  if (R.Code != -100) {
    // Asking for another code leaves the record as it is, so its text can still be fetched with
    // the right code.
    if (R.Code != Code) return GTextBuffer.c_str();
    bool Texts[8], SecondaryTexts[8];
    for (int I = 0; I < 8; ++I) {
      Texts[I] = GLastError.IsText(I);
      SecondaryTexts[I] = GLastError.IsText(8 + I);
    }
    // The two texts are cut separately, to 255 and 79 bytes, so with the line break between them
    // the whole has at most 335 bytes.
    GTextBuffer = FormatErrorText(R.Code, R.Values, Texts, 255);
    if (R.SecondaryCode != 0)
      GTextBuffer += "\n" + FormatErrorText(R.SecondaryCode, R.SecondaryValues, SecondaryTexts, 79);
  }
  // A stored -100 also gets here when another code was asked for; it is cleared only when -100
  // itself is asked for.
  if (R.Code == Code) GLastError.SetCode(0);
  return GTextBuffer.c_str();
}

// Calls the callback directly on the caller's thread and passes its result back unchanged, so the
// caller waits until the callback returns.
int32_t PostEvent(int32_t Event, TMsgValues Values) {
  if (!GCallback) return 1;
  // The texts live in Values for the whole call.
  CDREventRecord Record{};
  Record.Event = Event;
  int I = 0;
  for (const TMsgValue& V : Values) {
    if (I == 8) break;
    // A text is passed as the address of its characters, which is good only during the call: a
    // callback that wants to keep it must copy it.
    Record.Values[I++] = V.IsText() ? reinterpret_cast<intptr_t>(V.Text().c_str()) : V.Value();
  }
  Record.ValueCount = I;
  return GCallback(GCallbackUser, &Record);
}

// A null Callback removes the current one; PostEvent then answers 1 without building a record.
void RegisterEventCallback(CDREventCallback Callback, intptr_t UserValue) {
  GCallback = Callback;
  GCallbackUser = UserValue;
}

void SetAbortEvent(HANDLE Event) { GAbortEvent = Event; }

HANDLE AbortEvent() { return GAbortEvent; }

bool IsAbortSignalled() {
  // Read once, so that the null test and the wait work on the same handle.
  HANDLE Event = GAbortEvent;
  return Event && WaitForSingleObject(Event, 0) == WAIT_OBJECT_0;
}

// With an auto-reset event the wait uses up the signal, so the raised -100 is then the only trace
// of the abort: a caller that swallows it will not see it at the next poll.
void CheckAbort() {
  if (IsAbortSignalled()) ThrowMsgVec(-100);
}

// 00:02:00 is 150 frames and gives address 0. 99:59:74 is 449999 frames and gives -151, the
// address just before 00:00:00 at -150.
int32_t MSFToLBA(uint8_t M, uint8_t S, uint8_t F) {
  const int32_t Frames = int32_t(M) * 4500 + int32_t(S) * 75 + int32_t(F);
  return M < 90 ? Frames - 150 : Frames - 450150;
}

// The inverse of MSFToLBA: 0 gives 00:02:00, and -151 gives 449999 frames, 99:59:74. Addresses
// from -45150 to 404849 survive the round trip; from 404850 on the minute is 90 or more, which
// MSFToLBA reads as lead-in.
void LBAToMSF(int32_t Address, uint8_t MSF[3]) {
  // 64-bit so that no address, however far out, overflows; the bytes keep their low 8 bits.
  int64_t A = int64_t(Address) + (Address < -150 ? 450150 : 150);
  BlocksToMSF(int32_t(A), MSF);
}

// A plain length without the offset of 150 that addresses have: 00:02:00 is 150 blocks here but
// address 0 in MSFToLBA.
int32_t MSFToBlocks(uint8_t M, uint8_t S, uint8_t F) { return int32_t(M) * 4500 + int32_t(S) * 75 + int32_t(F); }

// 4651 blocks give 1 minute, 151 / 75 = 2 seconds and 1 frame. The frame can be taken from the
// whole count because 4500 is a multiple of 75.
void BlocksToMSF(int32_t Blocks, uint8_t MSF[3]) {
  MSF[0] = uint8_t(Blocks / 4500);
  MSF[1] = uint8_t((Blocks % 4500) / 75);
  MSF[2] = uint8_t(Blocks % 75);
}

// The first field that differs decides, so 01:00:00 is greater than 00:59:74. Both sides must be
// in the same form, binary or BCD.
int32_t CompareMSF(const uint8_t MSF[3], uint8_t M, uint8_t S, uint8_t F) {
  const uint8_t Other[3] = {M, S, F};
  for (int I = 0; I < 3; ++I) {
    if (MSF[I] > Other[I]) return 1;
    if (MSF[I] < Other[I]) return -1;
  }
  return 0;
}

// One decimal digit goes in each half of the byte: 42 gives 0x42.
uint8_t BinToBCD(uint32_t Value) { return Value > 99 ? 0x99 : uint8_t((Value / 10) << 4 | (Value % 10)); }

// 0x42 gives 4 * 10 + 2 = 42. The digits are not checked: 0x1F gives 25.
uint8_t BCDToBin(uint8_t Value) { return uint8_t((Value >> 4) * 10 + (Value & 0x0F)); }
