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

// Over the owner control (else the screen), never left of or above the screen's 0.
inline void CenterFormOverOwner(TForm* Form) {
  int32_t left = (Screen->Width() - Form->Width()) / 2, top = (Screen->Height() - Form->Height()) / 2;
  if (auto* owner = dynamic_cast<TControl*>(Form->Owner())) {
    left = owner->Left() + (owner->Width() - Form->Width()) / 2;
    top = owner->Top() + (owner->Height() - Form->Height()) / 2;
  }
  Form->SetBounds(std::max(left, 0), std::max(top, 0), Form->Width(), Form->Height());
}
