/*
 * Muxes a Matroska or MP4 file through libavformat, with every byte going out through two
 * callbacks into the File that the caller passed to open(). open() comes first, since the other
 * calls work on the contexts it makes; streams and muxer options follow, then the header, the
 * packets and finally finish(). The callbacks keep position_ and size_ in step with the file, so
 * that the muxer can go back and patch what it wrote earlier.
 */
#include "media/output_container.h"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "media/av_status.h"
#include "source/common/ticks.h"

namespace norvix::media {
namespace {
constexpr int kWriteBufferSize = 256 * 1024;
}  // namespace

// Custom I/O stays the caller's, so freeing the format context leaves io_ alone. The buffer is
// freed through io_->buffer because libavformat may have replaced the one open() allocated. The
// File is not closed here.
OutputContainer::~OutputContainer() {
  if (format_ != nullptr) avformat_free_context(format_);
  if (io_ != nullptr) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

int OutputContainer::write_bytes(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<OutputContainer*>(opaque);
  if (!self->file_->write(buffer, static_cast<size_t>(size))) return AVERROR(errno != 0 ? errno : EIO);
  self->position_ += size;
  // Rewriting earlier bytes must not shrink the size: at position 100 of 1000 bytes, a write of 50
  // gives position 150 and size 1000.
  self->size_ = std::max(self->size_, self->position_);
  return size;
}

int64_t OutputContainer::seek_to(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<OutputContainer*>(opaque);
  // AVSEEK_FORCE is a flag that may be combined with the origin; left in, it would keep the cases
  // from matching.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      // Only asks for the length, so the position stays as it is.
      return self->size_;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += self->position_;
      break;
    case SEEK_END:
      offset += self->size_;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0 || !self->file_->seek(offset, platform::SeekOrigin::kBegin)) return AVERROR(errno != 0 ? errno : EIO);
  self->position_ = offset;
  return offset;
}

Status OutputContainer::failure(const std::string& what, int code) const {
  // A failed write of ours has the system's reason; libav's code says less.
  const Status file = file_->status();
  if (!file.ok()) return Error{name_, -1, file.error().what};
  return av_failure(name_, what, code);
}

Status OutputContainer::open(const std::string& name, platform::File* file) {
  name_ = name;
  file_ = file;
  const char* format_name = output_format_for(name);
  if (format_name == nullptr) return Error{name, -1, "the output must be a .mkv or an .mp4 file"};
  int code = avformat_alloc_output_context2(&format_, nullptr, format_name, nullptr);
  if (code < 0) return av_failure(name, "cannot make the container", code);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kWriteBufferSize));
  if (buffer == nullptr) return make_error("out of memory");
  io_ = avio_alloc_context(buffer, kWriteBufferSize, 1, this, nullptr, &OutputContainer::write_bytes,
                           &OutputContainer::seek_to);
  // The buffer has no owner until the I/O context exists, so it is freed here; format_ is left to
  // the destructor.
  if (io_ == nullptr) {
    av_free(buffer);
    return make_error("out of memory");
  }
  io_->seekable = AVIO_SEEKABLE_NORMAL;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  return success();
}

bool OutputContainer::wants_global_header() const { return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0; }

bool OutputContainer::takes(int codec_id) const {
  // The query gives 1 for yes, 0 for no and a negative code where the muxer cannot tell; the last
  // counts as no.
  return avformat_query_codec(format_->oformat, static_cast<AVCodecID>(codec_id), FF_COMPLIANCE_NORMAL) == 1;
}

AVStream* OutputContainer::add_stream() { return avformat_new_stream(format_, nullptr); }

Status OutputContainer::set_option(const char* name, const char* value) {
  const int code = av_opt_set(format_->priv_data, name, value, 0);
  if (code < 0) return av_failure(name_, std::string("cannot set the muxer's ") + name, code);
  return success();
}

Status OutputContainer::write_header() {
  const int code = avformat_write_header(format_, nullptr);
  if (code < 0) return failure("cannot write the container's header", code);
  header_written_ = true;
  return success();
}

Status OutputContainer::write(AVPacket* packet, AVStream* stream, int time_base_num, int time_base_den) {
  // Writing the header may change the stream's time base, so the conversion reads it at each
  // packet: 90000 ticks of 1/90000 become 1000 in a 1/1000 base.
  av_packet_rescale_ts(packet, AVRational{time_base_num, time_base_den}, stream->time_base);
  packet->stream_index = stream->index;
  const int code = av_interleaved_write_frame(format_, packet);
  if (code < 0) return failure("write failed", code);
  return success();
}

Status OutputContainer::add_chapter(int64_t start_ticks, int64_t end_ticks, const std::string& title) {
  auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
  if (chapter == nullptr) return make_error("out of memory");
  // Once added, the context owns it: avformat_free_context frees it and its names.
  if (av_dynarray_add_nofree(&format_->chapters, reinterpret_cast<int*>(&format_->nb_chapters), chapter) < 0) {
    av_free(chapter);
    return make_error("out of memory");
  }
  // The new chapter is already counted here, so ids start at 1.
  chapter->id = format_->nb_chapters;
  chapter->time_base = AVRational{1, static_cast<int>(kTicksPerSecond)};
  chapter->start = start_ticks;
  chapter->end = end_ticks;
  if (av_dict_set(&chapter->metadata, "title", title.c_str(), 0) < 0) return make_error("out of memory");
  return success();
}

Status OutputContainer::finish() {
  int code = av_write_trailer(format_);
  if (code < 0) return failure("cannot finish the container", code);
  // The flush returns nothing; a failed write shows only in io_->error, and the file's own status
  // is asked after it.
  avio_flush(io_);
  if (io_->error < 0) return failure("write failed", io_->error);
  const Status file = file_->status();
  if (!file.ok()) return Error{name_, -1, file.error().what};
  return success();
}

}  // namespace norvix::media
