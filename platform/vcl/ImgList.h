#pragma once
// Image lists: images of one fixed size, each with an optional mask, drawn masked and,
// for a disabled look, engraved in the system's highlight and shadow colours.
#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

inline constexpr const char* SImageIndexError = "Invalid ImageList Index";
inline constexpr const char* SInvalidImageSize = "Invalid image size";

class TCustomImageList : public TComponent {
  MM_DECLARE_CLASS(TCustomImageList, TComponent)
 public:
  // 16 x 16 images.
  explicit TCustomImageList(TComponent* AOwner);
  TCustomImageList(TComponent* AOwner, int32_t AWidth, int32_t AHeight);
  ~TCustomImageList() override;

  // Every cell of Image (its width divided by the list's) becomes an image; a null Mask
  // makes them opaque, else its white pixels are transparent. The index of the first
  // new image, -1 when Image holds none.
  int32_t Add(TBitmap* Image, TBitmap* Mask);
  // As Add, with the pixels of MaskColor transparent.
  int32_t AddMasked(TBitmap* Image, TColor MaskColor);
  // Replaces the image at Index with the first cell of Image.
  void Replace(int32_t Index, TBitmap* Image, TBitmap* Mask);
  void ReplaceMasked(int32_t Index, TBitmap* NewImage, TColor MaskColor);
  // Removes the image at Index; -1 removes every image.
  void Delete(int32_t Index);
  void Clear() { Delete(-1); }
  int32_t Count() const { return int32_t(FImages.size()); }
  // Disabled: the image's shape engraved in clBtnHighlight (one pixel down and right)
  // and clBtnShadow.
  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled = true);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // A new size empties the list.
  void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
  void SetHeight(int32_t Value) { SetSize(FWidth, Value); }

  TNotifyEvent OnChange;

 protected:
  virtual void Change();

 private:
  struct TImage {
    std::unique_ptr<TBitmap> Image;  // transparent pixels black when masked
    std::unique_ptr<TBitmap> Mask;   // monochrome, 1 = transparent; null: opaque
  };
  void SetSize(int32_t AWidth, int32_t AHeight);
  TImage MakeImage(TBitmap* Source, int32_t Cell, TBitmap* Mask, const TColor* MaskColor) const;
  void CheckIndex(int32_t Index) const;
  int32_t CellsOf(TBitmap* Image) const;

  int32_t FWidth = 16;
  int32_t FHeight = 16;
  std::vector<TImage> FImages;
};

class TImageList : public TCustomImageList {
  MM_DECLARE_CLASS(TImageList, TCustomImageList)
 public:
  using TCustomImageList::TCustomImageList;
};
