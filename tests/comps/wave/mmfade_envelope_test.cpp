/*
 * Checks fade ramps over PCM blocks, the envelope point list and the streamed object list against
 * numbers worked out by hand. A small envelope view owns a point list and hands itself to it, so
 * the list can ask the view for its range. In the ramp tests the fade list carries index, position
 * and gains from one call to the next, so a block split must not disturb them. The streaming tests
 * write a list, rewind the stream and read it into a second list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wave/MMFade.h"
#include "wave/MMPCMSup.h"

namespace {

// The envelope control as the point list and the fade list see it.
class TTestEnvelope : public TMMEnvelopeView {
 public:
  TTestEnvelope() : FPoints(this) {}
  int32_t RangeMinX() const override { return MinX; }
  int32_t RangeMaxX() const override { return MaxX; }
  int32_t RangeMinY() const override { return 0; }
  int32_t RangeMaxY() const override { return 16384; }
  TMMEnvelopePointList* Points() override { return &FPoints; }
  int32_t PointCount() override { return FPoints.Count(); }
  void ResetPoints() override {
    // Walking backwards keeps the indexes still to visit valid after a deletion. The first and
    // last point stay, and with fewer than three points nothing is deleted.
    for (int32_t i = FPoints.Count() - 2; i >= 1; --i) FPoints.FreeAndDelete(i);
  }
  bool InsertPoint(TMMEnvelopePoint* Point, bool) override {
    int32_t i = 0;
    while (i < FPoints.Count() && FPoints.GetPoint(i)->X <= Point->X) ++i;
    // The list gets its own copy, so callers can pass points on the stack, as the tests do. The
    // loop above also steps over equal X values, so a new point lands behind those already at its
    // X.
    auto* p = new TMMEnvelopePoint;
    p->Assign(Point);
    FPoints.Insert(i, p);
    return true;
  }
  void ScalePoints(int32_t OldMinX, int32_t OldMaxX, int32_t, int32_t) override { Scaled = {OldMinX, OldMaxX}; }
  int32_t MinX = 0, MaxX = 1000;
  std::vector<int32_t> Scaled;

 private:
  // Declared last, so the range fields are set before the list receives the view's pointer and
  // still exist while the list is destroyed.
  TMMEnvelopePointList FPoints;
};

// With 16384 as unity, samples of 10000 show the gain directly: 5000 means 8192.
std::vector<int16_t> Ones(size_t frames) { return std::vector<int16_t>(frames * 2, 10000); }

// Silence to unity over 176400 bytes of 16-bit stereo: exactly linear, the same in one
// block as in odd pieces, and untouched after the last point.
TEST(MMFade, ExactRampAcrossBlockSplits) {
  WAVEFORMATEX fmt{};
  PcmMakeFormat(&fmt, 16, 2, 44100);
  auto start = [](TMMFadeList& f) {
    f.Clear();
    f.Add(TFadePoint{0, 0, 0, 0, 0});
    f.Add(TFadePoint{176400, 16384, 16384, 16384, 0});
    f.CurrentIndex = 1;
    f.CurrentPosition = 0;
    f.CurrentLeft = f.CurrentRight = 0;
  };
  TMMFadeList whole, pieces;
  start(whole);
  start(pieces);
  auto a = Ones(44100 + 1000), b = Ones(44100 + 1000);
  EXPECT_FALSE(PcmApplyFades(&fmt, a.data(), int32_t(a.size() * 2), &whole));
  size_t done = 0;
  for (size_t step : {4u, 1000u, 88200u, 6000u}) {
    size_t n = std::min(step * 4, b.size() * 2 - done);
    PcmApplyFades(&fmt, reinterpret_cast<char*>(b.data()) + done, int32_t(n), &pieces);
    done += n;
    if (done == 88200) {
      EXPECT_EQ(pieces.CurrentLeft, 8192);  // halfway, no jump
    }
  }
  PcmApplyFades(&fmt, reinterpret_cast<char*>(b.data()) + done, int32_t(b.size() * 2 - done), &pieces);
  EXPECT_EQ(a[0], 0);
  // Frame 22050 starts at byte 88200, half of 176400, so the gain is 8192 and 10000 becomes 5000.
  EXPECT_EQ(a[22050 * 2], 5000);  // a quarter of the way
  for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), 1) << i;
  for (size_t f = 44100; f < 45100; ++f) EXPECT_EQ(a[2 * f], 10000);
  EXPECT_EQ(whole.CurrentLeft, 16384);
  EXPECT_EQ(whole.CurrentPosition, 176400);  // bytes after the last point are not counted
}

TEST(MMFade, GainsSegmentsAndEnvelopes) {
  TMMFadeList f;
  f.Add(TFadePoint{1000, 0, 0, 0, 0});
  f.Add(TFadePoint{0, 16384, 0, 0, 0});
  f.Sort();
  EXPECT_EQ(f.GetGainAt(500), 8192);
  EXPECT_EQ(f.GetGainAt(-1), 0);
  // Past the last point the final slope goes on: 16384 falls by 16384 per 1000, so 1500 gives
  // 16384 - 24576 = -8192.
  EXPECT_EQ(f.GetGainAt(1500), -8192);

  // A first point after the position is ramped toward from the current gains; a
  // zero-length segment is skipped, so the next ramp starts from the gain reached.
  WAVEFORMATEX fmt{};
  PcmMakeFormat(&fmt, 8, 1, 8000);
  TMMFadeList z;
  z.Add(TFadePoint{4, 0, 0, 0, 0});
  z.Add(TFadePoint{4, 0, 16384, 0, 0});
  z.Add(TFadePoint{8, 0, 16384, 0, 0});
  z.CurrentLeft = 16384;
  std::vector<uint8_t> d(10, 228);
  PcmApplyFades(&fmt, d.data(), 10, &z);
  EXPECT_EQ(d[0], 228);
  EXPECT_LT(d[3], 228);
  // In 8-bit PCM 128 is silence, so 228 is an amplitude of 100. The first ramp reaches gain 0 at
  // byte 4, giving 128; the next climbs to 16384 over four bytes, so byte 5 has a quarter of the
  // gain: 128 + 25 = 153.
  EXPECT_EQ(d[4], 128);
  EXPECT_EQ(d[5], 153);

  TTestEnvelope env;
  TMMEnvelopePoint first;
  env.InsertPoint(&first, false);
  TMMEnvelopePoint last;
  last.SetPoint(1000, 16384, false);
  env.InsertPoint(&last, false);
  f.AssignToEnvelope(&env);
  EXPECT_EQ(env.PointCount(), 4);
  TMMFadeList back;
  back.AssignEnvelope(&env);
  EXPECT_EQ(back.Count(), 4);
  // The envelope's own point at 0 keeps index 0 and the fade at 0 follows it, which relies on
  // InsertPoint's order for equal X.
  EXPECT_EQ(back.GetFade(1).Position, 0);
  EXPECT_EQ(back.GetFade(1).Gain, 16384);
}

TEST(MMEnvelope, PointStreamRoundTripAndLimits) {
  TTestEnvelope env;
  env.MaxX = 2;  // at most three points fit the X range
  for (int i = 0; i < 5; ++i) {
    auto* p = new TMMEnvelopePoint;
    p->SetPoint(i, i * 10, true);
    env.Points()->Add(p);
  }
  TMemoryStream stream;
  env.Points()->WriteData(&stream);
  TTestEnvelope read;
  read.MaxX = 2;
  stream.SetPosition(0);
  read.Points()->ReadData(&stream);
  ASSERT_EQ(read.PointCount(), 3);
  EXPECT_EQ(read.Points()->GetPoint(2)->Y, 20);
  EXPECT_FALSE(read.Points()->GetPoint(0)->Selected);
  EXPECT_EQ(read.Scaled, (std::vector<int32_t>{0, 2}));

  TMemoryStream wrong;
  wrong.WriteBuffer("OBJ", 4);
  wrong.SetPosition(0);
  try {
    read.Points()->ReadData(&wrong);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Invalid Object stream");
  }
  EXPECT_EQ(read.PointCount(), 3);  // the points are kept
}

TEST(MMObjectList, GrowthStreamAndRegistry) {
  TObjectList list;
  std::vector<int32_t> caps;
  for (int i = 0; i < 17; ++i) {
    list.Add(nullptr);
    if (caps.empty() || caps.back() != list.Capacity()) caps.push_back(list.Capacity());
  }
  // Capacity grows at the 1st, 5th, 9th and 17th add, so 17 is the smallest count that shows the
  // step to 32.
  EXPECT_EQ(caps, (std::vector<int32_t>{4, 8, 16, 32}));
  list.Pack();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.Get(0), EListError);

  TObjectList points;
  for (int i = 0; i < 3; ++i) {
    auto* p = new TMMEnvelopePoint;
    p->SetPoint(i, -i, false);
    points.Add(p);
  }
  points.SetOwnsObjects(false);
  TMemoryStream stream;
  points.WriteData(&stream);
  stream.SetPosition(0);
  TObjectList read;
  read.ReadData(&stream);
  ASSERT_EQ(read.Count(), 3);
  EXPECT_FALSE(read.OwnsObjects());
  EXPECT_EQ(read.Get(2)->ClassName(), "TMMEnvelopePoint");
  EXPECT_EQ(static_cast<TMMEnvelopePoint*>(read.Get(2))->Y, -2);
  read.SetOwnsObjects(true);
  // Ownership was switched off only to see the flag survive the stream; both lists take it back so
  // that they free their points.
  points.SetOwnsObjects(true);

  TObjectList strangers;
  strangers.Add(&strangers);  // an object of a class nobody registered
  try {
    strangers.WriteData(&stream);
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Source Class <TObjectList> not registered");
  }
  strangers.Clear();  // leaves the object alone
  TObjectReadProc read2;
  EXPECT_THROW(CreateRegisteredObject("TNothing", read2), EClassNotFound);
  EXPECT_NE(FindRegisterRec("tmmenvelopepoint"), nullptr);
}

}  // namespace
