#pragma once
// A component that carries a block of bytes stored with its form (the binary property
// "Data", written only when the block holds bytes).
#include <string>

#include "core/MMObj.h"
#include "rtl/Classes.h"

class TMMBinaryBlob : public TComponent {
  MM_DECLARE_CLASS(TMMBinaryBlob, TComponent)
 public:
  explicit TMMBinaryBlob(TComponent* AOwner);
  ~TMMBinaryBlob() override;

  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream);
  virtual void ReadData(TStream* Stream);
  virtual void WriteData(TStream* Stream);

  TMemoryStream* Data() const { return FData; }
  // Write-only: loads the whole file into the block (a file that cannot be read raises
  // and keeps the old bytes); reading gives an empty name.
  std::string FileName() const { return ""; }
  void SetFileName(const std::string& Value);

 protected:
  void DefineProperties(TFiler* Filer) override;

 private:
  TMemoryStream* FData;
};
