// LZW of subtitle pictures against giflib, in process, on the same pixels: compression
// (GifPictureEncoder vs EGifPutLine, row by row) and decompression (GifPictureDecoder vs
// DGifGetLine) of the same code stream. Counters: pixels per second and the size of the
// picture's image data (minimum code size byte, sub-blocks, terminator).
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "source/gif/gif_picture_coders.h"
#include "platform/file.h"
#include "source/common/multi_file_stream.h"
#include "source/common/subpicture_source.h"

namespace {
namespace platform = norvix::platform;
using norvix::SubpictureImage;

// Times two pairs of LZW coders on the same four made-up pictures and checks what each decoder
// gives back against the source pixels. Pictures are generated once with fixed seeds. The encoder
// benchmarks take them straight from pictures(); the decoder benchmarks take the code stream that
// encoded() makes from them with our encoder, which giflib gets wrapped in a small GIF by
// gif_file(). A benchmark's argument is an index into both lists, so they must keep the same
// order. The generator here drops its low eight bits because the low bits of such a sequence
// repeat quickly: the lowest one merely alternates.
uint32_t next_random(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// Lines of glyph-like strokes (1) with an outline (2) and some anti-aliasing (3) on a
// transparent background (0), as subtitle pictures are.
void draw_text(std::vector<uint8_t>* pixels, int width, int top, int bottom, uint32_t seed) {
  auto at = [&](int x, int y) -> uint8_t& { return (*pixels)[static_cast<size_t>(y) * width + x]; };
  // The widest glyph has 19 columns, so with x + 20 < width its last column is at most width - 3
  // and the strokes stay inside the row.
  for (int x = 8; x + 20 < width;) {
    int glyph = 8 + static_cast<int>(next_random(&seed) % 12);
    int kind = static_cast<int>(next_random(&seed) % 5);
    if (kind == 4) {  // a space
      x += glyph;
      continue;
    }
    // Strokes keep two rows away from the top and bottom of the band, which leaves room for the
    // outline added below.
    for (int y = top + 2; y < bottom - 2; ++y) {
      int row = y - top;
      for (int dx = 0; dx < glyph; ++dx) {
        bool stem = dx < 3 || (kind == 1 && dx >= glyph - 3);
        // Kinds 2 and 3 get bars where the row modulo half the band's height is below 3. For a
        // band from 4 to 48 the half is 22, so the bars are at row 2 (rows 0 and 1 are skipped by
        // the loop) and at rows 22 to 24.
        bool bar = kind >= 2 && (row % ((bottom - top) / 2) < 3);
        bool round =
            kind == 3 &&
            ((dx - glyph / 2) * (dx - glyph / 2) + (row - (bottom - top) / 2) * (row - (bottom - top) / 2) < glyph * 3);
        if (stem || bar || round) at(x + dx, y) = 1;
      }
    }
    // Three empty columns follow a glyph. The outline reaches two columns out from each side, so
    // the outlines of neighbouring glyphs can meet there.
    x += glyph + 3;
  }
  std::vector<uint8_t> body = *pixels;
  for (int y = top; y < bottom; ++y) {
    for (int x = 1; x + 1 < width; ++x) {
      // Strokes, and anything drawn before this call, stay as they are; transparent pixels alone
      // can become outline.
      if (body[static_cast<size_t>(y) * width + x] != 0) continue;
      bool near = false;
      for (int dy = -2; dy <= 2 && !near; ++dy) {
        for (int dx = -2; dx <= 2 && !near; ++dx) {
          int ny = y + dy;
          // A pixel is near if a stroke lies in the 5 x 5 square around it. Rows outside the band
          // are left out, so one text line gets no outline from another.
          near = ny >= top && ny < bottom && body[static_cast<size_t>(ny) * width + x + dx] == 1;
        }
      }
      if (near) at(x, y) = next_random(&seed) % 6 == 0 ? 3 : 2;
    }
  }
}

// One test picture: width * height palette indexes from 0 to 3, row by row from the top. The name
// also goes into a scratch file name, so it must be valid there and differ between pictures.
struct Picture {
  const char* name;
  int width;
  int height;
  std::vector<uint8_t> pixels;
};

// The cases differ in how well they compress: a small text picture, a whole frame that is mostly
// transparent, a box of long runs with a border four pixels wide, and random values with hardly
// any repetition to find.
std::vector<Picture> make_pictures() {
  std::vector<Picture> out;
  {
    Picture p{"text_720x100", 720, 100, std::vector<uint8_t>(720 * 100, 0)};
    draw_text(&p.pixels, p.width, 4, 48, 1);
    draw_text(&p.pixels, p.width, 52, 96, 2);
    out.push_back(std::move(p));
  }
  {
    Picture p{"frame_720x576", 720, 576, std::vector<uint8_t>(720 * 576, 0)};
    draw_text(&p.pixels, p.width, 470, 514, 3);
    draw_text(&p.pixels, p.width, 520, 564, 4);
    out.push_back(std::move(p));
  }
  {
    Picture p{"box_360x110", 360, 110, std::vector<uint8_t>(360 * 110, 1)};
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (x < 4 || y < 4 || x >= p.width - 4 || y >= p.height - 4) p.pixels[static_cast<size_t>(y) * p.width + x] = 2;
      }
    }
    out.push_back(std::move(p));
  }
  {
    Picture p{"noise_600x120", 600, 120, std::vector<uint8_t>(600 * 120)};
    uint32_t seed = 9;
    for (uint8_t& v : p.pixels) v = static_cast<uint8_t>(next_random(&seed) & 3);
    out.push_back(std::move(p));
  }
  return out;
}

