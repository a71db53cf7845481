// save_gif: the subtitles of one or of all streams as a GIF container.
#include "gif/gif_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "source/gif/gif_format.h"
#include "source/gif/gif_picture_coders.h"
#include "platform/file.h"
#include "source/common/subpicture_source.h"

namespace norvix {
namespace {

// One block of the container, built in memory and written in one go.
class Block {
 public:
  Block& u8(unsigned value) {
    if (size_ < sizeof(bytes_)) bytes_[size_++] = static_cast<uint8_t>(value);
    return *this;
  }
  Block& le16(unsigned value) { return u8(value & 0xFF).u8((value >> 8) & 0xFF); }
  Block& le32(uint32_t value) { return le16(value & 0xFFFF).le16(value >> 16); }
  Block& text(const char* chars, size_t count) {
    for (size_t i = 0; i < count; ++i) u8(static_cast<uint8_t>(chars[i]));
    return *this;
  }
  Block& rgb(uint32_t pixel) { return u8((pixel >> 16) & 0xFF).u8((pixel >> 8) & 0xFF).u8(pixel & 0xFF); }
  bool write_to(platform::File& file) const { return file.write(bytes_, size_); }

 private:
  uint8_t bytes_[64] = {};
  size_t size_ = 0;
};

Block comment_start(uint8_t size) {
  Block block;
  block.u8(gif::kExtensionIntroducer).u8(gif::kCommentLabel).u8(size);
  return block;
}

bool write_language_comment(platform::File& file, uint16_t code) {
  return comment_start(gif::kLanguageCommentSize).le16(code).u8(gif::kBlockTerminator).write_to(file);
}

// What a picture record says about when the picture is on screen: the start of the display
// (the entry's start and the unit's start delay) and how long it lasts.
struct ShownTime {
  int64_t start_ms;
  int32_t duration_ms;  // kShownToTheEnd when nothing ends it
};

ShownTime shown_time(int64_t entry_start_ms, const SubpictureImage& image) {
  if (image.duration_ms == kShownToTheEnd) return {entry_start_ms + image.start_delay_ms, kShownToTheEnd};
  return {entry_start_ms + image.start_delay_ms, std::max(0, image.duration_ms - image.start_delay_ms)};
}

bool write_picture_record(platform::File& file, const ShownTime& shown, const SubpictureImage& image,
                          const std::array<uint32_t, SubpictureSource::kPaletteSize>& palette) {
  // Time comment. Starts beyond what eight characters hold are clamped, so the text always
  // fills the sub-block exactly.
  const int64_t clamped = std::clamp(shown.start_ms, gif::kLowestStartMs, gif::kHighestStartMs);
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%08d", static_cast<int>(clamped));
  Block time = comment_start(gif::kTimeCommentSize);
  time.text(digits, gif::kTimeCommentSize).u8(gif::kBlockTerminator);

  Block colors = comment_start(gif::kColorCommentSize);
  colors.u8(0);
  for (uint8_t c : image.colors) colors.u8(c);
  colors.u8(gif::kBlockTerminator);

  // The exact time and the forced flag, after the colour comment where the picture's record
  // begins for a reader.
  Block timing;
  timing.u8(gif::kExtensionIntroducer).u8(gif::kApplicationLabel).u8(gif::kApplicationIdSize);
  timing.text(gif::kTimingApplicationId, gif::kApplicationIdSize).u8(gif::kTimingDataSize);
  timing.le32(static_cast<uint32_t>(shown.duration_ms))
      .u8(static_cast<uint8_t>((image.forced ? gif::kTimingForcedFlag : 0) |
                               (image.lasts_to_title_end ? gif::kTimingTitleEndFlag : 0)));
  timing.u8(gif::kBlockTerminator);

  // Graphic control extension: the highest pixel value without contrast is transparent. The
  // delay in hundredths is for GIF viewers; a duration beyond what it holds is capped.
  int transparent = -1;
  for (int i = 0; i < 4; ++i) {
    if ((image.colors[static_cast<size_t>(i)] >> 4) == 0) transparent = i;
  }
  uint8_t packed = gif::kDisposeToBackground | (transparent >= 0 ? gif::kTransparentFlag : 0);
  const uint32_t delay = std::min(static_cast<uint32_t>(shown.duration_ms) / gif::kMsPerDelayUnit, gif::kLongestDelay);
  Block control;
  control.u8(gif::kExtensionIntroducer).u8(gif::kGraphicControlLabel).u8(gif::kGraphicControlSize);
  control.u8(packed).le16(delay).u8(transparent >= 0 ? transparent : 0).u8(gif::kBlockTerminator);

  // Image descriptor, the local colour table of the four colours the picture names, and
  // the minimum code size.
  Block descriptor;
  descriptor.u8(gif::kImageSeparator)
      .le16(static_cast<uint32_t>(image.left) & 0xFFFF)
      .le16(static_cast<uint32_t>(image.top) & 0xFFFF)
      .le16(static_cast<uint32_t>(image.width()) & 0xFFFF)
      .le16(static_cast<uint32_t>(image.height()) & 0xFFFF)
      .u8(gif::kImagePacked);
  for (uint8_t c : image.colors) descriptor.rgb(palette[c & 0x0F]);
  descriptor.u8(kGifMinCodeSize);

  return time.write_to(file) && colors.write_to(file) && timing.write_to(file) && control.write_to(file) &&
         descriptor.write_to(file);
}

}  // namespace

Status refuse_source_file(const SubpictureSource& source, const std::string& path) {
  // Replacing a file that this source reads would take its data from under it.
  for (const FileEntry& file : source.files()) {
    if (platform::same_file(file.path, path)) {
      return Error{path, -1, "this is a file the subtitles are read from (" + file.path + ")"};
    }
  }
  return success();
}

Result<GifExportReport> write_gif(SubpictureSource& source, platform::File& out, bool all_languages, bool forced_only) {
  Block header;
  header.text(gif::kSignature, gif::kSignatureSize)
      .le16(static_cast<uint32_t>(source.video_width) & 0xFFFF)
      .le16(static_cast<uint32_t>(source.video_height) & 0xFFFF)
      .u8(gif::kScreenPacked)
      .u8(gif::kBackgroundIndex)
      .u8(gif::kPixelAspect);
  Block global_table;
  for (uint32_t pixel : source.picture_palette()) global_table.rgb(pixel);
  uint32_t rate_bits = 0;
  std::memcpy(&rate_bits, &source.frame_rate, sizeof(rate_bits));
  Block rate = comment_start(gif::kFrameRateCommentSize);
  rate.le32(rate_bits).u8(gif::kBlockTerminator);
  // The file remembers its first failed write and reports it; nothing more is decoded for a
  // file that cannot take it.
  bool writing = true;
  auto check = [&writing](bool written) { writing = writing && written; };
  check(header.write_to(out) && global_table.write_to(out) && rate.write_to(out));

  GifExportReport report;
  const int remembered_substream = source.selected_substream();
  // Each language through the title's stream map; one language is the selected substream.
  std::vector<int> substreams;
  std::vector<int> languages;
  if (all_languages) {
    for (int k = 0;
         k < std::min<int>(static_cast<int>(source.language_codes.size()), SubpictureSource::kSubstreamCount); ++k) {
      substreams.push_back(source.substream_of_language(k));
      languages.push_back(k);
    }
  } else {
    substreams.push_back(remembered_substream);
    languages.push_back(source.selected_language());
  }
  size_t total = 0;
  for (int k : substreams) total += source.entries[static_cast<size_t>(k)].size();

  size_t done = 0;
  for (size_t n = 0; n < substreams.size() && !report.stopped && writing; ++n) {
    const int k = substreams[n];
    source.select_substream(k);
    const int language = languages[n];
    const uint16_t code = language >= 0 ? source.language_codes[static_cast<size_t>(language)] : gif::kNoLanguageCode;
    check(write_language_comment(out, code));
    ++report.streams;
    report.written_streams.push_back(
        GifStreamWritten{k, language, code == gif::kNoLanguageCode ? uint16_t{0} : code, 0});
    const std::vector<SubpictureEntry>& list = source.entries[static_cast<size_t>(k)];
    const size_t count = list.size();
    for (size_t i = 0; i < count && writing; ++i) {
      // A damaged unit costs only itself: it is reported, the rest of the substream goes on.
      if (!source.decode(static_cast<int>(i))) {
        report.skipped.push_back(SkippedUnit{k, static_cast<int>(i), list[i].start_ms});
        continue;
      }
      if (!forced_only || source.image.forced) {
        check(write_picture_record(out, shown_time(list[i].start_ms, source.image), source.image,
                                   source.picture_palette()));
        GifPictureEncoder encoder(out, source.image);
        check(encoder.encode());
        ++report.exported;
        ++report.written_streams.back().exported;
      }
      if (source.progress != nullptr &&
          !source.progress("Saving gif...", total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total),
                           false)) {
        report.stopped = true;
        break;
      }
      ++done;
    }
  }
  check(out.put_char(gif::kTrailer));
  source.select_substream(remembered_substream);
  NORVIX_TRY(out.status());
  // A seek back over a sub-block's length that failed is no failed write, and stops it all the same.
  if (!writing) return make_error("cannot go back in the file to finish a picture");
  return report;
}

Result<GifExportReport> save_gif(SubpictureSource& source, const std::string& path, bool all_languages,
                                 bool forced_only) {
  NORVIX_TRY(refuse_source_file(source, path));
  // The container is written beside the target and takes its place only when complete, so
  // that a failure or a stop leaves the old file as it was. The writer goes back to finish each
  // picture's last sub-block: a device only where it can seek (/dev/null).
  platform::ReplacingFile replacing(path, platform::DeviceTarget::kIfSeekable);
  NORVIX_TRY(replacing.start());
  Result<GifExportReport> report = write_gif(source, replacing.file(), all_languages, forced_only);
  if (!report) {
    report.error().file = path;
    return report;
  }
  if (report->stopped) return report;
  NORVIX_TRY(replacing.finish());
  if (source.progress != nullptr) source.progress("Saved gif", 1.0f, true);
  return report;
}

}  // namespace norvix
