// The VobSub and Matroska exports of the sample title, read back here byte by byte: the .sub
// through the same pack gathering that VOB files use, the Matroska file by a small walk over its
// elements. Every unit's bytes and time as the source has them; stops and failures commit
// nothing.
#include "mux/subtitle_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mux/vobsub_writer.h"
#include "source/common/byte_view.h"
#include "source/matroska/ebml_reader.h"
#include "source/matroska/matroska_ids.h"
#include "source/matroska/matroska_source.h"
#include "source/common/multi_file_stream.h"
#include "source/dvd/dvd_title_source.h"
#include "source/common/unit_gathering.h"
#include "source/vobsub/vobsub_source.h"
#include "source/gif/gif_subpicture_source.h"
#include "gif/gif_writer.h"
#include "tests/support/json_value.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using mux::ExportFormat;
using testing::JsonValue;

// Shared with counting_progress, which is handed over as a plain function and so has no object to
// keep a count in. It grows only while g_stop_after is 0 or more, because the || in the callback
// stops short at -1.
int g_reports = 0;
int g_stop_after = -1;  // ordinary reports answered "go on" before a stop; -1: never stop
// Given to the source in SetUp, and asked again by every export made from it. A false answer
// requests a stop. The closing report, with finished set, is answered true and not counted, so a
// test's number covers ordinary reports only.
bool counting_progress(const char*, float, bool finished) {
  if (finished) return true;
  // The count is compared before it is raised: with g_stop_after at 2, the reports that find 0 and
  // 1 go on, and the one that finds 2 stops. From there g_reports stays put and later reports are
  // refused as well.
  return g_stop_after < 0 || g_reports++ < g_stop_after;
}

// One unit as an export holds it: its stream (substream or track), start and bytes.
struct HeldUnit {
  int stream;
  int64_t start_ms;
  std::vector<uint8_t> bytes;
  // Lists of units are compared with EXPECT_EQ, so order counts too: both sides must list their
  // streams and units in the same sequence.
  bool operator==(const HeldUnit& o) const { return stream == o.stream && start_ms == o.start_ms && bytes == o.bytes; }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It gives the number
// of bytes, not the bytes, so that a mismatch of whole lists stays readable.
void PrintTo(const HeldUnit& unit, std::ostream* out) {
  *out << "{stream " << unit.stream << ", " << unit.start_ms << " ms, " << unit.bytes.size() << " bytes}";
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order; sorted, two listings can be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

class SubtitleExport : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dvd = testing::sample_dvd_dir();
    if (!std::filesystem::exists(dvd + "/manifest.json")) GTEST_SKIP() << "no sample DVD in " << dvd;
    JsonValue manifest = JsonValue::parse_file(dvd + "/manifest.json");
    dir = testing::temp_dir();
    g_reports = 0;
    g_stop_after = -1;
    vob = std::make_unique<DvdTitleSource>(0, counting_progress);
    for (const JsonValue& file : manifest["vob_files"].items()) ASSERT_TRUE(vob->add_file(dvd + "/" + file.string()));
    ASSERT_TRUE(vob->read_ifo(dvd + "/" + manifest["ifo"].string()).ok() && vob->read_video_format().ok());
    ASSERT_TRUE(vob->create_index(dir + "/title.idx"));
    std::filesystem::remove(dir + "/title.idx");
    ASSERT_EQ(vob->language_codes.size(), 3u);
  }

  // What the source holds, stream by stream.
  std::vector<HeldUnit> source_units(bool all) {
    std::vector<HeldUnit> units;
    // read_unit takes only a unit's number and reads from the selected substream, so the selection
    // has to move along with k. It is put back at the end, because an export of one language goes
    // by it.
    const int selected = vob->selected_substream();
    for (int k = 0; k < 3; ++k) {
      if (!all && k != selected) continue;
      vob->select_substream(k);
      for (size_t i = 0; i < vob->entries[static_cast<size_t>(k)].size(); ++i) {
        Result<std::vector<uint8_t>> bytes = vob->read_unit(static_cast<int>(i));
        // A value is returned here, which rules out the ASSERT macros. A unit that cannot be read
        // is recorded with no bytes, so the units after it keep their places in the comparison.
        EXPECT_TRUE(bytes);
        units.push_back(
            HeldUnit{k, vob->entries[static_cast<size_t>(k)][i].start_ms, bytes ? *bytes : std::vector<uint8_t>()});
      }
    }
    vob->select_substream(selected);
    return units;
  }

  // `name` is relative to the test's folder. With `all` false only the selected substream is
  // exported, the same choice source_units(false) makes.
  Result<mux::ExportReport> run(const std::string& name, ExportFormat format, bool all) {
    return mux::export_subtitles(*vob, mux::ExportRequest{dir + "/" + name, format, all, false});
  }

