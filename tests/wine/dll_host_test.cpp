// Loads norvix.vdf as a host does and checks what the host sees: the registration, a bare
// instance, and the whole sequence of the 64-bit host (and the 32-bit one) from the handshake
// to the unload, with the frames it draws compared pixel by pixel and written out, so that the
// 32- and the 64-bit DLL can be compared with each other.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/filter_instance.h"
#include "host/script_call.h"
#include "norvix_version.h"
#include "source/matroska/matroska_source.h"
#include "source/dvd/dvd_title_source.h"
#include "tests/support/test_host.h"
#include "tests/wine/dos_path.h"
#include "tests/wine/expected_frames.h"

namespace {
using norvix::FilterInstance;
using norvix::FilterRecord;
using norvix::HostFunctions;
using norvix::HostModule;
using norvix::testing::dos_path;
using norvix::testing::test_host_functions;
using norvix::testing::test_host_state;
using norvix::testing::TestInstanceArea;

using norvix::testing::ModuleDeinitProc;
using norvix::testing::ModuleInitProc;

struct Arguments {
  std::string dll;
  std::string dvd;       // the sample title set
  std::string expected;  // what expected_subtitles.py wrote for it
  std::string work;      // emptied and filled by the test
  std::string frames;    // the frames drawn, one file each
  std::string mkv;       // Matroska files of the sample title (make-mkv-fixtures.sh)
} g_args;
const std::string& g_dll_path = g_args.dll;

// The instance as the DLL lays it out: this program is built by the same compiler for the same
// machine, so the offsets are the DLL's.
constexpr size_t kStringFields[] = {offsetof(FilterInstance, source_path), offsetof(FilterInstance, index_path),
                                    offsetof(FilterInstance, ifo_path), offsetof(FilterInstance, gif_path)};

template <typename T>
T field(const TestInstanceArea& area, size_t offset) {
  T value;
  std::memcpy(&value, area.bytes + offset, sizeof value);
  return value;
}

// The DLL and its two exports, found by name as the host finds them.
struct LoadedModule {
  HMODULE dll = nullptr;
  ModuleInitProc init = nullptr;
  ModuleDeinitProc deinit = nullptr;
};

void load_module(LoadedModule* m) {
  m->dll = LoadLibraryA(g_dll_path.c_str());
  ASSERT_NE(m->dll, nullptr) << "cannot load " << g_dll_path << ", error " << GetLastError();
  m->init =
      reinterpret_cast<ModuleInitProc>(reinterpret_cast<void*>(GetProcAddress(m->dll, "VirtualdubFilterModuleInit2")));
  m->deinit = reinterpret_cast<ModuleDeinitProc>(
      reinterpret_cast<void*>(GetProcAddress(m->dll, "VirtualdubFilterModuleDeinit")));
  ASSERT_NE(m->init, nullptr);
  ASSERT_NE(m->deinit, nullptr);
}

class LoadedDll : public ::testing::Test {
 protected:
  void SetUp() override {
    test_host_state() = {};
    LoadedModule m;
    load_module(&m);
    dll_ = m.dll;
    init_ = m.init;
    deinit_ = m.deinit;
    module_.instance_handle = dll_;
  }
  void TearDown() override {
    if (dll_ != nullptr) FreeLibrary(dll_);
  }

