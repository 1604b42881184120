// The options dialog's compression list over the codec library's encoder: the formats it
// offers for CD audio, the stored one preselected, and the chosen one stored on OK.
#include <gtest/gtest.h>

#include "OptionsTestSupport.h"
#include "mpeg/dll/QuilletDLL.h"

namespace {

using namespace optionstest;

class OptionsEncoder : public TOptionsTest {
 protected:
  void SetUp() override {
    TOptionsTest::SetUp();
    ASSERT_TRUE(LoadMP3EncoderDLL());
    ASSERT_TRUE(MP3EncoderBound);
    EncoderFormat = std::make_unique<TEncoderFormat>(TEncoderFormat{44100, 2, 128000});
  }
  void TearDown() override {
    EncoderFormat.reset();
    TOptionsTest::TearDown();
  }
};

TEST_F(OptionsEncoder, TheEncodersFormatsWithTheStoredOneChosen) {
  TOptionForm& f = Open();
  EXPECT_TRUE(f.ckbInternalCodec->Enabled());
  EXPECT_EQ(Items(f.comboFormatTag), std::vector<std::string>{"MPEG Layer-3"});
  std::vector<std::string> formats = Items(f.comboFormats);
  ASSERT_GT(formats.size(), 2u);
  EXPECT_EQ(f.comboFormats->Text(), "128 kBit/sek., 44100 Hz, Stereo");
  auto other = std::find(formats.begin(), formats.end(), "192 kBit/sek., 44100 Hz, Stereo");
  ASSERT_NE(other, formats.end());
  Pick(f.comboFormats, int32_t(other - formats.begin()));
  Close(mrOk);
  EXPECT_EQ(EncoderFormat->BitRate, 192000);
  EXPECT_EQ(EncoderFormat->SampleRate, 44100);
  EXPECT_EQ(EncoderFormat->Channels, 2);
}

TEST_F(OptionsEncoder, AStoredFormatTheEncoderDoesNotOfferSelectsTheFirst) {
  EncoderFormat->BitRate = 123456;
  TOptionForm& f = Open();
  EXPECT_EQ(f.comboFormats->ItemIndex(), 0);
  // Without the internal encoder the codec manager's formats are offered, and the
  // encoder's format stays.
  f.ckbInternalCodec->SetChecked(false);
  EXPECT_EQ(f.comboFormatTag->Items()->Count(), 3);
  Close(mrOk);
  EXPECT_EQ(EncoderFormat->BitRate, 123456);
  EXPECT_FALSE(AppSettings.CDAInternalCodec);
}

}  // namespace
