#include "present/Present.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "present/Headless.h"

namespace mmpresent {

namespace {

struct TPresentationState {
  std::mutex Lock;
  std::unique_ptr<TPresentation> Current;
  std::map<std::string, TPresentationMaker> Makers;
};

TPresentationState& State() {
  static TPresentationState* state = new TPresentationState;  // outlives static destructors
  return *state;
}

}  // namespace

void RegisterPresentation(const char* Kind, TPresentationMaker Make) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Makers[Kind] = Make;
}

bool PresentationAvailable(const char* Kind) {
  if (std::string(Kind) == "headless") return true;
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Makers.count(Kind) != 0;
}

bool StartPresentation(const std::string& Kind, std::string& Error) {
  std::string kind = Kind;
  if (kind.empty()) {
    const char* env = std::getenv("MM_PRESENTATION");
    kind = env && *env ? env : "headless";
  }
  TPresentationMaker make = nullptr;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Current) return true;
    if (kind != "headless") {
      auto it = State().Makers.find(kind);
      if (it == State().Makers.end()) {
        Error = "the presentation \"" + kind + "\" is not built into this program";
        return false;
      }
      make = it->second;
    }
  }
  // Made without the lock: a presentation may post work while it starts.
  std::unique_ptr<TPresentation> made;
  if (make) {
    made = make(Error);
    if (!made) return false;
  } else {
    made = std::make_unique<THeadlessPresentation>();
  }
  std::lock_guard<std::mutex> guard(State().Lock);
  if (!State().Current) State().Current = std::move(made);
  return true;
}

TPresentation& Presentation() {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Current) return *State().Current;
  }
  std::string error;
  if (!StartPresentation("", error)) StartPresentation("headless", error);
  std::lock_guard<std::mutex> guard(State().Lock);
  return *State().Current;
}

bool PresentationStarted() {
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Current != nullptr;
}

TPresentation& InstallPresentation(std::unique_ptr<TPresentation> Presentation) {
  std::unique_ptr<TPresentation> old;
  TPresentation* result;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    old = std::move(State().Current);
    State().Current = std::move(Presentation);
    result = State().Current.get();
  }
  if (old && result) result->SetSink(old->Sink());
  return *result;
}

}  // namespace mmpresent
