/*
 * Frees libav's packets, frames and codec contexts through the smart pointers' deleters, and opens
 * a decoder from a stream's stored parameters. The context is owned from its allocation on, so an
 * early return from open_decoder frees it.
 */
#include "media/av_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/av_status.h"

namespace norvix::media {

void PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void CodecFree::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }

Result<CodecPtr> open_decoder(const AVStream* stream, const std::string& file) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr)
    return Error{file, -1,
                 std::string("this libavcodec has no decoder for ") + avcodec_get_name(stream->codecpar->codec_id)};
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) return make_error("out of memory");
  int code = avcodec_parameters_to_context(context.get(), stream->codecpar);
  if (code < 0) return av_failure(file, "cannot set up the decoder", code);
  // Tells the decoder the unit of the packets' time stamps, which the codec parameters do not
  // carry.
  context->pkt_timebase = stream->time_base;
  // 0 lets libavcodec choose the thread count; it has to be set before avcodec_open2.
  context->thread_count = 0;
  code = avcodec_open2(context.get(), codec, nullptr);
  if (code < 0) return av_failure(file, std::string("cannot start the ") + codec->name + " decoder", code);
  return context;
}

}  // namespace norvix::media
