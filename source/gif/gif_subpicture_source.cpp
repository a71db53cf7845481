#include "source/gif/gif_subpicture_source.h"

#include <cstring>
#include <memory>
#include <new>

#include "source/gif/gif_format.h"
#include "source/gif/gif_picture_coders.h"
#include "platform/file.h"
#include "source/common/byte_view.h"
#include "source/common/unit_encoder.h"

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
  return header.size() == gif::kHeaderSize && std::memcmp(header.data(), gif::kSignature, gif::kSignatureSize) == 0 &&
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

// The parse keeps what it read before the end of the data; the error says where it ended.
Error ended_inside(int64_t block_position) {
  return make_error("the file ends inside the block that starts here", block_position);
}

uint32_t rgb_pixel(const uint8_t* rgb) {
  return (static_cast<uint32_t>(rgb[0]) << 16) | (static_cast<uint32_t>(rgb[1]) << 8) | rgb[2];
}

}  // namespace

GifSubpictureSource::GifSubpictureSource(const std::string& path, int substream, ProgressCallback progress_callback)
    : SubpictureSource(substream, progress_callback) {
  if (!add_file(path)) {
    load_status_ = Error{path, -1, "cannot open the file"};
    return;
  }
  try {
    load_status_ = parse();
  } catch (const std::bad_alloc&) {
    // A huge file of tiny records: the entries found until memory ran out are kept, and
    // nothing escapes into the host that asked for the source.
    load_status_ = make_error("out of memory for its entries", position());
  }
  load_status_.in_file(path);
}

bool GifSubpictureSource::is_container(const std::string& path) {
  platform::File file;
  uint8_t header[gif::kHeaderSize];
  if (!file.open_read(path) || file.read(header, sizeof(header)) != static_cast<int64_t>(sizeof(header))) return false;
  return valid_header(ByteView(header, sizeof(header)));
}

Status GifSubpictureSource::parse() {
  uint8_t header[gif::kHeaderSize];
  if (!read_exact(*this, header, sizeof(header))) return make_error("too short for a GIF header", 0);
  ByteView view(header, sizeof(header));
  if (!valid_header(view)) return make_error("not a GIF89a subtitle container with 16 global colours", 0);
  video_width = view.le16(gif::kScreenWidthOffset);
  video_height = view.le16(gif::kScreenHeightOffset);

  uint8_t table[gif::kGlobalColorCount * gif::kRgbSize];
  if (!read_exact(*this, table, sizeof(table)))
    return make_error("the file ends inside the global colour table", gif::kHeaderSize);
  for (int i = 0; i < gif::kGlobalColorCount; ++i)
    palette[static_cast<size_t>(i)] = rgb_pixel(table + i * gif::kRgbSize);

  // Where the current picture's colour comment is (-1: none since the last picture), the last
  // start time, and the language comments met (pictures belong to the last one).
  int64_t color_comment = -1;
  int64_t start_ms = 0;
  int languages_met = 0;
  for (;;) {
    const int64_t block_position = position();
    int c = get_byte();
    if (c == gif::kTrailer) return success();
    if (c < 0) return make_error("the file ends before the trailer", block_position);
    if (c == gif::kImageSeparator) {
      uint8_t descriptor[gif::kImageDescriptorSize];
      if (!read_exact(*this, descriptor, sizeof(descriptor))) return ended_inside(block_position);
      uint8_t packed = descriptor[gif::kImagePackedOffset];
      if ((packed & gif::kColorTableFlag) != 0 &&
          !skip(*this, int64_t{gif::kRgbSize} * gif::color_table_entries(packed))) {
        return ended_inside(block_position);
      }
      if (get_byte() < 0) return ended_inside(block_position);           // minimum code size
      if (!skip_sub_blocks(*this)) return ended_inside(block_position);  // a picture cut short is not recorded
      // A picture before any language comment, or of a language beyond the 32nd, has no
      // substream to belong to. Without a colour comment of its own the entry points at the
      // picture itself rather than at the previous picture's record.
      if (languages_met >= 1 && languages_met <= kSubstreamCount) {
        entries[static_cast<size_t>(languages_met - 1)].push_back(
            SubpictureEntry{color_comment >= 0 ? color_comment : block_position, start_ms});
      }
      color_comment = -1;
      continue;
    }
    if (c != gif::kExtensionIntroducer) continue;  // a byte that begins no block
    int label = get_byte();
    if (label < 0) return ended_inside(block_position);
    if (label != gif::kCommentLabel) {
      if (!skip_sub_blocks(*this)) return ended_inside(block_position);
      continue;
    }
    int length = get_byte();
    if (length < 0) return ended_inside(block_position);
    uint8_t data[gif::kTimeCommentSize];
    switch (length) {
      case gif::kLanguageCommentSize:
        if (!read_exact(*this, data, gif::kLanguageCommentSize)) return ended_inside(block_position);
        ++languages_met;
        if (languages_met <= kSubstreamCount)
          language_codes.push_back(ByteView(data, gif::kLanguageCommentSize).le16(0));
        color_comment = -1;
        break;
      case gif::kFrameRateCommentSize: {
        if (!read_exact(*this, data, gif::kFrameRateCommentSize)) return ended_inside(block_position);
        uint32_t bits = ByteView(data, gif::kFrameRateCommentSize).le32(0);
        std::memcpy(&frame_rate, &bits, sizeof(frame_rate));
        break;
      }
      case gif::kColorCommentSize:
        color_comment = block_position;
        if (!skip(*this, gif::kColorCommentSize)) return ended_inside(block_position);
        break;
      case gif::kTimeCommentSize:
        if (!read_exact(*this, data, gif::kTimeCommentSize)) return ended_inside(block_position);
        start_ms = parse_start_ms(data, gif::kTimeCommentSize);
        break;
      default:
        if (!skip(*this, length)) return ended_inside(block_position);
        break;
    }
    if (!finish_extension(*this, length)) return ended_inside(block_position);
  }
}

