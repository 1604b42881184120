#pragma once
// The front end's forms are built in code: a control made, named and placed on its form.
#include <algorithm>
#include <cstdint>

#include "vcl/Forms.h"

template <typename T>
T* PlaceOnForm(TForm* Form, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
  T* c = new T(Form);
  c->SetName(Name);
  c->SetParent(Form);
  c->SetBounds(X, Y, W, H);
  return c;
}

// Over the nearest owner that is shown (else the screen), wholly on the screen where it
// fits: a form made only for its code (the CD panel's, whose controls stand in the main
// window) is never shown, and its place means nothing.
inline void CenterFormOverOwner(TForm* Form) {
  int32_t left = (Screen->Width() - Form->Width()) / 2, top = (Screen->Height() - Form->Height()) / 2;
  for (TComponent* c = Form->Owner(); c; c = c->Owner()) {
    auto* owner = dynamic_cast<TControl*>(c);
    if (!owner || !owner->Visible()) continue;
    left = owner->Left() + (owner->Width() - Form->Width()) / 2;
    top = owner->Top() + (owner->Height() - Form->Height()) / 2;
    break;
  }
  left = std::max(std::min(left, Screen->Width() - Form->Width()), 0);
  top = std::max(std::min(top, Screen->Height() - Form->Height()), 0);
  Form->SetBounds(left, top, Form->Width(), Form->Height());
}
