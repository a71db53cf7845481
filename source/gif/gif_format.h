#pragma once
// The blocks of the GIF container: GIF89a with private comment extensions that carry what the
// subtitle source needs (frame rate, languages, start times, colours). Little-endian fields.

#include <cstdint>

namespace norvix::gif {

constexpr char kSignature[] = "GIF89a";
constexpr int kSignatureSize = 6;
constexpr int kHeaderSize = 13;  // signature and logical screen descriptor

// Logical screen descriptor, offsets in the header.
constexpr int kScreenWidthOffset = 6;
constexpr int kScreenHeightOffset = 8;
constexpr int kScreenPackedOffset = 10;
// A global table of 16 colours (size bits 3), colour resolution 3, not sorted.
constexpr uint8_t kScreenPacked = 0xB3;
constexpr uint8_t kColorTableFlag = 0x80;
constexpr uint8_t kColorTableSizeMask = 0x07;
constexpr uint8_t kGlobalTableSizeBits = 3;
constexpr uint8_t kBackgroundIndex = 1;
constexpr uint8_t kPixelAspect = 0;
constexpr int kGlobalColorCount = 16;

constexpr int kRgbSize = 3;
// Entries of a colour table whose size bits are `bits`.
constexpr int color_table_entries(int bits) { return 1 << ((bits & kColorTableSizeMask) + 1); }

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kBlockTerminator = 0;

constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kGraphicControlLabel = 0xF9;

// The comment kinds, told apart by the length of their one data sub-block.
constexpr uint8_t kLanguageCommentSize = 2;   // u16 language code, second letter first
constexpr uint8_t kFrameRateCommentSize = 4;  // IEEE single, little-endian
constexpr uint8_t kColorCommentSize = 5;      // 0, then the four colour bytes
constexpr uint8_t kTimeCommentSize = 8;       // start in ms, "%08d"
// The eight characters hold -9999999 .. 99999999.
constexpr int64_t kLowestStartMs = -9999999;
constexpr int64_t kHighestStartMs = 99999999;
// The language code written for a stream that has none: two blanks.
constexpr uint16_t kNoLanguageCode = 0x2020;

// The exact display time and the forced flag of a picture, in an application extension that
// readers without it skip like any other: identifier and authentication code, then one
// sub-block of the shown duration in ms (u32; kShownToTheEnd when nothing ends it) and a flag
// byte.
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kApplicationIdSize = 11;
constexpr char kTimingApplicationId[] = "NORVIXSP1.0";  // 8 + 3 characters
constexpr uint8_t kTimingDataSize = 5;
constexpr uint8_t kTimingForcedFlag = 0x01;
// The duration runs to the end of the title (the last unit, which nothing stops).
constexpr uint8_t kTimingTitleEndFlag = 0x02;

// Graphic control extension: block size 4; disposal "restore to background" (2 in bits 4..2),
// bit 0 the transparent colour flag.
constexpr uint8_t kGraphicControlSize = 4;
constexpr uint8_t kDisposeToBackground = 2 << 2;
constexpr uint8_t kTransparentFlag = 0x01;
constexpr int kMsPerDelayUnit = 10;
constexpr uint32_t kLongestDelay = 0xFFFF;

// Image descriptor after its separator: left, top, width, height (u16), packed.
constexpr int kImageDescriptorSize = 9;
constexpr int kImagePackedOffset = 8;
// A local table of 4 colours (size bits 1), not interlaced, not sorted.
constexpr uint8_t kLocalTableSizeBits = 1;
constexpr uint8_t kImagePacked = kColorTableFlag | kLocalTableSizeBits;
constexpr int kLocalColorCount = 4;

}  // namespace norvix::gif