  HMODULE dll_ = nullptr;
  ModuleInitProc init_ = nullptr;
  ModuleDeinitProc deinit_ = nullptr;
  HostModule module_{};
};

TEST_F(LoadedDll, RegistersOneFilterAsTheHostExpects) {
  int version = 0, compatible = 0;
  ASSERT_EQ(init_(&module_, test_host_functions(), &version, &compatible), 0);
  EXPECT_EQ(version, 4);
  EXPECT_EQ(compatible, 4);
  const FilterRecord* record = test_host_state().registered;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(test_host_state().registered_size, sizeof(void*) == 4 ? 124 : 240);
  EXPECT_STREQ(record->name, NORVIX_FILTER_NAME);
  EXPECT_STREQ(record->description, "Adds subtitles from an unscrambled vob sequence.");
  EXPECT_STREQ(record->maker, "Tevrin");
  EXPECT_EQ(record->instance_size, sizeof(void*) == 4 ? 76 : static_cast<int>(sizeof(FilterInstance)));
  EXPECT_NE(record->init, nullptr);
  EXPECT_NE(record->deinit, nullptr);
  EXPECT_NE(record->run, nullptr);
  EXPECT_NE(record->param, nullptr);
  EXPECT_NE(record->config, nullptr);
  EXPECT_NE(record->string, nullptr);
  EXPECT_NE(record->start, nullptr);
  EXPECT_NE(record->end, nullptr);

  deinit_(&module_, test_host_functions());
  EXPECT_EQ(test_host_state().unregister_calls, 1);
  EXPECT_EQ(test_host_state().unregistered, &test_host_state());
}

// The version resource carries the project's version, as numbers and as text.
TEST_F(LoadedDll, TheVersionResourceNamesTheProjectVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(g_dll_path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(g_dll_path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(NORVIX_VERSION_MAJOR << 16 | NORVIX_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(NORVIX_VERSION_PATCH << 16 | NORVIX_VERSION_TWEAK));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    char* text = nullptr;
    const std::string key = std::string("\\StringFileInfo\\040904b0\\") + name;
    ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length)) << name;
    EXPECT_STREQ(text, NORVIX_VERSION_TEXT) << name;
  }
}

TEST_F(LoadedDll, ARefusedRegistrationReturnsOneAndWritesNothing) {
  test_host_state().refuse = true;
  int version = 1234, compatible = 5678;
  EXPECT_EQ(init_(&module_, test_host_functions(), &version, &compatible), 1);
  EXPECT_EQ(version, 1234);
  EXPECT_EQ(compatible, 5678);
}

TEST_F(LoadedDll, AnInstanceLivesAndEnds) {
  int version = 0, compatible = 0;
  ASSERT_EQ(init_(&module_, test_host_functions(), &version, &compatible), 0);
  const FilterRecord* record = test_host_state().registered;
  TestInstanceArea area(record);
  ASSERT_EQ(record->init(&area.activation, test_host_functions()), 0);

  // init made the four owned strings; the other fields stay zero.
  EXPECT_EQ(field<void*>(area, offsetof(FilterInstance, source)), nullptr);
  for (size_t at : kStringFields) EXPECT_NE(field<void*>(area, at), nullptr) << "string at " << at;
  EXPECT_EQ(field<int32_t>(area, offsetof(FilterInstance, time_offset_ms)), 0);

  char text[64];
  std::memset(text, 'x', sizeof text);
  record->string(&area.activation, test_host_functions(), text);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(record->start(&area.activation, test_host_functions()), 1);
  EXPECT_EQ(record->param(&area.activation, test_host_functions()), 0);
  EXPECT_EQ(record->end(&area.activation, test_host_functions()), 0);

  // Frames pass unchanged without a source.
  uint32_t pixels[4] = {1, 2, 3, 4};
  area.frame.data = pixels;
  area.frame.width = 2;
  area.frame.height = 2;
  area.frame.pitch = 8;
  area.state.source_frame_ms = 1000;
  EXPECT_EQ(record->run(&area.activation, test_host_functions()), 0);
  EXPECT_EQ(pixels[0], 1u);
  EXPECT_EQ(pixels[3], 4u);

  record->deinit(&area.activation, test_host_functions());
  for (size_t at : kStringFields) EXPECT_EQ(field<void*>(area, at), nullptr) << "string at " << at << " not freed";
  deinit_(&module_, test_host_functions());
}

// ---- the host's whole sequence

