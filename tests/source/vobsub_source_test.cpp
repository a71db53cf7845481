// VobSubSource: a pair of hand-built files, timed by the index, units gathered from the .sub
// as from a VOB; the settings the index asks for; the faults of either file.
#include "source/vobsub/vobsub_source.h"
#include "source/dvd/dvd_title_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "source/opener/source_opener.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::join_packs;
using testing::Pack;
using testing::SubpictureUnitBuilder;
using testing::temp_dir;
using testing::two_by_four_unit;
using testing::unit_packs;
using testing::write_file;

// The substream byte of a pack is 0x20 plus the stream number, so "index: 0" in an .idx goes with
// 0x20 and "index: 1" with 0x21.
constexpr uint8_t kSubstream0 = 0x20;
constexpr uint8_t kSubstream1 = 0x21;
// The filepos values in the index texts are hexadecimal byte offsets into the .sub: 800 is 2048,
// the second pack, and 1000 is 4096, the third.
constexpr int64_t kPack = 2048;

void write_text(const std::string& path, const std::string& text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

const std::string kHead = "# VobSub index file, v7 (do not modify this line!)\n";

// A unit of many packs: a wide picture whose top field is a long row of runs.
std::vector<uint8_t> long_unit() {
  // 3000 bytes in one field are more than a 2048-byte pack can hold, which forces the unit to be
  // split and gathered again.
  std::vector<uint8_t> top(3000, 0x11);
  return SubpictureUnitBuilder()
      .area(0, 0, 4, 2)
      .colors(0x3210)
      .contrast(0xFFF0)
      .fields(top, {0xB0, 0x00, 0x00})
      .stop_delay(50)
      .build();
}

struct Pair {
  std::string idx;
  std::string sub;
};

// packs: 0 en unit, 1..2 de's long unit (with en's second unit between its two packs), 3 en
// unit. The index times en at 1000 and 5000, de at 2000, and shifts everything by 250.
Pair two_stream_pair(const std::string& dir, const std::string& extra = "") {
  const std::vector<uint8_t> en = two_by_four_unit().build();
  std::vector<Pack> de = unit_packs(long_unit(), kSubstream1, 0);
  // The layout below uses de[0] and de[1] and nothing more, so the long unit has to split into
  // exactly two packs.
  EXPECT_EQ(de.size(), 2u);
  std::vector<Pack> packs = unit_packs(en, kSubstream0, 0);
  packs.push_back(de[0]);
  // The shorter stop delay tells this unit from the first en unit: decoding gives 113 ms here and
  // 1137 ms there. A unit this small fits in one pack, so element 0 is the whole of it.
  packs.push_back(unit_packs(SubpictureUnitBuilder(two_by_four_unit()).stop_delay(10).build(), kSubstream0, 0)[0]);
  packs.push_back(de[1]);
  Pair pair{dir + "/movie.idx", dir + "/movie.sub"};
  write_file(pair.sub, join_packs(packs));
  write_text(pair.idx, kHead + "size: 720x576\npalette: " +
                           "000000, 111111, 222222, 333333, 444444, 555555, 666666, 777777, 888888, 999999, aaaaaa, "
                           "bbbbbb, cccccc, dddddd, eeeeee, ffffff\n" +
                           extra + "time offset: 250\nlangidx: 1\n" +
                           "id: en, index: 0\n"
                           "timestamp: 00:00:01:000, filepos: 000000000\n"
                           "timestamp: 00:00:05:000, filepos: 000001000\n"
                           "id: de, index: 1\n"
                           "timestamp: 00:00:02:000, filepos: 000000800\n");
  return pair;
}

// A failed open is recorded as a test failure and comes back as nullptr, so callers check the
// pointer with ASSERT_NE before using it. The language is a position in the index's list of
// languages, not a substream number.
std::unique_ptr<VobSubSource> open_ok(const VobSubPair& pair, int language = 0) {
  Result<std::unique_ptr<VobSubSource>> source = VobSubSource::open(pair, language, nullptr);
  EXPECT_TRUE(source.ok()) << source.error().message();
  return source.ok() ? std::move(*source) : nullptr;
}

TEST(VobSubSource, TimedByTheIndexAndGatheredAsFromAVob) {
  const Pair files = two_stream_pair(temp_dir());
  std::unique_ptr<VobSubSource> source = open_ok({files.idx, files.sub});
  ASSERT_NE(source, nullptr);
  // The times come from the .idx, so there is nothing for an indexing pass to find out.
  EXPECT_FALSE(source->can_index());
  EXPECT_EQ(source->files().size(), 1u);
  EXPECT_EQ(source->video_width, 720);
  EXPECT_EQ(source->video_height, 576);
  EXPECT_EQ(source->palette[10], 0xAAAAAAu);
  // Each code packs two ASCII letters with the first in the high byte: 'e' 0x65 and 'n' 0x6E give
  // 0x656E.
  EXPECT_EQ(source->language_codes, (std::vector<uint16_t>{0x656E, 0x6465}));
  EXPECT_EQ(source->substream_of_language(1), 1);
  // This is the "langidx: 1" line. It is reported only as a default: the source was opened with
  // language 0, and the decodes below show en selected.
  EXPECT_EQ(source->default_language(), 1);
  ASSERT_EQ(source->entries[0].size(), 2u);
  // The global time offset is added to each stamp: 1000 + 250 = 1250 and 5000 + 250 = 5250.
  EXPECT_EQ(source->entries[0][0].start_ms, 1250);
  EXPECT_EQ(source->entries[0][1].start_ms, 5250);
  EXPECT_EQ(source->entries[0][1].position, 2 * kPack);
  ASSERT_EQ(source->entries[1].size(), 1u);
  EXPECT_EQ(source->entries[1][0].start_ms, 2250);

  // en: the two-by-four picture, on for its stop delay (100 x 1024/90 ms).
  ASSERT_TRUE(source->decode(0));
  // Palette indexes, one byte per pixel, eight for the whole picture.
  EXPECT_EQ(source->image.pixels, (std::vector<uint8_t>{1, 1, 1, 1, 3, 3, 0, 0}));
  // Stop delays count units of 1024 ticks of a 90 kHz clock and the result is cut down to whole
  // milliseconds: 100 x 1024 / 90 = 1137.7 becomes 1137. In the same way 10 gives 113 and 50 gives
  // 568.
  EXPECT_EQ(source->image.duration_ms, 1137);
  ASSERT_TRUE(source->decode(1));
  EXPECT_EQ(source->image.duration_ms, 113);
  // de: gathered over the en pack between its two packs.
  source->select_substream(source->substream_of_language(1));
  Result<std::vector<uint8_t>> unit = source->read_unit(0);
  ASSERT_TRUE(unit.ok()) << unit.error().message();
  // Equality with the built unit shows that both halves were joined in order and that no byte of
  // the en pack at 0x1000 got in.
  EXPECT_EQ(*unit, long_unit());
  ASSERT_TRUE(source->decode(0));
  EXPECT_EQ(source->image.duration_ms, 568);

  // A copy reads on its own.
  std::unique_ptr<SubpictureSource> copy(source->clone());
  ASSERT_NE(copy, nullptr);
  // The original still has de selected, which has a single entry. Decoding entry 1 can therefore
  // work only if the copy keeps a selection of its own.
  copy->select_substream(0);
  ASSERT_TRUE(copy->decode(1));
  EXPECT_EQ(copy->image.duration_ms, 113);
  EXPECT_EQ(copy->initial_settings()->forced_only, false);
}

TEST(VobSubSource, EveryStreamsPacksMayCarrySubstreamZero) {
  // As mkvextract writes a pair: one stream, whatever its index, in packs of substream 0x20.
  const std::string dir = temp_dir();
  // The pack says substream 0x20 while the index below says 3. Matching the two strictly would
  // leave the stream without any unit.
  write_file(dir + "/x.sub", join_packs(unit_packs(two_by_four_unit().build(), kSubstream0, 0)));
  write_text(dir + "/x.idx", kHead + "id: fr, index: 3\ntimestamp: 00:00:00:040, filepos: 000000000\n");
  std::unique_ptr<VobSubSource> source = open_ok({dir + "/x.idx", dir + "/x.sub"});
  ASSERT_NE(source, nullptr);
  // Language 0 is the first one listed, and its substream number is taken from the id line, not
  // from the packs.
  EXPECT_EQ(source->selected_substream(), 3);
  ASSERT_TRUE(source->decode(0));
  EXPECT_EQ(source->image.pixels, (std::vector<uint8_t>{1, 1, 1, 1, 3, 3, 0, 0}));
  // No size and no palette: a PAL frame, and a grey ramp that shows every index.
  EXPECT_EQ(source->video_width, 720);
  EXPECT_EQ(source->video_height, 576);
  EXPECT_EQ(source->palette[0], 0x000000u);
  EXPECT_EQ(source->palette[15], 0xFFFFFFu);
}

// A DVD pack (14-byte header, the packet, a padding packet) as some rippers write it: pack
// stuffing counted in the header and a system header before the packet, zeros after it.
Pack ripper_pack(const Pack& dvd, uint8_t stuffing, bool system_header) {
  // Bytes 18 and 19 are the length field of the packet that starts at byte 14. It counts only what
  // follows it, so 6 is added for the start code and the field itself.
  const size_t packet_length = 6 + ((dvd[18] << 8) | dvd[19]);
  Pack pack(dvd.begin(), dvd.begin() + 14);
  pack[13] = static_cast<uint8_t>(0xF8 | stuffing);
  pack.insert(pack.end(), stuffing, 0xFF);
  if (system_header) {
    // The length field 0x000C covers the 12 bytes after it, which makes 18 in all. A reader can
    // step over the header by that length alone.
    const uint8_t header[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0xC4, 0xE1,
                              0x04, 0xE1, 0xFF, 0xB9, 0xE0, 0xE8, 0xBD, 0xE0, 0x28};
    pack.insert(pack.end(), header, header + sizeof header);
  }
  // Only the first packet is copied. Dropping the old padding packet makes room for the inserted
  // bytes.
  pack.insert(pack.end(), dvd.begin() + 14, dvd.begin() + 14 + static_cast<std::ptrdiff_t>(packet_length));
  // The resize below would cut off the end of the packet if it had grown past the pack, so the fit
  // is checked first.
  EXPECT_LE(pack.size(), testing::kTestPackSize);
  pack.resize(testing::kTestPackSize, 0);
  return pack;
}

TEST(VobSubSource, PacksWithStuffingOrASystemHeaderAreGatheredToo) {
  const std::string dir = temp_dir();
  std::vector<Pack> packs = unit_packs(two_by_four_unit().build(), kSubstream0, 0);
  // The system header puts this packet at 14 + 18 = 32, while the three stuffing bytes used
  // further down put theirs at 17.
  packs[0] = ripper_pack(packs[0], 0, true);
  std::vector<Pack> long_packs = unit_packs(long_unit(), kSubstream0, 0);
  ASSERT_EQ(long_packs.size(), 2u);
  packs.push_back(long_packs[0]);
  // The changed pack is the second half of the unit, so the packet must be found by its headers in
  // continuation packs too, not just where a unit starts.
  packs.push_back(ripper_pack(long_packs[1], 3, false));
  write_file(dir + "/r.sub", join_packs(packs));
  write_text(dir + "/r.idx", kHead +
                                 "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\n"
                                 "timestamp: 00:00:02:000, filepos: 800\n");
  std::unique_ptr<VobSubSource> source = open_ok({dir + "/r.idx", dir + "/r.sub"});
  ASSERT_NE(source, nullptr);
  Result<std::vector<uint8_t>> first = source->read_unit(0);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, two_by_four_unit().build());
  Result<std::vector<uint8_t>> second = source->read_unit(1);
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(*second, long_unit());
}

