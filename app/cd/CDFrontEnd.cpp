/*
 * Connects the CD components to the engine and to the title layer. InstallCDFrontEnd sets the
 * engine's reader factory and its registry place for the drive options, and registers one track
 * source; RemoveCDFrontEnd takes the source and the factory out again. The source answers from two
 * components: a track file, whose reader gives length, disc key and CD-Text, and an information
 * file, which is asked by disc key. OpenTrack has to succeed before DiscKey or ReadCDText can give
 * anything, and InfoSelectDisc chooses the disc that the other Info methods speak of.
 */
#include "cd/CDFrontEnd.h"

#include <memory>

#include "cd/MMCDAFile.h"
#include "cd/MMCDInfo.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"

TProgramCDTrackSource::TProgramCDTrackSource()
    : FFile(std::make_unique<TMMCDAFile>(nullptr)), FInfo(std::make_unique<TMMCDInfo>(nullptr)) {
  FInfo->SetEnabled(false);
}

TProgramCDTrackSource::~TProgramCDTrackSource() = default;

// An exception from the file means no track and leaves Length alone; an empty file sets Length but
// still returns false.
bool TProgramCDTrackSource::OpenTrack(const std::string& Path, int32_t& Length) {
  try {
    FFile->SetFileName(Path);
  } catch (const Exception&) {
    return false;
  }
  Length = FFile->GetTime();
  return !FFile->GetEmpty();
}

void TProgramCDTrackSource::Close() {
  try {
    FFile->SetFileName("");
  } catch (const Exception&) {
  }
}

// Returns 0 while no track is open.
uint32_t TProgramCDTrackSource::DiscKey() { return FFile->GetEmpty() ? 0 : FFile->Reader()->GetDiscID(); }

bool TProgramCDTrackSource::ReadCDText(std::vector<TCDTextTitles>& Blocks) {
  Blocks.clear();
  if (FFile->GetEmpty()) return false;
  try {
    if (!FFile->Reader()->ReadCDText()) return false;
  } catch (const Exception&) {
    return false;
  }
  // Valid only after the reader's ReadCDText succeeded just above.
  TMMCDTextInfo& text = FFile->Reader()->CDText();
  int32_t tracks = FFile->Reader()->Tracks().GetCount();
  // A block is large: one copy on the heap serves them all.
  auto block = std::make_unique<TCDTextBlock>();
  for (int32_t b = 0; b < text.GetBlockCount(); ++b) {
    text.GetBlock(b, *block);
    TCDTextTitles out;
    out.DiscTitle = block->Entries[0].Text[ctTitle];
    // Entry 0 is the disc and entry t is track t, so the titles of track 1 land at index 0 of the
    // two lists. The second bound keeps t inside the block's entries.
    for (int32_t t = 1; t <= tracks && t < CDTextEntries; ++t) {
      out.TrackTitles.push_back(block->Entries[t].Text[ctTitle]);
      out.TrackPerformers.push_back(block->Entries[t].Text[ctPerformer]);
    }
    Blocks.push_back(out);
  }
  return !Blocks.empty();
}

bool TProgramCDTrackSource::InfoSelectDisc(const std::string& HexKey) {
  FInfo->SetDiscID(HexKey);
  // The key is read back: a differing one means that the disc was not selected.
  return FInfo->DiscKey() == HexKey;
}

int32_t TProgramCDTrackSource::InfoTrackCount() { return FInfo->TrackCount(); }

std::string TProgramCDTrackSource::InfoTrackTitle(int32_t Index) {
  TStringList* names = FInfo->GetTrackTitles();
  return names && Index >= 0 && Index < names->Count() ? names->Strings(Index) : std::string();
}

std::string TProgramCDTrackSource::InfoDiscArtist() { return FInfo->GetArtist(); }
std::string TProgramCDTrackSource::InfoDiscTitle() { return FInfo->GetTitle(); }
std::string TProgramCDTrackSource::InfoCurrentDiscKey() { return FInfo->DiscKey(); }

void InstallCDFrontEnd(const TAppSettings& Settings) {
  EngineCDReaderFactory = &MakeCDReaderDoor;
  // The drive types and speeds the options store for the ripper serve the decks too.
  EngineCDRootKey = RipperRegRoot;
  EngineCDKeyPath = RipperRegKey;
  // The setting can switch the request on but does not withdraw one that is already set.
  if (Settings.CDAForceGeneric) CDPassThroughRequest = true;
  SetCDTrackSource(std::make_shared<TProgramCDTrackSource>());
}

void RemoveCDFrontEnd() {
  SetCDTrackSource(nullptr);
  EngineCDReaderFactory = nullptr;
  EngineCDKeyPath.clear();
}
