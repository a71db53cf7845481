// norvix remux: a DVD title as one Matroska file, its video and audio copied as the disc has
// them and every subtitle language as a VobSub track a player can switch, on the timeline a
// player shows the title on.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "cli/commands.h"
#include "cli/index_builder.h"
#include "cli/media_loader.h"
#include "cli/output_target.h"
#include "cli/overlay_options.h"
#include "cli/progress.h"
#include "cli/soft_subtitles.h"
#include "cli/source_loader.h"
#include "cli/title_plan.h"
#include "media/output_name.h"
#include "media/remux_job.h"
#include "mux/export_plan.h"
#include "mux/vobsub_writer.h"
#include "platform/file.h"
#include "source/common/iso639.h"
#include "source/common/language_table.h"
#include "source/common/program_stream.h"
#include "source/common/source_kind.h"
#include "source/dvd/dvd_title_source.h"
#include "source/dvd/ifo_reader.h"

namespace norvix::cli {
namespace {

// What the command line fills in. The texts stay as typed here; run_remux splits the audio list
// and passes the subtitle choices on to their planner.
struct RemuxOptions {
  std::string output;
  bool json = false;
  std::string languages;  // empty: every subtitle language
  std::string audio;      // empty: every audio stream
  bool all_substreams = false;
  bool forced_only = false;
  std::string default_sub;
  SourceOptions source;
};

bool fail(const std::string& message) { return report_failure("remux", message); }

// The cells the title plays, as bytes of its VOB files, and a chapter at each program's
// entry cell.
Status plan_cells(const DvdTitleSource& title, int set_title, media::RemuxJob* job) {
  // The played order comes from the plan and is kept: cells are appended as they come, each with
  // its byte range and its start on the output's timeline. A chapter takes the start of its cell,
  // so the chapter times are a subset of the cell starts.
  Result<std::vector<PlannedCell>> cells = plan_title_cells(title, set_title);
  if (!cells) return cells.error();
  for (const PlannedCell& cell : *cells) {
    job->cells.push_back(media::RemuxCell{cell.first, cell.end, cell.start_ticks});
    if (cell.starts_chapter) job->chapter_ticks.push_back(cell.start_ticks);
  }
  return success();
}

// Turns the title set's audio list into the job's tracks. The choices are checked against the
// whole list first, so a mistyped one fails with a listing of what exists before any track is
// added.
Status plan_audio(const TitleSetPresentation& presentation, const ProgramChain* chain,
                  const std::vector<std::string>& choices, const std::string& ifo, media::RemuxJob* job) {
  // One code per stream in list order, so a position here is also the stream number a user can
  // give.
  std::vector<uint16_t> codes;
  for (const AudioStreamAttributes& audio : presentation.audio) codes.push_back(audio.language_code);
  if (const std::string missing = unmatched(choices, codes); !missing.empty()) {
    std::string listing;
    for (size_t n = 0; n < presentation.audio.size(); ++n) {
      const AudioStreamAttributes& audio = presentation.audio[n];
      // A stream without a language code is listed by number and coding alone, so it can still be
      // picked by its number.
      listing += (n ? ", " : "") + std::to_string(n) +
                 (audio.language_code ? " " + language_code_letters(audio.language_code) : "") + " (" +
                 audio_coding_name(audio.coding) + ")";
    }
    return Error{ifo, -1,
                 "--audio " + missing + ": the title has no such audio stream; it has " +
                     (listing.empty() ? std::string("none") : listing)};
  }
  for (size_t n = 0; n < presentation.audio.size(); ++n) {
    const AudioStreamAttributes& audio = presentation.audio[n];
    // A negative id means that the stream gets no track. The loop counter still moves on, so later
    // streams keep the numbers that the listing shows.
    const int id = audio_stream_id_in_chain(audio, n, chain);
    if (id < 0 || !chosen(choices, audio.language_code, n)) continue;
    media::RemuxAudio track;
    track.stream_id = id;
    track.language = container_language(audio.language_code);
    track.title = language_name(audio.language_code);
    // The first track that is kept becomes the default, not stream 0: with --audio 1 it is stream
    // 1.
    track.is_default = job->audio.empty();
    job->audio.push_back(track);
  }
  return success();
}

// Runs in stages: check the output name and the source, make sure of libav and the index, plan the
// whole job, copy into a staged file, put that in place, then report. Everything that can be
// refused beforehand is refused before the staged file is started, so those failures need no
// clean-up of output.
bool run_remux(const RemuxOptions& options) {
  // The format lookup gives null for a name it does not know, and strcmp must not get a null
  // pointer, hence the empty string in its place.
  if (std::strcmp(media::output_format_for(options.output) != nullptr ? media::output_format_for(options.output) : "",
                  "matroska") != 0) {
    return fail(options.output + ": the output must be a .mkv file");
  }
  Result<LoadedSource> opened = load_source(options.source);
  if (!opened) return fail(opened.error().message());
  LoadedSource& loaded = *opened;
  // The cells, the audio and the title's presentation all come from the VOB side of a source, so
  // other kinds are turned away before anything relies on title_source().
  if (!loaded.vob_based()) {
    return fail(loaded.source_path + ": remux needs the title's VOB files or its VIDEO_TS folder, not a " +
                source_kind_name(loaded.kind));
  }
  // The finished file replaces whatever stands at the output path, so a path that is also an input
  // would cost the user part of the title.
  if (const std::string* input = input_named_by(options.output, loaded)) {
    return fail(options.output + ": is one of the files the title is read from (" + *input + ")");
  }
  // Loaded before the index is built, so a missing library is reported at once and not after a
  // long scan.
  Result<const media::MediaFunctions*> loaded_media = load_media();
  if (!loaded_media) return fail(loaded_media.error().message());
  const media::MediaFunctions* libav = *loaded_media;
  if (loaded.index_state == IndexState::kMissing) {
    bool stopped = false;
    // The stopped flag tells a Ctrl-C during the scan from a real failure: the first gets the
    // report of a stopped command, the second its error message.
    if (Status built = build_index(loaded, "remux", &stopped); !built.ok()) {
      if (!stopped) return fail(built.error().message());
      return report_stopped("remux", "stopped; no index written, " + options.output + " not written");
    }
  }
  // Checked also after a build, since the state may be something other than missing and the
  // planning below reads the index.
  if (Status ready = require_index(loaded); !ready.ok()) return fail(ready.error().message());
  DvdTitleSource& title = *loaded.title_source();
  Result<int> set_title = play_set_title(loaded, false);
  if (!set_title) return fail(set_title.error().message());
  // Read from the IFO and used three times below: for the audio list, for the subtitle tracks and
  // for the display aspect.
  Result<TitleSetPresentation> presentation = read_title_set_presentation(loaded.ifo_path);
  if (!presentation) return fail(presentation.error().message());

  // The job collects all that the copy needs: files, cells, chapters, tracks, aspect and rate. It
  // is complete before the output is touched and is read again for the final report.
  media::RemuxJob job;
  for (const FileEntry& file : title.files()) job.files.push_back(file.path);
  if (Status cells = plan_cells(title, *set_title, &job); !cells.ok()) return fail(cells.error().message());
  if (Status audio = plan_audio(*presentation, title_chain(title), split_list(options.audio), loaded.ifo_path, &job);
      !audio.ok()) {
    return fail(audio.error().message());
  }
  // Counts the subtitle units that the planner had to skip. They lead to a warning and not to a
  // failure, since the rest of the title can still be written.
  size_t left_out = 0;
  SoftSubtitleRequest subtitles_asked;
  subtitles_asked.languages = options.languages;
  subtitles_asked.all_substreams = options.all_substreams;
  subtitles_asked.forced_only = options.forced_only;
  subtitles_asked.default_sub = options.default_sub;
  if (Status subtitles = plan_soft_subtitles(title, *presentation, subtitles_asked, &job.subtitles, &left_out);
      !subtitles.ok()) {
    return fail(subtitles.error().message());
  }
  if (left_out > 0) {
    report_warning("remux", loaded.source_path + ": " + std::to_string(left_out) +
                                " subtitle unit(s) left out (they cannot be read, or start before the title)");
  }
  // Whatever is not 16:9 is written as 4:3; both numbers test the same condition and have to
  // change together.
  job.aspect_numerator = presentation->aspect == DisplayAspect::k16By9 ? 16 : 4;
  job.aspect_denominator = presentation->aspect == DisplayAspect::k16By9 ? 9 : 3;
  // A source that states no usable rate leaves the job's own defaults in place. A stated 29.97
  // becomes 30000/1001, so frame times do not drift as they would with a rounded rate.
  if (const std::optional<FrameRate> rate = frame_rate_of_source(title.frame_rate)) {
    job.rate_numerator = static_cast<int>(rate->numerator);
    job.rate_denominator = static_cast<int>(rate->denominator);
  }

  // Written beside the output, which it replaces only once complete: a failure or Ctrl-C
  // leaves the old file, or none, as it was.
  platform::ReplacingFile staged(options.output, platform::DeviceTarget::kIfSeekable);
  // Runs before this run starts its own staged file, so that one is not among the files it looks
  // for.
  remove_abandoned_files("remux", options.output);
  if (Status made = staged.start(); !made.ok()) return fail(made.error().message());
  // Declared outside the callback because the closing report after the copy uses it too.
  std::string label;
  const media::JobProgress progress = [&](int64_t frames, double fraction) {
    // The number of frames is not known beforehand, so it is estimated from each report: 500
    // frames at a fraction of 0.25 give 2000. The display multiplies the two again, so its rate
    // comes from the 500 frames really copied. At a fraction of 0 the division has no meaning and
    // the old total stays.
    if (fraction > 0) set_progress_total(static_cast<double>(frames) / fraction);
    label = "frame " + std::to_string(frames);
    // The answer turns false after Ctrl-C, which is how the copy learns that it should stop.
    return show_progress(label.c_str(), static_cast<float>(fraction), false);
  };
  libav->quiet_libav();
  // The total of 1 is a placeholder until the first report with a fraction above 0 sets an
  // estimate.
  start_progress(1, 1, "fps");
  Result<media::RemuxReport> made = libav->remux_title(job, &staged.file(), options.output, progress);
  // Only a complete copy gets the closing report, now with the real frame count in place of the
  // estimate. After a stop or an error the bar keeps the last fraction it showed.
  if (made && !made->stopped) {
    set_progress_total(static_cast<double>(made->frames));
    label = "frame " + std::to_string(made->frames);
    show_progress(label.c_str(), 1.0f, true);
  }
  // Called for every outcome and before any message, so that errors and warnings start on a line
  // of their own and Ctrl-C has its earlier handler back.
  end_progress();
  if (!made) {
    Error reason = made.error();
    // An error that names no file is given the output's name, so the message still says what it is
    // about.
    if (reason.file.empty()) reason.file = options.output;
    return fail(reason.message() + "; " + options.output + " not written");
  }
  // This return, like the failure above it, skips finish(), and without finish() the staged file
  // does not take the output's place.
  if (made->stopped) return report_stopped("remux", "stopped; " + options.output + " not written");
  // Can fail even though the copy succeeded, and then the output counts as not written.
  if (Status finished = staged.finish(); !finished.ok()) {
    return fail(finished.error().message() + "; " + options.output + " not written");
  }
  // These warnings wait until the file is in place, because they speak of it as written. An id of
  // 128 is shown as 0x80; the buffer has room for the prefix, eight digits and the terminator.
  for (const int id : made->missing_audio) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(id));
    report_warning("remux", job.files.front() + ": the IFO lists audio stream " + hex +
                                " the VOB files do not carry; it is not in " + options.output);
  }
  // Both sides are made double first, since a division of whole numbers would drop the part of a
  // second that the report prints.
  const double seconds = static_cast<double>(made->duration_ticks) / static_cast<double>(kTicksPerSecond);
  // The JSON object takes the place of the text line and goes to stdout, while the progress goes
  // to stderr, so a program can parse stdout on its own.
  if (options.json) {
    nlohmann::json subtitles = nlohmann::json::array();
    // The track list comes from the plan, whereas the frames, codecs, chapters and the total of
    // units come from what the copy reported.
    for (const media::RemuxSubtitleTrack& track : job.subtitles) {
      subtitles.push_back({{"language", track.language},
                           {"name", track.title},
                           {"units", track.units.size()},
                           {"default", track.is_default},
                           {"forced", track.forced}});
    }
    const nlohmann::json result = {
        {"file", options.output},
        {"title", loaded.title_source()->played_title > 0 ? loaded.title_source()->played_title : *set_title},
        {"frames", made->frames},
        {"width", made->width},
        {"height", made->height},
        {"aspect", std::to_string(job.aspect_numerator) + ":" + std::to_string(job.aspect_denominator)},
        {"duration_s", seconds},
        {"audio", made->audio_codecs},
        {"subtitles", subtitles},
        {"subtitle_units", made->subtitle_units},
        {"chapters", made->chapters}};
    // A path or a name may hold bytes that are not UTF-8; they are replaced here, where the strict
    // default would throw after the file was already written.
    std::cout << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return true;
  }
  std::string audio;
  for (const std::string& codec : made->audio_codecs) audio += (audio.empty() ? "" : ", ") + codec;
  // The 64-bit counts are cast because int64_t is not the same type on every platform, while %lld
  // expects exactly long long.
  std::printf("%s: %lld frames, %dx%d at %d:%d, %.3f s, audio %s, %zu subtitle track%s (%lld units), %d chapter%s\n",
              options.output.c_str(), static_cast<long long>(made->frames), made->width, made->height,
              job.aspect_numerator, job.aspect_denominator, seconds, audio.empty() ? "none" : audio.c_str(),
              job.subtitles.size(), job.subtitles.size() == 1 ? "" : "s", static_cast<long long>(made->subtitle_units),
              made->chapters, made->chapters == 1 ? "" : "s");
  return true;
}
}  // namespace

