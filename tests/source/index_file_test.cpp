/*
 * Checks that an index written by save_index comes back whole through load_index, and that a
 * damaged or unfitting one is refused without changing the source. The tests fill a
 * DvdTitleSource, save it, compare the bytes with a layout built by hand, and load them into a
 * second source. A file holds a 14-byte header, then records of entries, then a files section and
 * a timing section; the last two may be absent in older files. VOB files must be added before
 * loading, since load_index compares them with the files section and limits the entry counts by
 * their packs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "tests/support/index_fixtures.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::file_exists;
using testing::kOneUnitIndexFile;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Bytes in a pack, the unit in which load_index bounds the entry counts.
constexpr int64_t kPack = 2048;
// Sixteen packs leave room for the few entries of the small tests; a test that needs more passes
// its own size.
constexpr int64_t kTestVobPacks = 16;
constexpr const char* kTestVobName = "VTS_01_1.VOB";

// A VOB file of `bytes` (sparse: only its size matters here) in `dir`, added to `source`: the
// entries an index may hold are bounded by the packs of the source's files.
void add_vob(DvdTitleSource* source, const std::string& dir, int64_t bytes = kTestVobPacks * kPack) {
  const std::string path = dir + "/" + kTestVobName;
  // An existing file is kept as it is, so sources in one folder share it and agree on its size. It
  // also means that a second call with another `bytes` does not resize it.
  if (!file_exists(path)) {
    write_file(path, {});
    std::filesystem::resize_file(path, static_cast<uintmax_t>(bytes));
  }
  // A failed ASSERT leaves this helper but not the test that called it, which then goes on with a
  // source that has no file.
  ASSERT_TRUE(source->add_file(path));
}

// These values are the ones encoded in kOneUnitIndexFile, so the two must change together. Entry
// tables other than 0 are left untouched.
void fill_example(DvdTitleSource* source) {
  source->frame_rate = 25.0f;
  source->video_width = 720;
  source->video_height = 576;
  source->language_codes = {0x656E};
  source->entries[0] = {{2048, 1000}};
}

// What load_index may change, for comparing before and after.
struct State {
  float frame_rate;
  int32_t width, height;
  std::vector<uint16_t> codes;
  std::array<std::vector<SubpictureEntry>, SubpictureSource::kSubstreamCount> entries;
  // Compares the position and milliseconds of entries, but not their extra ticks, nor the cells,
  // the title's end or the sector base. Tests that care about those compare them separately.
  bool operator==(const State& o) const {
    // The bits, so that a NaN compares as itself. NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (std::memcmp(&frame_rate, &o.frame_rate, sizeof frame_rate) != 0 || width != o.width || height != o.height ||
        codes != o.codes) {
      return false;
    }
    for (size_t k = 0; k < entries.size(); ++k) {
      // The sizes are compared first, so the loop below can index both tables.
      if (entries[k].size() != o.entries[k].size()) return false;
      for (size_t i = 0; i < entries[k].size(); ++i) {
        if (entries[k][i].position != o.entries[k][i].position || entries[k][i].start_ms != o.entries[k][i].start_ms) {
          return false;
        }
      }
    }
    return true;
  }
};
State state_of(const DvdTitleSource& s) {
  return {s.frame_rate, s.video_width, s.video_height, s.language_codes, s.entries};
}

std::vector<std::string> folder_listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // The iterator gives names in no fixed order. The sort goes by byte value, capitals first, which
  // is why VTS_01_1.VOB stands before VTS_01_1.idx and that before taken.idx in the expected
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The files section after the records: tag, language count, file count, then per file the
// name's length, the name and the size.
std::vector<uint8_t> files_section(uint16_t languages, const std::vector<std::pair<std::string, uint64_t>>& files) {
  // Numbers are little-endian. The high bytes of the file count and of the name length are fixed
  // at 0, so this helper is good for up to 255 files and names of up to 255 bytes.
  std::vector<uint8_t> out = {'N',
                              'V',
                              'X',
                              'F',
                              static_cast<uint8_t>(languages),
                              static_cast<uint8_t>(languages >> 8),
                              static_cast<uint8_t>(files.size()),
                              0};
  for (const auto& [name, size] : files) {
    out.push_back(static_cast<uint8_t>(name.size()));
    out.push_back(0);
    out.insert(out.end(), name.begin(), name.end());
    // The size takes eight bytes, low byte first, which makes a file cost 2 + 12 + 8 = 22 bytes
    // for a name like VTS_01_1.VOB.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  }
  return out;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The timing section after the files section: tag, version 1, the timeline's end (-1 here),
// the sector of the first block (0), no cells, then a byte per entry: its ticks past its ms.
std::vector<uint8_t> timing_section(const std::vector<uint8_t>& ticks_past) {
  // The version takes two bytes. Eight bytes of 0xFF are -1 as a signed 64-bit number.
  std::vector<uint8_t> out = {'N', 'V', 'X', 'T', 1, 0};
  for (int i = 0; i < 8; ++i) out.push_back(0xFF);
  // Eight bytes of sector and four of cell count. The count thus starts 4 + 2 + 8 + 8 = 22 bytes
  // into the section, and without cells and entries the section is 26 bytes long.
  for (int i = 0; i < 8 + 4; ++i) out.push_back(0);
  out.insert(out.end(), ticks_past.begin(), ticks_past.end());
  return out;
}

// What save_index writes after the records: the files and the timing section.
std::vector<uint8_t> sections(uint16_t languages, const std::vector<std::pair<std::string, uint64_t>>& files,
                              const std::vector<uint8_t>& ticks_past) {
  // The order is fixed: the timing section comes after the files section.
  return joined(files_section(languages, files), timing_section(ticks_past));
}

TEST(IndexFile, TheExampleFileBothWays) {
  const std::string dir = temp_dir();
  DvdTitleSource source(0, nullptr);
  add_vob(&source, dir);
  fill_example(&source);
  ASSERT_TRUE(source.save_index(dir + "/VTS_01_1.idx"));
  // Comparing the bytes, not just a round trip, catches a change of format that save_index and
  // load_index make together and that would leave existing files unreadable.
  EXPECT_EQ(read_file(dir + "/VTS_01_1.idx"),
            joined(kOneUnitIndexFile, sections(1, {{kTestVobName, kTestVobPacks * kPack}}, {0})));
  EXPECT_EQ(folder_listing(dir), (std::vector<std::string>{"VTS_01_1.VOB", "VTS_01_1.idx"}));  // no temporary left

  // The file as written before it had a files section loads the same.
  write_file(dir + "/old.idx", kOneUnitIndexFile);
  for (const char* name : {"/VTS_01_1.idx", "/old.idx"}) {
    DvdTitleSource loaded(0, nullptr);
    add_vob(&loaded, dir);
    // Leftovers that loading must replace: a table the file says nothing about, and one longer
    // than the file's.
    loaded.entries[5] = {{1, 1}};
    loaded.entries[0] = {{1, 1}, {2, 2}};
    loaded.image.decoded_entry = 1;
    ASSERT_TRUE(loaded.load_index(dir + name)) << name;
    EXPECT_TRUE(state_of(loaded) == state_of(source)) << name;
    // The decoded entry is an index into the old tables, so it has to be reset once they are
    // replaced. State does not hold it, hence the separate check.
    EXPECT_EQ(loaded.image.decoded_entry, -1);
  }
}

TEST(IndexFile, SubstreamsNoLanguageShowsAreStoredToo) {
  // A widescreen title: language 0 shows substream 0, its letterbox pictures are substream 1.
  const std::string dir = temp_dir();
  DvdTitleSource source(0, nullptr);
  add_vob(&source, dir);
  fill_example(&source);
  // There is one language, yet substreams 1 and 5 have units. Saving by language alone would drop
  // them.
  source.entries[1] = {{4096, 1000}};
  source.entries[5] = {{8192, 7}};
  ASSERT_TRUE(source.save_index(dir + "/wide.idx"));
  DvdTitleSource loaded(0, nullptr);
  add_vob(&loaded, dir);
  ASSERT_TRUE(loaded.load_index(dir + "/wide.idx"));
  EXPECT_TRUE(state_of(loaded) == state_of(source));
  // The extra tables must not come back as extra languages: the list still has one code although
  // tables up to number 5 were stored.
  EXPECT_EQ(loaded.language_codes, std::vector<uint16_t>{0x656E});
}

TEST(IndexFile, AnOldIndexLackingAMappedSubstreamIsRefused) {
  // Indexes from before the files section stored one substream per language: on a 16:9
  // title whose map sends language 1 to substream 2, such a file has lost its units.
  const std::string dir = temp_dir();
  write_file(dir + "/old.idx", kOneUnitIndexFile);  // one record: substream 0
  DvdTitleSource wide(0, nullptr);
  add_vob(&wide, dir);
  wide.language_codes = {0x656E, 0x6465};
  // The map has to be set before loading, because load_index uses it to tell whether a record the
  // title needs is absent.
  wide.language_substreams = {0, 2};
  const Status refused = wide.load_index(dir + "/old.idx");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().what.find("no substream 2, which language 1 shows"), std::string::npos)
      << refused.error().what;
  // Without a map, or with one that keeps language k on substream k, it loads as it always did.
  DvdTitleSource plain(0, nullptr);
  add_vob(&plain, dir);
  plain.language_codes = {0x656E, 0x6465};
  // Here language 1 has no record in the old file either, but the identity map lets it load with
  // one record as before.
  plain.language_substreams = {0, 1};
  EXPECT_TRUE(plain.load_index(dir + "/old.idx"));
}

TEST(IndexFile, TheIndexKnowsItsFiles) {
  const std::string dir = temp_dir();
  // The files section stores a name and a size for a file. The sizes 4096 and 2048 are therefore
  // what the cases below turn on, not the contents.
  write_file(dir + "/VTS_01_1.VOB", std::vector<uint8_t>(4096, 1));
  write_file(dir + "/VTS_01_2.VOB", std::vector<uint8_t>(2048, 2));
  write_file(dir + "/VTS_01_3.VOB", std::vector<uint8_t>(2048, 3));
  DvdTitleSource made(0, nullptr);
  ASSERT_TRUE(made.add_file(dir + "/VTS_01_1.VOB"));
  ASSERT_TRUE(made.add_file(dir + "/VTS_01_2.VOB"));
  fill_example(&made);
  ASSERT_TRUE(made.save_index(dir + "/VTS_01_1.idx"));
  EXPECT_EQ(read_file(dir + "/VTS_01_1.idx"),
            joined(kOneUnitIndexFile, sections(1, {{"VTS_01_1.VOB", 4096}, {"VTS_01_2.VOB", 2048}}, {0})));

  // The subfolder holds the same names: VTS_01_1.VOB with its size unchanged, and VTS_01_2.VOB one
  // byte short at 2047.
  std::filesystem::create_directory(dir + "/other");
  write_file(dir + "/other/VTS_01_2.VOB", std::vector<uint8_t>(2047, 2));
  write_file(dir + "/other/VTS_01_1.VOB", std::vector<uint8_t>(4096, 1));
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* error;  // empty: loads
  };
  // Names are compared without their folder, so a moved title keeps its index. With the middle
  // file missing and a third one present, the error names the file that was lost rather than the
  // one that does not belong.
  const Case cases[] = {
      {"the same files", {"VTS_01_1.VOB", "VTS_01_2.VOB"}, ""},
      {"the same files moved elsewhere", {"other/VTS_01_1.VOB", "VTS_01_2.VOB"}, ""},
      {"a file shortened", {"VTS_01_1.VOB", "other/VTS_01_2.VOB"}, "VTS_01_2.VOB changed since the index was made"},
      {"the last file missing", {"VTS_01_1.VOB"}, "VTS_01_2.VOB is missing, but the index was made with it"},
      {"the middle file missing", {"VTS_01_1.VOB", "VTS_01_3.VOB"}, "VTS_01_2.VOB is missing"},
      {"a file more",
       {"VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB"},
       "VTS_01_3.VOB was not there when the index was made"},
      {"another title's files",
       {"VTS_01_3.VOB", "VTS_01_1.VOB"},
       "VTS_01_3.VOB is not one of the files the index was made from"},
      // Refused before the files section is reached: no VOB file can hold the unit.
      {"no files at all", {}, "more than the 0 packs of the VOB files can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvdTitleSource source(0, nullptr);
    for (const std::string& name : c.files) ASSERT_TRUE(source.add_file(dir + "/" + name));
    // A code that the index does not contain, to show after a refusal that nothing was taken over.
    source.language_codes = {0x6672};
    const Status loaded = source.load_index(dir + "/VTS_01_1.idx");
    if (*c.error == '\0') {
      EXPECT_TRUE(loaded.ok()) << loaded.error().message();
      EXPECT_EQ(source.entries[0].size(), 1u);
      continue;
    }
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().file, dir + "/VTS_01_1.idx");
    EXPECT_NE(loaded.error().what.find(c.error), std::string::npos) << loaded.error().what;
    EXPECT_EQ(source.language_codes, std::vector<uint16_t>{0x6672}) << "the source is as before";
    EXPECT_TRUE(source.entries[0].empty());
  }
}

TEST(IndexFile, NoStreamsAndEmptyStreams) {
  const std::string dir = temp_dir();
  DvdTitleSource none(0, nullptr);
  ASSERT_TRUE(none.save_index(dir + "/none.idx"));
  // With nothing to store the header is 14 zero bytes, and both sections follow all the same.
  EXPECT_EQ(read_file(dir + "/none.idx"), joined(std::vector<uint8_t>(14, 0), sections(0, {}, {})));
  DvdTitleSource loaded(0, nullptr);
  fill_example(&loaded);
  // Loading an empty index clears a filled source instead of leaving its old entries behind. It is
  // accepted without VOB files because the index lists none.
  ASSERT_TRUE(loaded.load_index(dir + "/none.idx"));
  EXPECT_TRUE(loaded.language_codes.empty());
  for (const auto& table : loaded.entries) EXPECT_TRUE(table.empty());
  EXPECT_EQ(loaded.frame_rate, 0.0f);
  EXPECT_EQ(loaded.video_width, 0);

  DvdTitleSource empty_stream(0, nullptr);
  empty_stream.language_codes = {0x6465};
  ASSERT_TRUE(empty_stream.save_index(dir + "/empty.idx"));
  // Header, one record without entries, a files section without files and the timing section: 14 +
  // 6 + 8 + 26 = 54 bytes.
  EXPECT_EQ(read_file(dir + "/empty.idx").size(), 14u + 6u + 8u + timing_section({}).size());
  ASSERT_TRUE(loaded.load_index(dir + "/empty.idx"));
  EXPECT_EQ(loaded.language_codes, std::vector<uint16_t>{0x6465});
  EXPECT_TRUE(loaded.entries[0].empty());
}

TEST(IndexFile, MoreThan32CodesStore32Records) {
  const std::string dir = temp_dir();
  DvdTitleSource source(0, nullptr);
  // Eight codes more than the 32 records a file may have. The surplus is dropped on saving; a file
  // that counted more than 32 would be refused on loading.
  source.language_codes.assign(40, 0x656E);
  ASSERT_TRUE(source.save_index(dir + "/x.idx"));
  EXPECT_EQ(read_file(dir + "/x.idx").size(), 14u + 32u * 6u + 8u + timing_section({}).size());
  DvdTitleSource loaded(0, nullptr);
  ASSERT_TRUE(loaded.load_index(dir + "/x.idx"));
  EXPECT_EQ(loaded.language_codes.size(), 32u);
}

TEST(IndexFile, MissingOrEmptyFileLeavesTheSource) {
  const std::string dir = temp_dir();
  write_file(dir + "/empty.idx", {});
  DvdTitleSource source(0, nullptr);
  fill_example(&source);
  const State before = state_of(source);
  // Three ways of having nothing to read: a file without bytes, no file, and a folder in place of
  // a file. None of them may count as an empty index, which would clear the source.
  EXPECT_FALSE(source.load_index(dir + "/empty.idx"));
  EXPECT_FALSE(source.load_index(dir + "/missing.idx"));
  EXPECT_FALSE(source.load_index(dir));  // a folder
  EXPECT_TRUE(state_of(source) == before);
}

// A valid file with two streams (2 and 1 entries) to mutate.
std::vector<uint8_t> two_stream_file(const std::string& dir) {
  // The records take 14 + (6 + 2 * 16) + (6 + 16) = 74 bytes, the length at which the caller cuts
  // off the sections.
  DvdTitleSource source(0, nullptr);
  add_vob(&source, dir);
  fill_example(&source);
  source.language_codes = {0x656E, 0x6465};
  source.entries[0] = {{2048, 1000}, {8192, 2000}};
  source.entries[1] = {{4096, 1500}};
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
  EXPECT_TRUE(source.save_index(dir + "/two.idx"));
  return read_file(dir + "/two.idx");
}

void put_le32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  // Overwrites four bytes in place, low byte first; `at` + 4 must lie within the file.
  for (int i = 0; i < 4; ++i) (*bytes)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(IndexFile, HostileFiles) {
  const std::string dir = temp_dir();
  const std::vector<uint8_t> saved = two_stream_file(dir);
  // The records as files were written before they had a files section.
  const std::vector<uint8_t> valid(saved.begin(), saved.begin() + 74);
  const std::vector<uint8_t> with_files = joined(valid, files_section(2, {{kTestVobName, kTestVobPacks * kPack}}));
  // Ties the hand-made layout to what save_index writes. If the format changes, the test stops
  // here instead of mutating the wrong bytes further down.
  ASSERT_EQ(saved, joined(with_files, timing_section({0, 0, 0})));
  // Offsets: header 0..13, record 0 head 14..19 (count at 16), entries 20..51, record 1 head
  // 52..57 (count at 54), entry 58..73.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  auto mutated = [&](auto&& change) {
    // Starts again from the sound file for each case, so faults do not add up and a refusal can be
    // put down to the one change.
    std::vector<uint8_t> b = valid;
    change(&b);
    return b;
  };
  std::vector<Case> cases = {
      {"valid", valid, true},
      {"with its files section", saved, true},
      {"with only its files section (an index of the first layout with files)", with_files, true},
      {"timing section of version 2",
       [&] {
         auto b = saved;
         // Byte 4 of the section is the low byte of the version, after the four letters of the
         // tag.
         b[with_files.size() + 4] = 2;
         return b;
       }(),
       false},
      {"timing section with a cell count beyond it",
       [&] {
         auto b = saved;
         // Turns the cell count into 255 while three bytes are left after it, so the count has to
         // be checked against what remains before cells are read.
         b[with_files.size() + 22] = 0xFF;
         return b;
       }(),
       false},
      {"an entry's ticks past its millisecond at 90",
       [&] {
         auto b = saved;
         // A millisecond is 90 ticks of the 90 kHz clock, so the remainder runs from 0 to 89; 90
         // would belong to the next millisecond.
         b.back() = 90;
         return b;
       }(),
       false},
      {"an entry's ticks past its millisecond at 89",
       [&] {
         auto b = saved;
         b.back() = 89;
         return b;
       }(),
       true},
      {"a timing byte missing", std::vector<uint8_t>(saved.begin(), saved.end() - 1), false},
      {"files section with a byte more", joined(saved, {0}), false},
      {"files section cut", std::vector<uint8_t>(saved.begin(), saved.end() - 1), false},
      {"files section with a wrong tag", mutated([](auto* b) {
         b->insert(b->end(), {'N', 'V', 'X', 'G', 0, 0, 0, 0});
       }),
       false},
      {"more languages than records", joined(valid, files_section(3, {})), false},
      {"a file count the section cannot hold", mutated([](auto* b) {
         b->insert(b->end(), {'N', 'V', 'X', 'F', 0, 0, 0xFF, 0xFF});
       }),
       false},
      {"a file name running past the end",
       joined(valid, {'N', 'V', 'X', 'F', 0, 0, 1, 0, 200, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 0}), false},
      {"video size 16384 x 16384", mutated([](auto* b) {
         put_le32(b, 4, 16384);
         put_le32(b, 8, 16384);
       }),
       false},
      {"video size 4095 x 4095", mutated([](auto* b) {
         // The largest size a sequence header can state in its twelve bits must load; 16384 above
         // must not. The limit itself is not pinned between the two.
         put_le32(b, 4, 4095);
         put_le32(b, 8, 4095);
       }),
       true},
      {"frame rate 1000", mutated([](auto* b) { put_le32(b, 0, 0x447A0000); }), false},
      {"one byte more", mutated([](auto* b) { b->push_back(0); }), false},
      {"stream count 33", mutated([](auto* b) { (*b)[12] = 33; }), false},
      {"stream count 65535", mutated([](auto* b) {
         (*b)[12] = 0xFF;
         (*b)[13] = 0xFF;
       }),
       false},
      {"stream count 3 with two records", mutated([](auto* b) { (*b)[12] = 3; }), false},
      {"stream count 1 with two records", mutated([](auto* b) { (*b)[12] = 1; }), false},
      {"entry count -1", mutated([](auto* b) { put_le32(b, 16, 0xFFFFFFFF); }), false},
      {"entry count INT32_MIN", mutated([](auto* b) { put_le32(b, 16, 0x80000000); }), false},
      {"entry count INT32_MAX (not allocated)", mutated([](auto* b) { put_le32(b, 16, 0x7FFFFFFF); }), false},
      {"entry count one more than the file holds", mutated([](auto* b) { put_le32(b, 54, 2); }), false},
      {"entry count reaching into the next record", mutated([](auto* b) { put_le32(b, 16, 4); }), false},
      {"entry count one less", mutated([](auto* b) { put_le32(b, 54, 0); }), false},
      {"frame rate 0", mutated([](auto* b) { put_le32(b, 0, 0); }), true},
      {"size 0 x 0", mutated([](auto* b) {
         // Zero sizes are accepted, since a source whose video format was not read saves just
         // that. Negative ones are refused.
         put_le32(b, 4, 0);
         put_le32(b, 8, 0);
       }),
       true},
      {"frame rate NaN", mutated([](auto* b) { put_le32(b, 0, 0x7FC00000); }), false},
      {"frame rate infinite", mutated([](auto* b) { put_le32(b, 0, 0x7F800000); }), false},
      {"frame rate negative", mutated([](auto* b) { put_le32(b, 0, 0xC1C80000); }), false},
      {"width negative", mutated([](auto* b) { put_le32(b, 4, 0xFFFFFFFF); }), false},
      {"height negative", mutated([](auto* b) { put_le32(b, 8, 0x80000000); }), false},
  };
  // Cuts the file at every length from 1 to 73 bytes, so a cut through any field of the header or
  // the records is covered. Length 0 has its own test above.
  for (size_t cut = 1; cut < valid.size(); ++cut) {
    cases.push_back(
        {"cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)), false});
  }

  // 32 streams is the limit: a file of 32 empty records loads.
  std::vector<uint8_t> full(14 + 32 * 6, 0);
  full[12] = 32;
  cases.push_back({"32 empty streams", full, true});
  std::vector<uint8_t> over = full;
  over[12] = 33;
  // Adds a complete 33rd record, so the file is consistent in itself and nothing but the limit of
  // 32 can be the reason for refusing it.
  over.resize(over.size() + 6, 0);
  cases.push_back({"33 empty streams", over, false});

  size_t n = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/case" + std::to_string(n++) + ".idx";
    write_file(path, c.bytes);
    DvdTitleSource source(0, nullptr);
    // The VOB size matches the one in the files section of the cases that have one; another size
    // would make the sound ones fail.
    add_vob(&source, dir);
    source.frame_rate = 29.97f;
    source.video_width = 1;
    source.video_height = 2;
    // Codes and entries that differ from those in the files, with something in the last table, so
    // both a partial load and an incomplete clearing become visible.
    source.language_codes = {0x6672, 0x6672, 0x6672};
    source.entries[0] = {{11, 12}};
    source.entries[31] = {{13, 14}};
    // Taken after the source is filled and before loading, so it covers every field that a refused
    // file might have touched halfway.
    const State before = state_of(source);
    EXPECT_EQ(source.load_index(path).ok(), c.loads) << c.what << " (" << c.bytes.size() << " bytes)";
    if (c.loads) {
      // Table 31 held an entry before, and no case that loads has one there, so it must have been
      // emptied.
      EXPECT_TRUE(source.entries[31].empty()) << c.what;
    } else {
      EXPECT_TRUE(state_of(source) == before) << c.what << " changed the source";
    }
  }
}

TEST(IndexFile, SaveReplacesAWholeFileOrLeavesItAlone) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/VTS_01_1.idx";
  // Longer than the new index, so writing over it without replacing or truncating it would leave
  // old bytes at the end.
  write_file(path, std::vector<uint8_t>(1000, 0xAA));  // a longer, older file
  DvdTitleSource source(0, nullptr);
  // The source has no VOB files, which saving does not mind: the files section is just empty.
  // Loading this file would be refused, as its one entry exceeds 0 packs.
  fill_example(&source);
  ASSERT_TRUE(source.save_index(path));
  EXPECT_EQ(read_file(path), joined(kOneUnitIndexFile, sections(1, {}, {0})));

  // A target that cannot be replaced (a folder): false, nothing left beside it.
  std::filesystem::create_directory(dir + "/taken.idx");
  EXPECT_FALSE(source.save_index(dir + "/taken.idx"));
  // The listing also shows that a failed save removes whatever it wrote on the way.
  EXPECT_EQ(folder_listing(dir), (std::vector<std::string>{"VTS_01_1.idx", "taken.idx"}));
  // A folder that does not exist.
  EXPECT_FALSE(source.save_index(dir + "/missing/VTS_01_1.idx"));
  // Two failed saves later the earlier index still has its exact bytes.
  EXPECT_EQ(read_file(path), joined(kOneUnitIndexFile, sections(1, {}, {0})));
}

TEST(IndexFile, TicksCellsAndTheEndSurvive) {
  const std::string dir = temp_dir();
  DvdTitleSource source(0, nullptr);
  add_vob(&source, dir);
  fill_example(&source);
  // Start times are kept as milliseconds plus remaining ticks: 1000 * 90 + 54 = 90054 and 1001 *
  // 90 + 89 = 90179, with 89 the largest remainder allowed.
  source.entries[0] = {{2048, 1000, 54}, {4096, 1001, 89}};
  source.title_end_ticks = 900000 + 3003;
  source.sector_base = 426;
  // The fields are first and last sector, start, end and playback ticks. The negative start checks
  // that the sign survives.
  source.navigation_cells = {{0, 390, -3600, 540000, 540000}, {426, 538, 540000, 990960, 0}};
  ASSERT_TRUE(source.save_index(dir + "/t.idx"));
  DvdTitleSource loaded(0, nullptr);
  add_vob(&loaded, dir);
  ASSERT_TRUE(loaded.load_index(dir + "/t.idx").ok());
  ASSERT_EQ(loaded.entries[0].size(), 2u);
  EXPECT_EQ(loaded.entries[0][0].start_ticks(), 90054);
  EXPECT_EQ(loaded.entries[0][1].start_ticks(), 90179);
  EXPECT_EQ(loaded.title_end_ticks, 903003);
  EXPECT_EQ(loaded.sector_base, 426);
  ASSERT_EQ(loaded.navigation_cells.size(), 2u);
  EXPECT_EQ(loaded.navigation_cells[0].start_ticks, -3600);
  EXPECT_EQ(loaded.navigation_cells[1].first_sector, 426u);
  EXPECT_EQ(loaded.navigation_cells[1].end_ticks, 990960);
  EXPECT_EQ(loaded.navigation_cells[0].playback_ticks, 540000);

  // An index of the first layout keeps whole milliseconds and knows no end.
  write_file(dir + "/old.idx", kOneUnitIndexFile);
  DvdTitleSource old(0, nullptr);
  add_vob(&old, dir);
  ASSERT_TRUE(old.load_index(dir + "/old.idx"));
  // With no timing section the remainder is 0, so the start is 1000 * 90 ticks, and the end of the
  // title stays at -1 for unknown.
  EXPECT_EQ(old.entries[0][0].start_ticks(), 90000);
  EXPECT_EQ(old.title_end_ticks, -1);
  EXPECT_TRUE(old.navigation_cells.empty());
}

TEST(IndexFile, LargeEntryValuesSurvive) {
  const std::string dir = temp_dir();
  DvdTitleSource source(0, nullptr);
  add_vob(&source, dir);
  source.frame_rate = 24000.0f / 1001;
  source.video_width = 4095;
  source.video_height = 4095;
  // Codes are stored as they are: two spaces and 0 are no real languages but must come back
  // unchanged. Language 1 has no entries, so an empty record lies between two filled ones.
  source.language_codes = {0x7A68, 0x2020, 0};
  // Load bounds the number of entries, not their values, so positions far past the 16 packs and
  // negative times are taken as stored. The extremes show that the full 64 bits and the sign are
  // kept.
  source.entries[0] = {{int64_t{1} << 40, -5},
                       {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}};
  source.entries[2] = {{0, 0}};
  ASSERT_TRUE(source.save_index(dir + "/big.idx"));
  DvdTitleSource loaded(0, nullptr);
  add_vob(&loaded, dir);
  ASSERT_TRUE(loaded.load_index(dir + "/big.idx"));
  EXPECT_TRUE(state_of(loaded) == state_of(source));
}

// A title of many cells: the timing section after the files section is far larger than any
// files section, and what save_index writes loads again whole.
TEST(IndexFile, AnIndexOfManyCellsAndUnitsLoadsAgain) {
  constexpr size_t kUnits = 100000;
  constexpr size_t kCells = 10000;
  const std::string dir = temp_dir();
  DvdTitleSource source(0, nullptr);
  // One pack for each unit, the least that keeps the entry counts within their bound. The file is
  // sparse, so its 204,800,000 bytes need not be written.
  add_vob(&source, dir, static_cast<int64_t>(kUnits) * kPack);
  source.frame_rate = 30000.0f / 1001;
  source.language_codes = {0x656E, 0x6465};
  for (size_t i = 0; i < kUnits; ++i) {
    // Picks start times that rarely fall on a whole millisecond: unit 1 starts at 3010 ticks,
    // which is 33 ms and 40 ticks past.
    const int64_t ticks = static_cast<int64_t>(i) * 3003 + 7;
    // Units alternate between the two streams, 50000 each; the last one, number 99999, falls into
    // stream 1, whose end is checked below.
    source.entries[i % 2].push_back(
        SubpictureEntry{static_cast<int64_t>(i) * kPack, floor_ms(ticks), ticks_past_ms(ticks)});
  }
  for (size_t c = 0; c < kCells; ++c) {
    const auto sector = static_cast<uint32_t>(c * 10);
    const auto start = static_cast<int64_t>(c) * 900900;
    // Cells join without gaps: ten sectors each, so cell 1 covers 10 to 19, and each begins at the
    // tick where the one before it ends.
    source.navigation_cells.push_back(TimelineCell{sector, sector + 9, start, start + 900900, 900900});
  }
  source.title_end_ticks = static_cast<int64_t>(kCells) * 900900;
  source.sector_base = 3;
  ASSERT_TRUE(source.save_index(dir + "/VTS_01_1.idx"));

  DvdTitleSource loaded(0, nullptr);
  add_vob(&loaded, dir);
  const Status status = loaded.load_index(dir + "/VTS_01_1.idx");
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_TRUE(state_of(loaded) == state_of(source));
  ASSERT_EQ(loaded.entries[1].size(), kUnits / 2);
  // The state comparison leaves out the extra ticks, so the last entry's full start time is
  // compared here. A slip anywhere in the row of tick bytes would shift it.
  EXPECT_EQ(loaded.entries[1].back().start_ticks(), source.entries[1].back().start_ticks());
  ASSERT_EQ(loaded.navigation_cells.size(), kCells);
  EXPECT_EQ(loaded.navigation_cells.back().first_sector, source.navigation_cells.back().first_sector);
  EXPECT_EQ(loaded.navigation_cells.back().end_ticks, source.navigation_cells.back().end_ticks);
  EXPECT_EQ(loaded.title_end_ticks, source.title_end_ticks);
  EXPECT_EQ(loaded.sector_base, 3);
}

// An index file whose head is `head` and whose size is `size` (the rest zero, sparse): the
// sizes of a large hostile file without writing its bytes.
void write_sparse_index(const std::string& path, const std::vector<uint8_t>& head, uint64_t size) {
  // The head must be written before resizing, and `size` must not be below its length, or the
  // resize would cut it.
  write_file(path, head);
  std::filesystem::resize_file(path, size);
}

// Header (25 fps, 720 x 576, one stream), then record 0's head with `count` entries.
std::vector<uint8_t> one_record_head(uint32_t count) {
  // Sixteen bytes are the 14 of the header and the two of the first language code; the count
  // follows, little-endian, and makes the head 20 bytes.
  std::vector<uint8_t> head(kOneUnitIndexFile.begin(), kOneUnitIndexFile.begin() + 16);
  for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(count >> (8 * i)));
  return head;
}

TEST(IndexFile, CountsAreBoundByWhatTheVobFilesHold) {
  // These sizes guard memory as well as correctness: the counts must be refused from the head
  // alone, before room is made for the entries.
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  constexpr uint64_t kRecordStart = 20;  // header and record 0's head
  struct Case {
    const char* what;
    int64_t vob_bytes;
    std::vector<uint8_t> head;
    uint64_t index_size;
    const char* error;  // empty: loads
  };
  // Packs are rounded up: 2048 + 100 bytes count as two packs and allow two entries. In the sound
  // cases the file is exactly 20 + count * 16 bytes, so the sections are absent, as in an older
  // index.
  const Case cases[] = {
      {"as many entries as packs", 3 * kPack, one_record_head(3), kRecordStart + 3 * 16, ""},
      {"one entry more than packs", 3 * kPack, one_record_head(4), kRecordStart + 4 * 16,
       "entry count 4 of stream record 0 is more than the 3 packs of the VOB files can hold"},
      {"a short last pack is a pack", kPack + 100, one_record_head(2), kRecordStart + 2 * 16, ""},
      // 2 GiB of entries that the file holds, for one small VOB file: refused before one is read.
      {"an index of 2 GiB", 16 * kPack, one_record_head(0x08000000), kRecordStart + 0x08000000ull * 16,
       "entry count 134217728 of stream record 0 is more than the 16 packs"},
      // 2^28 + 1 entries of 16 bytes are 16 bytes in a 32-bit size_t.
      {"an index of 4 GiB", 16 * kPack, one_record_head(0x10000001), kRecordStart + 0x10000001ull * 16,
       "entry count 268435457 of stream record 0 is more than the 16 packs"},
      // The VOB files could hold the entries, but what follows them is far more than any files
      // section: refused unread.
      {"2 GiB after the records", 16 * kPack, one_record_head(3), 2 * kGiB, "no files section"},
      {"no VOB files at all", 0, one_record_head(1), kRecordStart + 16, "the 0 packs of the VOB files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, because add_vob keeps a file that is already there and the size
    // of the first case would stay in force.
    const std::string dir = temp_dir();
    write_sparse_index(dir + "/VTS_01_1.idx", c.head, c.index_size);
    DvdTitleSource source(0, nullptr);
    // Size 0 stands for no VOB file at all, not for an empty one.
    if (c.vob_bytes > 0) add_vob(&source, dir, c.vob_bytes);
    source.language_codes = {0x6672};
    const Status loaded = source.load_index(dir + "/VTS_01_1.idx");
    if (*c.error == '\0') {
      EXPECT_TRUE(loaded.ok()) << loaded.error().message();
      continue;
    }
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().file, dir + "/VTS_01_1.idx");
    EXPECT_NE(loaded.error().what.find(c.error), std::string::npos) << loaded.error().message();
    EXPECT_EQ(source.language_codes, std::vector<uint16_t>{0x6672}) << "the source is as before";
  }
}

}  // namespace
}  // namespace norvix
