// The WMA bridge library loaded by name ("Lissandor.dll"): the creators of the Windows
// Media runtime under "WMA" names, forwarding to the stand-in. Only the reader, the
// writer and the protection test are offered; the other creators answer E_NOTIMPL.
#include "wmf/Wmf.h"

#define MM_EXPORT __attribute__((visibility("default")))

namespace {

template <class T>
HRESULT NotOffered(T** Object) {
  if (Object) *Object = nullptr;
  return E_NOTIMPL;
}

}  // namespace

extern "C" {

MM_EXPORT HRESULT WMAIsContentProtected(LPCWSTR FileName, BOOL* IsProtected) {
  return wmf::IsContentProtected(FileName, IsProtected);
}
MM_EXPORT HRESULT WMACreateWriter(IUnknown* Certificate, IWMWriter** Writer) {
  return wmf::CreateWriter(Certificate, Writer);
}
MM_EXPORT HRESULT WMACreateReader(IUnknown* Certificate, DWORD Rights, IWMReader** Reader) {
  return wmf::CreateReader(Certificate, Rights, Reader);
}
MM_EXPORT HRESULT WMACreateSyncReader(IUnknown*, DWORD, IWMSyncReader** Reader) { return NotOffered(Reader); }
MM_EXPORT HRESULT WMACreateEditor(IWMMetadataEditor** Editor) { return NotOffered(Editor); }
MM_EXPORT HRESULT WMACreateIndexer(IWMIndexer** Indexer) { return NotOffered(Indexer); }
MM_EXPORT HRESULT WMACreateProfileManager(IWMProfileManager** Manager) { return NotOffered(Manager); }
MM_EXPORT HRESULT WMACreateWriterFileSink(IWMWriterFileSink** Sink) { return NotOffered(Sink); }
MM_EXPORT HRESULT WMACreateWriterNetworkSink(IWMWriterNetworkSink** Sink) { return NotOffered(Sink); }
MM_EXPORT HRESULT WMACreateWriterPushSink(IWMWriterPushSink** Sink) { return NotOffered(Sink); }

}  // extern "C"
