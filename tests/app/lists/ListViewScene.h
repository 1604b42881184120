#pragma once
// A deck list of the main window at a fixed size: its header and an owner-drawn list
// box bound to the list views, with the skin's colours, lines of every kind and the
// played, cue and fade marks. Shared by the picture tests of both presentations.
#include <memory>
#include <string>

#include "ListsTestSupport.h"
#include "controls/MMLstBox.h"
#include "lists/ListViewBinding.h"
#include "lists/ListViews.h"
#include "skins/Skins.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

namespace listscene {

// The scene's lines: artist, title and tempo vary; 1 is played, 2 has a cue mark, 3 fades.
inline std::string SceneLine(int32_t I) {
  TAudioFileInfo info;
  info.FileName = "/music/title" + std::to_string(I) + ".mp3";
  info.Artist = "Artist " + std::to_string(I % 17);
  info.Title = "Title number " + std::to_string(I);
  info.Length = 60000 + I * 1234;
  info.BPM = float(90 + I % 50);
  info.EntryID = I + 1;
  info.CueMark = I == 2 ? 1 : 0;
  if (I == 3) info.Fades = TMMFadeTimeRec{3000, 50, 950, 50, 950};
  return FileInfoToListLine(info);
}

class TScene : public TListViewHost {
 public:
  TRecordingListHost Host;
  TMainLists Lists{Host};
  TListViews Views{Host, *this, Lists, true};
  TForm* Form = nullptr;
  TMMListBox* Box = nullptr;
  TPaintBox* Header = nullptr;
  std::unique_ptr<TListViewBinding> Binding;

  TControl* ListHeader(int32_t I) override { return I == liDeck1 ? Header : nullptr; }
  TControl* ListWindow(int32_t I) override { return I == liDeck1 ? Box : nullptr; }

  // The form at a screen point, 440 x 252: the header 12 high over a list of 16 rows.
  void Build(int32_t Lines) {
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(40, 30, 440, 252);
    Form->SetColor(BackColor);
    // Shown before its controls are made, so that their windows are made once.
    Form->Show();
    Header = new TPaintBox(Form);
    Header->SetParent(Form);
    Header->SetBounds(10, 10, 420, 12);
    Header->Font()->SetHeight(-11);
    // The styles are set before the window exists: changing them recreates the window.
    Box = new TMMListBox(Form);
    Box->SetBorderStyle(bsNone);
    Box->SetScrollBars(ssNone);
    Box->SetStyle(lbOwnerDrawFixed);
    Box->SetItemHeight(14);
    Box->SetMultiSelect(true);
    Box->SetFocusRect(false);
    Box->SetParent(Form);
    Box->SetBounds(10, 22, 420, 224);
    Box->SetColor(ListColor);
    Box->Font()->SetColor(ListFontColor);
    Box->Font()->SetHeight(-11);
    Box->SetSelectedColor(ListSelectedColor);
    Box->SetSelectedFontColor(ListSelectedFontColor);
    Box->SetDisabledColor(ListDisabledColor);
    Binding = std::make_unique<TListViewBinding>(Views, Lists, Box, Header, liDeck1);
    Host.Real[liDeck1] = Binding->Control();
    Views.SetShowListColumns(true);
    Views.AddPlayed("/music/title1.mp3");
    for (int32_t i = 0; i < Lines; ++i) Box->Items()->Add(SceneLine(i));
    Box->SetSelected(5, true);
  }
  ~TScene() override {
    if (Form) Form->Free();
  }
};

}  // namespace listscene
