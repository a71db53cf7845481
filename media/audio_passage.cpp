/*
 * Carries one audio track into the output container in a way chosen once by open: packets copied
 * as they are, DVD LPCM unpacked to plain PCM, or audio decoded and encoded again as AAC. Packets
 * are queued with their cell number; pass takes them from the front, places them on the output's
 * timeline, drops those outside the window and hands the others on. open has to succeed first, and
 * the pass with final set comes last, because it empties the queue and ends the AAC encoder.
 */
#include "media/audio_passage.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "media/av_status.h"

namespace norvix::media {
namespace {
// Placed packets are stamped in this unit on all three ways; only the AAC encoder's side counts in
// samples instead.
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};
constexpr int kAacBitRate = 192000;
}  // namespace

// The audio decoded, its samples converted to the encoder's format and cut into the encoder's
// frames, and encoded to AAC; the samples run on from where the first packet was placed.
class AacTranscoder {
 public:
  // These two are raw handles that no smart pointer frees. Either can still be null, when open
  // failed early or no frame was ever decoded.
  ~AacTranscoder() {
    swr_free(&resampler_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
  }

  // The encoder takes the decoder's sample rate and channel layout. The resampler is not made here
  // but in convert, which knows the format of a real decoded frame.
  Status open(const AVStream* input, AVStream* stream, const OutputContainer& output, const std::string& file) {
    file_ = file;
    stream_ = stream;
    Result<CodecPtr> decoder = open_decoder(input, file_);
    if (!decoder) return decoder.error();
    decoder_ = std::move(*decoder);
    decoder_->pkt_timebase = kTickBase;  // the packets come with their placed times
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return make_error("this libavcodec has no AAC encoder");
    encoder_.reset(avcodec_alloc_context3(aac));
    if (!encoder_) return make_error("out of memory");
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = decoder_->sample_rate;
    encoder_->bit_rate = kAacBitRate;
    int code = av_channel_layout_copy(&encoder_->ch_layout, &decoder_->ch_layout);
    if (code < 0) return make_error("out of memory");
    // One unit is one sample, so a chunk's time advances by exactly its sample count and no
    // rounding builds up.
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    // Containers that keep the codec's setup data in their header need it apart from the packets,
    // and the encoder reads this flag only while it is being opened.
    if (output.wants_global_header()) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(encoder_.get(), aac, nullptr);
    if (code < 0) return av_failure(file_, "cannot start the AAC encoder", code);
    // This has to follow avcodec_open2, which fills in the setup data copied here and the
    // frame_size used for the FIFO below.
    code = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (code < 0) return av_failure(file_, "cannot set up the audio stream", code);
    stream_->time_base = encoder_->time_base;
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, encoder_->ch_layout.nb_channels, encoder_->frame_size);
    decoded_.reset(av_frame_alloc());
    chunk_.reset(av_frame_alloc());
    out_packet_.reset(av_packet_alloc());
    if (fifo_ == nullptr || !decoded_ || !chunk_ || !out_packet_) return make_error("out of memory");
    return success();
  }

