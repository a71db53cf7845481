#pragma once
// A configuration dialog over a fresh instance, with the in-memory window and services.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/filter_instance.h"
#include "source/dvd/source_paths.h"
#include "tests/support/fake_dialog.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_host.h"
#include "ui/background_jobs.h"
#include "ui/config_dialog.h"
#include "ui/dialog_ids.h"

namespace norvix::testing {

class DialogFixture : public ::testing::Test {
 protected:
  DialogFixture() : area(nullptr) {
    filter_init(&area.activation, nullptr);
    fi = instance_of(&area.activation);
    view.dispatch = [this](int id, ui::Notification notification) { dialog().command(id, notification); };
    view.on_job_ended = [this] { dialog().job_ended(); };
  }

  ~DialogFixture() override {
    EXPECT_TRUE(finish_worker()) << "a worker did not end";
    for (BrushHandle& brush : fi->color_brushes) {
      services.delete_brush(brush);
      brush = nullptr;
    }
    filter_deinit(&area.activation, nullptr);
    ui::job_running = false;
    ui::worker_alive = false;
    ui::job_window = nullptr;
  }

  // The dialog is stateless: one per call, as the platform binding makes one per message.
  ui::ConfigDialog dialog() { return ui::ConfigDialog(fi, &view, &services, &session); }
  // Waits until a worker started as a thread has returned, then serves its end as the
  // dialog's thread does.
  bool finish_worker() {
    const bool ended = services.wait_for_workers(120000);
    view.deliver_posted();
    return ended;
  }
  void open() { EXPECT_TRUE(dialog().initialise()); }
  std::vector<PaintOp> paint() {
    FakePainter painter(&services);
    dialog().paint(&painter);
    return painter.ops;
  }

  // The language list's items by their names alone: "Deutsch (de) — 4" gives "Deutsch".
  std::vector<std::string> language_names() {
    std::vector<std::string> names;
    for (const std::string& item : view.control(ui::kLanguageList).items)
      names.push_back(item.substr(0, item.find(" (")));
    return names;
  }

  // Makes `folder` a new, empty folder (files of earlier ones may still be open).
  void fresh_folder() {
    if (base_folder.empty()) base_folder = temp_dir();
    folder = base_folder + "/" + std::to_string(++folders_made);
    std::filesystem::create_directories(folder);
  }

  // Non-empty files with the given names in the current folder; returns their full paths.
  std::vector<std::string> make_files(const std::vector<std::string>& names) {
    if (folder.empty()) fresh_folder();
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(folder + "/" + name);
      // Content of the kind the name says: the dialog tells kinds by content.
      if (has_extension(name, ".gif")) {
        write_file(paths.back(), {'G', 'I', 'F', '8', '9', 'a'});
      } else if (has_extension(name, ".ifo")) {
        // A sound IFO (the sample title's): VOB files with a damaged one are refused.
        std::filesystem::copy_file(std::filesystem::path(sample_dvd_dir()) / "VIDEO_TS" / "VTS_01_0.IFO", paths.back(),
                                   std::filesystem::copy_options::overwrite_existing);
      } else if (has_extension(name, ".vob")) {
        write_file(paths.back(), {0x00, 0x00, 0x01, 0xBA});
      } else {
        write_file(paths.back(), {'t', 'e', 'x', 't'});
      }
    }
    return paths;
  }

  // A source over the given files, installed in the instance.
  DvdTitleSource* install_source(const std::vector<std::string>& paths, const std::string& source_path) {
    auto* source = new DvdTitleSource(0, ui::report_progress);
    for (const std::string& path : paths) source->add_file(path);
    fi->replace_source(source);
    *fi->source_path = source_path;
    return source;
  }

  // The sample title set, copied into a fresh folder with the IFO named as the dialog's first
  // numbered candidate (file names compare without regard to case only on Windows).
  std::string copy_sample_dvd() {
    if (folder.empty()) fresh_folder();
    const std::filesystem::path dvd = std::filesystem::path(sample_dvd_dir()) / "VIDEO_TS";
    std::filesystem::copy_file(dvd / "VTS_01_0.IFO", std::filesystem::path(folder) / "VTS_01_0.ifo");
    for (const char* name : {"VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB"}) {
      std::filesystem::copy_file(dvd / name, std::filesystem::path(folder) / name);
    }
    return folder;
  }

  // What the open dialog answers when the user confirms `paths` with the options `custom`.
  static ui::FileDialogResult chosen(const std::vector<std::string>& paths, uint32_t custom = 0) {
    ui::FileDialogResult result;
    result.paths = paths;
    result.custom_data = custom;
    return result;
  }
  static constexpr uint32_t kBothOptions = ui::kOptionSequence | ui::kOptionIfo;

  TestInstanceArea area;
  FilterInstance* fi = nullptr;
  FakeDialogView view;
  FakeServices services;
  ui::DialogSession session;
  std::string folder;
  std::string base_folder;
  int folders_made = 0;
};

}  // namespace norvix::testing
