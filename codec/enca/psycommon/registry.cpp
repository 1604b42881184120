/*
 * Keeps a per-thread list of named text values and hands them out as flags, numbers or strings.
 * PrmInit opens the list; the command line, a file or direct calls fill it through PrmAddEntry,
 * where a later value replaces an earlier one of the same name. A typed request looks its name up
 * in Request, converts the text and ends in Finish, which notes the outcome on the entry. PrmCheck
 * relies on those notes to report entries that no request has reached, so it has to run after the
 * modules have read their values, and it closes the list.
 */
#include "registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int32_t MaxEntries = 1000, MaxSetNames = 20;
constexpr size_t MaxValue = 1024, MaxLine = 1123;

struct TEntry {
  std::string Name, Value;
  bool HelpPrinted = false;
  bool ExtendedHelp = false;
  std::string ExtendedText;
  int32_t Result = PRM_NOT_REQUESTED;
};

struct TRegistry {
  std::vector<TEntry> Entries;
  // Index of the last argument taken; parsing goes on behind it, so a second call with the same
  // arguments adds nothing.
  int32_t NextArg = -1;
  std::vector<std::string> SetNames;
  bool Restricted = false;
  std::vector<std::string> Allowed;
  // 0: off, 1: print the help line of each requested parameter, 2: extended help for the names
  // given after -h.
  int32_t HelpMode = 0;
  int32_t Element = 0, ElementCount = 1;
  std::string Complaint;
  std::vector<std::string> HelpPrinted;  // names whose help line was printed
};

thread_local std::unique_ptr<TRegistry> Registry;

// Indexed by the result codes 0 to 11, so the order must follow the enum and a new code needs its
// text at the same position.
const char* const ResultText[] = {"",
                                  "Parameter not requested",
                                  "Range Check failed",
                                  "Too few arguments in configuration",
                                  "Too many arguments in configuration",
                                  "Configuration file cannot be opened",
                                  "Registry full",
                                  "Extended help printed",
                                  "Parameter not present",
                                  "Out of memory",
                                  "Help mode",
                                  "String cut to the buffer"};

// The pointer refers into Entries and can go stale as soon as another entry is added.
TEntry* Find(const char* Name) {
  if (!Registry || !Name) return nullptr;
  for (TEntry& e : Registry->Entries)
    if (e.Name == Name) return &e;
  return nullptr;
}

bool Contains(const std::vector<std::string>& List, const char* Name) {
  for (const std::string& s : List)
    if (s == Name) return true;
  return false;
}

// Only blanks separate words, not tabs, and runs of them give no empty word: "  3  4 " becomes "3"
// and "4".
std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && Text[i] == ' ') ++i;
    const size_t s = i;
    while (i < Text.size() && Text[i] != ' ') ++i;
    if (i > s) w.push_back(Text.substr(s, i - s));
  }
  return w;
}

// The common start of every request: whether the name is allowed, the help line, the
// entry. Returns the entry, or sets Result and returns null.
TEntry* Request(const char* Name, const char* HelpLine, int32_t* Result) {
  *Result = PRM_OK;
  // The result stays PRM_OK here although nothing was read: without a registry, or for a name not
  // allowed, the caller's preset value stands.
  if (!Registry || !Name || !PrmIsAllowed(Name)) return nullptr;
  TEntry* e = Find(Name);
  if (Registry->HelpMode == 1) {
    // Help mode: each parameter's help line once; values are not parsed.
    if (!Contains(Registry->HelpPrinted, Name)) {
      std::printf("%s", HelpLine);
      Registry->HelpPrinted.push_back(Name);
    }
    if (e) e->Result = PRM_HELP_MODE;  // asked for, so the final check does not call it illegal
    return nullptr;
  }
  if (!e) {
    *Result = PRM_ABSENT;
    return nullptr;
  }
  return e;
}

// A value out of range turns on extended help for its entry, so PrmCheck prints the parameter's
// explanation without -h.
int32_t Finish(TEntry* e, const char* Name, int32_t Result, const char* ExtHelp) {
  if (Result == PRM_RANGE) e->ExtendedHelp = true;
  e->Result = Result;
  if (e->ExtendedHelp && ExtHelp) e->ExtendedText = ExtHelp;
  Registry->Complaint = Result == PRM_OK ? "" : std::string("At parameter ") + Name + ": " + ResultText[Result];
  return Result;
}

std::string HelpLine(const char* Format, const char* Name, int32_t Count, const char* Help) {
  char buf[512];
  std::snprintf(buf, sizeof buf, Format, Name, Count);
  return std::string(buf) + (Help ? Help : "") + "\n";
}

