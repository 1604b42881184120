// The envelope editor: its points and their guards, the gestures of the mouse through
// the presentation (insert, delete, select, rubber band, drags with their limits and
// axis locks, the pointer confined), one change notice per drag, the handles as drawn,
// and the point list and fade list running against the real control.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "controls/MMEnvelpEdit.h"
#include "wave/MMFade.h"

namespace {

using ctltest::DrawingLockFree;
using ctltest::FormFixture;
using ctltest::Left;
// Key flags as the helpers take them: Move wants button and key in one mask (Left | Shift), while
// Click and Release take the key as an argument of its own.
constexpr uint32_t Shift = mmpresent::pmShift, Ctrl = mmpresent::pmControl;

// Gives the points as X, Y pairs in list order, so one comparison checks count, order and values
// together.
std::vector<std::pair<int32_t, int32_t>> PointsOf(TMMEnvelope* E) {
  std::vector<std::pair<int32_t, int32_t>> V;
  for (int32_t I = 0; I < E->PointCount(); ++I)
    V.emplace_back(E->Points()->GetPoint(I)->X, E->Points()->GetPoint(I)->Y);
  return V;
}

using TPoints = std::vector<std::pair<int32_t, int32_t>>;

// Drops the result of InsertPoint: a refused point shows only when the list is compared
// afterwards. With Interpolate the Y passed here does not count.
void Insert(TMMEnvelope* E, int32_t X, int32_t Y, bool Interpolate = false) {
  TMMEnvelopePoint P;
  P.SetPoint(X, Y, false);
  E->InsertPoint(&P, Interpolate);
}

// ---------------------------------------------------------------------------------
// Points without a window.

TEST(MMEnvelope, PointsKeepTheirOrderAndTheirEnds) {
  TObjectPtr<TMMEnvelope> E(new TMMEnvelope(nullptr));
  EXPECT_EQ(PointsOf(E.get()), (TPoints{{0, 500}, {1000, 500}})) << "two default points";
  TMMEnvelopePoint P;
  // 0 and 1000 are taken by the end points, -5 and 1200 lie outside the range; each must be
  // refused.
  for (int32_t X : {0, -5, 1000, 1200}) {
    P.SetPoint(X, 100, false);
    EXPECT_FALSE(E->InsertPoint(&P, false)) << X;
  }
  Insert(E.get(), 400, 900);
  P.SetPoint(400, 1, false);
  EXPECT_FALSE(E->InsertPoint(&P, false)) << "an X already taken";
  // The Y of 0 is replaced by the line from (0, 500) to (400, 900): halfway along, at 200, that is
  // 700.
  Insert(E.get(), 200, 0, true);
  EXPECT_EQ(PointsOf(E.get()), (TPoints{{0, 500}, {200, 700}, {400, 900}, {1000, 500}})) << "on the line";
  E->DeletePoint(0);
  E->DeletePoint(3);
  EXPECT_EQ(E->PointCount(), 4) << "the ends stay";
  // Sizes are held in 4..20 and odd ones go down to the next even one: 7 gives 6 and 11 gives 10.
  for (auto [Size, Want] : {std::pair{7, 6}, {30, 20}, {1, 4}, {11, 10}}) {
    E->SetPointSize(Size);
    EXPECT_EQ(E->PointSize(), Want) << Size;
  }
  // Only the X range changes, to twice its width, so 200 and 400 become 400 and 800 and the last
  // point moves to 2000, while each Y stays.
  E->SetRange(0, 2000, 0, 1000, 500);
  EXPECT_EQ(PointsOf(E.get()), (TPoints{{0, 500}, {400, 700}, {800, 900}, {2000, 500}}));
  // A first point that may not move cannot be selected either, so SelectAll passes over index 0.
  E->SetMoveFirstPoint(false);
  E->SelectAll(true);
  EXPECT_FALSE(E->IsSelected(0));
  EXPECT_TRUE(E->IsSelected(3));
  E->ResetPoints();
  EXPECT_EQ(PointsOf(E.get()), (TPoints{{0, 500}, {2000, 500}}));
}

// The guards for lists a stream may bring: any count, ends inside the range, steps of
// no width, ranges of no width.
TEST(MMEnvelope, ValuesAndScalingStayDefinedForAnyList) {
  TObjectPtr<TMMEnvelope> E(new TMMEnvelope(nullptr));
  // Fills the list directly and so goes round the checks of InsertPoint. Only this way can the
  // cases have no points, a single one, ends inside the range or a repeated X.
  auto Set = [&](const TPoints& Ps) {
    E->Points()->FreeAll();
    for (auto [X, Y] : Ps) {
      auto* P = new TMMEnvelopePoint;
      P->SetPoint(X, Y, false);
      E->Points()->Add(P);
    }
  };
  struct TCase {
    const char* Name;
    TPoints Ps;
    int32_t At, Want;
  };
  // On the line, 500 is halfway from 200 to 800, so 10 + 80 * 300 / 600 = 50. For the huge values
  // the difference in Y is 4294967295; times 999 / 1000 it is 4290672327 with the fraction
  // dropped, and added to INT32_MIN that gives 2143188679. Neither the difference nor the product
  // fits 32 bits, so this case fails if the interpolation is done in int32_t.
  const TCase Cases[] = {
      {"no points: the base line", {}, 300, 500},
      {"one point: its value", {{700, 42}}, 10, 42},
      {"before the first point", {{200, 10}, {800, 90}}, 100, 10},
      {"after the last point", {{200, 10}, {800, 90}}, 900, 90},
      {"on the line", {{200, 10}, {800, 90}}, 500, 50},
      {"at a step: its last point", {{0, 1}, {500, 7}, {500, 9}, {1000, 3}}, 500, 9},
      {"far outside the range", {{0, 1}, {1000, 3}}, INT32_MIN, 1},
      {"huge values", {{0, INT32_MIN}, {1000, INT32_MAX}}, 999, 2143188679},
  };
  for (const TCase& C : Cases) {
    Set(C.Ps);
    EXPECT_EQ(E->GetValueAt(C.At), C.Want) << C.Name;
  }
  Set({{0, 100}, {300, 400}, {1000, 700}});
  // Both old ranges have the width 0, by which scaling would divide. Every Y goes to the lower end
  // 0 and so does X, except that the last point still lands on the upper end, 1000.
  E->ScalePoints(5, 5, -3, -3);
  EXPECT_EQ(PointsOf(E.get()), (TPoints{{0, 0}, {0, 0}, {1000, 0}})) << "an old range of no width: the lower end";
}

TEST(MMEnvelope, TheFadeListAndTheStreamRunAgainstTheRealControl) {
  TObjectPtr<TMMEnvelope> E(new TMMEnvelope(nullptr));
  E->SetRange(0, 1000, 0, 32768, 16384);
  TMMFadeList Fades;
  Fades.Add(TFadePoint{0, 16384, 0, 0, 0});
  Fades.Add(TFadePoint{250, 8192, 0, 0, 0});
  Fades.Add(TFadePoint{1000, 0, 0, 0, 0});
  Fades.AssignToEnvelope(E.get());
  EXPECT_EQ(PointsOf(E.get()), (TPoints{{0, 16384}, {250, 8192}, {1000, 16384}}))
      << "points at the ends are refused, the ends keep the base line";
  TMMFadeList Back;
  Back.AssignEnvelope(E.get());
  // An ASSERT, because the lines below read index 1.
  ASSERT_EQ(Back.Count(), 3);
  EXPECT_EQ(Back.GetFade(1).Position, 250);
  EXPECT_EQ(Back.GetFade(1).Gain, 8192);

  // Written with its ranges, read into a control of other ranges: scaled into them, the
  // count limited by the X positions the reader has.
  TMemoryStream Stream;
  E->Points()->WriteData(&Stream);
  TObjectPtr<TMMEnvelope> R(new TMMEnvelope(nullptr));
  R->SetRange(0, 2000, 0, 1000, 500);
  Stream.SetPosition(0);
  R->Points()->ReadData(&Stream);
  EXPECT_EQ(PointsOf(R.get()), (TPoints{{0, 500}, {500, 250}, {2000, 500}}));
  TObjectPtr<TMMEnvelope> Small(new TMMEnvelope(nullptr));
  // A range of 0..1 has room for two different X only, so one of the three stored points has to
  // go.
  Small->SetRange(0, 1, 0, 1000, 500);
  Stream.SetPosition(0);
  Small->Points()->ReadData(&Stream);
  EXPECT_EQ(Small->PointCount(), 2);
}

// ---------------------------------------------------------------------------------
// Gestures.

struct TCounter {
  // Changes counts OnChange and Notices the calls to the observer; they are kept apart because a
  // drag must raise each of them exactly once.
  int32_t Changes = 0, Notices = 0, Begins = 0, Ends = 0;
  void Change(TObject*) { ++Changes; }
  void Notice(TObject*, void*) { ++Notices; }
  void Begin(TObject*) { ++Begins; }
  void End(TObject*) { ++Ends; }
};

// An editor on a form with four points at 0, 300, 600 and 1000, all at height 500, and every event
// wired to one counter. Tests name places in units of the envelope and turn them into pixels with
// Col and Row.
class EnvelopeMouse : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    E = new TMMEnvelope(Form);
    E->SetParent(Form);
    E->SetBounds(10, 10, 203, 103);  // 201 x 101 inner pixels: 5 units a column, 10 a row
    E->SetUseLocator(false);
    Insert(E, 300, 500);
    Insert(E, 600, 500);
    // Connected after the two inserts, so that setting up the points is not counted.
    E->OnChange = TNotifyEvent(&Count, &TCounter::Change);
    E->OnTrackBegin = TNotifyEvent(&Count, &TCounter::Begin);
    E->OnTrackEnd = TNotifyEvent(&Count, &TCounter::End);
    Observer.OnNotify = TMMObserverNotifyEvent(&Count, &TCounter::Notice);
    E->AddObserver(&Observer);
    vcltest::Pump();
  }
  // At 5 units a column and 10 a row, multiples of these fall exactly on a pixel.
  int32_t Col(int32_t X) { return E->PosToPixel(X); }
  int32_t Row(int32_t Y) { return E->PosToPixelY(Y); }
  TMMEnvelope* E = nullptr;
  TCounter Count;
  TMMObserver Observer;
};

