#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::make_pack;
using testing::make_padding_pack;
using testing::make_subpicture_pack;
using testing::make_video_pack;
using testing::Pack;
using testing::PackOptions;
using testing::PesPacket;
using testing::SequenceHeader;
using testing::temp_dir;

// (substream, position in blocks, start_ms)
struct Expected {
  int substream;
  int64_t block;
  int64_t start_ms;
};

Pack sub(uint64_t scr, uint8_t id, std::optional<uint64_t> pts) {
  return make_subpicture_pack(scr, id, pts, std::vector<uint8_t>(40, 0x11));
}
Pack video(uint64_t scr, std::optional<uint64_t> pts) { return make_video_pack(scr, pts, SequenceHeader{}, 13); }

// A video packet whose payload starts with a byte in the subpicture range.
Pack video_with_first_byte(uint64_t scr, uint64_t pts, uint8_t first) {
  PesPacket pes;
  pes.stream_id = testing::kVideoStreamId;
  pes.pts = pts;
  pes.payload = {first, 0, 0, 1};
  return make_pack(PackOptions{scr}, pes);
}

// A private stream 1 packet with a time stamp and the header data length `length`.
Pack sub_with_header_length(uint64_t scr, uint64_t pts, size_t length, uint8_t id) {
  PesPacket pes;
  pes.pts = pts;
  pes.extra_header.assign(length - 5, 0xFF);
  pes.substream = id;
  pes.payload = {1, 2, 3, 4, 5, 6};
  return make_pack(PackOptions{scr}, pes);
}

// A private stream 1 packet that ends right after its header: no substream byte at all;
// what follows in the pack is a padding packet.
Pack sub_without_substream(uint64_t scr, uint64_t pts) {
  PesPacket pes;
  pes.pts = pts;
  return make_pack(PackOptions{scr}, pes);
}

Pack without_start_code(Pack pack) {
  pack[2] = 0x02;
  return pack;
}

std::vector<Expected> entries_of(const DvdTitleSource& source) {
  std::vector<Expected> out;
  for (int k = 0; k < SubpictureSource::kSubstreamCount; ++k) {
    for (const SubpictureEntry& e : source.entries[static_cast<size_t>(k)]) {
      EXPECT_EQ(e.position % 2048, 0);
      out.push_back({k, e.position / 2048, e.start_ms});
    }
  }
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.substream == b.substream && a.block == b.block && a.start_ms == b.start_ms;
}
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << "{substream " << e.substream << ", block " << e.block << ", " << e.start_ms << " ms}";
}

struct IndexCase {
  const char* what;
  std::vector<Pack> packs;
  std::vector<Expected> expected;
};

