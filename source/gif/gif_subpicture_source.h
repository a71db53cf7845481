#pragma once
// The subtitle source over a GIF container written by save_gif: the constructor parses the
// whole file into the fields the VOB source gets from its IFO and index; decode reads one
// picture back.

#include <cstdint>
#include <string>

#include "platform/result.h"
#include "source/common/multi_file_stream.h"
#include "source/common/subpicture_source.h"

namespace norvix {

class GifSubpictureSource : public SubpictureSource, public MultiFileStream {
 public:
  // Its entries come from the container; there are no packs to index.
  bool can_index() const override { return false; }

  // Far above any subtitle picture, small enough for a 32-bit host: a file may state up to
  // 65535 x 65535, and nothing larger than a picture needs, within this, is allocated.
  static constexpr int64_t kMaxPicturePixels = int64_t{16} * 1024 * 1024;

  // Never fails: a missing file, or one that is not a container of this kind, leaves a source
  // without languages and entries; a container that ends early keeps what it held before.
  // load_status() says which and where: success at its trailer, or the file, the offset and
  // what stopped the parse.
  GifSubpictureSource(const std::string& path, int substream, ProgressCallback progress);

  // True when `path` starts as a container of this kind does: GIF89a, 16 global colours.
  static bool is_container(const std::string& path);

  // Loads entry `entry` of the selected substream: rectangle, colours, duration, the forced flag,
  // pixels (values 0..3), and the local colours into `palette`. Never throws. On failure
  // `image` and `palette` stay as they were, as with every source.
  Status decode(int entry) override;
  // A container keeps pictures, not the units they came from: the picture of the entry is
  // read (aside: `image` and `palette` stay as they are) and coded again as a unit that
  // decodes to it, shown from the entry's start for the picture's duration, forced when the
  // picture is.
  Result<std::vector<uint8_t>> read_unit(int entry) override;
  SubpictureSource* clone() const override;
  // The container's colours as the pictures decoded so far left them: each picture's local
  // table overwrites the colours it names, so they are exact for the picture decoded last.
  const Palette& unit_palette(int entry) const override { return palette; }
  const std::vector<FileEntry>& files() const override { return MultiFileStream::files(); }

  // The global table, with the local colours of the pictures decoded since.
  Palette palette{};

 private:
  GifSubpictureSource(const GifSubpictureSource&) = default;

  // The picture of entry `entry` into `picture`, its local colours over `colours`; both as
  // they were on failure.
  Status read_picture(int entry, SubpictureImage& picture, Palette& colours);

  Status parse();
};

}  // namespace norvix
