#pragma once
// Engine A's parameter registry: named values that arrive as text from a command line, a
// configuration file or the program itself, read by each module once when it is created.
// The registry belongs to the thread that opened it: every call acts on the calling
// thread's registry, so encoders created on different threads never meet.
#include <cstdint>
#include <string>

// Result codes.
enum : int32_t {
  PRM_OK = 0,
  PRM_NOT_REQUESTED = 1,  // from the final check: a parameter nobody asked for
  PRM_RANGE = 2,
  PRM_TOO_FEW = 3,
  PRM_TOO_MANY = 4,
  PRM_NO_FILE = 5,
  PRM_FULL = 6,
  PRM_HELP_PRINTED = 7,
  PRM_ABSENT = 8,
  PRM_NO_MEMORY = 9,  // also: already open, or not open for parsing
  PRM_HELP_MODE = 10,
  PRM_CUT = 11,
};

int32_t PrmInit();
void PrmDone();
bool PrmIsOpen();
void PrmSelectElement(int32_t Index, int32_t Count);
// Names the command line may set; Names is a null-terminated list.
int32_t PrmRestrictNames(const char* const* Names);
int32_t PrmParseCommandLine(int32_t Argc, const char* const* Argv);
int32_t PrmParseFile(const char* Path);
int32_t PrmSetParam(const char* Name, const char* Value);
int32_t PrmAddEntry(const char* Name, const char* Value, bool ExtendedHelp);
// 2: may come from the command line, 1: set by the program, 0: not allowed.
int32_t PrmIsAllowed(const char* Name);

int32_t PrmGetFlag(const char* Name, const char* Help, const char* ExtHelp, int32_t* Flag);
int32_t PrmGetInts(const char* Name, int32_t Count, int32_t Min, int32_t Max, const char* Help, const char* ExtHelp,
                   int32_t* Values);
int32_t PrmGetInt(const char* Name, int32_t Min, int32_t Max, const char* Help, const char* ExtHelp, int32_t* Value);
int32_t PrmGetFloats(const char* Name, int32_t Count, float Min, float Max, const char* Help, const char* ExtHelp,
                     float* Values);
int32_t PrmGetFloat(const char* Name, float Min, float Max, const char* Help, const char* ExtHelp, float* Value);
int32_t PrmGetString(const char* Name, const char* Help, const char* ExtHelp, char* Buffer, int32_t Size);

// The final check: prints the extended help asked for and the parameters nobody asked
// for, then closes the registry. 0, 1 (unrequested parameter) or 7; in help mode 7, or
// 10 when there was no extended help to print.
int32_t PrmCheck();

// The complaint text a request composed for its result ("At parameter %s: ..."); empty
// after success.
std::string PrmLastComplaint();
