// The recording events as the progress window shows them, and the writer thread's events
// reaching the window thread.
#include <gtest/gtest.h>

#include "cd/RipperWriter.h"

namespace {

// One event with its expected result. Counters are listed as track, track blocks, track done, disc
// blocks and disc done. A gauge of -1 means the event gives no figure for it, and Layout Keep
// means it asks for no other layout.
struct TEventRow {
  const char* Name;
  int32_t Event;
  std::vector<intptr_t> Values;
  TWriterCounters Before;
  TWriterCounters After;
  std::string Caption, Message1, Message2;
  int32_t Gauge1, Gauge2;
  TWriterLayout Layout;
  bool Hide;
};

// All five counters are compared, so an event that disturbs one it should leave alone fails as
// well.
bool SameCounters(const TWriterCounters& A, const TWriterCounters& B) {
  return A.Track == B.Track && A.TrackBlocks == B.TrackBlocks && A.TrackDone == B.TrackDone &&
         A.DiscBlocks == B.DiscBlocks && A.DiscDone == B.DiscDone;
}

// Begin events store the new block total and reset the track's count, while progress events add
// their second value to both the track's and the disc's count. In the capped row 800 + 500 gives
// 1300 of 900: the message shows the true sum and the gauge stops at 100. A disc total of 0 gives
// gauge 0 rather than a division by zero.
TEST(WriterEvents, EachEventGivesItsCaptionMessagesGaugesAndLayout) {
  using L = TWriterLayout;
  const std::string rec = "Record Disc Progress", busy = "Operation In Progress", status = "Disc Completion Status...";
  // clang-format off
  const TEventRow rows[] = {
      {"closing begins", 2, {}, {}, {}, rec, "Closing Session/Disc... Please Wait...", "", 100, -1, L::Keep, false},
      {"closing ends", 3, {}, {}, {}, "", "", "", -1, -1, L::Keep, true},
      {"compilation ends", 44, {}, {}, {}, "", "", "", -1, -1, L::Keep, true},
      {"erasing", 4, {}, {}, {}, busy, "Erasing Disc... Please Wait...", "", -1, -1, L::Small, false},
      {"lead-in begins", 20, {2, 6750}, {3, 10, 5, 1000, 40}, {3, 6750, 0, 1000, 40}, rec, "Writing TOC (0 of 6750)",
       status, 0, 0, L::TwoLines, false},
      {"lead-in progress", 21, {2, 675}, {0, 6750, 0, 20000, 0}, {0, 6750, 675, 20000, 675}, rec,
       "Writing TOC (675 of 6750)", status, 10, 3, L::Keep, false},
      {"lead-out progress", 21, {1, 50}, {2, 100, 0, 200, 150}, {2, 100, 50, 200, 200}, rec,
       "Writing Track 2 (50 of 100)", status, 50, 100, L::Keep, false},
      {"track begins", 25, {3, 900}, {2, 100, 100, 2000, 1000}, {3, 900, 0, 2000, 1000}, rec,
       "Writing Track 3 (0 of 900)", status, 0, 50, L::TwoLines, false},
      {"track progress capped", 26, {3, 500}, {3, 900, 800, 1000, 900}, {3, 900, 1300, 1000, 1400}, rec,
       "Writing Track 3 (1300 of 900)", status, 100, 100, L::Keep, false},
      {"no disc total yet", 26, {1, 10}, {1, 100, 0, 0, 0}, {1, 100, 10, 0, 10}, rec, "Writing Track 1 (10 of 100)",
       status, 10, 0, L::Keep, false},
      {"flush begins", 30, {}, {}, {}, rec, "Closing Disc... Please Wait...", status, 100, -1, L::Keep, false},
      {"flush ends", 31, {}, {}, {}, rec, "Closing Disc... Please Wait...", status, 100, 100, L::Keep, true},
      {"ISO image begins", 32, {400}, {1, 5, 5, 0, 0}, {1, 400, 0, 0, 0}, rec, "Writing Data Track (0 of 400)", "", 0,
       -1, L::OneLine, false},
      {"ISO image progress", 33, {100}, {1, 400, 100, 0, 0}, {1, 400, 200, 0, 0}, rec,
       "Disc Completion Status... (200 of 400)", "", 50, -1, L::Keep, false},
      {"ISO image ends", 34, {}, {1, 400, 400, 0, 0}, {1, 400, 400, 0, 0}, rec,
       "Disc Completion Status... (400 of 400)", "", 100, -1, L::Keep, true},
      {"import begins", 40, {}, {}, {}, busy, "Importing Previous Session... Please Wait...", "", -1, -1, L::Small,
       false},
      {"compilation begins", 43, {}, {}, {}, busy, "Compiling Cuesheet... Please Wait...", "", -1, -1, L::Small, false},
  };
  // clang-format on
  for (const TEventRow& r : rows) {
    // The handler changes the counters it is given, so it works on a copy and the table row stays
    // as written.
    TWriterCounters c = r.Before;
    TWriterProgressView v = HandleWriterEvent(r.Event, r.Values.data(), int32_t(r.Values.size()), c, false);
    EXPECT_TRUE(v.Changed) << r.Name;
    EXPECT_TRUE(SameCounters(c, r.After)) << r.Name;
    EXPECT_EQ(v.Caption, r.Caption) << r.Name;
    EXPECT_EQ(v.Message1, r.Message1) << r.Name;
    EXPECT_EQ(v.Message2, r.Message2) << r.Name;
    EXPECT_EQ(v.Gauge1, r.Gauge1) << r.Name;
    EXPECT_EQ(v.Gauge2, r.Gauge2) << r.Name;
    EXPECT_EQ(v.Layout, r.Layout) << r.Name;
    EXPECT_EQ(v.Hide, r.Hide) << r.Name;
  }
  // The erase animates; an ISO image whose session is closed afterwards keeps the window.
  TWriterCounters c;
  // Events that carry no values may come with a null pointer and a count of 0.
  EXPECT_TRUE(HandleWriterEvent(4, nullptr, 0, c, false).Animate);
  EXPECT_FALSE(HandleWriterEvent(34, nullptr, 0, c, true).Hide);
  // Other events change nothing.
  for (int32_t e : {0, 1, 6, 12, 15, 18, 41, 45, 99}) {
    // Five different nonzero counters make a reset, an addition or a swap visible.
    TWriterCounters before{1, 2, 3, 4, 5}, after = before;
    intptr_t values[2] = {7, 8};
    EXPECT_FALSE(HandleWriterEvent(e, values, 2, after, false).Changed) << e;
    EXPECT_TRUE(SameCounters(before, after)) << e;
  }
}

// The writer thread posts its progress and sends the other events, so a progress message can
// still wait in the queue when the window has been hidden at the end of a run.
TEST(WriterEvents, AProgressQueuedBeforeTheEndDoesNotShowTheWindowAgain) {
  // Shows and hides go into one list in the order they arrive, so its last entry tells whether the
  // window would be up or hidden.
  struct TLog : TWriterProgressSink {
    std::vector<std::string> Shown;
    void ShowWriterProgress(const TWriterProgressView& View) override { Shown.push_back(View.Message1); }
    void HideWriterProgress() override { Shown.push_back("hidden"); }
  } log;
  TWriterRunner runner(&log);
  // Calls the callback directly, with the runner's address as the user value. This happens on the
  // test's own thread, so a sent message is handled before the call returns while a posted one
  // waits for pump. The copy into the record checks no bounds, so keep the value lists short.
  auto event = [&](int32_t Code, std::vector<intptr_t> Values) {
    CDREventRecord e{Code, int32_t(Values.size()), {}};
    std::copy(Values.begin(), Values.end(), e.Values);
    TWriterRunner::EventCallback(reinterpret_cast<intptr_t>(&runner), &e);
  };
  // PeekMessage returns false on an empty queue, which ends the loop; GetMessage would block
  // there.
  auto pump = [] {
    for (MSG m; PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);) DispatchMessage(&m);
  };
  // These are the events whose view asks for the window to be hidden: the end of closing, of the
  // flush and of the compilation.
  for (int32_t end : {3, 31, 44}) {
    log.Shown.clear();
    event(20, {0, 100});
    event(21, {2, 50});  // posted
    event(end, {});      // sent: hides at once
    // The progress posted before the end event is delivered here, after the hide. It has to be
    // dropped, or its message would become the last entry.
    pump();
    EXPECT_EQ(log.Shown.back(), "hidden") << end;
    // Progress that comes after the end shows the window as before.
    event(21, {2, 10});
    pump();
    // Dropping must be limited to progress posted before the end; a runner that went on ignoring
    // it would leave "hidden" last.
    EXPECT_NE(log.Shown.back(), "hidden") << end;
  }
  // A run that ends without an end event (a cancelled one) is hidden by its caller, and
  // its last progress, posted but not yet served, stays away too.
  log.Shown.clear();
  event(21, {2, 20});
  runner.HideProgress();
  pump();
  // The whole list is compared, not just its end: one hide, with no progress before or after it.
  EXPECT_EQ(log.Shown, std::vector<std::string>{"hidden"});
}

