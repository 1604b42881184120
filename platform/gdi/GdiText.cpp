// Fonts and text: FreeType rasterises the free stand-in fonts that fontconfig finds,
// one bit per pixel, and the text routines place the glyphs as Windows does (cell
// heights, top-left reference points, escapement, tabs, prefixes, word breaks).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gdi/GdiPrivate.h"
#include "rtl/Text.h"

namespace gdi {

// A rendered glyph: one byte per pixel (0 or 1), placed relative to its origin on
// the baseline (Top counts upwards).
struct TGlyph {
  // Whole pixels the pen moves on along the baseline. It is measured before any rotation, so runs
  // can be laid out flat and turned when painted.
  int32_t Advance = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  // Rows follow one another from the top with no padding, Width bytes apart. Empty for characters
  // that draw nothing, which PaintRun skips.
  std::vector<uint8_t> Bits;
};

// A font as realised for drawing: the face at its pixel size, its metrics and the
// glyphs drawn so far. Used only under the engine lock.
class TFontInstance {
 public:
  // Borrowed from TEngine::Faces and shared with other instances that use the same file, so it is
  // not released here. Null when no usable font file was found; text then has metrics but no
  // pixels.
  FT_Face Face = nullptr;
  // This instance's own size object on the shared face. It has to be activated before glyphs are
  // loaded, because another instance may have left its own size active.
  FT_Size Size = nullptr;
  int32_t Ppem = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t InternalLeading = 0;
  int32_t ExternalLeading = 0;
  int32_t AveCharWidth = 0;
  int32_t MaxCharWidth = 0;
  int32_t Weight = FW_NORMAL;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  bool FixedPitch = false;
  // Bold was asked for but the matched face is not bold, so GlyphOf thickens the bitmaps itself.
  // SynthItalic is the same for slant.
  bool SynthBold = false;
  bool SynthItalic = false;
  int32_t UnderlinePos = 1;  // below the baseline
  int32_t UnderlineSize = 1;
  int32_t StrikePos = 3;  // above the baseline
  int32_t StrikeSize = 1;
  double Angle = 0;  // radians, counter-clockwise
  // Keyed by code point. Shared pointers let a laid-out run keep its glyphs after this cache has
  // been emptied or the lock released.
  std::unordered_map<uint32_t, std::shared_ptr<const TGlyph>> Glyphs;

  ~TFontInstance();
};

struct TEngine;
TEngine& Engine();

std::shared_ptr<TFontObject> MakeFontObject(const LOGFONT& Log) {
  auto F = std::make_shared<TFontObject>();
  F->Log = Log;
  // The caller's name may fill the whole array, and StandInFamily reads it as a null-terminated
  // string, so the last byte is forced to zero.
  F->Log.lfFaceName[LF_FACESIZE - 1] = 0;
  return F;
}

}  // namespace gdi

using namespace gdi;

namespace gdi {

struct TEngine {
  // Guards the caches, the FreeType faces and the glyph tables of the instances. It is not
  // recursive: code that holds it must not drop the last reference to an instance, whose
  // destructor takes it again.
  std::mutex Lock;
  FT_Library Library = nullptr;
  // Set before the first attempt, so a failed start of FreeType is not repeated for each font.
  // Tried does the same for fontconfig.
  bool FtTried = false;
  bool Tried = false;
  FcConfig* Config = nullptr;
  // Keyed by path and face index, such as "a.ttc#1". A file that could not be used is stored as
  // null, so it is not opened again.
  std::map<std::string, FT_Face> Faces;
  std::map<std::tuple<std::string, bool, bool>, std::pair<std::string, int>> Matches;
  // Fonts made alike share one realisation, and with it the glyphs drawn so far: a
  // control that makes its font anew for every row draws from the same glyphs.
  std::map<std::string, std::weak_ptr<TFontInstance>> Instances;
};

// Never destroyed: fonts may still be drawn while static objects are torn down.
TEngine& Engine() {
  // The local static is built on the first call, and the language makes that happen once even if
  // several threads arrive together.
  static TEngine* E = new TEngine;
  return *E;
}

// A face's sizes are changed only under the engine lock; a font is never freed while
// that lock is held, since every drawing call keeps its font alive.
TFontInstance::~TFontInstance() {
  // An instance without a font file has no size object and needs no lock to go away. The face
  // stays open in the engine for later fonts.
  if (!Size) return;
  std::lock_guard<std::mutex> G(Engine().Lock);
  FT_Done_Size(Size);
}

}  // namespace gdi

namespace {

// Changes ASCII letters and leaves other bytes as they are, so UTF-8 names stay intact and the
// result does not depend on the locale.
std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return S;
}

// The free family that stands in for a Windows face name.
std::string StandInFamily(const std::string& Face, BYTE PitchAndFamily) {
  std::string F = Lower(Face);
  // Compared as whole names in lower case, so "Arial" is found here while a longer name such as
  // "Arial Narrow" goes on to fontconfig under its own name.
  static const std::pair<const char*, const char*> Map[] = {{"arial", "Liberation Sans"},
                                                            {"ms sans serif", "Liberation Sans"},
                                                            {"ms shell dlg", "Liberation Sans"},
                                                            {"ms shell dlg 2", "Liberation Sans"},
                                                            {"helvetica", "Liberation Sans"},
                                                            {"system", "Liberation Sans"},
                                                            {"tahoma", "DejaVu Sans"},
                                                            {"small fonts", "DejaVu Sans"},
                                                            {"verdana", "DejaVu Sans"},
                                                            {"times new roman", "Liberation Serif"},
                                                            {"times", "Liberation Serif"},
                                                            {"ms serif", "Liberation Serif"},
                                                            {"courier new", "Liberation Mono"},
                                                            {"courier", "Liberation Mono"},
                                                            {"fixedsys", "Liberation Mono"},
                                                            {"terminal", "Liberation Mono"},
                                                            {"lucida console", "Liberation Mono"}};
  for (auto& [Name, Family] : Map)
    if (F == Name) return Family;
  // The low two bits hold the requested pitch. They matter only when no face name is given; a
  // named face ignores them.
  if (F.empty()) return (PitchAndFamily & 3) == FIXED_PITCH ? "Liberation Mono" : "Liberation Sans";
  return Face;
}