// The 64-bit host's own definition record is 248 bytes (the 32-bit one's 128): it copies that
// much of a longer registration and zero-fills the rest of a shorter one.
constexpr size_t kHostRecordSize = norvix::host_offset(128, 248);
constexpr int kHostVersion = 20;
constexpr int kHostCompatibleVersion = 4;
constexpr int kNewestCompatibleVersion = 17;  // the older host refuses a module that asks for more
constexpr uint8_t kUninitialised = 0xCD;      // the host's clone block is not zeroed
constexpr uint8_t kFreed = 0xDD;              // what freed instance memory holds afterwards

// The error function of the host throws its own exception; this host has none to throw, so a
// call ends the program with the message (and fails the test).
[[noreturn]] void host_except(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "the filter raised a host error: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::fflush(stderr);
  ExitProcess(4);
}
void host_except_out_of_memory() { host_except("out of memory"); }

const HostFunctions* sequence_host_functions() {
  static const HostFunctions functions = [] {
    HostFunctions f = *test_host_functions();
    f.except = host_except;
    f.except_out_of_memory = host_except_out_of_memory;
    return f;
  }();
  return &functions;
}

// One instance as the host keeps it: its block, its activation, its bitmap and frame state.
struct HostInstance {
  void* block = nullptr;
  norvix::FrameBitmap bitmap{};
  norvix::FrameState state{};
  norvix::FrameBitmap* outputs[1] = {&bitmap};
  norvix::FrameBitmap* const streams[1] = {&bitmap};
  norvix::ActivationRecord activation{};

  HostInstance(const FilterRecord* record, uint8_t fill) {
    block = std::malloc(static_cast<size_t>(record->instance_size));
    std::memset(block, fill, static_cast<size_t>(record->instance_size));
    activation.filter = record;
    activation.instance = block;
    activation.dst = &bitmap;  // in place: output and input are one bitmap
    activation.frame = &bitmap;
    activation.output_frames = outputs;
    activation.source_stream_count = 1;
    activation.source_streams = streams;
  }
  void release(const FilterRecord* record) {
    record->deinit(&activation, sequence_host_functions());
    std::memset(block, kFreed, static_cast<size_t>(record->instance_size));
    std::free(block);
    block = nullptr;
  }
};

// A saved Config line replayed as the host's interpreter does it: the two paths, then the
// twelve numbers of a line saved before the title came.
void call_config(const norvix::ScriptFunctionDef& config, HostInstance& instance, std::string source, std::string ifo,
                 const std::array<int32_t, 12>& numbers) {
  char* source_chars = source.data();
  char* ifo_chars = ifo.data();
  std::vector<norvix::ScriptValue> argv(2 + numbers.size());
  argv[0].type = argv[1].type = norvix::kScriptString;
  argv[0].u.s = &source_chars;
  argv[1].u.s = &ifo_chars;
  for (size_t i = 0; i < numbers.size(); ++i) {
    argv[2 + i].type = norvix::kScriptInt;
    argv[2 + i].u.i = numbers[i];
  }
  config.func_ptr(nullptr, &instance.activation, argv.data(), static_cast<int>(argv.size()));
}

// The host's preparation of a 25 fps 720 x 576 stream: the input bitmap without its pixels,
// and the frame state the host attaches then.
void prepare(HostInstance& hi, int32_t pitch) {
  norvix::FrameBitmap& b = hi.bitmap;
  b.depth = 32;
  b.width = norvix::testing::kVideoWidth;
  b.height = norvix::testing::kVideoHeight;
  b.pitch = pitch;
  b.modulo = pitch - 4 * b.width;
  b.size = static_cast<ptrdiff_t>(pitch) * b.height;
  b.frame_rate_hi = 25;
  b.frame_rate_lo = 1;
  b.frame_count = 2500;
  hi.state = {};
  hi.state.microseconds_per_frame = hi.state.microseconds_per_source_frame = 40000;
  hi.activation.state = &hi.state;
}

// A unit as expected_subtitles.py lists it.
struct ExpectedUnit {
  int64_t start_ms = 0;
  int64_t duration_ms = 0;
  std::vector<uint8_t> values;
};