TEST(CreateIndex, TimesPositionsAndStreams) {
  const std::vector<IndexCase> cases = {
      {"first SCR 0: the first time stamp is time 0",
       {sub(0, 0x20, 45000), video(10, 90000), sub(20, 0x20, 135000)},
       {{0, 0, 0}, {0, 2, 1000}}},
      {"first SCR 0, first stamp on video", {video(0, 45000), sub(10, 0x20, 135000)}, {{0, 1, 1000}}},
      {"first SCR 1 keeps the PTS", {video(1, 45000), sub(2, 0x20, 90000)}, {{0, 1, 1000}}},
      {"a unit stamped before the first time stamp lies before 0, its milliseconds rounded down",
       {video(0, 45000), sub(10, 0x20, 44955), sub(20, 0x20, 44910 - 1)},
       {{0, 1, -1}, {0, 2, -2}}},
      {"after a fall of the SCR times go on from the latest time stamp before it",
       // latest PTS before the fall 180000 (2000 ms), later than the last picture plus a
       // frame: after it PTS 9000 becomes 2000 ms
       {video(100, 90000), sub(200, 0x20, 180000), video(50, 9000), sub(60, 0x21, 18000), sub(70, 0x20, 99000)},
       {{0, 1, 2000}, {0, 4, 3000}, {1, 3, 2100}}},
      {"an SCR of 0 in the middle is a fall too",
       // one 25 fps frame after the picture at 90000: 1040 ms
       {video(100, 90000), make_padding_pack(0), sub(300, 0x20, 45000)},
       {{0, 2, 1040}}},
      {"equal SCRs are no fall",
       {video(100, 90000), sub(100, 0x20, 180000), sub(100, 0x20, 270000)},
       {{0, 1, 2000}, {0, 2, 3000}}},
      {"two falls add up",
       // the first fall puts PTS 900 at 93600 (1040 ms); the second puts 1800 at the latest
       // stamp before it, the subpicture at 102600 (1140 ms)
       {video(100, 90000), video(10, 900), sub(20, 0x20, 9900), video(5, 1800), sub(6, 0x20, 10800)},
       {{0, 2, 1140}, {0, 4, 1240}}},
      {"a video packet starting with 0x20 makes no entry, but its PTS counts",
       {video(100, 90000), video_with_first_byte(200, 180000, 0x20), video(10, 0), sub(20, 0x20, 9000)},
       {{0, 3, 2140}}},
      {"substream 0x25 goes to table 5; audio 0x80 makes none, its PTS counts",
       {video(100, 9000), sub(200, 0x25, 90000), sub(300, 0x80, 180000), video(5, 0), sub(6, 0x3F, 0)},
       {{5, 1, 1000}, {31, 4, 2000}}},
      {"continuation packets (no PTS) make no entry",
       {video(100, 9000), sub(200, 0x20, 90000), sub(300, 0x20, std::nullopt), sub(400, 0x20, std::nullopt)},
       {{0, 1, 1000}}},
      {"a block without pack start code only gives its SCR",
       {video(100, 90000), without_start_code(sub(0, 0x20, 9000)), video(200, 9000), sub(300, 0x20, 18000)},
       {{0, 3, 1140}}},
      {"padding packs and PES start codes of other streams are passed over",
       {make_padding_pack(100), video(200, 90000), make_padding_pack(300), sub(400, 0x20, 180000)},
       {{0, 3, 2000}}},
      {"PES header data lengths beyond the 48 bytes of the head: looked up in the block",
       {video(100, 0), sub_with_header_length(200, 90000, 40, 0x20), sub_with_header_length(300, 180000, 255, 0x22),
        sub_with_header_length(400, 270000, 255, 0x81)},
       {{0, 1, 1000}, {2, 2, 2000}}},
      {"private stream 1 without a substream byte", {video(100, 0), sub_without_substream(200, 90000)}, {}},
  };
  const std::string dir = temp_dir();
  for (const IndexCase& c : cases) {
    const std::vector<std::string> files = testing::write_vob_set_at_packs(dir + "/VTS_01_", c.packs);
    DvdTitleSource source(0, nullptr);
    ASSERT_TRUE(source.add_file(files.front()));
    source.language_codes.assign(32, 0x656E);
    ASSERT_TRUE(source.create_index(dir + "/index.idx")) << c.what;
    EXPECT_EQ(entries_of(source), c.expected) << c.what;
  }
}

TEST(CreateIndex, SplitFilesGiveTheSameIndex) {
  std::vector<Pack> packs;
  for (int i = 0; i < 40; ++i) {
    packs.push_back(video(1000 + 10 * i, 9000 * i));
    packs.push_back(sub(1005 + 10 * i, static_cast<uint8_t>(0x20 + i % 3), 9000 * i + 4500));
    packs.push_back(sub(1006 + 10 * i, static_cast<uint8_t>(0x20 + i % 3), std::nullopt));
  }
  const std::string dir = temp_dir();
  // Read on the scanning thread and by threads reading ahead: the same entries and the same
  // index file, byte for byte.
  auto index_of = [&](const std::vector<std::string>& files) {
    std::vector<Expected> entries;
    std::vector<uint8_t> index_file;
    for (int readers : {0, 3}) {
      SCOPED_TRACE(std::to_string(readers) + " readers");
      DvdTitleSource source(0, nullptr);
      source.index_readers = readers;
      for (const std::string& f : files) EXPECT_TRUE(source.add_file(f));
      source.language_codes.assign(3, 0x656E);
      EXPECT_TRUE(source.create_index(dir + "/index.idx"));
      if (readers == 0) {
        entries = entries_of(source);
        index_file = testing::read_file(dir + "/index.idx");
      } else {
        EXPECT_EQ(entries_of(source), entries);
        EXPECT_EQ(testing::read_file(dir + "/index.idx"), index_file);
      }
    }
    return entries;
  };
  const std::vector<Expected> whole = index_of(testing::write_vob_set_at_packs(dir + "/ONE_", packs));
  ASSERT_EQ(whole.size(), 40u);
  EXPECT_EQ(whole[0], (Expected{0, 1, 50}));
  // At pack boundaries, and inside packs (even inside the 48-byte heads).
  EXPECT_EQ(index_of(testing::write_vob_set_at_packs(dir + "/PACKS_", packs, {1, 2, 50, 119})), whole);
  const std::vector<uint8_t> bytes = testing::join_packs(packs);
  EXPECT_EQ(index_of(testing::write_vob_set(dir + "/MID_", bytes, {2048 + 30, 2048 * 7 + 1000, 2048 * 50 + 5})), whole);
}

