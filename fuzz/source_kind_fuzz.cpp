// What a source is, and which title set a disc's first titles live in, over arbitrary bytes:
// the kind detection reads only a file's head, and the video manager's title table is read
// within the file, whatever its counts and sector numbers say.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_files.h"
#include "source/dvd/ifo_reader.h"
#include "source/opener/source_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using norvix::fuzz::write_fuzz_file;
  const std::string manager = write_fuzz_file("VIDEO_TS.IFO", data, size);
  for (int title = 0; title <= 3; ++title) {
    norvix::Result<int> title_set = norvix::title_set_of_title(manager, title);
    if (title_set.ok() && (*title_set < 1 || *title_set > 99 || title == 0)) std::abort();
    if (!title_set.ok() && title_set.error().file != manager) std::abort();
  }
  // The same bytes under names of every kind: content decides where it can.
  for (const char* name : {"input.idx", "input.sub", "input.vob", "input.gif", "input.mkv", "input.bin"}) {
    const std::string path = write_fuzz_file(name, data, size);
    norvix::Result<norvix::SourceKind> kind = norvix::detect_source_kind(path);
    if (!kind.ok() && kind.error().file != path) std::abort();
  }
  return 0;
}
