// Read/seek sequences over files of random sizes, checked against the plain concatenation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "source/common/byte_view.h"
#include "source/common/multi_file_stream.h"
#include "fuzz/fuzz_files.h"

namespace {
using norvix::fuzz::write_fuzz_file;
constexpr int kMaxFiles = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvix::ByteView input(data, size);
  const int file_count = 1 + input.u8(0) % kMaxFiles;
  size_t at = 1;
  std::vector<uint8_t> whole;
  norvix::MultiFileStream stream;
  for (int f = 0; f < file_count; ++f, at += 2) {
    const size_t file_size = input.be16(at) % 3000;  // 0 is refused by add_file
    std::vector<uint8_t> bytes(file_size);
    // Neighbouring bytes differ by 7 (mod 256), so a read that is one byte off gives a mismatch.
    // As file 1 after 10 bytes, the content starts 11, 18, 25.
    for (size_t i = 0; i < file_size; ++i) bytes[i] = static_cast<uint8_t>(whole.size() + i * 7 + f);
    const std::string path = write_fuzz_file("f" + std::to_string(f), bytes.data(), bytes.size());
    if (stream.add_file(path) != (file_size > 0)) std::abort();
    whole.insert(whole.end(), bytes.begin(), bytes.end());
  }
  if (stream.total_size() != static_cast<int64_t>(whole.size())) std::abort();

  int64_t position = 0;  // the model
  std::vector<uint8_t> buffer;
  // Each operation takes five bytes, an opcode and a big-endian argument; a shorter tail is
  // ignored.
  for (; at + 5 <= size; at += 5) {
    const uint8_t op = input.u8(at);
    const int32_t arg = static_cast<int32_t>(input.be32(at + 1));
    const int64_t total = static_cast<int64_t>(whole.size());
    if (op % 3 == 0) {
      // The cast to unsigned turns a negative argument into a length from 0 to 4999 too.
      const uint32_t length = static_cast<uint32_t>(arg) % 5000;
      buffer.assign(length, 0);
      const int64_t got = stream.read(buffer.data(), length);
      if (position >= total) {
        if (got != -1) std::abort();
        continue;
      }
      // A read must go on across file boundaries and fall short only at the end of the last file:
      // at 2900 of 3000 bytes, a request for 500 gives 100.
      const int64_t expected = std::min<int64_t>(length, total - position);
      if (got != expected) std::abort();
      for (int64_t i = 0; i < got; ++i) {
        if (buffer[static_cast<size_t>(i)] != whole[static_cast<size_t>(position + i)]) std::abort();
      }
      position += got;
    } else if (op % 3 == 1) {
      // The origin comes from higher bits than the opcode's lowest two, so seeks reach all three:
      // opcodes 1, 4 and 10 are seeks with origins 0, 1 and 2.
      const int64_t origin = (op >> 2) % 3;
      const int64_t reached = stream.seek(arg, origin);
      if (total == 0) {
        if (reached != -1) std::abort();
        continue;
      }
      // Origin 2 counts backwards from the end, so a positive argument moves towards the start:
      // 100 with a total of 3000 gives 2900.
      int64_t target = origin == 0 ? arg : origin == 1 ? position + arg : total - arg;
      // A seek stops at the last byte, never past it; only read and get_byte can bring the
      // position to the total.
      target = std::max<int64_t>(0, std::min<int64_t>(target, total - 1));
      if (reached != target) std::abort();
      position = target;
    } else {
      const int byte = stream.get_byte();
      if (position >= total) {
        if (byte != -1) std::abort();
        continue;
      }
      if (byte != whole[static_cast<size_t>(position)]) std::abort();
      ++position;
    }
    if (stream.position() != position) std::abort();
  }
  return 0;
}
