#pragma once
// Helpers of the CD drive tests: a registry, runtime and data folder of the test's own,
// simulated drives named in the settings, and discs made at test time (sox for audio,
// xorriso for data tracks), kept a few seconds long.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../TestFiles.h"
#include "../../TestFolder.h"
#include "../../Xorriso.h"
#include "aspi/Aspi.h"
#include "aspi/CDDrives.h"
#include "aspi/SimDrives.h"
#include "win/Log.h"
#include "win/Registry.h"
#include "win/Sync.h"

namespace cdtest {

// Runs a shell command; its standard output, and the exit code in Code.
inline std::string Shell(const std::string& Command, int* Code = nullptr) {
  std::string output;
  FILE* p = popen(Command.c_str(), "r");
  if (!p) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
  int status = pclose(p);
  if (Code) *Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

inline void SetString(HKEY Root, const std::string& Key, const std::string& Name, const std::string& Value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueEx(k, Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(k);
}

inline void SetInteger(HKEY Root, const std::string& Key, const std::string& Name, DWORD Value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueEx(k, Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
  RegCloseKey(k);
}

inline std::string SimKey(const std::string& Name) { return std::string(aspi::CDDrivesKey) + "\\Simulated\\" + Name; }

// A test with its own settings, runtime folder and data folder, no real drive.
class TCDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = MakeTestFolder("mm-cd-").string();
    setenv("MM_REGISTRY_DIR", (FFolder + "/registry").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (FFolder + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (FFolder + "/data").c_str(), 1);
    std::filesystem::create_directories(FFolder + "/runtime");
    SetInteger(HKEY_CURRENT_USER, aspi::CDDrivesKey, "RealDrives", 0);
    SetLogSink([this](const std::string& Line) { FLog.push_back(Line); });
  }
  void TearDown() override {
    // The next test starts from settings of its own.
    aspi::ReenumerateCDDrives();
    SetLogSink({});
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  std::string Path(const std::string& Name) const { return FFolder + "/" + Name; }
  void AddDrive(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Values = {}) {
    SetString(HKEY_CURRENT_USER, SimKey(Name), "Kind", "reader");
    for (auto& [k, v] : Values) SetString(HKEY_CURRENT_USER, SimKey(Name), k, v);
  }

  std::string FFolder;
  std::vector<std::string> FLog;
};

// Raw CD audio (44100 Hz, 16-bit stereo, little-endian) of Seconds, from sox.
inline std::string MakeAudio(const std::string& Folder, const std::string& Name, double Seconds,
                             const std::string& Synth = "pinknoise") {
  std::string path = Folder + "/" + Name + ".raw";
  std::ostringstream cmd;
  cmd << "sox -D -R -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" << path << "' synth " << Seconds << " "
      << Synth << " vol 0.5 2>&1";
  int code = 0;
  std::string out = Shell(cmd.str(), &code);
  EXPECT_EQ(code, 0) << out;
  std::string data = ReadWholeFile(path);
  // Whole blocks only.
  data.resize(data.size() / 2352 * 2352);
  return data;
}

// An ISO image made by xorriso with one small file, labelled Label.
inline std::string MakeIso(const std::string& Folder, const std::string& Label) {
  std::string tree = Folder + "/isotree";
  std::filesystem::create_directories(tree);
  WriteWholeFile(tree + "/README.TXT", "A data track of the simulated drive's tests.\n");
  std::string iso = Folder + "/data.iso";
  std::string out;
  EXPECT_EQ(MakeIsoWithXorriso(Folder, "-V '" + Label + "' '" + tree + "'", iso, &out), 0) << out;
  return ReadWholeFile(iso);
}

// Reads one binary file into a byte vector.
inline std::vector<uint8_t> Bytes(const std::string& Data) { return std::vector<uint8_t>(Data.begin(), Data.end()); }

// A big-endian 32-bit field of a reply.
inline uint32_t Be32(const uint8_t* P) { return (uint32_t(P[0]) << 24) | (P[1] << 16) | (P[2] << 8) | P[3]; }

// Sends one execute SRB to a drive through the ASPI stand-in and waits for it (event
// notification); the SRB status.
struct TCommand {
  std::vector<uint8_t> Cdb;
  std::vector<uint8_t> Data;  // data in: sized to the allocation; data out: the bytes
  bool In = true;
  BYTE Status = 0, HaStat = 0, TargStat = 0;
  BYTE Sense[3] = {};
};

inline BYTE Send(int Adapter, int Target, TCommand& C, DWORD WaitMs = 10000) {
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = BYTE(Adapter);
  srb.SRB_Target = BYTE(Target);
  srb.SRB_Flags = BYTE((C.Data.empty() ? 0 : C.In ? SRB_DIR_IN : SRB_DIR_OUT) | SRB_EVENT_NOTIFY);
  srb.SRB_BufLen = DWORD(C.Data.size());
  srb.SRB_BufPointer = C.Data.empty() ? nullptr : C.Data.data();
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = BYTE(C.Cdb.size());
  std::memcpy(srb.CDBByte, C.Cdb.data(), C.Cdb.size());
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  srb.SRB_PostProc = event;
  DWORD r = aspi::SendASPI32Command(&srb);
  if (r == SS_PENDING) WaitForSingleObject(event, WaitMs);
  CloseHandle(event);
  C.Status = __atomic_load_n(&srb.SRB_Status, __ATOMIC_ACQUIRE);
  C.HaStat = srb.SRB_HaStat;
  C.TargStat = srb.SRB_TargStat;
  C.Sense[0] = srb.SenseArea[2] & 0x0F;
  C.Sense[1] = srb.SenseArea[12];
  C.Sense[2] = srb.SenseArea[13];
  return C.Status;
}

// The address of a drive by letter or simulated name.
inline aspi::TCDDrive DriveNamed(const std::string& Name) {
  for (const aspi::TCDDrive& d : aspi::CDDriveList())
    if (d.SimName == Name) return d;
  ADD_FAILURE() << "no drive " << Name;
  return {};
}

inline std::vector<uint8_t> Cmd(std::initializer_list<int> Bytes) {
  std::vector<uint8_t> v;
  for (int b : Bytes) v.push_back(uint8_t(b));
  return v;
}

// One command to a named drive; the data answered (cut to what was transferred is not
// known here: the stand-in zero-fills).
inline BYTE SendTo(const std::string& Drive, std::vector<uint8_t> Cdb, size_t Length,
                   std::vector<uint8_t>* Out = nullptr, TCommand* Full = nullptr) {
  aspi::TCDDrive d = DriveNamed(Drive);
  TCommand c;
  c.Cdb = std::move(Cdb);
  c.Data.assign(Length, 0);
  BYTE s = Send(d.Adapter, d.Target, c);
  if (Out) *Out = c.Data;
  if (Full) *Full = c;
  return s;
}

}  // namespace cdtest