TEST(VobSubSource, TheIndexsSettingsAreTheStartingSettings) {
  const std::string dir = temp_dir();
  const Pair files = two_stream_pair(
      dir, "org: 12, -7\nforced subs: ON\ncustom colors: ON, tridx: 0110, colors: 102030, 405060, 708090, a0b0c0\n");
  std::unique_ptr<VobSubSource> source = open_ok({files.idx, files.sub});
  ASSERT_NE(source, nullptr);
  const DrawingSettings settings = *source->initial_settings();
  EXPECT_EQ(settings.offset_x, 12);
  EXPECT_EQ(settings.offset_y, -7);
  EXPECT_TRUE(settings.forced_only);
  EXPECT_TRUE(settings.use_custom_colors);
  EXPECT_EQ(settings.custom_colors, (std::array<uint32_t, 4>{0x102030, 0x405060, 0x708090, 0xA0B0C0}));
  EXPECT_EQ(settings.transparent_color, 1);  // the first value tridx marks
  // A VOB title asks for nothing.
  DvdTitleSource vob(0, nullptr);
  EXPECT_FALSE(vob.initial_settings().has_value());
}

TEST(VobSubSource, ADelayMayMoveAUnitBeforeTheOneAboveIt) {
  const std::string dir = temp_dir();
  std::vector<Pack> packs = unit_packs(two_by_four_unit().build(), kSubstream0, 0);
  packs.push_back(unit_packs(SubpictureUnitBuilder(two_by_four_unit()).stop_delay(10).build(), kSubstream0, 0)[0]);
  write_file(dir + "/d.sub", join_packs(packs));
  // A delay line shifts the stamps below it and leaves those above alone: the first unit stays at
  // 5000 and the second becomes 2000 - 4000 = -2000.
  write_text(dir + "/d.idx", kHead +
                                 "id: en, index: 0\ntimestamp: 00:00:05:000, filepos: 0\n"
                                 "delay: -00:00:04:000\ntimestamp: 00:00:02:000, filepos: 800\n");
  std::unique_ptr<VobSubSource> source = open_ok({dir + "/d.idx", dir + "/d.sub"});
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->entries[0].size(), 2u);
  EXPECT_EQ(source->entries[0][0].start_ms, -2000);
  // Entries are ordered by start time and not by their place in the .sub, and each position moves
  // along with its time. The unit from the second pack therefore comes first.
  EXPECT_EQ(source->entries[0][0].position, kPack);
  EXPECT_EQ(source->entries[0][1].start_ms, 5000);
  int64_t start = 0;
  // The lookup goes by start time: -2000 is the last start at or before -1500, even though that
  // unit's picture lasts only 113 ms. Negative times are looked up like others.
  EXPECT_EQ(source->find_entry(-1500, &start), 0);
  EXPECT_EQ(start, -2000);
}

