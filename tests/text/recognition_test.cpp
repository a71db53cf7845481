// Recognition of rendered subtitle pictures with known text: the character error rate per
// language and style, the italic words, the music notes and the placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gif_fixtures.h"
#include "tests/support/json_value.h"
#include "tests/support/temp_dir.h"
#include "source/common/unit_times.h"
#include "text/stream_recognition.h"

namespace norvix::text {
namespace {

using testing::JsonValue;
using testing::make_picture;
using testing::PictureSource;
using testing::TestPicture;

// NORVIX_FIXTURE_DIR has to be defined by the build as a string. The manifest and every picture it
// lists are read from this one directory.
const std::string kPictureDir = std::string(NORVIX_FIXTURE_DIR) + "/text_pictures";

// UTF-8 to code points (the fixtures are valid UTF-8).
std::u32string decode(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length of the sequence: below 0x80 one byte, below 0xE0 two,
    // below 0xF0 three, otherwise four.
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The shifted mask keeps just the payload bits of the lead byte. For the music note E2 99 AA
    // the length is 3 and the mask 0x0F, so v starts at 2, becomes 0x99 with the second byte and
    // 0x266A with the third.
    char32_t v = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) v = (v << 6) | (text[i + k] & 0x3F);
    out += v;
    i += length;
  }
  return out;
}

// Characters with their italic flag.
struct Styled {
  // Both members grow together, one flag for each code point, so an index into the text is also
  // valid in the flags.
  std::u32string text;
  std::vector<bool> italic;
};

// Edit distance, and for each expected character the one it is aligned with (or -1).
size_t align(const std::u32string& want, const std::u32string& got, std::vector<int>* pairs) {
  const size_t n = want.size();
  const size_t m = got.size();
  // Cell (i, j) holds the cost of turning the first i expected characters into the first j
  // recognised ones, stored row by row in m + 1 columns.
  std::vector<size_t> d((n + 1) * (m + 1));
  auto at = [&](size_t i, size_t j) -> size_t& { return d[i * (m + 1) + j]; };
  // Against an empty string each character costs one, which also makes the result right when
  // either text is empty.
  for (size_t i = 0; i <= n; ++i) at(i, 0) = i;
  for (size_t j = 0; j <= m; ++j) at(0, j) = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      // The three candidates are an expected character left out, an extra one recognised, and a
      // match (free) or substitution (one).
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (want[i - 1] == got[j - 1] ? 0 : 1)});
    }
  }
  // Walks back from the last cell along a cheapest path. The diagonal is tried first, so a
  // substituted character is paired too and its italic flag can still be compared. For "ab" read
  // as "b" the distance is 1, b is paired with index 0 and a keeps -1.
  if (pairs != nullptr) {
    pairs->assign(n, -1);
    size_t i = n;
    size_t j = m;
    while (i > 0 && j > 0) {
      if (at(i, j) == at(i - 1, j - 1) + (want[i - 1] == got[j - 1] ? 0 : 1)) {
        (*pairs)[i - 1] = static_cast<int>(j - 1);
        --i;
        --j;
      } else if (at(i, j) == at(i - 1, j) + 1) {
        --i;
      } else {
        --j;
      }
    }
  }
  return at(n, m);
}

// One picture with the text, style and placement expected of it, all taken from the manifest
// except the pixels, which come from the file it names.
struct Fixture {
  std::string file;
  std::string language;
  std::string style;
  Placement placement = Placement::kBottom;
  Styled text;
  std::vector<std::pair<size_t, size_t>> words;  // [first, last) of each word in text
  TestPicture picture;
};

