// The dialogs' filter strings and the parsing of a multiple selection.
#include <gtest/gtest.h>

#include "ui/file_dialog_text.h"

namespace norvix::ui {
namespace {

TEST(FileDialogText, FiltersBecomeNulSeparatedPairsEndingInTwoNuls) {
  const std::string filter = dialog_filter("Ripped Vob(s) (*.vob)|*.vob|Ripped Gif (*.gif)|*.gif||");
  EXPECT_EQ(filter, std::string("Ripped Vob(s) (*.vob)\0*.vob\0Ripped Gif (*.gif)\0*.gif\0\0", 54));
  EXPECT_EQ(dialog_filter("Ifo (*.ifo)|*.ifo||"), std::string("Ifo (*.ifo)\0*.ifo\0\0", 19));
}

TEST(FileDialogText, SelectionsGiveFullPathsInTheDialogsOrder) {
  const struct {
    std::string buffer;
    std::vector<std::string> paths;
  } cases[] = {
      {std::string("C:\\DVD\\VTS_01_1.VOB\0\0", 21), {"C:\\DVD\\VTS_01_1.VOB"}},
      {std::string("C:\\DVD\0VTS_01_2.VOB\0VTS_01_1.VOB\0\0", 34), {"C:\\DVD\\VTS_01_2.VOB", "C:\\DVD\\VTS_01_1.VOB"}},
      {std::string("C:\\\0A.VOB\0B.VOB\0\0", 17), {"C:\\A.VOB", "C:\\B.VOB"}},  // the root ends in its separator
      {std::string("\0\0", 2), {}},
      {std::string("C:\\DVD\0A.VOB", 12), {"C:\\DVD\\A.VOB"}},  // no terminator inside the buffer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selection_paths(c.buffer.data(), c.buffer.size()), c.paths) << c.buffer;
  }
}

}  // namespace
}  // namespace norvix::ui
