// Reading the titles of a long list in the background: the list is there at once, named
// from the file names, and the workers' header reads are put in place by the main thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Global.h"
#include "TitleInfo.h"
#include "reg/VIRurerReg.h"
#include "rtl/Classes.h"
#include "wave/VIRurer.h"
#include "win/Paths.h"
#include "win/Threads.h"

namespace {

// The lines one fill listed, in one list. The workers only carry it; the main thread
// reads and changes it.
struct TFillTarget {
  TStrings* List = nullptr;
  int32_t Offset = 0;  // where the lines stand now from their place when listed
  // Entry id to place, built over the whole list once a line is not where it was listed;
  // an id that is not in it has left the list.
  std::unordered_map<int32_t, int32_t> Places;
  bool Mapped = false;
  // The entry ids of the lines not yet in place.
  std::unordered_set<int32_t> Unread;
};

struct TFillJob {
  std::shared_ptr<TFillTarget> Target;
  int32_t EntryID = -1;
  int32_t Place = -1;
  std::string File;
};

struct TFillResult {
  TFillJob Job;
  bool Read = false;
  TAudioFileInfo Info;
};

TFillResult ReadJob(TFillJob&& Job) {
  TFillResult result;
  result.Job = std::move(Job);
  try {
    result.Read = ReadTitleHeader(result.Job.File, result.Info);
  } catch (...) {
    result.Read = false;
  }
  return result;
}

class TFiller {
 public:
  std::mutex Lock;
  std::condition_variable Work;
  std::deque<TFillJob> Queue;
  std::vector<std::thread> Workers;
  bool Stopping = false;
  // Read lines waiting for the main thread, and whether a worker is handing them over.
  std::vector<TFillResult> Done;
  bool Delivering = false;
  std::atomic<int32_t> Running{0};
  // Main thread only.
  std::vector<std::shared_ptr<TFillTarget>> Targets;

  void Submit(std::vector<TFillJob>& Jobs) {
    if (Jobs.empty()) return;
    std::lock_guard<std::mutex> guard(Lock);
    if (Workers.empty()) {
      Stopping = false;
      const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
      for (unsigned i = 0; i < std::min(3u, cores / 2); ++i) {
        ++Running;
        Workers.emplace_back([this] {
          Run();
          --Running;
        });
      }
    }
    for (TFillJob& job : Jobs) Queue.push_back(std::move(job));
    Jobs.clear();
    Work.notify_all();
  }

  // Takes the queued jobs of List out of the workers' reach.
  std::vector<TFillJob> Withdraw(TStrings* List) {
    std::vector<TFillJob> out;
    std::lock_guard<std::mutex> guard(Lock);
    auto keep =
        std::stable_partition(Queue.begin(), Queue.end(), [&](const TFillJob& J) { return J.Target->List != List; });
    for (auto it = keep; it != Queue.end(); ++it) out.push_back(std::move(*it));
    Queue.erase(keep, Queue.end());
    return out;
  }