std::vector<ExpectedUnit> read_expected_units(const std::string& dir) {
  std::vector<ExpectedUnit> units;
  std::ifstream listing(dir + "/de.txt");
  int k = 0;
  ExpectedUnit unit;
  while (listing >> k >> unit.start_ms >> unit.duration_ms) {
    unit.values = norvix::testing::read_file_bytes(dir + "/de_" + std::to_string(k) + ".values");
    units.push_back(unit);
  }
  return units;
}

TEST(HostSequence, HandshakeConfigCloneFramesAndUnloadDrawWhatTheTitleSetHolds) {
  using namespace norvix::testing;
  // The sample title set without its other files, with an index made by this machine's
  // indexer: a 32-bit and a 64-bit DLL must read each other's index files.
  std::filesystem::remove_all(g_args.work);
  std::filesystem::create_directories(g_args.work);
  const char* kFiles[] = {"VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB"};
  for (const char* name : kFiles) {
    ASSERT_TRUE(CopyFileA((g_args.dvd + "/VIDEO_TS/" + name).c_str(), (g_args.work + "/" + name).c_str(), FALSE))
        << name;
  }
  const std::string vob = dos_path(g_args.work + "/VTS_01_1.VOB");
  const std::string ifo = dos_path(g_args.work + "/VTS_01_0.IFO");
  {
    norvix::DvdTitleSource indexer(0, nullptr);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(indexer.add_file(g_args.work + "/VTS_01_" + std::to_string(i) + ".VOB"));
    ASSERT_TRUE(indexer.read_ifo(g_args.work + "/VTS_01_0.IFO").ok() && indexer.read_video_format().ok());
    ASSERT_TRUE(indexer.create_index(g_args.work + "/VTS_01_1.idx"));
  }
  const std::vector<ExpectedUnit> units = read_expected_units(g_args.expected);
  ASSERT_EQ(units.size(), 2u) << "expected subtitles in " << g_args.expected;
  for (const ExpectedUnit& u : units) ASSERT_EQ(u.values.size(), static_cast<size_t>(kVideoWidth) * kVideoHeight);

  const HostFunctions* ff = sequence_host_functions();
  // At start-up the host loads the module, registers its filter and unloads it at once; the
  // first instance loads it again, so the module starts from fresh globals.
  LoadedModule m;
  HostModule module{};
  int version = 0, compatible = 0;
  for (int load = 0; load < 2; ++load) {
    if (load > 0) {
      ASSERT_TRUE(FreeLibrary(m.dll));
    }
    load_module(&m);
    if (::testing::Test::HasFatalFailure()) return;
    // The handshake: the host offers its version and the oldest it still serves.
    test_host_state() = {};
    module = {};
    module.instance_handle = m.dll;
    version = kHostVersion;
    compatible = kHostCompatibleVersion;
    ASSERT_EQ(m.init(&module, ff, &version, &compatible), 0);
    if (load == 0) {
      m.deinit(&module, ff);
      EXPECT_EQ(test_host_state().unregister_calls, 1);
    }
  }
  HMODULE dll = m.dll;
  ModuleDeinitProc deinit = m.deinit;
  EXPECT_GE(version, 4);
  EXPECT_LT(version, 16) << "a classic 32-bit-pixel filter";
  EXPECT_LE(compatible, kNewestCompatibleVersion);
  const FilterRecord* registered = test_host_state().registered;
  ASSERT_NE(registered, nullptr);

  // The host's own copy of the record: min(registered, its own size), the rest zero.
  alignas(8) uint8_t host_copy[kHostRecordSize] = {};
  std::memcpy(host_copy, registered,
              std::min<size_t>(static_cast<size_t>(test_host_state().registered_size), kHostRecordSize));
  auto* record = reinterpret_cast<FilterRecord*>(host_copy);
  record->module = &module;
  ASSERT_GE(record->instance_size, static_cast<int>(sizeof(FilterInstance)));
  ASSERT_NE(record->copy2, nullptr) << "the copy callback lies beyond what the host copied";
  ASSERT_NE(record->script_object, nullptr);
  ASSERT_NE(record->script_string, nullptr);

  // A new instance: zero-filled block, init, then the saved settings replayed through Config.
  auto original = std::make_unique<HostInstance>(record, 0);
  ASSERT_EQ(record->init(&original->activation, ff), 0);
  const norvix::ScriptFunctionDef* config = record->script_object->func_list;
  while (config->func_ptr != nullptr && std::strcmp(config->name, norvix::kConfigMethod) != 0) ++config;
  ASSERT_NE(config->func_ptr, nullptr) << "no Config method";
  ASSERT_STREQ(config->arg_list, "0ssiiiiiiiiiiiii");
  // The overload after it takes the lines saved before the title came; the call below is one.
  ASSERT_EQ(config[1].name, nullptr);
  ASSERT_STREQ(config[1].arg_list, "0ssiiiiiiiiiiii");
  const std::array<uint32_t, 4> colours = {0x000000u, 0xF02010u, 0x10F020u, 0x2010F0u};
  constexpr int kDx = 24, kDy = -30, kTimeOffset = 1000, kTransparent = 0;
  call_config(*config, *original, vob, ifo,
              {1, kDx, kDy, kTimeOffset, 1, static_cast<int32_t>(colours[0]), static_cast<int32_t>(colours[1]),
               static_cast<int32_t>(colours[2]), static_cast<int32_t>(colours[3]), kTransparent, 0, 0});
  std::vector<char> saved(4096, '\0');
  ASSERT_TRUE(record->script_string(&original->activation, ff, saved.data(), static_cast<int>(saved.size())));
  EXPECT_EQ(std::string(saved.data()).rfind("Config(", 0), 0u) << saved.data();

  // The host clones into a block it has not zeroed, then drops the original; the clone must
  // hold nothing of the original's memory.
  auto clone = std::make_unique<HostInstance>(record, kUninitialised);
  record->copy2(&original->activation, ff, clone->block, &clone->activation, ff);
  original->release(record);
  original.reset();

  // Rows padded as in a cropped input: the filter must step by the pitch the host gives.
  constexpr int32_t kPaddingPixels = 16;
  const int32_t pitch = (kVideoWidth + kPaddingPixels) * 4;
  prepare(*clone, pitch);
  EXPECT_EQ(record->param(&clone->activation, ff), 0) << "in place";
  ASSERT_EQ(record->start(&clone->activation, ff), 0);
  char text[2048];
  std::memset(text, 0, sizeof text);
  record->string2(&clone->activation, ff, text, static_cast<int>(sizeof text));
  EXPECT_STREQ(text, " (Deutsch)");

  std::filesystem::remove_all(g_args.frames);
  std::filesystem::create_directories(g_args.frames);
  const int frames[] = {18, 37, 48, 72, 79, 90, 48};  // random order, as seeks give; one again
  int drawn = 0;
  for (int f : frames) {
    std::vector<uint32_t> buffer(static_cast<size_t>(pitch / 4) * kVideoHeight, 0xA5A5A5A5u);
    const VideoFrame background = background_frame();
    for (int row = 0; row < kVideoHeight; ++row) {
      std::copy_n(background.pixels.begin() + static_cast<ptrdiff_t>(row) * kVideoWidth, kVideoWidth,
                  buffer.begin() + static_cast<ptrdiff_t>(row) * (pitch / 4));
    }
    const int32_t ms = f * 40;  // the host's round(f * 1000 / 25)
    clone->bitmap.data = buffer.data();
    clone->bitmap.frame_number = f;
    clone->bitmap.timestamp_start = int64_t{f} * 400000;
    clone->bitmap.timestamp_end = int64_t{f + 1} * 400000;
    clone->state.current_frame = clone->state.current_source_frame = clone->state.output_frame = f;
    clone->state.source_frame_ms = clone->state.dest_frame_ms = ms;
    record->run(&clone->activation, ff);
    clone->bitmap.data = nullptr;

    VideoFrame got;
    for (int row = 0; row < kVideoHeight; ++row) {
      const auto first = buffer.begin() + static_cast<ptrdiff_t>(row) * (pitch / 4);
      std::copy_n(first, kVideoWidth, got.pixels.begin() + static_cast<ptrdiff_t>(row) * kVideoWidth);
      EXPECT_TRUE(std::all_of(first + kVideoWidth, first + pitch / 4, [](uint32_t p) { return p == 0xA5A5A5A5u; }))
          << "frame " << f << ": the padding of row " << row << " was written";
    }
    const std::vector<uint8_t>* unit = nullptr;
    for (const ExpectedUnit& u : units) {
      if (ms - kTimeOffset >= u.start_ms && ms - kTimeOffset < u.start_ms + u.duration_ms) unit = &u.values;
    }
    drawn += unit != nullptr;
    const FrameDifference d = compare_frames(got, expected_frame(unit, kDx, kDy, colours, kTransparent));
    EXPECT_EQ(d.count, 0) << "frame " << f << " (" << ms << " ms): " << d.count << " pixels differ, first at ("
                          << d.first_x << ", " << d.first_y << ")";
    std::ofstream out(g_args.frames + "/frame_" + std::to_string(f) + ".bgra", std::ios::binary);
    out.write(reinterpret_cast<const char*>(got.pixels.data()),
              static_cast<std::streamsize>(got.pixels.size() * sizeof(uint32_t)));
  }
  EXPECT_GE(drawn, 3) << "too few frames show a subtitle to tell";
  EXPECT_LE(drawn, 5) << "too few frames without a subtitle to tell";

  EXPECT_EQ(record->end(&clone->activation, ff), 0);
  clone->release(record);
  deinit(&module, ff);
  EXPECT_EQ(test_host_state().unregister_calls, 1);
  EXPECT_TRUE(FreeLibrary(dll));
}

