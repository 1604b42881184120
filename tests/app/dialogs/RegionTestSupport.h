#pragma once
// The file tests of the editors: small PCM wave files written byte by byte, a wave with
// its own cut and marker lists whose whole state can be compared, and a full disk.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/titles/AppTestSupport.h"
#include "controls/MMEnhWav.h"
#include "dialogs/RegionFile.h"
#include "rtl/LittleEndian.h"
#include "wave/MMMrkLst.h"

namespace regiontest {

// True when Writer, stopped part way by a full disk, reported the failure.
inline bool FailsOnFullDisk(size_t Limit, const std::function<bool()>& Writer) {
  return apptest::WithFullDisk(Limit, Writer) == 0;
}

// A PCM wave file of Frames frames of a ramp.
inline void WriteWav(const std::string& Path, int32_t Frames, int32_t Channels = 2, int32_t Bits = 16,
                     int32_t Rate = 44100) {
  const int32_t align = Channels * Bits / 8;
  std::string data(size_t(Frames) * size_t(align), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  std::string head(44, '\0');
  auto* h = reinterpret_cast<uint8_t*>(head.data());
  std::memcpy(h, "RIFF", 4);
  PutLE32(h + 4, uint32_t(36 + data.size()));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLE32(h + 16, 16);
  PutLE16(h + 20, 1);
  PutLE16(h + 22, uint16_t(Channels));
  PutLE32(h + 24, uint32_t(Rate));
  PutLE32(h + 28, uint32_t(Rate * align));
  PutLE16(h + 32, uint16_t(align));
  PutLE16(h + 34, uint16_t(Bits));
  std::memcpy(h + 36, "data", 4);
  PutLE32(h + 40, uint32_t(data.size()));
  WriteWholeFile(Path, head + data);
}

// A wave as the cutter holds it: its own cut list and marker list.
struct TRegionWave {
  TRegionWave() {
    Wave->SetCutList(Cuts.get());
    Wave->SetMarkerList(Markers.get());
  }
  ~TRegionWave() {
    Wave->SetCutList(nullptr);
    Wave->SetMarkerList(nullptr);
  }
  std::unique_ptr<TMMEnhancedWave> Wave = std::make_unique<TMMEnhancedWave>();
  std::unique_ptr<TMMCutList> Cuts = std::make_unique<TMMCutList>();
  std::unique_ptr<TMMMarkerList> Markers = std::make_unique<TMMMarkerList>();

  // Everything a region file carries, as text, for comparing two states.
  std::string State() {
    std::string s = Wave->FileName() + " " + std::to_string(Wave->GetPlayStart()) + ".." +
                    std::to_string(Wave->GetPlayEnd()) + " fades";
    TMMFadeList* f = Wave->EnvelopeFades();
    for (int32_t i = 0; i < f->Count(); ++i)
      s += " " + std::to_string(f->GetFade(i).Position) + ":" + std::to_string(f->GetFade(i).Gain);
    s += " cuts";
    for (int32_t i = 0; i < Cuts->Count(); ++i) {
      const TCutRegion& c = Cuts->GetCut(i);
      s += " " + std::to_string(c.Start) + "+" + std::to_string(c.Length) + "/" + std::to_string(c.Tag);
    }
    s += " markers";
    for (int32_t i = 0; i < Markers->Count(); ++i) {
      const TMarkerRecord& m = Markers->GetMarker(i);
      s += " [" + m.Name + "|" + m.Comment + "|" + std::to_string(m.ID) + "|" + std::to_string(m.NextID) + "|" +
           std::to_string(m.Offset) + "|" + std::to_string(m.Color) + "|" + std::to_string(m.Flags) + "|" +
           std::to_string(m.Fixed) + std::to_string(m.Visible) + "|" + std::to_string(m.Tag) + "]";
    }
    return s;
  }
};

inline TMarkerRecord Marker(uint32_t Id, int32_t Offset, const std::string& Name = "CUE") {
  TMarkerRecord m{};
  m.ID = Id;
  m.Offset = Offset;
  m.Name = Name;
  m.Visible = true;
  m.Color = 255;
  return m;
}

}  // namespace regiontest