 private:
  void Run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(Lock);
        Work.wait(guard, [&] { return Stopping || !Queue.empty(); });
        if (Stopping) return;
      }
      // Each title's folder is looked through for its other spellings (an MPEG title's
      // seek table): read once while the queue lasts, not once per title.
      TFolderIndexScope folders;
      while (ReadRound()) {
      }
    }
  }

  // Reads for a while and hands over what was read; false once the queue is empty.
  bool ReadRound() {
    std::vector<TFillResult> results;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Stopping || Queue.empty()) return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      TFillJob job;
      {
        std::lock_guard<std::mutex> guard(Lock);
        if (Stopping || Queue.empty()) break;
        job = std::move(Queue.front());
        Queue.pop_front();
      }
      results.push_back(ReadJob(std::move(job)));
    }
    {
      std::lock_guard<std::mutex> guard(Lock);
      for (TFillResult& r : results) Done.push_back(std::move(r));
      if (Delivering) return true;
      Delivering = true;
    }
    // One worker at a time hands over what all have read, so the main thread puts
    // lines in place a few times a second however many workers read.
    for (;;) {
      std::vector<TFillResult> batch;
      {
        std::lock_guard<std::mutex> guard(Lock);
        if (Done.empty()) {
          Delivering = false;
          return true;
        }
        batch.swap(Done);
      }
      RunOnMainThread([&] { Apply(batch); });
    }
  }

 public:
  static int32_t Find(TFillTarget& Target, int32_t EntryID, int32_t Place) {
    TStrings* list = Target.List;
    const int32_t count = list->Count();
    auto at = [&](int32_t I) { return I >= 0 && I < count && ListLineEntryID(list->Strings(I)) == EntryID; };
    if (!Target.Mapped && at(Place + Target.Offset)) return Place + Target.Offset;
    for (int32_t pass = 0; pass < 2; ++pass) {
      if (Target.Mapped) {
        auto it = Target.Places.find(EntryID);
        if (it == Target.Places.end()) return -1;
        if (at(it->second)) return it->second;
        if (pass == 1) return -1;
      }
      Target.Places.clear();
      Target.Places.reserve(size_t(count));
      for (int32_t i = 0; i < count; ++i) Target.Places[ListLineEntryID(list->Strings(i))] = i;
      Target.Mapped = true;
    }
    return -1;
  }

  // On the main thread: each read line in place of the one listed; the lines of files
  // that hold no title leave their lists.
  void Apply(std::vector<TFillResult>& Results) {
    std::unordered_map<TStrings*, std::vector<int32_t>> gone;
    std::vector<TStrings*> updating;
    for (TFillResult& r : Results) {
      TFillTarget& target = *r.Job.Target;
      // A line read on the spot meanwhile, or of a list that was dropped, is in place.
      if (!target.Unread.erase(r.Job.EntryID) || !target.List) continue;
      const int32_t place = Find(target, r.Job.EntryID, r.Job.Place);
      if (place < 0) continue;
      if (std::find(updating.begin(), updating.end(), target.List) == updating.end()) {
        target.List->BeginUpdate();
        updating.push_back(target.List);
      }
      if (!r.Read) {
        // Logged as a title that could not be listed is at the load.
        CollectLogLine(r.Job.File);
        gone[target.List].push_back(place);
        continue;
      }
      TakeTitleTempo(r.Info);
      r.Info.EntryID = r.Job.EntryID;
      target.List->SetStrings(place, FileInfoToListLine(r.Info));
    }
    for (auto& [list, places] : gone) {
      std::sort(places.begin(), places.end());
      places.erase(std::unique(places.begin(), places.end()), places.end());
      for (auto it = places.rbegin(); it != places.rend(); ++it) list->Delete(*it);
      for (const auto& target : Targets) {
        if (target->List != list || !target->Mapped) continue;
        for (auto& [id, place] : target->Places)
          place -= int32_t(std::upper_bound(places.begin(), places.end(), place) - places.begin());
      }
    }
    for (TStrings* list : updating) list->EndUpdate();
    Targets.erase(std::remove_if(Targets.begin(), Targets.end(),
                                 [](const std::shared_ptr<TFillTarget>& T) { return T->Unread.empty(); }),
                  Targets.end());
  }
};

TFiller& Filler() {
  // Never freed: a worker may still be reading when the process ends.
  static TFiller* filler = new TFiller;
  return *filler;
}

struct TActiveFill {
  std::shared_ptr<TFillTarget> Target;
  std::vector<TFillJob> Jobs;
};
thread_local TActiveFill* ActiveFill = nullptr;

// Reads the jobs on this thread and puts them in place.
void ReadNow(std::vector<TFillJob>& Jobs) {
  std::vector<TFillResult> results;
  results.reserve(Jobs.size());
  for (TFillJob& job : Jobs) results.push_back(ReadJob(std::move(job)));
  Filler().Apply(results);
}

bool Unread(TStrings* List) {
  for (const auto& target : Filler().Targets)
    if (target->List == List && !target->Unread.empty()) return true;
  return false;
}

}  // namespace

TListFill::TListFill(TStrings* List) {
  if (ActiveFill || !List) return;
  if (!AudioFileClasses()) RegisterAudioFileClasses();
  ActiveFill = new TActiveFill;
  ActiveFill->Target = std::make_shared<TFillTarget>();
  ActiveFill->Target->List = List;
  FOwns = true;
}

TListFill::~TListFill() {
  if (!FOwns) return;
  std::unique_ptr<TActiveFill> fill(ActiveFill);
  ActiveFill = nullptr;
  if (fill->Jobs.empty()) return;
  for (const TFillJob& job : fill->Jobs) fill->Target->Unread.insert(job.EntryID);
  Filler().Targets.push_back(fill->Target);
  Filler().Submit(fill->Jobs);
}