  std::string dir;
  std::unique_ptr<DvdTitleSource> vob;
};

// The .idx's units, gathered from the .sub as from a VOB.
std::vector<HeldUnit> read_vobsub(const std::string& idx, const std::string& sub) {
  std::vector<HeldUnit> units;
  MultiFileStream stream;
  EXPECT_TRUE(stream.add_file(sub));
  std::ifstream in(idx);
  std::string line;
  // An "id:" line sets the substream for the timestamp lines that follow it, up to the next "id:"
  // line.
  int substream = -1;
  while (std::getline(in, line)) {
    char letters[3] = {};
    int index = 0, h = 0, m = 0, s = 0, ms = 0;
    unsigned long long position = 0;
    // %2c stores two characters and no terminator, and a result of 2 means that both the letters
    // and the index were there.
    if (std::sscanf(line.c_str(), "id: %2c, index: %d", letters, &index) == 2) substream = index;
    char sign[2] = {};
    // The sign is looked for separately, because %d reads the hours of "-00:00:01:500" as plain 0
    // and the minus would be lost. That line gives 1500, negated when the unit is stored.
    const bool negative = std::sscanf(line.c_str(), "timestamp: %1[-]", sign) == 1;
    const char* format = negative ? "timestamp: -%d:%d:%d:%d, filepos: %llx" : "timestamp: %d:%d:%d:%d, filepos: %llx";
    // Only a line with all five values is a unit. Comments, the palette and the other header lines
    // fail to match and are passed over.
    if (std::sscanf(line.c_str(), format, &h, &m, &s, &ms, &position) == 5) {
      Result<std::vector<uint8_t>> unit = gather_unit(stream, static_cast<int64_t>(position), substream);
      EXPECT_TRUE(unit) << line;
      // For example 01:02:03:004 is ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004 ms. The 60LL
      // makes the whole sum 64-bit.
      const int64_t time = ((h * 60LL + m) * 60 + s) * 1000 + ms;
      units.push_back(HeldUnit{substream, negative ? -time : time, unit ? *unit : std::vector<uint8_t>()});
    }
  }
  return units;
}

// The Matroska file's blocks in file order, with the elements met on the way.
struct MatroskaWalk {
  std::vector<HeldUnit> blocks;  // stream = track number - 1
  std::map<uint32_t, int> seen;  // element id -> how often
  bool sizes_fit = true;         // every element lies inside its parent
};

// Reads an EBML variable-length number and moves `at` past it. The place of the first set bit in
// the first byte gives the length. Ids are compared with that marker bit in place, sizes need it
// removed: the bytes 40 02 are 0x4002 as an id and 2 as a size.
uint64_t vint(ByteView v, size_t& at, bool keep_marker) {
  const uint8_t first = v.u8(at);
  int length = 1;
  while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) ++length;
  // The mask clears the marker and the zeros before it: for length 2 it is 0xFF >> 2 = 0x3F, which
  // leaves the six value bits of the first byte.
  uint64_t value = keep_marker ? first : first & (0xFF >> length);
  for (int i = 1; i < length; ++i) value = (value << 8) | v.u8(at + static_cast<size_t>(i));
  at += static_cast<size_t>(length);
  return value;
}

// Goes through the sibling elements in [begin, end) and calls itself for the containers whose
// children the tests look at. Other elements are counted and stepped over whole. cluster_time is
// handed down, so that a block inside a BlockGroup still knows its cluster's time.
void walk(ByteView v, size_t begin, size_t end, int64_t cluster_time, MatroskaWalk& out) {
  namespace mk = matroska;
  for (size_t at = begin; at < end;) {
    const uint32_t id = static_cast<uint32_t>(vint(v, at, true));
    const uint64_t size = vint(v, at, false);
    // The size is compared with the room left, since at + size could wrap for a huge size. Without
    // a believable size the next sibling cannot be found, so this level ends here; the parent goes
    // on after its own end.
    if (size > end - at) {
      out.sizes_fit = false;
      return;
    }
    ++out.seen[id];
    const size_t data = at, data_end = at + static_cast<size_t>(size);
    if (id == mk::kSegment || id == mk::kCluster || id == mk::kBlockGroup || id == mk::kTracks || id == mk::kCues) {
      int64_t time = cluster_time;
      if (id == mk::kCluster) {  // its Timestamp comes first
        // A cursor of its own reads the time ahead, while the walk below still starts at `data`
        // and counts this element like the others. The value is big-endian: 03 E8 gives 3 * 256 +
        // 232 = 1000. It is taken as milliseconds, which needs a timestamp scale of one
        // millisecond.
        size_t p = data;
        vint(v, p, true);
        const uint64_t n = vint(v, p, false);
        time = 0;
        for (uint64_t i = 0; i < n; ++i) time = (time << 8) | v.u8(p + static_cast<size_t>(i));
      }
      walk(v, data, data_end, time, out);
    } else if (id == mk::kBlock) {
      size_t p = data;
      const int track = static_cast<int>(vint(v, p, false));
      // Signed 16 bits relative to the cluster: FFFF is 1 ms before it.
      const int16_t relative = static_cast<int16_t>(v.be16(p));
      // Two bytes of relative time and one of flags. What remains is taken as a single unit, which
      // holds for blocks without lacing.
      p += 3;
      out.blocks.push_back(
          HeldUnit{track - 1, cluster_time + relative, std::vector<uint8_t>(v.data() + p, v.data() + data_end)});
    }
    // The next element starts where the size says, however much of this one was read.
    at = data_end;
  }
}

