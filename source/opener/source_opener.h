#pragma once
// The one way a subtitle source is opened, whatever it is and whoever asks: the dialog, the
// filter's script replay and start, and the command line. It finds what belongs with the
// chosen files (IFO, sequence, index; the title set of a VIDEO_TS folder; the other half of a
// VobSub pair), builds the source of the right kind and says in the result what it found:
// the index's state and its reason, the IFO's faults, what a damaged container lost.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/source_kind.h"
#include "source/common/subpicture_source.h"
#include "source/dvd/disc_titles.h"
#include "source/dvd/dvd_title_source.h"
#include "source/dvd/source_paths.h"
#include "source/opener/source_detection.h"

namespace norvix {

enum class IndexState {
  kOwnTiming,  // the kind carries its own times: there is no index
  kLoaded,     // the index beside the first VOB loaded
  kNotLoaded,  // not asked for (a new index is about to be built)
  kMissing,    // no index file yet
  kRefused,    // an index file is there but does not load; `index_problem` says why
};

struct SourceRequest {
  // The chosen files in the order chosen (VOB files of a title), or one file or folder.
  std::vector<std::string> paths;
  // What the first path is, when the caller has told already; otherwise it is detected.
  std::optional<SourceKind> kind;
  // VOB files: the title set's IFO. Empty: the one beside the first VOB, when `search_ifo`.
  std::string ifo_path;
  bool search_ifo = true;
  // VOB files: also take the files that follow the last chosen one in its sequence.
  bool follow_sequence = true;
  // VOB files: chosen files that do not exist or are empty are left out (the dialog's way)
  // instead of refused.
  bool skip_missing_files = false;
  // VOB files: load the index beside the first VOB (or at `index_path`).
  bool load_index = true;
  std::string index_path;
  // A VIDEO_TS folder: title N (from 1) of the disc's title table; 0 for the first title,
  // whose title set is the one of VIDEO_TS.IFO's title 1, else title set 1.
  int title = 0;
  // A disc (a VIDEO_TS folder, one of its IFO files or VOB files beside its VIDEO_TS.IFO):
  // its main feature instead of `title`, the longest title that can be played (the
  // lowest-numbered of equal durations).
  bool main_feature = false;
  // The substream selected at the start: physical substream `substream` (0..31) when not -1,
  // else the substream that language `language` shows.
  int language = 0;
  int substream = -1;
  ProgressCallback progress = nullptr;
  // The file status query; empty: the platform's, which disregards letter case.
  FileFinder find;
  // A container that yields nothing at all is still opened (empty), with `damage` saying why,
  // instead of refused: the dialog installs it so.
  bool keep_unreadable_container = false;
};

struct OpenedSource {
  std::unique_ptr<SubpictureSource> source;
  SourceKind kind = SourceKind::kVobFiles;
  // The first file: the first VOB (also of a folder), the GIF, the VobSub .idx, the Matroska file.
  std::string source_path;
  // A VIDEO_TS folder: the folder that holds its IFO files, the title and its title set.
  std::string folder;
  int title = 0;
  int title_set = 0;
  // VOB files: the IFO read (empty: none found, or the one named is not there), and where
  // the index is or goes.
  std::string ifo_path;
  std::string index_path;
  // A VobSub pair's .sub.
  std::string sub_path;
  IndexState index_state = IndexState::kOwnTiming;
  std::optional<Error> index_problem;  // kMissing: which file is not there; kRefused: why
  // VOB files: no IFO found, or what is wrong with the one read (what it gave is used).
  std::optional<Error> ifo_problem;
  // VOB data of a disc: its VIDEO_TS.IFO (empty when there is none beside the title set) and
  // the disc's titles as its title table lists them, or why they cannot be listed.
  std::string video_manager_ifo;
  std::vector<TitleListing> disc_titles;
  std::optional<Error> disc_titles_problem;
  // VOB files: the video size and rate came from a sequence header of the VOB files.
  bool video_probed = false;
  // A source whose own file loaded only in part (its load_status()): where it stopped and why;
  // what came before is kept.
  std::optional<Error> damage;

  // A source of VOB data: an index can be built for it.
  bool vob_based() const { return kind == SourceKind::kVobFiles || kind == SourceKind::kVideoTsFolder; }
  // The VOB title that VOB files and folders open as; null for the other kinds.
  DvdTitleSource* title_source() const { return vob_based() ? dynamic_cast<DvdTitleSource*>(source.get()) : nullptr; }
  // Its entries are there to draw and export.
  bool ready() const { return index_state == IndexState::kLoaded || index_state == IndexState::kOwnTiming; }
};

// Opens what the request names. The error is for what cannot be opened at all (no such file,
// no kind, no memory, a kind that cannot be read); everything else is said in the result.
Result<OpenedSource> open_source(const SourceRequest& request);

// The seams of the kinds that carry their own units: each fills `opened->source` (and
// `damage` for a file read in part) from the pair or file named.
Status open_vobsub_pair(const SourceRequest& request, const std::string& idx_path, const std::string& sub_path,
                        OpenedSource* opened);
Status open_matroska_file(const SourceRequest& request, const std::string& path, OpenedSource* opened);

}  // namespace norvix
