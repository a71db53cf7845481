#include "cli/source_loader.h"

#include "gif/gif_subpicture_source.h"
#include "platform/file.h"
#include "ui/source_paths.h"

namespace norvix::cli {

void add_source_options(CLI::App* cmd, SourceOptions* options, bool with_stream) {
  cmd->add_option("SOURCE", options->files, "VOB files of a title (the IFO and the rest of the sequence are found), or one GIF container")
      ->required();
  cmd->add_option("--ifo", options->ifo, "The title set's IFO file, instead of searching beside the first VOB");
  cmd->add_flag("--no-sequence", options->no_sequence, "Take the VOB files as given; do not add the files that follow them");
  if (with_stream) {
    CLI::Option* stream = cmd->add_option("--stream", options->stream, "Subtitle language, 0 to 31, as the title's stream map gives it")
                              ->check(CLI::Range(0, 31));
    cmd->add_option("--substream", options->substream, "Physical subpicture substream 0 to 31 (id 0x20 + ID), whatever the map says")
        ->check(CLI::Range(0, 31))
        ->excludes(stream);
  }
}

namespace {
void select_substream(const SourceOptions& options, SubpictureSource& source) {
  source.select_stream(options.substream >= 0 ? options.substream : source.substream_of_language(options.stream));
}

std::string remedy_for(const LoadedSource& loaded) { return "; make it with: norvix index " + loaded.source_path; }

// Why a VOB source has no index when no index file is there to load.
std::string why_no_index(const LoadedSource& loaded) {
  if (platform::is_folder(loaded.index_path)) return loaded.index_path + ": is a folder, not an index file";
  if (platform::file_size(loaded.index_path)) return loaded.index_path + ": the index file is empty" + remedy_for(loaded);
  return loaded.source_path + ": no index (" + loaded.index_path + ")" + remedy_for(loaded);
}

// Frames are allocated from the video size: a size no DVD and no container of ours can
// state is refused before that.
bool check_video_size(const LoadedSource& loaded, std::string* error) {
  const SubpictureSource& source = *loaded.source;
  auto fits = [](int32_t side) { return side >= 0 && side <= kMaxVideoSide; };
  if (fits(source.video_width) && fits(source.video_height)) return true;
  const std::string& from = loaded.indexed && !loaded.is_gif ? loaded.index_path : loaded.source_path;
  *error = from + ": video size " + std::to_string(source.video_width) + " x " + std::to_string(source.video_height) +
           " is beyond " + std::to_string(kMaxVideoSide) + " x " + std::to_string(kMaxVideoSide) +
           " (a damaged file?)";
  return false;
}
}  // namespace

bool load_source(const SourceOptions& options, LoadedSource* loaded, std::string* error, ProgressCallback progress) {
  for (const std::string& path : options.files) {
    std::optional<int64_t> size = platform::file_size(path);
    if (!size) {
      *error = path + ": no such file";
      return false;
    }
    if (*size == 0) {
      *error = path + ": the file is empty";
      return false;
    }
  }
  const std::string& first = options.files.front();
  loaded->source_path = first;
  if (ui::has_extension(first, ".gif")) {
    // A container holds everything itself: its subtitles, languages, palette and times.
    if (options.files.size() > 1) {
      *error = first + ": a GIF container is a source by itself; give it without other files";
      return false;
    }
    if (!GifSubpictureSource::is_container(first)) {
      *error = first + ": not a subtitle container (a GIF89a file with 16 global colours, as norvix export writes)";
      return false;
    }
    loaded->is_gif = true;
    loaded->indexed = true;
    loaded->source = std::make_unique<GifSubpictureSource>(first, options.stream, progress);
    select_substream(options, *loaded->source);
    return check_video_size(*loaded, error);
  }
  if (!ui::has_extension(first, ".vob")) {
    *error = first + ": not a VOB file (.vob) or a GIF container (.gif)";
    return false;
  }

  ui::FileFinder finder = platform::find_file_ignoring_case;
  if (!options.ifo.empty()) {
    if (!finder(options.ifo)) {
      *error = options.ifo + ": no such IFO file, or it is empty";
      return false;
    }
    loaded->ifo_path = options.ifo;
  } else if (std::optional<std::string> ifo = ui::find_ifo(first, finder)) {
    loaded->ifo_path = *ifo;
  }
  loaded->index_path = ui::index_path_for(first);

  auto source = std::make_unique<SubpictureSource>(options.stream, progress);
  ui::VobSelection selection;
  selection.paths = options.files;
  selection.follow_sequence = !options.no_sequence;
  selection.ifo_path = loaded->ifo_path;
  selection.index_path = loaded->index_path;
  selection.load_index = options.load_index;
  loaded->indexed = ui::fill_vob_source(*source, selection, finder);
  if (!loaded->indexed && options.load_index && platform::file_size(loaded->index_path).value_or(0) > 0) {
    // The index is there but does not load (damaged, or made from other files): say why.
    loaded->index_error = source->load_index_checked(loaded->index_path).error().message() + "; run norvix index";
  }
  select_substream(options, *source);
  loaded->source = std::move(source);
  return check_video_size(*loaded, error);
}

bool require_index(const LoadedSource& loaded, std::string* error) {
  if (loaded.is_gif || loaded.indexed) return true;
  if (!loaded.index_error.empty()) {
    *error = loaded.index_error;
    return false;
  }
  *error = why_no_index(loaded);
  return false;
}

const std::string* input_named_by(const std::string& output, const LoadedSource& loaded) {
  for (const FileEntry& file : loaded.source->files()) {
    if (platform::same_file(output, file.path)) return &file.path;
  }
  for (const std::string* path : {&loaded.ifo_path, &loaded.index_path}) {
    if (!path->empty() && platform::same_file(output, *path)) return path;
  }
  return nullptr;
}

}  // namespace norvix::cli
