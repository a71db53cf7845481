/*
 * Drives the filter module through a fake host: registration hands over a `FilterRecord`, and the
 * cases call its function pointers on instance areas that the test itself supplies, then look at
 * the `FilterInstance` inside. The fixture registers before each case and unregisters after it,
 * and since the fake host's state is global, it is cleared first. Instances come from init, from
 * copy2 or from fields set by hand, and deinit releases what they own. The brush copier and
 * deleter are global hooks, so the cases that install them set them back to null.
 */
#include "module/filter_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include <string>

#include "host/filter_instance.h"
#include "source/dvd/dvd_title_source.h"
#include "norvix_version.h"
#include "tests/support/test_host.h"
#include "tests/support/throwing_source.h"

namespace norvix {
namespace {
using testing::test_host_functions;
using testing::test_host_state;
using testing::TestInstanceArea;

class FilterModule : public ::testing::Test {
 protected:
  void SetUp() override {
    test_host_state() = {};
    module_.instance_handle = &module_;  // any recognisable value
    // A fatal failure here makes googletest skip the case's body, so no case runs with a null
    // `record_`; TearDown still runs.
    ASSERT_EQ(VirtualdubFilterModuleInit2(&module_, test_host_functions(), &version_, &compatible_), 0);
    record_ = test_host_state().registered;
    ASSERT_NE(record_, nullptr);
  }
  void TearDown() override { VirtualdubFilterModuleDeinit(&module_, test_host_functions()); }