// The blocks hold copies of their bytes, so the result outlives the buffer read here.
MatroskaWalk read_matroska(const std::string& path) {
  std::vector<uint8_t> bytes = testing::read_file(path);
  MatroskaWalk out;
  walk(ByteView(bytes.data(), bytes.size()), 0, bytes.size(), 0, out);
  return out;
}

// Stream `from` of `a` and stream `to` of `b` show the same pictures at the same times.
void expect_same_pictures(SubpictureSource& a, int from, SubpictureSource& b, int to) {
  const auto& ea = a.entries[static_cast<size_t>(from)];
  const auto& eb = b.entries[static_cast<size_t>(to)];
  // A failed ASSERT leaves only this function; the calling test goes on with its next stream.
  ASSERT_EQ(ea.size(), eb.size());
  // With two empty lists the loop would compare nothing and pass.
  ASSERT_FALSE(ea.empty());
  // Both sources stay on these streams afterwards; the earlier selection is not restored.
  a.select_substream(from);
  b.select_substream(to);
  for (size_t i = 0; i < ea.size(); ++i) {
    SCOPED_TRACE("unit " + std::to_string(i));
    ASSERT_TRUE(a.decode(static_cast<int>(i)));
    ASSERT_TRUE(b.decode(static_cast<int>(i)));
    // decode leaves its picture in the source itself, so `a` and `b` must be two different
    // objects, or x and y would be the same image.
    const SubpictureImage &x = a.image, &y = b.image;
    // Start and delay are compared as a sum, because a format may divide them differently: 500 ms
    // with a delay of 20 appears at the same moment as 520 ms with none. The time on screen is
    // compared likewise, as duration less delay.
    EXPECT_EQ(ea[i].start_ms + x.start_delay_ms, eb[i].start_ms + y.start_delay_ms);
    EXPECT_EQ(x.duration_ms - x.start_delay_ms, y.duration_ms - y.start_delay_ms);
    EXPECT_EQ(std::tie(x.left, x.top, x.right, x.bottom), std::tie(y.left, y.top, y.right, y.bottom));
    EXPECT_EQ(x.colors, y.colors);
    EXPECT_EQ(x.forced, y.forced);
    // Compared as a bool, so that a failure does not print every pixel.
    EXPECT_TRUE(x.pixels == y.pixels);
  }
}

TEST_F(SubtitleExport, AVobSubPairHoldsEveryUnitUnchangedAtItsTime) {
  Result<mux::ExportReport> report = run("all.idx", ExportFormat::kVobSub, true);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->committed);
  EXPECT_EQ(report->exported, 15u);
  EXPECT_TRUE(report->left_out.empty());
  EXPECT_EQ(read_vobsub(dir + "/all.idx", dir + "/all.sub"), source_units(true));
  // The .sub is made of whole packs of 2048 bytes, the last one included.
  EXPECT_EQ(std::filesystem::file_size(dir + "/all.sub") % 2048, 0u);
  // The exact listing also shows that no temporary file stays behind.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"all.idx", "all.sub"}));
}

TEST_F(SubtitleExport, AMatroskaFileHoldsEveryUnitUnchangedAtItsTimeInTimeOrder) {
  Result<mux::ExportReport> report = run("all.mks", ExportFormat::kMatroska, true);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->exported, 15u);
  MatroskaWalk walked = read_matroska(dir + "/all.mks");
  EXPECT_TRUE(walked.sizes_fit);
  EXPECT_EQ(walked.seen[matroska::kTrackEntry], 3);
  EXPECT_EQ(walked.seen[matroska::kCuePoint], 15);
  // One cue point and one duration for each of the 15 units, whichever track they are in.
  EXPECT_EQ(walked.seen[matroska::kBlockDuration], 15);
  std::vector<HeldUnit> expected = source_units(true);
  // Stable, so that units of different streams with the same start keep the stream order, which
  // the file has to follow too.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const HeldUnit& a, const HeldUnit& b) { return a.start_ms < b.start_ms; });
  EXPECT_EQ(walked.blocks, expected);
}