// Built on first use and kept until exit, so references into the list stay valid. Being local to
// the function, it is also ready when each_picture() asks for it during static initialisation.
const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = make_pictures();
  return all;
}

SubpictureImage image_of(const Picture& p) {
  SubpictureImage image;
  image.right = p.width;
  image.bottom = p.height;
  image.pixels = p.pixels;
  return image;
}

std::string scratch(const std::string& name) {
  const char* dir = std::getenv("NORVIX_BENCH_DIR");
  return (std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / name)
      .string();
}

// ---- giflib

struct MemorySink {
  std::vector<uint8_t> bytes;
};
// giflib takes a returned count other than the length as a failed write, so the whole length is
// reported after appending.
int write_memory(GifFileType* gif, const GifByteType* data, int length) {
  auto* sink = static_cast<MemorySink*>(gif->UserData);
  sink->bytes.insert(sink->bytes.end(), data, data + length);
  return length;
}

// Borrows the bytes, which must outlive the read; `next` is the offset of the first byte not yet
// handed out.
struct MemorySource {
  const std::vector<uint8_t>* bytes;
  size_t next = 0;
};
int read_memory(GifFileType* gif, GifByteType* data, int length) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  // `next` stays at or below the size, so the subtraction cannot wrap. At the end of the bytes the
  // count comes out short or 0, which giflib takes as a failed read.
  size_t n = std::min<size_t>(static_cast<size_t>(length), source->bytes->size() - source->next);
  std::copy_n(source->bytes->data() + source->next, n, data);
  source->next += n;
  return static_cast<int>(n);
}

// The caller owns the map and frees it with GifFreeMapObject. giflib wants a power of two as the
// number of colours; four cover the pixel values 0 to 3.
ColorMapObject* four_colours() {
  GifColorType colours[4] = {{0, 0, 0}, {255, 255, 255}, {128, 0, 0}, {0, 0, 255}};
  return GifMakeMapObject(4, colours);
}