  HostModule module_{};
  int version_ = -1;
  int compatible_ = -1;
  const FilterRecord* record_ = nullptr;
};

TEST_F(FilterModule, RegistersTheFilterRecord) {
  EXPECT_EQ(test_host_state().registered_size, sizeof(void*) == 4 ? 124 : 240);
  EXPECT_EQ(test_host_state().registered_module, &module_);
  EXPECT_EQ(version_, 4);
  EXPECT_EQ(compatible_, 4);
  EXPECT_STREQ(record_->name, NORVIX_FILTER_NAME);
  EXPECT_STREQ(record_->description, "Adds subtitles from an unscrambled vob sequence.");
  EXPECT_STREQ(record_->maker, "Tevrin");
  // A 32-bit build reports a fixed 76 bytes instead of the struct's size, so the next check makes
  // sure that a `FilterInstance` fits in what the host will allocate.
  EXPECT_EQ(record_->instance_size, sizeof(void*) == 4 ? 76 : static_cast<int>(sizeof(FilterInstance)));
  EXPECT_GE(record_->instance_size, static_cast<int>(sizeof(FilterInstance)));
  EXPECT_EQ(record_->next, nullptr);
  EXPECT_EQ(record_->private_data, nullptr);
  for (const void* callback : {(const void*)record_->init, (const void*)record_->deinit, (const void*)record_->run,
                               (const void*)record_->param, (const void*)record_->config, (const void*)record_->string,
                               (const void*)record_->start, (const void*)record_->end}) {
    EXPECT_NE(callback, nullptr);
  }
  EXPECT_EQ(record_->param, record_->end);  // one function that returns 0
  EXPECT_EQ(module_instance_handle(), &module_);
}

TEST_F(FilterModule, DeinitUnregistersTheKeptHandle) {
  VirtualdubFilterModuleDeinit(&module_, test_host_functions());
  EXPECT_EQ(test_host_state().unregister_calls, 1);
  EXPECT_EQ(test_host_state().unregistered, &test_host_state());
  // TearDown calls deinit once more, so the module is registered again for it.
  ASSERT_EQ(VirtualdubFilterModuleInit2(&module_, test_host_functions(), &version_, &compatible_), 0);
}

// Stands outside the fixture, whose SetUp needs a registration that succeeds. Two different start
// values would also show one result written into the other's variable.
TEST(FilterModuleRefused, ARefusedRegistrationWritesNothing) {
  test_host_state() = {};
  test_host_state().refuse = true;
  HostModule module{};
  int version = -1, compatible = -2;
  EXPECT_EQ(VirtualdubFilterModuleInit2(&module, test_host_functions(), &version, &compatible), 1);
  EXPECT_EQ(version, -1);
  EXPECT_EQ(compatible, -2);
  test_host_state() = {};
}

TEST_F(FilterModule, AFreshInstance) {
  TestInstanceArea area(record_);
  ASSERT_EQ(record_->init(&area.activation, test_host_functions()), 0);
  FilterInstance* fi = instance_of(&area.activation);
  EXPECT_EQ(fi->source, nullptr);
  ASSERT_NE(fi->source_path, nullptr);
  ASSERT_NE(fi->gif_path, nullptr);
  EXPECT_TRUE(fi->source_path->empty());
  EXPECT_EQ(fi->time_offset_ms, 0);

  char text[64];
  std::memset(text, 'x', sizeof text);
  record_->string(&area.activation, test_host_functions(), text);
  EXPECT_EQ(text[0], 'x');  // untouched without a source
  // start returns 1 while there is no source and 0 once there is one, as the next case checks.
  EXPECT_EQ(record_->start(&area.activation, test_host_functions()), 1);
  EXPECT_EQ(record_->param(&area.activation, test_host_functions()), 0);
  EXPECT_EQ(record_->end(&area.activation, test_host_functions()), 0);
  EXPECT_EQ(record_->run(&area.activation, test_host_functions()), 0);
  EXPECT_EQ(record_->config(&area.activation, test_host_functions(), nullptr), 1);

  record_->deinit(&area.activation, test_host_functions());
  // The area belongs to the test, so `fi` stays readable after deinit, which frees the strings and
  // sets the pointers to null.
  EXPECT_EQ(fi->source_path, nullptr);
  EXPECT_EQ(fi->gif_path, nullptr);
}

TEST_F(FilterModule, StringNamesTheSelectedLanguage) {
  TestInstanceArea area(record_);
  ASSERT_EQ(record_->init(&area.activation, test_host_functions()), 0);
  FilterInstance* fi = instance_of(&area.activation);
  // The instance takes ownership: nothing here deletes the source, and deinit leaves the field
  // null.
  fi->replace_source(new DvdTitleSource(0, nullptr));
  struct Case {
    std::vector<uint16_t> codes;
    int substream;
    const char* text;
  };
  // Each code is two ASCII letters, the first in the high byte: 0x656E is "en". The substream
  // number picks the code, so 1 in the second case gives the German name.
  const Case cases[] = {
      {{0x656E}, 0, " (English)"},
      {{0x656E, 0x6465}, 1, " (Deutsch)"},
      {{0x7A7A}, 0, " ()"},  // a code the table lacks
      {{}, 0, " ()"},        // no code at all
      {{0x6C76}, 0, " (Latvian, Lettish)"},
  };
  for (const Case& c : cases) {
    fi->source->language_codes = c.codes;
    fi->source->select_substream(c.substream);
    char text[64];
    std::memset(text, 'x', sizeof text);
    record_->string(&area.activation, test_host_functions(), text);
    EXPECT_STREQ(text, c.text);
  }
  EXPECT_EQ(record_->start(&area.activation, test_host_functions()), 0);
  record_->deinit(&area.activation, test_host_functions());
  EXPECT_EQ(fi->source, nullptr);
}

// The frame callback runs on the host's render threads, where nothing thrown may arrive: a
// decode that throws leaves the frame as it came, frame after frame.
TEST_F(FilterModule, ARunWhoseDecodeThrowsLeavesTheFrameAndThrowsNothing) {
  TestInstanceArea area(record_);
  ASSERT_EQ(record_->init(&area.activation, test_host_functions()), 0);
  FilterInstance* fi = instance_of(&area.activation);
  auto* source = new testing::ThrowingSource(2);
  fi->replace_source(source);
  constexpr int32_t kSide = 8;
  constexpr uint32_t kBackground = 0x00406080;
  std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide, kBackground);
  area.frame.data = pixels.data();
  area.frame.depth = 32;
  area.frame.width = kSide;
  area.frame.height = kSide;
  area.frame.pitch = kSide * 4;
  area.frame.frame_rate_hi = 25;
  area.frame.frame_rate_lo = 1;
  for (int32_t frame : {0, 25, 50}) {
    area.state.current_source_frame = frame;
    // At 25 frames a second a frame lasts 40 ms, so the three frames stand at 0, 1000 and 2000 ms.
    area.state.source_frame_ms = frame * 40;
    int result = -1;
    EXPECT_NO_THROW(result = record_->run(&area.activation, test_host_functions())) << frame;
    EXPECT_EQ(result, 0) << frame;
  }
  // Without this count, unchanged pixels could also mean that no decode was tried. It is read
  // before deinit releases the source.
  EXPECT_EQ(source->decodes, 3) << "every frame reached the throwing decode";
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kBackground), static_cast<long>(pixels.size()));
  record_->deinit(&area.activation, test_host_functions());
}

int g_deleted_brushes = 0;
void count_brush(BrushHandle) { ++g_deleted_brushes; }

TEST_F(FilterModule, DeinitFreesBrushesThroughTheInstalledDeleter) {
  TestInstanceArea area(record_);
  ASSERT_EQ(record_->init(&area.activation, test_host_functions()), 0);
  FilterInstance* fi = instance_of(&area.activation);
  int dummy[2];
  fi->color_brushes[0] = &dummy[0];
  fi->color_brushes[3] = &dummy[1];
  g_deleted_brushes = 0;
  set_brush_deleter(count_brush);
  record_->deinit(&area.activation, test_host_functions());
  set_brush_deleter(nullptr);
  // Two of the slots were filled, so a count of 2 also shows that the deleter is not called for
  // empty slots.
  EXPECT_EQ(g_deleted_brushes, 2);
  for (BrushHandle brush : fi->color_brushes) EXPECT_EQ(brush, nullptr);
}

