// Skins and colour schemes.
#include "Skins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Dialoge.h"
#include "SkinFiles.h"
#include "core/MMUtils.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/Forms.h"
#include "visual/MMBmpLst.h"
#include "win/IniFiles.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/Windows.h"

// The files FailingSkinFile reads, in this order, before LoadSkinScheme accepts a skin. Each name
// also stands in SkinFileNeeds, which sets its least number of entries; a name added here but not
// there would pass with any number.
std::vector<std::string> SkinFilesInUse = {"dialog.bml", "open.bml",     "folder.bml", "preset.bml",
                                           "Info.bml",   "BPMCount.bml", "loop.bml",   "sampler.bml"};

// These hold zero until BuiltInColors below runs ResetSkinColors during start-up; LoadSkinScheme
// then overwrites them through the pointers in SkinColorKeys.
TColor BackColor, ListHeaderColor, ListColumnColor, HeaderFontActive, HeaderFontInactive, HeaderFontSelected, ListColor,
    ListDisabledColor, ListFocusColor, ListSelectedColor, ListSelectedFontColor, ListFontColor, ListFontColorHigh1,
    ListFontColorHigh2, ListFontColorHigh3, ListEditedColor, ListPlayedColor, ListFadeColor, ListDragPointer,
    ListTreeColor, ListSpaceColor, FadeOutColor, FadeInColor, FadeColor, DisplayColor, DisplayColor2,
    DisplayInactiveColor, LabelColor, ButtonTextColor;
TColor ButtonLight, ButtonHighLight, ButtonShadow, ButtonDarkShadow, ButtonFace;
TColor CutterLocatorColor, CutterMarkerAColor, CutterMarkerBColor, CutterMarkerColor, CutterMarkerActiveColor,
    CutterGridColor, CutterMidLineColor, CutterRegionColor, CutterRegionBorderColor, CutterSelectedColor,
    CutterZoomColor, CutterZoomTimeColor, CutterLabelColor;
TColor LoopMarkerColor, LoopLocatorColor;
TColor AboutScrollColor, AboutLabelColor;
bool DisplayBold = false;
TMeterColor VisColors[VisColorCount];

namespace {

// Red goes into the lowest byte: C(41, 41, 66) is 0x422929. Each part must lie within 0 to 255, or
// it spills into its neighbours.
constexpr TColor C(int32_t R, int32_t G, int32_t B) { return TColor(R | G << 8 | B << 16); }

// Sets the built-in colours before any code runs.
struct TBuiltInColors {
  TBuiltInColors() { ResetSkinColors(); }
} BuiltInColors;

}  // namespace

