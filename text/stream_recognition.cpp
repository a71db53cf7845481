#include "text/stream_recognition.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/thread.h"
#include "source/common/unit_times.h"
#include "text/unit_recognition.h"

namespace norvix::text {
namespace {

// Video heights of the two DVD frame sizes, for a source that does not say its own.
constexpr int32_t kNtscHeight = 480;
constexpr int32_t kPalHeight = 576;
// Pictures waiting for a worker, per worker: enough to keep them busy, few enough to hold.
constexpr size_t kQueuedPerWorker = 4;
// And never more pixels than this waiting, however large the pictures.
constexpr size_t kMostQueuedBytes = size_t{64} << 20;

std::string package_of(const std::string& code) {
  std::string name = "tesseract-ocr-";
  for (const char c : code) name += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Where a picture stands: the middle of its ink above the middle of the video is a top one.
Placement placement_of(const SubpictureImage& image, std::pair<int32_t, int32_t> rows, int32_t video_height) {
  if (rows.first < 0) return Placement::kBottom;
  const int32_t height = video_height > 0 ? video_height : image.bottom > kNtscHeight ? kPalHeight : kNtscHeight;
  const int64_t middle2 = 2 * int64_t{image.top} + rows.first + rows.second;  // twice the ink's middle row
  return middle2 < height ? Placement::kTop : Placement::kBottom;
}

// What a distinct picture holds: its lines and the rows its ink takes.
struct PictureText {
  std::vector<TextLine> lines;
  std::pair<int32_t, int32_t> rows{-1, -1};
};

struct UnitSlot {
  TextEvent event;
  size_t picture = 0;     // the distinct picture it shows
  SubpictureImage place;  // its rectangle (no pixels), for the placement
};

// The work of one recognition: pictures go in from the calling thread in unit order, the
// workers take them, and their text comes back under the same lock.
class Workbench {
 public:
  Workbench(const RecognitionOptions& options, const WordList& words) : options_(options), words_(words) {}

  // Adds a distinct picture and gives its number.
  size_t add_picture(const SubpictureImage& image) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t id = texts_.size();
    texts_.emplace_back();
    waiting_.push_back(0);
    finished_.push_back(false);
    Job job;
    job.id = id;
    job.image.left = image.left;
    job.image.top = image.top;
    job.image.right = image.right;
    job.image.bottom = image.bottom;
    job.image.colors = image.colors;
    job.image.pixels = image.pixels;
    queued_bytes_ += job.image.pixels.size();
    queue_.push_back(std::move(job));
    changed_.notify_all();
    return id;
  }
  // A unit shows picture `id`: its text is known once the picture's is.
  void add_unit(size_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_[id]) {
      ++known_units_;
    } else {
      ++waiting_[id];
    }
  }

  // Waits until the queue has room for a picture of `bytes` pixels (or is empty) or the work
  // failed, reporting progress meanwhile.
  template <typename Report>
  bool wait_for_room(size_t limit, size_t bytes, Report report) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!error_.ok()) return false;
      const size_t done = done_;
      const size_t known = known_units_;
      lock.unlock();
      if (!report(known)) return false;
      lock.lock();
      if (queue_.empty() || (queue_.size() < limit && queued_bytes_ + bytes <= kMostQueuedBytes)) return error_.ok();
      if (done_ == done && error_.ok()) changed_.wait(lock);
    }
  }

  template <typename Report>
  bool wait_for_all(Report report) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!error_.ok()) return false;
      if (done_ == texts_.size()) return true;
      const size_t done = done_;
      const size_t known = known_units_;
      lock.unlock();
      if (!report(known)) return false;
      lock.lock();
      if (done_ == done && error_.ok()) changed_.wait(lock);
    }
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

  void work() {
    Result<std::unique_ptr<LineRecogniser>> lent = lend_recogniser(options_.languages);
    if (!lent) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error_.ok()) error_ = lent.error();
      changed_.notify_all();
      return;
    }
    LineRecogniser& recogniser = **lent;
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        job = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= job.image.pixels.size();
      }
      PictureText text;
      const InkPicture ink = ink_picture(job.image);
      text.rows = ink_rows(ink);
      text.lines = recognise_picture(ink, recogniser, words_);
      std::lock_guard<std::mutex> lock(mutex_);
      texts_[job.id] = std::move(text);
      finished_[job.id] = true;
      known_units_ += waiting_[job.id];
      ++done_;
      changed_.notify_all();
    }
    give_back(std::move(*lent));
  }

  Status error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  // After the workers have ended.
  std::vector<PictureText>& texts() { return texts_; }

 private:
  struct Job {
    size_t id = 0;
    SubpictureImage image;
  };

  const RecognitionOptions& options_;
  const WordList& words_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  size_t queued_bytes_ = 0;  // the pixels of the pictures in the queue
  std::vector<PictureText> texts_;
  std::vector<size_t> waiting_;  // per picture, the units that show it while it is not done
  std::vector<bool> finished_;
  size_t done_ = 0;         // pictures recognised
  size_t known_units_ = 0;  // units whose picture is recognised
  bool stopping_ = false;
  Status error_ = success();
};

