#include "source/opener/source_opener.h"

#include <cctype>
#include <new>

#include "platform/file.h"
#include "source/dvd/ifo_reader.h"
#include "source/gif/gif_subpicture_source.h"
#include "source/matroska/matroska_source.h"
#include "source/vobsub/vobsub_source.h"

namespace norvix {
namespace {
constexpr int kFirstTitle = 1;
constexpr int kLastTitleSet = 99;

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

FileFinder finder_of(const SourceRequest& request) {
  return request.find ? request.find : FileFinder(platform::find_file_ignoring_case);
}

Error no_memory(const std::string& path) { return Error{path, -1, "not enough memory to open the subtitle source"}; }

int first_substream(const SourceRequest& request, const SubpictureSource& source) {
  return request.substream >= 0 ? request.substream : source.substream_of_language(request.language);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_entries(const SubpictureSource& source) {
  for (const std::vector<SubpictureEntry>& table : source.entries) {
    if (!table.empty()) return true;
  }
  return false;
}

// The index beside the first VOB, loaded once; its state and reason go into `opened`.
void load_title_index(const SourceRequest& request, OpenedSource* opened) {
  if (!request.load_index) {
    opened->index_state = IndexState::kNotLoaded;
    return;
  }
  const std::string& path = opened->index_path;
  if (platform::is_folder(path)) {
    opened->index_state = IndexState::kRefused;
    opened->index_problem = Error{path, -1, "is a folder, not an index file"};
    return;
  }
  if (!platform::file_size(path)) {
    opened->index_state = IndexState::kMissing;
    opened->index_problem = Error{path, -1, "no index file"};
    return;
  }
  // A VobSub index of the same name is the subtitles of another tool, not this title's index.
  if (is_vobsub_index_file(path)) {
    opened->index_state = IndexState::kRefused;
    opened->index_problem = Error{path, -1, "is a VobSub index, not the title's own index"};
    return;
  }
  Status loaded = opened->title_source()->load_index(path);
  if (loaded.ok()) {
    opened->index_state = IndexState::kLoaded;
    return;
  }
  opened->index_state = IndexState::kRefused;
  opened->index_problem = loaded.error();
}

// VOB files: the chosen ones and their sequence, the IFO, the video format, the index.
Status open_vob_files(const SourceRequest& request, const std::vector<std::string>& paths, OpenedSource* opened) {
  const FileFinder find = finder_of(request);
  if (!request.skip_missing_files) {
    for (const std::string& path : paths) {
      const std::optional<int64_t> size = platform::file_size(path);
      if (!size) return Error{path, -1, "no such file"};
      if (*size == 0) return Error{path, -1, "the file is empty"};
    }
  }
  const std::string& first = paths.front();
  opened->source_path = first;
  std::string ifo_path;
  if (!request.ifo_path.empty()) {
    ifo_path = request.ifo_path;
  } else if (request.search_ifo) {
    if (std::optional<std::string> found = find_ifo(first, find)) ifo_path = *found;
  }
  opened->index_path = request.index_path.empty() ? index_path_for(first) : request.index_path;

  auto* made = new (std::nothrow) DvdTitleSource(request.language, request.progress);
  if (made == nullptr) return no_memory(first);
  opened->source.reset(made);
  DvdTitleSource& source = *made;
  for (const std::string& path : paths) source.add_file(path);
  // The title goes on in the files numbered after the last chosen one. A number missing (or
  // empty) before one that is there is a gap: read over it, the title would lose its bytes
  // without a word, so it is refused, naming the file; a list of the user's own is theirs.
  if (request.follow_sequence) {
    std::optional<std::string> gap;
    for (const std::string& candidate : sequence_candidates(paths.back())) {
      const std::optional<std::string> found = find(candidate);
      if (!found) {
        if (!gap) gap = candidate;
        continue;
      }
      if (gap) {
        return Error{*gap, -1,
                     "no such file, or it is empty, while " + base_name(*found) +
                         " follows it: the title's VOB files have a gap"};
      }
      source.add_file(*found);
    }
  }
  if (source.files().empty()) return Error{first, -1, "no such file, or it is empty"};

  if (ifo_path.empty()) {
    const std::vector<std::string> candidates = ifo_candidates(first);
    std::string looked_for;
    if (candidates.size() > 1) {
      looked_for = " (looked for " + base_name(candidates.front()) + " and " + base_name(candidates[1]) + " to " +
                   base_name(candidates.back()) + ")";
    }
    opened->ifo_problem = Error{first, -1, "no IFO file beside it" + looked_for};
  } else if (!find(ifo_path)) {
    opened->ifo_problem = Error{ifo_path, -1, "no such IFO file, or it is empty"};
  } else {
    // Read also when damaged: what it still gives is used, and the fault is reported.
    opened->ifo_path = ifo_path;
    if (Status ifo = source.read_ifo(ifo_path); !ifo.ok()) opened->ifo_problem = ifo.error();
  }
  // The VOB files carry the video's size and rate whatever the IFO says or lacks.
  opened->video_probed = source.read_video_format().ok();
  load_title_index(request, opened);
  return success();
}

Status open_video_ts_folder(const SourceRequest& request, const std::string& given, OpenedSource* opened);

// One of a disc's IFO files given: the video manager's stands for its folder; a title set's
// (VTS_NN_0.IFO) for that set's VOB files, read with it.
Status open_disc_ifo(const SourceRequest& request, const std::string& ifo, OpenedSource* opened) {
  const size_t slash = ifo.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string(".") : ifo.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? ifo : ifo.substr(slash + 1);
  if (disc_ifo_kind(ifo) == 'M') return open_video_ts_folder(request, folder, opened);
  int title_set = 0;
  for (int n = 1; n <= kLastTitleSet && title_set == 0; ++n) {
    if (same_name(name, title_set_ifo_name(n))) title_set = n;
  }
  if (title_set == 0) {
    return Error{ifo, -1, "a title set IFO not named VTS_NN_0.IFO: give its VOB files, with --ifo naming it"};
  }
  const std::string first_vob = path_in(folder, title_set_first_vob_name(title_set));
  const std::optional<std::string> vob = finder_of(request)(first_vob);
  if (!vob) return Error{first_vob, -1, "no such file: title set " + std::to_string(title_set) + " has no VOB files"};
  SourceRequest vobs = request;
  vobs.ifo_path = ifo;
  vobs.follow_sequence = true;
  vobs.skip_missing_files = false;
  opened->folder = folder;
  opened->title_set = title_set;
  return open_vob_files(vobs, {*vob}, opened);
}

// The folder of a disc's files given as a folder: the folder itself, or its VIDEO_TS folder
// when the disc's root folder was given.
std::string video_ts_folder(const std::string& given, const FileFinder& find) {
  if (find(path_in(given, kVideoManagerIfoName)) || find(path_in(given, title_set_ifo_name(1))) ||
      find(path_in(given, title_set_first_vob_name(1)))) {
    return given;
  }
  return path_in(given, kVideoTsFolderName);
}

// A VIDEO_TS folder: the title set of the title asked for, as VOB files with their IFO.
Status open_video_ts_folder(const SourceRequest& request, const std::string& given, OpenedSource* opened) {
  const FileFinder find = finder_of(request);
  if (!platform::is_folder(given)) return open_disc_ifo(request, given, opened);
  const std::string folder = video_ts_folder(given, find);
  opened->folder = folder;
  opened->title = request.title > 0 ? request.title : kFirstTitle;
  int title_set = 1;
  if (std::optional<std::string> manager = find(path_in(folder, kVideoManagerIfoName))) {
    Result<int> found = title_set_of_title(*manager, opened->title);
    if (found) {
      title_set = *found;
    } else if (request.title > 0) {
      return found.error();  // the title asked for is not on the disc
    }
  } else if (request.title > 0) {
    return Error{path_in(folder, kVideoManagerIfoName), -1, "no such file: without it the titles are unknown"};
  }
  opened->title_set = title_set;
  const std::string first_vob = path_in(folder, title_set_first_vob_name(title_set));
  const std::optional<std::string> vob = find(first_vob);
  if (!vob) return Error{first_vob, -1, "no such file: title set " + std::to_string(title_set) + " has no VOB files"};
  SourceRequest vobs = request;
  vobs.follow_sequence = true;
  vobs.skip_missing_files = false;
  if (vobs.ifo_path.empty()) {
    // The title set's own IFO; when it is missing the VOB files still say what they hold.
    vobs.search_ifo = false;
    if (std::optional<std::string> ifo = find(path_in(folder, title_set_ifo_name(title_set)))) vobs.ifo_path = *ifo;
  }
  NORVIX_TRY(open_vob_files(vobs, {*vob}, opened));
  if (opened->ifo_path.empty()) {
    opened->ifo_problem =
        Error{path_in(folder, title_set_ifo_name(title_set)), -1, "no such file: the title set's IFO is missing"};
  }
  return success();
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The folder where a source of VOB data finds the disc's VIDEO_TS.IFO: a folder given (or its
// VIDEO_TS), the folder of an IFO or of the first VOB file.
std::string disc_folder(const SourceRequest& request, SourceKind kind) {
  const std::string& first = request.paths.front();
  if (kind == SourceKind::kVideoTsFolder && platform::is_folder(first))
    return video_ts_folder(first, finder_of(request));
  return folder_of(first);
}

// The disc's titles, listed when its VIDEO_TS.IFO is there; a title table that cannot be read
// is said, not refused: only a title asked for needs it.
void list_titles(const SourceRequest& request, SourceKind kind, OpenedSource* opened) {
  const FileFinder find = finder_of(request);
  const std::optional<std::string> manager = find(path_in(disc_folder(request, kind), kVideoManagerIfoName));
  if (!manager) return;
  opened->video_manager_ifo = *manager;
  Result<std::vector<TitleListing>> titles = list_disc_titles(*manager, find);
  if (titles) {
    opened->disc_titles = std::move(*titles);
  } else {
    opened->disc_titles_problem = titles.error();
  }
}

// The title --main-feature stands for; the error says why there is none.
Result<int> main_feature(const SourceRequest& request, const OpenedSource& opened, SourceKind kind) {
  if (kind != SourceKind::kVobFiles && kind != SourceKind::kVideoTsFolder) {
    return Error{request.paths.front(), -1,
                 std::string("the main feature is a title of a disc; a ") + source_kind_name(kind) + " has none"};
  }
  if (opened.video_manager_ifo.empty()) {
    return Error{path_in(disc_folder(request, kind), kVideoManagerIfoName), -1,
                 "no such file: without it the titles are unknown"};
  }
  if (opened.disc_titles_problem) return *opened.disc_titles_problem;
  const int longest = longest_title(opened.disc_titles);
  if (longest == 0) {
    return Error{opened.video_manager_ifo, -1,
                 opened.disc_titles.empty() ? "the disc lists no title"
                                            : "no title of the disc can be played (norvix info lists what is wrong)"};
  }
  return longest;
}

// The title set number of a title set VOB's name (VTS_NN_M.VOB), 0 for another name.
int title_set_of_vob(const std::string& path) {
  const std::string name = base_name(path);
  if (name.size() < 7 || (name.compare(0, 4, "VTS_") != 0 && name.compare(0, 4, "vts_") != 0) ||
      !std::isdigit(static_cast<unsigned char>(name[4])) || !std::isdigit(static_cast<unsigned char>(name[5])) ||
      name[6] != '_') {
    return 0;
  }
  return (name[4] - '0') * 10 + (name[5] - '0');
}

// Title `request.title` of the disc, played as a player plays it: its program chain's cells
// in the chain's order. The VOB files must be its title set's; the index orders nothing
// before it is loaded.
// The disc's titles of the VOB files' title set, from VIDEO_TS.IFO beside them (none when it
// is not there or says nothing of the set): what a title list offers.
void find_set_titles(const SourceRequest& request, OpenedSource* opened) {
  const std::string folder = opened->folder.empty() ? folder_of(opened->source_path) : opened->folder;
  const std::optional<std::string> manager = finder_of(request)(path_in(folder, kVideoManagerIfoName));
  const int title_set = opened->title_set > 0 ? opened->title_set : title_set_of_vob(opened->source_path);
  if (!manager || title_set == 0) return;
  Result<std::vector<DiscTitle>> titles = read_disc_titles(*manager);
  if (!titles) return;
  DvdTitleSource& source = *opened->title_source();
  source.set_titles.clear();
  for (size_t t = 0; t < titles->size(); ++t) {
    const DiscTitle& title = (*titles)[t];
    if (title.title_set == title_set) source.set_titles.push_back(SetTitle{static_cast<int>(t) + 1, title.set_title});
  }
}

Status play_requested_title(const SourceRequest& request, OpenedSource* opened) {
  const FileFinder find = finder_of(request);
  const std::string folder = opened->folder.empty() ? folder_of(opened->source_path) : opened->folder;
  const std::string manager_path = path_in(folder, kVideoManagerIfoName);
  const std::optional<std::string> manager = find(manager_path);
  if (!manager) return Error{manager_path, -1, "no such file: without it the titles are unknown"};
  Result<DiscTitle> title = disc_title(*manager, request.title);
  if (!title) return title.error();
  const int title_set = opened->title_set > 0 ? opened->title_set : title_set_of_vob(opened->source_path);
  if (title->title_set != title_set) {
    return Error{opened->source_path, -1,
                 "title " + std::to_string(request.title) + " is in title set " + std::to_string(title->title_set) +
                     ", not in these VOB files' title set " + std::to_string(title_set)};
  }
  opened->title = request.title;
  opened->title_set = title_set;
  if (opened->index_state != IndexState::kLoaded) return success();
  Status played = opened->title_source()->play_title(title->set_title);
  if (!played.ok())
    return Error{opened->index_path, -1, "title " + std::to_string(request.title) + ": " + played.error().what};
  opened->title_source()->played_title = request.title;
  return success();
}

Status open_gif_container(const SourceRequest& request, const std::string& path, OpenedSource* opened) {
  opened->source_path = path;
  auto* made = new (std::nothrow) GifSubpictureSource(path, request.language, request.progress);
  if (made == nullptr) return no_memory(path);
  opened->source.reset(made);
  return success();
}

// How the source's own files loaded, said alike for every kind: one read in part opens with
// `damage` saying where it stopped; one that gave nothing at all (no file of its kind, or one
// cut before its first stream) is refused, unless the caller keeps it.
Status take_load_outcome(const SourceRequest& request, OpenedSource* opened) {
  const SubpictureSource& source = *opened->source;
  const Status& loaded = source.load_status();
  if (loaded.ok()) return success();
  Error damage = loaded.error();
  if (damage.file.empty()) damage.file = opened->source_path;
  if (source.language_codes.empty() && !has_entries(source) && !request.keep_unreadable_container) return damage;
  opened->damage = damage;
  return success();
}
// The opened container becomes the source, in the palette of the disc's IFO when the request
// names one: an index without a palette (a stream copy's) draws in greys otherwise.
template <typename Container>
Status adopt_with_ifo_palette(const SourceRequest& request, std::unique_ptr<Container> source, OpenedSource* opened) {
  if (!request.ifo_path.empty()) {
    Result<SubpictureSource::Palette> palette = read_ifo_palette(request.ifo_path);
    if (!palette) return palette.error();
    source->use_palette(*palette);
    opened->ifo_path = request.ifo_path;
  }
  opened->source = std::move(source);
  return success();
}
}  // namespace

Status open_vobsub_pair(const SourceRequest& request, const std::string& idx_path, const std::string& sub_path,
                        OpenedSource* opened) {
  const std::string& given = request.paths.front();
  const FileFinder find = finder_of(request);
  for (const std::string* half : {&idx_path, &sub_path}) {
    if (find(*half)) continue;
    if (*half == given) return Error{given, -1, "no such file, or it is empty"};
    return Error{given, -1, "no " + *half + " beside it (a VobSub pair is NAME.idx and NAME.sub)"};
  }
  Result<std::unique_ptr<VobSubSource>> source =
      VobSubSource::open({idx_path, sub_path}, request.language, request.progress);
  if (!source) return source.error();
  return adopt_with_ifo_palette(request, std::move(*source), opened);
}

Status open_matroska_file(const SourceRequest& request, const std::string& path, OpenedSource* opened) {
  Result<std::unique_ptr<MatroskaSource>> source = MatroskaSource::open(path, request.language, request.progress);
  if (!source) return source.error();
  return adopt_with_ifo_palette(request, std::move(*source), opened);
}

Result<OpenedSource> open_source(const SourceRequest& request) {
  if (request.paths.empty() || request.paths.front().empty()) {
    return make_error(
        "no subtitle source given (VOB files, a VIDEO_TS folder, a GIF container, a VobSub pair or a "
        "Matroska file)");
  }
  const std::string& first = request.paths.front();
  SourceKind kind;
  if (request.kind) {
    kind = *request.kind;
  } else {
    Result<SourceKind> detected = detect_source_kind(first);
    if (!detected) return detected.error();
    kind = *detected;
  }
  // VOB files of one title go together; a source of another kind stands alone.
  auto alone = [](const std::string& path, SourceKind other) {
    if (other == SourceKind::kVideoTsFolder && !platform::is_folder(path)) {
      return Error{path, -1, "an IFO file stands for its title alone; with VOB files, give it as --ifo"};
    }
    return Error{path, -1,
                 std::string("a ") + source_kind_name(other) + " is a source by itself; give it without other files"};
  };
  if (kind != SourceKind::kVobFiles && request.paths.size() > 1) return alone(first, kind);
  for (size_t i = 1; i < request.paths.size() && kind == SourceKind::kVobFiles; ++i) {
    Result<SourceKind> other = detect_source_kind(request.paths[i]);
    if (other.ok() && *other != SourceKind::kVobFiles) return alone(request.paths[i], *other);
  }
  OpenedSource opened;
  opened.kind = kind;
  try {
    if (kind == SourceKind::kVobFiles || kind == SourceKind::kVideoTsFolder) list_titles(request, kind, &opened);
    SourceRequest chosen = request;
    if (request.main_feature) {
      Result<int> longest = main_feature(request, opened, kind);
      if (!longest) return longest.error();
      chosen.title = *longest;
    }
    switch (kind) {
      case SourceKind::kVobFiles:
        NORVIX_TRY(open_vob_files(chosen, request.paths, &opened));
        break;
      case SourceKind::kVideoTsFolder:
        NORVIX_TRY(open_video_ts_folder(chosen, first, &opened));
        break;
      case SourceKind::kGifContainer:
        NORVIX_TRY(open_gif_container(request, first, &opened));
        break;
      case SourceKind::kVobSub: {
        // Either half may be given; the other lies beside it under the same name.
        const bool index_given = is_vobsub_index_file(first);
        const std::string other = with_extension(first, index_given ? ".sub" : ".idx");
        const std::string other_found = finder_of(request)(other).value_or(other);
        opened.source_path = index_given ? first : other_found;
        opened.sub_path = index_given ? other_found : first;
        NORVIX_TRY(open_vobsub_pair(request, opened.source_path, opened.sub_path, &opened));
        break;
      }
      case SourceKind::kMatroska:
        opened.source_path = first;
        NORVIX_TRY(open_matroska_file(request, first, &opened));
        break;
    }
    if (opened.vob_based() && opened.source != nullptr) {
      find_set_titles(chosen, &opened);
      if (chosen.title > 0) NORVIX_TRY(play_requested_title(chosen, &opened));
    }
    if (opened.source != nullptr) NORVIX_TRY(take_load_outcome(request, &opened));
  } catch (const std::bad_alloc&) {
    return no_memory(first);
  }
  if (opened.source == nullptr) return no_memory(first);
  if (carries_own_timing(kind)) opened.index_state = IndexState::kOwnTiming;
  opened.source->select_substream(first_substream(request, *opened.source));
  return opened;
}

}  // namespace norvix
