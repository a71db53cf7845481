#include "source/common/run_reader.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace norvix {
namespace {
// Run buffers start on a page: the system copies into a page-aligned buffer measurably faster
// (a tenth, from the page cache) than into one that starts off a cache line.
constexpr size_t kBufferAlignment = 4096;
// Each reader fills one run while the caller scans another of its runs.
constexpr int kSlotsPerReader = 2;

uint8_t* aligned_start(std::vector<uint8_t>& storage) {
  const auto address = reinterpret_cast<uintptr_t>(storage.data());
  return storage.data() + (kBufferAlignment - address % kBufferAlignment) % kBufferAlignment;
}
}  // namespace

int64_t run_end(const std::vector<FileEntry>& files, int64_t run, int64_t run_size) {
  int64_t end = run + run_size;
  int64_t file_end = 0;
  for (const FileEntry& file : files) {
    file_end += file.size;
    if (file_end <= run) continue;
    if (file_end < end && file_end % kRunBlockSize == 0) end = file_end;
    break;
  }
  return end;
}

RunReader::RunReader(MultiFileStream& stream, uint32_t run_blocks, int readers)
    : stream_(stream), files_(stream.files()), total_(stream.total_size()) {
  const int64_t stream_blocks = (total_ + kRunBlockSize - 1) / kRunBlockSize;
  run_size_ = std::min<int64_t>(run_blocks, stream_blocks) * kRunBlockSize;
  if (run_size_ == 0) return;
  if (readers > 0 && start_readers(readers)) return;
  storage_.resize(static_cast<size_t>(run_size_) + kBufferAlignment);
  buffer_ = aligned_start(storage_);
}

RunReader::~RunReader() { stop_readers(); }

bool RunReader::start_readers(int readers) {
  for (int64_t run = 0; run < total_; run = run_end(files_, run, run_size_)) starts_.push_back(run);
  const size_t slot_count = static_cast<size_t>(readers) * kSlotsPerReader;
  try {
    storage_.resize(slot_count * static_cast<size_t>(run_size_) + kBufferAlignment);
    slots_.resize(slot_count);
  } catch (const std::bad_alloc&) {
    // Read on this thread, with one buffer, as a stream that needs no read-ahead.
    starts_.clear();
    std::vector<uint8_t>().swap(storage_);
    slots_.clear();
    return false;
  }
  uint8_t* buffer = aligned_start(storage_);
  for (Slot& slot : slots_) {
    slot.buffer = buffer;
    buffer += run_size_;
  }
  try {
    threads_.reserve(static_cast<size_t>(readers));
    for (int reader = 0; reader < readers; ++reader) threads_.emplace_back(&RunReader::read_ahead, this, reader);
  } catch (const std::exception&) {
    // Runs are dealt to the readers by their number: with fewer than planned, none reads.
    stop_readers();
    starts_.clear();
    std::vector<uint8_t>().swap(storage_);
    slots_.clear();
    return false;
  }
  return true;
}

void RunReader::stop_readers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void RunReader::read_ahead(int reader) {
  const auto readers = static_cast<int64_t>(slots_.size() / kSlotsPerReader);
  const auto runs = static_cast<int64_t>(starts_.size());
  platform::File file;
  int32_t file_index = -1;
  for (int64_t index = reader; index < runs; index += readers) {
    Slot& slot = slots_[static_cast<size_t>(index % static_cast<int64_t>(slots_.size()))];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !slot.ready; });
      if (stopping_) return;
    }
    // The slot's buffer is this reader's until the slot is marked ready: it is filled
    // without the lock.
    const int64_t got = read_run(index, &file, &file_index, slot.buffer);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.run = index;
      slot.got = got;
      slot.ready = true;
    }
    changed_.notify_all();
  }
}

int64_t RunReader::read_run(int64_t index, platform::File* file, int32_t* file_index, uint8_t* buffer) const {
  const auto next = static_cast<size_t>(index) + 1;
  const int64_t start = starts_[static_cast<size_t>(index)];
  const int64_t stop = next < starts_.size() ? starts_[next] : total_;
  int64_t stored = 0;
  int64_t file_start = 0;
  size_t current = 0;
  for (int64_t position = start; position < stop;) {
    while (file_start + files_[current].size <= position) file_start += files_[current++].size;
    const FileEntry& entry = files_[current];
    if (*file_index != static_cast<int32_t>(current)) {
      file->close();
      *file_index = -1;
      if (!file->open_read(entry.path, platform::ReadPattern::kSequential)) return stored;
      *file_index = static_cast<int32_t>(current);
    }
    if (!file->seek(position - file_start, platform::SeekOrigin::kBegin)) {
      file->close();
      *file_index = -1;
      return stored;
    }
    const int64_t piece = std::min(stop, file_start + entry.size) - position;
    const int64_t got = file->read(buffer + stored, static_cast<size_t>(piece));
    if (got > 0) stored += got;
    // A file that holds less than its recorded size ends the run's bytes there.
    if (got < piece) return stored;
    position += got;
  }
  return stored;
}

bool RunReader::next(StreamRun* run) {
  if (threads_.empty()) return next_on_this_thread(run);
  std::unique_lock<std::mutex> lock(mutex_);
  if (held_ >= 0) {
    slots_[static_cast<size_t>(held_)].ready = false;
    held_ = -1;
    changed_.notify_all();
  }
  if (next_run_ >= static_cast<int64_t>(starts_.size())) return false;
  const int64_t slot_index = next_run_ % static_cast<int64_t>(slots_.size());
  Slot& slot = slots_[static_cast<size_t>(slot_index)];
  changed_.wait(lock, [&] { return slot.ready && slot.run == next_run_; });
  held_ = slot_index;
  run->position = starts_[static_cast<size_t>(next_run_)];
  ++next_run_;
  const int64_t end =
      next_run_ < static_cast<int64_t>(starts_.size()) ? starts_[static_cast<size_t>(next_run_)] : total_;
  run->size = end - run->position;
  run->bytes = ByteView(slot.buffer, static_cast<size_t>(slot.got));
  return true;
}

bool RunReader::next_on_this_thread(StreamRun* run) {
  if (run_size_ == 0 || position_ >= total_) return false;
  const int64_t end = run_end(files_, position_, run_size_);
  run->position = position_;
  run->size = std::min(end, total_) - position_;
  run->bytes = ByteView();
  position_ = end;
  // A file that cannot be opened gives the run no bytes.
  if (stream_.position() != run->position && stream_.seek(run->position, 0) != run->position) return true;
  const int64_t got = stream_.read(buffer_, static_cast<uint32_t>(end - run->position));
  run->bytes = ByteView(buffer_, got > 0 ? static_cast<size_t>(got) : 0);
  return true;
}

}  // namespace norvix