TEST(WriterDiscStatus, StatusTextsAndButtonsByDiscModeAndList) {
  struct TRow {
    const char* Name;
    bool Present;
    DiscStatusRecord Status;
    bool Dao, Tao, Audio;
    int32_t Lines;
    std::string Text;
    bool Write, Erase;
  } rows[] = {
      {"no disc", false, {}, true, true, true, 3, "No Disc", false, false},
      {"blank CD-R, audio", true, {0, 0, 0}, true, true, true, 3, "Empty Disc", true, false},
      {"blank CD-RW, audio", true, {1, 0, 0}, true, true, true, 3, "Empty Disc (R/W)", true, true},
      {"audio without disc-at-once", true, {0, 0, 0}, false, true, true, 3, "Empty Disc", false, false},
      {"audio with an empty list", true, {0, 0, 0}, true, true, true, 0, "Empty Disc", false, false},
      {"appendable, audio", true, {0, 1, 1}, true, true, true, 3, "Writable", false, false},
      {"appendable, data", true, {0, 1, 1}, true, true, false, 3, "Writable", true, false},
      {"data without track-at-once", true, {0, 1, 1}, true, false, false, 3, "Writable", false, false},
      {"complete CD-RW, data", true, {1, 2, 2}, true, true, false, 3, "Unwritable", false, true},
      {"unknown", true, {9, 255, 255}, true, true, false, 3, "Unknown", false, false},
  };
  for (const TRow& r : rows) {
    // A null status stands for an empty drive. Writing audio needs a blank disc, disc-at-once and
    // at least one list line; the appendable disc takes data if track-at-once is there. Erasing
    // depends on the disc being rewritable and not on its contents, so the blank and the complete
    // CD-RW both allow it.
    TDiscStatusView v = DiscStatusView(r.Present ? &r.Status : nullptr, r.Dao, r.Tao, r.Audio, r.Lines);
    EXPECT_EQ(v.Text, r.Text) << r.Name;
    EXPECT_EQ(v.WriteEnabled, r.Write) << r.Name;
    // The test button is expected to follow the write button in each row.
    EXPECT_EQ(v.TestEnabled, r.Write) << r.Name;
    EXPECT_EQ(v.EraseEnabled, r.Erase) << r.Name;
  }
}