TEST(CreateIndex, FileSizeNotAMultipleOfTheBlock) {
  // 100 stray bytes at the end of the first file shift every later block off its pack.
  const std::string dir = temp_dir();
  std::vector<uint8_t> first = testing::join_packs({video(100, 0), sub(200, 0x20, 90000)});
  first.resize(first.size() + 100, 0);
  testing::write_file(dir + "/VTS_01_1.VOB", first);
  testing::write_file(dir + "/VTS_01_2.VOB", testing::join_packs({sub(300, 0x20, 180000), sub(400, 0x20, 270000)}));
  DvdTitleSource source(0, nullptr);
  ASSERT_TRUE(source.add_file(dir + "/VTS_01_1.VOB"));
  ASSERT_TRUE(source.add_file(dir + "/VTS_01_2.VOB"));
  source.language_codes = {0x656E};
  ASSERT_TRUE(source.create_index(dir + "/index.idx"));
  EXPECT_EQ(entries_of(source), (std::vector<Expected>{{0, 1, 1000}}));
}

TEST(CreateIndex, ShortFinalBlockIsNotMixedWithThePreviousHead) {
  // The last block holds only the first 22 bytes of a subpicture pack: its flags byte (21) is
  // there but not its header data length, PTS or substream id. Missing bytes read as 0.
  const std::string dir = temp_dir();
  Pack last = sub(300, 0x20, 180000);
  last.resize(22);
  std::vector<uint8_t> bytes = testing::join_packs({video(100, 0), sub(200, 0x21, 90000)});
  bytes.insert(bytes.end(), last.begin(), last.end());
  testing::write_file(dir + "/VTS_01_1.VOB", bytes);
  DvdTitleSource source(0, nullptr);
  ASSERT_TRUE(source.add_file(dir + "/VTS_01_1.VOB"));
  source.language_codes.assign(2, 0x656E);
  ASSERT_TRUE(source.create_index(dir + "/index.idx"));
  EXPECT_EQ(entries_of(source), (std::vector<Expected>{{1, 1, 1000}}));

  // A final block long enough to hold its substream byte still counts.
  last = sub(300, 0x20, 180000);
  last.resize(30);
  bytes.resize(2 * 2048);
  bytes.insert(bytes.end(), last.begin(), last.end());
  testing::write_file(dir + "/VTS_02_1.VOB", bytes);  // the first file is still open
  DvdTitleSource again(0, nullptr);
  ASSERT_TRUE(again.add_file(dir + "/VTS_02_1.VOB"));
  again.language_codes.assign(2, 0x656E);
  ASSERT_TRUE(again.create_index(dir + "/index.idx"));
  EXPECT_EQ(entries_of(again), (std::vector<Expected>{{0, 2, 2000}, {1, 1, 1000}}));

  // A header data length that puts the substream id past the end of a short final block.
  last = sub_with_header_length(300, 180000, 40, 0x20);
  last.resize(23 + 40);
  bytes.resize(2 * 2048);
  bytes.insert(bytes.end(), last.begin(), last.end());
  testing::write_file(dir + "/VTS_03_1.VOB", bytes);
  DvdTitleSource cut(0, nullptr);
  ASSERT_TRUE(cut.add_file(dir + "/VTS_03_1.VOB"));
  cut.language_codes.assign(2, 0x656E);
  ASSERT_TRUE(cut.create_index(dir + "/index.idx"));
  EXPECT_EQ(entries_of(cut), (std::vector<Expected>{{1, 1, 1000}}));
}

// ---- progress, stop, failures

struct Call {
  std::string text;
  float fraction;
  bool finished;
};
std::vector<Call> g_calls;
int g_stop_at = -1;  // the call number that answers false

// Done at the first report, while the indexer is inside the first file.
std::function<void()> g_at_first_report;

