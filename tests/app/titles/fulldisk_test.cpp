// A full disk during every save: a child whose file-size limit stops its writes part
// way. The previous file or value is byte for byte what it was, and the failure is
// reported as the writer reports it.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/MMBigIni.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "titles/bpmList.h"
#include "win/RegIniFile.h"
#include "win/Registry.h"

namespace {

using apptest::WithFullDisk;

// Lets each writer save more than a file-size limit allows and then checks that the earlier
// contents are untouched. Good files are saved first and their bytes remembered, then WithFullDisk
// runs a writer in a child, and the parent compares the files on disk. What a writer changes in
// memory stays in that child, so one case does not affect the next.
class FullDisk : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    for (int i = 0; i < sgCount; ++i) UsedGroupNames[i] = LanguageGroupNames[i] = BuiltInGroupNames[i];
  }
  // Far above the 4096 bytes allowed by default, so a write of this text cannot fit.
  std::string Big() const { return std::string(20000, 'x'); }
};

TEST_F(FullDisk, EveryWriterKeepsWhatItHad) {
  std::string ini = Path("big.ini"), tempo = LocalDataPath + "BPMList.csv";
  WriteWholeFile(ini, "[S]\r\nk=old\r\n");
  BPMListClear();
  TAudioFileInfo info;
  info.Artist = "A";
  info.Title = "B";
  info.BPM = 100;
  BPMListAdd(info);
  // These first saves must succeed, or there would be no earlier file to compare with.
  ASSERT_TRUE(BPMListSaveFile(tempo));
  TArchive archive;
  archive.FindOrAddGroup("ROCK")->Add(FileInfoToListLine(info));
  ASSERT_TRUE(archive.SaveArchive(DataPath, false));
  WriteWholeFile(DataPath + "notify.dat", "[Server]\r\nOTHER=1\r\n");
  std::map<std::string, std::string> before;
  for (const std::string& f :
       {ini, tempo, DataPath + "ROCK.GRP", DataPath + "GROUPS.IDX", DataPath + "GROUPS.GPS", DataPath + "notify.dat"})
    before[f] = ReadWholeFile(f);

  // The limit has to be smaller than what the writer puts out. The shared-data case uses 16
  // because its file is tiny: the existing notify.dat is only 19 bytes long.
  struct {
    const char* Label;
    std::function<bool()> Writer;
    size_t Limit = 4096;
  } writers[] = {
      {"large INI file",
       [&] {
         TBigIniFile file(ini);
         file.WriteString("S", "k", Big());
         file.UpdateFile();
         return true;
       }},
      {"tempo list",
       [&] {
         // Even a short line such as A;T0;;100.00 takes 12 bytes, so 2000 titles come to well over
         // 4096.
         for (int i = 0; i < 2000; ++i) {
           info.Title = "T" + std::to_string(i);
           BPMListAdd(info);
         }
         return BPMListSaveFile(tempo);
       }},
      {"archive",
       [&] {
         for (int i = 0; i < 500; ++i) archive.FindGroupFiles(liGroupTree, "ROCK")->Add(FileInfoToListLine(info));
         archive.FindOrAddGroup(Big().substr(0, 100));
         return archive.SaveArchive(DataPath, false);
       }},
      {"shared-data file",
       [&] {
         // Failures of the shared-data file are not reported, as the coordination says.
         setenv("MM_COMPUTER_NAME", "WORKSTATION", 1);
         NotifyInit();
         NotifyDone(false);
         return false;
       },
       16},
  };
  for (auto& w : writers) EXPECT_EQ(WithFullDisk(w.Limit, w.Writer), 0) << w.Label;
  for (auto& [file, bytes] : before) EXPECT_EQ(ReadWholeFile(file), bytes) << file;
}

TEST_F(FullDisk, TheRegistryKeepsItsValues) {
  SettingsKey = "Software\\Drennic\\TOLLIMAR";
  {
    // The inner scope closes this object before the child starts saving, so the old value is
    // already stored by then.
    TRegIniFile settings(SettingsKey);
    settings.WriteString("General", "CutterFile", "old");
  }
  std::string folder = Folder + "/registry";
  EXPECT_EQ(WithFullDisk(8192,
                         [&] {
                           AppSettings.CutterFile = std::string(50000, 'n');
                           return SaveSettings(false);
                         }),
            0);
  // Opened anew to read what is stored; the long name set in the child never reaches this
  // process's AppSettings.
  TRegIniFile settings(SettingsKey);
  EXPECT_EQ(settings.ReadString("General", "CutterFile", ""), "old");
}

}  // namespace
