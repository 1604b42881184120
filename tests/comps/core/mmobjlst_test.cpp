/*
 * Tests the object list on two sides: who frees the items and which calls send notices, then how
 * the list stores its objects with a form. Ownership is measured with a global count of live test
 * objects, notices with a counter hooked to both list events. For storage, a fake filer catches
 * the two stream procedures that the list defines, and the test calls them itself on a memory
 * stream.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/MMObjLst.h"
#include "wave/MMEnvelp.h"

namespace {

// Number of TCounted objects now alive. It is shared by the whole file, so a test that uses it
// resets it first.
int Alive = 0;

class TCounted : public TObject {
 public:
  TCounted() { ++Alive; }
  ~TCounted() override { --Alive; }
};

struct TCounter {
  int Changing = 0, Change = 0;
  void OnChanging(TObject*) { ++Changing; }
  void OnChange(TObject*) { ++Change; }
  // The events keep a pointer to this counter, so it has to stay in place for as long as the
  // object can fire.
  void Watch(TMMObject& Object) {
    Object.OnChanging = TNotifyEvent(this, &TCounter::OnChanging);
    Object.OnChange = TNotifyEvent(this, &TCounter::OnChange);
  }
};

// Records what a list defines for the form and keeps its stream procedures.
class TRecordingFiler : public TFiler {
 public:
  TRecordingFiler() : TFiler(nullptr) {}
  void DefineProperty(const std::string&, TReaderProc, TWriterProc, bool) override {}
  void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                            bool HasData) override {
    // Appends rather than assigns, so a second or unexpected property would show up in the name
    // comparison.
    Names += Name;
    Stored = HasData;
    Read = ReadData;
    Write = WriteData;
  }
  std::string Names;
  bool Stored = false;
  TStreamProc Read, Write;
};

class TFormList : public TObjectList {
 public:
  using TObjectList::DefineProperties;
};

TEST(MMObjectList, OwnershipErrorsAndNotices) {
  Alive = 0;
  TObjectList list;
  TCounter c;
  c.Watch(list);
  for (int i = 0; i < 3; ++i) list.Add(new TCounted);
  EXPECT_EQ(c.Changing, 3);
  EXPECT_EQ(c.Change, 3);

  // Index errors name the index and change nothing.
  for (int32_t bad : {-1, 4}) {
    try {
      list.Insert(bad, nullptr);
      FAIL() << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  // Index 3 equals Count and so lies just past the last item; Put can only replace an existing
  // one.
  EXPECT_THROW(list.Put(3, nullptr), EListError);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(c.Change, 3);

  // Put overwrites silently; AddList is one bracket and shares the items.
  TObject* first = list.Get(0);
  list.Put(0, first);
  TObjectList more;
  // The objects already belong to list; a second owner would free them again.
  more.SetOwnsObjects(false);
  more.Add(first);
  more.Add(list.Get(1));
  list.AddList(&more);
  // Three Add calls plus one AddList make 4, so Put added nothing and the two items of AddList
  // shared one notice.
  EXPECT_EQ(c.Change, 4);
  EXPECT_EQ(list.Count(), 5);
  // Removes the two shared entries from the end, so that index 3 is still valid for the second
  // call. The objects themselves stay alive, as the count of 3 below confirms.
  list.Delete(4);
  list.Delete(3);

  // Clear leaves the objects alive; FreeAll frees them.
  TObjectList keeper;
  // keeper holds the pointers without owning them, because list.Clear drops its own and the
  // objects could not be reached afterwards.
  keeper.SetOwnsObjects(false);
  keeper.AddList(&list);
  list.Clear();
  EXPECT_EQ(Alive, 3);
  EXPECT_EQ(list.Capacity(), 0);
  keeper.SetOwnsObjects(true);
  keeper.FreeAll();
  EXPECT_EQ(Alive, 0);
  EXPECT_EQ(keeper.Count(), 0);

  // An empty list that still holds places tells nobody when cleared.
  list.Add(nullptr);
  // Pack drops the null entry but keeps the allocated places, which gives the wanted state: Count
  // 0 with Capacity above 0.
  list.Pack();
  ASSERT_EQ(list.Count(), 0);
  ASSERT_GT(list.Capacity(), 0);
  // Copies the numbers only; the events still go to c.
  const TCounter before = c;
  list.Clear();
  EXPECT_EQ(c.Change, before.Change);
  EXPECT_EQ(c.Changing, before.Changing);
}

TEST(MMObjectList, ObjectContainerIsStoredOnlyWithObjects) {
  TFormList list;
  TRecordingFiler empty;
  list.DefineProperties(&empty);
  EXPECT_EQ(empty.Names, "ObjectContainer");
  EXPECT_FALSE(empty.Stored);

  // The envelope point is the streamable class at hand.
  list.Add(new TMMEnvelopePoint);
  list.Add(new TMMEnvelopePoint);
  TRecordingFiler filer;
  list.DefineProperties(&filer);
  EXPECT_TRUE(filer.Stored);
  TMemoryStream stream;
  filer.Write(&stream);

  TFormList back;
  TRecordingFiler reader;
  back.DefineProperties(&reader);
  stream.SetPosition(0);
  reader.Read(&stream);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Get(1)->ClassName(), "TMMEnvelopePoint");
  // Reading has to consume exactly what was written, or data that follows in a form stream would
  // be misread.
  EXPECT_EQ(stream.Position(), stream.Size());
}

}  // namespace