void add_remux_command(CLI::App& app) {
  // Shared because parsing happens after this function has returned: CLI11 keeps references to the
  // fields, and the copy held by the callback keeps them alive until the command has run.
  auto options = std::make_shared<RemuxOptions>();
  CLI::App* cmd = app.add_subcommand(
      "remux",
      "Copy a DVD title into a Matroska file: its video and audio as they are, every subtitle language as a "
      "track a player switches");
  cmd->add_flag("--json", options->json,
                "Print what was written as one JSON object: {\"file\",\"title\",\"frames\",\"width\",\"height\","
                "\"aspect\",\"duration_s\",\"audio\",\"subtitles\",\"subtitle_units\",\"chapters\"}");
  add_output_option(cmd, &options->output, "The Matroska file to write, OUT.mkv (it appears only once complete)");
  cmd->add_option("--lang", options->languages,
                  "Only these subtitle languages, by code, name or number from 0, comma-separated (--lang en,de); "
                  "default: every one");
  cmd->add_option("--audio", options->audio,
                  "Only these audio streams, by code, name or number from 0, comma-separated (--audio en); default: "
                  "every one");
  cmd->add_flag("--all-substreams", options->all_substreams,
                "For a 16:9 title, also the letterbox and pan-scan pictures of each language, as tracks named so");
  cmd->add_flag("--forced-only", options->forced_only,
                "Also a track of each language's forced subtitles alone, beside the full one, flagged forced");
  cmd->add_option("--default-sub", options->default_sub,
                  "The subtitle language a player shows first (default: none; the first audio track is the default)");
  add_source_options(cmd, &options->source, false);
  cmd->footer(
      "The title's cells are read once, in the order its program chain plays them: the MPEG-2 video and the audio "
      "(AC-3, DTS, MPEG; LPCM as PCM) copied, each audio track with its IFO language, on one timeline across cells "
      "whose clock starts again, with the cell starts units --json --title N gives. Each subtitle language becomes a "
      "VobSub track of the substream a player shows (the widescreen one of a 16:9 title), its units' bytes copied, "
      "its codec private data the title's size and palette; a track of forced units only is flagged forced. Each "
      "program becomes a chapter, \"Chapter 01\" on. Without --title, the title set's first title. Without an index, "
      "it "
      "is built first and kept.\n"
      "  norvix remux VIDEO_TS --title 2 -o film.mkv");
  add_progress_options(cmd);
  // Runs once the command's arguments have been parsed, so run_remux sees the final values of all
  // options.
  cmd->callback([options] { run_remux(*options); });
}

}  // namespace norvix::cli