// The Cues and the SeekHead, read back through the source's EBML reader: every position counts
// from the Segment's data, each cue names the Cluster and the BlockGroup of its unit (track and
// time), and every block has its cue.
TEST_F(SubtitleExport, MatroskaCuesAndSeekHeadPointAtTheirElements) {
  namespace mk = matroska;
  ASSERT_TRUE(run("all.mks", ExportFormat::kMatroska, true));
  ebml::Reader r;
  ASSERT_TRUE(r.open(dir + "/all.mks").ok());
  Result<ebml::ElementHeader> head = r.read_header(0, r.file_size());
  ASSERT_TRUE(head.ok());
  Result<ebml::ElementHeader> segment = r.read_header(head->end(), r.file_size());
  ASSERT_TRUE(segment.ok() && segment->id == mk::kSegment);
  const int64_t base = segment->data_offset;
  auto children = [&r](const ebml::ElementHeader& parent) {
    std::vector<ebml::ElementHeader> out;
    for (int64_t at = parent.data_offset; at < parent.end();) {
      Result<ebml::ElementHeader> e = r.read_header(at, parent.end());
      EXPECT_TRUE(e.ok()) << e.error().message();
      if (!e) break;
      out.push_back(*e);
      at = e->end();
    }
    return out;
  };
  auto child = [&](const ebml::ElementHeader& parent, uint32_t id) {
    for (const ebml::ElementHeader& e : children(parent))
      if (e.id == id) return *r.read_unsigned(e);
    ADD_FAILURE() << "no " << ebml::id_text(id) << " in " << ebml::id_text(parent.id);
    return uint64_t{0};
  };
  std::map<int64_t, ebml::ElementHeader> at_offset;  // the Segment's children by file offset
  for (const ebml::ElementHeader& e : children(*segment)) at_offset[e.offset] = e;
  // The BlockGroup at a Cluster's data offset + `relative`: its track and time.
  auto block_at = [&](const ebml::ElementHeader& cluster, uint64_t relative, uint64_t* track, int64_t* time) {
    Result<ebml::ElementHeader> group =
        r.read_header(cluster.data_offset + static_cast<int64_t>(relative), cluster.end());
    if (!group || group->id != mk::kBlockGroup) return false;
    for (const ebml::ElementHeader& b : children(*group)) {
      if (b.id != mk::kBlock) continue;
      Result<ByteView> bytes = r.view(b.data_offset, 3);
      ebml::Vint number;
      if (!bytes || !ebml::read_vint(*bytes, ebml::kMaxSizeLength, &number)) return false;
      *track = number.value;
      *time = static_cast<int64_t>(child(cluster, mk::kClusterTimestamp)) +
              static_cast<int16_t>(bytes->be16(static_cast<size_t>(number.length)));
      return true;
    }
    return false;
  };

  int seeks = 0;
  for (const auto& [offset, e] : at_offset) {
    if (e.id != mk::kSeekHead) continue;
    for (const ebml::ElementHeader& seek : children(e)) {
      ebml::ElementHeader id_element{};
      for (const ebml::ElementHeader& f : children(seek))
        if (f.id == mk::kSeekId) id_element = f;
      Result<std::vector<uint8_t>> id = r.read_binary(id_element, 4);
      ASSERT_TRUE(id.ok());
      const uint32_t target = ByteView(id->data(), id->size()).be32(0);
      const int64_t position = base + static_cast<int64_t>(child(seek, mk::kSeekPosition));
      ASSERT_TRUE(at_offset.count(position)) << ebml::id_text(target) << " at " << position;
      EXPECT_EQ(at_offset[position].id, target);
      ++seeks;
    }
  }
  EXPECT_EQ(seeks, 3);  // Info, Tracks, Cues

  std::vector<std::pair<uint64_t, int64_t>> cued;  // track, time
  for (const auto& [offset, e] : at_offset) {
    if (e.id != mk::kCues) continue;
    for (const ebml::ElementHeader& point : children(e)) {
      const int64_t time = static_cast<int64_t>(child(point, mk::kCueTime));
      for (const ebml::ElementHeader& positions : children(point)) {
        if (positions.id != mk::kCueTrackPositions) continue;
        const int64_t cluster_at = base + static_cast<int64_t>(child(positions, mk::kCueClusterPosition));
        ASSERT_TRUE(at_offset.count(cluster_at)) << cluster_at;
        ASSERT_EQ(at_offset[cluster_at].id, mk::kCluster);
        uint64_t track = 0;
        int64_t block_time = 0;
        ASSERT_TRUE(block_at(at_offset[cluster_at], child(positions, mk::kCueRelativePosition), &track, &block_time));
        EXPECT_EQ(track, child(positions, mk::kCueTrack));
        EXPECT_EQ(block_time, time);
        cued.emplace_back(track, time);
      }
    }
  }
  std::vector<std::pair<uint64_t, int64_t>> blocks;
  for (const HeldUnit& unit : read_matroska(dir + "/all.mks").blocks)
    blocks.emplace_back(static_cast<uint64_t>(unit.stream + 1), unit.start_ms);
  EXPECT_EQ(cued, blocks);
}