TEST_F(EnvelopeMouse, DoubleClicksInsertAndDeleteButNeverTheEnds) {
  DoubleClick(E, Col(450), Row(900), Shift);
  EXPECT_EQ(PointsOf(E), (TPoints{{0, 500}, {300, 500}, {450, 500}, {600, 500}, {1000, 500}}))
      << "with Shift on the line, whatever the height";
  // Without Shift the height of the click counts. The new point has index 4, after 0, 300, 450 and
  // 600.
  DoubleClick(E, Col(800), Row(900));
  EXPECT_EQ(E->Points()->GetPoint(4)->Y, 900);
  // On an existing handle the double click deletes, taking the six points back to five.
  DoubleClick(E, Col(450), Row(500));
  EXPECT_EQ(E->PointCount(), 5);
  DoubleClick(E, Col(0), Row(500));
  DoubleClick(E, Col(1000), Row(500));
  EXPECT_EQ(E->PointCount(), 5);
  // Ends comes to 7 against 3 begins, so an OnTrackEnd handler cannot count on a matching
  // OnTrackBegin.
  EXPECT_EQ(Count.Begins, 3);
  EXPECT_EQ(Count.Ends, Count.Begins + 4) << "every release ends a gesture, but one after a point drag";
}

TEST_F(EnvelopeMouse, DragsStopOneUnitBeforeANeighbourAndLockTheirAxes) {
  const int32_t Changes = Count.Changes, Notices = Count.Notices;
  RECT Clip;
  Press(E, Col(300), Row(500));
  Move(E, Col(400), Row(500));
  // Read between press and release, as the pointer is confined only while the drag lasts.
  GetClipCursor(&Clip);
  const TPoint TopLeft = E->ClientToScreen(TPoint{1, 1});
  EXPECT_EQ(Clip.left, TopLeft.x) << "the pointer is kept inside the inner area";
  EXPECT_EQ(Clip.right, TopLeft.x + 201);
  EXPECT_EQ(Clip.bottom, TopLeft.y + 101);
  // Aims far past the neighbour at 600; the point must stop at 599, which keeps the X distinct and
  // in order.
  Move(E, Col(900), Row(500));
  Release(E, Col(900), Row(500));
  EXPECT_EQ(E->Points()->GetPoint(1)->X, 599);
  EXPECT_EQ(Count.Changes, Changes + 1) << "one change per drag";
  EXPECT_EQ(Count.Notices, Notices + 1);
  GetClipCursor(&Clip);
  const RECT Screen = mmpresent::Presentation().ScreenRect();
  EXPECT_EQ(Clip.right, Screen.right) << "freed at the release";

  // The list is now 0, 599, 600, 800, 1000, so the new point is index 3 in the checks below.
  Insert(E, 800, 500);
  Press(E, Col(800), Row(500));
  Move(E, Col(700), Row(800), Left | Shift);
  Release(E, Col(700), Row(800), Left, Shift);
  EXPECT_EQ(PointsOf(E)[3], std::make_pair(800, 800)) << "Shift: up and down only";
  Press(E, Col(800), Row(800));
  Move(E, Col(900), Row(200), Left | Ctrl);
  Release(E, Col(900), Row(200), Left, Ctrl);
  EXPECT_EQ(PointsOf(E)[3], std::make_pair(900, 800)) << "Ctrl: sideways only";

  // The end points move only up and down, also with others selected.
  Click(E, Col(0), Row(500));
  // Ctrl adds this point to the selection instead of replacing it, so the drag below moves both.
  Click(E, Col(599), Row(500), Left, Ctrl);
  // The pointer goes 200 to the right and 100 up. With an end point in the selection the sideways
  // part is dropped for both points, and each rises from 500 to 600.
  Drag(E, Col(0), Row(500), Col(200), Row(600));
  EXPECT_EQ(PointsOf(E)[0], std::make_pair(0, 600));
  EXPECT_EQ(PointsOf(E)[1], std::make_pair(599, 600));
}

