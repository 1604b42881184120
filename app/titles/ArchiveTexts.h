#pragma once
// A table of distinct texts for the archive's loops over many lines: each text is kept
// once in large blocks and numbered in the order of first sight; looking a text up
// makes no allocation once it is known.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class TTextTable {
 public:
  // Room for about Expected texts before the table grows.
  explicit TTextTable(size_t Expected = 0) {
    size_t slots = 16;
    while (slots < Expected * 2) slots *= 2;
    FSlots.assign(slots, 0);
    FTexts.reserve(Expected);
    FHashes.reserve(Expected);
  }
  // The number of the text; Added tells whether it was new.
  uint32_t Id(std::string_view Text, bool& Added) {
    if (FTexts.size() * 2 >= FSlots.size()) Grow();
    uint32_t hash = Hash(Text);
    for (size_t at = hash & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1)) {
      uint64_t slot = FSlots[at];
      if (slot == 0) {
        FSlots[at] = uint64_t(hash) << 32 | (FTexts.size() + 1);
        FHashes.push_back(hash);
        FTexts.push_back(Keep(Text));
        Added = true;
        return uint32_t(FTexts.size() - 1);
      }
      uint32_t id = uint32_t(slot) - 1;
      if (uint32_t(slot >> 32) == hash && FTexts[id] == Text) {
        Added = false;
        return id;
      }
    }
  }
  uint32_t Id(std::string_view Text) {
    bool added;
    return Id(Text, added);
  }
  // The number of a text already in the table.
  bool Find(std::string_view Text, uint32_t& Id) const {
    uint32_t hash = Hash(Text);
    for (size_t at = hash & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1)) {
      uint64_t slot = FSlots[at];
      if (slot == 0) return false;
      Id = uint32_t(slot) - 1;
      if (uint32_t(slot >> 32) == hash && FTexts[Id] == Text) return true;
    }
  }
  size_t Count() const { return FTexts.size(); }
  std::string_view Text(uint32_t Id) const { return FTexts[Id]; }

 private:
  static uint32_t Hash(std::string_view Text) {
    uint64_t h = std::hash<std::string_view>()(Text);
    return uint32_t(h ^ h >> 32);
  }
  void Grow() {
    std::vector<uint64_t> slots(FSlots.size() * 2, 0);
    for (uint32_t id = 0; id < FTexts.size(); ++id)
      for (size_t at = FHashes[id] & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1))
        if (slots[at] == 0) {
          slots[at] = uint64_t(FHashes[id]) << 32 | (id + 1);
          break;
        }
    FSlots = std::move(slots);
  }
  std::string_view Keep(std::string_view Text) {
    if (Text.empty()) return {};
    if (FBlocks.empty() || FUsed + Text.size() > FBlockSize) {
      FBlockSize = std::max<size_t>(1 << 16, Text.size());
      FBlocks.push_back(std::unique_ptr<char[]>(new char[FBlockSize]));  // not cleared: written before read
      FUsed = 0;
    }
    char* at = FBlocks.back().get() + FUsed;
    std::memcpy(at, Text.data(), Text.size());
    FUsed += Text.size();
    return std::string_view(at, Text.size());
  }

  std::vector<uint64_t> FSlots;  // the hash above, id + 1 below; 0 for a free slot
  std::vector<uint32_t> FHashes;
  std::vector<std::string_view> FTexts;
  std::vector<std::unique_ptr<char[]>> FBlocks;
  size_t FBlockSize = 0, FUsed = 0;
};
