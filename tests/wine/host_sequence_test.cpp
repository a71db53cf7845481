// The real norvix.vdf through VirtualDub's sequence, loaded with LoadLibrary and unloaded with
// FreeLibrary as the host does, its instance areas from the C runtime's heap.
//
//   host_sequence_test DLL SAMPLE_VIDEO_TS WORK_DIR VOBSUB_DIR   (Unix paths)
#include <windows.h>

#include "tests/module/host_sequence.h"

namespace norvix::testing {
namespace {
std::string g_dll_path;
std::string g_sample_video_ts;
std::string g_work;
std::string g_vobsub;

// The name under which wine's default drive Z: shows a Unix path to Windows programs.
std::string dos_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

struct LoadedDll : SequenceModule {
  HMODULE dll = nullptr;
  bool load(HostModel& host) override {
    if (dll == nullptr) dll = LoadLibraryA(g_dll_path.c_str());
    if (dll == nullptr) return false;
    auto init =
        reinterpret_cast<ModuleInitProc>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleInit2")));
    auto deinit = reinterpret_cast<ModuleDeinitProc>(
        reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleDeinit")));
    return init != nullptr && deinit != nullptr && host.load(init, deinit, dll);
  }
  void unload(HostModel& host) override {
    host.unload();
    FreeLibrary(dll);
    dll = nullptr;
  }
};
}  // namespace

SequenceTitle& sequence_title() {
  static SequenceTitle title =
      make_sequence_title(dos_path(g_sample_video_ts), dos_path(g_work) + "\\host sequence", '\\', dos_path(g_vobsub));
  return title;
}

SequenceModule& sequence_module() {
  static LoadedDll module;
  return module;
}

}  // namespace norvix::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (as the test discovery does) needs no title.
  if (argc < 5 && !::testing::GTEST_FLAG(list_tests)) {
    std::fprintf(stderr, "usage: host_sequence_test DLL SAMPLE_VIDEO_TS WORK_DIR VOBSUB_DIR\n");
    return 2;
  }
  if (argc >= 5) {
    norvix::testing::g_dll_path = argv[1];
    norvix::testing::g_sample_video_ts = argv[2];
    norvix::testing::g_work = argv[3];
    norvix::testing::g_vobsub = argv[4];
  }
  return RUN_ALL_TESTS();
}