// Ties each scheme key to its variable and built-in colour, so a new colour needs only a row here
// to be both reset and loaded. The order counts: ListHeaderColor must come before
// ListDisabledColor, because LoadSkinScheme uses the header colour just read as the default of the
// other. The table is a local static, so it is ready when BuiltInColors asks for it before main.
const std::vector<TSkinColorKey>& SkinColorKeys() {
  static const std::vector<TSkinColorKey> Keys = {
      {"MainColors", "BackColor", &BackColor, C(41, 41, 66)},
      {"MainColors", "ListHeaderColor", &ListHeaderColor, C(41, 41, 66)},
      {"MainColors", "ListColumnColor", &ListColumnColor, C(41, 41, 66)},
      {"MainColors", "HeaderFontActive", &HeaderFontActive, C(255, 255, 255)},
      {"MainColors", "HeaderFontInactive", &HeaderFontInactive, C(128, 128, 128)},
      {"MainColors", "HeaderFontSelected", &HeaderFontSelected, C(255, 255, 255)},
      {"MainColors", "ListColor", &ListColor, C(0, 0, 0)},
      {"MainColors", "ListDisabledColor", &ListDisabledColor, C(128, 128, 128)},
      {"MainColors", "ListFocusColor", &ListFocusColor, C(128, 128, 128)},
      {"MainColors", "ListSelectedColor", &ListSelectedColor, C(0, 0, 192)},
      {"MainColors", "ListSelectedFontColor", &ListSelectedFontColor, C(255, 255, 255)},
      {"MainColors", "ListFontColor", &ListFontColor, C(0, 255, 0)},
      {"MainColors", "ListFontColorHigh1", &ListFontColorHigh1, C(255, 0, 0)},
      {"MainColors", "ListFontColorHigh2", &ListFontColorHigh2, C(255, 255, 255)},
      {"MainColors", "ListFontColorHigh3", &ListFontColorHigh3, C(255, 255, 0)},
      {"MainColors", "ListEditedColor", &ListEditedColor, C(0, 255, 0)},
      {"MainColors", "ListPlayedColor", &ListPlayedColor, C(255, 0, 0)},
      {"MainColors", "ListFadeColor", &ListFadeColor, C(0, 255, 0)},
      {"MainColors", "ListDragPointer", &ListDragPointer, C(255, 0, 0)},
      {"MainColors", "ListTreeColor", &ListTreeColor, C(255, 255, 255)},
      {"MainColors", "ListSpaceColor", &ListSpaceColor, C(0, 0, 0)},
      {"MainColors", "FadeOutColor", &FadeOutColor, C(0, 0, 255)},
      {"MainColors", "FadeInColor", &FadeInColor, C(255, 0, 0)},
      {"MainColors", "FadeColor", &FadeColor, C(255, 255, 255)},
      {"MainColors", "DisplayColor", &DisplayColor, C(0, 255, 0)},
      {"MainColors", "DisplayColor2", &DisplayColor2, C(255, 0, 0)},
      {"MainColors", "DisplayInactiveColor", &DisplayInactiveColor, C(0, 128, 0)},
      {"MainColors", "LabelColor", &LabelColor, C(255, 255, 255)},
      {"MainColors", "ButtonTextColor", &ButtonTextColor, C(0, 0, 0)},
      {"3D", "ButtonLight", &ButtonLight, C(153, 169, 196)},
      {"3D", "ButtonHighLight", &ButtonHighLight, C(153, 169, 196)},
      {"3D", "ButtonShadow", &ButtonShadow, C(47, 47, 64)},
      {"3D", "ButtonDarkShadow", &ButtonDarkShadow, C(78, 88, 118)},
      {"3D", "ButtonFace", &ButtonFace, C(78, 88, 118)},
      {"Cutter", "LocatorColor", &CutterLocatorColor, C(255, 0, 0)},
      {"Cutter", "MarkerAColor", &CutterMarkerAColor, C(0, 0, 255)},
      {"Cutter", "MarkerBColor", &CutterMarkerBColor, C(0, 0, 255)},
      {"Cutter", "MarkerColor", &CutterMarkerColor, C(255, 255, 0)},
      {"Cutter", "MarkerActiveColor", &CutterMarkerActiveColor, C(0, 255, 255)},
      {"Cutter", "GridColor", &CutterGridColor, C(128, 128, 128)},
      {"Cutter", "MidLineColor", &CutterMidLineColor, C(128, 128, 128)},
      {"Cutter", "RegionColor", &CutterRegionColor, C(128, 128, 128)},
      {"Cutter", "RegionBorderColor", &CutterRegionBorderColor, C(0, 0, 0)},
      {"Cutter", "SelectedColor", &CutterSelectedColor, C(255, 0, 0)},
      {"Cutter", "ZoomColor", &CutterZoomColor, C(255, 255, 255)},
      {"Cutter", "ZoomTimeColor", &CutterZoomTimeColor, C(192, 192, 192)},
      {"Cutter", "LabelColor", &CutterLabelColor, C(255, 255, 255)},
      {"LoopSampler", "MarkerColor", &LoopMarkerColor, C(255, 0, 0)},
      {"LoopSampler", "LocatorColor", &LoopLocatorColor, C(0, 255, 0)},
      {"About", "ScrollColor", &AboutScrollColor, C(0, 0, 128)},
      {"About", "LabelColor", &AboutLabelColor, C(0, 0, 128)},
  };
  return Keys;
}

void ResetSkinColors() {
  for (const TSkinColorKey& K : SkinColorKeys()) *K.Variable = K.BuiltIn;
  DisplayBold = false;
  for (int32_t I = 0; I < VisColorCount; ++I) {
    VisColors[I] = DefaultMeterColors[I];
    // The packed value is rebuilt from the three parts, as VisColorValue reads only Color.
    VisColors[I].Color = uint32_t(C(VisColors[I].R, VisColors[I].G, VisColors[I].B));
  }
}

