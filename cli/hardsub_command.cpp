// norvix hardsub: a finished video from a DVD title, or from a video file of another kind, in
// one command. The pictures are decoded in process, each drawn through the filter's run
// callback at its time exactly as burn draws it, encoded, and written with the audio streams
// asked for.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/filter_host.h"
#include "cli/index_builder.h"
#include "cli/output_target.h"
#include "cli/overlay_options.h"
#include "cli/progress.h"
#include "cli/time_text.h"
#include "cli/soft_subtitles.h"
#include "cli/source_loader.h"
#include "cli/title_plan.h"
#include "cli/media_loader.h"
#include "media/output_name.h"
#include "media/title_transcoder.h"
#include "platform/file.h"
#include "source/common/program_stream.h"
#include "source/dvd/dvd_title_source.h"
#include "source/dvd/ifo_reader.h"
#include "source/common/iso639.h"
#include "source/common/language_table.h"

namespace norvix::cli {
namespace {
constexpr int kMaxCrf = 51;

struct HardsubOptions {
  std::string output;
  bool json = false;
  std::string audio;  // empty: the first; else choices separated by commas
  std::string subs;   // the subtitles' file, when SOURCE is a video file without its own
  std::string chapters;
  int32_t start_ms = 0;
  int32_t duration_ms = -1;
  bool deinterlace = false;
  std::string soft_subs;  // subtitle languages kept as tracks beside the burnt one
  int crf = 18;
  std::string preset = "medium";
  std::string codec = "h264";
  std::string size;
  OverlayOptions overlay;
  SourceOptions source;
};

// Lets a check in run_hardsub report its message and leave in one statement.
bool fail(const std::string& message) { return report_failure("hardsub", message); }

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> split_choices(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    parts.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return parts;
    at = comma + 1;
  }
}

struct ChapterRange {
  int first = 0;
  int last = 0;
};
// "N" or "N-M", chapters counted from 1, M not before N.
std::optional<ChapterRange> parse_chapters(const std::string& text) {
  const size_t dash = text.find('-');
  auto number = [](const std::string& digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const int value = std::stoi(digits);
    return value >= 1 ? std::optional<int>(value) : std::nullopt;
  };
  const std::optional<int> first = number(text.substr(0, dash));
  const std::optional<int> last = dash == std::string::npos ? first : number(text.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return ChapterRange{*first, *last};
}

// The first letter is in the high byte: 0x6672 gives "fr". Zero stands for no language and gives
// an empty string.
std::string code_letters(uint16_t code) {
  if (code == 0) return "";
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// One entry of the list pick_audio prints for an unknown choice. It starts with the number that
// --audio accepts; the language is left out when the stream has no code.
std::string audio_description(const AudioStreamAttributes& audio, size_t n) {
  std::string text = std::to_string(n);
  if (audio.language_code != 0) {
    text += " " + code_letters(audio.language_code) + " " +
            kLanguageTable[static_cast<size_t>(find_language(audio.language_code))].name;
  }
  return text + " (" + audio_coding_name(audio.coding) + ", " + std::to_string(audio.channels) + " ch)";
}

// The audio stream `choice` names: "none", a number counted from 0, or a language code or
// name; -1 for none. An unknown choice lists the title's audio streams.
Result<int> pick_audio(const std::string& choice, const TitleSetPresentation& title, const std::string& ifo) {
  if (lower(choice) == "none") return -1;
  // This must come before the number test: an empty string contains no non-digit, so it would pass
  // as a number and std::stoi would throw on it.
  if (choice.empty()) return title.audio.empty() ? -1 : 0;
  // Three digits at most keep std::stoi within range. A longer run of digits, such as "0001", is
  // compared as a language instead and normally ends in the error below.
  const bool number = choice.find_first_not_of("0123456789") == std::string::npos && choice.size() < 4;
  for (size_t n = 0; n < title.audio.size(); ++n) {
    const AudioStreamAttributes& audio = title.audio[n];
    const std::string code = code_letters(audio.language_code);
    const std::string name =
        audio.language_code == 0 ? "" : kLanguageTable[static_cast<size_t>(find_language(audio.language_code))].name;
    // The first match in stream order wins, so of two streams in the same language the second can
    // be reached only by its number. A stream without a language code can also be chosen only by
    // number, or by default when it is the first.
    if ((number && std::stoi(choice) == static_cast<int>(n)) ||
        (!number && !code.empty() && (lower(choice) == lower(code) || lower(choice) == lower(name)))) {
      return static_cast<int>(n);
    }
  }
  std::string listing;
  for (size_t n = 0; n < title.audio.size(); ++n) listing += (n ? ", " : "") + audio_description(title.audio[n], n);
  return Error{ifo, -1,
               "no audio stream \"" + choice + "\"; the title has " +
                   (title.audio.empty() ? std::string("none") : std::to_string(title.audio.size()) + ": " + listing) +
                   " (or give --audio none)"};
}

// Where each program of the title begins in its VOB files taken as one: at its entry cell's
// first sector. The title's programs from its first on; where the files hold the cells in
// another order than the chain plays them, only those that follow in the files are kept.
std::vector<int64_t> chapter_offsets(const DvdTitleSource& source) {
  const int chain_index = source.title_chain() >= 0 ? source.title_chain() : source.chain_of_position(0);
  if (chain_index < 0 || static_cast<size_t>(chain_index) >= source.programs.size()) return {};
  const ProgramChain& chain = source.programs[static_cast<size_t>(chain_index)];
  size_t first_program = 0;
  for (const TitleStart& start : source.title_starts) {
    if (start.chain == chain_index) {
      first_program = static_cast<size_t>(start.program);
      break;
    }
  }
  std::vector<int64_t> offsets;
  for (size_t p = first_program; p < chain.program_cells.size(); ++p) {
    const size_t entry = chain.program_cells[p];
    if (entry == 0 || entry > chain.cells.size()) continue;
    const int64_t offset =
        (static_cast<int64_t>(chain.cells[entry - 1].first_sector) - source.sector_base) * program_stream::kPackSize;
    if (offset >= 0 && (offsets.empty() || offset > offsets.back())) offsets.push_back(offset);
  }
  return offsets;
}

// The cells title `set_title` plays, as bytes of its VOB files in the chain's order, and a
// chapter at each of its programs' entry cells, counted in the bytes of those cells.
Status plan_cells(const DvdTitleSource& title, int set_title, media::VideoJob& job) {
  Result<std::vector<PlannedCell>> cells = plan_title_cells(title, set_title);
  if (!cells) return cells.error();
  int64_t read = 0;
  for (const PlannedCell& cell : *cells) {
    if (cell.starts_chapter) job.chapter_offsets.push_back(read);
    job.cells.push_back(media::ByteSpan{cell.first, cell.end});
    read += cell.end - cell.first;
  }
  return success();
}

// The option's IsMember check admits only h264, hevc and ffv1, so the fall-through case is h264. A
// codec added to that check needs a line here too.
media::VideoCodec codec_of(const std::string& name) {
  if (name == "hevc") return media::VideoCodec::kHevc;
  if (name == "ffv1") return media::VideoCodec::kFfv1;
  return media::VideoCodec::kH264;
}

// The DVD title's part of the job: its audio streams, chapters, aspect and rate.
Status plan_title(const HardsubOptions& options, LoadedSource& loaded, media::VideoJob& job) {
  Result<TitleSetPresentation> title = read_title_set_presentation(loaded.ifo_path);
  if (!title) return title.error();
  job.input = media::InputKind::kDvdTitle;
  for (const FileEntry& file : loaded.source->files()) job.files.push_back(file.path);
  for (const std::string& choice : split_choices(options.audio)) {
    Result<int> audio = pick_audio(choice, *title, loaded.ifo_path);
    if (!audio) return audio.error();
    if (*audio < 0) continue;
    const AudioStreamAttributes& chosen = title->audio[static_cast<size_t>(*audio)];
    // The physical stream the title's chain plays for it.
    const int stream_id =
        audio_stream_id_in_chain(chosen, static_cast<size_t>(*audio), title_chain(*loaded.title_source()));
    if (stream_id < 0) {
      return Error{
          loaded.ifo_path, -1,
          "audio stream " + std::to_string(*audio) + " has a coding no player knows, or the title does not play it"};
    }
    media::AudioRequest request;
    request.stream_id = stream_id;
    request.optional = options.audio.empty();
    // Containers name languages by their three letters.
    const char* three_letters = iso639_2_of(chosen.language_code);
    request.language =
        std::strcmp(three_letters, kUndeterminedIso639) != 0 ? three_letters : code_letters(chosen.language_code);
    if (chosen.language_code != 0)
      request.title = kLanguageTable[static_cast<size_t>(find_language(chosen.language_code))].name;
    job.audio.push_back(request);
  }
  // Only the title's cells are read, in the order its chain plays them.
  Result<int> set_title = play_set_title(loaded, options.source.title <= 0 && !options.source.main_feature);
  if (!set_title) return set_title.error();
  if (*set_title > 0) {
    NORVIX_TRY(plan_cells(*loaded.title_source(), *set_title, job));
  } else {
    job.chapter_offsets = chapter_offsets(*loaded.title_source());
  }
  job.aspect_numerator = title->aspect == DisplayAspect::k16By9 ? 16 : 4;
  job.aspect_denominator = title->aspect == DisplayAspect::k16By9 ? 9 : 3;
  // The rate the IFO and the VOB's sequence header give, as burn takes it; else the video
  // stream's own.
  const std::optional<FrameRate> rate = frame_rate_of_source(loaded.source->frame_rate);
  job.video.rate_numerator = rate ? static_cast<int>(rate->numerator) : 0;
  job.video.rate_denominator = rate ? static_cast<int>(rate->denominator) : 1;
  return success();
}

// A video file's part of the job: its audio streams by number or language tag; the rest comes
// from the file.
void plan_file(const HardsubOptions& options, const std::string& video, media::VideoJob& job) {
  job.input = media::InputKind::kVideoFile;
  job.files = {video};
  job.subtitles_apart = !options.subs.empty();
  job.aspect_numerator = 0;
  job.aspect_denominator = 0;
  job.video.rate_numerator = 0;
  if (options.audio.empty()) {
    media::AudioRequest first;
    first.optional = true;
    job.audio.push_back(first);
    return;
  }
  for (const std::string& choice : split_choices(options.audio)) {
    if (lower(choice) == "none") continue;
    media::AudioRequest request;
    request.choice = choice;
    job.audio.push_back(request);
  }
}

std::string audio_text(const media::VideoReport& made) {
  if (made.audio.empty()) return "none";
  std::string text;
  bool encoded = false;
  for (const media::AudioWritten& track : made.audio) {
    text += (text.empty() ? "" : ", ") + track.codec;
    encoded = encoded || track.encoded;
  }
  return text + (encoded ? " (encoded: the container cannot carry the disc's)" : "");
}

bool run_hardsub(const HardsubOptions& options) {
  if (!media::is_output_name(options.output)) {
    return fail(options.output + ": the output must be a .mkv or an .mp4 file");
  }
  if (!options.soft_subs.empty() && std::string(media::output_format_for(options.output)) != "matroska") {
    return fail(options.output + ": --soft-subs keeps subtitle tracks, which need a Matroska output (.mkv)");
  }
  const std::optional<ChapterRange> chapters =
      options.chapters.empty() ? std::nullopt : parse_chapters(options.chapters);  // checked by the parser
  if (options.duration_ms == 0) return fail("--duration 0: a video of no frames; give a time above 0");
  // With --subs, SOURCE is the video and the subtitles are read from the file named.
  SourceOptions subtitle_options = options.source;
  const std::string& named = options.source.files.front();
  if (!options.subs.empty()) {
    if (options.source.files.size() != 1 || platform::is_folder(named)) {
      return fail(named + ": with --subs, SOURCE is one video file");
    }
    subtitle_options.files = {options.subs};
  }
  Result<LoadedSource> opened = load_source(subtitle_options);
  if (!opened) {
    Error reason = opened.error();
    if (options.subs.empty() && options.source.files.size() == 1 && !platform::is_folder(named)) {
      reason.what += "; for a video whose subtitles are in another file, give that file with --subs FILE";
    }
    return fail(reason.message());
  }
  LoadedSource& loaded = *opened;
  const bool title = options.subs.empty() && loaded.vob_based();
  if (!options.soft_subs.empty() && !title) {
    return fail(loaded.source_path + ": --soft-subs takes the subtitle languages of a DVD title, not of a " +
                source_kind_name(loaded.kind));
  }
  if (options.subs.empty() && !title && loaded.kind != SourceKind::kMatroska) {
    return fail(loaded.source_path + ": a " + source_kind_name(loaded.kind) +
                " holds no video; give the video as SOURCE and this file with --subs");
  }
  if (const std::string* input = input_named_by(options.output, loaded)) {
    return fail(options.output + ": is one of the files the title is read from (" + *input + ")");
  }
  if (!options.subs.empty() && platform::same_file(options.output, named)) {
    return fail(options.output + ": is the video it is made from");
  }
  Result<const media::MediaFunctions*> loaded_media = load_media();
  if (!loaded_media) return fail(loaded_media.error().message());
  const media::MediaFunctions* libav = *loaded_media;
  // A missing index is built first, and kept for the next run.
  if (loaded.index_state == IndexState::kMissing) {
    bool stopped = false;
    if (Status built = build_index(loaded, "hardsub", &stopped); !built.ok()) {
      if (!stopped) return fail(built.error().message());
      return report_stopped("hardsub", "stopped; no index written, " + options.output + " not written");
    }
  }
  if (Status drawable = check_drawable(loaded); !drawable.ok()) return fail(drawable.error().message());
  // The languages kept as they are beside the burnt one: planned before the source goes to the
  // filter, on the timeline the filter draws on.
  std::vector<media::RemuxSubtitleTrack> soft_subtitles;
  if (!options.soft_subs.empty()) {
    Result<TitleSetPresentation> presentation = read_title_set_presentation(loaded.ifo_path);
    if (!presentation) return fail(presentation.error().message());
    SoftSubtitleRequest asked;
    asked.languages = options.soft_subs;
    asked.option = "--soft-subs";
    size_t left_out = 0;
    if (Status planned = plan_soft_subtitles(*loaded.title_source(), *presentation, asked, &soft_subtitles, &left_out);
        !planned.ok()) {
      return fail(planned.error().message());
    }
    if (left_out > 0) {
      report_warning("hardsub", loaded.source_path + ": " + std::to_string(left_out) +
                                    " subtitle unit(s) left out of the soft tracks (they cannot be read, or start "
                                    "before the title)");
    }
  }

  media::VideoJob job;
  if (title) {
    if (Status planned = plan_title(options, loaded, job); !planned.ok()) return fail(planned.error().message());
  } else {
    plan_file(options, named, job);
  }
  job.soft_subtitles = std::move(soft_subtitles);
  if (chapters) {
    job.first_chapter = chapters->first;
    job.last_chapter = chapters->last;
  }
  job.start_ticks = int64_t{options.start_ms} * kTicksPerMs;
  if (options.duration_ms >= 0) job.end_ticks = job.start_ticks + int64_t{options.duration_ms} * kTicksPerMs;
  job.deinterlace = options.deinterlace;
  job.video.codec = codec_of(options.codec);
  job.video.crf = options.crf;
  job.video.preset = options.preset;
  if (!options.size.empty()) {
    const FrameSize size = *parse_frame_size(options.size);
    job.video.width = size.width;
    job.video.height = size.height;
  }

  FilterHost host;
  if (Status opened_host = host.open(); !opened_host.ok()) return fail(opened_host.error().message());
  host.report_undrawn_units([path = loaded.source_path](const UndrawnUnit& unit) {
    report_warning("hardsub", undrawn_unit_text(unit, path));
  });
  configure_instance(host.instance(), std::move(loaded), options.overlay);
  if (Status started = host.start(subtitle_options.files.front()); !started.ok()) {
    return fail(started.error().message());
  }

  // The video goes to a file of its own beside the output, which takes the output's place only
  // once it is complete, stored and closed: a failure or Ctrl-C leaves the old output, or none,
  // as it was. The container is written with seeks: a device only where it can seek (/dev/null).
  platform::ReplacingFile staged(options.output, platform::DeviceTarget::kIfSeekable);
  remove_abandoned_files("hardsub", options.output);
  if (Status made = staged.start(); !made.ok()) return fail(made.error().message());

  // Only where the subtitle goes is the picture converted to the host's 32-bit pixels and
  // drawn on; the rest of it is encoded as decoded. A frame comes with the time it is drawn
  // at: its place in the title's run of frames, or a video file's own stamp.
  media::Drawing drawing;
  drawing.area = [&](int64_t number, int width, int height, int rate_numerator, int rate_denominator) {
    const FrameRect rect = host.drawn_area(width, height, number, static_cast<uint32_t>(rate_numerator),
                                           static_cast<uint32_t>(rate_denominator));
    return media::FrameArea{rect.left, rect.top, rect.right, rect.bottom};
  };
  drawing.draw = [&](const media::FrameToDraw& frame) {
    FrameBitmap bitmap{};
    bitmap.width = frame.width;
    bitmap.height = frame.height;
    // The record's first row is the picture's last.
    bitmap.data = reinterpret_cast<uint32_t*>(frame.pixels + static_cast<ptrdiff_t>(frame.height - 1) * frame.stride);
    bitmap.pitch = -static_cast<ptrdiff_t>(frame.stride);
    // By its number, as burn draws it: its time to the tick, not only its millisecond.
    host.run(bitmap, frame.index, static_cast<uint32_t>(frame.rate_numerator),
             static_cast<uint32_t>(frame.rate_denominator));
  };
  std::string label;
  const media::JobProgress progress = [&](int64_t frames, double fraction) {
    // The frames to come are estimated from the share of the input read.
    if (fraction > 0) set_progress_total(static_cast<double>(frames) / fraction);
    label = "frame " + std::to_string(frames);
    return show_progress(label.c_str(), static_cast<float>(fraction), false);
  };
  libav->quiet_libav();
  start_progress(1, 1, "fps");
  Result<media::VideoReport> made = libav->make_video(job, &staged.file(), options.output, drawing, progress);
  if (made && !made->stopped) {
    label = "frame " + std::to_string(made->frames);
    show_progress(label.c_str(), 1.0f, true);
  }
  end_progress();
  host.end();
  if (!made) {
    Error reason = made.error();
    if (reason.file.empty()) reason.file = options.output;
    return fail(reason.message() + "; " + options.output + " not written");
  }
  if (made->stopped) {
    return report_stopped("hardsub", "stopped; " + options.output + " not written");
  }
  if (Status finished = staged.finish(); !finished.ok()) {
    return fail(finished.error().message() + "; " + options.output + " not written");
  }
  if (made->audio_missing && title) {
    report_warning("hardsub", job.files.front() + ": the IFO lists an audio stream the VOB files do not carry; " +
                                  options.output + " has no audio");
  }
  const std::string aspect = std::to_string(made->aspect_numerator) + ":" + std::to_string(made->aspect_denominator);
  if (options.json) {
    nlohmann::json tracks = nlohmann::json::array();
    for (const media::AudioWritten& track : made->audio) {
      tracks.push_back({{"codec", track.codec},
                        {"language", track.language.empty() ? nlohmann::json(nullptr) : nlohmann::json(track.language)},
                        {"encoded", track.encoded}});
    }
    const bool any_encoded = std::any_of(made->audio.begin(), made->audio.end(),
                                         [](const media::AudioWritten& track) { return track.encoded; });
    // The time the frames fill, in seconds to the millisecond.
    const int64_t duration_ms =
        made->rate_numerator > 0
            ? (made->length * made->rate_denominator * 1000 + made->rate_numerator / 2) / made->rate_numerator
            : 0;
    nlohmann::json result = {
        {"file", options.output},
        {"frames", made->frames},
        {"duration", static_cast<double>(duration_ms) / 1000.0},
        {"width", made->width},
        {"height", made->height},
        {"aspect", aspect},
        {"audio", made->audio.empty() ? nlohmann::json(nullptr) : nlohmann::json(made->audio.front().codec)},
        {"audio_encoded", any_encoded},
        {"audio_tracks", tracks},
        {"chapters", made->chapters}};
    if (!options.soft_subs.empty()) result["soft_subtitle_units"] = made->soft_subtitle_units;
    std::cout << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return true;
  }
  std::printf("%s: %lld frames, %dx%d at %s, audio %s, %d chapter%s\n", options.output.c_str(),
              static_cast<long long>(made->frames), made->width, made->height, aspect.c_str(),
              audio_text(*made).c_str(), made->chapters, made->chapters == 1 ? "" : "s");
  return true;
}
}  // namespace

void add_hardsub_command(CLI::App& app) {
  auto options = std::make_shared<HardsubOptions>();
  CLI::App* cmd =
      app.add_subcommand("hardsub",
                         "Make a finished video of a DVD title or a video file with one language's subtitles "
                         "burnt in");
  cmd->add_flag("--json", options->json,
                "Print what was written as one JSON object: {\"file\",\"frames\",\"duration\",\"width\",\"height\","
                "\"aspect\",\"audio\",\"audio_encoded\",\"audio_tracks\":[{\"codec\",\"language\",\"encoded\"}],"
                "\"chapters\"}, with --soft-subs also \"soft_subtitle_units\"");
  add_output_option(cmd, &options->output, "The video to write: OUT.mkv or OUT.mp4 (it appears only once complete)");
  cmd->add_option("--audio", options->audio,
                  "Audio streams, separated by commas: each a language code or name (from the IFO, or a video file's "
                  "language tags), a number from 0, or none (default: the first)");
  cmd->add_option("--subs", options->subs,
                  "The subtitles of a video file that has none of its own: a VobSub pair (NAME.idx or NAME.sub), a "
                  "Matroska file or a GIF container; SOURCE is then the video");
  CLI::Option* chapters =
      cmd->add_option("--chapters", options->chapters, "Only chapters N to M of the title or file (N or N-M, from 1)")
          ->check(CLI::Validator(
              [](std::string& text) {
                return parse_chapters(text) ? std::string() : text + " is not a chapter N or a range N-M, from 1";
              },
              "N[-M]"));
  CLI::Option* start = add_time_option(cmd, "--start", &options->start_ms,
                                       "Start the video at this time of the source ([HH:]MM:SS[.mmm] or ms)", false);
  CLI::Option* duration = add_time_option(cmd, "--duration", &options->duration_ms,
                                          "Make the video this long at most ([HH:]MM:SS[.mmm] or ms)", false);
  chapters->excludes(start)->excludes(duration);
  cmd->add_option("--soft-subs", options->soft_subs,
                  "Also keep these subtitle languages of a DVD title as tracks a player switches, written as remux "
                  "writes them (codes, names or numbers from 0, comma-separated: --soft-subs de,fr; .mkv only)");
  cmd->add_flag("--deinterlace", options->deinterlace,
                "Deinterlace the pictures (libavfilter's bwdif, one frame for each frame) before the subtitles are "
                "drawn");
  cmd->add_option("--codec", options->codec, "Video codec: h264 (libx264), hevc (libx265) or ffv1 (lossless)")
      ->check(CLI::IsMember({"h264", "hevc", "ffv1"}));
  cmd->add_option("--crf", options->crf, "Constant rate factor of h264 and hevc, 0 (best) to 51 (default 18)")
      ->check(CLI::Range(0, kMaxCrf));
  cmd->add_option("--preset", options->preset,
                  "Encoder preset of h264 and hevc, ultrafast to placebo (default medium)");
  cmd->add_option("--size", options->size,
                  "Frame size WxH of the video (default: the title's); the subtitles scale with it")
      ->check(frame_size_check());
  add_overlay_options(cmd, &options->overlay);
  add_source_options(cmd, &options->source, true);
  cmd->footer(
      "The title's VOB files are read once, as the disc plays them: frame i is drawn at its time to the 90 kHz tick, "
      "from its number and the IFO's frame rate, exactly as burn draws it, so cells whose clock starts again make "
      "one continuous video. The display aspect (4:3 or 16:9) comes from the IFO. The audio is copied as the disc has "
      "it (AC-3, DTS, MPEG) where the container carries it, else encoded to AAC. Each program of the title becomes a "
      "chapter, \"Chapter 01\" on, from its first picture. Without an index, it is built first and kept.\n"
      "A video file that is no DVD title (a Matroska rip with its VobSub tracks, or any video with --subs) is read "
      "by libavformat: each frame is drawn at its own time stamp, the display aspect and the chapters are the "
      "file's, and --audio picks among its audio streams by number or language tag.\n"
      "--start/--duration and --chapters make a part of the source: the subtitles keep the source's times (one "
      "shown when the part starts is drawn from its first frame), the audio and chapters follow.\n"
      "  norvix hardsub VIDEO_TS --lang fr -o film.mp4\n"
      "  norvix hardsub film.mkv --lang de --audio de,en -o film-de.mp4\n"
      "  norvix hardsub film.mp4 --subs film.idx --lang en --start 10:00 --duration 1:00 -o test.mkv");
  add_progress_options(cmd);
  cmd->callback([options] { run_hardsub(*options); });
}

}  // namespace norvix::cli
