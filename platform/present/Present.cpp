/*
 * Picks, creates and hands out the one presentation the process uses. Makers sit in a table by
 * kind; when a kind has none, StartPresentation loads its module and takes the maker from there.
 * The object is built outside the lock and stored only if none is in force yet. Presentation()
 * starts one on demand, while InstallPresentation replaces whatever is there. One mutex guards
 * both the table and the pointer to the current object.
 */
#include "present/Present.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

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

// The modules that bring a presentation, loaded when a program asks for one, so that a
// process that never does never loads their toolkit. They lie beside this library.
const std::map<std::string, std::string>& Modules() {
  static const std::map<std::string, std::string> modules = {{"qt", "libmmpresentqt.so"}};
  return modules;
}

std::string ModulePath(const std::string& Kind) {
  auto it = Modules().find(Kind);
  if (it == Modules().end()) return "";
  Dl_info info{};
  std::string folder = ".";
  // Asks the loader which file holds this very function: from "/opt/app/libx.so" the folder
  // becomes "/opt/app" and the module path "/opt/app/libmmpresentqt.so". A name without a slash
  // leaves ".".
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) {
    folder = info.dli_fname;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  }
  return folder + "/" + it->second;
}

// Loads the module of Kind; its maker is returned and registered. Under the state's lock.
TPresentationMaker LoadModuleLocked(const std::string& Kind, std::string& Error) {
  std::string path = ModulePath(Kind);
  if (path.empty() || access(path.c_str(), F_OK) != 0) {
    Error = "the presentation \"" + Kind + "\" is not built into this program";
    return nullptr;
  }
  // Never unloaded: a toolkit does not take kindly to it.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // dlerror may return null, and appending that to a string would be undefined, so the path
    // stands in.
    const char* why = dlerror();
    Error = "the presentation \"" + Kind + "\" cannot be loaded: " + (why ? why : path);
    return nullptr;
  }
  auto make = reinterpret_cast<TPresentationMaker>(dlsym(module, "MMMakePresentation"));
  if (!make) {
    Error = "the presentation module " + path + " has no entry point";
    return nullptr;
  }
  State().Makers[Kind] = make;
  return make;
}

}  // namespace

void RegisterPresentation(const char* Kind, TPresentationMaker Make) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Makers[Kind] = Make;
}

bool PresentationAvailable(const char* Kind) {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Makers.count(Kind) != 0) return true;
  }
  std::string path = ModulePath(Kind);
  // Looks only for the file and loads nothing, so a kind reported here can still fail to start.
  return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool StartPresentation(const std::string& Kind, std::string& Error) {
  std::string kind = Kind;
  if (kind.empty()) {
    const char* env = std::getenv("MM_PRESENTATION");
    // An MM_PRESENTATION that is set but empty counts as unset.
    kind = env && *env ? env : "headless";
  }
  TPresentationMaker make = nullptr;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Current) return true;
    auto it = State().Makers.find(kind);
    make = it != State().Makers.end() ? it->second : LoadModuleLocked(kind, Error);
    if (!make) return false;
  }
  // Made without the lock: a presentation may post work while it starts.
  std::unique_ptr<TPresentation> made = make(Error);
  if (!made) return false;
  std::lock_guard<std::mutex> guard(State().Lock);
  // If two threads get here, the first one's object stays. The other is destroyed on return, after
  // guard has released the lock, because made was declared before it.
  if (!State().Current) State().Current = std::move(made);
  return true;
}

TPresentation& Presentation() {
  {
    // The block ends the lock before StartPresentation, which takes the same non-recursive mutex.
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
  // Declared outside the block so that the replaced presentation outlives the sink handover below
  // and is destroyed without the lock held.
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
