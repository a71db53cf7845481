#pragma once
// Hand-built Matroska files: EBML elements byte by byte, and the few compound pieces (a track
// entry, a block) that the Matroska tests and the fuzz seeds are made of.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace norvix::testing {

using Bytes = std::vector<uint8_t>;

// The pieces one after the other.
Bytes join(std::initializer_list<Bytes> parts);
// The ID's bytes (it keeps its marker), a size of `size_length` bytes (0: the shortest), the data.
Bytes element(uint32_t id, const Bytes& data, int size_length = 0);
// The same with the all-ones size: "unknown", up to where the parent (or the file) ends.
Bytes unknown_size_element(uint32_t id, const Bytes& data);
Bytes uint_element(uint32_t id, uint64_t value);
Bytes string_element(uint32_t id, const std::string& text);
// A size VINT of the given length (0: the shortest that holds the value).
Bytes vint(uint64_t value, int length = 0);

// The EBML header of a Matroska file (or of `doc_type`).
Bytes ebml_header(const std::string& doc_type = "matroska");

struct TrackSpec {
  uint64_t number = 1;
  std::string codec = "S_VOBSUB";
  uint64_t type = 0x11;
  std::string language;  // empty: no Language element ("eng" then)
  std::string language_bcp47;
  std::string name;
  int forced = -1;  // -1: no FlagForced element
  int default_flag = -1;
  std::string codec_private;
  // ContentEncoding: -1 none, 0 zlib, 3 header stripping with `stripped`.
  int compression = -1;
  Bytes stripped;
  // Its ContentEncodingScope (1 frames, 2 CodecPrivate, 3 both); 0: no such element (frames).
  uint64_t compression_scope = 0;
  uint64_t default_duration_ns = 0;
};
Bytes track_entry(const TrackSpec& spec);

// A SimpleBlock's data: track number, 16-bit relative time, flags, then `payload` as it is
// (the lacing head included, when the flags say there is lacing).
Bytes simple_block(uint64_t track, int16_t relative_time, uint8_t flags, const Bytes& payload);
// A BlockGroup with a Block of the same layout.
Bytes block_group(uint64_t track, int16_t relative_time, const Bytes& payload);

// zlib's compression of the bytes.
Bytes zlib_compress(const Bytes& bytes);

// The .idx text of a palette of 16 colours, all `rgb`, and a size line.
std::string idx_header(const std::string& size, uint32_t rgb);

}  // namespace norvix::testing