bool record_progress(const char* text, float fraction, bool finished) {
  if (g_calls.empty() && g_at_first_report) g_at_first_report();
  g_calls.push_back({text, fraction, finished});
  return static_cast<int>(g_calls.size()) - 1 != g_stop_at;
}

class IndexProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_stop_at = -1;
    g_at_first_report = nullptr;
    dir_ = temp_dir();
    // Blocks 0..7; subpicture packets with PTS at 1, 4 and 6.
    files_ = testing::write_vob_set_at_packs(
        dir_ + "/VTS_01_",
        {video(100, 0), sub(200, 0x20, 90000), sub(300, 0x20, std::nullopt), video(400, 100000), sub(500, 0x21, 180000),
         make_padding_pack(600), sub(700, 0x20, 270000), make_padding_pack(800)});
  }
  std::unique_ptr<DvdTitleSource> make_source() {
    auto source = std::make_unique<DvdTitleSource>(0, record_progress);
    for (const std::string& f : files_) EXPECT_TRUE(source->add_file(f));
    source->language_codes = {0x656E, 0x6465};
    return source;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(IndexProgress, OneReportPerSubpicturePacketThenFinished) {
  auto source = make_source();
  source->seek(5000, 0);
  ASSERT_TRUE(source->create_index(dir_ + "/index.idx"));
  ASSERT_EQ(g_calls.size(), 4u);
  const float fractions[] = {1.0f / 8, 4.0f / 8, 6.0f / 8};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_calls[static_cast<size_t>(i)].text, "Indexing...");
    EXPECT_EQ(g_calls[static_cast<size_t>(i)].fraction, fractions[i]);
    EXPECT_FALSE(g_calls[static_cast<size_t>(i)].finished);
  }
  EXPECT_EQ(g_calls[3].text, "Indexing finished");
  EXPECT_EQ(g_calls[3].fraction, 1.0f);
  EXPECT_TRUE(g_calls[3].finished);
  EXPECT_EQ(source->position(), 5000);  // put back where it was
  EXPECT_TRUE(testing::file_exists(dir_ + "/index.idx"));
}

TEST_F(IndexProgress, StopLeavesEmptyTablesAndNoFile) {
  for (int stop_at : {0, 2}) {
    g_calls.clear();
    g_stop_at = stop_at;
    auto source = make_source();
    source->entries[7] = {{1, 2}};
    EXPECT_FALSE(source->create_index(dir_ + "/index.idx")) << stop_at;
    EXPECT_EQ(g_calls.size(), static_cast<size_t>(stop_at + 1));  // no "finished" report
    for (const auto& table : source->entries) EXPECT_TRUE(table.empty());
    EXPECT_FALSE(testing::file_exists(dir_ + "/index.idx"));
    EXPECT_EQ(source->language_codes.size(), 2u);
  }
}

TEST_F(IndexProgress, TheFinishedReportCannotStop) {
  g_stop_at = 3;
  auto source = make_source();
  EXPECT_TRUE(source->create_index(dir_ + "/index.idx"));
}

TEST_F(IndexProgress, EmptyStreamFailsWithoutReports) {
  DvdTitleSource source(0, record_progress);
  EXPECT_FALSE(source.create_index(dir_ + "/index.idx"));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(testing::file_exists(dir_ + "/index.idx"));
}

TEST_F(IndexProgress, UnwritableIndexKeepsTheTables) {
  auto source = make_source();
  source->seek(5000, 0);
  EXPECT_FALSE(source->create_index(dir_ + "/no such folder/index.idx"));
  EXPECT_EQ(source->entries[0].size(), 2u);
  EXPECT_EQ(source->entries[1].size(), 1u);
  EXPECT_NE(source->position(), 5000);
}

