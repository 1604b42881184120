#pragma once
// Resources compiled into the binary that owns them.
//
// mm_add_resources(<target> <folder>) (cmake/MMResources.cmake) embeds every file of a
// resource folder into the target; at start-up (or when the library is loaded) the
// files register with the module that holds them:
//   strings.txt          one "id<TAB>text" line per string (ids 0..65535); "\n", "\t"
//                        and "\\" stand for a line break, a tab and a backslash; empty
//                        lines and lines starting with "#" are skipped
//   bitmaps/<n>.bmp      RT_BITMAP, by number when n is all digits, else by name
//                        (names ignore case); the data is the bitmap without its
//                        14-byte file header, as the original platform gives it
//   cursors/<n>.<ext>    RT_GROUP_CURSOR (LoadCursor), the file's bytes as they are
//   rcdata/<n>.<ext>     RT_RCDATA, the file's bytes as they are
//   <type>/<n>.<ext>     any other folder: the named type <type> (names ignore case),
//                        the file's bytes as they are
//   version.txt          the version resource: "Key=Value" lines (FileVersion,
//                        ProductVersion, CompanyName, ...; "Translation=0409 04E4"
//                        gives language and code page, that pair being the default)
// A language library is a shared library with the same exports plus its strings.txt.
#include <cstddef>
#include <string>

#include "base/WinTypes.h"
#include "win/Library.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;

// The module the calling code belongs to. Every module (program or shared library)
// has its own, also when the code comes from a static library copied into several.
static inline HINSTANCE HInstance() {
  static const char Anchor = 0;
  static const HINSTANCE Module = ModuleOfAddress(&Anchor);
  return Module;
}
// The program's module.
HINSTANCE MainInstance();

inline const LPCSTR RT_CURSOR = MAKEINTRESOURCE(1);
inline const LPCSTR RT_BITMAP = MAKEINTRESOURCE(2);
inline const LPCSTR RT_ICON = MAKEINTRESOURCE(3);
inline const LPCSTR RT_STRING = MAKEINTRESOURCE(6);
inline const LPCSTR RT_RCDATA = MAKEINTRESOURCE(10);
inline const LPCSTR RT_GROUP_CURSOR = MAKEINTRESOURCE(12);
inline const LPCSTR RT_GROUP_ICON = MAKEINTRESOURCE(14);
inline const LPCSTR RT_VERSION = MAKEINTRESOURCE(16);

inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// The string Id of a module (null: the program) copied into Buffer, cut to at most
// BufferMax - 1 bytes on a character boundary and terminated. Returns the bytes
// copied, 0 when the module has no such string.
int LoadString(HINSTANCE Instance, UINT Id, LPSTR Buffer, int BufferMax);
int LoadStringA(HINSTANCE Instance, UINT Id, LPSTR Buffer, int BufferMax);
// The whole string, "" when there is none.
std::string LoadString(HINSTANCE Instance, UINT Id);

// Name and Type are names or numbers made with MAKEINTRESOURCE.
HRSRC FindResource(HMODULE Module, LPCSTR Name, LPCSTR Type);
HRSRC FindResourceA(HMODULE Module, LPCSTR Name, LPCSTR Type);
HGLOBAL LoadResource(HMODULE Module, HRSRC ResInfo);
LPVOID LockResource(HGLOBAL ResData);
DWORD SizeofResource(HMODULE Module, HRSRC ResInfo);
BOOL FreeResource(HGLOBAL ResData);

// A bitmap resource (RT_BITMAP, 8 or 24 bits) of a module as a new bitmap (gdi/Gdi.h)
// the caller deletes; with a null instance, the platform's own pictures: OBM_COMBO (the
// combo box's drop-down arrow) and, by name, the outline's OUTLINE_PLUS, OUTLINE_MINUS
// (9 x 9), OUTLINE_OPEN, OUTLINE_CLOSED and OUTLINE_LEAF (16 x 16). Null when there is none.
HBITMAP LoadBitmap(HINSTANCE Instance, LPCSTR Name);
HBITMAP LoadBitmapA(HINSTANCE Instance, LPCSTR Name);
inline constexpr WORD OBM_COMBO = 32738;