// The workers of a Workbench: however the recognition ends (a progress callback that throws
// included), they are stopped and joined before the bench goes.
class Crew {
 public:
  explicit Crew(Workbench& bench) : bench_(bench) {}
  ~Crew() { finish(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Starts up to `count` workers, as many as the system gives; how many it started.
  size_t start(size_t count) {
    workers_.reserve(count);
    for (size_t k = 0; k < count; ++k) {
      try {
        workers_.emplace_back([this] { bench_.work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return workers_.size();
  }
  void finish() {
    bench_.stop();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

 private:
  Workbench& bench_;
  std::vector<std::thread> workers_;
};

}  // namespace

Status check_recognition_languages(const std::string& languages) {
  const std::vector<std::string> codes = language_codes(languages);
  if (codes.empty()) return make_error("no recognition language given");
  for (const std::string& code : codes) {
    Result<std::unique_ptr<LineRecogniser>> recogniser = lend_recogniser(code);
    if (!recogniser) {
      return make_error("the recognition data for language '" + code + "' is not installed (install the package " +
                        package_of(code) + ")");
    }
    give_back(std::move(*recogniser));  // the recognition of a stream in this language takes it again
  }
  return success();
}

Result<StreamText> recognise_stream(const SubpictureSource& source, const RecognitionOptions& options,
                                    const RecognitionProgress& progress) {
  NORVIX_TRY(check_recognition_languages(options.languages));
  Result<WordList> words = load_word_list(options.languages, options.words_path);
  if (!words) return words.error();
  std::unique_ptr<SubpictureSource> reader(source.clone());
  if (!reader) return make_error("out of memory while copying the source");
  const std::vector<SubpictureEntry>& entries = reader->entries[static_cast<size_t>(reader->selected_substream())];
  // No more workers than units: each loads an engine.
  const size_t wanted = options.jobs > 0 ? options.jobs : static_cast<size_t>(platform::processors_available());
  const size_t jobs = std::max<size_t>(1, std::min(wanted, entries.size()));

  StreamText text;
  if (entries.empty()) {
    if (progress) progress(0, 0);
    return text;
  }
  std::vector<UnitSlot> units;
  std::unordered_map<PictureKey, size_t, PictureKeyHash> seen;
  Workbench bench(options, *words);
  Crew crew(bench);
  if (crew.start(jobs) == 0) return make_error("no worker thread can be started for the recognition");

  // Units whose text is known, of all the stream's.
  auto report = [&](size_t known) { return !progress || progress(known, entries.size()); };
  bool going = true;
  for (size_t n = 0; n < entries.size() && going; ++n) {
    const Status decoded = reader->decode(static_cast<int>(n));
    if (!decoded) {
      text.left_out.push_back(
          LeftOutText{n, entries[n].start_ticks(), "cannot be decoded: " + decoded.error().message()});
      continue;
    }
    const SubpictureImage& image = reader->image;
    if (options.forced_only && !image.forced) continue;
    const UnitTimes times = unit_times(entries[n], image);
    UnitSlot unit;
    unit.event.entry = n;
    unit.event.start_ticks = times.start_ticks;
    unit.event.end_ticks = times.end_ticks;
    unit.event.forced = image.forced;
    unit.place.left = image.left;
    unit.place.top = image.top;
    unit.place.right = image.right;
    unit.place.bottom = image.bottom;
    const PictureKey key = picture_key(image);
    const auto found = seen.find(key);
    if (found != seen.end()) {
      unit.picture = found->second;
    } else {
      going = bench.wait_for_room(kQueuedPerWorker * jobs, image.pixels.size(), report);
      if (!going) break;
      unit.picture = bench.add_picture(image);
      seen.emplace(key, unit.picture);
    }
    bench.add_unit(unit.picture);
    units.push_back(std::move(unit));
  }
  if (going) going = bench.wait_for_all(report);
  crew.finish();
  NORVIX_TRY(bench.error());
  if (!going) {
    text.stopped = true;
    return text;
  }
  if (progress) progress(entries.size(), entries.size());

  std::vector<PictureText>& texts = bench.texts();
  text.pictures = texts.size();
  for (UnitSlot& unit : units) {
    const PictureText& found = texts[unit.picture];
    if (found.lines.empty()) {
      text.left_out.push_back(LeftOutText{unit.event.entry, unit.event.start_ticks, "no text recognised"});
      continue;
    }
    unit.event.lines = found.lines;
    unit.event.placement = placement_of(unit.place, found.rows, reader->video_height);
    text.events.push_back(std::move(unit.event));
  }
  // Left out in entry order, whatever made them so.
  std::sort(text.left_out.begin(), text.left_out.end(),
            [](const LeftOutText& a, const LeftOutText& b) { return a.entry < b.entry; });
  return text;
}

}  // namespace norvix::text
