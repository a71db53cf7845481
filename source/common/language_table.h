#pragma once
// Two-letter DVD language codes and the names the filter shows for them.

#include <array>
#include <cstdint>

namespace norvix {

struct LanguageRow {
  uint16_t code;  // first letter in the high byte
  char name[20];  // zero-padded
};

constexpr int kLanguageCount = 143;
extern const std::array<LanguageRow, kLanguageCount> kLanguageTable;

// The table row of a code; 0 (the "Unknown" row) when the code is not in the table.
int find_language(uint16_t code);

}  // namespace norvix