TEST_F(IndexProgress, AnIfoWithoutStreamsNeverReplacesAGoodIndex) {
  // The IFO listed no language (damaged, or another title's) while the VOB files hold
  // subpictures: an index of no streams would show nothing, so none is written.
  const std::string index = dir_ + "/index.idx";
  auto good = make_source();
  ASSERT_TRUE(good->create_index(index));
  const std::vector<uint8_t> before = testing::read_file(index);

  auto source = make_source();
  source->language_codes.clear();
  const Status status = source->create_index(index);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().file, files_.front());  // no IFO was read: the title's first file
  EXPECT_NE(status.error().what.find("no subpicture stream listed in the IFO"), std::string::npos)
      << status.error().what;
  EXPECT_NE(status.error().what.find("2 substream(s)"), std::string::npos) << status.error().what;
  EXPECT_EQ(testing::read_file(index), before);
  for (const auto& table : source->entries) EXPECT_TRUE(table.empty());

  // Without subpictures there is nothing to lose: an index of no streams is right.
  const std::vector<std::string> plain = testing::write_vob_set_at_packs(dir_ + "/PLAIN_", {video(100, 0)});
  DvdTitleSource no_subtitles(0, nullptr);
  ASSERT_TRUE(no_subtitles.add_file(plain.front()));
  EXPECT_TRUE(no_subtitles.create_index(dir_ + "/plain.idx").ok());
}

// A file that shrinks or goes while it is indexed (a copy still being written, a network share)
// fails the run with the file and the byte where its data ended; the index there stays as it was.
TEST_F(IndexProgress, AFileThatShrinksOrGoesMeanwhileFailsTheRun) {
  // The same packs in three files (blocks 0-1, 2-4, 5-7): the first report comes in the first.
  for (const std::string& f : files_) std::filesystem::remove(f);
  files_ = testing::write_vob_set_at_packs(
      dir_ + "/VTS_01_",
      {video(100, 0), sub(200, 0x20, 90000), sub(300, 0x20, std::nullopt), video(400, 100000), sub(500, 0x21, 180000),
       make_padding_pack(600), sub(700, 0x20, 270000), make_padding_pack(800)},
      {2, 5});
  ASSERT_EQ(files_.size(), 3u);
  const std::string index = dir_ + "/index.idx";
  ASSERT_TRUE(make_source()->create_index(index));
  const std::vector<uint8_t> good = testing::read_file(index);
  std::vector<std::vector<uint8_t>> whole;
  for (const std::string& f : files_) whole.push_back(testing::read_file(f));

  struct Case {
    const char* what;
    std::function<void()> change;
    const std::string& file;
    int64_t offset;
  };
  const Case cases[] = {
      {"the last file cut after one pack", [&] { std::filesystem::resize_file(files_[2], 2048); }, files_[2], 2048},
      {"the last file cut inside its first pack", [&] { std::filesystem::resize_file(files_[2], 100); }, files_[2],
       100},
      {"the middle file gone", [&] { std::filesystem::remove(files_[1]); }, files_[1], 0},
  };
  // Threads that read ahead may have read the files before the change or meet it; either way
  // the run fails the same. (On Windows the files they hold open cannot be cut meanwhile.)
#ifdef _WIN32
  const int reader_counts[] = {0};
#else
  const int reader_counts[] = {0, 3};
#endif
  for (const int readers : reader_counts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(readers) + " readers");
      g_calls.clear();
      auto source = make_source();
      source->index_readers = readers;
      g_at_first_report = c.change;
      const Status status = source->create_index(index);
      g_at_first_report = nullptr;
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().file, c.file);
      EXPECT_EQ(status.error().offset, c.offset);
      EXPECT_NE(status.error().what.find("no index written"), std::string::npos) << status.error().message();
      for (const auto& table : source->entries) EXPECT_TRUE(table.empty());
      EXPECT_EQ(testing::read_file(index), good);                    // nothing committed
      for (const Call& call : g_calls) EXPECT_FALSE(call.finished);  // no "finished" report
      source.reset();  // it holds a file open, which Windows keeps from being written
      for (size_t i = 0; i < files_.size(); ++i) testing::write_file(files_[i], whole[i]);
      ASSERT_TRUE(make_source()->create_index(index)) << "the files are whole again";
    }
  }
}

TEST(CreateIndex, WithoutCallback) {
  const std::string dir = temp_dir();
  auto files = testing::write_vob_set_at_packs(dir + "/V_", {video(100, 0), sub(200, 0x20, 90000)});
  DvdTitleSource source(0, nullptr);
  ASSERT_TRUE(source.add_file(files.front()));
  source.language_codes = {0x656E};
  source.entries[3] = {{1, 1}};
  source.image.decoded_entry = 0;
  ASSERT_TRUE(source.create_index(dir + "/index.idx"));
  EXPECT_EQ(entries_of(source), (std::vector<Expected>{{0, 1, 1000}}));
  EXPECT_EQ(source.image.decoded_entry, -1);  // the old picture belongs to the old tables
}

}  // namespace
}  // namespace norvix
