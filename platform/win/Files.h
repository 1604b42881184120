#pragma once
// The Win32 file API over POSIX. Handles live in the handle table (base/Handles.h) and
// are closed with CloseHandle. Positions and sizes are 64-bit inside.
//
// The read-only attribute is the owner's write permission: a file without it is
// read-only, and, as on the original platform, it is then neither opened for writing,
// nor deleted, nor replaced (also for a process that the permissions would let do so).
// Share modes are kept among the handles of this process: an open that the share
// modes of the handles already open forbid fails with ERROR_SHARING_VIOLATION, and so
// do deleting and moving a file that is open without FILE_SHARE_DELETE.
#include <string>

#include "base/FileReplacement.h"
#include "base/Handles.h"
#include "base/WinTypes.h"

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
inline constexpr DWORD GENERIC_ALL = 0x10000000u;
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;

inline constexpr DWORD FILE_SHARE_READ = 0x0001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x0002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x0004;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x0004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x0020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x0100;

inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x0001;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x0002;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x0008;

// INVALID_HANDLE_VALUE on failure. Overlapped I/O is not offered (ERROR_INVALID_PARAMETER).
// Device paths ("\\?\..." and "\\.\...") open devices (win/Devices.h), existing only. A
// viewed file (base/DriveViews.h) opens for reading only, existing only (else ERROR_ACCESS_DENIED).
HANDLE CreateFile(LPCSTR FileName, DWORD DesiredAccess, DWORD ShareMode, SECURITY_ATTRIBUTES* SecurityAttributes,
                  DWORD CreationDisposition, DWORD FlagsAndAttributes, HANDLE TemplateFile);
HANDLE CreateFileA(LPCSTR FileName, DWORD DesiredAccess, DWORD ShareMode, SECURITY_ATTRIBUTES* SecurityAttributes,
                   DWORD CreationDisposition, DWORD FlagsAndAttributes, HANDLE TemplateFile);
// Reading at the end succeeds with 0 bytes read.
BOOL ReadFile(HANDLE File, LPVOID Buffer, DWORD BytesToRead, DWORD* BytesRead, OVERLAPPED* Overlapped);
BOOL WriteFile(HANDLE File, LPCVOID Buffer, DWORD BytesToWrite, DWORD* BytesWritten, OVERLAPPED* Overlapped);
// Without DistanceHigh the distance is a signed 32-bit value. Returns the low part of
// the new position (and sets GetLastError to 0, as the low part may look like
// INVALID_SET_FILE_POINTER), or INVALID_SET_FILE_POINTER on failure.
DWORD SetFilePointer(HANDLE File, LONG DistanceToMove, LONG* DistanceToMoveHigh, DWORD MoveMethod);
BOOL SetFilePointerEx(HANDLE File, LARGE_INTEGER DistanceToMove, LARGE_INTEGER* NewFilePointer, DWORD MoveMethod);
DWORD GetFileSize(HANDLE File, DWORD* FileSizeHigh);
BOOL GetFileSizeEx(HANDLE File, LARGE_INTEGER* FileSize);
// What a handle reads from: a file on a disk, a character device or a pipe (a FIFO). A
// path that names a FIFO or a device opens without waiting for a peer; the caller that
// wants a file tests the type.
inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;
inline constexpr DWORD FILE_TYPE_CHAR = 2;
inline constexpr DWORD FILE_TYPE_PIPE = 3;
DWORD GetFileType(HANDLE File);
// What identifies a file (or, opened with FILE_FLAG_BACKUP_SEMANTICS, a folder): the
// volume's serial number and the file index, the same for every name of one file.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
BOOL GetFileInformationByHandle(HANDLE File, BY_HANDLE_FILE_INFORMATION* Information);
// The file ends at the current position.
BOOL SetEndOfFile(HANDLE File);
BOOL FlushFileBuffers(HANDLE File);

// GetFileAttributes reports a viewed file (base/DriveViews.h) read-only, and a viewed
// drive's root without a medium not ready (ERROR_NOT_READY).
DWORD GetFileAttributes(LPCSTR FileName);
DWORD GetFileAttributesA(LPCSTR FileName);
// Only FILE_ATTRIBUTE_READONLY changes anything.
BOOL SetFileAttributes(LPCSTR FileName, DWORD FileAttributes);
BOOL SetFileAttributesA(LPCSTR FileName, DWORD FileAttributes);
BOOL DeleteFile(LPCSTR FileName);
BOOL DeleteFileA(LPCSTR FileName);
// Fails when the new name exists; a file (not a folder) is copied across file systems.
BOOL MoveFile(LPCSTR ExistingFileName, LPCSTR NewFileName);
BOOL MoveFileA(LPCSTR ExistingFileName, LPCSTR NewFileName);
BOOL MoveFileEx(LPCSTR ExistingFileName, LPCSTR NewFileName, DWORD Flags);
BOOL MoveFileExA(LPCSTR ExistingFileName, LPCSTR NewFileName, DWORD Flags);
// Copies data, permissions and the time of the last change. The copy is made under a
// temporary name and then put in place, so a failed copy never leaves a cut file
// behind or harms the file it would have replaced.
BOOL CopyFile(LPCSTR ExistingFileName, LPCSTR NewFileName, BOOL FailIfExists);
BOOL CopyFileA(LPCSTR ExistingFileName, LPCSTR NewFileName, BOOL FailIfExists);
BOOL CreateDirectory(LPCSTR PathName, SECURITY_ATTRIBUTES* SecurityAttributes);
BOOL CreateDirectoryA(LPCSTR PathName, SECURITY_ATTRIBUTES* SecurityAttributes);
BOOL RemoveDirectory(LPCSTR PathName);
BOOL RemoveDirectoryA(LPCSTR PathName);