TEST_F(EnvelopeMouse, ARubberBandSelectsThePointsInsideIt) {
  Drag(E, Col(250), Row(700), Col(650), Row(300));
  EXPECT_FALSE(E->IsSelected(0));
  EXPECT_TRUE(E->IsSelected(1));
  EXPECT_TRUE(E->IsSelected(2));
  EXPECT_FALSE(E->IsSelected(3));
  // A second band, with the right button, replaces the selection: it reaches only to 350, so the
  // point at 600 is dropped.
  Drag(E, Col(250), Row(700), Col(350), Row(300), mmpresent::pmRight);
  EXPECT_TRUE(E->IsSelected(1));
  EXPECT_FALSE(E->IsSelected(2));
  E->SetMoveFirstPoint(false);
  Click(E, Col(0), Row(500));
  EXPECT_TRUE(E->IsSelected(1)) << "a click on a first point that may not move does nothing";
}

// ---------------------------------------------------------------------------------
// Handles.

struct TOwnerDraw {
  bool Raise = false;
  // The cast is unchecked: the handler relies on the editor passing its DIB canvas.
  void Draw(TObject*, TCanvas* Canvas, const TRect& R, bool Selected) {
    if (Raise) throw Exception("drawing failed");
    auto* DIB = static_cast<TMMDIBCanvas*>(Canvas);
    DIB->SetDrawColor(Selected ? clFuchsia : clYellow);
    DIB->DIBFillRect(R);
  }
};