// Reads a number with automatic base; false when the word is not one.
bool ReadInt(const std::string& Word, int32_t* Out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would reject a good
  // number. Base 0 reads "0x10" as 16 and "010" as 8.
  errno = 0;
  const long v = std::strtol(Word.c_str(), &end, 0);
  if (end == Word.c_str() || *end || errno) return false;
  *Out = int32_t(v);
  return true;
}

bool ReadFloat(const std::string& Word, float* Out) {
  char* end = nullptr;
  const double v = std::strtod(Word.c_str(), &end);
  if (end == Word.c_str() || *end) return false;
  *Out = float(v);
  return true;
}

// Shared by the number requests. A list request wants Count words and fills Values from the start;
// a single one wants ElementCount words and stores just the selected one in Values[0]. Slots that
// get no valid number keep what the caller put there, so defaults must be set beforehand.
template <class T, class Read>
int32_t GetValues(const char* Name, int32_t Count, T Min, T Max, const char* ExtHelp, T* Values, bool Single,
                  const std::string& Help, Read read, bool IntRange) {
  int32_t result;
  TEntry* e = Request(Name, Help.c_str(), &result);
  if (!e) return result;
  const std::vector<std::string> w = Words(e->Value);
  const int32_t expect = Single ? Registry->ElementCount : Count;
  result = PRM_OK;
  int32_t convert = expect;
  if (int32_t(w.size()) < expect) {
    result = PRM_TOO_FEW;
    convert = std::max<int32_t>(0, int32_t(w.size()) - 1);
  } else if (int32_t(w.size()) > expect) {
    result = PRM_TOO_MANY;
  }
  if (Count <= 0) return Finish(e, Name, result, ExtHelp);
  for (int32_t i = 0; i < convert; ++i) {
    const int32_t word = Single ? Registry->Element : i;
    if (Single && i > 0) break;
    if (word >= int32_t(w.size())) break;
    T v{};
    if (!read(w[size_t(word)], &v)) continue;
    // Equal limits switch the check off for integers; for floats they admit only that one value.
    const bool range = IntRange ? (Min != Max && (v < Min || v > Max)) : (v < Min || v > Max);
    if (range) {
      result = PRM_RANGE;
      continue;
    }
    Values[Single ? 0 : i] = v;
  }
  return Finish(e, Name, result, ExtHelp);
}

}  // namespace

// Opening twice is an error: the registry already open is dropped with all its entries, and the
// next call starts afresh.
int32_t PrmInit() {
  if (Registry) {
    Registry.reset();
    return PRM_NO_MEMORY;
  }
  Registry.reset(new (std::nothrow) TRegistry());
  return Registry ? PRM_OK : PRM_NO_MEMORY;
}

void PrmDone() { Registry.reset(); }

bool PrmIsOpen() { return Registry != nullptr; }

// Stays in force for later single-value requests: with Index 1 and Count 2 the value "0.5 0.7"
// yields 0.7. List requests ignore it.
void PrmSelectElement(int32_t Index, int32_t Count) {
  if (!Registry) return;
  Registry->Element = Index;
  Registry->ElementCount = Count;
}

int32_t PrmRestrictNames(const char* const* Names) {
  if (!Registry) return PRM_NO_MEMORY;
  Registry->Restricted = true;
  Registry->Allowed.clear();
  for (; Names && *Names; ++Names) Registry->Allowed.push_back(*Names);
  return PRM_OK;
}

int32_t PrmIsAllowed(const char* Name) {
  if (!Registry || !Name) return 0;
  if (Contains(Registry->SetNames, Name)) return 1;
  if (!Registry->Restricted || Contains(Registry->Allowed, Name)) return 2;
  return 0;
}

// Stores names without checking them against the restriction; that happens at the request. The
// extended-help mark, once set, survives a new value.
int32_t PrmAddEntry(const char* Name, const char* Value, bool ExtendedHelp) {
  if (!Registry) return PRM_NO_MEMORY;
  if (TEntry* e = Find(Name)) {
    e->Value = Value ? Value : "";
    e->ExtendedHelp = e->ExtendedHelp || ExtendedHelp;
    return PRM_OK;
  }
  if (int32_t(Registry->Entries.size()) >= MaxEntries) return PRM_FULL;
  TEntry e;
  e.Name = Name ? Name : "";
  e.Value = Value ? Value : "";
  e.ExtendedHelp = ExtendedHelp;
  Registry->Entries.push_back(std::move(e));
  return PRM_OK;
}