// The host's sequence over a Matroska file of the title (mkvmerge's zlib frames): a Config call
// replayed from a saved job names the file and the language, a clone draws the frames, and
// each frame is the one that the library's own reading of the file gives.
TEST(HostSequence, AMatroskaFileReplayedByConfigDrawsWhatItsUnitsHold) {
  using namespace norvix::testing;
  const std::string mkv = g_args.mkv + "/zlib.mks";
  constexpr int kLanguage = 1;
  norvix::Result<std::unique_ptr<norvix::MatroskaSource>> library =
      norvix::MatroskaSource::open(mkv, kLanguage, nullptr);
  ASSERT_TRUE(library.ok()) << library.error().message();
  norvix::MatroskaSource& reference = **library;
  ASSERT_GE(reference.entries[kLanguage].size(), 3u);

  const HostFunctions* ff = sequence_host_functions();
  LoadedModule m;
  load_module(&m);
  if (::testing::Test::HasFatalFailure()) return;
  test_host_state() = {};
  HostModule module{};
  module.instance_handle = m.dll;
  int version = kHostVersion, compatible = kHostCompatibleVersion;
  ASSERT_EQ(m.init(&module, ff, &version, &compatible), 0);
  alignas(8) uint8_t host_copy[kHostRecordSize] = {};
  std::memcpy(host_copy, test_host_state().registered,
              std::min<size_t>(static_cast<size_t>(test_host_state().registered_size), kHostRecordSize));
  auto* record = reinterpret_cast<FilterRecord*>(host_copy);
  record->module = &module;

  auto original = std::make_unique<HostInstance>(record, 0);
  ASSERT_EQ(record->init(&original->activation, ff), 0);
  const norvix::ScriptFunctionDef* config = record->script_object->func_list;
  while (config->func_ptr != nullptr && std::strcmp(config->name, norvix::kConfigMethod) != 0) ++config;
  ASSERT_NE(config->func_ptr, nullptr);
  const std::array<uint32_t, 4> colours = {0x000000u, 0xF02010u, 0x10F020u, 0x2010F0u};
  constexpr int kDx = -12, kDy = 20, kTransparent = 0;
  call_config(*config, *original, dos_path(mkv), "",
              {kLanguage, kDx, kDy, 0, 1, static_cast<int32_t>(colours[0]), static_cast<int32_t>(colours[1]),
               static_cast<int32_t>(colours[2]), static_cast<int32_t>(colours[3]), kTransparent, 0, 0});
  std::vector<char> saved(4096, '\0');
  ASSERT_TRUE(record->script_string(&original->activation, ff, saved.data(), static_cast<int>(saved.size())));
  EXPECT_NE(std::string(saved.data()).find("zlib.mks"), std::string::npos) << saved.data();

  auto clone = std::make_unique<HostInstance>(record, kUninitialised);
  record->copy2(&original->activation, ff, clone->block, &clone->activation, ff);
  original->release(record);
  original.reset();
  const int32_t pitch = kVideoWidth * 4;
  prepare(*clone, pitch);
  ASSERT_EQ(record->start(&clone->activation, ff), 0);

  // A frame inside each unit, one between units, one before the first.
  std::vector<int> frames = {0};
  for (const norvix::SubpictureEntry& e : reference.entries[kLanguage])
    frames.push_back(static_cast<int>(e.start_ms / 40) + 2);
  frames.push_back(frames[1] + 60);
  int drawn = 0;
  for (int f : frames) {
    const VideoFrame background = background_frame();
    std::vector<uint32_t> buffer = background.pixels;
    const int32_t ms = f * 40;
    clone->bitmap.data = buffer.data();
    clone->bitmap.frame_number = f;
    clone->bitmap.timestamp_start = int64_t{f} * 400000;
    clone->bitmap.timestamp_end = int64_t{f + 1} * 400000;
    clone->state.current_frame = clone->state.current_source_frame = clone->state.output_frame = f;
    clone->state.source_frame_ms = clone->state.dest_frame_ms = ms;
    record->run(&clone->activation, ff);
    clone->bitmap.data = nullptr;
    VideoFrame got;
    got.pixels = buffer;

    // What the library makes of the file at that time: the unit's pixel values where shown.
    std::vector<uint8_t> values(static_cast<size_t>(kVideoWidth) * kVideoHeight, kOutsideUnit);
    int64_t start = 0;
    const int n = reference.find_entry(ms, &start);
    bool shown = false;
    if (n >= 0 && reference.decode(n) && reference.image.shown_at(ms - start)) {
      const norvix::SubpictureImage& image = reference.image;
      shown = true;
      for (int y = image.top; y < image.bottom; ++y) {
        for (int x = image.left; x < image.right; ++x) {
          values[static_cast<size_t>(y) * kVideoWidth + x] =
              image.pixels[static_cast<size_t>(y - image.top) * image.width() + (x - image.left)];
        }
      }
    }
    drawn += shown;
    const FrameDifference d =
        compare_frames(got, expected_frame(shown ? &values : nullptr, kDx, kDy, colours, kTransparent));
    EXPECT_EQ(d.count, 0) << "frame " << f << " (" << ms << " ms): " << d.count << " pixels differ, first at ("
                          << d.first_x << ", " << d.first_y << ")";
  }
  EXPECT_GE(drawn, 3) << "too few frames show a subtitle to tell";
  EXPECT_LT(drawn, static_cast<int>(frames.size())) << "no frame without a subtitle";

  EXPECT_EQ(record->end(&clone->activation, ff), 0);
  clone->release(record);
  m.deinit(&module, ff);
  EXPECT_TRUE(FreeLibrary(m.dll));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 7) {
    std::fprintf(stderr, "usage: dll_host_test norvix.vdf SAMPLE_DVD EXPECTED_DIR WORK_DIR FRAMES_DIR MKV_DIR\n");
    return 2;
  }
  g_args = {argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]};
  return RUN_ALL_TESTS();
}