// Builds the expected text in the form styled_text gives the recognised one: words joined by a
// space, lines by a newline, with a flag for the separators as well. Without that common form
// align would count separators as errors.
std::vector<Fixture> load_fixtures() {
  std::vector<Fixture> fixtures;
  const JsonValue manifest = JsonValue::parse_file(kPictureDir + "/manifest.json");
  for (const JsonValue& item : manifest.items()) {
    Fixture f;
    f.file = item["file"].string();
    f.language = item["language"].string();
    f.style = item["style"].string();
    f.placement = item["placement"].string() == "top" ? Placement::kTop : Placement::kBottom;
    for (size_t l = 0; l < item["lines"].size(); ++l) {
      if (l > 0) {
        f.text.text += U'\n';
        f.text.italic.push_back(false);
      }
      const JsonValue& line = item["lines"][l];
      for (size_t w = 0; w < line.size(); ++w) {
        if (w > 0) {
          f.text.text += U' ';
          f.text.italic.push_back(false);
        }
        const std::u32string word = decode(line[w][0].string());
        // Taken before the word is appended, so the current size is its start. In "Hi you" the
        // ranges are [0, 2) and [3, 6), and the space at 2 belongs to neither.
        f.words.emplace_back(f.text.text.size(), f.text.text.size() + word.size());
        f.text.text += word;
        f.text.italic.insert(f.text.italic.end(), word.size(), line[w][1].boolean());
      }
    }
    std::ifstream in(kPictureDir + "/" + f.file, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int most = 0;
    in >> magic >> width >> height >> most;
    // The formatted reads stop right after the last header number. The single whitespace byte that
    // follows must be consumed here, or every pixel would be shifted by one.
    in.get();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    std::array<uint8_t, 4> colors{};
    for (size_t k = 0; k < 4; ++k) colors[k] = static_cast<uint8_t>(item["colors"][k].integer());
    f.picture = make_picture(static_cast<int>(item["left"].integer()), static_cast<int>(item["top"].integer()), width,
                             height, colors, 2000, std::move(pixels));
    fixtures.push_back(std::move(f));
  }
  return fixtures;
}

// A newline goes between lines and not after the last, as in the expected text. Each span's flag
// is repeated for every code point, not every byte, so that the flags stay in step with the
// decoded text.
Styled styled_text(const TextEvent& event) {
  Styled out;
  for (size_t l = 0; l < event.lines.size(); ++l) {
    if (l > 0) {
      out.text += U'\n';
      out.italic.push_back(false);
    }
    for (const TextSpan& span : event.lines[l].spans) {
      const std::u32string text = decode(span.text);
      out.text += text;
      out.italic.insert(out.italic.end(), text.size(), span.italic);
    }
  }
  return out;
}

// Turns code points below 0x10000 back into UTF-8 for the printed diagnostics; no expectation
// depends on it.
std::string encode(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Sums over a group of events. The error rate is errors over characters for the whole group, while
// worst is the highest rate of a single event, so one badly read picture can't hide in a good
// average.
struct Tally {
  size_t errors = 0;
  size_t characters = 0;
  size_t italic_words = 0;
  size_t italic_right = 0;
  size_t upright_words = 0;
  size_t upright_marked = 0;
  size_t events = 0;
  size_t exact = 0;
  double worst = 0;
};

TEST(StreamRecognition, ReadsRenderedSubtitlesInEachLanguageAndStyle) {
  const std::vector<Fixture> fixtures = load_fixtures();
  ASSERT_FALSE(fixtures.empty());
  std::map<std::string, std::vector<const Fixture*>> by_language;
  // The map holds pointers into the fixtures vector, which therefore must not change or go away
  // while the test runs.
  for (const Fixture& f : fixtures) by_language[f.language].push_back(&f);
  std::map<std::string, Tally> tallies;  // per language and per "language style"
  for (const auto& [language, list] : by_language) {
    PictureSource source;
    // A picture's index in the list is also its entry number in substream 0, which is how an event
    // finds its fixture again below.
    for (size_t k = 0; k < list.size(); ++k) source.add(0, static_cast<int64_t>(k) * 3000, list[k]->picture);
    RecognitionOptions options;
    options.languages = language;
    options.jobs = 3;
    Result<StreamText> text = recognise_stream(source, options, nullptr);
    ASSERT_TRUE(text.ok()) << text.error().message();
    std::map<size_t, const TextEvent*> events;
    for (const TextEvent& e : text->events) events[e.entry] = &e;
    for (size_t k = 0; k < list.size(); ++k) {
      const Fixture& f = *list[k];
      const TextEvent* event = events.count(k) != 0 ? events[k] : nullptr;
      // A unit without an event is compared as empty text, so all its characters count as errors
      // and the details are printed before the assertion further down ends the test.
      const Styled got = event != nullptr ? styled_text(*event) : Styled{};
      std::vector<int> pairs;
      const size_t errors = align(f.text.text, got.text, &pairs);
      // Each event counts twice, for its language and for its language with style. References into
      // a std::map stay valid when the second key is inserted.
      for (Tally* t : {&tallies[language], &tallies[language + " " + f.style]}) {
        t->errors += errors;
        t->characters += f.text.text.size();
        ++t->events;
        t->exact += errors == 0 ? 1 : 0;
        t->worst = std::max(t->worst, static_cast<double>(errors) / static_cast<double>(f.text.text.size()));
      }
      for (const auto& [first, last] : f.words) {
        const bool want = f.text.italic[first];
        bool right = true;
        bool any_marked = false;
        for (size_t c = first; c < last; ++c) {
          // A character without a counterpart has no flag to compare. It already counts as a
          // reading error and doesn't count against the italics as well.
          if (pairs[c] < 0) continue;
          const bool marked = got.italic[static_cast<size_t>(pairs[c])];
          // The two flags differ in strictness: an italic word is right only if all its paired
          // characters are marked, while an upright word counts as marked as soon as one is.
          any_marked = any_marked || marked;
          right = right && marked == want;
        }
        for (Tally* t : {&tallies[language], &tallies[language + " " + f.style]}) {
          if (want) {
            ++t->italic_words;
            t->italic_right += right ? 1 : 0;
          } else {
            ++t->upright_words;
            t->upright_marked += any_marked ? 1 : 0;
          }
        }
        if (right != true) {
          std::printf("italics %s: %s word %s\n", f.file.c_str(), want ? "italic" : "upright",
                      encode(f.text.text.substr(first, last - first)).c_str());
        }
      }
      if (errors > 0) {
        std::printf("%s: want [%s] got [%s]\n", f.file.c_str(), encode(f.text.text).c_str(), encode(got.text).c_str());
      }
      // Checked for each picture apart from the error rate, since a single lost or invented note
      // would fit within the tolerances below.
      EXPECT_EQ(std::count(got.text.begin(), got.text.end(), U'\u266A'),
                std::count(f.text.text.begin(), f.text.text.end(), U'\u266A'))
          << f.file << ": the music notes";
      ASSERT_NE(event, nullptr) << f.file << " is left out";
      EXPECT_EQ(event->placement, f.placement) << f.file;
    }
  }
  for (const auto& [name, t] : tallies) {
    std::printf("%-22s CER %.2f %%  worst %.1f %%  exact %zu/%zu  italic %zu/%zu  upright marked %zu/%zu\n",
                name.c_str(), 100.0 * static_cast<double>(t.errors) / static_cast<double>(t.characters),
                100.0 * t.worst, t.exact, t.events, t.italic_right, t.italic_words, t.upright_marked, t.upright_words);
    // Keys with a space are the language and style groups; they are printed to show where errors
    // gather, but the limits apply to whole languages only.
    if (name.find(' ') != std::string::npos) continue;
    // Per language: under half a percent of the characters wrong, no event above 5 %, the
    // italic words marked, no upright one.
    EXPECT_LE(static_cast<double>(t.errors), 0.005 * static_cast<double>(t.characters)) << name;
    // One wrong character in a text of 20 is exactly 5 % and passes; in a text of 19 it fails.
    EXPECT_LE(t.worst, 0.05) << name;
    EXPECT_GE(static_cast<double>(t.italic_right), 0.95 * static_cast<double>(t.italic_words)) << name;
    EXPECT_EQ(t.upright_marked, 0u) << name;
  }
}

// The reference points into the caller's vector. An unknown name records a failure and falls back
// to the first fixture so that the caller can go on, which needs a vector that isn't empty.
const Fixture& fixture(const std::vector<Fixture>& fixtures, const std::string& file) {
  for (const Fixture& f : fixtures) {
    if (f.file == file) return f;
  }
  ADD_FAILURE() << "no fixture " << file;
  return fixtures.front();
}

// The text without its italic flags, for tests that check only the words and line breaks.
std::string plain_text(const TextEvent& event) {
  std::string text;
  for (size_t l = 0; l < event.lines.size(); ++l) {
    if (l > 0) text += "\n";
    for (const TextSpan& span : event.lines[l].spans) text += span.text;
  }
  return text;
}

TEST(StreamRecognition, TimesEachUnitAsUnitsDoesAndLeavesOutUnitsWithoutText) {
  const std::vector<Fixture> fixtures = load_fixtures();
  const Fixture& lower = fixture(fixtures, "eng_sans_00.pgm");  // "I don't know what you mean."
  const Fixture& upper = fixture(fixtures, "eng_sans_04.pgm");  // "Illinois, 1990" at the top
  PictureSource source;
  source.video_height = 0;  // the frame's height from the picture's place: 576
  TestPicture delayed = lower.picture;
  delayed.start_delay_ms = 40;
  delayed.duration_ms = 2040;
  source.add(0, 1000, delayed);
  source.add(0, 4000, make_picture(100, 400, 50, 20, {0x00, 0x01, 0x02, 0x03}, 1000));  // all transparent
  source.add(0, 6000, lower.picture);
  source.add(0, 8000, upper.picture);
  source.add(0, 10000, lower.picture);  // the same picture again: recognised once
  source.add(0, 12000, lower.picture);
  // Substream 0, entry 5: its decode is to fail, and the unit must turn up among those left out
  // without ending the whole run.
  source.failing[{0, 5}] = true;
  source.entries[0][2].start_ticks_past_ms = 7;
  // The whole frame for one line near its top: the text's place decides, not the rectangle's.
  TestPicture frame = make_picture(0, 0, 720, 576, upper.picture.colors, 1000, std::vector<uint8_t>(720 * 576, 0));
  // Copies the small picture row by row into the frame at column 100, row 60. The rectangle now
  // covers the full height, so its own position says nothing about top or bottom.
  for (int y = 0; y < upper.picture.height; ++y) {
    std::copy_n(upper.picture.pixels.begin() + y * upper.picture.width, upper.picture.width,
                frame.pixels.begin() + (y + 60) * 720 + 100);
  }
  source.add(0, 14000, frame);
  RecognitionOptions options;
  options.languages = "eng";
  options.jobs = 2;
  Result<StreamText> text = recognise_stream(source, options, nullptr);
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_FALSE(text->stopped);
  ASSERT_EQ(text->events.size(), 5u);
  EXPECT_EQ(text->pictures, 4u);  // the two texts, the empty picture and the frame
  // Entry 1 has no text and entry 5 fails, so the events skip both numbers and keep the order of
  // the rest.
  const size_t entries[] = {0, 2, 3, 4, 6};
  for (size_t k = 0; k < 5; ++k) {
    const TextEvent& event = text->events[k];
    EXPECT_EQ(event.entry, entries[k]);
    // Decoding again puts this unit into source.image, which unit_times reads on the next line.
    // Without it the times would be worked out from whichever unit was decoded last.
    ASSERT_EQ(source.decode(static_cast<int>(event.entry)).ok(), true);
    const UnitTimes times = unit_times(source.entries[0][event.entry], source.image);
    EXPECT_EQ(event.start_ticks, times.start_ticks) << k;
    EXPECT_EQ(event.end_ticks, times.end_ticks) << k;
    // Positions 2 and 4 are entries 3 and 6, the small picture at the top and the same text within
    // the whole frame.
    const bool top = k == 2 || k == 4;
    EXPECT_EQ(plain_text(event), top ? "Illinois, 1990" : "I don't know what you mean.") << k;
    EXPECT_EQ(event.placement, top ? Placement::kTop : Placement::kBottom) << k;
  }
  EXPECT_EQ(text->events[0].start_ticks, (1000 + 40) * kTicksPerMs);
  // The end counts from the entry's time and not from the delayed start: 1000 + 2040 gives 3040
  // ms, not 3080.
  EXPECT_EQ(text->events[0].end_ticks, (1000 + 2040) * kTicksPerMs);
  // The ticks beyond the whole millisecond must survive, although the same picture also appears in
  // entries without them.
  EXPECT_EQ(text->events[1].start_ticks, 6000 * kTicksPerMs + 7);
  ASSERT_EQ(text->left_out.size(), 2u);
  EXPECT_EQ(text->left_out[0].entry, 1u);
  EXPECT_EQ(text->left_out[0].start_ticks, 4000 * kTicksPerMs);
  EXPECT_EQ(text->left_out[0].reason, "no text recognised");
  EXPECT_EQ(text->left_out[1].entry, 5u);
  EXPECT_NE(text->left_out[1].reason.find("cannot be decoded"), std::string::npos);

  // Only the forced units, when asked.
  source.pictures[0][3].forced = true;
  options.forced_only = true;
  text = recognise_stream(source, options, nullptr);
  ASSERT_TRUE(text.ok()) << text.error().message();
  ASSERT_EQ(text->events.size(), 1u);
  EXPECT_EQ(text->events[0].entry, 3u);
  EXPECT_TRUE(text->events[0].forced);
}

TEST(StreamRecognition, ReportsProgressOnTheCallingThreadAndStopsWhenAsked) {
  const std::vector<Fixture> fixtures = load_fixtures();
  PictureSource source;
  // Needs at least twelve fixtures in the manifest; only the number of events is checked here, not
  // their text.
  for (size_t k = 0; k < 12; ++k) source.add(0, static_cast<int64_t>(k) * 2000, fixtures[k].picture);
  RecognitionOptions options;
  options.languages = "eng";
  options.jobs = 3;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::pair<size_t, size_t>> reports;
  bool elsewhere = false;
  Result<StreamText> text = recognise_stream(source, options, [&](size_t done, size_t total) {
    // Compares thread ids instead of asserting in the callback. As the calls are expected on the
    // calling thread, the captured variables have no lock.
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    reports.emplace_back(done, total);
    return true;
  });
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_FALSE(elsewhere);
  ASSERT_FALSE(reports.empty());
  // The count may repeat between two reports but must not go down.
  for (size_t k = 1; k < reports.size(); ++k) EXPECT_LE(reports[k - 1].first, reports[k].first);
  EXPECT_EQ(reports.back(), (std::pair<size_t, size_t>{12, 12}));
  EXPECT_EQ(text->events.size(), 12u);

  size_t calls = 0;
  // Returns true for the first two calls and false on the third.
  text = recognise_stream(source, options, [&](size_t, size_t) { return ++calls < 3; });
  ASSERT_TRUE(text.ok()) << text.error().message();
  // A stop asked for by the callback is no error: the result is ok, marked as stopped, and carries
  // no events.
  EXPECT_TRUE(text->stopped);
  EXPECT_TRUE(text->events.empty());
  EXPECT_EQ(calls, 3u);  // not asked again once it said stop

  // A callback that throws: the workers are stopped and joined, the exception reaches the caller.
  EXPECT_THROW(
      (void)recognise_stream(source, options, [](size_t, size_t) -> bool { throw std::runtime_error("stop"); }),
      std::runtime_error);
}

TEST(RecognitionLanguages, AMissingLanguageNamesThePackageToInstall) {
  EXPECT_TRUE(check_recognition_languages("eng").ok());
  EXPECT_TRUE(check_recognition_languages("deu+eng").ok());
  // The plus sign separates languages, so only the second is missing here. The underscore of its
  // code becomes a hyphen in the package name.
  const Status missing = check_recognition_languages("eng+xyz_ab");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("tesseract-ocr-xyz-ab"), std::string::npos) << missing.error().message();
  EXPECT_FALSE(check_recognition_languages("").ok());

  // The source has no units, so the failure must come from the language itself and not from
  // reading a picture.
  PictureSource source;
  RecognitionOptions options;
  options.languages = "xyz";
  EXPECT_FALSE(recognise_stream(source, options, nullptr).ok());
  options.languages = "eng";
  // With the language valid again, the words file is the only thing left that can fail, and the
  // error must name it.
  options.words_path = testing::temp_dir() + "/no_such_words.txt";
  const Result<StreamText> unreadable = recognise_stream(source, options, nullptr);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error().message().find("no_such_words.txt"), std::string::npos);
}

}  // namespace
}  // namespace norvix::text
