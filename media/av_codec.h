#pragma once
// Owners of libav's packets, frames and codec contexts, and the opening of a stream's decoder:
// what the video and the audio side of a title share.

#include <memory>
#include <string>

#include "platform/result.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace norvix::media {

struct PacketFree {
  void operator()(AVPacket* packet) const;
};
struct FrameFree {
  void operator()(AVFrame* frame) const;
};
struct CodecFree {
  void operator()(AVCodecContext* context) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// The decoder of `stream`, open; failures name `file`.
Result<CodecPtr> open_decoder(const AVStream* stream, const std::string& file);

}  // namespace norvix::media
