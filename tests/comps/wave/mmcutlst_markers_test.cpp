/*
 * Drives the cut list and the marker list through their public calls and checks the resulting
 * order, search results, errors and change notifications. Small builders make the records, and a
 * counter bound to both list events shows how many notifications an edit raises. The counter is
 * attached after a list has been filled, so its counts cover just the edits that follow. Plain Add
 * appends, while AddCut and AddMarker place an entry by its position, and several tests depend on
 * that difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wave/MMCutLst.h"
#include "wave/MMMrkLst.h"

namespace {

struct TCounter {
  int Changing = 0, Change = 0;
  void OnChanging(TObject*) { ++Changing; }
  void OnChange(TObject*) { ++Change; }
};

// The byte fields are four times the sample fields, so Cut(5, 5) starts at byte 20.
TCutRegion Cut(int32_t start, int32_t length) { return TCutRegion{start, start * 4, length, length * 4, 0}; }
TMarkerRecord Marker(int32_t offset, uint32_t id, const char* name = "") {
  TMarkerRecord m{};
  m.Offset = offset;
  m.ID = id;
  m.Name = name;
  return m;
}

TEST(MMCutList, SearchesAndRefusals) {
  TMMCutList list;
  EXPECT_EQ(list.IndexFromPos(5), -1);
  for (int32_t s : {100, 200, 300}) ASSERT_TRUE(list.AddCut(Cut(s, 10)));
  struct {
    // The index is the number of cuts starting at or before the position: 250 lies past 100 and
    // 200, giving 2. An empty list gives -1 instead of 0.
    int32_t pos, index;
  } index[] = {{50, 0}, {100, 1}, {250, 2}, {300, 3}, {1000, 3}};
  for (auto& c : index) EXPECT_EQ(list.IndexFromPos(c.pos), c.index) << c.pos;

  TMMCutList two;
  two.AddCut(Cut(100, 50));
  two.AddCut(Cut(200, 10));
  struct {
    // A region's end is exclusive: 100 + 50 makes 149 the last position inside the first cut, and
    // 150 belongs to none.
    int32_t pos, cut;
  } find[] = {{149, 0}, {150, -1}, {209, 1}, {99, -1}, {100, 0}};
  for (auto& c : find) EXPECT_EQ(two.FindCut(c.pos), c.cut) << c.pos;

  EXPECT_FALSE(two.AddCut(Cut(120, 5)));  // starts inside a region
  EXPECT_EQ(two.Count(), 2);
  EXPECT_TRUE(two.AddCut(Cut(90, 50)));  // overlaps the next one: accepted
  EXPECT_EQ(two.GetCut(0).Start, 90);
  TMMCutList empty;
  EXPECT_TRUE(empty.AddCut(Cut(10, 0)));
  EXPECT_TRUE(empty.AddCut(Cut(10, 5)));  // a zero-length region contains nothing
}

TEST(MMCutList, GrowthErrorsAndNotification) {
  TMMCutList list;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 49; ++i) {
    list.Add(Cut(i, 1));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Capacity doubles up to 32, then grows by 16. The 49th cut is the one that exceeds 48 and
  // forces 64.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 16, 32, 48, 64}));
  try {
    list.GetCut(list.Count());
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (49)");
  }
  EXPECT_THROW(list.SetCapacity(134217728), EListError);
  EXPECT_THROW(list.SetCount(-1), EListError);

  TCounter c;
  list.OnChanging = TNotifyEvent(&c, &TCounter::OnChanging);
  list.OnChange = TNotifyEvent(&c, &TCounter::OnChange);
  list.Assign(nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(c.Changing, 1);
  EXPECT_EQ(c.Change, 1);
  // The index is 0 either way. The AddCut inside it runs before SetCutRange is entered, so the
  // emptied list already holds the cut to be changed.
  list.SetCutRange(0 + (list.AddCut(Cut(5, 5)) ? 0 : 0), 7, 3);
  EXPECT_EQ(list.GetCut(0).Start, 7);
  // Still 5 * 4 from the builder, not 7 * 4.
  EXPECT_EQ(list.GetCut(0).StartBytes, 20);  // the byte fields stay
}

TEST(MMMarkerList, OrderSearchAndLinks) {
  TMMMarkerList list;
  EXPECT_EQ(list.FindMarker(5), -1);
  list.AddMarker(Marker(500, 1, "first"));
  list.AddMarker(Marker(100, 2));
  list.AddMarker(Marker(500, 3, "second"));
  EXPECT_EQ(list.GetMarker(0).Offset, 100);
  EXPECT_EQ(list.GetMarker(1).Name, "first");
  EXPECT_EQ(list.GetMarker(2).Name, "second");

  TMMMarkerList three;
  for (int32_t o : {100, 300, 300}) three.AddMarker(Marker(o, uint32_t(o)));
  // Among equal offsets the last one is found; a position between markers gives -1.
  EXPECT_EQ(three.FindMarker(300), 2);
  EXPECT_EQ(three.FindMarker(200), -1);
  EXPECT_EQ(three.FindMarker(100), 0);

  TMMMarkerList moved;
  for (int32_t o : {100, 200, 300}) moved.AddMarker(Marker(o, uint32_t(o)));
  TCounter c;
  moved.OnChanging = TNotifyEvent(&c, &TCounter::OnChanging);
  moved.OnChange = TNotifyEvent(&c, &TCounter::OnChange);
  // Moving 100 to 250 carries the marker past 200 to index 1, yet it counts as one change.
  moved.SetPosition(0, 250);
  EXPECT_EQ((std::vector<int32_t>{moved.GetMarker(0).Offset, moved.GetMarker(1).Offset, moved.GetMarker(2).Offset}),
            (std::vector<int32_t>{200, 250, 300}));
  EXPECT_EQ(c.Changing, 1);
  EXPECT_EQ(c.Change, 1);

  // Links go by ID, which equals the offset here, so 300 names the marker at index 2.
  moved.GetMarker(0).NextID = 300;
  EXPECT_EQ(moved.IndexOfLinked(0), 2);
  moved.Delete(2);
  EXPECT_EQ(moved.IndexOfLinked(0), -1);  // the linked marker is gone
  EXPECT_THROW(moved.IndexOfLinked(5), EListError);

  // A shell sort of many markers keeps equal offsets stable enough to be ordered.
  TMMMarkerList many;
  // Offsets arrive out of order (0, 37, 74, 10, ...) and Add leaves them so until Sort.
  for (int i = 0; i < 100; ++i) many.Add(Marker((i * 37) % 101, uint32_t(i + 1)));
  many.Sort();
  for (int i = 1; i < many.Count(); ++i) EXPECT_LE(many.GetMarker(i - 1).Offset, many.GetMarker(i).Offset);
  for (int i = 0; i < 50; ++i) {
    uint32_t id = many.NewMarkerId();
    EXPECT_GT(int32_t(id), 0);
    for (int k = 0; k < many.Count(); ++k) EXPECT_NE(many.GetMarker(k).ID, id);
  }
}

TEST(MMMarkerList, AssignCopiesAListOfItsOwnClassAsOneChange) {
  // Markers are sorted by the copy; cuts keep the order they had.
  TMMMarkerList markers;
  for (int32_t o : {300, 100, 200}) markers.Add(Marker(o, uint32_t(o)));
  TMMMarkerList list;
  list.AddMarker(Marker(5, 9));
  TCounter c;
  list.OnChanging = TNotifyEvent(&c, &TCounter::OnChanging);
  list.OnChange = TNotifyEvent(&c, &TCounter::OnChange);
  list.Assign(&markers);
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.GetMarker(i).ID, uint32_t(100 * (i + 1))) << i;
  EXPECT_EQ(markers.GetMarker(0).Offset, 300);  // the source stays as it was
  EXPECT_EQ(c.Changing, 1);
  EXPECT_EQ(c.Change, 1);
  // Assigning a list to itself keeps its markers and raises no notification.
  list.Assign(&list);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(c.Change, 1);

  TMMCutList cuts;
  for (int32_t s : {300, 100}) cuts.Add(Cut(s, 5));
  TMMCutList copy;
  copy.Assign(&cuts);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.GetCut(0).Start, 300);
  EXPECT_EQ(copy.GetCut(1).Start, 100);
  // A list of another class is refused, the list left as it was.
  EXPECT_THROW(copy.Assign(&list), EConvertError);
  EXPECT_EQ(copy.Count(), 2);
}

}  // namespace
