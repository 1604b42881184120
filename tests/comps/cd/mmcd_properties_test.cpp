// The published properties of the CD audio classes: a room with a track file, a reader on a
// simulated drive, a database client and a player-database reader, written to the property
// stream and read back, references included; the drive's name and letter are not written.
#include "CDTestSupport.h"
#include "cd/MMCDAFile.h"
#include "cd/MMCDDB.h"
#include "cd/MMCDInfo.h"
#include "cd/MMCDRead.h"
#include "comps/core/PropertyStreamSupport.h"

using namespace cdtest;

// Each test builds a room of CD components on one simulated drive, turns it into a property-stream
// image and searches that image for property names. The fixture adds the drive with a disc of four
// audio tracks, rebuilds the drive lists and registers the four classes, which have to be known
// before an image is read back into a second room. Make gives the components the names by which
// the read-back test finds them again.
class CDProperties : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    WinNT = WinNT4Up = true;
    MakeDisc(FFolder, "disc", {300, 200, 250, 150});
    AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Letter", "E"}});
    // The drive has to exist before both lists are rebuilt, or device 0 and the letter E would
    // lead nowhere when a test sets them.
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
    RegisterClasses(
        {TMMCDAFile::StaticClass(), TMMCDReader::StaticClass(), TMMCDDB::StaticClass(), TMMCDInfo::StaticClass()});
  }
  template <typename T>
  T* Make(TComponent* Room, const char* Name) {
    auto* C = new T(Room);
    C->SetName(Name);
    return C;
  }
};

TEST_F(CDProperties, ARoomOfCDComponentsStreamsAndComesBack) {
  TComponent Room(nullptr);
  auto* Reader = Make<TMMCDReader>(&Room, "Reader1");
  Reader->SetDeviceID(0);
  Reader->SetDeviceType(dtPLEXTOR);
  Reader->SetCopyMode(cmSync);
  Reader->SetBlockCount(13);
  Reader->SetCopyVolume(8000);
  Reader->SetIgnoreSpeed(true);
  Reader->SetEnabled(false);
  auto* Track = Make<TMMCDAFile>(&Room, "Track1");
  // Track 2 is 200 blocks long, 2 seconds and 50 frames, so its time is about 2667 ms.
  Track->SetFileName("E:\\Track02.cda");
  Track->SetEnabled(false);
  auto* Lookup = Make<TMMCDDB>(&Room, "CDDB1");
  Lookup->SetConnectTimeOut(9000);
  Lookup->SetHostName("host.example");
  Lookup->SetAppName("Tollimar");
  Lookup->SetRevision("2.5");
  Lookup->SetEmail("dj@host.example");
  Lookup->SetPort(8888);
  Lookup->SetServer("cddb.example");
  Lookup->SetUseFirstMatch(true);
  // A reference to another component of the same room; the stream has to carry it in a form that
  // can be resolved again in the copy.
  Lookup->SetCDReader(Reader);
  auto* Info = Make<TMMCDInfo>(&Room, "Info1");
  Info->SetEnabled(false);
  Info->SetInterval(250);
  Info->SetIniFile(FFolder + "/cdplayer.ini");

  const std::string Image = propstream::StreamImage(&Room);
  for (const char* Name : {"DeviceID", "DeviceType", "CopyMode", "BlockCount", "CopyVolume", "IgnoreSpeed", "Enabled",
                           "FileName", "ConnectTimeOut", "HostName", "AppName", "Revision", "Email", "Port", "Server",
                           "UseFirstMatch", "CDReader", "Interval", "IniFile"})
    EXPECT_NE(Image.find(Name), std::string::npos) << Name << " is not written";
  TComponent Copy(nullptr);
  propstream::ReadImage(Image, &Copy);
  propstream::ExpectSameStoredProperties(&Room, &Copy, Image);

  auto* BackReader = dynamic_cast<TMMCDReader*>(Copy.FindComponent("Reader1"));
  ASSERT_NE(BackReader, nullptr);
  // The letter was never set on the reader: it follows from DeviceID 0, the drive added with
  // Letter E.
  EXPECT_EQ(BackReader->GetDriveLetter(), "E");
  EXPECT_EQ(BackReader->GetDeviceType(), dtPLEXTOR);
  auto* BackTrack = dynamic_cast<TMMCDAFile*>(Copy.FindComponent("Track1"));
  ASSERT_NE(BackTrack, nullptr);
  EXPECT_EQ(BackTrack->GetTime(), Track->GetTime()) << "the same track of the same disc";
  // Two tracks that both failed to load would also have equal times, so the time must be above
  // zero as well.
  EXPECT_GT(BackTrack->GetTime(), 0);
  // Compared with the reader of the copy, not the original: a reference still pointing into Room
  // would fail here.
  EXPECT_EQ(dynamic_cast<TMMCDDB*>(Copy.FindComponent("CDDB1"))->CDReader(), BackReader);
}

TEST_F(CDProperties, DefaultsAreNotWritten) {
  TComponent Room(nullptr);
  Make<TMMCDReader>(&Room, "Reader1");
  Make<TMMCDAFile>(&Room, "Track1");
  Make<TMMCDDB>(&Room, "CDDB1");
  Make<TMMCDInfo>(&Room, "Info1");
  const std::string Image = propstream::StreamImage(&Room);
  // The search runs over the whole image as text, so a name listed here must not occur inside a
  // component or class name either.
  for (const char* Name :
       {"DeviceID", "CopyMode", "BlockCount", "CopyVolume", "IgnoreSpeed", "Enabled", "FileName", "ConnectTimeOut",
        "Port", "UseFirstMatch", "Interval", "DeviceName", "DriveLetter", "ProductName"})
    EXPECT_EQ(Image.find(Name), std::string::npos) << Name;
}
