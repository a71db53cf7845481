#pragma once
// The output file as libavformat writes it (Matroska or MP4, by the name it will have), its
// bytes going through a platform File, so that a staged file of the command line receives them.

#include <cstdint>
#include <string>

#include "media/output_name.h"
#include "platform/file.h"
#include "platform/result.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace norvix::media {

class OutputContainer {
 public:
  OutputContainer() = default;
  ~OutputContainer();
  OutputContainer(const OutputContainer&) = delete;
  OutputContainer& operator=(const OutputContainer&) = delete;

  // The container that `name` calls for, written into `file` (open for writing).
  Status open(const std::string& name, platform::File* file);
  // Whether the container stores codec headers once, apart from the packets.
  bool wants_global_header() const;
  // Whether the container can carry `codec_id` (an AVCodecID) as it is.
  bool takes(int codec_id) const;

  AVStream* add_stream();
  // Sets an option of the container's muxer (libavformat's name and value), before the header.
  Status set_option(const char* name, const char* value);
  Status write_header();
  // Interleaves and writes a packet of `stream`, its times in `time_base` (an AVRational's
  // numerator and denominator); takes the packet's data.
  Status write(AVPacket* packet, AVStream* stream, int time_base_num, int time_base_den);
  // A chapter from `start_ticks` to `end_ticks` on the output's timeline (90 kHz), named
  // `title`; chapters are written with the container's index, in the order added.
  Status add_chapter(int64_t start_ticks, int64_t end_ticks, const std::string& title);
  // Writes out what is buffered and the container's index; then the file's own close.
  Status finish();

 private:
  static int write_bytes(void* opaque, uint8_t* buffer, int size);
  static int64_t seek_to(void* opaque, int64_t offset, int whence);
  Status failure(const std::string& what, int code) const;

  std::string name_;
  platform::File* file_ = nullptr;
  int64_t position_ = 0;
  int64_t size_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  bool header_written_ = false;
};

}  // namespace norvix::media
