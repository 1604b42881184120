#include "LoadSave.h"

#include <algorithm>
#include <cmath>

#include "rtl/SysUtils.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "win/Log.h"
#include "win/Registry.h"
#include "win/WinMath.h"

TPlayerSettings PlayerSettings;

namespace {

// A key opened for reading only; closed when it goes.
class TReadOnlyKey {
 public:
  explicit TReadOnlyKey(const std::string& Path) : FReg(KEY_READ) {
    FReg.SetRootKey(HKEY_CURRENT_USER);
    FOpen = !Path.empty() && FReg.OpenKeyReadOnly("\\" + Path);
  }
  bool Open() const { return FOpen; }
  // The value as text: a text value as it stands, an integer in decimal; Default when
  // the value is missing or of another type.
  std::string Text(const std::string& Name, const std::string& Default) {
    if (!FOpen) return Default;
    try {
      switch (FReg.GetDataType(Name)) {
        case rdString:
        case rdExpandString: return FReg.ReadString(Name);
        case rdInteger: return std::to_string(FReg.ReadInteger(Name));
        default: return Default;
      }
    } catch (Exception& E) {
      LogMessage("Player settings: " + Name + ": " + E.Message());
      return Default;
    }
  }
  int32_t Integer(const std::string& Name, int32_t Default) {
    return StrToIntDef(Text(Name, std::to_string(Default)), Default);
  }
  bool Bool(const std::string& Name, bool Default) { return Integer(Name, Default ? 1 : 0) != 0; }

 private:
  TRegistry FReg;
  bool FOpen = false;
};

}  // namespace

void ReadSkinSettings() {
  TPlayerSettings& S = PlayerSettings;
  try {
    TReadOnlyKey Key(PlayerSettingsKey);
    S.SelectedSkin = Key.Text("SelectedSkin", S.SelectedSkin);
    S.HandleType = Key.Integer("HandleType", S.HandleType);
    S.LastApp = Key.Text("LastApp", S.LastApp);
  } catch (Exception& E) {
    LogMessage("Player settings: " + E.Message());
  }
  // A skin is a folder inside the skins folder: a name that would lead out of it names
  // none there, and the default skin is used.
  if (S.SelectedSkin.find_first_of("/\\") != std::string::npos || S.SelectedSkin == "." || S.SelectedSkin == "..")
    S.SelectedSkin = "Rudurerudo";
  AppSettings.SelectedSkin = S.SelectedSkin;
  AppSettings.HandleType = S.HandleType;
}

void ReadGeneralSettings(int32_t CurrentVisualMode) {
  TPlayerSettings& S = PlayerSettings;
  S.VisualMode = CurrentVisualMode;
  try {
    // A name that leads out of the user's tree or is empty gives no key: the defaults.
    TReadOnlyKey Key(S.LastApp.empty() ? std::string() : S.LastApp + "\\General");
    S.ShowToolTips = Key.Bool("ShowToolTips", S.ShowToolTips);
    S.PitchScale = std::max(Key.Integer("PitchScale", S.PitchScale), 1);
    S.DriverInterface = Key.Integer("DriverInterface", S.DriverInterface);
    S.DevMonitor = Key.Integer("DevMonitor", S.DevMonitor);
    S.WOSBufferSize = Key.Integer("WOSBufferSize", S.WOSBufferSize);
    S.KRNLBufferSize = Key.Integer("KRNLBufferSize", S.KRNLBufferSize);
    S.VisualMode = Key.Integer("VisualMode", S.VisualMode);
    S.ScanVBRFiles = Key.Bool("ScanVBRFiles", S.ScanVBRFiles);
    S.SoftPitch = Key.Bool("SoftPitch", S.SoftPitch);
    S.SoftFades = Key.Bool("SoftFades", S.SoftFades);
    S.ReloadCurrent = Key.Bool("ReloadCurrent", S.ReloadCurrent);
    S.BlinkBeforeDone = Key.Bool("BlinkBeforeDone", S.BlinkBeforeDone);
    S.UseNormalization = Key.Bool("UseNormalization", S.UseNormalization);
  } catch (Exception& E) {
    LogMessage("Player settings: " + E.Message());
  }
  TitleReadSettings().ScanVBRFiles = S.ScanVBRFiles;
}

int32_t PitchGlideTime(float Delta) {
  if (!PlayerSettings.SoftPitch) return 1;
  const double Ms = std::fabs(double(Delta) * 20 * 25);
  if (!std::isfinite(Ms) || Ms > 2147483647.0) return 2147483647;
  return std::max<int32_t>(1, int32_t(Round(Ms)));
}

double PeakToNormalizeGain(int32_t Peak) {
  if (!PlayerSettings.UseNormalization || Peak <= 0) return 1.0;
  const uint32_t P = uint32_t(Peak);
  const uint32_t M = std::max(P & 0xFFFF, P >> 16);
  return M < 32767 ? 32767.0 / M : 1.0;
}