TEST_F(EnvelopeMouse, HandlesOfEveryKindAreDrawnWhereThePointsLie) {
  E->SetColor(clGray);
  E->SetPointColor(clWhite);
  E->SetLineColor(clBlue);
  E->SetSelectedColor(clRed);
  E->SetSelected(2, true);
  // Written as RRGGBB, the order in which At gives pixels; the TColor constants hold red in the
  // lowest byte.
  const uint32_t White = 0xFFFFFF, Blue = 0x0000FF, Red = 0xFF0000;
  auto I = Picture();
  const int32_t C1 = Col(300), C2 = Col(600), R = Row(500);
  EXPECT_EQ(At(I, E, C1, R), White);
  EXPECT_EQ(At(I, E, C1 - 3, R - 3), Blue) << "an unselected square is framed in the line colour";
  EXPECT_EQ(At(I, E, C1 + 3, R + 3), Blue);
  EXPECT_EQ(At(I, E, C1 + 2, R - 2), White);
  EXPECT_EQ(At(I, E, C2 - 3, R - 3), Red) << "a selected square is filled whole";
  EXPECT_EQ(At(I, E, C2 + 3, R + 3), Red);
  // One column past the handle, and two rows above the centre to miss the envelope's own line, so
  // the background shows.
  EXPECT_EQ(At(I, E, C2 + 4, R - 2), 0x808080u);

  E->SetKind(ekCircle);
  I = Picture();
  EXPECT_EQ(At(I, E, C1, R), White);
  EXPECT_EQ(At(I, E, C1 + 3, R), Blue) << "the ring in the line colour";
  EXPECT_EQ(At(I, E, C1 + 3, R + 3), 0x808080u) << "the corner of the square is outside the circle";
  EXPECT_EQ(At(I, E, C2, R), Red);
  EXPECT_EQ(At(I, E, C2 + 3, R), Red);

  TOwnerDraw Owner;
  E->OnDrawPoint = TMMEnvelopeDrawPoint(&Owner, &TOwnerDraw::Draw);
  E->SetKind(ekOwnerDraw);
  I = Picture();
  EXPECT_EQ(At(I, E, C1 + 3, R + 3), 0xFFFF00u);
  EXPECT_EQ(At(I, E, C2 - 3, R - 3), 0xFF00FFu);
  // A handler that raises: the exception goes on, the process-wide drawing lock does not
  // stay taken.
  Owner.Raise = true;
  // Redraw calls the handler before it returns, so the exception arrives here and not in a later
  // paint message.
  EXPECT_THROW(E->Redraw(), Exception);
  EXPECT_TRUE(DrawingLockFree());
  // Owner is a local that dies before the form does, and it would still raise; a later paint must
  // not reach it.
  E->OnDrawPoint = nullptr;
}

}  // namespace