  // A packet stamped in ticks on the output's timeline.
  Status transcode(AVPacket* packet, OutputContainer& output) {
    // One packet can give no frame, one or several, so the loop below receives until the decoder
    // asks for more input.
    int code = avcodec_send_packet(decoder_.get(), packet);
    // A damaged frame is skipped, as a player skips it.
    if (code < 0 && code != AVERROR_INVALIDDATA) return av_failure(file_, "cannot decode the audio", code);
    for (;;) {
      code = avcodec_receive_frame(decoder_.get(), decoded_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
      if (code < 0) return av_failure(file_, "cannot decode the audio", code);
      Status converted = convert(decoded_.get());
      av_frame_unref(decoded_.get());
      NORVIX_TRY(converted);
      // Fewer samples than one encoder frame stay in the FIFO and are joined by those of the next
      // packet.
      NORVIX_TRY(encode_chunks(output, false));
    }
  }

  // Encodes the samples still waiting and what the encoder holds.
  Status drain(OutputContainer& output) {
    // The order matters: the null frame sent next puts the encoder into draining, after which it
    // accepts no more samples.
    NORVIX_TRY(encode_chunks(output, true));
    return send(nullptr, output);
  }

 private:
  Status convert(AVFrame* frame) {
    // Made once, from the first decoded frame, and kept for the whole track; next_pts_ is set at
    // the same moment and from then on moves only by samples encoded.
    if (resampler_ == nullptr) {
      int code = swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                                     &frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                     0, nullptr);
      if (code < 0 || swr_init(resampler_) < 0) return make_error("cannot convert the audio samples");
      // The first samples start where their packet was placed.
      next_pts_ = frame->pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(frame->pts, kTickBase, encoder_->time_base);
    }
    uint8_t** planes = nullptr;
    // An upper bound that includes samples the resampler still holds, so swr_convert may return
    // fewer; only the number it made is stored.
    const int room = swr_get_out_samples(resampler_, frame->nb_samples);
    if (av_samples_alloc_array_and_samples(&planes, nullptr, encoder_->ch_layout.nb_channels, room,
                                           encoder_->sample_fmt, 0) < 0) {
      return make_error("out of memory");
    }
    const int made =
        swr_convert(resampler_, planes, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    const int stored = made > 0 ? av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), made) : 0;
    // The planes share one block that starts at planes[0]. It is freed before the pointer array,
    // which holds its only address, and before the error test, so a failure does not leak it.
    av_freep(&planes[0]);
    av_freep(&planes);
    if (made < 0 || stored < made) return make_error("cannot convert the audio samples");
    return success();
  }

  // With a frame size of 1024 and 2500 samples waiting, a normal call encodes two chunks and
  // leaves 452. With final set those 452 go out as a short chunk, which the encoder accepts only
  // as its last.
  Status encode_chunks(OutputContainer& output, bool final) {
    const int size = encoder_->frame_size;
    while (av_audio_fifo_size(fifo_) >= size || (final && av_audio_fifo_size(fifo_) > 0)) {
      const int samples = std::min(size, av_audio_fifo_size(fifo_));
      // The encoder may still hold a reference to the chunk sent before, so each chunk gets a new
      // buffer instead of overwriting the old one.
      av_frame_unref(chunk_.get());
      chunk_->nb_samples = samples;
      chunk_->format = encoder_->sample_fmt;
      chunk_->sample_rate = encoder_->sample_rate;
      // av_frame_get_buffer sizes the planes from the sample count, format and layout, so all
      // three are set before it is called.
      if (av_channel_layout_copy(&chunk_->ch_layout, &encoder_->ch_layout) < 0 ||
          av_frame_get_buffer(chunk_.get(), 0) < 0) {
        return make_error("out of memory");
      }
      av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->data), samples);
      chunk_->pts = next_pts_;
      next_pts_ += samples;
      NORVIX_TRY(send(chunk_.get(), output));
    }
    return success();
  }

  // A null frame starts the draining. The encoder delays its output, so packets received here may
  // belong to samples of earlier calls; the loop ends with EAGAIN in normal use and with EOF when
  // drained.
  Status send(AVFrame* frame, OutputContainer& output) {
    int code = avcodec_send_frame(encoder_.get(), frame);
    if (code < 0) return av_failure(file_, "the AAC encoder refused the samples", code);
    for (;;) {
      code = avcodec_receive_packet(encoder_.get(), out_packet_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
      if (code < 0) return av_failure(file_, "the AAC encoder failed", code);
      // The stamps count samples, so the encoder's time base goes along with the packet. The
      // status is kept until the packet is released.
      Status written = output.write(out_packet_.get(), stream_, encoder_->time_base.num, encoder_->time_base.den);
      av_packet_unref(out_packet_.get());
      NORVIX_TRY(written);
    }
  }

  std::string file_;
  AVStream* stream_ = nullptr;
  CodecPtr decoder_;
  CodecPtr encoder_;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  FramePtr decoded_;
  FramePtr chunk_;
  PacketPtr out_packet_;
  int64_t next_pts_ = 0;
};