// Without a semicolon the search gives npos and the whole text is kept. " 4 ; note" becomes "4",
// and a text of blanks alone becomes empty. The casts to uint8_t keep bytes above 127 from
// counting as negative and being trimmed as blanks.
std::string StripComment(const std::string& Text) {
  std::string S = Text.substr(0, Text.find(';'));
  size_t First = 0, Last = S.size();
  while (First < Last && uint8_t(S[First]) <= ' ') ++First;
  while (Last > First && uint8_t(S[Last - 1]) <= ' ') --Last;
  return S.substr(First, Last - First);
}

namespace {

// A decimal number with an optional sign; anything else, or beyond 32 bits, is 0.
int32_t ColorNumber(const std::string& Token) {
  const std::string T = StripComment(Token);
  size_t I = 0;
  bool Negative = false;
  if (I < T.size() && (T[I] == '-' || T[I] == '+')) Negative = T[I++] == '-';
  // An empty text or a sign alone ends here as 0.
  if (I == T.size()) return 0;
  int64_t V = 0;
  for (; I < T.size(); ++I) {
    if (T[I] < '0' || T[I] > '9') return 0;
    V = V * 10 + (T[I] - '0');
    // Checked at each digit, so V cannot overflow however long the text is. The limit is one above
    // INT32_MAX to let -2147483648 through; the same number without its sign is refused after the
    // loop.
    if (V > int64_t(INT32_MAX) + 1) return 0;
  }
  if (Negative) V = -V;
  if (V > INT32_MAX || V < INT32_MIN) return 0;
  return int32_t(V);
}

std::string ReadProfile(const std::string& Ini, const std::string& Section, const std::string& Key,
                        const std::string& Default) {
  // A value longer than 1023 characters is cut to fit the buffer with its closing zero.
  char Buffer[1024];
  GetPrivateProfileString(Section.c_str(), Key.c_str(), Default.c_str(), Buffer, sizeof Buffer, Ini.c_str());
  return Buffer;
}

}  // namespace

// Reads up to three numbers and takes 0 for those that are absent or malformed. "255/128" gives
// 255, 128, 0, and "10,,30" gives 10, 0, 30, because two separators in a row enclose an empty
// number. Text after the third number is ignored.
TRGB ParseRGB(const std::string& Text) {
  // The comment goes first, so that separators inside it do not yield numbers.
  const std::string S = Text.substr(0, Text.find(';'));
  int32_t Values[3] = {0, 0, 0};
  size_t Start = 0;
  // Start may equal the size, which gives an empty last token; one further and substr would throw.
  for (int32_t N = 0; N < 3 && Start <= S.size(); ++N) {
    size_t End = S.find_first_of(",/\t\r\n", Start);
    if (End == std::string::npos) End = S.size();
    Values[N] = ColorNumber(S.substr(Start, End - Start));
    Start = End + 1;
  }
  TRGB Out;
  // Only the low byte is kept, so values outside the range wrap round: 256 becomes 0 and -1
  // becomes 255.
  Out.R = uint8_t(Values[0] & 0xFF);
  Out.G = uint8_t(Values[1] & 0xFF);
  Out.B = uint8_t(Values[2] & 0xFF);
  Out.Color = C(Out.R, Out.G, Out.B);
  return Out;
}

// Default stands in only for a value that reads back empty. Text that is there but is no colour
// goes through ParseRGB and comes out as black.
TColor ReadColor(const std::string& Ini, const std::string& Section, const std::string& Key, TColor Default) {
  const std::string Value = ReadProfile(Ini, Section, Key, "");
  return Value.empty() ? Default : ParseRGB(Value).Color;
}

void LoadVisColors(const std::string& Ini) {
  for (int32_t N = 0; N < VisColorCount; ++N) {
    const std::string Value = ReadProfile(Ini, "VisColors", "Vis" + std::to_string(N), "0,0,0");
    // A missing key has already turned into black through the default text. A value that is empty
    // all the same leaves the entry as it was, from the built-in colours or the scheme loaded
    // before.
    if (Value.empty()) continue;
    const TRGB Rgb = ParseRGB(Value);
    VisColors[N] = TMeterColor{Rgb.R, Rgb.G, Rgb.B, uint32_t(Rgb.Color)};
  }
}