bool ListFillActive(TStrings* List) { return ActiveFill && ActiveFill->Target->List == List; }

bool ListTitleForFill(TStrings* List, const std::string& File) {
  if (!ListFillActive(List)) return false;
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = File;
  ParseTitleFromFileName(File, info);
  const int32_t place = List->Add(FileInfoToListLine(info));
  ActiveFill->Jobs.push_back({ActiveFill->Target, info.EntryID, place, File});
  return true;
}

void CompleteListFill(TStrings* List) {
  if (!List || !Unread(List)) return;
  // This thread reads beside the workers, a few titles at a time, until none of the
  // list is queued (alone it would take as long as all of them together).
  TFiller& filler = Filler();
  TFolderIndexScope folders;
  for (;;) {
    std::vector<TFillJob> jobs;
    {
      std::lock_guard<std::mutex> guard(filler.Lock);
      for (auto it = filler.Queue.begin(); it != filler.Queue.end() && jobs.size() < 32;) {
        if (it->Target->List != List) {
          ++it;
          continue;
        }
        jobs.push_back(std::move(*it));
        it = filler.Queue.erase(it);
      }
    }
    if (jobs.empty()) break;
    ReadNow(jobs);
    RunPendingMainThreadCalls();
  }
  // What the workers hold comes in with their next hand-over.
  while (Unread(List))
    if (!RunPendingMainThreadCalls()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool ListTitleUnread(TStrings* List, int32_t EntryID) {
  for (const auto& target : Filler().Targets)
    if (target->List == List && target->Unread.count(EntryID)) return true;
  return false;
}

bool FillListLineNow(TStrings* List, int32_t Index) {
  if (!List || Index < 0 || Index >= List->Count()) return false;
  const std::string line = List->Strings(Index);
  const int32_t id = ListLineEntryID(line);
  for (const std::shared_ptr<TFillTarget>& target : Filler().Targets) {
    if (target->List != List || !target->Unread.count(id)) continue;
    TFillJob job;
    {
      TFiller& filler = Filler();
      std::lock_guard<std::mutex> guard(filler.Lock);
      auto it = std::find_if(filler.Queue.begin(), filler.Queue.end(),
                             [&](const TFillJob& J) { return J.Target == target && J.EntryID == id; });
      if (it != filler.Queue.end()) {
        job = std::move(*it);
        filler.Queue.erase(it);
      }
    }
    // A title a worker holds is read here too; whichever comes first is put in place.
    if (!job.Target) job = {target, id, Index - target->Offset, ListLineFileName(line)};
    std::vector<TFillJob> jobs;
    jobs.push_back(std::move(job));
    ReadNow(jobs);
    return Index < List->Count() && ListLineEntryID(List->Strings(Index)) == id;
  }
  return true;
}

void MoveListFill(TStrings* From, TStrings* To, int32_t Offset) {
  for (const auto& target : Filler().Targets) {
    if (target->List != From) continue;
    target->List = To;
    target->Offset += Offset;
    target->Mapped = false;
    target->Places.clear();
  }
}

void CancelListFill(TStrings* List) {
  if (!List) return;
  std::vector<TFillJob> jobs = Filler().Withdraw(List);
  for (const auto& target : Filler().Targets) {
    if (target->List != List) continue;
    target->List = nullptr;
    target->Unread.clear();
  }
  Filler().Targets.erase(std::remove_if(Filler().Targets.begin(), Filler().Targets.end(),
                                        [](const std::shared_ptr<TFillTarget>& T) { return T->Unread.empty(); }),
                         Filler().Targets.end());
}

// The titles not yet in place, in every list.
static int32_t ListFillPending() {
  int32_t count = 0;
  for (const auto& target : Filler().Targets) count += int32_t(target->Unread.size());
  return count;
}

bool WaitListFill(int32_t TimeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (ListFillPending() > 0) {
    if (RunPendingMainThreadCalls()) continue;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void StopListFill() {
  TFiller& filler = Filler();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> guard(filler.Lock);
    filler.Stopping = true;
    filler.Queue.clear();
    workers.swap(filler.Workers);
    filler.Work.notify_all();
  }
  for (const auto& target : filler.Targets) target->List = nullptr;
  // A worker may be handing lines over: it is served until it ends.
  while (filler.Running.load() > 0)
    if (!RunPendingMainThreadCalls()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (std::thread& worker : workers) worker.join();
  filler.Targets.clear();
}