// DVD LPCM decoded to its samples, which go out unchanged as little-endian PCM: 16-bit as
// 16-bit, 20- and 24-bit (which libavcodec gives in the top bits of 32) as 24-bit. Each packet
// keeps its time and duration.
class PcmUnwrapper {
 public:
  Status open(const AVStream* input, AVStream* stream, const std::string& file) {
    file_ = file;
    stream_ = stream;
    Result<CodecPtr> decoder = open_decoder(input, file_);
    if (!decoder) return decoder.error();
    decoder_ = std::move(*decoder);
    wide_ = decoder_->sample_fmt == AV_SAMPLE_FMT_S32;
    if (!wide_ && decoder_->sample_fmt != AV_SAMPLE_FMT_S16) return Error{file_, -1, "LPCM of an unknown sample form"};
    // No encoder fills in the stream's parameters on this way, so they are set by hand from what
    // the decoder reports.
    AVCodecParameters* p = stream_->codecpar;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = wide_ ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE;
    p->codec_tag = 0;
    p->sample_rate = decoder_->sample_rate;
    if (av_channel_layout_copy(&p->ch_layout, &decoder_->ch_layout) < 0) return make_error("out of memory");
    p->bits_per_coded_sample = wide_ ? kWideBytes * 8 : kNarrowBytes * 8;
    // The bytes of one sample over all channels: stereo at 24 bits gives 2 * 3 = 6.
    p->block_align = p->ch_layout.nb_channels * (wide_ ? kWideBytes : kNarrowBytes);
    stream_->time_base = kTickBase;
    decoded_.reset(av_frame_alloc());
    out_.reset(av_packet_alloc());
    if (!decoded_ || !out_) return make_error("out of memory");
    return success();
  }

  const char* codec_name() const { return avcodec_get_name(stream_->codecpar->codec_id); }