// fontconfig's best file for a family; empty when fontconfig has nothing.
std::pair<std::string, int> MatchFile(TEngine& E, const std::string& Family, bool Bold, bool Italic) {
  // Lookups are remembered by family and the two style flags, including those that found nothing,
  // because matching against the installed fonts is slow. Needs the engine lock.
  auto Key = std::make_tuple(Family, Bold, Italic);
  auto It = E.Matches.find(Key);
  if (It != E.Matches.end()) return It->second;
  std::pair<std::string, int> Result{"", 0};
  if (!E.Tried) {
    // A configuration of our own over the system's font folder: the stand-in fonts
    // come from Debian's packages, and no user or host rule can swap them.
    E.Tried = true;
    // The system's caches are read when they are current, so start-up stays quick on
    // a machine with many fonts.
    static const char* const Xml =
        "<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts</dir>"
        "<cachedir>/var/cache/fontconfig</cachedir><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
    E.Config = FcConfigCreate();
    // If either step fails the configuration is dropped and, as Tried is already set, later
    // lookups return an empty path. Fonts are then realised without a face.
    if (E.Config && (!FcConfigParseAndLoadFromMemory(E.Config, reinterpret_cast<const FcChar8*>(Xml), FcFalse) ||
                     !FcConfigBuildFonts(E.Config))) {
      FcConfigDestroy(E.Config);
      E.Config = nullptr;
    }
  }
  if (E.Config) {
    FcPattern* P = FcPatternCreate();
    FcPatternAddString(P, FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
    FcPatternAddInteger(P, FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(P, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Asks for outline fonts, since OpenFace turns down a face that cannot be scaled.
    FcPatternAddBool(P, FC_SCALABLE, FcTrue);
    // FcFontMatch expects a pattern that has been through both substitutions, so these two calls
    // have to come before it.
    FcConfigSubstitute(E.Config, P, FcMatchPattern);
    FcDefaultSubstitute(P);
    FcResult R = FcResultNoMatch;
    FcPattern* M = FcFontMatch(E.Config, P, &R);
    if (M) {
      FcChar8* File = nullptr;
      int Index = 0;
      // File points into the matched pattern. It is copied into Result before that pattern is
      // destroyed just below.
      if (FcPatternGetString(M, FC_FILE, 0, &File) == FcResultMatch && File) {
        // Picks one face inside a collection file. Index stays 0 if the pattern does not carry
        // one.
        FcPatternGetInteger(M, FC_INDEX, 0, &Index);
        Result = {reinterpret_cast<const char*>(File), Index};
      }
      FcPatternDestroy(M);
    }
    FcPatternDestroy(P);
  }
  E.Matches.emplace(Key, Result);
  return Result;
}

FT_Face OpenFace(TEngine& E, const std::pair<std::string, int>& File) {
  if (File.first.empty()) return nullptr;
  if (!E.FtTried) {
    E.FtTried = true;
    if (FT_Init_FreeType(&E.Library) != 0) E.Library = nullptr;
  }
  if (!E.Library) return nullptr;
  std::string Key = File.first + "#" + std::to_string(File.second);
  auto It = E.Faces.find(Key);
  if (It != E.Faces.end()) return It->second;
  FT_Face Face = nullptr;
  if (FT_New_Face(E.Library, File.first.c_str(), File.second, &Face) != 0) Face = nullptr;
  // Bitmap-only faces are refused because Realise works from em units and asks for arbitrary pixel
  // sizes.
  if (Face && !FT_IS_SCALABLE(Face)) {
    FT_Done_Face(Face);
    Face = nullptr;
  }
  E.Faces.emplace(Key, Face);
  return Face;
}

// Turns font units into whole pixels, rounding to nearest: 1854 units at 16 pixels per em of 2048
// units is 14.48, so 14. The divisor is held at 1 or more in case a face reports no em size.
int32_t Scale(int64_t Units, int32_t Ppem, int32_t Upem) {
  return int32_t(std::lround(double(Units) * Ppem / std::max(Upem, 1)));
}

// What makes two logical fonts draw alike.
std::string InstanceKey(const LOGFONT& L) {
  // The key lists the name and then the numbers, for example "Arial|-13|0|0|400|0|0|0|0|0". A
  // LOGFONT field that Realise starts to use must be added here, or fonts that differ in it would
  // share one instance.
  std::string Key(L.lfFaceName, strnlen(L.lfFaceName, LF_FACESIZE));
  for (int32_t V :
       {int32_t(L.lfHeight), int32_t(L.lfWidth), int32_t(L.lfEscapement), int32_t(L.lfWeight), int32_t(L.lfItalic),
        int32_t(L.lfUnderline), int32_t(L.lfStrikeOut), int32_t(L.lfCharSet), int32_t(L.lfPitchAndFamily)})
    Key += "|" + std::to_string(V);
  return Key;
}

// Realises a font under the engine lock.
TFontInstance& Realise(TEngine& E, TFontObject& F) {
  // Looks first at the font object, then at live instances made from an equal LOGFONT, and builds
  // a new one only when both fail. The returned reference is kept alive by F.Instance.
  if (F.Instance) return *F.Instance;
  const std::string Key = InstanceKey(F.Log);
  // Indexing creates an empty entry for a new key, and locking that entry gives null just as an
  // expired one does.
  if (auto Shared = E.Instances[Key].lock()) {
    F.Instance = Shared;
    return *Shared;
  }
  // Clears out entries whose fonts are gone once the table has grown. The empty entry just made
  // for Key counts as expired and may go too, so the new instance is stored after this sweep.
  if (E.Instances.size() > 512) std::erase_if(E.Instances, [](const auto& Entry) { return Entry.second.expired(); });
  auto I = std::make_shared<TFontInstance>();
  E.Instances[Key] = I;
  const LOGFONT& L = F.Log;
  // Weights from 600 up use the bold file and the rest the regular one; there are no steps in
  // between. I->Weight still reports the number that was asked for.
  bool Bold = L.lfWeight >= 600;
  I->Weight = L.lfWeight == 0 ? FW_NORMAL : L.lfWeight;
  I->Italic = L.lfItalic != 0;
  I->Underline = L.lfUnderline != 0;
  I->StrikeOut = L.lfStrikeOut != 0;
  // The escapement is in tenths of a degree, so 900 becomes a quarter turn. Full turns fall away
  // in the remainder: 3600 gives exactly 0, which PaintRun treats as straight text.
  I->Angle = double(L.lfEscapement % 3600) * std::numbers::pi / 1800.0;
  std::string Family = StandInFamily(L.lfFaceName, L.lfPitchAndFamily);
  I->Face = OpenFace(E, MatchFile(E, Family, Bold, I->Italic));
  // Absurd sizes are kept within what a screen can show.
  int32_t Height = std::clamp<int32_t>(L.lfHeight, -2000, 2000);
  if (Height == 0) Height = 16;
  FT_Face Face = I->Face;
  // Faces are shared between instances, so each gets its own size object. If that fails the font
  // carries on through the no-file branch below.
  if (Face && FT_New_Size(Face, &I->Size) != 0) {
    I->Size = nullptr;
    I->Face = Face = nullptr;
  }
  if (Face) {
    FT_Activate_Size(I->Size);
    int32_t Upem = Face->units_per_EM;
    // Either table may be missing. The face's general ascender and descender then serve instead,
    // and the descender is negated because FreeType gives it as negative below the baseline.
    auto* OS2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
    auto* HHea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(Face, FT_SFNT_HHEA));
    int32_t WinA = OS2 ? OS2->usWinAscent : Face->ascender;
    int32_t WinD = OS2 ? OS2->usWinDescent : -Face->descender;
    // Keeps the divisions below from dividing by zero: a face with no usable heights counts as one
    // em of ascent and no descent.
    if (WinA + WinD <= 0) {
      WinA = Upem;
      WinD = 0;
    }
    // A positive height is the whole cell, a negative one the em alone. With ascent 1854, descent
    // 434 and em 2048, height 16 gives 14 pixels per em, ascent 13 and descent 3; height -16 gives
    // 16 pixels per em, ascent 14 and descent 3, a cell of 17.
    if (Height > 0) {
      I->Ppem = std::max(1, int32_t(std::lround(double(Height) * Upem / (WinA + WinD))));
      I->Ascent = int32_t(std::lround(double(Height) * WinA / (WinA + WinD)));
      // Taken as the remainder and not rounded by itself, so ascent and descent add up to the
      // requested height exactly.
      I->Descent = Height - I->Ascent;
    } else {
      I->Ppem = -Height;
      I->Ascent = Scale(WinA, I->Ppem, Upem);
      I->Descent = Scale(WinD, I->Ppem, Upem);
    }
    // Horizontal size, equal to the vertical one unless a width is given. It is then chosen so the
    // average character comes out that wide: width 8 with an average of 1024 units in an em of
    // 2048 gives 16.
    int32_t XPpem = I->Ppem;
    if (L.lfWidth > 0 && OS2 && OS2->xAvgCharWidth > 0)
      XPpem = std::clamp<int32_t>(int32_t(std::lround(double(L.lfWidth) * Upem / OS2->xAvgCharWidth)), 1, 4000);
    // Acts on the active size, which is why I->Size was activated first. Width and height may
    // differ here, which stretches or narrows the glyphs.
    FT_Set_Pixel_Sizes(Face, FT_UInt(XPpem), FT_UInt(I->Ppem));
    I->InternalLeading = std::max(0, I->Ascent + I->Descent - I->Ppem);
    if (HHea) {
      // The part of the line gap that the Windows cell has not already used up. With a gap of 67
      // and equal cell and header heights, 67 units remain, or 1 pixel at 16 pixels per em of 2048
      // units.
      int32_t Gap = HHea->Line_Gap - ((WinA + WinD) - (HHea->Ascender - HHea->Descender));
      I->ExternalLeading = std::max(0, Scale(Gap, I->Ppem, Upem));
    }
    I->AveCharWidth = OS2 ? Scale(OS2->xAvgCharWidth, XPpem, Upem) : XPpem / 2;
    I->MaxCharWidth = Scale(Face->max_advance_width, XPpem, Upem);
    I->FixedPitch = FT_IS_FIXED_WIDTH(Face);
    // FreeType gives a negative position for a line below the baseline, so the sign is turned. At
    // least one pixel keeps the underline off the baseline itself.
    I->UnderlinePos = std::max(1, Scale(-Face->underline_position, I->Ppem, Upem));
    I->UnderlineSize = std::max(1, Scale(Face->underline_thickness, I->Ppem, Upem));
    if (OS2) {
      I->StrikePos = Scale(OS2->yStrikeoutPosition, I->Ppem, Upem);
      I->StrikeSize = std::max(1, Scale(OS2->yStrikeoutSize, I->Ppem, Upem));
    }
    // Effects are added by hand only where the matched file lacks them; a file that is already
    // bold would otherwise be thickened twice.
    I->SynthBold = Bold && !(Face->style_flags & FT_STYLE_FLAG_BOLD);
    I->SynthItalic = I->Italic && !(Face->style_flags & FT_STYLE_FLAG_ITALIC);
  } else {
    // No font file at all: text takes room but draws nothing.
    I->Ppem = Height > 0 ? Height : -Height;
    // A rough split of the cell in fifths: height 16 or -16 gives ascent 12 and descent 4. Layout
    // and measuring can go on as usual with these figures.
    I->Ascent = I->Ppem * 4 / 5;
    I->Descent = (Height > 0 ? Height : I->Ppem) - I->Ascent;
    I->AveCharWidth = std::max(1, I->Ppem / 2);
    I->MaxCharWidth = I->Ppem;
  }
  // This is the strong reference. The engine's table holds a weak one, so the instance goes when
  // the last font object using it does.
  F.Instance = I;
  return *I;
}

// Returns a glyph from the cache or draws it, and does not return null. Needs the engine lock,
// since it changes the shared face and the instance's cache.
std::shared_ptr<const TGlyph> GlyphOf(TFontInstance& I, uint32_t CodePoint) {
  auto It = I.Glyphs.find(CodePoint);
  if (It != I.Glyphs.end()) return It->second;
  // Starts with zero advance and no pixels, which is also the final answer for control characters,
  // including a tab that LayOut was not asked to expand.
  auto G = std::make_shared<TGlyph>();
  if (CodePoint < 32 || CodePoint == 0x7F) {
    // control characters take no room
  } else if (!I.Face) {
    G->Advance = I.AveCharWidth;
  } else {
    FT_Face Face = I.Face;
    // The face may last have been used at another instance's size, so this instance's size has to
    // be made current before loading.
    FT_Activate_Size(I.Size);
    // A character the face lacks gives index 0, which loads the face's own missing-glyph shape.
    FT_UInt Index = FT_Get_Char_Index(Face, CodePoint);
    // A transform would also turn the advance, so the advance is read from a load with none set.
    // It comes in 64ths of a pixel and is rounded: 544 is 8.5 pixels and becomes 9.
    FT_Set_Transform(Face, nullptr, nullptr);
    if (FT_Load_Glyph(Face, Index, FT_LOAD_TARGET_MONO) == 0) G->Advance = int32_t((Face->glyph->advance.x + 32) >> 6);
    bool Transformed = I.Angle != 0 || I.SynthItalic;
    bool Loaded = true;
    if (Transformed) {
      // Shear first (a synthetic italic), then rotate.
      double C = std::cos(I.Angle), S = std::sin(I.Angle), Sh = I.SynthItalic ? 0.2 : 0.0;
      FT_Matrix M;
      // The matrix is the rotation times the shear, in 16.16 fixed point where 65536 is 1. For an
      // upright synthetic italic it is 65536, 13107, 0, 65536: a point moves right by a fifth of
      // its height.
      M.xx = FT_Fixed(std::lround(C * 65536));
      M.xy = FT_Fixed(std::lround((C * Sh - S) * 65536));
      M.yx = FT_Fixed(std::lround(S * 65536));
      M.yy = FT_Fixed(std::lround((S * Sh + C) * 65536));
      FT_Set_Transform(Face, &M, nullptr);
      Loaded = FT_Load_Glyph(Face, Index, FT_LOAD_TARGET_MONO) == 0;
      // Cleared again because the face is shared, and a transform left behind would bend glyphs
      // loaded for other fonts.
      FT_Set_Transform(Face, nullptr, nullptr);
    }
    if (Loaded && FT_Render_Glyph(Face->glyph, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap& B = Face->glyph->bitmap;
      G->Left = Face->glyph->bitmap_left;
      G->Top = Face->glyph->bitmap_top;
      G->Width = int32_t(B.width);
      G->Height = int32_t(B.rows);
      G->Bits.assign(size_t(G->Width) * size_t(G->Height), 0);
      for (int32_t Y = 0; Y < G->Height; ++Y) {
        // Rows are stepped by the bitmap's pitch, not by its width, since FreeType may pad them.
        const uint8_t* Row = B.buffer + ptrdiff_t(Y) * B.pitch;
        // Unpacks eight pixels per byte, leftmost in the highest bit: X = 10 reads byte 1, bit 5.
        for (int32_t X = 0; X < G->Width; ++X) G->Bits[size_t(Y) * G->Width + X] = (Row[X >> 3] >> (7 - (X & 7))) & 1;
      }
      if (I.SynthBold && G->Width > 0) {
        // Overstrike one pixel to the right, along the unrotated baseline.
        std::vector<uint8_t> Wide(size_t(G->Width + 1) * G->Height, 0);
        // Written into a second buffer one column wider, so a pixel just added is not itself
        // spread further: 1 0 0 becomes 1 1 0 0.
        for (int32_t Y = 0; Y < G->Height; ++Y)
          for (int32_t X = 0; X < G->Width; ++X)
            if (G->Bits[size_t(Y) * G->Width + X]) {
              Wide[size_t(Y) * (G->Width + 1) + X] = 1;
              Wide[size_t(Y) * (G->Width + 1) + X + 1] = 1;
            }
        G->Bits = std::move(Wide);
        // Changed last, because the indexing above still relies on the old width.
        G->Width += 1;
      }
    }
    // Widens the step to match the thicker shape. Characters without pixels, such as the space,
    // get the extra pixel as well.
    if (I.SynthBold) G->Advance += 1;
  }
  // Bounds the memory by starting over, not by picking out old glyphs. Runs already laid out hold
  // their own references, and G is added after the clearing.
  if (I.Glyphs.size() > 4096) I.Glyphs.clear();
  I.Glyphs.emplace(CodePoint, G);
  return G;
}

// One line of text, laid out along its baseline.
struct TRun {
  std::vector<std::shared_ptr<const TGlyph>> Glyphs;
  // Runs parallel to Glyphs. Expanded tabs leave a gap in the positions and no entry, so an index
  // here is not an index into the text.
  std::vector<int32_t> Pos;  // pen position of each glyph
  int32_t Width = 0;
  // Both are -1 when there is nothing to underline; otherwise the span reaches from the first up
  // to but not including the second.
  int32_t UnderlineFrom = -1, UnderlineTo = -1;  // a prefixed character's span
};

// A plain copy of what painting needs, so the engine lock can be let go before pixels are drawn.
// DrawText can also flatten the angle in a copy without touching the shared instance.
struct TMetrics {
  int32_t Ascent = 0, Descent = 0, Height = 0, ExternalLeading = 0, AveCharWidth = 0;
  int32_t UnderlinePos = 1, UnderlineSize = 1, StrikePos = 3, StrikeSize = 1;
  bool Underline = false, StrikeOut = false;
  double Angle = 0;
};

TMetrics MetricsOf(const TFontInstance& I) {
  TMetrics M;
  M.Ascent = I.Ascent;
  M.Descent = I.Descent;
  M.Height = I.Ascent + I.Descent;
  M.ExternalLeading = I.ExternalLeading;
  M.AveCharWidth = I.AveCharWidth;
  M.UnderlinePos = I.UnderlinePos;
  M.UnderlineSize = I.UnderlineSize;
  M.StrikePos = I.StrikePos;
  M.StrikeSize = I.StrikeSize;
  M.Underline = I.Underline;
  M.StrikeOut = I.StrikeOut;
  M.Angle = I.Angle;
  return M;
}

std::u32string Decode(std::string_view Text) {
  std::u32string R;
  // DecodeUtf8 moves Pos past what it has read, and the loop relies on that to come to an end.
  size_t Pos = 0;
  while (Pos < Text.size()) R.push_back(char32_t(DecodeUtf8(Text, Pos)));
  return R;
}

// Lays out a line; a tab moves to the next multiple of TabWidth (0: no expansion).
TRun LayOut(TFontInstance& I, const std::u32string& Text, int32_t TabWidth, int32_t PrefixIndex = -1) {
  // Works on the unrotated baseline from pen position 0. The caller must hold the engine lock,
  // because GlyphOf may draw new glyphs.
  TRun R;
  int32_t Pen = 0;
  for (size_t K = 0; K < Text.size(); ++K) {
    char32_t C = Text[K];
    if (C == U'\t' && TabWidth > 0) {
      // A pen already on a stop goes on to the next one: with stops every 40, both 40 and 79 lead
      // to 80.
      Pen = (Pen / TabWidth + 1) * TabWidth;
      continue;
    }
    auto G = GlyphOf(I, uint32_t(C));
    // The default of -1 matches no position. An expanded tab never gets here, so it is not
    // underlined.
    if (int32_t(K) == PrefixIndex) {
      R.UnderlineFrom = Pen;
      R.UnderlineTo = Pen + G->Advance;
    }
    R.Glyphs.push_back(G);
    R.Pos.push_back(Pen);
    Pen += G->Advance;
  }
  R.Width = Pen;
  return R;
}

// Paints a laid-out run. Origin is the start of its baseline in surface coordinates;
// text-space u runs along the baseline, v downwards.
void PaintRun(TPainter& P, const TTarget& T, const TMetrics& M, const TRun& Run, double OX, double OY, const RECT& Clip,
              bool Opaque) {
  RECT C;
  if (!Intersect(C, Clip, P.C)) return;
  const double Cs = std::cos(M.Angle), Sn = std::sin(M.Angle);
  const bool Straight = M.Angle == 0;
  const uint32_t TextPx = P.Device(T.S.TextColor);
  // Fills a text-space box [U0, U1) x [V0, V1) with a colour.
  auto FillBox = [&](int32_t U0, int32_t U1, int32_t V0, int32_t V1, uint32_t Px) {
    // Boxes are half open, and an empty one, such as the background of an empty line, draws
    // nothing.
    if (U0 >= U1 || V0 >= V1) return;
    if (Straight) {
      // Rounds the origin the same way as the glyph positions below, so background and underlines
      // line up with unrotated glyphs.
      int32_t BX = int32_t(std::lround(OX)), BY = int32_t(std::lround(OY));
      RECT B{BX + U0, BY + V0, BX + U1, BY + V1};
      if (!Intersect(B, B, C)) return;
      for (int32_t Y = B.top; Y < B.bottom; ++Y)
        for (int32_t X = B.left; X < B.right; ++X) P.Put(X, Y, Px);
      return;
    }
    double Xs[4], Ys[4];
    int32_t Us[4] = {U0, U1, U1, U0}, Vs[4] = {V0, V0, V1, V1};
    for (int K = 0; K < 4; ++K) {
      // Turns the four corners into surface coordinates. Surface y grows downwards, so a
      // counter-clockwise angle makes y smaller as u grows.
      Xs[K] = OX + Us[K] * Cs + Vs[K] * Sn;
      Ys[K] = OY - Us[K] * Sn + Vs[K] * Cs;
    }
    RECT B{int32_t(std::floor(*std::min_element(Xs, Xs + 4))), int32_t(std::floor(*std::min_element(Ys, Ys + 4))),
           int32_t(std::ceil(*std::max_element(Xs, Xs + 4))), int32_t(std::ceil(*std::max_element(Ys, Ys + 4)))};
    if (!Intersect(B, B, C)) return;
    for (int32_t Y = B.top; Y < B.bottom; ++Y)
      for (int32_t X = B.left; X < B.right; ++X) {
        // Tests the middle of each pixel by turning it back into text space. Filling this way
        // leaves no holes, which stepping through the rotated box could.
        double DX = X + 0.5 - OX, DY = Y + 0.5 - OY;
        double U = DX * Cs - DY * Sn, V = DX * Sn + DY * Cs;
        if (U >= U0 && U < U1 && V >= V0 && V < V1) P.Put(X, Y, Px);
      }
  };
  // Has to come before the glyphs, as it would cover them. It spans the cell from ascent to
  // descent, and glyph parts that overhang it are still drawn.
  if (Opaque) FillBox(0, Run.Width, -M.Ascent, M.Descent, P.Device(T.S.BkColor));
  for (size_t K = 0; K < Run.Glyphs.size(); ++K) {
    const TGlyph& G = *Run.Glyphs[K];
    if (G.Bits.empty()) continue;
    // Rounds each glyph from its exact place on the slanted baseline, so rounding errors do not
    // add up along the line.
    int32_t GX = int32_t(std::lround(OX + Run.Pos[K] * Cs));
    int32_t GY = int32_t(std::lround(OY - Run.Pos[K] * Sn));
    for (int32_t Y = 0; Y < G.Height; ++Y) {
      // Top counts upwards while surface rows count downwards, hence the subtraction.
      int32_t SY = GY - G.Top + Y;
      if (SY < C.top || SY >= C.bottom) continue;
      for (int32_t X = 0; X < G.Width; ++X) {
        int32_t SX = GX + G.Left + X;
        if (SX < C.left || SX >= C.right) continue;
        if (G.Bits[size_t(Y) * G.Width + X]) P.Put(SX, SY, TextPx);
      }
    }
  }
  if (M.Underline) FillBox(0, Run.Width, M.UnderlinePos, M.UnderlinePos + M.UnderlineSize, TextPx);
  // StrikePos is a height above the baseline, so it is negated: position 3 and size 1 fill the row
  // from -3 to -2.
  if (M.StrikeOut) FillBox(0, Run.Width, -M.StrikePos, -M.StrikePos + M.StrikeSize, TextPx);
  if (Run.UnderlineFrom >= 0)
    FillBox(Run.UnderlineFrom, Run.UnderlineTo, M.UnderlinePos, M.UnderlinePos + M.UnderlineSize, TextPx);
  P.Surface.Touch(P.C);
}

// Null text counts as empty and a negative count means up to the terminating null. Otherwise Count
// is taken as given, in bytes and not characters, and nothing looks for a null.
std::string_view Slice(LPCSTR Text, int32_t Count) {
  if (!Text) return {};
  if (Count < 0) return std::string_view(Text);
  return std::string_view(Text, size_t(Count));
}

// Realises the DC's font and lays out lines under the engine lock.
template <typename F>
auto WithFont(const TTarget& T, F&& Fn) {
  // The callback runs with the lock held, so it must not call WithFont again, and it must copy out
  // what it needs instead of keeping the instance reference.
  TEngine& E = Engine();
  std::lock_guard<std::mutex> G(E.Lock);
  return Fn(Realise(E, *T.S.Font));
}

BOOL TextOutImpl(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, std::string_view Text) {
  TTarget T;
  if (!Snapshot(DC, T)) return FALSE;
  std::u32string Chars = Decode(Text);
  TRun Run;
  // The lock covers measuring alone. Run keeps its glyphs by shared pointer and the metrics are
  // copied, so painting happens without it.
  TMetrics M = WithFont(T, [&](TFontInstance& I) {
    Run = LayOut(I, Chars, 0);
    return MetricsOf(I);
  });
  bool UpdateCP = (T.S.TextAlign & TA_UPDATECP) != 0;
  // With TA_UPDATECP the caller's X and Y are ignored and the DC's current position is the
  // reference point.
  if (UpdateCP) {
    X = T.S.Pos.x;
    Y = T.S.Pos.y;
  }
  // Each field is compared as a whole, since the values overlap: TA_CENTER contains the TA_RIGHT
  // bit, and TA_BASELINE the TA_BOTTOM bit.
  UINT HAlign = T.S.TextAlign & 6, VAlign = T.S.TextAlign & 24;
  // Where the run starts, seen from the reference point: a width of 50 gives -50 for right, -25
  // for centre and 0 for left alignment.
  int32_t U = HAlign == TA_RIGHT ? -Run.Width : HAlign == TA_CENTER ? -Run.Width / 2 : 0;
  // How far the baseline lies below the reference point: 0 for baseline, the ascent for top, minus
  // the descent for bottom alignment.
  int32_t V = VAlign == TA_BASELINE ? 0 : VAlign == TA_BOTTOM ? -M.Descent : M.Ascent;
  const double Cs = std::cos(M.Angle), Sn = std::sin(M.Angle);
  // Both shifts are turned with the text, so alignment works along the slanted baseline and not
  // along the screen's axes.
  double OX = X + T.Offset.x + U * Cs + V * Sn;
  double OY = Y + T.Offset.y - U * Sn + V * Cs;
  {
    TPainter P(T);
    RECT Clip = P.C;
    if (R) {
      RECT SR = Normalised(*R);
      OffsetRect(&SR, T.Offset.x, T.Offset.y);
      // Fills the given rectangle before the text and independently of the background mode, which
      // separately decides on the box behind the text itself.
      if (Options & ETO_OPAQUE) {
        TBrushObject Bk;
        Bk.Color = T.S.BkColor;
        P.FillBrush(SR, Bk, R2_COPYPEN);
      }
      if (Options & ETO_CLIPPED) Intersect(Clip, Clip, SR);
    }
    PaintRun(P, T, M, Run, OX, OY, Clip, T.S.BkMode == OPAQUE);
  }
  if (UpdateCP) {
    auto D = T.DC;
    // T is a snapshot, so the new position has to be written to the DC itself. The block above has
    // ended by now, and the painter with it.
    std::lock_guard<std::mutex> G(D->Lock);
    // The reference point moves to where the text ends.
    int32_t End = HAlign == TA_RIGHT ? -Run.Width : HAlign == TA_CENTER ? 0 : Run.Width;
    // Centred text leaves the position alone. Left-aligned text 50 wide at X = 10 moves it to 60,
    // right-aligned text to -40; neither includes the surface offset.
    if (HAlign != TA_CENTER) {
      D->State.Pos.x = X + int32_t(std::lround(End * Cs));
      D->State.Pos.y = Y - int32_t(std::lround(End * Sn));
    }
  }
  return TRUE;
}

// Splits DrawText's input into the lines it shows.
struct TLine {
  std::u32string Text;
  // Index into Text of the character to underline, counted after the ampersands have been taken
  // out, or -1.
  int32_t Prefix = -1;
};

std::vector<TLine> SplitLines(const std::u32string& Text, UINT Format) {
  // Starting with one line means that empty text still yields a line, and so one line's height
  // when measured.
  std::vector<TLine> Lines(1);
  bool NoPrefix = (Format & DT_NOPREFIX) != 0;
  for (size_t K = 0; K < Text.size(); ++K) {
    char32_t C = Text[K];
    if (C == U'\r' || C == U'\n') {
      if (Format & DT_SINGLELINE) continue;
      // A carriage return and line feed together make one break; either one alone makes a break
      // too.
      if (C == U'\r' && K + 1 < Text.size() && Text[K + 1] == U'\n') ++K;
      Lines.emplace_back();
      continue;
    }
    if (!NoPrefix && C == U'&') {
      if (K + 1 < Text.size() && Text[K + 1] == U'&') {
        ++K;  // "&&" shows one ampersand
      } else if (K + 1 < Text.size()) {
        // Points at the character about to be added, and a later mark in the line replaces an
        // earlier one: "&A&B" gives "AB" with Prefix 1. If a line break follows the mark, the
        // index lies past the text and nothing is underlined.
        Lines.back().Prefix = int32_t(Lines.back().Text.size());
        continue;
      } else {
        continue;  // a trailing "&" shows nothing
      }
    }
    Lines.back().Text.push_back(C);
  }
  return Lines;
}

// Breaks one line at spaces so that its parts fit Width; a word wider than Width
// keeps a line of its own. The widths grow as the line is walked, so a long text costs
// one pass per part.
std::vector<TLine> WordBreak(TFontInstance& I, const TLine& Line, int32_t Width, int32_t TabWidth) {
  std::vector<TLine> Out;
  const std::u32string& S = Line.Text;
  size_t Start = 0;
  while (true) {
    // The end of the longest part so far that fits, or npos until the first boundary has been
    // seen.
    size_t LastFit = std::u32string::npos;
    int64_t Pen = 0;
    for (size_t End = Start;; ++End) {
      bool Boundary = End == S.size() || S[End] == U' ';
      if (Boundary) {
        // With characters 10 wide and Width 50, "aaa bbb" is accepted at 30 after "aaa" and stops
        // at 70, so the cut falls after "aaa". The first boundary is accepted even when too wide,
        // which guarantees a place to cut.
        if (Pen <= Width || LastFit == std::u32string::npos) LastFit = End;
        if (Pen > Width || End == S.size()) break;
      }
      if (S[End] == U'\t' && TabWidth > 0) {
        // Must follow the same tab rule as LayOut, or the parts would come out wider than measured
        // here. Stops count from the start of the part.
        Pen = (Pen / TabWidth + 1) * TabWidth;
      } else {
        Pen += GlyphOf(I, uint32_t(S[End]))->Advance;
      }
    }
    size_t Cut = LastFit;
    TLine Part;
    Part.Text = S.substr(Start, Cut - Start);
    // Makes the index relative to this part. A prefix on a space that falls at the cut is lost
    // with the space.
    if (Line.Prefix >= int32_t(Start) && Line.Prefix < int32_t(Cut)) Part.Prefix = Line.Prefix - int32_t(Start);
    Out.push_back(Part);
    // The spaces at the cut belong to neither part. The walk always moves on: an empty part can
    // arise only where a space stands, and the loop below skips it.
    Start = Cut;
    while (Start < S.size() && S[Start] == U' ') ++Start;
    if (Start >= S.size()) break;
  }
  return Out;
}

// Cuts a line that is wider than Width so that what is left and "..." fit it.
void EndEllipsis(TFontInstance& I, TRun& Run, int32_t Width, int32_t TabWidth) {
  if (Run.Width <= Width) return;
  TRun Dots = LayOut(I, U"...", TabWidth);
  // Counts the glyphs that fit together with the dots: width 50, glyphs of 10 and dots of 9 keep
  // four and end at 49. If none fits, the dots stand alone, even when they are too wide
  // themselves.
  size_t Keep = 0;
  while (Keep < Run.Glyphs.size() && Run.Pos[Keep] + Run.Glyphs[Keep]->Advance + Dots.Width <= Width) ++Keep;
  // Taken from the next glyph's position, not the last one's end, so a tab's gap before the cut is
  // kept.
  const int32_t Pen = Keep < Run.Glyphs.size() ? Run.Pos[Keep] : Run.Width;
  Run.Glyphs.resize(Keep);
  Run.Pos.resize(Keep);
  for (size_t K = 0; K < Dots.Glyphs.size(); ++K) {
    Run.Glyphs.push_back(Dots.Glyphs[K]);
    Run.Pos.push_back(Pen + Dots.Pos[K]);
  }
  Run.Width = Pen + Dots.Width;
  // The underlined character was cut away, so its underline must not be drawn under the dots.
  if (Run.UnderlineFrom >= Pen) Run.UnderlineFrom = Run.UnderlineTo = -1;
}

// The longest Prefix(Keep) + Middle + Suffix that fits Width, Keep found by halving (the
// width grows with Keep); Keep 0 when none fits.
std::u32string Shortened(TFontInstance& I, const std::u32string& Head, const std::u32string& Middle,
                         const std::u32string& Tail, int32_t Width, int32_t TabWidth, bool FromEnd) {
  auto make = [&](size_t Keep) {
    return FromEnd ? Head.substr(0, Keep) + Middle + Tail : Head + Middle + Tail.substr(Tail.size() - Keep);
  };
  size_t n = FromEnd ? Head.size() : Tail.size();
  size_t lo = 0, hi = n;
  while (lo < hi) {
    // Rounding up makes the search end: with lo 0 and hi 1 it tries 1, where rounding down would
    // try 0 for ever. If 5 of 8 characters fit, it tries 4, 6 and 5.
    size_t mid = (lo + hi + 1) / 2;
    if (LayOut(I, make(mid), TabWidth).Width <= Width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return make(lo);
}

// A line too wide for Width with "..." in place of what is cut: at the end, or (path
// ellipsis) before the last path separator, keeping the file's name as long as it can.
std::u32string TextEllipsis(TFontInstance& I, const std::u32string& S, int32_t Width, int32_t TabWidth, bool Path) {
  if (LayOut(I, S, TabWidth).Width <= Width) return S;
  size_t sep = Path ? S.find_last_of(U"/\\") : std::u32string::npos;
  // With no separator, or one only at the very start, there is no folder part to shorten, so the
  // end is cut as for a plain ellipsis.
  if (sep == std::u32string::npos || sep == 0) return Shortened(I, S, U"...", U"", Width, TabWidth, true);
  // The separator stays with the name: "C:\dir\file.txt" may become "C:\d...\file.txt".
  std::u32string head = S.substr(0, sep), tail = S.substr(sep);
  std::u32string cut = Shortened(I, head, U"...", tail, Width, TabWidth, true);
  // Shortened returns its shortest form even when that is too wide, so the result has to be
  // measured again.
  if (LayOut(I, cut, TabWidth).Width <= Width) return cut;
  // Not even the name fits: it is cut at its end.
  return Shortened(I, U"..." + tail, U"...", U"", Width, TabWidth, true);
}

// Halves towards minus infinity, where plain division goes towards zero: -3 gives -2, not -1. Text
// larger than its box is thus centred with the same rounding direction as text that is smaller.
int32_t FloorDiv2(int32_t V) { return V >= 0 ? V / 2 : -((-V + 1) / 2); }

int32_t DrawTextImpl(HDC DC, std::string_view Text, RECT* R, UINT Format, std::u32string* Modified = nullptr) {
  TTarget T;
  if (!R || !Snapshot(DC, T)) return 0;
  int32_t TabCount = 8;
  // With DT_TABSTOP the second byte of the format holds the tab size in characters. Those bits
  // otherwise carry flags such as DT_CALCRECT and DT_NOCLIP, so they are cleared before the flags
  // are read.
  if (Format & DT_TABSTOP) {
    TabCount = int32_t((Format >> 8) & 0xFF);
    Format &= ~UINT(0xFF00);
    if (TabCount == 0) TabCount = 8;
  }
  const bool Single = (Format & DT_SINGLELINE) != 0;
  RECT Box = *R;
  std::vector<TRun> Runs;
  TMetrics M = WithFont(T, [&](TFontInstance& I) {
    // A stop in pixels: 8 characters averaging 7 wide give 56. At least 1 per character, since a
    // width of 0 would switch expansion off.
    int32_t Tab = (Format & DT_EXPANDTABS) ? TabCount * std::max(I.AveCharWidth, 1) : 0;
    std::vector<TLine> Lines = SplitLines(Decode(Text), Format);
    // Ellipses that change the text itself (the path's, and any the caller wants back).
    bool textLevel = (Format & DT_PATH_ELLIPSIS) || ((Format & DT_END_ELLIPSIS) && (Format & DT_MODIFYSTRING));
    if (textLevel)
      for (TLine& L : Lines) {
        std::u32string cut = TextEllipsis(I, L.Text, Box.right - Box.left, Tab, (Format & DT_PATH_ELLIPSIS) != 0);
        // The remembered index may no longer point at its character once the text has been cut, so
        // the underline is given up.
        if (cut != L.Text) L.Prefix = -1;
        L.Text = std::move(cut);
      }
    // Taken before word breaking; of several lines, just the first goes back to the caller.
    if (Modified && !Lines.empty()) *Modified = Lines.front().Text;
    for (const TLine& L : Lines) {
      if ((Format & DT_WORDBREAK) && !Single) {
        for (const TLine& Part : WordBreak(I, L, Box.right - Box.left, Tab))
          Runs.push_back(LayOut(I, Part.Text, Tab, Part.Prefix));
      } else {
        Runs.push_back(LayOut(I, L.Text, Tab, L.Prefix));
      }
    }
    // Trims the laid-out runs and not the text. Lines already shortened above fit and pass
    // through, unless even the dots were too wide.
    if (Format & DT_END_ELLIPSIS)
      for (TRun& Run : Runs) EndEllipsis(I, Run, Box.right - Box.left, Tab);
    return MetricsOf(I);
  });
  int32_t LineHeight = M.Height + ((Format & DT_EXTERNALLEADING) ? M.ExternalLeading : 0);
  int32_t Total = LineHeight * int32_t(Runs.size());
  int32_t MaxWidth = 0;
  for (const TRun& Run : Runs) MaxWidth = std::max(MaxWidth, Run.Width);
  // Measuring alone: the rectangle keeps its left and top, the other two sides follow the text,
  // and nothing is painted.
  if (Format & DT_CALCRECT) {
    R->right = R->left + MaxWidth;
    R->bottom = R->top + Total;
    return Total;
  }
  int32_t Top = Box.top;
  if (Single && (Format & DT_VCENTER)) {
    // A line of 16 in a box of 20 starts 2 below the top; one taller than the box starts above it.
    Top = Box.top + FloorDiv2(Box.bottom - Box.top - Total);
  } else if (Single && (Format & DT_BOTTOM)) {
    Top = Box.bottom - Total;
  }
  TPainter P(T);
  RECT Clip = P.C;
  if (!(Format & DT_NOCLIP)) {
    RECT SR = Normalised(Box);
    OffsetRect(&SR, T.Offset.x, T.Offset.y);
    Intersect(Clip, Clip, SR);
  }
  TMetrics Flat = M;
  Flat.Angle = 0;  // DrawText lays lines out horizontally whatever the escapement
  int32_t LineTop = Top;
  for (const TRun& Run : Runs) {
    int32_t X = Box.left;
    if (Format & DT_CENTER) {
      X = Box.left + FloorDiv2(Box.right - Box.left - Run.Width);
    } else if (Format & DT_RIGHT) {
      X = Box.right - Run.Width;
    }
    // PaintRun wants the baseline, so the ascent is added to the top of the line.
    PaintRun(P, T, Flat, Run, X + T.Offset.x, LineTop + M.Ascent + T.Offset.y, Clip, T.S.BkMode == OPAQUE);
    LineTop += LineHeight;
  }
  // Measured from the top of the box to the bottom of the text: a line of 16 in a box of 20
  // returns 18 when centred and 20 at the bottom.
  if (Single && (Format & (DT_VCENTER | DT_BOTTOM))) return Top - Box.top + Total;
  return Total;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The interface.

HFONT CreateFontIndirect(const LOGFONT* Font) {
  if (!Font) return nullptr;
  // Registers a copy of the description. No font file is looked up until the font is first
  // measured or drawn with.
  return static_cast<HFONT>(Register(MakeFontObject(*Font)));
}
HFONT CreateFontIndirectA(const LOGFONT* Font) { return CreateFontIndirect(Font); }

HFONT CreateFont(int32_t Height, int32_t Width, int32_t Escapement, int32_t Orientation, int32_t Weight, DWORD Italic,
                 DWORD Underline, DWORD StrikeOut, DWORD CharSet, DWORD OutPrecision, DWORD ClipPrecision,
                 DWORD Quality, DWORD PitchAndFamily, LPCSTR FaceName) {
  LOGFONT L;
  L.lfHeight = Height;
  L.lfWidth = Width;
  L.lfEscapement = Escapement;
  L.lfOrientation = Orientation;
  L.lfWeight = Weight;
  // Reduced to 0 or 1 before narrowing: a value such as 256 would lose its set bit in a BYTE. It
  // also gives equal styles equal instance keys.
  L.lfItalic = BYTE(Italic != 0);
  L.lfUnderline = BYTE(Underline != 0);
  L.lfStrikeOut = BYTE(StrikeOut != 0);
  L.lfCharSet = BYTE(CharSet);
  L.lfOutPrecision = BYTE(OutPrecision);
  L.lfClipPrecision = BYTE(ClipPrecision);
  L.lfQuality = BYTE(Quality);
  L.lfPitchAndFamily = BYTE(PitchAndFamily);
  // Longer names are cut short here, and MakeFontObject sees to the terminating null.
  if (FaceName) std::strncpy(L.lfFaceName, FaceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&L);
}

BOOL GetTextMetrics(HDC DC, TEXTMETRIC* Metrics) {
  TTarget T;
  if (!Metrics || !Snapshot(DC, T)) return FALSE;
  WithFont(T, [&](TFontInstance& I) {
    TEXTMETRIC& TM = *Metrics;
    TM = TEXTMETRIC();
    TM.tmHeight = I.Ascent + I.Descent;
    TM.tmAscent = I.Ascent;
    TM.tmDescent = I.Descent;
    TM.tmInternalLeading = I.InternalLeading;
    TM.tmExternalLeading = I.ExternalLeading;
    TM.tmAveCharWidth = I.AveCharWidth;
    TM.tmMaxCharWidth = I.MaxCharWidth;
    TM.tmWeight = I.Weight;
    TM.tmItalic = I.Italic;
    TM.tmUnderlined = I.Underline;
    TM.tmStruckOut = I.StrikeOut;
    // As on Windows, the low bit is set for a variable-pitch font; 4 marks TrueType.
    TM.tmPitchAndFamily = BYTE((I.FixedPitch ? 0 : 1) | 4);
    // Echoes the character set that was asked for; realising the font does not work one out.
    TM.tmCharSet = T.S.Font->Log.lfCharSet;
    return 0;
  });
  return TRUE;
}
BOOL GetTextMetricsA(HDC DC, TEXTMETRIC* Metrics) { return GetTextMetrics(DC, Metrics); }

BOOL GetTextExtentPoint32(HDC DC, LPCSTR Text, int32_t Count, SIZE* Size) {
  TTarget T;
  if (!Size || !Snapshot(DC, T)) return FALSE;
  std::u32string Chars = Decode(Slice(Text, Count));
  WithFont(T, [&](TFontInstance& I) {
    // The extent is that of the unrotated line whatever the escapement, and a tab adds no width.
    Size->cx = LayOut(I, Chars, 0).Width;
    Size->cy = I.Ascent + I.Descent;
    return 0;
  });
  return TRUE;
}
BOOL GetTextExtentPoint32A(HDC DC, LPCSTR Text, int32_t Count, SIZE* Size) {
  return GetTextExtentPoint32(DC, Text, Count, Size);
}

BOOL TextOut(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count) {
  return TextOutImpl(DC, X, Y, 0, nullptr, Slice(Text, Count));
}
BOOL TextOutA(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count) { return TextOut(DC, X, Y, Text, Count); }

BOOL ExtTextOut(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, LPCSTR Text, UINT Count, const int32_t*) {
  // The cast turns a count of UINT(-1) into a negative one, which Slice reads as null-terminated
  // text.
  return TextOutImpl(DC, X, Y, Options, R, Slice(Text, int32_t(Count)));
}
BOOL ExtTextOutA(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, LPCSTR Text, UINT Count,
                 const int32_t* Dx) {
  return ExtTextOut(DC, X, Y, Options, R, Text, Count, Dx);
}

int32_t DrawText(HDC DC, LPCSTR Text, int32_t Count, RECT* R, UINT Format) {
  // Without both the request to change the string and an ellipsis style there is nothing to write
  // back, so the text is only read.
  if (!(Format & DT_MODIFYSTRING) || !Text || !(Format & (DT_PATH_ELLIPSIS | DT_END_ELLIPSIS)))
    return DrawTextImpl(DC, Slice(Text, Count), R, Format);
  std::string_view original = Slice(Text, Count);
  std::u32string shown;
  int32_t result = DrawTextImpl(DC, original, R, Format, &shown);
  // The shortened line goes back into the caller's text, never past its own length,
  // cut on a character boundary and ended with a null.
  std::string utf8;
  for (char32_t C : shown) AppendUtf8(utf8, uint32_t(C));
  // The original still views the caller's buffer, so it is compared before anything is
  // overwritten. The new text is built in strings of its own.
  if (utf8 != original) {
    std::string fitted = Utf8Cap(utf8, original.size());
    char* out = const_cast<char*>(Text);
    std::copy(fitted.begin(), fitted.end(), out);
    // When the text fills a counted buffer exactly, a null would land one byte past it and is left
    // out. With a negative count that byte is the old terminator.
    if (fitted.size() < original.size() || Count < 0) out[fitted.size()] = 0;
  }
  return result;
}
int32_t DrawTextA(HDC DC, LPCSTR Text, int32_t Count, RECT* R, UINT Format) {
  return DrawText(DC, Text, Count, R, Format);
}

std::string GetFontFileForFace(const std::string& FaceName, bool Bold, bool Italic) {
  TEngine& E = Engine();
  std::lock_guard<std::mutex> G(E.Lock);
  // Goes through the same table and cache as drawing, so it names the file a font of that face
  // would use. An empty name means Liberation Sans here, as no pitch is given, and an empty result
  // means nothing was found.
  return MatchFile(E, StandInFamily(FaceName, 0), Bold, Italic).first;
}