int32_t PrmSetParam(const char* Name, const char* Value) {
  if (!Registry) return PRM_NO_MEMORY;
  if (int32_t(Registry->SetNames.size()) >= MaxSetNames) return PRM_OK;
  if (!Contains(Registry->SetNames, Name)) Registry->SetNames.push_back(Name);
  return PrmAddEntry(Name, Value, false);
}

// "-x 1 2 -y" gives x the value "1 2" and y an empty one. Since a leading dash opens a new
// parameter, a negative number cannot be a value here: "-5" becomes a parameter named 5. Words
// before the first parameter are stored under their index, the program's name usually as "0".
int32_t PrmParseCommandLine(int32_t Argc, const char* const* Argv) {
  if (!Registry) {
    std::fprintf(stderr, "No internal list available, call PrmInit() first!!)");
    return PRM_NO_MEMORY;
  }
  TRegistry& r = *Registry;
  std::string name, value;
  bool inParam = false;
  int32_t result = PRM_OK;
  auto flush = [&] {
    if (!inParam) return;
    const int32_t a = PrmAddEntry(name.c_str(), value.c_str(), false);
    if (a != PRM_OK) result = a;
    inParam = false;
  };
  for (int32_t i = r.NextArg + 1; i < Argc; ++i) {
    const std::string word = Argv[i] ? Argv[i] : "";
    r.NextArg = i;
    if (word == "-h") {
      flush();
      // Alone, -h selects mode 1. Names after it select mode 2, where requests read their values
      // as usual and the marked names get their extended text.
      r.HelpMode = 1;
      for (; i + 1 < Argc && Argv[i + 1] && Argv[i + 1][0] != '-'; ++i) {
        r.NextArg = i + 1;
        const int32_t a = PrmAddEntry(Argv[i + 1], "", true);
        if (a != PRM_OK) result = a;
        r.HelpMode = 2;
      }
      continue;
    }
    if (!word.empty() && word[0] == '-') {
      flush();
      name = word.substr(1);
      value.clear();
      inParam = true;
      continue;
    }
    if (inParam) {
      // The words up to the next parameter, joined by blanks.
      std::string v = value.empty() ? word : value + " " + word;
      value = v.substr(0, MaxValue);
      continue;
    }
    const int32_t a = PrmAddEntry(std::to_string(i).c_str(), word.c_str(), false);
    if (a != PRM_OK) result = a;
  }
  flush();
  if (r.HelpMode) return PRM_HELP_MODE;
  return result == PRM_FULL ? PRM_FULL : PRM_OK;
}

// Each line is a name and its value. A word ending in a colon opens a section whose name is put
// before the names that follow, and END closes the innermost one: after "a:" the line "n 5 //
// note" stores "a:n" with value "5".
int32_t PrmParseFile(const char* Path) {
  if (!Registry) {
    std::fprintf(stderr, "No internal list available, call PrmInit() first!!\n");
    return PRM_NO_MEMORY;
  }
  FILE* f = Path ? std::fopen(Path, "rb") : nullptr;
  if (!f) return PRM_NO_FILE;
  std::string prefix;
  int32_t result = PRM_OK;
  std::string line;
  bool eof = false;
  while (!eof) {
    line.clear();
    int c;
    // An overlong line is read to its end but kept only up to MaxLine, so its rest is not taken
    // for a new line.
    while ((c = std::fgetc(f)) != EOF && c != '\n')
      if (line.size() < MaxLine) line.push_back(char(c));
    eof = c == EOF;
    if (eof && line.empty()) break;
    auto sep = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    size_t i = 0;
    while (i < line.size() && sep(line[i])) ++i;
    const size_t s = i;
    while (i < line.size() && !sep(line[i])) ++i;
    const std::string word = line.substr(s, i - s);
    if (word.empty() || word.rfind("//", 0) == 0) continue;
    if (word.back() == ':') {
      // Bounded: a prefix that keeps growing stops at the line length.
      if (prefix.size() + word.size() <= MaxLine) prefix += word;
      continue;
    }
    if (word == "END") {
      // Removes the last section name and its colon.
      if (!prefix.empty()) {
        prefix.pop_back();
        const size_t colon = prefix.find_last_of(':');
        prefix = colon == std::string::npos ? std::string() : prefix.substr(0, colon + 1);
      }
      continue;
    }
    std::string value = line.substr(i);
    // One slash is enough to end the value, so a path cannot be given in the file.
    const size_t slash = value.find('/');
    if (slash != std::string::npos) value.resize(slash);
    while (!value.empty() && sep(value.front())) value.erase(value.begin());
    while (!value.empty() && sep(value.back())) value.pop_back();
    result = PrmAddEntry((prefix + word).c_str(), value.c_str(), false);
  }
  std::fclose(f);
  return result;
}