// The shared handle of a cursor resource (RT_GROUP_CURSOR) of a module; with a null
// instance, the stock cursors (IDC_ARROW ...). Null when there is none.
HCURSOR LoadCursor(HINSTANCE Instance, LPCSTR Name);
HCURSOR LoadCursorA(HINSTANCE Instance, LPCSTR Name);
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDC_CROSS = MAKEINTRESOURCE(32515);
inline const LPCSTR IDC_UPARROW = MAKEINTRESOURCE(32516);
inline const LPCSTR IDC_SIZENWSE = MAKEINTRESOURCE(32642);
inline const LPCSTR IDC_SIZENESW = MAKEINTRESOURCE(32643);
inline const LPCSTR IDC_SIZEWE = MAKEINTRESOURCE(32644);
inline const LPCSTR IDC_SIZENS = MAKEINTRESOURCE(32645);
inline const LPCSTR IDC_SIZEALL = MAKEINTRESOURCE(32646);
inline const LPCSTR IDC_NO = MAKEINTRESOURCE(32648);
inline const LPCSTR IDC_HAND = MAKEINTRESOURCE(32649);
inline const LPCSTR IDC_APPSTARTING = MAKEINTRESOURCE(32650);
inline const LPCSTR IDC_HELP = MAKEINTRESOURCE(32651);

// What a cursor handle stands for, for the windowing layer that shows it: a stock
// cursor has Module null, Id its IDC_ number and no data; a resource cursor has the
// bytes of its cursor file (valid while its module stays loaded).
struct TCursorResource {
  HMODULE Module = nullptr;
  uint32_t Id = 0;   // 0 when the cursor has a name
  std::string Name;  // upper case; empty when it has a number
  const void* Data = nullptr;
  size_t Size = 0;
};
bool GetCursorResource(HCURSOR Cursor, TCursorResource& Info);

// ---------------------------------------------------------------------------------
// Version information, read from the version resource each of our binaries carries
// (also from a file that is not loaded). "Name.dll" that does not exist is looked up
// as the library LoadLibrary would load.

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

// The size of the block GetFileVersionInfo fills, 0 when the file has no version.
DWORD GetFileVersionInfoSize(LPCSTR FileName, DWORD* Handle);
DWORD GetFileVersionInfoSizeA(LPCSTR FileName, DWORD* Handle);
// Fails (ERROR_INSUFFICIENT_BUFFER) rather than cut the block when Len is too small.
BOOL GetFileVersionInfo(LPCSTR FileName, DWORD Handle, DWORD Len, LPVOID Data);
BOOL GetFileVersionInfoA(LPCSTR FileName, DWORD Handle, DWORD Len, LPVOID Data);
// SubBlock "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the array of
// language (low word) and code page (high word) pairs, and
// "\StringFileInfo\<language><code page>\<Key>" (8 hex digits) a zero-terminated text
// whose Len counts its terminating zero.
BOOL VerQueryValue(LPCVOID Block, LPCSTR SubBlock, LPVOID* Buffer, UINT* Len);
BOOL VerQueryValueA(LPCVOID Block, LPCSTR SubBlock, LPVOID* Buffer, UINT* Len);

// ---------------------------------------------------------------------------------
// Used by the source that mm_add_resources generates.

struct TResourceFile {
  const char* Path;  // relative to the resource folder, "/" separated
  const unsigned char* Data;
  size_t Size;
};

// Registers a module's files for as long as the object lives; the module is the one
// that holds the object.
class TResourceRegistration {
 public:
  TResourceRegistration(const TResourceFile* Files, size_t Count);
  ~TResourceRegistration();
  TResourceRegistration(const TResourceRegistration&) = delete;
  TResourceRegistration& operator=(const TResourceRegistration&) = delete;
};
