/*
 * Keeps one owned memory stream that the form's binary property and the file name both fill.
 * Loading a file replaces the stream object itself, so a pointer taken from Data() is stale after
 * SetFileName.
 */
#include "BinBlob.h"

#include <memory>

#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBinaryBlob, P) {
  // Not stored, because the bytes travel in "Data" and the getter has no name to give.
  P.String("FileName", &TMMBinaryBlob::FileName, &TMMBinaryBlob::SetFileName).Stored(false);
}

TMMBinaryBlob::TMMBinaryBlob(TComponent* AOwner) : TComponent(AOwner), FData(new TMemoryStream) {}

TMMBinaryBlob::~TMMBinaryBlob() { delete FData; }

void TMMBinaryBlob::LoadFromStream(TStream* Stream) { ReadData(Stream); }

void TMMBinaryBlob::SaveToStream(TStream* Stream) { WriteData(Stream); }

void TMMBinaryBlob::ReadData(TStream* Stream) {
  // The block takes the source's full size, and the rewind below makes the read start at its first
  // byte.
  FData->SetSize(Stream->Size());
  Stream->SetPosition(0);
  if (FData->Size() > 0) Stream->ReadBuffer(FData->Memory(), int32_t(FData->Size()));
  FData->SetPosition(0);
}

void TMMBinaryBlob::WriteData(TStream* Stream) {
  // Writes from Memory(), so the block's own position neither matters nor moves.
  if (FData->Size() > 0) Stream->WriteBuffer(FData->Memory(), int32_t(FData->Size()));
}

void TMMBinaryBlob::DefineProperties(TFiler* Filer) {
  Filer->DefineBinaryProperty("Data", TStreamProc(this, &TMMBinaryBlob::LoadFromStream),
                              TStreamProc(this, &TMMBinaryBlob::SaveToStream), FData->Size() > 0);
  inherited::DefineProperties(Filer);
}

void TMMBinaryBlob::SetFileName(const std::string& Value) {
  // Read completely before the old bytes go.
  TFileStream File(Value, fmOpenRead | fmShareDenyWrite);
  auto Copy = std::make_unique<TMemoryStream>();
  Copy->SetSize(File.Size());
  if (Copy->Size() > 0) File.ReadBuffer(Copy->Memory(), int32_t(Copy->Size()));
  delete FData;
  FData = Copy.release();
  FData->SetPosition(0);
}
