#include "gif/gif_subpicture_source.h"

#include <cstring>
#include <memory>
#include <new>

#include "gif/gif_format.h"
#include "gif/gif_picture_coders.h"
#include "platform/file.h"
#include "source/byte_view.h"

namespace norvix {
namespace {

bool read_exact(MultiFileStream& stream, uint8_t* buffer, uint32_t count) {
  return count == 0 || stream.read(buffer, count) == static_cast<int64_t>(count);
}

// Moves `count` bytes forward; false when that would reach the end of the data (the stream's
// own seek clamps its target, so the target is checked against the size instead).
bool skip(MultiFileStream& stream, int64_t count) {
  if (count == 0) return true;
  int64_t target = stream.position() + count;
  if (target >= stream.total_size()) return false;
  return stream.seek(target, 0) == target;
}

// Skips data sub-blocks up to and including the terminator; false at the end of the data.
bool skip_sub_blocks(MultiFileStream& stream) {
  for (;;) {
    int length = stream.get_byte();
    if (length < 0) return false;
    if (length == 0) return true;
    if (!skip(stream, length)) return false;
  }
}

// The rest of an extension whose first sub-block is `first_length` bytes long and has been
// read or skipped already: normally just its terminator.
bool finish_extension(MultiFileStream& stream, int first_length) {
  return first_length == 0 || skip_sub_blocks(stream);
}

bool valid_header(ByteView header) {
  uint8_t packed = header.u8(gif::kScreenPackedOffset);
  return header.size() == gif::kHeaderSize &&
         std::memcmp(header.data(), gif::kSignature, gif::kSignatureSize) == 0 &&
         (packed & gif::kColorTableFlag) != 0 && (packed & gif::kColorTableSizeMask) == gif::kGlobalTableSizeBits;
}

// The decimal value of the time comment's text, read as the standard conversion reads it:
// leading blanks, a sign, digits up to the first other character; 0 without digits.
int64_t parse_start_ms(const uint8_t* text, int size) {
  int i = 0;
  while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  while (i < size && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  return negative ? -value : value;
}

uint32_t rgb_pixel(const uint8_t* rgb) {
  return (static_cast<uint32_t>(rgb[0]) << 16) | (static_cast<uint32_t>(rgb[1]) << 8) | rgb[2];
}

}  // namespace

GifSubpictureSource::GifSubpictureSource(const std::string& path, int stream, ProgressCallback progress_callback)
    : SubpictureSource(stream, progress_callback) {
  if (!add_file(path)) return;
  try {
    parse();
  } catch (const std::bad_alloc&) {
    // A huge file of tiny records: the entries found until memory ran out are kept, and
    // nothing escapes into the host that asked for the source.
  }
}

bool GifSubpictureSource::is_container(const std::string& path) {
  platform::File file;
  uint8_t header[gif::kHeaderSize];
  if (!file.open_read(path) || file.read(header, sizeof(header)) != static_cast<int64_t>(sizeof(header))) return false;
  return valid_header(ByteView(header, sizeof(header)));
}

void GifSubpictureSource::parse() {
  uint8_t header[gif::kHeaderSize];
  if (!read_exact(*this, header, sizeof(header))) return;
  ByteView view(header, sizeof(header));
  if (!valid_header(view)) return;
  video_width = view.le16(gif::kScreenWidthOffset);
  video_height = view.le16(gif::kScreenHeightOffset);

  uint8_t table[gif::kGlobalColorCount * gif::kRgbSize];
  if (!read_exact(*this, table, sizeof(table))) return;
  for (int i = 0; i < gif::kGlobalColorCount; ++i) palette[static_cast<size_t>(i)] = rgb_pixel(table + i * gif::kRgbSize);

  // Where the current picture's colour comment is (-1: none since the last picture), the last
  // start time, and the language comments met (pictures belong to the last one).
  int64_t color_comment = -1;
  int64_t start_ms = 0;
  int languages_met = 0;
  for (;;) {
    const int64_t block_position = position();
    int c = get_byte();
    if (c < 0 || c == gif::kTrailer) return;
    if (c == gif::kImageSeparator) {
      uint8_t descriptor[gif::kImageDescriptorSize];
      if (!read_exact(*this, descriptor, sizeof(descriptor))) return;
      uint8_t packed = descriptor[gif::kImagePackedOffset];
      if ((packed & gif::kColorTableFlag) != 0 &&
          !skip(*this, int64_t{gif::kRgbSize} * gif::color_table_entries(packed))) {
        return;
      }
      if (get_byte() < 0) return;  // minimum code size
      if (!skip_sub_blocks(*this)) return;  // a picture cut short is not recorded
      // A picture before any language comment, or of a language beyond the 32nd, has no
      // stream to belong to. Without a colour comment of its own the entry points at the
      // picture itself rather than at the previous picture's record.
      if (languages_met >= 1 && languages_met <= kStreamCount) {
        entries[static_cast<size_t>(languages_met - 1)].push_back(
            SubpictureEntry{color_comment >= 0 ? color_comment : block_position, start_ms});
      }
      color_comment = -1;
      continue;
    }
    if (c != gif::kExtensionIntroducer) continue;  // a byte that begins no block
    int label = get_byte();
    if (label < 0) return;
    if (label != gif::kCommentLabel) {
      if (!skip_sub_blocks(*this)) return;
      continue;
    }
    int length = get_byte();
    if (length < 0) return;
    uint8_t data[gif::kTimeCommentSize];
    switch (length) {
      case gif::kLanguageCommentSize:
        if (!read_exact(*this, data, gif::kLanguageCommentSize)) return;
        ++languages_met;
        if (languages_met <= kStreamCount) language_codes.push_back(ByteView(data, gif::kLanguageCommentSize).le16(0));
        color_comment = -1;
        break;
      case gif::kFrameRateCommentSize: {
        if (!read_exact(*this, data, gif::kFrameRateCommentSize)) return;
        uint32_t bits = ByteView(data, gif::kFrameRateCommentSize).le32(0);
        std::memcpy(&frame_rate, &bits, sizeof(frame_rate));
        break;
      }
      case gif::kColorCommentSize:
        color_comment = block_position;
        if (!skip(*this, gif::kColorCommentSize)) return;
        break;
      case gif::kTimeCommentSize:
        if (!read_exact(*this, data, gif::kTimeCommentSize)) return;
        start_ms = parse_start_ms(data, gif::kTimeCommentSize);
        break;
      default:
        if (!skip(*this, length)) return;
        break;
    }
    if (!finish_extension(*this, length)) return;
  }
}

SubpictureSource* GifSubpictureSource::clone() const {
  try {
    return new GifSubpictureSource(*this);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool GifSubpictureSource::decode(int entry) {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (entry < 0 || static_cast<size_t>(entry) >= list.size()) return false;
  if (entry == image.decoded_entry) return true;
  const int64_t record = list[static_cast<size_t>(entry)].position;
  if (seek(record, 0) != record) return false;
  image.decoded_entry = -1;  // the picture is about to change

  // A record without a colour comment or a graphic control extension shows nothing rather
  // than what the picture decoded before it left.
  std::array<uint8_t, 4> colors{};
  int32_t duration_ms = 0;
  for (;;) {
    int c = get_byte();
    if (c < 0 || c == gif::kTrailer) return false;
    if (c == gif::kImageSeparator) break;
    if (c != gif::kExtensionIntroducer) continue;
    int label = get_byte();
    if (label < 0) return false;
    if (label != gif::kCommentLabel && label != gif::kGraphicControlLabel) {
      if (!skip_sub_blocks(*this)) return false;
      continue;
    }
    int length = get_byte();
    if (length < 0) return false;
    uint8_t data[gif::kColorCommentSize];
    if (label == gif::kGraphicControlLabel && length >= gif::kGraphicControlSize) {
      if (!read_exact(*this, data, gif::kGraphicControlSize) || !skip(*this, length - gif::kGraphicControlSize)) return false;
      duration_ms = ByteView(data, gif::kGraphicControlSize).le16(1) * gif::kMsPerDelayUnit;
    } else if (label == gif::kCommentLabel && length == gif::kColorCommentSize) {
      if (!read_exact(*this, data, gif::kColorCommentSize)) return false;
      std::memcpy(colors.data(), data + 1, colors.size());
    } else if (!skip(*this, length)) {
      return false;
    }
    if (!finish_extension(*this, length)) return false;
  }
  image.colors = colors;
  image.duration_ms = duration_ms;

  uint8_t descriptor[gif::kImageDescriptorSize];
  if (!read_exact(*this, descriptor, sizeof(descriptor))) return false;
  ByteView view(descriptor, sizeof(descriptor));
  uint8_t packed = view.u8(gif::kImagePackedOffset);
  if ((packed & gif::kColorTableFlag) != 0) {
    // The local table names the colours of pixel values 0..3 and overwrites them in the
    // palette; entries beyond the fourth are passed over.
    const int count = gif::color_table_entries(packed);
    for (int i = 0; i < count; ++i) {
      uint8_t rgb[gif::kRgbSize];
      if (!read_exact(*this, rgb, sizeof(rgb))) return false;
      if (i < gif::kLocalColorCount) palette[colors[static_cast<size_t>(i)] & 0x0F] = rgb_pixel(rgb);
    }
  }

  const int32_t left = view.le16(0);
  const int32_t top = view.le16(2);
  const int32_t width = view.le16(4);
  const int32_t height = view.le16(6);
  image.left = left;
  image.top = top;
  image.right = left + width;
  image.bottom = top + height;
  // Zero-filled, so that pixels a short code stream does not reach are transparent.
  std::vector<uint8_t>().swap(image.pixels);
  const int64_t pixel_count = int64_t{width} * height;
  bool allocated = pixel_count <= kMaxPicturePixels;
  if (allocated) {
    try {
      image.pixels.resize(static_cast<size_t>(pixel_count));
    } catch (const std::bad_alloc&) {
      allocated = false;  // decode runs in the host's frame callback: nothing may escape it
    }
  }
  if (!allocated) {
    // No buffer: the rectangle shrinks to match it.
    image.right = left;
    image.bottom = top;
    return false;
  }

  // The decoder's tables are some 100 KiB: too much for the stack of a host's render thread.
  std::unique_ptr<GifPictureDecoder> decoder(new (std::nothrow) GifPictureDecoder(*this, image));
  if (!decoder) {
    image.right = left;
    image.bottom = top;
    std::vector<uint8_t>().swap(image.pixels);
    return false;
  }
  decoder->decompress(get_byte());  // -1 (no data) decodes nothing
  decoder.reset();
  image.decoded_entry = entry;
  return true;
}

}  // namespace norvix
