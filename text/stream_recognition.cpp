#include "text/stream_recognition.h"

#include <memory>

#include "source/common/unit_times.h"

namespace norvix::text {

Status check_recognition_languages(const std::string& languages) {
  if (languages.empty()) return make_error("no recognition language given");
  return success();
}

Result<StreamText> recognise_stream(const SubpictureSource& source, const RecognitionOptions& options,
                                    const RecognitionProgress& progress) {
  NORVIX_TRY(check_recognition_languages(options.languages));
  std::unique_ptr<SubpictureSource> reader(source.clone());
  if (!reader) return make_error("out of memory while copying the source");
  StreamText text;
  const std::vector<SubpictureEntry>& entries = reader->entries[static_cast<size_t>(reader->selected_substream())];
  for (size_t n = 0; n < entries.size(); ++n) {
    if (progress && !progress(n, entries.size())) {
      text.stopped = true;
      return text;
    }
    const Status decoded = reader->decode(static_cast<int>(n));
    if (!decoded) {
      text.left_out.push_back(
          LeftOutText{n, entries[n].start_ticks(), "cannot be decoded: " + decoded.error().message()});
      continue;
    }
    if (options.forced_only && !reader->image.forced) continue;
    const UnitTimes times = unit_times(entries[n], reader->image);
    text.left_out.push_back(LeftOutText{n, times.start_ticks, "no text recognised"});
  }
  if (progress) progress(entries.size(), entries.size());
  return text;
}

}  // namespace norvix::text
