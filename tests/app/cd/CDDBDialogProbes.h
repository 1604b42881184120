#pragma once
// The match dialog's columns under its header sections, probed in its picture: shared by
// the tests of each presentation (headless, Qt offscreen, a real X server).
#include <string>

#include "cd/CDDBSel.h"
#include "platform/vcl/VclTestSupport.h"

namespace cddbprobe {

// A control's client point in its form's client coordinates.
inline TPoint InForm(TWinControl* Control, TCustomForm* Form, int32_t X, int32_t Y) {
  POINT p{X, Y};
  MapWindowPoints(Control->Handle(), Form->Handle(), &p, 1);
  return p;
}

constexpr int32_t RowHeight = 14;

// Text pixels (not the list's colour) in the columns [X0, X1) of a row.
inline bool Inked(const mmwindows::TImage& Image, TPoint Origin, int32_t Row, int32_t X0, int32_t X1, uint32_t Back) {
  for (int32_t y = Row * RowHeight; y < (Row + 1) * RowHeight; ++y)
    for (int32_t x = X0; x < X1; ++x)
      if (Image.At(Origin.x + x, Origin.y + y) != Back) return true;
  return false;
}

// Two sections of 200 and three rows of up to four columns, each probing one edge: the
// first row's column runs past its section, the second has text only in the columns
// without a section, the third's second column runs to the header's right edge.
inline TCDDBSelectDlg* BuildColumns() {
  auto* d = new TCDDBSelectDlg(nullptr);
  d->Header->Sections()->Add("Title");
  d->Header->Sections()->Add("Album");
  d->Header->SetSectionWidth(0, 200);
  d->Header->SetSectionWidth(1, 200);
  const std::string wide(80, 'W');
  d->ListBox->Items()->Add(wide + "\t");
  d->ListBox->Items()->Add("\t\t" + wide + "\t" + wide);
  d->ListBox->Items()->Add("\t" + wide);
  return d;
}

// The probes at the edges of a dialog from BuildColumns whose first section is Edge wide,
// in a picture of its client area: "" when all hold, else the ones that failed.
inline std::string ColumnFaults(const mmwindows::TImage& Shown, TCDDBSelectDlg* D, int32_t Edge) {
  const uint32_t back = vcltest::Rgb(clWindow);
  const TPoint o = InForm(D->ListBox, D, 0, 0);
  const int32_t right = D->ListBox->ClientWidth();
  struct TProbe {
    int32_t Row, X0, X1;
    bool Ink;
    const char* What;
  } probes[] = {
      {0, Edge - 50, Edge, true, "column 0 drawn up to its section's edge"},
      {0, Edge, right, false, "column 0 stops at its section's edge"},
      {1, 0, right, false, "columns beyond the sections get no width"},
      {2, 0, Edge, false, "column 1 starts at its section"},
      {2, Edge + 2, right, true, "the last section reaches the right edge"},
  };
  std::string faults;
  for (const TProbe& p : probes)
    if (Inked(Shown, o, p.Row, p.X0, p.X1, back) != p.Ink) faults += std::string(p.What) + "; ";
  return faults;
}

// Drags the first section's edge from its width to To, through the presentation as the
// desktop hands input over, and waits until the header took it (or a second passed).
inline void DragFirstEdge(TCDDBSelectDlg* D, int32_t To) {
  const TPoint from = InForm(D->Header, D, D->Header->SectionWidth(0), 10);
  const int32_t to = from.x + To - D->Header->SectionWidth(0);
  using Kind = mmpresent::TEventKind;
  for (auto [kind, x] :
       {std::pair{Kind::MouseDown, from.x}, std::pair{Kind::MouseMove, to}, std::pair{Kind::MouseUp, to}}) {
    mmpresent::TEvent e;
    e.Kind = kind;
    e.Window = D->Handle();
    e.X = x;
    e.Y = from.y;
    e.Button = kind == Kind::MouseMove ? 0 : mmpresent::pmLeft;
    mmpresent::Presentation().SendInput(e);
  }
  for (int i = 0; i < 200 && D->Header->SectionWidth(0) != To; ++i) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(5);
  }
  vcltest::Pump();
}

}  // namespace cddbprobe
