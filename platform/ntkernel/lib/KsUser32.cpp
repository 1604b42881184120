// The kernel-streaming user library loaded by name ("ksuser.dll"): it forwards to the
// platform's kernel-streaming stand-in.
#include "ntkernel/Ks.h"

#define MM_EXPORT __attribute__((visibility("default")))

extern "C" {

MM_EXPORT DWORD KsCreatePin(HANDLE FilterHandle, const KSPIN_CONNECT* Connect, DWORD DesiredAccess,
                            HANDLE* ConnectionHandle) {
  return ksuser::KsCreatePin(FilterHandle, Connect, DesiredAccess, ConnectionHandle);
}

}  // extern "C"