// SkinPath is put in front as it stands, so it has to bring its own separator at the end.
std::string SkinFolder(const std::string& Skin) { return SkinPath + Skin + "/"; }

namespace {

// A file without the key counts as version "0", which the callers' test for "4" turns down.
std::string SchemeVersion(const std::string& Ini) {
  return StripComment(ReadProfile(Ini, "SkinVersion", "Version", "0"));
}

// A file of the skin folder, by the exact name or, failing that, another case of it.
std::string SkinFile(const std::string& Skin, const std::string& FileName) {
  // When neither spelling exists the exact path is returned, so the caller's open fails with the
  // expected name in its message.
  const std::string Exact = SkinFolder(Skin) + FileName;
  if (FileExists(Exact)) return Exact;
  const std::string Found = FindFileIgnoringCase(Exact);
  return Found.empty() ? Exact : Found;
}

std::string LowerCase(std::string S) {
  for (char& Ch : S)
    if (Ch >= 'A' && Ch <= 'Z') Ch = char(Ch + 32);
  return S;
}

// Only "/" separates here, which suits the paths SkinFolder builds; the entry table is searched by
// the bare name.
std::string FileNameOnly(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

[[noreturn]] void Refuse(const char* Why) { throw EStreamError(Why); }

}  // namespace

// Tells whether a skin can serve a main window of this width: 1024 needs a screen at least that
// wide and a "main1024.bml". The bitmap file is only looked for, not read, so a damaged one passes
// here and shows up when it is loaded.
bool IsSkinUsable(int32_t Width, const std::string& Skin) {
  if (Width > 800 && HasCmdLineSwitch("8")) return false;
  if (!FileExists(SkinFile(Skin, "Colors.cfg")) || Screen->Width() < Width) return false;
  if (!FileExists(SkinFile(Skin, "main" + std::to_string(Width) + ".bml"))) return false;
  // Compared as text after the comment is stripped: "4 ; note" passes, "4.0" does not.
  return SchemeVersion(SkinFile(Skin, "Colors.cfg")) == "4";
}

// Throws for whatever it refuses, and List may then already hold part of the pictures, so the
// caller must clear it or throw it away. Bytes is filled only after the last check and stays
// untouched on failure.
void ReadSkinListFile(const std::string& Path, TMMBitmapList* List, std::string* Bytes) {
  if (DirectoryExists(Path)) throw EFOpenError("Cannot open file \"" + Path + "\". Is a folder");
  TObjectPtr<TMemoryStream> Data(new TMemoryStream);
  {
    TObjectPtr<TFileStream> File(new TFileStream(Path, fmOpenRead));
    // The size is tested before copying, so an oversized file is never taken into memory.
    if (File->Size() > MaxSkinFileBytes) Refuse("Invalid BitmapList stream");
    Data->CopyFrom(File.get(), 0);
  }
  // The count must be one the file's bytes can hold (each entry takes at least its
  // length word) before anything of that count is made.
  if (Data->Size() >= 8) {
    int32_t Count = 0;
    std::memcpy(&Count, static_cast<const char*>(Data->Memory()) + 4, 4);
    // The eight bytes in front of the entries are left out of the sum: a file of 100 bytes can
    // hold at most (100 - 8) / 4 = 23 entries, and a count of 24 is refused.
    if (Count < 0 || Count > MaxSkinListEntries || int64_t(Count) * 4 > Data->Size() - 8)
      Refuse("Invalid BitmapList stream");
  }
  Data->SetPosition(0);
  // The limits have to be set before the load, which is the call that makes the bitmaps.
  List->SetReadLimits(MaxSkinBitmapSide, MaxSkinListPixels);
  List->LoadFromStream(Data.get());
  for (int32_t I = 0; I < List->GetCount(); ++I) {
    TBitmap* B = List->GetBitmap(I);
    if (B->Width() > MaxSkinBitmapSide || B->Height() > MaxSkinBitmapSide) Refuse("Invalid BitmapList stream");
  }
  // A name the table does not know, such as a main layout's, needs 0 entries and passes with any
  // count.
  if (List->GetCount() < SkinFileEntriesNeeded(FileNameOnly(Path))) Refuse("Invalid BitmapList stream");
  if (Bytes) Bytes->assign(static_cast<const char*>(Data->Memory()), size_t(Data->Size()));
}

// Loads each file in use into a scratch list that is dropped at once, and returns the first name
// that fails, or an empty string. It stops there, so further damaged files go unnamed.
std::string FailingSkinFile(const std::string& Skin) {
  for (const std::string& Name : SkinFilesInUse) {
    try {
      TObjectPtr<TMMBitmapList> Scratch(new TMMBitmapList(nullptr));
      ReadSkinListFile(SkinFile(Skin, Name), Scratch.get());
    } catch (const Exception& E) {
      LogMessage("Skin \"" + Skin + "\": " + Name + ": " + E.Message());
      return Name;
    } catch (const std::exception& E) {
      LogMessage("Skin \"" + Skin + "\": " + Name + ": " + E.what());
      return Name;
    }
  }
  return "";
}

namespace {

// Set while a failure is reported: the message's own dialog loads its list from a skin
// that may fail the same way, and must not report again.
bool Reporting = false;

void ReportFailedFile(const std::string& FileName) {
  if (Reporting) return;
  Reporting = true;
  try {
    ShowTimedMessage(FormatLangStr(9, FileName), 0);
  } catch (...) {
    // Were the flag left set after a throw, no later failure would be reported.
    Reporting = false;
    throw;
  }
  Reporting = false;
}

// The last resort when the default skin's file fails too. The platform's message box is used
// because the skinned dialog would itself need bitmaps from a skin. _Exit ends the process without
// running static destructors or exit handlers.
[[noreturn]] void EndForDamagedSkin(const std::string& FileName) {
  const std::string Text = FormatLangStr(9, FileName);
  LogMessage(Text);
  std::fprintf(stderr, "%s\n", Text.c_str());
  MessageBox(nullptr, Text.c_str(), "", MB_OK);
  std::_Exit(1);
}

// Bitmap 112 of the main layouts is drawn shifted left inside itself.
void ShiftBitmap112(TMMBitmapList* List, const std::string& FileName) {
  if (List->GetCount() <= 112) return;
  const std::string Name = LowerCase(FileName);
  // The caller passes the file name as it has it, in any case: the 800 layout moves by one pixel,
  // the 1024 layout by two, and other files are left alone.
  const int32_t Shift = Name.find("main800.bml") != std::string::npos    ? 1
                        : Name.find("main1024.bml") != std::string::npos ? 2
                                                                         : 0;
  if (!Shift) return;
  TBitmap* B = List->GetBitmap(112);
  if (B->Width() <= Shift) return;
  // Source and target overlap, so the pixels are read from a copy. With width 50 and a shift of 2,
  // columns 2 to 49 land on 0 to 47, and columns 48 and 49 keep what they had.
  TBitmap Copy;
  Copy.Assign(B);
  B->Canvas()->CopyRect(TRect{0, 0, B->Width() - Shift, B->Height()}, Copy.Canvas(),
                        TRect{Shift, 0, B->Width(), B->Height()});
}

}  // namespace

// Fills List from the selected skin, then from the default skin if that fails, and ends the
// program if both do. On return the list therefore holds a checked file's pictures, whichever skin
// they came from.
void LoadSkinBitmapList(TMMBitmapList* List, const std::string& FileName) {
  if (!List) return;
  List->SetHandleType(AppSettings.HandleType == 0 ? bmDIB : bmDDB);
  // A list that holds no pictures yet has no control drawing from it: the file is read
  // straight into it. One that does is replaced in place from bytes read and checked
  // whole beforehand, so that a failure half-way leaves the controls their pictures.
  const bool Fresh = List->GetCount() == 0;
  std::string Bytes;
  // For a list in use this only checks the file and keeps its bytes; List itself changes further
  // down, once one of the two skins has passed.
  auto Read = [&](const std::string& Skin) {
    if (!Fresh) {
      TObjectPtr<TMMBitmapList> Scratch(new TMMBitmapList(nullptr));
      ReadSkinListFile(SkinFile(Skin, FileName), Scratch.get(), &Bytes);
      return;
    }
    try {
      ReadSkinListFile(SkinFile(Skin, FileName), List);
    } catch (...) {
      // Removes a half-read file's pictures, so the attempt with the default skin starts from an
      // empty list.
      List->Clear();
      throw;
    }
  };
  bool Loaded = false;
  try {
    Read(AppSettings.SelectedSkin);
    Loaded = true;
  } catch (const Exception& E) {
    LogMessage("Skin \"" + AppSettings.SelectedSkin + "\": " + FileName + ": " + E.Message());
  } catch (const std::exception& E) {
    // Out of memory or a system failure: the default skin's file stands in, as for a
    // damaged one.
    LogMessage("Skin \"" + AppSettings.SelectedSkin + "\": " + FileName + ": " + E.what());
  }
  if (!Loaded) {
    try {
      Read(DefaultSkinName);
    } catch (const Exception& E) {
      LogMessage("Skin \"" + std::string(DefaultSkinName) + "\": " + FileName + ": " + E.Message());
      EndForDamagedSkin(FileName);
    } catch (const std::exception& E) {
      LogMessage("Skin \"" + std::string(DefaultSkinName) + "\": " + FileName + ": " + E.what());
      EndForDamagedSkin(FileName);
    }
  }
  if (!Fresh) {
    TObjectPtr<TMemoryStream> Stream(new TMemoryStream);
    Stream->Write(Bytes.data(), int32_t(Bytes.size()));
    Stream->SetPosition(0);
    List->ReloadFromStream(Stream.get());
  }
  // Each load brings the bitmap unshifted, so the shift is applied once after every one.
  ShiftBitmap112(List, FileName);
  // Reported last, when List already has its replacement pictures, since the message opens a
  // dialog of its own.
  if (!Loaded) ReportFailedFile(FileName);
}

// Chooses the skin, reads its colours into the globals and makes it the selected one. An unknown
// skin, a wrong version or a damaged file all lead to the default skin, and the result is still
// true. False means an exception got through; whatever had been stored by then stays.
bool LoadSkinScheme(const std::string& Skin, bool Report) {
  std::string Used = Skin;
  // An empty name is tested by itself, since its folder would be SkinPath itself, which may well
  // exist.
  if (Used.empty() || !DirectoryExists(SkinFolder(Used))) Used = DefaultSkinName;
  try {
    std::string Ini = SkinFile(Used, "Colors.cfg");
    const bool WrongVersion = SchemeVersion(Ini) != "4";
    std::string FailedFile;
    // The default skin is not tested, having nothing to fall back on here; LoadSkinBitmapList
    // deals with its failures.
    if (!WrongVersion && Used != DefaultSkinName) FailedFile = FailingSkinFile(Used);
    if (WrongVersion || !FailedFile.empty()) {
      Used = DefaultSkinName;
      Ini = SkinFile(Used, "Colors.cfg");
    }
    // The colours are read only now that the skin is settled, so a refused scheme leaves no colour
    // behind.
    LoadVisColors(Ini);
    for (const TSkinColorKey& K : SkinColorKeys()) {
      // A key the scheme lacks becomes black, not its built-in colour; only ListDisabledColor
      // follows the list header.
      const TColor Default = K.Variable == &ListDisabledColor ? ListHeaderColor : 0;
      *K.Variable = ReadColor(Ini, K.Section, K.Key, Default);
    }
    DisplayBold = ColorNumber(ReadProfile(Ini, "MainColors", "DisplayBold", "0")) != 0;
    // Set before the messages below, because their dialog loads its bitmaps by this name and would
    // otherwise turn to the refused skin. At most one message appears, as files are tested only
    // when the version is right.
    AppSettings.SelectedSkin = Used;
    if (Report && WrongVersion) ShowTimedMessage("Invalid Skin Version", 0);
    if (Report && !FailedFile.empty()) ReportFailedFile(FailedFile);
    return true;
  } catch (...) {
    return false;
  }
}