  // A packet stamped in ticks on the output's timeline.
  Status unwrap(AVPacket* packet, OutputContainer& output) {
    int code = avcodec_send_packet(decoder_.get(), packet);
    if (code < 0 && code != AVERROR_INVALIDDATA) return av_failure(file_, "cannot read the LPCM audio", code);
    // The first frame takes the packet's time, and any further frame from the same packet starts
    // where the one before ended.
    int64_t pts = packet->pts;
    for (;;) {
      code = avcodec_receive_frame(decoder_.get(), decoded_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
      if (code < 0) return av_failure(file_, "cannot read the LPCM audio", code);
      // Both accepted formats are interleaved, so data[0] holds the values of all channels: 480
      // stereo samples are 960 values, or 2880 bytes at 24 bits.
      const int64_t samples = static_cast<int64_t>(decoded_->nb_samples) * decoded_->ch_layout.nb_channels;
      const int bytes = static_cast<int>(samples * (wide_ ? kWideBytes : kNarrowBytes));
      if (av_new_packet(out_.get(), bytes) < 0) return make_error("out of memory");
      uint8_t* to = out_->data;
      if (wide_) {
        const auto* from = reinterpret_cast<const int32_t*>(decoded_->data[0]);
        for (int64_t i = 0; i < samples; ++i, to += kWideBytes) {
          // Drops the unused low byte: 0x12345600 becomes 0x123456 and is stored as 56 34 12.
          // Writing byte by byte gives little-endian output on any machine.
          const auto value = static_cast<uint32_t>(from[i]) >> 8;
          to[0] = static_cast<uint8_t>(value);
          to[1] = static_cast<uint8_t>(value >> 8);
          to[2] = static_cast<uint8_t>(value >> 16);
        }
      } else {
        const auto* from = reinterpret_cast<const int16_t*>(decoded_->data[0]);
        for (int64_t i = 0; i < samples; ++i, to += kNarrowBytes) {
          const auto value = static_cast<uint16_t>(from[i]);
          to[0] = static_cast<uint8_t>(value);
          to[1] = static_cast<uint8_t>(value >> 8);
        }
      }
      const int64_t duration = av_rescale_q(decoded_->nb_samples, AVRational{1, decoded_->sample_rate}, kTickBase);
      out_->pts = pts;
      out_->dts = pts;
      out_->duration = duration;
      pts += duration;
      av_frame_unref(decoded_.get());
      Status written = output.write(out_.get(), stream_, kTickBase.num, kTickBase.den);
      av_packet_unref(out_.get());
      NORVIX_TRY(written);
    }
  }

 private:
  static constexpr int kNarrowBytes = 2;
  static constexpr int kWideBytes = 3;
  std::string file_;
  AVStream* stream_ = nullptr;
  CodecPtr decoder_;
  FramePtr decoded_;
  PacketPtr out_;
  // Set once in open, together with the codec id; unwrap relies on it for both the type it reads
  // and the bytes it writes per value.
  bool wide_ = false;
};

// Tells pass that there is no earlier packet from which a missing time stamp could be worked out.
AudioPassage::AudioPassage() : last_input_pts_(AV_NOPTS_VALUE) {}
// Defaulted here, where AacTranscoder and PcmUnwrapper are complete types, as deleting them
// through a unique_ptr requires.
AudioPassage::~AudioPassage() = default;

// Changes one bit and leaves the stream's other disposition flags alone. It needs the stream that
// open adds.
void AudioPassage::set_default(bool is_default) {
  if (is_default) {
    stream_->disposition |= AV_DISPOSITION_DEFAULT;
  } else {
    stream_->disposition &= ~AV_DISPOSITION_DEFAULT;
  }
}

// Tries the way that changes the audio least first. pass later recognises the choice by pcm_ and
// transcoder_, which both stay null when packets are copied.
Status AudioPassage::open(AVStream* input, OutputContainer& output, const AudioTrackNames& names,
                          const std::string& file, bool lpcm_as_pcm) {
  input_ = input;
  file_ = file;
  language_ = names.language;
  stream_ = output.add_stream();
  if (stream_ == nullptr) return make_error("out of memory");
  if (!names.language.empty()) av_dict_set(&stream_->metadata, "language", names.language.c_str(), 0);
  if (!names.title.empty()) av_dict_set(&stream_->metadata, "title", names.title.c_str(), 0);
  if (output.takes(input->codecpar->codec_id)) {
    const int code = avcodec_parameters_copy(stream_->codecpar, input->codecpar);
    if (code < 0) return av_failure(file, "cannot copy the audio stream's parameters", code);
    // The tag belongs to the input's container; 0 lets the output's muxer choose its own.
    stream_->codecpar->codec_tag = 0;
    stream_->time_base = kTickBase;
    codec_name_ = avcodec_get_name(input->codecpar->codec_id);
    return success();
  }
  // Both sample widths must be acceptable, because which one is needed is known only once
  // PcmUnwrapper has opened the decoder.
  if (lpcm_as_pcm && input->codecpar->codec_id == AV_CODEC_ID_PCM_DVD && output.takes(AV_CODEC_ID_PCM_S24LE) &&
      output.takes(AV_CODEC_ID_PCM_S16LE)) {
    pcm_ = std::make_unique<PcmUnwrapper>();
    NORVIX_TRY(pcm_->open(input_, stream_, file_));
    codec_name_ = pcm_->codec_name();
    return success();
  }
  transcoder_ = std::make_unique<AacTranscoder>();
  NORVIX_TRY(transcoder_->open(input_, stream_, output, file_));
  codec_name_ = "aac";
  return success();
}

// The clone has its own time fields and a reference to the data, so the caller can reuse its
// packet and pass can restamp this one.
Status AudioPassage::queue(const AVPacket* packet, int cell) {
  PacketPtr held(av_packet_clone(packet));
  if (!held) return make_error("out of memory");
  waiting_.push_back({std::move(held), cell});
  return success();
}

// Success also means "not yet": a packet that cannot be decided stays at the front with those
// behind it, and the next call resumes there. With final set nothing waits and the queue is
// emptied.
Status AudioPassage::pass(CellTimeline& timeline, OutputContainer& output, bool final, int64_t frames,
                          const AudioWindow& window) {
  // A packet's time can depend on the packet after it (below): the last one waits for it.
  while (waiting_.size() > (final ? 0u : 1u)) {
    Waiting& next = waiting_.front();
    AVPacket* packet = next.packet.get();
    if (packet->pts == AV_NOPTS_VALUE) {
      // Between stamped packets a packet follows the one before.
      packet->pts = last_input_pts_ == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : last_input_pts_ + last_input_duration_;
    }
    // No stamped packet has been placed so far, so this one has no time to go by and is dropped.
    if (packet->pts == AV_NOPTS_VALUE) {
      waiting_.pop_front();
      continue;
    }
    // A frame that begins in the last bytes of a PES packet, too few to hold its header, gets
    // from libavformat's parser the time stamp of the next PES packet, which belongs to the
    // frame after it: the two carry one stamp, and the first of them starts one frame earlier.
    if (waiting_.size() > 1) {
      const Waiting& after = waiting_[1];
      // With both stamped 90000 and a duration of 2880, the first becomes 87120. The change stays
      // if the packet has to wait; the stamps then differ, so the next call does not subtract
      // again.
      if (after.cell == next.cell && after.packet->pts == packet->pts) packet->pts -= packet->duration;
    }
    const int64_t pts = av_rescale_q(packet->pts, input_->time_base, kTickBase);
    if (!timeline.placed(next.cell)) {
      // A closed window takes nothing from a cell that has no place yet. The packet is dropped,
      // and last_seen_ jumps beyond every real time.
      if (window.closed) {
        last_seen_ = std::numeric_limits<int64_t>::max();
        waiting_.pop_front();
        continue;
      }
      // A later call may find the cell placed, so the packet waits; in the final pass there is no
      // later call, and the cell is placed now.
      if (!final) return success();
      timeline.place_after_end(next.cell, pts, frames);
    }
    const int64_t placed = timeline.place(next.cell, pts);
    // Waits while the window's start is unknown and the packet is at or after the floor, or while
    // it is at or after the hold. Below the floor with no start it goes on, to be dropped further
    // down.
    if (!final && ((!window.from && placed >= window.floor) || placed >= window.hold)) return success();
    // Counts dropped packets too: it tells how far the track has been read, not how far it has
    // been written.
    last_seen_ = std::max(last_seen_, placed);
    last_input_pts_ = packet->pts;
    last_input_duration_ = packet->duration;
    const int64_t duration = av_rescale_q(packet->duration, input_->time_base, kTickBase);
    // The packet is moved out before pop_front destroys the queue entry that next refers to.
    PacketPtr owned = std::move(next.packet);
    waiting_.pop_front();
    // Before the first picture there is no video to go with it; and where a cell's audio
    // outlasts its pictures, the next cell's audio starts with the next cell's pictures
    // still, and what would run back in time is left out.
    if (!window.from || placed < *window.from || placed >= window.to) continue;
    // Output time 0 is the window's start. Times must strictly rise: after a packet at 5000, one
    // at 5000 or 4000 is left out.
    const int64_t at = placed - *window.from;
    if (at <= last_placed_) continue;
    last_placed_ = at;
    owned->pts = at;
    // Audio is decoded in the order it is played, so both stamps are equal.
    owned->dts = at;
    owned->duration = duration;
    // The byte position in the input means nothing in the output; -1 marks it as unknown.
    owned->pos = -1;
    end_ticks_ = std::max(end_ticks_, at + duration);
    if (pcm_) {
      NORVIX_TRY(pcm_->unwrap(owned.get(), output));
    } else if (transcoder_) {
      NORVIX_TRY(transcoder_->transcode(owned.get(), output));
    } else {
      NORVIX_TRY(output.write(owned.get(), stream_, kTickBase.num, kTickBase.den));
    }
  }
  // Only the AAC way holds samples back between packets; the other two have already written
  // everything they were given.
  if (final && transcoder_) return transcoder_->drain(output);
  return success();
}

}  // namespace norvix::media
