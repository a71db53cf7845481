/*
 * Runs decoded pictures through a small libavfilter graph: buffer source, bwdif, buffer sink. The
 * first push builds the graph from that picture's size and format, and later pictures must match
 * it. After a push, take can be called until it returns an empty pointer; after the last push,
 * finish ends the stream so that take can hand out the pictures still held.
 */
#include "media/deinterlacer.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "media/av_status.h"

namespace norvix::media {
namespace {
// One picture a picture, the field order as each picture states it, every picture (not only
// those marked interlaced: a disc's flags are not to be trusted).
constexpr const char* kFilter = "bwdif";
constexpr const char* kFilterOptions = "mode=send_frame:parity=auto:deint=all";
}  // namespace

// The graph owns its filter contexts, so source_ and sink_ go with it and are not freed
// separately.
Deinterlacer::~Deinterlacer() { avfilter_graph_free(&graph_); }

Status Deinterlacer::start(const AVFrame& first) {
  graph_ = avfilter_graph_alloc();
  if (graph_ == nullptr) return make_error("out of memory");
  // The picture's own time base does not matter to the filter: it passes the stamps through.
  const AVRational sample = first.sample_aspect_ratio.num > 0 ? first.sample_aspect_ratio : AVRational{1, 1};
  const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(first.format));
  if (format == nullptr) return make_error("the decoded pictures have no pixel format");
  // For a 720x576 yuv420p picture with 16:15 pixels this gives
  // video_size=720x576:pix_fmt=yuv420p:time_base=1/90000:pixel_aspect=16/15.
  const std::string arguments = "video_size=" + std::to_string(first.width) + "x" + std::to_string(first.height) +
                                ":pix_fmt=" + format + ":time_base=1/90000:pixel_aspect=" + std::to_string(sample.num) +
                                "/" + std::to_string(sample.den);
  int code =
      avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", arguments.c_str(), nullptr, graph_);
  if (code < 0) return av_failure("", "cannot set up the deinterlacer", code);
  code = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
  if (code < 0) return av_failure("", "cannot set up the deinterlacer", code);
  const AVFilter* bwdif = avfilter_get_by_name(kFilter);
  if (bwdif == nullptr) return make_error("this libavfilter has no bwdif filter");
  AVFilterContext* deinterlace = nullptr;
  code = avfilter_graph_create_filter(&deinterlace, bwdif, "deinterlace", kFilterOptions, nullptr, graph_);
  if (code < 0) return av_failure("", "cannot set up the deinterlacer", code);
  // The filters have to be linked before avfilter_graph_config, which checks the links and settles
  // the formats; frames can flow only after it.
  if ((code = avfilter_link(source_, 0, deinterlace, 0)) < 0 || (code = avfilter_link(deinterlace, 0, sink_, 0)) < 0 ||
      (code = avfilter_graph_config(graph_, nullptr)) < 0) {
    return av_failure("", "cannot set up the deinterlacer", code);
  }
  width_ = first.width;
  height_ = first.height;
  format_ = first.format;
  return success();
}

Status Deinterlacer::push(FramePtr picture) {
  if (graph_ == nullptr) NORVIX_TRY(start(*picture));
  if (picture->width != width_ || picture->height != height_ || picture->format != format_) {
    return make_error("the pictures change size or format midway, which the deinterlacer does not follow");
  }
  // With KEEP_REF the source makes its own reference instead of taking over the one in `picture`,
  // which is released when push returns.
  const int code = av_buffersrc_add_frame_flags(source_, picture.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
  if (code < 0) return av_failure("", "the deinterlacer refused a picture", code);
  return success();
}

Status Deinterlacer::finish() {
  if (graph_ == nullptr) return success();
  // A null frame marks the end of the stream: bwdif then stops waiting for a following neighbour.
  const int code = av_buffersrc_add_frame_flags(source_, nullptr, 0);
  if (code < 0) return av_failure("", "cannot end the deinterlacer's run", code);
  return success();
}

Result<FramePtr> Deinterlacer::take() {
  if (graph_ == nullptr) return FramePtr();
  FramePtr out(av_frame_alloc());
  if (!out) return make_error("out of memory");
  const int code = av_buffersink_get_frame(sink_, out.get());
  // EAGAIN means more input is needed, EOF that everything is out; both give an empty pointer, so
  // a caller tells them apart only by whether it has called finish.
  if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return FramePtr();
  if (code < 0) return av_failure("", "the deinterlacer failed", code);
  return out;
}

}  // namespace norvix::media
