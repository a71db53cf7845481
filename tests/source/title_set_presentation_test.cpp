// The picture shape and the audio streams of a title set, from its IFO header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "source/dvd/ifo_reader.h"

namespace norvix {
namespace {
// Byte offsets into the title set header. Each stream count takes two bytes, high byte first, and
// its table of fixed-size entries follows at once: 0x202 + 2 = 0x204 and 0x254 + 2 = 0x256.
constexpr size_t kHeader = 0x800;
constexpr size_t kVideoAttributes = 0x200;
constexpr size_t kAudioCount = 0x202;
constexpr size_t kAudio = 0x204;
constexpr size_t kAudioEntry = 8;
constexpr size_t kSubpictureCount = 0x254;
constexpr size_t kSubpictures = 0x256;
constexpr size_t kSubpictureEntry = 6;

// Builds a zeroed header with the identifier, the first video attribute byte and the given audio
// entries. Entries shorter than 8 bytes keep zeros at their end; a longer one would run into the
// next.
std::vector<uint8_t> header_with(uint8_t video, std::vector<std::vector<uint8_t>> audio) {
  std::vector<uint8_t> bytes(kHeader, 0);
  const std::string id = "DVDVIDEO-VTS";
  std::copy(id.begin(), id.end(), bytes.begin());
  bytes[kVideoAttributes] = video;
  bytes[kAudioCount + 1] = static_cast<uint8_t>(audio.size());
  for (size_t n = 0; n < audio.size(); ++n)
    std::copy(audio[n].begin(), audio[n].end(), bytes.begin() + kAudio + n * kAudioEntry);
  return bytes;
}

// In the third entry below, 0x80 has 100 in its top bits, which is coding 4, LPCM, and 0x11 means
// 96 kHz with 1 + 1 channels.
TEST(TitleSetPresentation, AspectAndEveryAudioCodingWithItsStreamId) {
  // Byte 0: coding in bits 7..5, language type 1 in bits 3..2; byte 1: 96 kHz in bit 4,
  // channels - 1 in bits 2..0; bytes 2..3 the code.
  std::vector<uint8_t> header = header_with(0x0C,  // aspect code 3 in bits 3..2: 16:9
                                            {{0x04, 0x05, 'e', 'n'},
                                             {0xC4, 0x01, 'd', 'e'},
                                             {0x80, 0x11, 'f', 'r'},
                                             {0x40, 0x01, 0, 0},
                                             {0x64, 0x00, 'x', 'x'},
                                             {0x04, 0x00, 'i', 't'}});
  // Two subpicture streams, their codes in bytes 2..3 of each 6-byte entry.
  header[kSubpictureCount + 1] = 2;
  for (size_t n = 0; n < 2; ++n) {
    header[kSubpictures + n * kSubpictureEntry + 2] = n == 0 ? 'f' : 'e';
    header[kSubpictures + n * kSubpictureEntry + 3] = n == 0 ? 'r' : 's';
  }
  Result<TitleSetPresentation> read = read_title_set_presentation(ByteView(header.data(), header.size()));
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->aspect, DisplayAspect::k16By9);
  // The stream's place in the whole list forms its id, not its place among streams of the same
  // coding: the second AC-3 stream has index 5 and gets 0x80 + 5 = 0x85, and the MPEG-1 stream at
  // index 3 gets 0x1C0 + 3.
  struct Want {
    AudioCoding coding;
    const char* code;
    int channels;
    int rate;
    int id;
  } want[] = {{AudioCoding::kAc3, "en", 6, 48000, 0x80},  {AudioCoding::kDts, "de", 2, 48000, 0x89},
              {AudioCoding::kLpcm, "", 2, 96000, 0xA2},  // language type 0: no code
              {AudioCoding::kMpeg1, "", 2, 48000, 0x1C3}, {AudioCoding::kMpeg2Extended, "xx", 1, 48000, 0x1C4},
              {AudioCoding::kAc3, "it", 1, 48000, 0x85}};
  // Must stop the test on a mismatch, since the loop indexes the audio list by the expected count.
  ASSERT_EQ(read->audio.size(), std::size(want));
  for (size_t n = 0; n < std::size(want); ++n) {
    const AudioStreamAttributes& a = read->audio[n];
    // Code 0 means no language and becomes an empty string, as for the LPCM stream, whose bytes
    // hold "fr" but whose language type is 0.
    const std::string code =
        a.language_code ? std::string{char(a.language_code >> 8), char(a.language_code & 0xFF)} : "";
    EXPECT_EQ(a.coding, want[n].coding) << n;
    EXPECT_EQ(code, want[n].code) << n;
    EXPECT_EQ(a.channels, want[n].channels) << n;
    EXPECT_EQ(a.sample_rate, want[n].rate) << n;
    EXPECT_EQ(a.stream_id, want[n].id) << n;
  }
  EXPECT_EQ(read->subpicture_languages, (std::vector<uint16_t>{uint16_t{'f' << 8 | 'r'}, uint16_t{'e' << 8 | 's'}}));
  const std::vector<uint8_t> narrow = header_with(0x00, {});
  EXPECT_EQ(read_title_set_presentation(ByteView(narrow.data(), narrow.size()))->aspect, DisplayAspect::k4By3);
}

// The offset in a message is where the field or table starts, not where the bytes run out: with
// 516 + 64 - 1 = 579 bytes the last audio entry lacks one byte, yet the message names byte 516.
TEST(TitleSetPresentation, FaultsNameTheirOffset) {
  std::vector<uint8_t> reserved = header_with(0x04, {});
  std::vector<uint8_t> too_many = header_with(0x00, {});
  too_many[kAudioCount + 1] = 9;
  // Eight empty entries give the highest audio count accepted, so in the cases that use this
  // header the cut size is what fails.
  std::vector<uint8_t> full = header_with(0x00, {{}, {}, {}, {}, {}, {}, {}, {}});
  std::vector<uint8_t> not_vts = header_with(0x00, {});
  // Turns the identifier into DVDVIDEO-MTS, a single letter away from the one accepted.
  not_vts[9] = 'M';
  std::vector<uint8_t> subpictures = header_with(0x00, {});
  subpictures[kSubpictureCount + 1] = 33;
  std::vector<uint8_t> all_subpictures = header_with(0x00, {});
  all_subpictures[kSubpictureCount + 1] = 32;
  struct Case {
    std::vector<uint8_t> bytes;
    // How many of the bytes the reader is given; less than kHeader cuts the header short without
    // changing its contents.
    size_t size;
    const char* message;
  } cases[] = {
      {reserved, kHeader, "at byte 512: display aspect code 1 is reserved (0 is 4:3, 3 is 16:9)"},
      {too_many, kHeader, "at byte 514: audio stream count 9 is above 8"},
      {full, kAudio + 8 * kAudioEntry - 1, "at byte 516: the file ends before the audio stream attributes"},
      {full, kAudioCount + 1, "at byte 514: the file ends before the audio stream count"},
      {full, 0x100, "at byte 512: the file ends before the video attributes"},
      {not_vts, kHeader, "at byte 0: not a title set IFO (no DVDVIDEO-VTS identifier)"},
      {subpictures, kHeader, "at byte 596: subpicture stream count 33 is above 32"},
      {all_subpictures, kSubpictures + 32 * kSubpictureEntry - 1,
       "at byte 598: the file ends before the subpicture stream attributes"},
      {full, kSubpictureCount + 1, "at byte 596: the file ends before the subpicture stream count"},
  };
  for (const Case& c : cases) {
    Result<TitleSetPresentation> read = read_title_set_presentation(ByteView(c.bytes.data(), c.size));
    ASSERT_FALSE(read.ok()) << c.message;
    EXPECT_EQ(read.error().message(), c.message);
  }
  // Exactly 8 audio and 32 subpicture streams in exactly the bytes they need are fine.
  std::vector<uint8_t> fullest = full;
  fullest[kSubpictureCount + 1] = 32;
  // 598 + 32 * 6 = 790 bytes end right after the last subpicture entry, one byte more than the
  // failing case above. It also shows that the reader does not ask for the full 0x800 bytes.
  EXPECT_TRUE(read_title_set_presentation(ByteView(fullest.data(), kSubpictures + 32 * kSubpictureEntry)).ok());
}

}  // namespace
}  // namespace norvix
