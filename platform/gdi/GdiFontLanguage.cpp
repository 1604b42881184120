/*
 * Picks a font family for a language code by asking fontconfig for the installed fonts that cover
 * it and taking the alphabetically first family name. An empty code, a configuration that fails to
 * load or a language without fonts gives an empty string.
 */
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gdi/Gdi.h"

std::string FontFamilyForLanguage(const std::string& IsoLanguage) {
  if (IsoLanguage.empty()) return std::string();
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::string();
  FcPattern* pattern = FcPatternCreate();
  FcLangSet* languages = FcLangSetCreate();
  FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(IsoLanguage.c_str()));
  FcPatternAddLangSet(pattern, FC_LANG, languages);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  std::vector<std::string> families;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      // The string belongs to the font set, so it is copied before the set is destroyed.
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
        families.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcLangSetDestroy(languages);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  std::sort(families.begin(), families.end());
  return families.empty() ? std::string() : families.front();
}
