#pragma once
// Builds RIFF images byte by byte for the wave reader's tests.
#include <cstdint>
#include <string>
#include <vector>

class TRiffBuilder {
 public:
  TRiffBuilder& Raw(const std::string& s) {
    Bytes.insert(Bytes.end(), s.begin(), s.end());
    return *this;
  }
  TRiffBuilder& U16(uint32_t v) {
    Bytes.push_back(uint8_t(v));
    Bytes.push_back(uint8_t(v >> 8));
    return *this;
  }
  TRiffBuilder& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // A chunk with its declared size (the data's size unless given) and a pad byte for
  // an odd size unless told otherwise.
  TRiffBuilder& Chunk(const std::string& id, const std::string& data, int64_t declared = -1, bool pad = true) {
    Raw(id).U32(declared < 0 ? uint32_t(data.size()) : uint32_t(declared)).Raw(data);
    if (pad && (data.size() & 1)) Bytes.push_back(0);
    return *this;
  }
  static std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits,
                         int extra = -1) {
    TRiffBuilder b;
    b.U16(tag).U16(channels).U32(rate).U32(avg).U16(align).U16(bits);
    if (extra >= 0) b.U16(uint16_t(extra)).Raw(std::string(size_t(extra), '\x55'));
    return b.Str();
  }
  static std::string Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    uint16_t align = uint16_t(channels * bits / 8);
    return Fmt(1, channels, rate, rate * align, align, bits);
  }
  // "RIFF" <size> <form> around the chunks built so far; size -1: the true size.
  std::vector<uint8_t> Riff(const std::string& form = "WAVE", int64_t declared = -1) const {
    TRiffBuilder r;
    r.Raw("RIFF").U32(declared < 0 ? uint32_t(Bytes.size() + 4) : uint32_t(declared)).Raw(form);
    r.Bytes.insert(r.Bytes.end(), Bytes.begin(), Bytes.end());
    return r.Bytes;
  }
  std::string Str() const { return std::string(Bytes.begin(), Bytes.end()); }

  std::vector<uint8_t> Bytes;
};
