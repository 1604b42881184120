#pragma once
// Events are small delegates: an object and one of its methods (or a plain function).
// They can be copied, compared with each other and cleared, because code saves,
// compares and restores handlers.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <typename Signature>
class TDelegate;

template <typename R, typename... Args>
class TDelegate<R(Args...)> {
 public:
  TDelegate() = default;
  TDelegate(std::nullptr_t) {}

  // Binds a method of an object: TNotifyEvent(this, &TForm1::ButtonClick).
  template <typename C, typename M>
  TDelegate(C* object, M C::*method)
      : FObject(object),
        FMethodKey(MethodKey(method)),
        FCall([object, method](Args... args) -> R { return (object->*method)(std::forward<Args>(args)...); }) {}

  // Binds a plain function.
  TDelegate(R (*function)(Args...))
      : FObject(nullptr), FMethodKey(reinterpret_cast<const void*>(function)), FCall(function) {
    if (!function) FCall = nullptr;
  }

  explicit operator bool() const { return static_cast<bool>(FCall); }
  bool Assigned() const { return static_cast<bool>(FCall); }
  void Clear() { *this = TDelegate(); }

  R operator()(Args... args) const { return FCall(std::forward<Args>(args)...); }

  bool operator==(const TDelegate& other) const {
    if (!FCall && !other.FCall) return true;
    return FObject == other.FObject && FMethodKey == other.FMethodKey && FMethodKey != nullptr;
  }
  bool operator!=(const TDelegate& other) const { return !(*this == other); }
  bool operator==(std::nullptr_t) const { return !FCall; }
  bool operator!=(std::nullptr_t) const { return static_cast<bool>(FCall); }

  const void* Object() const { return FObject; }

 private:
  // A member pointer has no portable address; keep one interned key per distinct
  // member pointer so that equal bindings compare equal.
  template <typename C, typename M>
  static const void* MethodKey(M C::*method) {
    static std::mutex lock;
    static std::vector<std::pair<M C::*, std::unique_ptr<char>>> keys;
    std::lock_guard<std::mutex> guard(lock);
    for (auto& k : keys)
      if (k.first == method) return k.second.get();
    keys.emplace_back(method, std::make_unique<char>());
    return keys.back().second.get();
  }

  const void* FObject = nullptr;
  const void* FMethodKey = nullptr;
  std::function<R(Args...)> FCall;
};

class TObject;
using TNotifyEvent = TDelegate<void(TObject* Sender)>;
