// The disc-format choice: its texts, the two buttons kept opposite, and its two pictures
// (a disc with its hole, a note on the audio disc, document lines on the data disc).
#include <gtest/gtest.h>

#include "cd/WriterSelect.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Localize.h"

TEST(WriterSelect, TextsButtonsAndPictures) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  TObjectPtr<TWriterFormatSelection> d(new TWriterFormatSelection(nullptr));
  EXPECT_EQ(d->Caption(), LoadLangStr(6723));
  EXPECT_EQ(d->lblMsg->Caption(), LoadLangStr(6724));
  EXPECT_EQ(d->radioDataCD->Caption(), LoadLangStr(6725));
  EXPECT_EQ(d->radioAudioCD->Caption(), LoadLangStr(6726));
  EXPECT_EQ(d->radioAudioCD->Tag(), 1);
  EXPECT_FALSE(d->GetAudioCD());
  EXPECT_TRUE(d->radioDataCD->Checked());
  d->SetAudioCD(true);
  EXPECT_TRUE(d->GetAudioCD());
  EXPECT_FALSE(d->radioDataCD->Checked());
  d->Show();
  const mmwindows::TImage image = vcltest::Picture(d.get());
  auto count = [&](TControl* Picture, uint32_t Rgb) {
    int n = 0;
    for (int y = Picture->Top(); y < Picture->Top() + Picture->Height() / 2; ++y)
      for (int x = Picture->Left(); x < Picture->Left() + Picture->Width(); ++x) n += image.At(x, y) == Rgb ? 1 : 0;
    return n;
  };
  for (TControl* p : {static_cast<TControl*>(d->imageDataCD), static_cast<TControl*>(d->imageAudioCD)}) {
    const int cx = p->Left() + p->Width() / 2, cy = p->Top() + p->Height() / 2;
    EXPECT_EQ(image.At(cx, cy), 0x404040u);       // the hole
    EXPECT_EQ(image.At(cx, cy + 20), 0xC8C8C8u);  // the disc
    EXPECT_GT(count(p, 0x0050A0u), 20);           // its mark in the upper half
  }
  // The two marks differ: a note is not three lines.
  EXPECT_NE(count(d->imageDataCD, 0x0050A0u), count(d->imageAudioCD, 0x0050A0u));
  d->Hide();
}
