// Shows the options dialog on the display Qt finds, opened on its Server page with the
// focus in the HTTP port field; once somebody has closed it, prints how it ended and the
// HTTP port the settings now hold.
#include <cstdio>

#include "dialogs/Options.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/Forms.h"

namespace {

// One sound device, so that OK may close; no recorders.
struct TShowHost : TOptionsHost {
  int32_t DriverCount() override { return 1; }
  std::string DriverName(int32_t) override { return "Test Driver"; }
  std::string DriverShort(int32_t) override { return "DS"; }
  int32_t DeviceCount(int32_t) override { return 1; }
  std::string DeviceName(int32_t, int32_t) override { return "Test Device"; }
  bool DeviceLatency(int32_t, int32_t, int32_t& Ms) override {
    Ms = 40;
    return true;
  }
  bool InitWriterDevices() override { return false; }
};

}  // namespace

int main() {
  try {
    Application->Initialize(false);
  } catch (const Exception& E) {
    std::printf("no display: %s\n", E.what());
    return 2;
  }
  TUsers users;
  TUserRecord admin;
  MakeUserRecord(AdministratorName, "", AdministratorRights, admin);
  users.AddUser(admin);
  Users = &users;
  SettingsKey = "Software\\Drennic\\TOLLIMAR";
  TShowHost host;
  bool ok = false;
  {
    TOptionForm form(nullptr, host);
    form.OptionSheet->SetActivePage(form.ServerOptionsPage);
    form.SetActiveControl(form.editHTTPPort);
    ok = form.ShowModal() == mrOk;
    form.FormDestroy();
  }
  std::printf("%s %s\n", ok ? "ok" : "cancelled", AppSettings.HttpPort.c_str());
  Users = nullptr;
  return 0;
}
