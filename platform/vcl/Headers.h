#pragma once
// The header control of the ExtCtrls unit: a row of titled sections above columns of
// other controls. Each section has a width; dragging a section's right edge resizes it,
// reported while dragging (OnSizing) and when the button is released (OnSized). The last
// section is drawn out to the control's right edge. Main thread only.
#include <cstdint>
#include <vector>

#include "rtl/Classes.h"
#include "vcl/Controls.h"

using TSectionEvent = TDelegate<void(TObject* Sender, int32_t ASection, int32_t AWidth)>;

class THeader : public TCustomControl {
  MM_DECLARE_CLASS(THeader, TCustomControl)
 public:
  explicit THeader(TComponent* AOwner);
  ~THeader() override;

  // One section per string, with its title.
  TStrings* Sections() const { return FSections; }
  void SetSections(TStrings* Value) { FSections->Assign(Value); }
  // 0 for an index without a section.
  int32_t SectionWidth(int32_t Index) const;
  void SetSectionWidth(int32_t Index, int32_t Value);
  bool AllowResize() const { return FAllowResize; }
  void SetAllowResize(bool Value) { FAllowResize = Value; }

  TSectionEvent OnSizing;
  TSectionEvent OnSized;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  void SectionsChanged(TObject* Sender);
  // The section whose right edge is within reach of X, or -1.
  int32_t EdgeAt(int32_t X) const;

  TStringList* FSections = nullptr;
  std::vector<int32_t> FWidths;
  bool FAllowResize = true;
  int32_t FDragSection = -1;
  int32_t FDragStart = 0;  // the left edge of the dragged section
};