// giflib's compression of the picture; returns the size of its image data.
size_t giflib_encode(const Picture& p, MemorySink* sink) {
  // clear() keeps the vector's capacity, so the room reserved before the timed loop serves each
  // iteration.
  sink->bytes.clear();
  int error = 0;
  GifFileType* gif = EGifOpen(sink, write_memory, &error);
  ColorMapObject* map = four_colours();
  EGifPutScreenDesc(gif, p.width, p.height, 2, 0, nullptr);
  EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, map);
  const size_t before = sink->bytes.size() - 12;  // the local table is part of the descriptor
  for (int y = 0; y < p.height; ++y) {
    EGifPutLine(gif, const_cast<GifPixelType*>(p.pixels.data()) + static_cast<size_t>(y) * p.width, p.width);
  }
  // Taken before the file is closed, because closing appends the GIF trailer, which is no part of
  // the image data.
  const size_t after = sink->bytes.size();
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return after - before;
}

// A whole GIF around image data: header, screen, descriptor with a local table, data, trailer.
std::vector<uint8_t> gif_file(const Picture& p, const std::vector<uint8_t>& image_data) {
  // Sizes are stored low byte first: a width of 720 (0x02D0) becomes 0xD0, 0x02.
  std::vector<uint8_t> f = {'G',
                            'I',
                            'F',
                            '8',
                            '9',
                            'a',
                            static_cast<uint8_t>(p.width),
                            static_cast<uint8_t>(p.width >> 8),
                            static_cast<uint8_t>(p.height),
                            static_cast<uint8_t>(p.height >> 8),
                            0x00,
                            0,
                            0,
                            0x2C,
                            0,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(p.width),
                            static_cast<uint8_t>(p.width >> 8),
                            static_cast<uint8_t>(p.height),
                            static_cast<uint8_t>(p.height >> 8),
                            0x81};
  // The 0x81 above announces a local table of four colours, so exactly 12 bytes must come before
  // the image data. Their values do not matter, since the decoded indexes are compared and not
  // colours.
  for (int i = 0; i < 12; ++i) f.push_back(static_cast<uint8_t>(i * 20));
  f.insert(f.end(), image_data.begin(), image_data.end());
  f.push_back(0x3B);
  return f;
}

