// The host's sequence with the module linked in, so that ASan watches every step.
#include "tests/module/host_sequence.h"

#include "module/filter_module.h"
#include "tests/support/temp_dir.h"
#include "ui/background_jobs.h"

namespace norvix::testing {
namespace {
struct LinkedModule : SequenceModule {
  bool load(HostModel& host) override {
    return host.load(VirtualdubFilterModuleInit2, VirtualdubFilterModuleDeinit, this);
  }
  void unload(HostModel& host) override { host.unload(); }
};
}  // namespace

SequenceTitle& sequence_title() {
  // Quotes, backslashes, blanks and bytes above 0x7F in the path, where the file system takes
  // them: the saved line must carry them all back.
#if defined(_WIN32)
  const char* const folder = "/tmp/host sequence {1} & 'more'";
#else
  const char* const folder = "/tmp/host \"sequence\" \\ \xC3\xA9";
#endif
  static SequenceTitle title =
      make_sequence_title(sample_dvd_dir() + "/VIDEO_TS", std::string(NORVIX_FIXTURE_DIR) + folder, '/',
                          std::string(NORVIX_FIXTURE_DIR) + "/vobsub/forced");
  return title;
}

SequenceModule& sequence_module() {
  static LinkedModule module;
  return module;
}

}  // namespace norvix::testing

namespace norvix::testing::sequence {
namespace {
// A job's worker works on a copy of its own, so a clone taken while it runs copies the
// instance's source as the dialog's thread last left it, independent of it.
TEST_F(HostSequence, ACloneTakenDuringAJobCopiesTheInstancesOwnSource) {
  HostInstance* original = configured(plain_line());
  SubpictureSource* source = instance_of(&original->activation)->source;
  ASSERT_NE(source, nullptr);
  const size_t units = source->entries[0].size();
  ASSERT_GT(units, 1u);

  ui::worker_alive = true;
  HostInstance* during = host_.clone(original);
  ui::worker_alive = false;

  SubpictureSource* copied = instance_of(&during->activation)->source;
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, source);
  EXPECT_EQ(copied->entries[0].size(), units);
  source->entries[0].resize(1);
  EXPECT_EQ(copied->entries[0].size(), units);
}
}  // namespace
}  // namespace norvix::testing::sequence