TEST(VobSubSource, EitherFileNamesThePairWhateverTheCase) {
  const std::string dir = temp_dir();
  two_stream_pair(dir);
  // Now the two names differ in the case of both stem and extension, so the partner cannot be
  // found by swapping the extension on the given path alone where file names are case-sensitive.
  std::rename((dir + "/movie.idx").c_str(), (dir + "/Movie.IDX").c_str());
  for (const std::string& given : {dir + "/movie.sub", dir + "/Movie.IDX"}) {
    SourceRequest request;
    request.paths = {given};
    request.language = 1;
    Result<OpenedSource> opened = open_source(request);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(opened->kind, SourceKind::kVobSub);
    // The comparison is of files and not of path strings, because the opener may spell the same
    // file in another case.
    EXPECT_TRUE(platform::same_file(opened->source_path, dir + "/Movie.IDX")) << opened->source_path;
    EXPECT_TRUE(platform::same_file(opened->sub_path, dir + "/movie.sub")) << opened->sub_path;
    EXPECT_EQ(opened->index_state, IndexState::kOwnTiming);
    EXPECT_FALSE(opened->source->can_index());
    EXPECT_EQ(opened->source->selected_substream(), 1);
    EXPECT_EQ(opened->source->entries[1].size(), 1u);
  }
  // Half a pair: the error names the half that is missing.
  write_text(dir + "/lonely.idx", kHead);
  write_file(dir + "/alone.sub", join_packs(unit_packs(two_by_four_unit().build(), kSubstream0, 0)));
  const struct {
    std::string given;
    std::string message;
  } halves[] = {
      {dir + "/lonely.idx",
       dir + "/lonely.idx: no " + dir + "/lonely.sub beside it (a VobSub pair is NAME.idx and NAME.sub)"},
      {dir + "/alone.sub",
       dir + "/alone.sub: no " + dir + "/alone.idx beside it (a VobSub pair is NAME.idx and NAME.sub)"},
  };
  // Each path is given alone. The message starts with the given file and then spells out the
  // partner that was looked for, in lower case.
  for (const auto& half : halves) {
    SourceRequest request;
    request.paths = {half.given};
    Result<OpenedSource> opened = open_source(request);
    ASSERT_FALSE(opened.ok()) << half.given;
    EXPECT_EQ(opened.error().message(), half.message);
  }
  EXPECT_TRUE(is_vobsub_index_file(dir + "/Movie.IDX"));
  EXPECT_FALSE(is_vobsub_index_file(dir + "/movie.sub"));
  // A fitting name is not enough: the file has to exist.
  EXPECT_FALSE(is_vobsub_index_file(dir + "/none.idx"));
}