// The whole content of a file, read through the share modes of this process. FALSE
// with GetLastError when the file cannot be opened or read (a folder gives
// ERROR_ACCESS_DENIED), is no regular file (a FIFO, a socket or a device:
// ERROR_BAD_FILE_TYPE) or holds more than Limit bytes (ERROR_FILE_TOO_LARGE, found
// before anything is read, and again if the file grows while it is read).
inline constexpr uint64_t DefaultFileContentsLimit = uint64_t(256) << 20;
BOOL ReadFileContents(LPCSTR FileName, std::string& Data, uint64_t Limit = DefaultFileContentsLimit);
// Replaces a file's content as one step, through TFileReplacement. FALSE with
// GetLastError on any failure, with the old file untouched.
BOOL ReplaceFileContents(LPCSTR FileName, const std::string& Data);

// File mappings: read-only views of a file (PAGE_READONLY, FILE_MAP_READ). A view stays
// safe when another program truncates or replaces the file while it is mapped: the
// pages past the new end read as zeros instead of faulting.
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD ERROR_FILE_INVALID = 1006;
// Sizes 0 map the whole file; an empty file cannot be mapped (ERROR_FILE_INVALID).
// Closed with CloseHandle; the views stay valid until unmapped.
HANDLE CreateFileMapping(HANDLE File, SECURITY_ATTRIBUTES* Attributes, DWORD Protect, DWORD MaximumSizeHigh,
                         DWORD MaximumSizeLow, LPCSTR Name);
HANDLE CreateFileMappingA(HANDLE File, SECURITY_ATTRIBUTES* Attributes, DWORD Protect, DWORD MaximumSizeHigh,
                          DWORD MaximumSizeLow, LPCSTR Name);
// Bytes 0: to the end of the mapping. The offset is a multiple of 65536.
LPVOID MapViewOfFile(HANDLE Mapping, DWORD DesiredAccess, DWORD FileOffsetHigh, DWORD FileOffsetLow, size_t Bytes);
BOOL UnmapViewOfFile(LPCVOID BaseAddress);

inline constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x00000001;
inline constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x00000002;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
// Byte-range locks held by the handle's open file: they exclude the locks of every
// other handle, in this process and in others, and go with the handle (also when the
// process ends). Without LOCKFILE_FAIL_IMMEDIATELY the call waits (ERROR_LOCK_VIOLATION
// otherwise). Overlapped carries the offset, as on the original platform; null means 0.
BOOL LockFileEx(HANDLE File, DWORD Flags, DWORD Reserved, DWORD BytesLow, DWORD BytesHigh, OVERLAPPED* Overlapped);
BOOL UnlockFileEx(HANDLE File, DWORD Reserved, DWORD BytesLow, DWORD BytesHigh, OVERLAPPED* Overlapped);

// Folder searches. The pattern's folder part is a folder; its name part matches as on
// the original platform: "*" any run of characters, "?" one character, case ignored,
// "*.*" every name (with or without a dot). Names come in name order, "." and ".."
// first (not in the root). Attributes are those GetFileAttributes gives; the creation
// time is the last write (the file systems keep no creation time for every file). No
// file system here keeps 8.3 aliases: cAlternateFileName is the name itself when it fits
// (up to 13 bytes), else empty.
struct WIN32_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[260];
  char cAlternateFileName[14];
};
using WIN32_FIND_DATAA = WIN32_FIND_DATA;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
// INVALID_HANDLE_VALUE when nothing matches (ERROR_FILE_NOT_FOUND) or the folder cannot
// be read (ERROR_PATH_NOT_FOUND); the handle is closed with FindClose.
HANDLE FindFirstFile(LPCSTR FileName, WIN32_FIND_DATA* FindData);
HANDLE FindFirstFileA(LPCSTR FileName, WIN32_FIND_DATA* FindData);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFile(HANDLE FindFile, WIN32_FIND_DATA* FindData);
BOOL FindNextFileA(HANDLE FindFile, WIN32_FIND_DATA* FindData);
BOOL FindClose(HANDLE FindFile);

// The absolute form of a path ("." and ".." resolved against the current folder). The
// length copied without the terminator, or the size needed with it when the buffer is
// too small; FilePart (optional) points at the name part in the buffer. 0 on failure.
DWORD GetFullPathName(LPCSTR FileName, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart);
DWORD GetFullPathNameA(LPCSTR FileName, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart);
// Looks a file up in Path (folders separated by ":"), or without a Path in the program's
// folder, the current folder and the folders of $PATH, in that order. Extension (with
// its dot) is added to a name that has none. Results as GetFullPathName; 0 when no
// file is found (ERROR_FILE_NOT_FOUND).
DWORD SearchPath(LPCSTR Path, LPCSTR FileName, LPCSTR Extension, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart);
DWORD SearchPathA(LPCSTR Path, LPCSTR FileName, LPCSTR Extension, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart);