// Read back as a source, the Matroska file is the title's subtitles; exported again from
// itself, it is the same file, and its VobSub pair the title's pair.
TEST_F(SubtitleExport, AMatroskaFileReadsBackAsTheSameSubtitles) {
  ASSERT_TRUE(run("all.mks", ExportFormat::kMatroska, true));
  ASSERT_TRUE(run("all.idx", ExportFormat::kVobSub, true));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("track " + std::to_string(k));
    Result<std::unique_ptr<MatroskaSource>> mkv = MatroskaSource::open(dir + "/all.mks", k);
    ASSERT_TRUE(mkv) << mkv.error().message();
    EXPECT_EQ((*mkv)->language_codes, vob->language_codes);
    EXPECT_EQ((*mkv)->picture_palette(), vob->palette);
    EXPECT_EQ(std::tie((*mkv)->video_width, (*mkv)->video_height), std::tie(vob->video_width, vob->video_height));
    expect_same_pictures(*vob, vob->substream_of_language(k), **mkv, (*mkv)->selected_substream());
  }
  Result<std::unique_ptr<MatroskaSource>> mkv = MatroskaSource::open(dir + "/all.mks", 0);
  ASSERT_TRUE(mkv);
  ASSERT_TRUE(mux::export_subtitles(**mkv, {dir + "/again.mks", ExportFormat::kMatroska, true, false}));
  EXPECT_EQ(testing::read_file(dir + "/again.mks"), testing::read_file(dir + "/all.mks"));
  ASSERT_TRUE(mux::export_subtitles(**mkv, {dir + "/frommkv.idx", ExportFormat::kVobSub, true, false}));
  EXPECT_EQ(testing::read_file(dir + "/frommkv.sub"), testing::read_file(dir + "/all.sub"));
  EXPECT_EQ(testing::read_file(dir + "/frommkv.idx"), testing::read_file(dir + "/all.idx"));
}

TEST_F(SubtitleExport, OneLanguageIsTheSelectedStream) {
  vob->select_substream(2);
  ASSERT_TRUE(run("fr.idx", ExportFormat::kVobSub, false));
  ASSERT_TRUE(run("fr.mks", ExportFormat::kMatroska, false));
  // These units carry stream 2. The VobSub pair keeps that number in its "id:" line, while
  // Matroska numbers its tracks from 1 and so needs the change below.
  std::vector<HeldUnit> expected = source_units(false);
  EXPECT_EQ(read_vobsub(dir + "/fr.idx", dir + "/fr.sub"), expected);
  for (HeldUnit& unit : expected) unit.stream = 0;  // the file's only track
  EXPECT_EQ(read_matroska(dir + "/fr.mks").blocks, expected);
  // An export may select other streams while it works, but has to hand the source back as it was.
  EXPECT_EQ(vob->selected_substream(), 2);
}

// Read back as a source, the pair is the title's subtitles: languages, palette, size, and every
// unit shown as the VOB files show it. And a GIF container's pictures, made units, read back as
// the container's.
TEST_F(SubtitleExport, AVobSubPairReadsBackAsTheSameSubtitles) {
  ASSERT_TRUE(run("all.idx", ExportFormat::kVobSub, true));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("language " + std::to_string(k));
    Result<std::unique_ptr<VobSubSource>> pair = VobSubSource::open({dir + "/all.idx", dir + "/all.sub"}, k, nullptr);
    ASSERT_TRUE(pair) << pair.error().message();
    SubpictureSource& back = **pair;
    EXPECT_EQ(back.language_codes, vob->language_codes);
    EXPECT_EQ(back.picture_palette(), vob->palette);
    EXPECT_EQ(std::tie(back.video_width, back.video_height), std::tie(vob->video_width, vob->video_height));
    EXPECT_EQ(back.selected_substream(), vob->substream_of_language(k));
    expect_same_pictures(*vob, vob->substream_of_language(k), back, back.selected_substream());
  }
  // Exported again, the pair is the same pair, byte for byte.
  {
    Result<std::unique_ptr<VobSubSource>> pair = VobSubSource::open({dir + "/all.idx", dir + "/all.sub"}, 0, nullptr);
    ASSERT_TRUE(pair);
    ASSERT_TRUE(mux::export_subtitles(**pair, {dir + "/again.idx", ExportFormat::kVobSub, true, false}));
    EXPECT_EQ(testing::read_file(dir + "/again.sub"), testing::read_file(dir + "/all.sub"));
    EXPECT_EQ(testing::read_file(dir + "/again.idx"), testing::read_file(dir + "/all.idx"));
  }

  ASSERT_TRUE(save_gif(*vob, dir + "/all.gif", true));
  GifSubpictureSource gif(dir + "/all.gif", 0, nullptr);
  ASSERT_TRUE(mux::export_subtitles(gif, {dir + "/fromgif.idx", ExportFormat::kVobSub, true, false}));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("language " + std::to_string(k) + " through the GIF container");
    Result<std::unique_ptr<VobSubSource>> pair =
        VobSubSource::open({dir + "/fromgif.idx", dir + "/fromgif.sub"}, k, nullptr);
    ASSERT_TRUE(pair) << pair.error().message();
    EXPECT_EQ((*pair)->palette, gif.palette);
    expect_same_pictures(gif, k, **pair, (*pair)->selected_substream());
    expect_same_pictures(*vob, vob->substream_of_language(k), **pair, (*pair)->selected_substream());
  }
}

