// Loads norvix.vdf as a host does and checks what the host sees.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "host/filter_instance.h"
#include "norvix_version.h"
#include "tests/support/test_host.h"

namespace {
using norvix::FilterInstance;
using norvix::FilterRecord;
using norvix::HostFunctions;
using norvix::HostModule;
using norvix::testing::TestInstanceArea;
using norvix::testing::test_host_functions;
using norvix::testing::test_host_state;

using norvix::testing::ModuleDeinitProc;
using norvix::testing::ModuleInitProc;

std::string g_dll_path;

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

class LoadedDll : public ::testing::Test {
 protected:
  void SetUp() override {
    test_host_state() = {};
    dll_ = LoadLibraryA(g_dll_path.c_str());
    ASSERT_NE(dll_, nullptr) << "cannot load " << g_dll_path << ", error " << GetLastError();
    init_ = reinterpret_cast<ModuleInitProc>(GetProcAddress(dll_, "VirtualdubFilterModuleInit2"));
    deinit_ = reinterpret_cast<ModuleDeinitProc>(GetProcAddress(dll_, "VirtualdubFilterModuleDeinit"));
    ASSERT_NE(init_, nullptr);
    ASSERT_NE(deinit_, nullptr);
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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: dll_host_test PATH-TO-norvix.vdf\n");
    return 2;
  }
  g_dll_path = argv[1];
  return RUN_ALL_TESTS();
}
