// Method thunks from a fixed pool of window procedures, one per slot.
#include <array>
#include <mutex>
#include <utility>

#include "rtl/SysUtils.h"
#include "win/Messages.h"

namespace {

// A slot's index ties it to its procedure: Thunks[I] reads Slots()[I], so both arrays keep the
// same size and order. PoolLock guards both fields.
struct TSlot {
  TWndMethod Method;
  bool Used = false;
};

std::mutex& PoolLock() {
  static std::mutex M;
  return M;
}

std::array<TSlot, MaxObjectInstances>& Slots() {
  static std::array<TSlot, MaxObjectInstances> S;
  return S;
}

LRESULT CallSlot(size_t Index, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TWndMethod Method;
  {
    // A copy: the method may free its own thunk while it runs.
    std::lock_guard<std::mutex> L(PoolLock());
    const TSlot& S = Slots()[Index];
    if (!S.Used) return 0;
    Method = S.Method;
  }
  TMessage M;
  M.Msg = Msg;
  M.WParam = wParam;
  M.LParam = lParam;
  // Runs after the lock is released: std::mutex is not recursive, so a method that makes or frees
  // a thunk would otherwise block on itself. An empty method leaves Result at 0.
  if (Method) Method(M);
  return M.Result;
}

// A WNDPROC has no context argument, so the slot number is compiled into the function: Thunk<5>
// calls CallSlot(5, ...). The window handle is dropped, as TMessage has no field for it.
template <size_t I>
LRESULT Thunk(HWND, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return CallSlot(I, Msg, wParam, lParam);
}

template <size_t... I>
constexpr std::array<WNDPROC, sizeof...(I)> MakeThunks(std::index_sequence<I...>) {
  return {&Thunk<I>...};
}

constexpr std::array<WNDPROC, MaxObjectInstances> Thunks = MakeThunks(std::make_index_sequence<MaxObjectInstances>());

}  // namespace

WNDPROC MakeObjectInstance(TWndMethod Method) {
  std::lock_guard<std::mutex> L(PoolLock());
  auto& S = Slots();
  // The lowest free slot wins, so a freed thunk is reused before higher unused ones.
  for (size_t I = 0; I < S.size(); ++I)
    if (!S[I].Used) {
      S[I].Used = true;
      S[I].Method = Method;
      return Thunks[I];
    }
  throw EOutOfMemory("Out of window procedure instances");
}

void FreeObjectInstance(WNDPROC ObjectInstance) {
  if (!ObjectInstance) return;
  std::lock_guard<std::mutex> L(PoolLock());
  for (size_t I = 0; I < Thunks.size(); ++I)
    if (Thunks[I] == ObjectInstance) {
      Slots()[I].Used = false;
      Slots()[I].Method = TWndMethod();
      return;
    }
}