// Units before 0 ms (a negative delay): VobSub writes them as they are; Matroska has no time
// for them and leaves them out, saying so.
TEST_F(SubtitleExport, UnitsBeforeZeroAreLeftOutOfMatroskaOnly) {
  for (auto& list : vob->entries) {
    for (SubpictureEntry& entry : list) entry.start_ms -= 1000;
  }
  Result<mux::ExportReport> vobsub = run("early.idx", ExportFormat::kVobSub, true);
  ASSERT_TRUE(vobsub);
  EXPECT_TRUE(vobsub->left_out.empty());
  // source_units is called after the shift, so the negative starts are expected in the .idx, sign
  // included.
  EXPECT_EQ(read_vobsub(dir + "/early.idx", dir + "/early.sub"), source_units(true));
  Result<mux::ExportReport> mkv = run("early.mks", ExportFormat::kMatroska, true);
  ASSERT_TRUE(mkv);
  ASSERT_EQ(mkv->left_out.size(), 3u);  // the first unit of each stream starts at 500..740 ms
  EXPECT_NE(mkv->left_out[0].reason.find("before 0 ms"), std::string::npos);
  // The three first units now start between -500 and -260 ms and drop out; 15 - 3 = 12 remain.
  EXPECT_EQ(read_matroska(dir + "/early.mks").blocks.size(), 12u);
}

// What the VobSub export writes, the VobSub reader reads: a unit whose start lies beyond the
// timeline (which the index's times cannot hold) is left out, saying so, while the last time
// it holds, either side of 0, is written and read back.
TEST_F(SubtitleExport, AVobSubPairHoldsTheTimelinesEdgesAndNothingBeyond) {
  const int64_t edges[] = {-kMaxTimelineMs - 1, -kMaxTimelineMs, kMaxTimelineMs, kMaxTimelineMs + 1};
  for (std::vector<SubpictureEntry>& list : vob->entries) {
    if (list.size() < 4) continue;
    for (size_t i = 0; i < 2; ++i) list[i] = SubpictureEntry{list[i].position, edges[i], 0};
    for (size_t i = 0; i < 2; ++i)
      list[list.size() - 2 + i] = SubpictureEntry{list[list.size() - 2 + i].position, edges[2 + i], 0};
  }
  Result<mux::ExportReport> report = run("edges.idx", ExportFormat::kVobSub, true);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->left_out.size(), 6u);
  for (const mux::LeftOutUnit& unit : report->left_out) {
    EXPECT_TRUE(unit.start_ms == edges[0] || unit.start_ms == edges[3]) << unit.start_ms;
    EXPECT_NE(unit.reason.find("which a VobSub index cannot hold"), std::string::npos) << unit.reason;
  }
  std::vector<HeldUnit> expected;
  for (const HeldUnit& unit : source_units(true)) {
    if (unit.start_ms != edges[0] && unit.start_ms != edges[3]) expected.push_back(unit);
  }
  EXPECT_EQ(read_vobsub(dir + "/edges.idx", dir + "/edges.sub"), expected);
  Result<std::unique_ptr<VobSubSource>> pair = VobSubSource::open({dir + "/edges.idx", dir + "/edges.sub"}, 0, nullptr);
  ASSERT_TRUE(pair) << pair.error().message();
  const std::vector<SubpictureEntry>& read = (*pair)->entries[0];
  ASSERT_GE(read.size(), 2u);
  EXPECT_EQ(read.front().start_ms, -kMaxTimelineMs);
  EXPECT_EQ(read.back().start_ms, kMaxTimelineMs);
}