// Presence alone sets the flag, even if words follow and the result is PRM_TOO_MANY. An absent
// name leaves Flag as it was, so it must be preset.
int32_t PrmGetFlag(const char* Name, const char* Help, const char* ExtHelp, int32_t* Flag) {
  int32_t result;
  TEntry* e = Request(Name, HelpLine("-%s\t\t\t", Name, 0, Help).c_str(), &result);
  if (!e) return result;
  if (Flag) *Flag = 1;
  return Finish(e, Name, Words(e->Value).empty() ? PRM_OK : PRM_TOO_MANY, ExtHelp);
}

int32_t PrmGetInts(const char* Name, int32_t Count, int32_t Min, int32_t Max, const char* Help, const char* ExtHelp,
                   int32_t* Values) {
  return GetValues<int32_t>(Name, Count, Min, Max, ExtHelp, Values, false,
                            HelpLine("-%s %d*int\t\t", Name, Count, Help), ReadInt, true);
}

int32_t PrmGetInt(const char* Name, int32_t Min, int32_t Max, const char* Help, const char* ExtHelp, int32_t* Value) {
  return GetValues<int32_t>(Name, 1, Min, Max, ExtHelp, Value, true, HelpLine("-%s int\t\t", Name, 0, Help), ReadInt,
                            true);
}

int32_t PrmGetFloats(const char* Name, int32_t Count, float Min, float Max, const char* Help, const char* ExtHelp,
                     float* Values) {
  return GetValues<float>(Name, Count, Min, Max, ExtHelp, Values, false,
                          HelpLine("-%s %d*float\t\t", Name, Count, Help), ReadFloat, false);
}

int32_t PrmGetFloat(const char* Name, float Min, float Max, const char* Help, const char* ExtHelp, float* Value) {
  return GetValues<float>(Name, 1, Min, Max, ExtHelp, Value, true, HelpLine("-%s float\t\t", Name, 0, Help), ReadFloat,
                          false);
}

// Takes the whole text, blanks included, and ends it with a zero: with Size 4, "abcd" arrives as
// "abc" and the result is PRM_CUT.
int32_t PrmGetString(const char* Name, const char* Help, const char* ExtHelp, char* Buffer, int32_t Size) {
  int32_t result;
  TEntry* e = Request(Name, HelpLine("-%s string\t\t", Name, 0, Help).c_str(), &result);
  if (!e) return result;
  if (!Buffer || Size <= 0) return Finish(e, Name, PRM_CUT, ExtHelp);
  const size_t n = std::min(e->Value.size(), size_t(Size - 1));
  std::memcpy(Buffer, e->Value.data(), n);
  Buffer[n] = 0;
  return Finish(e, Name, e->Value.size() > n ? PRM_CUT : PRM_OK, ExtHelp);
}

int32_t PrmCheck() {
  if (!Registry) return PRM_OK;
  TRegistry& r = *Registry;
  int32_t result = PRM_OK;
  bool printed = false;
  // Entry 0 is passed over: it is usually the program's name when the command line was parsed
  // first.
  for (size_t i = 1; i < r.Entries.size(); ++i) {
    const TEntry& e = r.Entries[i];
    if (!e.ExtendedHelp) continue;
    if (!e.ExtendedText.empty()) {
      std::printf("Extended Help for commandline argument -%s:\n%s\n\n", e.Name.c_str(), e.ExtendedText.c_str());
      result = PRM_HELP_PRINTED;
      printed = true;
    } else {
      std::printf("No extended help available for commandline argument -%s\n", e.Name.c_str());
    }
  }
  for (size_t i = 1; i < r.Entries.size(); ++i) {
    const TEntry& e = r.Entries[i];
    if (e.Result != PRM_NOT_REQUESTED) continue;
    // Only when the name's first entry is still unrequested too.
    const TEntry* first = Find(e.Name.c_str());
    if (first && first->Result != PRM_NOT_REQUESTED) continue;
    std::printf("***\nIllegal parameter in configuration, no request to %s \"%s\".\n***\n", e.Name.c_str(),
                e.Value.c_str());
    if (result == PRM_OK) result = PRM_NOT_REQUESTED;
  }
  // Copied out because PrmDone frees the registry that r refers to.
  const int32_t help = r.HelpMode;
  PrmDone();
  if (help) return printed ? PRM_HELP_PRINTED : PRM_HELP_MODE;
  return result;
}

// Has to be read before PrmDone or PrmCheck, which discard the text with the registry.
std::string PrmLastComplaint() { return Registry ? Registry->Complaint : std::string(); }
