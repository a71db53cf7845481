#pragma once
// A small valid index file, byte by byte.

#include <cstdint>
#include <vector>

namespace norvix::testing {

// 25 fps, 720 x 576, one stream "en" with one unit at byte 2048 starting at 1000 ms.
inline const std::vector<uint8_t> kOneUnitIndexFile = {
    0x00, 0x00, 0xC8, 0x41,                          // frame rate 25.0f
    0xD0, 0x02, 0x00, 0x00,                          // width 720
    0x40, 0x02, 0x00, 0x00,                          // height 576
    0x01, 0x00,                                      // one stream record
    0x6E, 0x65,                                      // "en", second letter first
    0x01, 0x00, 0x00, 0x00,                          // one entry
    0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // position 2048
    0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // start 1000 ms
};

}  // namespace norvix::testing