// `out` must already hold width * height bytes. The first failing call ends the decoding, and the
// file is closed on success and failure alike.
bool giflib_decode(const std::vector<uint8_t>& file, int width, int height, std::vector<uint8_t>* out) {
  MemorySource source{&file};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, read_memory, &error);
  if (gif == nullptr) return false;
  GifRecordType type;
  bool ok =
      DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK;
  for (int y = 0; ok && y < height; ++y) {
    ok = DGifGetLine(gif, out->data() + static_cast<size_t>(y) * width, width) == GIF_OK;
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// ---- ours

// GifPictureEncoder's image data (with the minimum code size byte before it, as the container
// writes it) into `file`, from its start; returns its size.
size_t our_encode(platform::File& file, const SubpictureImage& image) {
  // The same file is written over on each call and is not cut, so a longer earlier stream may
  // leave bytes behind the new one. The returned position, not the length of the file, tells the
  // size.
  file.seek(0, platform::SeekOrigin::kBegin);
  file.put_char(norvix::kGifMinCodeSize);
  {
    norvix::GifPictureEncoder encoder(file, image);
    if (!encoder.encode()) std::abort();
  }
  return static_cast<size_t>(file.tell());
}

std::vector<uint8_t> read_whole(const std::string& path, size_t size) {
  platform::File file;
  std::vector<uint8_t> bytes(size);
  if (!file.open_read(path) || file.read(bytes.data(), size) != static_cast<int64_t>(size)) std::abort();
  return bytes;
}

// The code stream of each picture as our encoder writes it, in a file of its own.
struct Encoded {
  std::string path;
  std::vector<uint8_t> image_data;
};
const Encoded& encoded(size_t index) {
  // All pictures are encoded on the first call, in the order of pictures(). The decoder benchmarks
  // call this before their loops, so the encoding is not timed.
  static std::vector<Encoded> all = [] {
    std::vector<Encoded> out;
    for (const Picture& p : pictures()) {
      Encoded e{scratch(std::string("lzw_bench_") + p.name + ".bin"), {}};
      platform::File file;
      if (!file.create_write(e.path)) std::abort();
      size_t size = our_encode(file, image_of(p));
      file.close();
      e.image_data = read_whole(e.path, size);
      out.push_back(std::move(e));
    }
    return out;
  }();
  return all[index];
}

void set_counters(benchmark::State& state, const Picture& p, size_t image_data_size) {
  // Items are pixels: one iteration of the 720 x 100 picture counts 72,000.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * p.width * p.height);
  state.counters["image_data_bytes"] = static_cast<double>(image_data_size);
  state.SetLabel(p.name);
}

void BM_EncodeNorvix(benchmark::State& state) {
  const Picture& p = pictures()[static_cast<size_t>(state.range(0))];
  SubpictureImage image = image_of(p);
  platform::File file;
  if (!file.create_write(scratch("lzw_bench_out.bin"))) std::abort();
  size_t size = 0;
  for (auto _ : state) {
    size = our_encode(file, image);
    benchmark::ClobberMemory();
  }
  set_counters(state, p, size);
}

void BM_EncodeGiflib(benchmark::State& state) {
  const Picture& p = pictures()[static_cast<size_t>(state.range(0))];
  MemorySink sink;
  // Reserved ahead so that growing the buffer is not part of the time; for 72,000 pixels this is
  // 145,024 bytes.
  sink.bytes.reserve(p.pixels.size() * 2 + 1024);
  size_t size = 0;
  for (auto _ : state) {
    size = giflib_encode(p, &sink);
    benchmark::ClobberMemory();
  }
  set_counters(state, p, size);
}

void BM_DecodeNorvix(benchmark::State& state) {
  const size_t index = static_cast<size_t>(state.range(0));
  const Picture& p = pictures()[index];
  const Encoded& e = encoded(index);
  norvix::MultiFileStream stream;
  if (!stream.add_file(e.path)) std::abort();
  SubpictureImage image = image_of(p);
  for (auto _ : state) {
    // Each iteration starts again at the first byte, the minimum code size, which has to be read
    // before the decoder takes the codes behind it.
    stream.seek(0, 0);
    int min_code_size = stream.get_byte();
    norvix::GifPictureDecoder decoder(stream, image);
    (void)decoder.decompress(min_code_size);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  if (image.pixels != p.pixels) state.SkipWithError("our decoder gave other pixels");
  set_counters(state, p, e.image_data.size());
}

void BM_DecodeGiflib(benchmark::State& state) {
  const size_t index = static_cast<size_t>(state.range(0));
  const Picture& p = pictures()[index];
  const Encoded& e = encoded(index);
  const std::vector<uint8_t> file = gif_file(p, e.image_data);
  std::vector<uint8_t> out(p.pixels.size());
  for (auto _ : state) {
    if (!giflib_decode(file, p.width, p.height, &out)) state.SkipWithError("giflib refused the stream");
    benchmark::DoNotOptimize(out.data());
  }
  // Compared after the loop, so the check costs no measured time; it sees the pixels of the last
  // iteration.
  if (out != p.pixels) state.SkipWithError("giflib gave other pixels");
  set_counters(state, p, e.image_data.size());
}

// Registers one run per picture, with the picture's index as the argument that the benchmarks read
// through state.range(0).
void each_picture(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < pictures().size(); ++i) b->Arg(static_cast<int64_t>(i));
}

}  // namespace

BENCHMARK(BM_EncodeNorvix)->Apply(each_picture);
BENCHMARK(BM_EncodeGiflib)->Apply(each_picture);
BENCHMARK(BM_DecodeNorvix)->Apply(each_picture);
BENCHMARK(BM_DecodeGiflib)->Apply(each_picture);
BENCHMARK_MAIN();