// The writer stops before its index outgrows what the reader reads (kMaxVobSubIndexBytes, the
// bound of both): with the bound at the size of the whole index it writes it all, a byte below
// it it stops before the last unit and says so.
TEST_F(SubtitleExport, AVobSubIndexNeverOutgrowsWhatTheReaderReads) {
  ASSERT_TRUE(run("whole.idx", ExportFormat::kVobSub, true));
  const int64_t whole = static_cast<int64_t>(std::filesystem::file_size(dir + "/whole.idx"));
  for (const int64_t bound : {whole, whole - 1}) {
    SCOPED_TRACE(bound);
    platform::File sub;
    ASSERT_TRUE(sub.create_write(dir + "/bound.sub"));
    mux::VobSubWriter writer(sub, bound);
    const mux::ExportPlan plan =
        mux::plan_export(*vob, true, false, "Saving",
                         [&](const mux::ExportPlan& so_far, size_t track, const mux::PlannedUnit& unit,
                             std::vector<uint8_t>& bytes) { return writer.add(*vob, so_far, track, unit, bytes); });
    Result<mux::VobSubWritten> written = writer.finish(*vob, plan);
    ASSERT_TRUE(written) << written.error().message();
    if (bound == whole) {
      EXPECT_FALSE(plan.halted);
      EXPECT_EQ(written->index_full, "");
      EXPECT_EQ(written->units, plan.units);
      EXPECT_EQ(static_cast<int64_t>(written->index_text.size()), whole);
      const std::vector<uint8_t> exported = testing::read_file(dir + "/whole.idx");
      EXPECT_EQ(written->index_text, std::string(exported.begin(), exported.end()));
    } else {
      EXPECT_TRUE(plan.halted);
      const std::string said = "would grow beyond " + std::to_string(bound) +
                               " bytes, more than a VobSub index holds, at unit " + std::to_string(plan.units) + ":";
      EXPECT_EQ(written->index_full.rfind(said, 0), 0u) << written->index_full;
      EXPECT_LE(static_cast<int64_t>(written->index_text.size()), bound);
      EXPECT_EQ(written->units, plan.units - 1);
    }
  }
}

// A unit at the timeline's last millisecond is written and read back there; one after it is
// left out, saying so, since no reader takes it.
TEST_F(SubtitleExport, MatroskaHoldsTimesUpToTheTimelinesEnd) {
  std::vector<SubpictureEntry>& first = vob->entries[0];
  ASSERT_GE(first.size(), 2u);
  first[first.size() - 2].start_ms = kMaxTimelineMs;
  first.back().start_ms = kMaxTimelineMs + 1;
  Result<mux::ExportReport> mkv = run("late.mks", ExportFormat::kMatroska, false);
  ASSERT_TRUE(mkv) << mkv.error().message();
  ASSERT_EQ(mkv->left_out.size(), 1u);
  EXPECT_EQ(mkv->left_out[0].index, static_cast<int>(first.size() - 1));
  EXPECT_NE(mkv->left_out[0].reason.find("beyond"), std::string::npos) << mkv->left_out[0].reason;
  Result<std::unique_ptr<MatroskaSource>> back = MatroskaSource::open(dir + "/late.mks", 0);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE((*back)->load_status().ok()) << (*back)->load_status().error().message();
  ASSERT_EQ((*back)->entries[0].size(), first.size() - 1);
  EXPECT_EQ((*back)->entries[0].back().start_ms, kMaxTimelineMs);
}

// A start between two milliseconds is written as the next one: the first frame time in whole
// milliseconds that shows the unit. The palette is the one of the chain that holds the units.
TEST_F(SubtitleExport, StartsRoundUpToTheMillisecondAndTheChainGivesThePalette) {
  ASSERT_FALSE(vob->programs.empty());
  const int chain = vob->chain_of_position(vob->entries[0][0].position);
  ASSERT_GE(chain, 0);
  vob->palette.fill(0x123456);  // the colours of units outside every chain, not these
  std::vector<HeldUnit> expected = source_units(true);
  for (size_t k = 0; k < 3; ++k) {
    for (SubpictureEntry& entry : vob->entries[k]) entry.start_ticks_past_ms = 45;
  }
  for (HeldUnit& unit : expected) unit.start_ms += 1;
  ASSERT_TRUE(run("late.idx", ExportFormat::kVobSub, true));
  EXPECT_EQ(read_vobsub(dir + "/late.idx", dir + "/late.sub"), expected);
  std::ifstream in(dir + "/late.idx");
  std::string line, palette;
  while (std::getline(in, line)) {
    if (line.rfind("palette: ", 0) == 0) palette = line;
  }
  char first[8];
  std::snprintf(first, sizeof first, "%06x", vob->programs[static_cast<size_t>(chain)].palette[0] & 0xFFFFFF);
  EXPECT_EQ(palette.substr(9, 6), first) << palette;
}