TEST(WriterDiscStatus, UsageOfAudioAndDataDiscs) {
  // 74 minutes fill the scale; 81 minutes count as 79:59.999 (79:59:74, block 359849).
  EXPECT_EQ(AudioUsagePercent(74 * 60000 + 2000), 100);
  // The result is not capped at 100, unlike the data figure: 359849 * 100 / 333000 is 108. The
  // scale of 333000 blocks is 74 x 60 x 75.
  EXPECT_EQ(AudioUsagePercent(81 * 60000), 359849 * 100 / 333000);
  EXPECT_EQ(AudioUsagePercent(80 * 60000 - 1), AudioUsagePercent(81 * 60000));
  // Time 0 lies 150 blocks before block 0, yet the result is 0 and not negative.
  EXPECT_EQ(AudioUsagePercent(0), 0);
  // One byte short of the full size already gives 100, so this percentage is rounded, not cut.
  // Twice the size stays at 100.
  EXPECT_EQ(DataUsagePercent(681574399), 100);
  EXPECT_EQ(DataUsagePercent(681574400), 100);
  EXPECT_EQ(DataUsagePercent(681574400LL * 2), 100);
  EXPECT_EQ(DataUsagePercent(340787200), 50);
  // Two seconds before the first file, the gap's whole seconds before the others.
  EXPECT_EQ(AudioRunningMs({60000, 30000, 1000}, 150), 60000 + 2000 + 30000 + 2000 + 1000 + 2000);
  // A gap of 100 frames is 1.33 s and counts as 1 s. The two seconds before the first file do not
  // depend on the gap, as the next line shows with a gap of 0.
  EXPECT_EQ(AudioRunningMs({60000, 30000}, 100), 60000 + 2000 + 30000 + 1000);
  EXPECT_EQ(AudioRunningMs({60000, 30000}, 0), 62000 + 30000);
  // An empty list has no first file, so the two seconds are not added either.
  EXPECT_EQ(AudioRunningMs({}, 150), 0);
}

}  // namespace
