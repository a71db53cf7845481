#pragma once
// Pieces of the IFO reader and the video probe that the tests and the fuzzers reach directly.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/byte_view.h"
#include "source/common/multi_file_stream.h"
#include "source/dvd/program_chain.h"
#include "source/common/subpicture_source.h"

namespace norvix {

// A DVD palette entry (Y, Cr, Cb) as a 0x00RRGGBB pixel: BT.601, limited range, each channel
// rounded to nearest and clamped to 0..255. The one conversion every drawing path uses.
uint32_t palette_color_from_ycrcb(uint8_t y, uint8_t cr, uint8_t cb);

// Frames per second of an MPEG-2 frame_rate_code; 25 for the codes without a rate.
float frame_rate_from_code(uint8_t code);

struct VideoFormat {
  int32_t width = 0;
  int32_t height = 0;
  float frame_rate = 0.0f;
};

// The size and rate of the first video packet with a time stamp whose payload starts with a
// sequence header. False when the stream has none; `format` is then untouched. Moves the
// stream position.
bool probe_video(MultiFileStream& stream, VideoFormat* format);

// The title set (1..99) that holds title `title` (1-based) of the video manager's title
// table in VIDEO_TS.IFO. An error names the file and says what is missing or wrong.
Result<int> title_set_of_title(const std::string& video_manager_ifo, int title);
// Title `title` (1-based) of the disc's title table in VIDEO_TS.IFO: its title set and its
// number within that set.
Result<DiscTitle> disc_title(const std::string& video_manager_ifo, int title);
// Every title of the disc's title table.
Result<std::vector<DiscTitle>> read_disc_titles(const std::string& video_manager_ifo);

// The whole of an IFO file (at most the 16 MiB no IFO comes near); the error names the file.
Result<std::vector<uint8_t>> read_ifo_bytes(const std::string& ifo_path);

// Only the palette of a title set IFO (its first program chain's), for subtitles that come
// without one; an error names the IFO and what it lacks.
Result<std::array<uint32_t, SubpictureSource::kPaletteSize>> read_ifo_palette(const std::string& ifo_path);

}  // namespace norvix

namespace norvix {

// The title set's picture shape and audio streams, from the video and audio attribute
// tables of its IFO header.
enum class DisplayAspect { k4By3, k16By9 };

enum class AudioCoding { kAc3, kMpeg1, kMpeg2Extended, kLpcm, kDts, kOther };

struct AudioStreamAttributes {
  AudioCoding coding = AudioCoding::kOther;
  uint16_t language_code = 0;  // first letter in the high byte; 0 when the IFO gives none
  int channels = 0;
  int sample_rate = 0;
  // The stream's id as a demultiplexer names it: the substream of private stream 1 (0x80 + n
  // AC-3, 0x88 + n DTS, 0xA0 + n LPCM) or the PES stream id 0x1C0 + n (MPEG audio).
  int stream_id = -1;
};

struct TitleSetPresentation {
  DisplayAspect aspect = DisplayAspect::k4By3;
  // What a 4:3 screen may make of 16:9 video: the letterbox and the pan-scan picture (the
  // video attributes' permitted displays).
  bool letterbox_allowed = true;
  bool pan_scan_allowed = true;
  std::vector<AudioStreamAttributes> audio;  // audio stream n of the title set
  // The language code of subpicture stream n (first letter in the high byte; 0: none given).
  std::vector<uint16_t> subpicture_languages;
};

// Reads them from the IFO's first bytes (its header sector). A view too short for the tables,
// an audio count above 8, a subpicture count above 32 or a reserved aspect code is an error
// naming the offset.
Result<TitleSetPresentation> read_title_set_presentation(ByteView header);
// The same from the IFO file; the error names it.
Result<TitleSetPresentation> read_title_set_presentation(const std::string& ifo_path);

// The stream id that carries audio stream `n` (of `audio`'s title set) in `chain`: its
// coding's first id plus the physical stream the chain's audio stream control table names;
// -1 for a stream the chain makes unavailable, or of a coding no player knows. Without a table
// (no stream marked available) or a chain, stream n is physical stream n (audio.stream_id).
int audio_stream_id_in_chain(const AudioStreamAttributes& audio, size_t n, const ProgramChain* chain);

// "AC-3", "DTS", "LPCM", "MPEG-1", "MPEG-2"; "unknown" for the rest.
const char* audio_coding_name(AudioCoding coding);

}  // namespace norvix
