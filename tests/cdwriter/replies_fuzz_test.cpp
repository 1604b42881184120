// A bounded, seeded fuzz of the reply parsers: every drive answer the library reads
// (TOC formats 1, 2 and 4, disc and track information, MODE SENSE 10 with its header
// normalisation, sub-channel, and the answers the drive-model classes read: DVD
// structure, format capacities, vendor pages and vendor commands) is answered with random
// bytes of random length. Nothing may read past what the drive sent, crash or hang.
// The answers themselves are noise, so these tests assert nothing of them: their judge
// is the address and undefined-behaviour sanitizers, which run every fuzz test.
#include <random>

#include "ModelTestSupport.h"
#include "base/Clock.h"
#include "devices/CDWriter.h"

namespace {

using namespace drivetest;

class ReplyFuzz : public modeltest::TModelTest {};

std::string RandomRow(std::mt19937& Rng, int CdbLength) {
  std::string row = "cdb=";
  for (int i = 0; i < CdbLength; ++i) row += i ? " ??" : "??";
  const int mode = int(Rng() % 8);
  if (mode == 0) {
    static const char* senses[] = {"2/04/01", "5/24/00", "3/11/05", "6/28/00", "2/04/08", "0/00/00"};
    return row + "; status=02; sense=" + senses[Rng() % 6] + "\n";
  }
  // Mostly short answers, sometimes long ones; lengths that claim more than they hold.
  const size_t length = 1 + (mode < 5 ? Rng() % 40 : Rng() % 2300);
  row += "; in=";
  char b[4];
  for (size_t i = 0; i < length; ++i) {
    uint8_t v = uint8_t(Rng());
    if (i < 2 && Rng() % 3 == 0) v = uint8_t(i == 0 ? Rng() % 3 : 0xFF);
    std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", v);
    row += b;
  }
  return row + "\n";
}

TEST_F(ReplyFuzz, EveryParserOverRandomReplies) {
  TVirtualClock clock;
  AddScripted("S");
  Start();
  auto w = Make<CDWriter>("S", 4, 0x010C);
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    std::string script;
    for (int i = 0; i < 12; ++i) script += RandomRow(rng, 10);
    script += RandomRow(rng, 12) + RandomRow(rng, 6);
    Script("S", script);
    switch (round % 9) {
      case 0: w->GetSessionCount(); break;
      case 1: {
        int32_t start;
        w->GetLastSessionStart(start);
        w->GetNextSessionStart(start);
        break;
      }
      case 2: {
        uint32_t capacity;
        w->DoGetDiscMaximumCapacity(capacity);
        break;
      }
      case 3: {
        DiscStatusRecord status;
        w->DoGetDiscStatus(status);
        uint32_t type;
        w->DoGetDiscType(type);
        break;
      }
      case 4: {
        int32_t next;
        w->DoGetNextWritableAddress(uint8_t(round % 3), next);
        break;
      }
      case 5: {
        uint8_t page[64];
        w->ModeSense10(5, 0, page, sizeof(page), round % 2 == 0);
        w->SetBufferUnderrunProtection(true);
        break;
      }
      case 6: {
        char catalog[13], isrc[12];
        w->ReadMediaCatalogNumber(catalog);
        w->ReadISRC(1, isrc);
        break;
      }
      case 7: {
        uint8_t msf[3];
        w->GetLeadInStart(msf);
        uint32_t free;
        w->DoGetDiscFreeSpace(free);
        break;
      }
      case 8: {
        uint8_t page[64];
        w->ModeSense6(0x2A, 0, page, sizeof(page), true);
        w->DoSetInactivityTimer(3);
        break;
      }
    }
  }
}

TEST_F(ReplyFuzz, ModelParsersOverRandomReplies) {
  TVirtualClock clock;
  AddScripted("S");
  Start();
  std::mt19937 rng(20240612);
  auto dvd = Model<TDvdRecorder>("S", 0x0B01);
  const uint16_t models[] = {0x1001, 0x0300, 0x0400, 0x0700, 0x1300, 0x2027, 0x2008, 0x0E07};
  for (int round = 0; round < 400; ++round) {
    std::string script;
    for (int i = 0; i < 14; ++i) script += RandomRow(rng, (int[]){6, 10, 12}[rng() % 3]);
    Script("S", script);
    uint32_t value = 0;
    int32_t address = 0;
    switch (round % 4) {
      case 0:
        dvd->DoGetDiscType(value);
        dvd->DoGetDiscMaximumCapacity(value);
        break;
      case 1:
        dvd->DoFormatDisc(0xFFFFFFFF, 32);
        dvd->DoGetNextWritableAddress(0, address);
        break;
      default: {
        auto d = Model<CDRomDevice>("S", models[rng() % 8]);
        // Set B raises a refused MODE SELECT, as the exports would report it.
        if (auto* w = dynamic_cast<CDWriter*>(d.get()))
          GuardCall([&] {
            w->DoGetNextWritableAddress(0, address);
            DiscStatusRecord status;
            w->DoGetDiscStatus(status);
            w->DoGetWriteStatus(value);
            w->DoGetDiscFreeSpace(value);
            return w->SetBufferUnderrunProtection(true);
          });
        d->GetSessionCount();
        d->DoSetSpeed(uint8_t(rng() % 4), uint8_t(rng() % 2 ? 255 : 0));
        d->DoSetReadParameters(1, 2048);
        break;
      }
    }
  }
}

}  // namespace
