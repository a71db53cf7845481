// The dialog's title list on a title set of three titles, each its own program chain (the
// "episodes" title set of scripts/make-disc-variants.sh): offered, and the title chosen played.
#include <filesystem>

#include "host/script_call.h"
#include "source/opener/source_opener.h"
#include "tests/ui/dialog_fixture.h"

namespace norvix::testing {
namespace {

class TitleList : public DialogFixture {
 protected:
  // The VOB title installed.
  DvdTitleSource& title() { return dynamic_cast<DvdTitleSource&>(*fi->source); }
  // `path` opened as the dialog opens it, indexed first, and installed.
  bool install_indexed(const std::string& path) {
    SourceRequest request;
    request.paths = {path};
    Result<OpenedSource> first = open_source(request);
    EXPECT_TRUE(first.ok());
    if (!first.ok()) return false;
    EXPECT_TRUE(first->title_source()->create_index(first->index_path).ok());
    Result<OpenedSource> opened = open_source(request);
    EXPECT_TRUE(opened.ok() && opened->ready());
    if (!opened.ok()) return false;
    *fi->source_path = opened->source_path;
    *fi->index_path = opened->index_path;
    fi->replace_source(opened->source.release());
    return true;
  }
  // The title set copied and indexed, opened as the dialog opens a VIDEO_TS folder.
  bool install_episodes() {
    const std::filesystem::path from = std::filesystem::path(NORVIX_FIXTURE_DIR) / "variants" / "episodes" / "VIDEO_TS";
    if (!std::filesystem::exists(from)) return false;
    fresh_folder();
    const std::filesystem::path to = std::filesystem::path(folder) / "VIDEO_TS";
    std::filesystem::copy(from, to);
    return install_indexed(to.string());
  }
};

TEST_F(TitleList, OfferedForChainsWithUnitsAndTheChoicePlaysTheTitle) {
  if (!install_episodes()) FAIL() << "no episodes title set in the fixtures";
  open();
  const FakeControl list = view.control(ui::kTitleList);
  EXPECT_TRUE(list.enabled);
  EXPECT_EQ(list.items, (std::vector<std::string>{"All", "Title 1", "Title 2", "Title 3"}));
  EXPECT_EQ(list.selection, 0);
  EXPECT_EQ(fi->source->entries[0].size(), 5u);

  // Title 3 plays its second VOB cell first: its units at 600 and 3300 ms.
  view.choose(ui::kTitleList, 3);
  EXPECT_EQ(title().played_title, 3);
  ASSERT_EQ(fi->source->entries[0].size(), 2u);
  EXPECT_EQ(fi->source->entries[0][0].start_ms, 600);
  EXPECT_EQ(fi->source->entries[0][1].start_ms, 3300);
  EXPECT_EQ(settings_of(*fi).title, 3);
  // The language list counts the title's units.
  ASSERT_FALSE(view.control(ui::kLanguageList).items.empty());
  EXPECT_NE(view.control(ui::kLanguageList).items[0].find("\u2014 2"), std::string::npos)
      << view.control(ui::kLanguageList).items[0];
  // And back to the VOB files' own order.
  view.choose(ui::kTitleList, 0);
  EXPECT_EQ(title().played_title, 0);
  EXPECT_EQ(fi->source->entries[0].size(), 5u);
  EXPECT_EQ(settings_of(*fi).title, 0);
}

TEST_F(TitleList, NotOfferedForATitleSetOfOneChain) {
  copy_sample_dvd();
  // The sample title set's disc table lies beside it, so its one title is known.
  std::filesystem::copy_file(std::filesystem::path(sample_dvd_dir()) / "VIDEO_TS" / "VIDEO_TS.IFO",
                             std::filesystem::path(folder) / "VIDEO_TS.IFO");
  ASSERT_TRUE(install_indexed(folder + "/VTS_01_1.VOB"));
  EXPECT_EQ(title().set_titles.size(), 1u);
  open();
  EXPECT_FALSE(view.control(ui::kTitleList).enabled);
}

}  // namespace
}  // namespace norvix::testing