TEST_F(SubtitleExport, AStopOrAFailureCommitsNothing) {
  for (const char* name : {"out.idx", "out.sub", "out.mks", "out.gif"})
    testing::write_file(dir + "/" + name, {'o', 'l', 'd'});
  const std::vector<std::string> before = names_in(dir);
  struct Case {
    const char* name;
    ExportFormat format;
    int stop_after;  // reports before the stop
  };
  // VobSub is planned and written in one pass: a stop at its start, and one with half of the
  // units in the staged .sub.
  const Case cases[] = {{"VobSub, at the start", ExportFormat::kVobSub, 2},
                        {"VobSub, while writing", ExportFormat::kVobSub, 8},
                        {"Matroska, while writing", ExportFormat::kMatroska, 25},
                        {"GIF", ExportFormat::kGif, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reports = 0;
    g_stop_after = c.stop_after;
    const char* target = c.format == ExportFormat::kGif      ? "out.gif"
                         : c.format == ExportFormat::kVobSub ? "out.idx"
                                                             : "out.mks";
    Result<mux::ExportReport> report = run(target, c.format, true);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->stopped);
    EXPECT_FALSE(report->committed);
    EXPECT_EQ(names_in(dir), before);
    for (const std::string& name : before)
      EXPECT_EQ(testing::read_file(dir + "/" + name), (std::vector<uint8_t>{'o', 'l', 'd'})) << name;
  }
  // The .idx cannot take its place: the new .sub does not either.
  g_stop_after = -1;
  std::filesystem::remove(dir + "/out.idx");
  std::filesystem::create_directory(dir + "/out.idx");
  Result<mux::ExportReport> report = run("out.sub", ExportFormat::kVobSub, true);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().file, dir + "/out.idx");
  EXPECT_EQ(testing::read_file(dir + "/out.sub"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(names_in(dir), before);
  // Never over a file the subtitles are read from.
  Result<mux::ExportReport> own = run("x.mks", ExportFormat::kMatroska, true);
  ASSERT_TRUE(own);
  own = mux::export_subtitles(*vob, mux::ExportRequest{vob->files()[0].path, ExportFormat::kMatroska, true, false});
  ASSERT_FALSE(own);
  EXPECT_NE(own.error().what.find("read from"), std::string::npos);
}

// The filter has no recogniser: a text export (the dialog given x.srt) is refused in one line and
// writes nothing, where a GIF named .srt was written before.
TEST_F(SubtitleExport, ATextFormatIsRefusedWithoutTheRecogniser) {
  const std::vector<std::string> before = names_in(dir);
  for (ExportFormat format : {ExportFormat::kSrt, ExportFormat::kWebVtt, ExportFormat::kAss}) {
    Result<mux::ExportReport> report = run("text.srt", format, true);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), dir + "/text.srt: " + mux::kTextExportUnavailable);
  }
  EXPECT_EQ(names_in(dir), before);
}

TEST(ExportFormat, NamesAndTargets) {
  EXPECT_EQ(mux::format_of_name("a/b.IDX"), ExportFormat::kVobSub);
  EXPECT_EQ(mux::format_of_name("b.sub"), ExportFormat::kVobSub);
  EXPECT_EQ(mux::format_of_name("b.mkv"), ExportFormat::kMatroska);
  EXPECT_EQ(mux::format_of_name("b.Mks"), ExportFormat::kMatroska);
  EXPECT_EQ(mux::format_of_name("b.gif"), ExportFormat::kGif);
  EXPECT_FALSE(mux::format_of_name("dir.idx/b"));
  EXPECT_EQ(mux::format_of_name("b.SRT"), ExportFormat::kSrt);
  EXPECT_EQ(mux::format_of_name("b.vtt"), ExportFormat::kWebVtt);
  EXPECT_EQ(mux::format_of_name("b.ass"), ExportFormat::kAss);
  EXPECT_EQ(mux::format_named("webvtt"), ExportFormat::kWebVtt);
  EXPECT_TRUE(mux::is_text_format(ExportFormat::kAss));
  EXPECT_FALSE(mux::is_text_format(ExportFormat::kMatroska));
  EXPECT_EQ(mux::export_targets("x/out.sub", ExportFormat::kVobSub).main, "x/out.idx");
  EXPECT_EQ(mux::export_targets("x/out.sub", ExportFormat::kVobSub).data, "x/out.sub");
  EXPECT_EQ(mux::export_targets("OUT.IDX", ExportFormat::kVobSub).data, "OUT.SUB");
  EXPECT_EQ(mux::export_targets("out", ExportFormat::kVobSub).main, "out.idx");
  EXPECT_EQ(mux::export_targets("out.mkv", ExportFormat::kMatroska).data, "");
  EXPECT_EQ(mux::vobsub_time(3723004), "01:02:03:004");
  EXPECT_EQ(mux::vobsub_time(-1500), "-00:00:01:500");
}

}  // namespace
}  // namespace norvix
