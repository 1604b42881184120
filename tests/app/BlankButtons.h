#pragma once
// The walk of a window's buttons that the window tests share.
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controls/MMBmpBtn.h"
#include "controls/MMButton.h"
#include "vcl/Buttons.h"
#include "vcl/StdCtrls.h"
#include "visual/MMBmpLst.h"

namespace buttonwalk {

// The buttons of a window that show nothing a user could go by: no caption and no
// picture of their own (a hint shows only once the pointer rests on it). A skin picture that buttons of different kinds
// share is a plain face, not a picture of what one does; the kind is the last word of the name (Down, Up, Play), so the
// arrows the volume and pitch steps share are pictures.
inline void BlankButtons(TComponent* Window, std::vector<std::string>& Blank) {
  std::vector<TControl*> Buttons;
  std::function<void(TComponent*)> Collect = [&](TComponent* Root) {
    for (int32_t I = 0; I < Root->ComponentCount(); ++I) {
      TComponent* C = Root->Components(I);
      Collect(C);
      auto* Control = dynamic_cast<TControl*>(C);
      if (Control && Control->Visible() &&
          (dynamic_cast<TMMBitmapButton*>(C) || dynamic_cast<TSpeedButton*>(C) || dynamic_cast<TMMSpeedButton*>(C) ||
           dynamic_cast<TButton*>(C)))
        Buttons.push_back(Control);
    }
  };
  Collect(Window);
  auto Kind = [](TControl* C) {
    const std::string Name = C->Name().substr(0, C->Name().find_last_not_of("0123456789") + 1);
    size_t Word = Name.size();
    while (Word > 0 && !std::isupper(static_cast<unsigned char>(Name[Word - 1]))) --Word;
    return Name.substr(Word > 0 ? Word - 1 : 0);
  };
  // The kinds of button that wear each skin picture.
  std::map<std::pair<TMMBitmapList*, int32_t>, std::set<std::string>> Wearers;
  for (TControl* C : Buttons)
    if (auto* B = dynamic_cast<TMMBitmapButton*>(C)) Wearers[{B->BitmapList(), B->BitmapIndex()}].insert(Kind(C));
  for (TControl* C : Buttons) {
    bool Picture = false;
    if (auto* B = dynamic_cast<TMMBitmapButton*>(C)) {
      TBitmap* Face = B->BitmapList() && B->BitmapIndex() >= 0 ? B->BitmapList()->GetBitmap(B->BitmapIndex()) : nullptr;
      Picture = Face && !Face->Empty() && Wearers[{B->BitmapList(), B->BitmapIndex()}].size() == 1;
    } else if (auto* S = dynamic_cast<TSpeedButton*>(C)) {
      Picture = S->Glyph() && !S->Glyph()->Empty();
    } else if (auto* M = dynamic_cast<TMMSpeedButton*>(C)) {
      Picture = M->Glyph() && !M->Glyph()->Empty();
    } else if (auto* G = dynamic_cast<TBitBtn*>(C)) {
      Picture = !G->Glyph()->Empty();
    }
    if (!Picture && C->Caption().empty())
      Blank.push_back(std::string(Window->ClassName()) + "." + C->Name() + " (" + C->ClassName() + ")");
  }
}

}  // namespace buttonwalk
