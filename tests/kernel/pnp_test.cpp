// Plug and Play and power: the state table of the device, a removal that waits for a request
// in flight and refuses the ones that come meanwhile, and the power machine's cases with the
// stub bus driver succeeding and failing, on the NT family and as Windows 98 answers.
#include <thread>

#include "Driver.h"
#include "KernelTestSupport.h"

using namespace kerneltest;

namespace {

class KernelPnp : public TKernelTest {
 protected:
  // The system family is chosen before the device is opened, so the driver meets it from its
  // start. X is looked up afresh on each call because the extension goes away with its device.
  void Load(bool Windows98 = false) {
    NtkSetWindows98(Windows98);
    ConfigureCard(0, TCard{});
    ASSERT_NE(OpenDevice(), nullptr);
    X = static_cast<KernelDeviceExtension*>(NtkTopDevice("Helvarn")->DeviceExtension);
    // Reading the log also empties it; this drops what loading sent to the bus, so each later
    // comparison sees one request's entries alone.
    NtkBusLog();
  }
  static POWER_STATE System(SYSTEM_POWER_STATE S) {
    POWER_STATE P{};
    // POWER_STATE is a union, so only the member that fits the request's type is set, after
    // zeroing.
    P.SystemState = S;
    return P;
  }
  static POWER_STATE Device(DEVICE_POWER_STATE S) {
    POWER_STATE P{};
    P.DeviceState = S;
    return P;
  }
  KernelDeviceExtension* X = nullptr;
};

TEST_F(KernelPnp, TheStateTable) {
  Load();
  EXPECT_EQ(X->PnpState, PnpStarted);
  EXPECT_EQ(X->Self, NtkTopDevice("Helvarn"));
  // The rows run in order on one device, each starting from the state the row before left, so
  // moving or inserting one changes what the later rows expect.
  struct Step {
    UCHAR Minor;
    // The status the stub bus answers with is also the one the sender must get back. A cancel or
    // start that the bus fails leaves the state as it was.
    NTSTATUS Bus;
    LONG State;
    // The log holds the minor code in decimal: 0x18 appears as pnp:24.
    const char* Log;
  } Steps[] = {
      {IRP_MN_QUERY_STOP_DEVICE, STATUS_SUCCESS, PnpStopPending, "pnp:5"},
      {IRP_MN_CANCEL_STOP_DEVICE, STATUS_UNSUCCESSFUL, PnpStopPending, "pnp:6"},
      {IRP_MN_CANCEL_STOP_DEVICE, STATUS_SUCCESS, PnpStarted, "pnp:6"},
      {IRP_MN_CANCEL_STOP_DEVICE, STATUS_SUCCESS, PnpStarted, "pnp:6"},
      {IRP_MN_QUERY_STOP_DEVICE, STATUS_SUCCESS, PnpStopPending, "pnp:5"},
      {IRP_MN_STOP_DEVICE, STATUS_SUCCESS, PnpNotStarted, "pnp:4"},
      {IRP_MN_START_DEVICE, STATUS_UNSUCCESSFUL, PnpNotStarted, "pnp:0"},
      {IRP_MN_START_DEVICE, STATUS_SUCCESS, PnpStarted, "pnp:0"},
      {IRP_MN_QUERY_REMOVE_DEVICE, STATUS_SUCCESS, PnpRemovePending, "pnp:1"},
      {IRP_MN_CANCEL_REMOVE_DEVICE, STATUS_SUCCESS, PnpStarted, "pnp:3"},
      {IRP_MN_CANCEL_REMOVE_DEVICE, STATUS_SUCCESS, PnpStarted, "pnp:3"},
      {0x07, STATUS_SUCCESS, PnpStarted, "pnp:7"},
      {0x18, STATUS_SUCCESS, PnpStarted, "pnp:24"},
      {IRP_MN_SURPRISE_REMOVAL, STATUS_SUCCESS, PnpSurpriseRemoved, "pnp:23"},
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(int(S.Minor));
    NtkSetBusStatus(S.Bus);
    EXPECT_EQ(NtkSendPnp("Helvarn", S.Minor), S.Bus);
    EXPECT_EQ(X->PnpState, S.State);
    EXPECT_EQ(NtkBusLog(), S.Log);
  }
  NtkSetBusStatus(STATUS_SUCCESS);
  // Capabilities: copied when the lower drivers answer.
  EXPECT_EQ(NtkSendPnp("Helvarn", IRP_MN_QUERY_CAPABILITIES), STATUS_SUCCESS);
  // The query is sent after the surprise removal and is still passed down and copied. Working maps
  // to D0 and the third sleep state to D3, the pairs the power cases below expect too.
  EXPECT_EQ(X->Capabilities.DeviceState[PowerSystemWorking], PowerDeviceD0);
  EXPECT_EQ(X->Capabilities.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
}

TEST_F(KernelPnp, RemovalWaitsForARequestInFlightAndRefusesNewOnes) {
  Load();
  Open();
  KEVENT Release;
  // A notification event stays signalled once set, so the held operation gets through even if it
  // begins its wait late.
  KeInitializeEvent(&Release, NotificationEvent, FALSE);
  NtkGsifHoldOperation(0, GSIF_OP_OPEN, &Release);
  // 1 is a marker that no call has written yet, as the checks below expect 0 or STATUS_SUCCESS
  // once the calls return.
  NTSTATUS Created = 1;
  // The engine's creation blocks inside the card's open, so it needs a thread of its own. The loop
  // after it waits until the card really holds the request; otherwise the removal could come
  // first.
  std::thread Client([&] { CreateEngine(0, 1, &Created); });
  while (!NtkGsifHolding(0)) std::this_thread::yield();
  NTSTATUS Removed = 1;
  // The removal blocks as well. Once the Removing flag is seen, new requests must be refused,
  // which makes the next check free of timing.
  std::thread Remover([&] { Removed = NtkSendPnp("Helvarn", IRP_MN_REMOVE_DEVICE); });
  while (!X->RemoveLock.Removing.load()) std::this_thread::yield();
  uint32_t Version = 0;
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_VERSION, nullptr, 0, &Version, 4), STATUS_DELETE_PENDING);
  EXPECT_EQ(Removed, 1) << "the removal waits";
  // The hold is lifted before the event is set, so no later open is caught by it.
  NtkGsifHoldOperation(0, GSIF_OP_OPEN, nullptr);
  KeSetEvent(&Release, 0, FALSE);
  Client.join();
  EXPECT_EQ(Created, 0) << "the request in flight ended normally";
  EXPECT_EQ(Removed, 1) << "the open handle holds the device too";
  const HANDLE Second = CreateFile("\\\\.\\Helvarn", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(Second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(STATUS_DELETE_PENDING)) << "no new opens";
  // The handle has to be closed before the join: the removal waits for it, and joining first would
  // never return.
  CloseDevice();
  Remover.join();
  EXPECT_EQ(Removed, STATUS_SUCCESS);
  // From here on X points into a deleted device and must not be used.
  EXPECT_EQ(NtkTopDevice("Helvarn"), nullptr) << "detached and deleted";
}

TEST_F(KernelPnp, LegacyQueryRemoveWhileOpen) {
  Load(true);
  // With the handle open the driver refuses by itself, and the bus never sees the query. After the
  // close the same request goes through.
  EXPECT_EQ(NtkSendPnp("Helvarn", IRP_MN_QUERY_REMOVE_DEVICE), STATUS_DEVICE_BUSY);
  EXPECT_EQ(X->PnpState, PnpStarted);
  EXPECT_EQ(NtkBusLog(), "") << "not passed down";
  CloseDevice();
  EXPECT_EQ(NtkSendPnp("Helvarn", IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(X->PnpState, PnpRemovePending);
}

TEST_F(KernelPnp, ThePowerMachine) {
  struct Case {
    const char* Name;
    bool Windows98;
    // The two Before fields are written straight into the extension, so a case can start from any
    // pair of states without playing out the requests that lead there.
    DEVICE_POWER_STATE DeviceBefore;
    SYSTEM_POWER_STATE SystemBefore;
    UCHAR Minor;
    POWER_STATE_TYPE Type;
    // Kept as a plain int because Type decides whether it is a system or a device state.
    int State;
    NTSTATUS Bus;
    KIRQL Level;
    NTSTATUS Result;
    SYSTEM_POWER_STATE System;
    DEVICE_POWER_STATE Device;
    // Entries read minor code, power type (0 system, 1 device), state and level, in the order the
    // bus got them. So power:2:1:4@0 sets the device to D3 at passive level, and a comma divides
    // two requests.
    const char* Log;
  } Cases[] = {
      {"to sleep: the device first", false, PowerDeviceD0, PowerSystemWorking, IRP_MN_SET_POWER, SystemPowerState,
       PowerSystemSleeping3, STATUS_SUCCESS, PASSIVE_LEVEL, STATUS_SUCCESS, PowerSystemSleeping3, PowerDeviceD3,
       "power:2:1:4@0,power:2:0:4@0"},
      {"to sleep, the bus fails", false, PowerDeviceD0, PowerSystemWorking, IRP_MN_SET_POWER, SystemPowerState,
       PowerSystemSleeping3, STATUS_UNSUCCESSFUL, PASSIVE_LEVEL, STATUS_UNSUCCESSFUL, PowerSystemWorking, PowerDeviceD3,
       "power:2:1:4@0"},
      {"waking: passed down first", false, PowerDeviceD3, PowerSystemSleeping3, IRP_MN_SET_POWER, SystemPowerState,
       PowerSystemWorking, STATUS_SUCCESS, PASSIVE_LEVEL, STATUS_SUCCESS, PowerSystemWorking, PowerDeviceD0,
       "power:2:0:1@0,power:2:1:1@0"},
      {"waking, the bus fails", false, PowerDeviceD3, PowerSystemSleeping3, IRP_MN_SET_POWER, SystemPowerState,
       PowerSystemWorking, STATUS_UNSUCCESSFUL, PASSIVE_LEVEL, STATUS_UNSUCCESSFUL, PowerSystemSleeping3, PowerDeviceD3,
       "power:2:0:1@0"},
      {"hibernate maps to D3", false, PowerDeviceD0, PowerSystemWorking, IRP_MN_QUERY_POWER, SystemPowerState,
       PowerSystemHibernate, STATUS_SUCCESS, PASSIVE_LEVEL, STATUS_SUCCESS, PowerSystemWorking, PowerDeviceD0,
       "power:3:1:4@0,power:3:0:5@0"},
      {"device to lower power", false, PowerDeviceD0, PowerSystemWorking, IRP_MN_SET_POWER, DevicePowerState,
       PowerDeviceD2, STATUS_UNSUCCESSFUL, PASSIVE_LEVEL, STATUS_UNSUCCESSFUL, PowerSystemWorking, PowerDeviceD2,
       "power:2:1:3@0"},
      {"device to higher power, the bus fails", false, PowerDeviceD3, PowerSystemWorking, IRP_MN_SET_POWER,
       DevicePowerState, PowerDeviceD0, STATUS_UNSUCCESSFUL, PASSIVE_LEVEL, STATUS_UNSUCCESSFUL, PowerSystemWorking,
       PowerDeviceD3, "power:2:1:1@0"},
      {"device to higher power", false, PowerDeviceD3, PowerSystemWorking, IRP_MN_SET_POWER, DevicePowerState,
       PowerDeviceD0, STATUS_SUCCESS, PASSIVE_LEVEL, STATUS_SUCCESS, PowerSystemWorking, PowerDeviceD0,
       "power:2:1:1@0"},
      {"device query", false, PowerDeviceD0, PowerSystemWorking, IRP_MN_QUERY_POWER, DevicePowerState, PowerDeviceD3,
       STATUS_UNSUCCESSFUL, PASSIVE_LEVEL, STATUS_UNSUCCESSFUL, PowerSystemWorking, PowerDeviceD0, "power:3:1:4@0"},
      {"raised level on the NT family", false, PowerDeviceD0, PowerSystemWorking, IRP_MN_SET_POWER, DevicePowerState,
       PowerDeviceD1, STATUS_SUCCESS, DISPATCH_LEVEL, STATUS_SUCCESS, PowerSystemWorking, PowerDeviceD1,
       "power:2:1:2@2"},
      {"Windows 98: raised level, from a work item", true, PowerDeviceD0, PowerSystemWorking, IRP_MN_SET_POWER,
       DevicePowerState, PowerDeviceD1, STATUS_SUCCESS, DISPATCH_LEVEL, STATUS_SUCCESS, PowerSystemWorking,
       PowerDeviceD1, "power:2:1:2@0"},
      {"Windows 98: the device already there", true, PowerDeviceD0, PowerSystemSleeping1, IRP_MN_SET_POWER,
       SystemPowerState, PowerSystemWorking, STATUS_SUCCESS, PASSIVE_LEVEL, STATUS_SUCCESS, PowerSystemWorking,
       PowerDeviceD0, "power:2:0:1@0"},
      {"Windows 98: the device elsewhere", true, PowerDeviceD3, PowerSystemSleeping1, IRP_MN_SET_POWER,
       SystemPowerState, PowerSystemWorking, STATUS_SUCCESS, PASSIVE_LEVEL, STATUS_SUCCESS, PowerSystemWorking,
       PowerDeviceD0, "power:2:0:1@0,power:2:1:1@0"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Load(C.Windows98);
    // Set after Load, since loading leaves its own states behind.
    X->DevicePower = C.DeviceBefore;
    X->SystemPower = C.SystemBefore;
    // The bus begins to fail only once the device is up; set earlier, it would fail the start as
    // well.
    NtkSetBusStatus(C.Bus);
    const POWER_STATE State =
        C.Type == SystemPowerState ? System(SYSTEM_POWER_STATE(C.State)) : Device(DEVICE_POWER_STATE(C.State));
    EXPECT_EQ(NtkSendPower("Helvarn", C.Minor, C.Type, State, C.Level), C.Result);
    EXPECT_EQ(X->SystemPower, C.System);
    // Going down, the device state is recorded even when the bus then fails; going up, only after
    // the bus succeeds. A query changes neither state.
    EXPECT_EQ(X->DevicePower, C.Device);
    EXPECT_EQ(NtkBusLog(), C.Log);
    EXPECT_EQ(NtkPowerAnnouncements("Helvarn"), "D0") << "announced once, when added";
    // The bus succeeds again before the teardown, so one case's failure does not reach the closing
    // or the next Load.
    NtkSetBusStatus(STATUS_SUCCESS);
    CloseDevice();
    NtkShutdown();
  }
  NtkVerifierReset();
}

}  // namespace
