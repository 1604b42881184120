// The published properties of the MPEG decoder object and the MPEG file: the stream's facts read
// through them, written values of the read-only ones ignored, and a room with an MPEG file
// written to the property stream and read back.
#include <gtest/gtest.h>

#include "MpegTestSupport.h"
#include "codec/Layer3MixedReference.h"
#include "comps/core/PropertyStreamSupport.h"
#include "mpeg/MMMPEG.h"
#include "wave/MMACMCvt.h"

namespace {

using namespace MpegTest;

// Writes the reference stream twenty times in a row. One copy holds ten mono granules of 576
// samples, so the file decodes to 20 * 10 * 576 = 115200 samples, about 2.6 seconds at 44100 Hz.
fs::path MakeStream(const TFolder& Dir) {
  const std::vector<uint8_t> one = Layer3Ref::Stream({"MPEG-1", 0, 0, 9});
  std::vector<uint8_t> all;
  for (int i = 0; i < 20; ++i) all.insert(all.end(), one.begin(), one.end());
  const fs::path f = Dir / "props.mp3";
  WriteWholeFile(f, all);
  return f;
}

TEST(MpegProperties, TheDecoderObjectShowsTheStreamAndIgnoresWritesToIt) {
  TFolder Dir;
  const std::string File = MakeStream(Dir).string();
  TObjectPtr<TMMMpeg> M(new TMMMpeg);
  EXPECT_EQ(GetOrdProp(M.get(), "Version"), v1) << "without a stream";
  EXPECT_EQ(GetOrdProp(M.get(), "SampleRate"), 0);
  SetStrProp(M.get(), "FileName", File);
  EXPECT_EQ(M->FileName(), File);
  const int64_t Frames = M->Frames(), Time = M->Time();
  // Stops here if the file name was taken but no frames were found, as the comparisons below would
  // prove little on an empty stream.
  ASSERT_GT(Frames, 0);
  struct TFact {
    const char* Name;
    int64_t Want;
  } Facts[] = {
      {"Version", v1},    {"Layer", 3},  {"Mode", smSingleChannel}, {"BitRate", M->BitRate()}, {"SampleRate", 44100},
      {"Frames", Frames}, {"Time", Time}};
  // Each fact is read, overwritten with 1 and read again: the write has to return quietly and
  // Layer, for example, must still be 3.
  for (const TFact& F : Facts) {
    EXPECT_EQ(GetOrdProp(M.get(), F.Name), F.Want) << F.Name;
    SetOrdProp(M.get(), F.Name, 1);
    EXPECT_EQ(GetOrdProp(M.get(), F.Name), F.Want) << F.Name << " took a written value";
  }
  // In contrast to the facts above, these three are settings, and a written value has to stick.
  SetOrdProp(M.get(), "ChannelMode", cmDownMix);
  EXPECT_EQ(M->ChannelMode(), cmDownMix);
  SetOrdProp(M.get(), "Exactposition", 1);
  EXPECT_TRUE(M->Exactposition());
  SetOrdProp(M.get(), "TrailingHeader", 128);
  EXPECT_EQ(M->TrailingHeader(), 128);
  EXPECT_EQ(GetEnumName(GetPropInfo(M.get(), "Mode"), smJointStereo), "smJointStereo");
}

TEST(MpegProperties, AnMpegFileStreamsAndComesBack) {
  // Reading the image back creates components from their class names, so both classes have to be
  // registered before ReadImage.
  RegisterClasses({TMMMPEGFile::StaticClass(), TMMACMConverter::StaticClass()});
  TFolder Dir;
  const std::string File = MakeStream(Dir).string();
  TComponent Room(nullptr);
  // Room owns both components and frees them. The names matter as well: the Output link and
  // FindComponent rely on them.
  auto* Converter = new TMMACMConverter(&Room);
  Converter->SetName("Converter1");
  auto* Mpeg = new TMMMPEGFile(&Room);
  Mpeg->SetName("Mpeg1");
  Mpeg->SetFileName(File);
  Mpeg->SetOutput(Converter);
  // Property streams leave out values equal to their default, so these settings must differ from
  // it for their names to show up in the image.
  Mpeg->SetEnabled(false);
  Mpeg->SetChannelMode(cmLeft);
  Mpeg->SetExactposition(true);
  const std::string Image = propstream::StreamImage(&Room);
  for (const char* Name : {"Output", "FileName", "Enabled", "ChannelMode", "Exactposition"})
    EXPECT_NE(Image.find(Name), std::string::npos) << Name << " is not written";
  // The search is for a plain substring, and "ChannelMode" does not contain "Channels", so the
  // stored setting cannot trip this check.
  EXPECT_EQ(Image.find("Channels"), std::string::npos) << "read-only";

  TComponent Copy(nullptr);
  propstream::ReadImage(Image, &Copy);
  propstream::ExpectSameStoredProperties(&Room, &Copy, Image);
  auto* Back = dynamic_cast<TMMMPEGFile*>(Copy.FindComponent("Mpeg1"));
  // Catches both a component that was not found and one of the wrong class, since dynamic_cast
  // gives null in either case.
  ASSERT_NE(Back, nullptr);
  EXPECT_EQ(Back->GetFileName(), File);
  EXPECT_EQ(Back->Frames(), Mpeg->Frames());
  // The link must lead to the converter inside Copy, not to the one of the same name in Room.
  EXPECT_EQ(Back->GetOutput(), Copy.FindComponent("Converter1"));
  EXPECT_EQ(Back->ChannelMode(), cmLeft);
}

}  // namespace