TEST(VobSubSource, FaultsNameTheFileAndThePlace) {
  const std::string dir = temp_dir();
  write_file(dir + "/s.sub", join_packs(unit_packs(two_by_four_unit().build(), kSubstream0, 0)));
  write_file(dir + "/binary.idx", {0x00, 0x00, 0xC8, 0x41, 0xD0, 0x02});
  write_text(dir + "/bad.idx", kHead + "id: en, index: 0\ntimestamp: 00:00:01:00o, filepos: 0\n");
  write_text(dir + "/late.idx", kHead + "time offset: 1\nid: en, index: 0\ntimestamp: 596:31:23:647, filepos: 0\n");
  const struct {
    std::string idx;
    std::string sub;
    std::string message;
  } cases[] = {
      {dir + "/binary.idx", dir + "/s.sub",
       dir + "/binary.idx: not a VobSub index (its first line is not '# VobSub index file')"},
      {dir + "/bad.idx", dir + "/s.sub", dir + "/bad.idx: line 3: time stamp '00:00:01:00o' cannot be read"},
      {dir + "/bad.idx", dir + "/none.sub", dir + "/bad.idx: line 3: time stamp '00:00:01:00o' cannot be read"},
      {dir + "/none.idx", dir + "/s.sub", dir + "/none.idx: no such file"},
      {dir + "/huge.idx", dir + "/s.sub",
       dir + "/huge.idx: the file is " + std::to_string(kMaxVobSubIndexBytes + 1) +
           " bytes, more than a VobSub index holds"},
      // The largest time a line holds, and a time offset that takes it past the timeline.
      {dir + "/late.idx", dir + "/s.sub",
       dir + "/late.idx: line 4: the time stamp with the time offset is beyond 2147483647 ms either side of 0"},
  };
  // Refused by its size before anything is read or allocated.
  write_text(dir + "/huge.idx", kHead);
  std::filesystem::resize_file(dir + "/huge.idx", VobSubSource::kMaxIndexBytes + 1);
  for (const auto& c : cases) {
    Result<std::unique_ptr<VobSubSource>> source = VobSubSource::open({c.idx, c.sub}, 0, nullptr);
    ASSERT_FALSE(source.ok()) << c.idx;
    EXPECT_EQ(source.error().message(), c.message);
  }

  // A position that holds no unit: read_unit says where, decode is false.
  write_file(dir + "/junk.sub", std::vector<uint8_t>(2 * kPack, 0xAB));
  write_text(dir + "/junk.idx", kHead + "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 800\n");
  std::unique_ptr<VobSubSource> junk = open_ok({dir + "/junk.idx", dir + "/junk.sub"});
  ASSERT_NE(junk, nullptr);
  Result<std::vector<uint8_t>> unit = junk->read_unit(0);
  ASSERT_FALSE(unit.ok());
  EXPECT_EQ(unit.error().message(), dir + "/junk.sub: at byte 2048: no pack header where the unit starts");
  EXPECT_FALSE(junk->decode(0));
}

