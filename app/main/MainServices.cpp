// The window's side of the desk's services: what they ask of the window, the time
// button, and the function buttons' hints that follow the decks' pitch modes.
#include <algorithm>
#include <string>

#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMCtrl.h"
#include "titles/Localize.h"

THWServices* MainWindowServices(TObject* Form) {
  auto* F = dynamic_cast<TMainForm*>(Form);
  return F ? F->Services.get() : nullptr;
}

TListsPane* TMainForm::ListsView() { return ListsPane.get(); }

int32_t TMainForm::SliderPosition(const std::string& Name) {
  TMMBitmapSlider* S = Slider(Name);
  return S ? S->Position() : 0;
}

void TMainForm::SetSliderPosition(const std::string& Name, int32_t Position) {
  if (TMMBitmapSlider* S = Slider(Name)) S->SetPosition(std::clamp(Position, S->MinValue(), S->MaxValue()));
}

void TMainForm::btnTimeClick(TObject* Sender) {
  TMainHandler H(this);
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!H.Acts || !C) return;
  const int32_t Deck = int32_t(C->Tag());
  if (Deck < 0 || Deck >= DeckCount) return;
  Desk->Decks[Deck]->SetTimeMode(!Desk->Decks[Deck]->View().TimeMode);
}

// The function buttons' hints follow the function chosen for their letter and, for the
// pitch range, the deck's mode; the buttons come with the window's dressing.
void TMainForm::UpdatePitchRangeCaptions() {
  static constexpr int32_t FunctionTexts[2][3] = {{3057, 3058, 3114}, {3116, 3117, 3118}};
  for (int32_t D = 0; D < 2; ++D) {
    const char* Names[3] = {"btn_A", "btn_B", "btn_C"};
    for (int32_t K = 0; K < 3; ++K) {
      auto* B = dynamic_cast<TControl*>(FindComponent(Names[K] + std::to_string(D + 1)));
      if (!B) continue;
      const int32_t F = Desk->FunctionButtons->ButtonFunction[K];
      if (F == 1 || F == 2) {
        B->SetHint(LoadLangStr(FunctionTexts[F - 1][K]));
      } else {
        const bool Tempo = Desk->Decks[D]->View().TempoMode != 0;
        const int32_t Range = Tempo ? 4 * (K + 1) : 8 * (K + 1);
        B->SetHint(LoadLangStr(Tempo ? 3027 : 3028) + " +/- " + std::to_string(Range) + "%");
      }
    }
  }
}