SubpictureSource* GifSubpictureSource::clone() const {
  return copy_or_null([this] { return new GifSubpictureSource(*this); });
}

Status GifSubpictureSource::decode(int entry) {
  if (entry >= 0 && entry == image.decoded_entry) return success();
  return read_picture(entry, image, palette);
}

Status GifSubpictureSource::read_picture(int entry, SubpictureImage& picture, Palette& colours) {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (entry < 0 || static_cast<size_t>(entry) >= list.size()) return missing_entry(entry);
  const int64_t record = list[static_cast<size_t>(entry)].position;
  const std::string& path = files().front().path;
  const std::string which = "the picture record of entry " + std::to_string(entry);
  auto cut = [&] { return Error{path, record, "the file ends inside " + which}; };
  if (seek(record, 0) != record) return Error{path, record, which + " lies beyond the end of the file"};

  // The picture is built aside and takes the place of the old one only once it is complete:
  // a failure leaves `picture` and `colours` as they were. A record without a colour comment
  // or a graphic control extension shows nothing rather than what the picture before it left.
  SubpictureImage next;
  Palette next_palette = colours;
  bool exact_time = false;  // the timing extension overrides the graphic control delay
  for (;;) {
    int c = get_byte();
    if (c < 0 || c == gif::kTrailer) return Error{path, record, which + " ends before its picture"};
    if (c == gif::kImageSeparator) break;
    if (c != gif::kExtensionIntroducer) continue;
    int label = get_byte();
    if (label < 0) return cut();
    if (label != gif::kCommentLabel && label != gif::kGraphicControlLabel && label != gif::kApplicationLabel) {
      if (!skip_sub_blocks(*this)) return cut();
      continue;
    }
    int length = get_byte();
    if (length < 0) return cut();
    uint8_t data[gif::kApplicationIdSize];
    if (label == gif::kApplicationLabel) {
      bool ours = length == gif::kApplicationIdSize;
      if (ours) {
        if (!read_exact(*this, data, gif::kApplicationIdSize)) return cut();
        ours = std::memcmp(data, gif::kTimingApplicationId, gif::kApplicationIdSize) == 0;
      } else if (!skip(*this, length)) {
        return cut();
      }
      if (ours) {
        // Its one sub-block: the shown duration and the flags.
        const int size = get_byte();
        if (size < 0) return cut();
        if (size == 0) continue;  // the terminator came at once
        if (size == gif::kTimingDataSize) {
          uint8_t timing[gif::kTimingDataSize];
          if (!read_exact(*this, timing, gif::kTimingDataSize)) return cut();
          const uint32_t duration = ByteView(timing, gif::kTimingDataSize).le32(0);
          next.duration_ms =
              duration >= static_cast<uint32_t>(kShownToTheEnd) ? kShownToTheEnd : static_cast<int32_t>(duration);
          next.forced = (timing[4] & gif::kTimingForcedFlag) != 0;
          next.lasts_to_title_end = (timing[4] & gif::kTimingTitleEndFlag) != 0;
          exact_time = true;
        } else if (!skip(*this, size)) {
          return cut();
        }
      }
    } else if (label == gif::kGraphicControlLabel && length >= gif::kGraphicControlSize) {
      if (!read_exact(*this, data, gif::kGraphicControlSize) || !skip(*this, length - gif::kGraphicControlSize))
        return cut();
      if (!exact_time) next.duration_ms = ByteView(data, gif::kGraphicControlSize).le16(1) * gif::kMsPerDelayUnit;
    } else if (label == gif::kCommentLabel && length == gif::kColorCommentSize) {
      if (!read_exact(*this, data, gif::kColorCommentSize)) return cut();
      std::memcpy(next.colors.data(), data + 1, next.colors.size());
    } else if (!skip(*this, length)) {
      return cut();
    }
    if (!finish_extension(*this, length)) return cut();
  }

  uint8_t descriptor[gif::kImageDescriptorSize];
  if (!read_exact(*this, descriptor, sizeof(descriptor))) return cut();
  ByteView view(descriptor, sizeof(descriptor));
  uint8_t packed = view.u8(gif::kImagePackedOffset);
  if ((packed & gif::kColorTableFlag) != 0) {
    // The local table names the colours of pixel values 0..3 and overwrites them in the
    // palette; entries beyond the fourth are passed over.
    const int count = gif::color_table_entries(packed);
    for (int i = 0; i < count; ++i) {
      uint8_t rgb[gif::kRgbSize];
      if (!read_exact(*this, rgb, sizeof(rgb))) return cut();
      if (i < gif::kLocalColorCount) next_palette[next.colors[static_cast<size_t>(i)] & 0x0F] = rgb_pixel(rgb);
    }
  }

  const int32_t left = view.le16(0);
  const int32_t top = view.le16(2);
  const int32_t width = view.le16(4);
  const int32_t height = view.le16(6);
  next.left = left;
  next.top = top;
  next.right = left + width;
  next.bottom = top + height;
  // Zero-filled, so that pixels a short code stream does not reach are transparent.
  const int64_t pixel_count = int64_t{width} * height;
  if (pixel_count > kMaxPicturePixels) {
    return Error{path, record,
                 "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is above the largest a subtitle needs"};
  }
  try {
    next.pixels.resize(static_cast<size_t>(pixel_count));
  } catch (const std::bad_alloc&) {
    // decode runs in the host's frame callback: nothing may escape it
    return Error{path, record, "out of memory for a picture of " + std::to_string(pixel_count) + " pixels"};
  }

  // The decoder's tables are some 100 KiB: too much for the stack of a host's render thread.
  std::unique_ptr<GifPictureDecoder> decoder(new (std::nothrow) GifPictureDecoder(*this, next));
  if (!decoder) return Error{path, record, "out of memory for the picture decoder"};
  // The code stream is read leniently, as other readers of GIF do: pixels that a stream
  // ending early, or stopping at a damaged code or an unusable code size, does not reach
  // stay transparent. What makes a picture fail is the block structure around it, and more
  // pixels than its descriptor has room for: then its size or its data is damaged, and neither
  // can be trusted.
  (void)decoder->decompress(get_byte());
  if (decoder->overflowed()) {
    return Error{path, record,
                 "the picture's code stream holds more than its " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels"};
  }
  decoder.reset();
  next.decoded_entry = entry;
  picture = std::move(next);
  colours = next_palette;
  return success();
}

Result<std::vector<uint8_t>> GifSubpictureSource::read_unit(int entry) {
  // The picture shown and its colours stay as they are: the entry is read aside unless it is
  // the one decoded last.
  if (entry >= 0 && entry == image.decoded_entry) return encode_unit(image);
  SubpictureImage picture;
  Palette colours = palette;
  if (!read_picture(entry, picture, colours)) {
    const int64_t position = entry >= 0 && static_cast<size_t>(entry) < selected_entries().size()
                                 ? selected_entries()[static_cast<size_t>(entry)].position
                                 : -1;
    return make_error("picture " + std::to_string(entry) + " of the stream cannot be read", position);
  }
  return encode_unit(picture);
}

}  // namespace norvix
