#pragma once
// An outline control on a form with a small tree, shared by the headless and Qt tests.
//
//   1 Music            (expanded)
//   2   Rock           (expanded)
//   3     Song         (leaf)
//   4   Jazz           (leaf)
//   5 Empty            (leaf)
#include "VclTestSupport.h"
#include "vcl/Outline.h"

namespace outlinetest {

struct TOutlineForm {
  TForm* Form;
  TOutline* Outline;
  TOutlineForm() {
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 220, 140);
    Outline = new TOutline(Form);
    Outline->SetParent(Form);
    Outline->SetBorderStyle(bsNone);
    Outline->SetBounds(10, 10, 200, 120);
    int32_t music = Outline->Add(0, "Music");
    int32_t rock = Outline->AddChild(music, "Rock");
    Outline->AddChild(rock, "Song");
    Outline->AddChild(music, "Jazz");
    Outline->Add(0, "Empty");
    Outline->FullExpand();
    Form->Show();
    vcltest::Pump();
  }
  ~TOutlineForm() {
    Form->Free();
    vcltest::Pump();
  }
};

}  // namespace outlinetest
