/*
 * Checks what stays bound of the ACM's 29 entry points after a first use, a missing library, a
 * version 1.x library and a reload. Entries copies the current values of the global procedure
 * variables into a table and BoundCount counts the ones that are not null. The variables belong to
 * the whole process, so the second test ends by loading the default library again.
 */
#include <gtest/gtest.h>

#include "wave/MMACM.h"

namespace {

// The binding's procedure variables, in binding order.
void* const* Entries() {
  // Static, so that the returned pointer outlives the call; each call refills it, and an earlier
  // pointer then sees the new values. Its size, the loop in BoundCount and the list below must
  // agree on 29.
  static void* entries[29];
  void* all[] = {reinterpret_cast<void*>(acmGetVersion),           reinterpret_cast<void*>(acmMetrics),
                 reinterpret_cast<void*>(acmDriverEnum),           reinterpret_cast<void*>(acmDriverDetailsA),
                 reinterpret_cast<void*>(acmDriverAddA),           reinterpret_cast<void*>(acmDriverRemove),
                 reinterpret_cast<void*>(acmDriverOpen),           reinterpret_cast<void*>(acmDriverClose),
                 reinterpret_cast<void*>(acmDriverMessage),        reinterpret_cast<void*>(acmDriverID),
                 reinterpret_cast<void*>(acmDriverPriority),       reinterpret_cast<void*>(acmFormatTagDetailsA),
                 reinterpret_cast<void*>(acmFormatTagEnumA),       reinterpret_cast<void*>(acmFormatChooseA),
                 reinterpret_cast<void*>(acmFormatDetailsA),       reinterpret_cast<void*>(acmFormatEnumA),
                 reinterpret_cast<void*>(acmFormatSuggest),        reinterpret_cast<void*>(acmFilterTagDetailsA),
                 reinterpret_cast<void*>(acmFilterTagEnumA),       reinterpret_cast<void*>(acmFilterChooseA),
                 reinterpret_cast<void*>(acmFilterDetailsA),       reinterpret_cast<void*>(acmFilterEnumA),
                 reinterpret_cast<void*>(acmStreamOpen),           reinterpret_cast<void*>(acmStreamClose),
                 reinterpret_cast<void*>(acmStreamSize),           reinterpret_cast<void*>(acmStreamConvert),
                 reinterpret_cast<void*>(acmStreamReset),          reinterpret_cast<void*>(acmStreamPrepareHeader),
                 reinterpret_cast<void*>(acmStreamUnprepareHeader)};
  for (int i = 0; i < 29; ++i) entries[i] = all[i];
  return entries;
}

int BoundCount() {
  int n = 0;
  void* const* e = Entries();
  for (int i = 0; i < 29; ++i) n += e[i] != nullptr;
  return n;
}

TEST(ACMBinding, BindsTheStandInOnFirstUse) {
  // Bound when first asked for: the stand-in lies beside the program.
  ASSERT_TRUE(ACMLoaded);
  EXPECT_NE(ACMLibraryHandle, nullptr);
  // The high word holds the major version in its upper byte and the minor one in its lower, so
  // 0x0200 is 2.00.
  EXPECT_GE(HIWORD(acmGetVersion()), 0x0200);
  EXPECT_EQ(BoundCount(), 29);
  WAVEFORMATEX f{1, 2, 44100, 176400, 4, 16, 0};
  // A query opens no stream, which is why no handle is passed and none is closed.
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &f, &f, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);
}

TEST(ACMBinding, MissingAndOldLibraries) {
  // A failed load also clears what an earlier load bound, so no stale pointer remains.
  LoadACMLibraryFrom("NOSUCHACM.DLL");
  EXPECT_FALSE(ACMLoaded);
  EXPECT_EQ(ACMLibraryHandle, nullptr);
  EXPECT_EQ(BoundCount(), 0);

  // Version 1.x: loaded, but only the version is bound.
  LoadACMLibraryFrom("ACMV1STUB.DLL");
  // ACMLoaded alone does not promise that the other 28 entries can be called.
  EXPECT_TRUE(ACMLoaded);
  EXPECT_EQ(HIWORD(acmGetVersion()), 0x0100);
  EXPECT_EQ(BoundCount(), 1);

  FreeACMLibrary();
  EXPECT_FALSE(ACMLoaded);
  LoadACMLibrary();
  EXPECT_EQ(BoundCount(), 29);
}

}  // namespace