// Calls deinit without init, on fields set by hand. The strings come from new because deinit
// deletes them, and `ifo_path`, never set, must not trip it.
TEST_F(FilterModule, DeinitAfterAPartialInitFreesOnlyWhatExists) {
  TestInstanceArea area(record_);
  FilterInstance* fi = instance_of(&area.activation);
  // As after an init whose third string could not be made.
  fi->source_path = new std::string("a");
  fi->index_path = new std::string("b");
  record_->deinit(&area.activation, test_host_functions());
  EXPECT_EQ(fi->source_path, nullptr);
  EXPECT_EQ(fi->index_path, nullptr);
  EXPECT_EQ(fi->ifo_path, nullptr);
}

}  // namespace
}  // namespace norvix

namespace norvix {
namespace {
// Holds each handle the copier made until the deleter gets it, so its size is the number of
// brushes still owned.
std::vector<BrushHandle> g_live_brushes;
int g_brush_tokens[8];
int g_next_token = 0;
BrushHandle copy_test_brush(BrushHandle) {
  // The argument is ignored, and addresses repeat after eight copies. The case below makes four,
  // so its live brushes stay distinct.
  BrushHandle brush = &g_brush_tokens[g_next_token++ % 8];
  g_live_brushes.push_back(brush);
  return brush;
}
void delete_test_brush(BrushHandle brush) {
  g_live_brushes.erase(std::find(g_live_brushes.begin(), g_live_brushes.end(), brush));
}

// Copies one filled instance twice, with and without a brush copier, and checks that the copy
// shares no source, string or brush with the original, so that releasing one leaves the other
// whole.
TEST_F(FilterModule, ACopyOwnsCopiesOfEverythingAndDeinitFreesOnlyThose) {
  TestInstanceArea original(record_);
  ASSERT_EQ(record_->init(&original.activation, test_host_functions()), 0);
  FilterInstance* from = instance_of(&original.activation);
  from->replace_source(new DvdTitleSource(2, nullptr));
  *from->source_path = "a.vob";
  *from->ifo_path = "a.ifo";
  from->offset_x = -7;
  from->time_offset_ms = 900;
  from->custom_colors = {1, 2, 3, 4};
  from->use_custom_colors = true;
  from->forced_only = true;
  g_live_brushes.clear();
  set_brush_copier(copy_test_brush);
  set_brush_deleter(delete_test_brush);
  from->color_brushes[1] = copy_test_brush(nullptr);
  from->color_brushes[3] = copy_test_brush(nullptr);

  for (bool with_copier : {true, false}) {
    SCOPED_TRACE(with_copier);
    set_brush_copier(with_copier ? copy_test_brush : nullptr);
    TestInstanceArea copy(record_);
    // With 0xA5 in each byte, a pointer that copy2 left unwritten, or tried to free before writing
    // it, would show.
    std::memset(copy.bytes, 0xA5, sizeof copy.bytes);  // the host does not zero a clone's area
    record_->copy2(&original.activation, test_host_functions(), copy.bytes, &copy.activation, test_host_functions());
    FilterInstance* to = instance_of(&copy.activation);
    ASSERT_NE(to->source, nullptr);
    EXPECT_NE(to->source, from->source);
    EXPECT_EQ(to->source->selected_substream(), 2);
    for (auto [mine, theirs] : {std::pair{to->source_path, from->source_path},
                                {to->ifo_path, from->ifo_path},
                                {to->index_path, from->index_path},
                                {to->gif_path, from->gif_path}}) {
      ASSERT_NE(mine, nullptr);
      EXPECT_NE(mine, theirs);
      EXPECT_EQ(*mine, *theirs);
    }
    EXPECT_EQ(to->color_brushes[0], nullptr);
    // Without a copier the slot becomes null instead of sharing the handle, which both instances
    // would otherwise free.
    EXPECT_EQ(to->color_brushes[1] != nullptr, with_copier);
    EXPECT_NE(to->color_brushes[1], from->color_brushes[1]);
    EXPECT_EQ(to->offset_x, -7);
    EXPECT_EQ(to->time_offset_ms, 900);
    EXPECT_EQ(to->custom_colors, from->custom_colors);
    EXPECT_TRUE(to->use_custom_colors);
    EXPECT_TRUE(to->forced_only);
    EXPECT_FALSE(to->blend_by_contrast);
    // Two brushes belong to the original; a copier adds two for the filled slots 1 and 3, and
    // nothing for the empty ones.
    EXPECT_EQ(g_live_brushes.size(), with_copier ? 4u : 2u);
    record_->deinit(&copy.activation, test_host_functions());
    EXPECT_EQ(g_live_brushes.size(), 2u);  // the original's stay
  }
  EXPECT_EQ(*from->source_path, "a.vob");
  record_->deinit(&original.activation, test_host_functions());
  EXPECT_TRUE(g_live_brushes.empty());
  set_brush_copier(nullptr);
  set_brush_deleter(nullptr);
}

}  // namespace
}  // namespace norvix
