#pragma once
// The storage shared by the editing lists (cuts, markers, fade points): a growable array
// of records ordered by one position field, with the growth steps, index errors and the
// halving position search that all of them use. Add, Insert, Delete and Clear are
// bracketed by the change notification of TMMObject.
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/MMObj.h"
#include "rtl/Classes.h"

// The most records a list of fixed records may hold.
inline constexpr int32_t MaxRecordListSize = 134217727;

template <typename T, int32_t T::*Key>
class TMMRecordList : public TMMObject {
 public:
  ~TMMRecordList() override {
    OnChange.Clear();
    OnChanging.Clear();
    ClearRecords();
  }

  [[noreturn]] virtual void Error(int32_t Value) { throw EListError("List index out of bounds (%d)", Value); }

  int32_t Add(const T& Record) {
    Changing();
    const int32_t index = AppendRecord(Record);
    Changed();
    return index;
  }
  void Insert(int32_t Index, const T& Record) {
    if (Index < 0 || Index > FCount) Error(Index);
    Changing();
    InsertRecord(Index, Record);
    Changed();
  }
  void Delete(int32_t Index) {
    if (Index < 0 || Index >= FCount) Error(Index);
    Changing();
    DeleteRecord(Index);
    Changed();
  }
  virtual void Clear() {
    Changing();
    ClearRecords();
    Changed();
  }

  int32_t Count() const { return FCount; }
  void SetCount(int32_t NewCount) {
    if (NewCount < 0 || NewCount > MaxRecordListSize) Error(NewCount);
    if (NewCount > FCapacity) SetCapacity(NewCount);
    for (int32_t i = FCount; i < NewCount; ++i) FItems[size_t(i)] = T{};
    FCount = NewCount;
  }
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t NewCapacity) {
    if (NewCapacity < FCount || NewCapacity > MaxRecordListSize) Error(NewCapacity);
    if (NewCapacity == FCapacity) return;
    // The old records stay as they were when the new array cannot be had.
    try {
      FItems.resize(size_t(NewCapacity));
    } catch (const std::bad_alloc&) {
      OutOfMemoryError();
    }
    if (NewCapacity == 0) FItems.shrink_to_fit();
    FCapacity = NewCapacity;
  }

  // The index of the first record whose position lies after Pos (Count at or after the
  // last one, -1 for an empty list).
  int32_t IndexFromPos(int32_t Pos) const {
    if (FCount == 0) return -1;
    if (Pos >= FItems[size_t(FCount - 1)].*Key) return FCount;
    int32_t lo = 0, hi = FCount - 1, mid = hi / 2;
    while (lo < hi) {
      if (Pos >= FItems[size_t(mid)].*Key)
        lo = mid + 1;
      else
        hi = mid;
      mid = (lo + hi) / 2;
    }
    return mid;
  }

 protected:
  // Assign of an editing list: a list of the same class (TSame) or nil replaces the
  // records inside one update bracket, sorted by position at its end when Sorted; a source
  // of any other class goes to TMMObject's Assign.
  template <class TSame>
  void AssignList(TPersistent* Source, bool Sorted) {
    if (Source == this) return;
    const TMMRecordList* list = dynamic_cast<TSame*>(Source);
    if (Source && !list) {
      TMMObject::Assign(Source);
      return;
    }
    BeginUpdate();
    try {
      Clear();
      for (int32_t i = 0; list && i < list->FCount; ++i) Add(list->FItems[size_t(i)]);
      if (Sorted) SortRecords();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }

  virtual void Grow() {
    const int32_t delta = FCapacity > 8 ? 16 : FCapacity < 5 ? 4 : 8;
    SetCapacity(FCapacity + delta);
  }

  T& RecordAt(int32_t Index) {
    if (Index < 0 || Index >= FCount) Error(Index);
    return FItems[size_t(Index)];
  }
  const T& RecordAt(int32_t Index) const {
    if (Index < 0 || Index >= FCount) const_cast<TMMRecordList*>(this)->Error(Index);
    return FItems[size_t(Index)];
  }

  // The unnotified edits; Record may live in this list, so it is copied first.
  int32_t AppendRecord(const T& Record) {
    T copy = Record;
    if (FCount == FCapacity) Grow();
    FItems[size_t(FCount)] = std::move(copy);
    return FCount++;
  }
  void InsertRecord(int32_t Index, const T& Record) {
    if (Index < 0 || Index > FCount) Error(Index);
    T copy = Record;
    if (FCount == FCapacity) Grow();
    for (int32_t i = FCount; i > Index; --i) FItems[size_t(i)] = std::move(FItems[size_t(i - 1)]);
    FItems[size_t(Index)] = std::move(copy);
    ++FCount;
  }
  void DeleteRecord(int32_t Index) {
    if (Index < 0 || Index >= FCount) Error(Index);
    for (int32_t i = Index; i < FCount - 1; ++i) FItems[size_t(i)] = std::move(FItems[size_t(i + 1)]);
    --FCount;
    FItems[size_t(FCount)] = T{};
  }
  void ClearRecords() {
    FCount = 0;
    SetCapacity(0);
  }
  // Shell sort by position (gaps 1, 4, 13, ...): records of equal position may change order.
  void SortRecords() {
    int32_t h = 1;
    while (FCount / 9 >= h) h = 3 * h + 1;
    while (h > 0) {
      for (int32_t b = h; b < FCount; ++b) {
        T taken = std::move(FItems[size_t(b)]);
        int32_t j = b;
        while (j >= h && FItems[size_t(j - h)].*Key > taken.*Key) {
          FItems[size_t(j)] = std::move(FItems[size_t(j - h)]);
          j -= h;
        }
        FItems[size_t(j)] = std::move(taken);
      }
      h /= 3;
    }
  }

  std::vector<T> FItems;  // sized to the capacity
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};
