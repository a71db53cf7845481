// The host's sequence with the module linked in, so that ASan watches every step.
#include "tests/support/host_sequence_checks.h"

#include "module/filter_module.h"
#include "tests/support/temp_dir.h"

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
  // Quotes, backslashes, blanks and bytes above 0x7F in the path: the saved line must carry
  // them all back.
  static SequenceTitle title = make_sequence_title(sample_dvd_dir() + "/VIDEO_TS",
                                                   std::string(NORVIX_FIXTURE_DIR) + "/tmp/host \"sequence\" \\ \xC3\xA9",
                                                   '/');
  return title;
}

SequenceModule& sequence_module() {
  static LinkedModule module;
  return module;
}

}  // namespace norvix::testing
