/*
 * Builds Matroska test data as byte vectors, from the inside out: a child's bytes are finished
 * first, then wrapped in the ID and size of its parent. The wrapping happens in element(), which
 * the typed helpers, the track entry and the blocks go through. The functions share no state, so
 * pieces can be built in any order and nested freely. Two helpers stand apart from EBML: one
 * compresses bytes with zlib, the other writes VobSub index text.
 */
#include "tests/support/ebml_builder.h"

#include <zlib.h>

#include <cstdio>

#include "source/matroska/matroska_ids.h"

namespace norvix::testing {

namespace mk = matroska;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes the value big-endian into `length` bytes and then sets the marker bit that tells a reader
// the length. With length 0, 500 is too large for one byte and takes two: 0x01F4 with marker 0x40
// gives 41 F4.
Bytes vint(uint64_t value, int length) {
  if (length == 0) {
    // 127 would fill all seven bits of a single byte, so it moves on to two bytes, 40 7F. The
    // search stops at 8, the longest size.
    length = 1;
    // A length of n holds 7n bits, less the all-ones value that means "unknown".
    while (length < 8 && value >= (uint64_t{1} << (7 * length)) - 1) ++length;
  }
  Bytes out(static_cast<size_t>(length));
  for (int i = length - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  // The marker is ORed in last because the loop above has filled the whole first byte with value
  // bits.
  out[0] |= static_cast<uint8_t>(0x80 >> (length - 1));
  return out;
}

namespace {
// Drops leading zero bytes only: 0xA3 becomes one byte and 0x1A45DFA3 four, while a zero after the
// first kept byte stays. No marker is added, since the ID constant already contains it.
Bytes id_bytes(uint32_t id) {
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t b = static_cast<uint8_t>(id >> shift);
    if (!out.empty() || b != 0) out.push_back(b);
  }
  return out;
}
}  // namespace

Bytes element(uint32_t id, const Bytes& data, int size_length) {
  return join({id_bytes(id), vint(data.size(), size_length), data});
}

// The size is 01 followed by seven FF: an 8-byte length marker with all 56 value bits set, the
// pattern that vint() avoids when it picks the length itself.
Bytes unknown_size_element(uint32_t id, const Bytes& data) {
  return join({id_bytes(id), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, data});
}

Bytes uint_element(uint32_t id, uint64_t value) {
  Bytes data;
  // The body runs at least once, so 0 is stored as one 00 byte and not as an empty element. Larger
  // values get no leading zeros: 0x1234 becomes 12 34.
  do {
    data.insert(data.begin(), static_cast<uint8_t>(value));
    value >>= 8;
  } while (value != 0);
  return element(id, data);
}

Bytes string_element(uint32_t id, const std::string& text) { return element(id, Bytes(text.begin(), text.end())); }

Bytes ebml_header(const std::string& doc_type) {
  // The declared limits match what the helpers here can write: IDs of up to 4 bytes and sizes of
  // up to 8.
  return element(mk::kEbmlHeader, join({uint_element(mk::kEbmlVersion, 1), uint_element(mk::kEbmlReadVersion, 1),
                                        uint_element(mk::kEbmlMaxIdLength, 4), uint_element(mk::kEbmlMaxSizeLength, 8),
                                        string_element(mk::kDocType, doc_type), uint_element(mk::kDocTypeVersion, 4),
                                        uint_element(mk::kDocTypeReadVersion, 2)}));
}

// Number, type and codec are written unconditionally; the other elements appear only when their
// field differs from its "absent" value. For the flags that value is -1, so 0 still writes an
// explicit element holding 0.
Bytes track_entry(const TrackSpec& s) {
  Bytes data = join({uint_element(mk::kTrackNumber, s.number), uint_element(mk::kTrackType, s.type),
                     string_element(mk::kCodecId, s.codec)});
  auto add = [&data](const Bytes& b) { data.insert(data.end(), b.begin(), b.end()); };
  if (!s.language.empty()) add(string_element(mk::kLanguage, s.language));
  if (!s.language_bcp47.empty()) add(string_element(mk::kLanguageBcp47, s.language_bcp47));
  if (!s.name.empty()) add(string_element(mk::kName, s.name));
  if (s.forced >= 0) add(uint_element(mk::kFlagForced, static_cast<uint64_t>(s.forced)));
  if (s.default_flag >= 0) add(uint_element(mk::kFlagDefault, static_cast<uint64_t>(s.default_flag)));
  if (s.default_duration_ns > 0) add(uint_element(mk::kDefaultDuration, s.default_duration_ns));
  if (!s.codec_private.empty()) add(string_element(mk::kCodecPrivate, s.codec_private));
  // Nested from the inside out: algorithm and settings go into the compression element, that goes
  // into one encoding after its optional scope, and that into the list of encodings.
  if (s.compression >= 0) {
    Bytes compression = uint_element(mk::kContentCompAlgo, static_cast<uint64_t>(s.compression));
    if (!s.stripped.empty()) compression = join({compression, element(mk::kContentCompSettings, s.stripped)});
    Bytes encoding = element(mk::kContentCompression, compression);
    if (s.compression_scope != 0)
      encoding = join({uint_element(mk::kContentEncodingScope, s.compression_scope), encoding});
    add(element(mk::kContentEncodings, element(mk::kContentEncoding, encoding)));
  }
  return element(mk::kTrackEntry, data);
}

Bytes simple_block(uint64_t track, int16_t relative_time, uint8_t flags, const Bytes& payload) {
  // The unsigned cast keeps the two's complement bits, so the shifts below give big-endian bytes
  // for negative times too: -2 becomes FF FE.
  const auto t = static_cast<uint16_t>(relative_time);
  return element(mk::kSimpleBlock,
                 join({vint(track), Bytes{static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), flags}, payload}));
}

Bytes block_group(uint64_t track, int16_t relative_time, const Bytes& payload) {
  const auto t = static_cast<uint16_t>(relative_time);
  return element(mk::kBlockGroup,
                 element(mk::kBlock, join({vint(track), Bytes{static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), 0},
                                           payload})));
}

Bytes zlib_compress(const Bytes& bytes) {
  // compress() takes `size` as the room available and returns the bytes used in it, so the buffer
  // starts at zlib's worst case and is cut down afterwards. An empty result means that compression
  // failed.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(size);
  if (compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) return {};
  out.resize(size);
  return out;
}

std::string idx_header(const std::string& size, uint32_t rgb) {
  char color[8];
  // Pads to six hex digits, so 0x0000FF is written as 0000ff.
  std::snprintf(color, sizeof color, "%06x", rgb);
  std::string text = "# VobSub index file, v7 (do not modify this line!)\nsize: " + size + "\npalette: ";
  for (int i = 0; i < 16; ++i) text += std::string(i > 0 ? ", " : "") + color;
  return text + "\n";
}

}  // namespace norvix::testing
