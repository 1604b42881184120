// The records the programs and the library share: every field where both expect it. The
// records without pointers keep their documented offsets; in the others every pointer
// slot is pointer-sized.
#include <gtest/gtest.h>

#include <cstddef>

#include "Brannock.h"

namespace {

// One row of the table: the offset the compiler chose beside the one agreed on. The macro below
// fills it by position, so the order of the members matters.
struct TOffset {
  // Points to a string literal made by the macro, so nothing has to be freed.
  const char* Field;
  size_t Actual, Expected;
};

// Turns AT(CuePoint, Track, 1) into { "CuePoint.Track", offsetof(CuePoint, Track), 1 }, so a
// failing row names its field. Field may also be a path into a nested record, such as
// Texts.VolumeId, which the text and offsetof both take as written.
#define AT(Record, Field, Expected) \
  TOffset { #Record "." #Field, offsetof(Record, Field), Expected }

// Uses EXPECT for each row, so one run reports all the fields that moved. A field inserted or
// widened shifts those behind it, and the first failing row of a record shows where the shift
// begins. The expected offsets presume 8-byte pointers: Path at 0 puts TargetFolder at 8, and a
// build with 4-byte pointers would fail. Some offsets include alignment padding, as in
// CueSheetEasyRecord, where TrackCount is at 26 but Tracks only at 32. Fields without a row are
// held in place only by their neighbours, like the byte between Minute and Frame in CuePoint.
TEST(Records, EveryFieldWhereTheProgramsExpectIt) {
  // clang-format off
  const TOffset rows[] = {
      // Paths of DirTree_Create: paths at 0 and 8, flags from 16.
      AT(DirTreePathRecord, Path, 0), AT(DirTreePathRecord, TargetFolder, 8), AT(DirTreePathRecord, KeepFullPath, 16),
      AT(DirTreePathRecord, LongNames, 20), AT(DirTreePathRecord, Subfolders, 24), AT(DirTreePathRecord, Hidden, 28),
      AT(DirTreePathRecord, System, 32), AT(DirTreePathRecord, ArchiveOnly, 36),
      // The track list of CueSheet_CreateEasy: its two texts first.
      AT(CueSheetEasyRecord, Title, 0), AT(CueSheetEasyRecord, CatalogPresent, 8), AT(CueSheetEasyRecord, Catalog, 12),
      AT(CueSheetEasyRecord, FirstTrack, 25), AT(CueSheetEasyRecord, TrackCount, 26), AT(CueSheetEasyRecord, Tracks, 32),
      AT(CueSheetEasyTrack, Path, 0), AT(CueSheetEasyTrack, Title, 8), AT(CueSheetEasyTrack, Pregap, 16),
      AT(CueSheetEasyTrack, Postgap, 20), AT(CueSheetEasyTrack, BlockSize, 24), AT(CueSheetEasyTrack, FileType, 26),
      AT(CueSheetEasyTrack, Mode, 27), AT(CueSheetEasyTrack, DCP, 28), AT(CueSheetEasyTrack, FourChannel, 32),
      AT(CueSheetEasyTrack, PreEmphasis, 36), AT(CueSheetEasyTrack, SCMS, 40), AT(CueSheetEasyTrack, TitleFromName, 44),
      AT(CueSheetEasyTrack, ISRCPresent, 48), AT(CueSheetEasyTrack, ISRC, 52),
      // The layout of a compiled sheet.
      AT(CuePoint, Track, 1), AT(CuePoint, Index, 2), AT(CuePoint, Minute, 3), AT(CuePoint, Frame, 5),
      AT(CopySegment, Mode, 1), AT(CopySegment, FirstTrackIndex, 2), AT(CopySegment, TrackCount, 3),
      AT(CopySegment, Start, 4), AT(CopySegment, Length, 8), AT(TrackInfo, Length, 4), AT(TrackInfo, FirstPartLength, 12),
      AT(TrackInfo, FirstPartBlockSize, 16), AT(TrackInfo, FirstPartMode, 18), AT(TrackInfo, Pregap, 20),
      AT(TrackInfo, Postgap, 24), AT(TrackInfo, BlockSize, 28), AT(TrackInfo, Valid, 30), AT(TrackInfo, TrackNumber, 31),
      AT(TrackInfo, Mode, 32), AT(TrackInfo, SectorType, 33), AT(TrackInfo, HeaderMode, 34), AT(TrackInfo, Data, 36),
      AT(TrackInfo, DCP, 40), AT(TrackInfo, SCMS, 52), AT(TrackInfo, ISRCPresent, 56), AT(TrackInfo, ISRC, 60),
      AT(DiscInfo, TrackCount, 2), AT(DiscInfo, SessionCount, 3), AT(DiscInfo, LeadOutAddress, 4),
      AT(DiscInfo, DiscId, 8), AT(DiscInfo, CatalogPresent, 12), AT(DiscInfo, Catalog, 16),
      AT(DiscInfo, TextPackCount, 30), AT(DiscInfo, TextPacks, 32), AT(DiscInfo, TextBuilder, 40),
      AT(DiscInfo, Tracks, 48), AT(DiscLayout, LastAddress, 8), AT(DiscLayout, AudioTracks, 12),
      AT(DiscLayout, Mode2Tracks, 14), AT(DiscLayout, CuePointCount, 16), AT(DiscLayout, CopySegmentCount, 18),
      AT(DiscLayout, CuePoints, 20), AT(DiscLayout, CopySegments, 7520),
      // A file of the layout: its read function in a slot of its own.
      AT(FILECB, DataLength, 0), AT(FILECB, FirstTrack, 8), AT(FILECB, TrackCount, 16), AT(FILECB, Name, 24),
      AT(FILECB, DataOffset, 32), AT(FILECB, FileType, 36), AT(FILECB, ReadFunction, 40),
      // The data disc's records keep every offset.
      AT(ISOParameters, Modification, 16), AT(ISOParameters, Effective, 32), AT(ISOParameters, Expiration, 48),
      AT(ISOParameters, FixedDate, 64), AT(ISOParameters, BootLoadSegment, 80), AT(ISOParameters, BootSectorCount, 82),
      AT(ISOParameters, BootEmulation, 84), AT(ISOParameters, DateMode, 85), AT(ISOParameters, Joliet, 88),
      AT(ISOParameters, Bootable, 92), AT(ISOParameters, OmitVersions, 96), AT(ISOParameters, KeepCase, 100),
      AT(ISOParameters, UseCreation, 104), AT(ISOParameters, UseExpiration, 116), AT(ISOParameters, Reserved, 120),
      AT(ISOParameters, JolietOwnTexts, 124), AT(ISOParameters, BootImage, 128), AT(ISOParameters, BootCatalogId, 389),
      AT(ISOParameters, Texts.VolumeId, 414), AT(ISOParameters, Texts.SystemId, 447),
      AT(ISOParameters, Texts.VolumeSetId, 480), AT(ISOParameters, Texts.PublisherId, 609),
      AT(ISOParameters, Texts.PreparerId, 738), AT(ISOParameters, Texts.ApplicationId, 867),
      AT(ISOParameters, Texts.CopyrightFile, 996), AT(ISOParameters, Texts.AbstractFile, 1034),
      AT(ISOParameters, Texts.BibliographicFile, 1072), AT(ISOParameters, JolietTexts.VolumeId, 1110),
      AT(ISOParameters, JolietTexts.SystemId, 1143), AT(ISOParameters, JolietTexts.VolumeSetId, 1176),
      AT(ISOParameters, JolietTexts.PublisherId, 1305), AT(ISOParameters, JolietTexts.PreparerId, 1434),
      AT(ISOParameters, JolietTexts.ApplicationId, 1563), AT(ISOParameters, JolietTexts.CopyrightFile, 1692),
      AT(ISOParameters, JolietTexts.AbstractFile, 1730), AT(ISOParameters, JolietTexts.BibliographicFile, 1768),
      AT(ISOParametersEx, FileSystemMode, 0), AT(ISOParametersEx, DateMode, 2), AT(ISOParametersEx, BootEmulation, 5),
      AT(ISOParametersEx, Creation, 8), AT(ISOParametersEx, FixedDate, 72), AT(ISOParametersEx, Joliet, 88),
      AT(ISOParametersEx, JolietOwnTexts, 124), AT(ISOParametersEx, BootLoadSegment, 128),
      AT(ISOParametersEx, BootSectorCount, 130), AT(ISOParametersEx, BootImage, 132),
      AT(ISOParametersEx, BootCatalogId, 393), AT(ISOParametersEx, Texts.VolumeId, 418),
      AT(ISOParametersEx, JolietTexts.BibliographicFile, 1772),
      AT(SessionInfo, Boot, 4), AT(SessionInfo, IsoRoot, 8), AT(SessionInfo, IsoRootSectors, 12),
      AT(SessionInfo, JolietRoot, 16), AT(SessionInfo, JolietRootSectors, 20), AT(SessionInfo, Texts.VolumeId, 24),
      AT(SessionInfo, Texts.PreparerId, 24 + 324), AT(SessionInfo, Texts.BibliographicFile, 24 + 658),
      AT(SessionInfo, JolietTexts.VolumeId, 720), AT(SessionInfo, JolietTexts.BibliographicFile, 720 + 658),
  };
  // clang-format on
  for (const TOffset& r : rows) EXPECT_EQ(r.Actual, r.Expected) << r.Field;
  // The records without pointers are their documented sizes, up to the final padding.
  EXPECT_EQ(sizeof(ISOParameters), 1808u);    // 1806 bytes
  // One block of texts takes 696 bytes, the distance from Texts.VolumeId to JolietTexts.VolumeId.
  // Here the second block starts at 418 + 696 = 1114 and ends at 1810; alignment to 4 adds the
  // last two bytes. ISOParameters starts its texts 4 bytes earlier and so ends at 1806, padded to
  // 1808.
  EXPECT_EQ(sizeof(ISOParametersEx), 1812u);  // 1810 bytes
  // Two blocks of texts after 24 bytes of other fields: 24 + 696 + 696 = 1416, already a multiple
  // of 4, so there is no padding at the end.
  EXPECT_EQ(sizeof(SessionInfo), 1416u);
  // Frame at offset 5 is the last byte. Any padding would change the stride of the CuePoints array
  // in DiscLayout, whose space from 20 to 7520 is room for 1250 points of 6 bytes.
  EXPECT_EQ(sizeof(CuePoint), 6u);
  // Length starts at 8 and takes the last four bytes. The size is also the stride of the
  // CopySegments array.
  EXPECT_EQ(sizeof(CopySegment), 12u);
  // The ISRC starts at 60 and its 12 characters reach exactly to 72, which leaves no room for a
  // terminating zero.
  EXPECT_EQ(sizeof(TrackInfo), 72u);
}

}  // namespace