// A .sub cut short, or an index naming more than its .sub holds: the units before the cut
// are kept in every stream, and the damage names the first line beyond it (or the pack the
// file ends in). Opened through the opener, the pair is a damaged source, as a cut container is.
TEST(VobSubSource, ACutSubKeepsTheUnitsBeforeTheCut) {
  const std::string dir = temp_dir();
  const Pair whole = two_stream_pair(dir);
  const std::vector<uint8_t> sub = testing::read_file(whole.sub);
  ASSERT_EQ(sub.size(), 4 * static_cast<size_t>(kPack));
  const struct {
    size_t cut;  // bytes of the .sub kept
    std::vector<size_t> en, de;
    std::string damage;
  } cases[] = {
      // en's second unit (pack 2, line 8) and de's (pack 1, line 10) lie beyond: the first line is told.
      {kPack, {0}, {}, "cut.idx: line 8: file position 0x1000 lies beyond the end of " + dir + "/cut.sub (2048 bytes)"},
      // Cut inside de's unit, after the first of its two packs: en's units both there.
      {3 * kPack + 100, {0, 1}, {0}, "cut.sub: at byte 6144: the file ends inside a pack (100 of its 2048 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    write_file(dir + "/cut.sub", std::vector<uint8_t>(sub.begin(), sub.begin() + static_cast<ptrdiff_t>(c.cut)));
    write_file(dir + "/cut.idx", testing::read_file(whole.idx));
    std::unique_ptr<VobSubSource> source = open_ok({dir + "/cut.idx", dir + "/cut.sub"});
    ASSERT_NE(source, nullptr);
    Status status = source->load_status();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), dir + "/" + c.damage);
    EXPECT_EQ(source->language_codes.size(), 2u);
    EXPECT_EQ(source->entries[0].size(), c.en.size());
    EXPECT_EQ(source->entries[1].size(), c.de.size());
    source->select_substream(0);
    for (size_t n = 0; n < c.en.size(); ++n) EXPECT_TRUE(source->decode(static_cast<int>(n))) << n;

    SourceRequest request;
    request.paths = {dir + "/cut.idx"};
    Result<OpenedSource> opened = open_source(request);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    ASSERT_TRUE(opened->damage.has_value());
    EXPECT_EQ(opened->damage->message(), dir + "/" + c.damage);
  }
  // The whole pair is no damaged one.
  std::unique_ptr<VobSubSource> source = open_ok({whole.idx, whole.sub});
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->load_status().ok());
}

TEST(VobSubSource, ATitlesIndexIsNeverWrittenOverAVobSubIndex) {
  // A VobSub pair named as the title's first VOB: indexing the title must keep it.
  const std::string dir = temp_dir();
  const std::vector<std::string> vobs =
      testing::write_vob_set_at_packs(dir + "/VTS_01_", unit_packs(two_by_four_unit().build(), kSubstream0, 9000));
  const std::string index = dir + "/VTS_01_1.idx";
  const std::string text = kHead + "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\n";
  write_text(index, text);
  DvdTitleSource title(0, nullptr);
  ASSERT_TRUE(title.add_file(vobs[0]));
  const std::string refusal =
      index + ": is a VobSub index (with its .sub, a source by itself); a title's index is not written over it";
  Status created = title.create_index(index);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), refusal);
  Status saved = title.save_index(index);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), refusal);
  EXPECT_EQ(testing::read_file(index), std::vector<uint8_t>(text.begin(), text.end()));
  Status loaded = title.load_index(index);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message(),
            index + ": is a VobSub index, not a title's index: it is a source by itself, with its .sub");
}

}  // namespace
}  // namespace norvix
