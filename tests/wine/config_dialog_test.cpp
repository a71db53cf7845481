// The real configuration dialog of norvix.vdf, driven as a user would drive it: this program
// is the host (it loads the DLL, registers it, creates an instance and calls the configuration
// callback on its main thread), and a second thread works the dialog and the platform's common
// dialogs with window messages, checks what they show, and takes screenshots of the display.
// After OK, frames go through the run callback and are compared pixel by pixel with what the
// subtitle pictures of the sample title set say. The host hands the dialog a model of its
// preview window (tests/support/test_host.h), which runs the instance's callbacks as the host's
// window does, so the frames the preview shows are compared the same way; every message box
// the dialog shows is found by its state, read and dismissed.
//
//   config_dialog_test DLL WORK_DIR SHOT_DIR   (run by run_dialog_test.sh under Xvfb)
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/filter_instance.h"
#include "tests/support/test_host.h"
#include "tests/wine/dos_path.h"
#include "tests/wine/expected_frames.h"
#include "ui/dialog_ids.h"

namespace {
using norvix::FilterInstance;
using norvix::FilterRecord;
using norvix::HostFunctions;
using norvix::HostModule;
using norvix::testing::PreviewModel;
using norvix::testing::test_host_functions;
using norvix::testing::test_host_state;
using norvix::testing::TestInstanceArea;

using norvix::testing::background_frame;
using norvix::testing::compare_frames;
using norvix::testing::dos_path;
using norvix::testing::expected_frame;
using norvix::testing::FrameDifference;
using norvix::testing::kVideoHeight;
using norvix::testing::kVideoWidth;
using norvix::testing::VideoFrame;

using norvix::testing::ModuleDeinitProc;
using norvix::testing::ModuleInitProc;

// Control ids of the dialog templates (the module's own) and of the platform's common dialogs.
enum : int {
  kOk = IDOK,
  kCancel = IDCANCEL,
  kCreateIndex = NORVIX_IDC_CREATE_INDEX,
  kLanguages = NORVIX_IDC_LANGUAGES,
  kSourceText = NORVIX_IDC_SOURCE_TEXT,
  kSelect = NORVIX_IDC_SELECT,
  kColor1 = NORVIX_IDC_COLOR_RADIO_1,
  kColor3 = NORVIX_IDC_COLOR_RADIO_3,
  kColorButton0 = NORVIX_IDC_COLOR_BUTTON_1,
  kSaveGif = NORVIX_IDC_SAVE_GIF,
  kXEdit = NORVIX_IDC_X_EDIT,
  kYEdit = NORVIX_IDC_Y_EDIT,
  kYUpDown = NORVIX_IDC_Y_UPDOWN,
  kXUpDown = NORVIX_IDC_X_UPDOWN,
  kPreview = NORVIX_IDC_PREVIEW,
  kCustomColors = NORVIX_IDC_CUSTOM_COLORS,
  kColorGroup = NORVIX_IDC_COLOR_GROUP,
  kAutodetectIfo = NORVIX_IDC_AUTODETECT_IFO,
  kAutodetectSequence = NORVIX_IDC_AUTODETECT_SEQUENCE,
  kSelectedLanguageOnly = NORVIX_IDC_SELECTED_LANGUAGE_ONLY,
  kTimeEdit = NORVIX_IDC_TIME_EDIT,
  kTimeUpDown = NORVIX_IDC_TIME_UPDOWN,
  kForcedOnly = NORVIX_IDC_FORCED_ONLY,
  kBlend = NORVIX_IDC_BLEND,
  kShowPreview = NORVIX_IDC_SHOW_PREVIEW,
  kTitles = NORVIX_IDC_TITLES,
  kLanguageLabel = NORVIX_IDC_LANGUAGE_LABEL,
  kTitleLabel = NORVIX_IDC_TITLE_LABEL,
  kShiftText = NORVIX_IDC_SHIFT_TEXT,
  kJobProgress = NORVIX_IDC_JOB_PROGRESS,
  kJobStatus = NORVIX_IDC_JOB_STATUS,
  kMessageText = 0xFFFF,   // the text of a message box
  kFileNameBox = 0x047C,   // the explorer-style dialogs' file name combo box
  kFileNameEdit = 0x0480,  // the older dialogs' file name edit box
  kFileTypeBox = 0x0470,   // the file type combo box
  kColorRedEdit = 706,     // the colour dialog's red, green and blue boxes
  kColorGreenEdit = 707,
  kColorBlueEdit = 708,
};

struct Arguments {
  std::string dll;
  std::string work;  // Unix paths, as the build tree knows them
  std::string shots;
} g_args;

// ---- files: the test's Unix paths, read by their Windows names.
std::vector<uint8_t> read_bytes(const std::string& unix_path) {
  return norvix::testing::read_file_bytes(dos_path(unix_path));
}

// ---- windows
// Waits for a state; the limit only ends a run whose state never comes (it is generous, so
// that a machine with every core busy passes too).
template <class Condition>
bool wait_until(Condition condition, int timeout_ms = 120000) {
  for (int waited = 0;; waited += 20) {
    if (condition()) return true;
    if (waited >= timeout_ms) return false;
    Sleep(20);
  }
}

std::string text_of(HWND window) {
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string item_text(HWND dialog, int id) { return text_of(GetDlgItem(dialog, id)); }

// UTF-16 as UTF-8, the dialog's own texts' form.
std::string utf8(const wchar_t* text, int length) {
  if (length <= 0) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &converted[0], size, nullptr, nullptr);
  return converted;
}

// A window's text as the dialog set it (the minus sign and the dash need no code page).
std::string wide_text_of(HWND window) {
  wchar_t text[1024] = L"";
  const int length = GetWindowTextW(window, text, 1024);
  return utf8(text, length);
}
std::string wide_item_text(HWND dialog, int id) { return wide_text_of(GetDlgItem(dialog, id)); }
bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

struct WindowSearch {
  HWND owner;
  int id;
  HWND found;
};

BOOL CALLBACK match_owned_dialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window) || std::strcmp(name, "#32770") != 0 ||
      GetWindow(window, GW_OWNER) != search->owner) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

BOOL CALLBACK match_control_id(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  if (GetDlgCtrlID(window) != search->id) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK print_window(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  std::fprintf(stderr, "window %p class %s text \"%s\" owner %p visible %d enabled %d\n", static_cast<void*>(window),
               name, text_of(window).c_str(), static_cast<void*>(GetWindow(window, GW_OWNER)),
               IsWindowVisible(window) ? 1 : 0, IsWindowEnabled(window) ? 1 : 0);
  return TRUE;
}

// A visible dialog of this process owned by `owner` (the common dialogs are owned by ours).
HWND owned_dialog(HWND owner) {
  WindowSearch search{owner, 0, nullptr};
  EnumWindows(match_owned_dialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Any window below `root` with the control id (the option templates sit in a child dialog).
HWND descendant(HWND root, int id) {
  WindowSearch search{nullptr, id, nullptr};
  EnumChildWindows(root, match_control_id, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A click that returns once the dialog has handled it.
void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
// A click whose handler opens a modal dialog: it must not hold this thread.
void click_later(HWND window) { PostMessageA(window, BM_CLICK, 0, 0); }

void redraw(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
}

// The texts of the dialog's controls that the platform reads for accelerators: buttons and the
// labels that do not show their text as it is.
struct AcceleratedTexts {
  std::vector<std::string> texts;
  std::vector<std::string> without;  // those that have none
};

BOOL CALLBACK collect_accelerated_text(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<AcceleratedTexts*>(data);
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  const std::string text = wide_text_of(window);
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  const bool button = std::strcmp(name, "Button") == 0;
  const bool label = std::strcmp(name, "Static") == 0 && (style & SS_NOPREFIX) == 0;
  if ((!button && !label) || text.empty()) return TRUE;
  found->texts.push_back(text);
  if (text.find('&') == std::string::npos) found->without.push_back(text);
  return TRUE;
}

// ---- screenshots: ImageMagick's import of the X display, cut to the window, run as a Unix
// program (wine starts those too).
bool screenshot(const std::string& name, HWND window) {
  redraw(window);
  Sleep(400);  // let the X server show what was drawn
  RECT place{};
  GetWindowRect(window, &place);
  char crop[64];
  std::snprintf(crop, sizeof crop, "%ldx%ld+%ld+%ld", place.right - place.left, place.bottom - place.top,
                place.left > 0 ? place.left : 0L, place.top > 0 ? place.top : 0L);
  const std::string target = g_args.shots + "/" + name;
  const std::string part = target + ".part.png";
  std::string command = "/bin/sh -c \"import -window root -crop " + std::string(crop) + " +repage '" + part +
                        "' && mv '" + part + "' '" + target + "'\"";
  const std::string shell = dos_path("/bin/sh");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(shell.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  // A Unix child gives no handle to wait on: its result is the file appearing.
  const std::string result = dos_path(target);
  return wait_until([&] { return GetFileAttributesA(result.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000);
}

// ---- the caption watch: every caption the dialog gets, and a way to hold the worker inside
// its first progress report of a kind. The worker sets the caption by a message that the
// dialog's thread serves; held there, the worker waits while the dialog thread goes on
// serving sent messages and paints, so the test can look at the running job and press Stop.
struct CaptionWatch {
  std::mutex mutex;
  std::vector<std::string> captions;
  WNDPROC previous = nullptr;
  std::string hold_prefix;
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
} g_watch;

LRESULT CALLBACK watching_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETTEXT && lparam != 0) {
    const std::string caption = reinterpret_cast<const char*>(lparam);
    bool hold = false;
    {
      std::lock_guard<std::mutex> lock(g_watch.mutex);
      g_watch.captions.push_back(caption);
      if (!g_watch.hold_prefix.empty() && caption.compare(0, g_watch.hold_prefix.size(), g_watch.hold_prefix) == 0) {
        g_watch.hold_prefix.clear();
        hold = true;
      }
    }
    if (hold) {
      const LRESULT result = CallWindowProcA(g_watch.previous, window, message, wparam, lparam);
      g_watch.holding = true;
      while (!g_watch.release) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&msg);
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        Sleep(5);
      }
      g_watch.holding = false;
      return result;
    }
  }
  return CallWindowProcA(g_watch.previous, window, message, wparam, lparam);
}

std::vector<std::string> captions() {
  std::lock_guard<std::mutex> lock(g_watch.mutex);
  return g_watch.captions;
}

// ---- the scenario
// The frame the preview shows: 1920 ms at 25 frames a second, which with the time offset of
// 1000 ms is 920 ms into the German subtitles, within their first unit.
constexpr int64_t kPreviewFrame = 48;

class DialogDriver {
 public:
  DialogDriver(FilterInstance* instance, PreviewModel* preview, const std::string& work)
      : fi_(instance), preview_(preview), work_(work) {}

  // Finds the dialog the host has just opened and watches its captions.
  void attach() {
    dialog_ = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog_ = FindWindowA("#32770", "Filter: Norvix")) != nullptr; }))
        << "the configuration dialog did not appear";
    ASSERT_TRUE(wait_until([&] { return IsWindowVisible(dialog_) != FALSE; }));
    g_watch.previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(dialog_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watching_proc)));
  }

  // The first showing: from a fresh instance to OK.
  void run() {
    attach();
    if (::testing::Test::HasFatalFailure()) return;
    fresh_state();
    if (::testing::Test::HasFatalFailure()) return;
    select_vob_without_index();
    if (::testing::Test::HasFatalFailure()) return;
    index_with_a_stop_and_again();
    if (::testing::Test::HasFatalFailure()) return;
    select_vob_with_index();
    if (::testing::Test::HasFatalFailure()) return;
    stopped_index_keeps_the_old();
    if (::testing::Test::HasFatalFailure()) return;
    language_list();
    export_gif();
    if (::testing::Test::HasFatalFailure()) return;
    export_by_file_type(1, "german", "Saved VobSub 100.00% ready");
    if (::testing::Test::HasFatalFailure()) return;
    export_by_file_type(2, "german", "Saved Matroska 100.00% ready");
    if (::testing::Test::HasFatalFailure()) return;
    export_refused();
    if (::testing::Test::HasFatalFailure()) return;
    damaged_ifo_is_refused();
    if (::testing::Test::HasFatalFailure()) return;
    select_gif();
    if (::testing::Test::HasFatalFailure()) return;
    custom_colours();
    if (::testing::Test::HasFatalFailure()) return;
    offsets();
    if (::testing::Test::HasFatalFailure()) return;
    preview_draws_the_dialogs_values();
    if (::testing::Test::HasFatalFailure()) return;
    const int redraws = preview_->count("RedoFrame");
    click(dialog_, kBlend);
    EXPECT_TRUE(checked(dialog_, kBlend));
    EXPECT_FALSE(checked(dialog_, kForcedOnly));
    EXPECT_EQ(preview_->count("RedoFrame"), redraws + 1) << "blending changes the picture";
    press_ok();
  }

  // A later showing with custom colours on: the preview open, a new colour for the second
  // button, a time offset tried, the switch turned off, then Cancel.
  void recolour_and_switch_off_then_cancel() {
    attach();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(checked(dialog_, kCustomColors));
    EXPECT_TRUE(checked(dialog_, kBlend)) << "as OK stored it";
    click(dialog_, kShowPreview);
    EXPECT_TRUE(preview_->shown());
    choose_colour(1, chosen_colour);
    if (::testing::Test::HasFatalFailure()) return;
    SetDlgItemTextA(dialog_, kTimeEdit, "5000");
    EXPECT_EQ(fi_->time_offset_ms, 5000) << "the preview draws the instance: the value is in it at once";
    click(dialog_, kCustomColors);
    EXPECT_FALSE(checked(dialog_, kCustomColors));
    press_cancel();
    EXPECT_FALSE(preview_->shown()) << "Cancel closes the preview";
  }

  // A later showing, worked from the keyboard: the labels and their accelerators, the tab order,
  // and "-500" typed into the time offset (with keys the edit refuses among them), then OK.
  void keyboard_then_ok() {
    attach();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(item_text(dialog_, kLanguageLabel), "&Language:");
    EXPECT_EQ(item_text(dialog_, kTitleLabel), "&Title:");
    accelerators();
    tab_order();
    if (::testing::Test::HasFatalFailure()) return;
    // An accelerator pressed: Alt+L reaches the language list.
    post_key(WM_SYSCHAR, 'l', LPARAM{1} << 29);
    EXPECT_TRUE(wait_until([&] { return focused() == GetDlgItem(dialog_, kLanguages); }, 20000))
        << "Alt+L: focus on " << GetDlgCtrlID(focused());

    HWND edit = GetDlgItem(dialog_, kTimeEdit);
    ASSERT_EQ(item_text(dialog_, kTimeEdit), "1000");
    // The focus by the dialog's own way, which selects the edit's whole text.
    PostMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    ASSERT_TRUE(wait_until([&] { return focused() == edit; }, 20000));
    // A lone minus is on its way to a number; Enter (OK) refuses it, says why and gives the edit
    // the focus again, its text selected.
    post_key(WM_CHAR, '-', 1);
    ASSERT_TRUE(wait_until([&] { return item_text(dialog_, kTimeEdit) == "-"; }, 20000));
    post_key(WM_KEYDOWN, VK_RETURN, 1);
    const std::string refused = dismiss_message();
    EXPECT_NE(refused.find("-1073741824 to 1073741824"), std::string::npos) << refused;
    EXPECT_TRUE(IsWindow(dialog_));
    EXPECT_TRUE(wait_until([&] { return focused() == edit; }, 20000));
    EXPECT_EQ(fi_->time_offset_ms, 1000);
    for (char c : std::string("-5x0-0 ")) post_key(WM_CHAR, static_cast<WPARAM>(c), 1);
    EXPECT_TRUE(wait_until([&] { return item_text(dialog_, kTimeEdit) == "-500"; }, 20000))
        << item_text(dialog_, kTimeEdit);
    EXPECT_TRUE(wait_until([&] { return fi_->time_offset_ms == -500; }, 20000)) << fi_->time_offset_ms;
    EXPECT_TRUE(screenshot("dialog-keyboard.png", dialog_));
    // Enter in the edit is the default button's: OK.
    post_key(WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_TRUE(wait_until([&] { return !IsWindow(dialog_); })) << "Enter did not end the dialog";
  }

  // Every control that shows a text the platform reads for accelerators has one, and no two
  // share a letter (the job buttons' "Stop" included).
  void accelerators() {
    AcceleratedTexts found;
    EnumChildWindows(dialog_, collect_accelerated_text, reinterpret_cast<LPARAM>(&found));
    EXPECT_TRUE(found.without.empty()) << "without an accelerator: " << found.without.front();
    std::vector<std::string> texts = found.texts;
    texts.push_back(norvix::ui::kStopText);
    std::string letters;
    for (const std::string& text : texts) {
      const size_t at = text.find('&');
      if (at == std::string::npos || at + 1 >= text.size()) continue;
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 1])));
      EXPECT_EQ(letters.find(letter), std::string::npos) << "'" << letter << "' twice, the second in " << text;
      letters.push_back(letter);
    }
    EXPECT_GE(letters.size(), 20u) << letters;
  }

  HWND focused() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &info);
    return info.hwndFocus;
  }

  // A key as the keyboard gives it: to the control with the focus, through the dialog's loop.
  void post_key(UINT message, WPARAM key, LPARAM flags) {
    HWND target = focused();
    PostMessageW(target != nullptr ? target : dialog_, message, key, flags);
  }

  // The Tab key goes round the enabled controls in the order of the layout: the left column from
  // the top, the picture's place on the right, then the job row and the buttons.
  void tab_order() {
    const int layout[] = {kSelect, kSourceText,  kLanguages,   kTitles,  kCustomColors, kTimeEdit, 1028,
                          1029,    1030,         1031,         kColor1,  kForcedOnly,   kBlend,    kXEdit,
                          kYEdit,  kShowPreview, kCreateIndex, kSaveGif, kOk,           kCancel};
    std::vector<int> expected;
    for (int id : layout) {
      if (enabled(dialog_, id)) expected.push_back(id);
    }
    ASSERT_GE(expected.size(), 10u);
    PostMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog_, kSelect)), TRUE);
    ASSERT_TRUE(wait_until([&] { return focused() == GetDlgItem(dialog_, kSelect); }, 20000));
    std::vector<int> visited{kSelect};
    for (size_t i = 0; i < expected.size(); ++i) {
      HWND from = focused();
      post_key(WM_KEYDOWN, VK_TAB, 1);
      post_key(WM_KEYUP, VK_TAB, (LPARAM{3} << 30) | 1);
      ASSERT_TRUE(wait_until([&] { return focused() != from && focused() != nullptr; }, 20000))
          << "Tab did not move on from " << GetDlgCtrlID(from);
      visited.push_back(GetDlgCtrlID(focused()));
    }
    expected.push_back(kSelect);  // and round again
    EXPECT_EQ(visited, expected);
  }

  // A later showing from a host without a preview: the switch turned on, then Cancel.
  void switch_on_and_cancel() {
    attach();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_FALSE(enabled(dialog_, kShowPreview)) << "no preview: the button stays as the template has it";
    PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(kShowPreview, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog_, kShowPreview)));
    EXPECT_FALSE(checked(dialog_, kCustomColors));
    click(dialog_, kCustomColors);
    EXPECT_TRUE(checked(dialog_, kCustomColors));
    press_cancel();
  }

  // Whatever went wrong: close every dialog so that the host's call returns. False when the
  // dialog stays.
  bool close_everything() {
    g_watch.release = true;
    for (int i = 0; i < 300 && dialog_ != nullptr && IsWindow(dialog_); ++i) {
      if (HWND common = owned_dialog(dialog_)) {
        PostMessageA(common, WM_COMMAND, IDCANCEL, 0);
      } else if (enabled(dialog_, kCancel)) {
        PostMessageA(dialog_, WM_COMMAND, IDCANCEL, 0);
      }
      Sleep(100);
    }
    return dialog_ == nullptr || !IsWindow(dialog_);
  }

  // What the host checks after OK.
  COLORREF chosen_colour = RGB(10, 200, 30);

 private:
  HWND wait_for_common_dialog() {
    HWND common = nullptr;
    if (!wait_until([&] { return (common = owned_dialog(dialog_)) != nullptr; })) list_windows();
    return common;
  }

  // For the log when an expected window does not come.
  static void list_windows() { EnumWindows(print_window, 0); }

  // Waits for the dialog's message box, reads it, takes its screenshot when asked and presses
  // its OK button; returns its text ("" when none came).
  std::string dismiss_message(const char* shot = nullptr) {
    HWND box = nullptr;
    if (!wait_until([&] {
          box = owned_dialog(dialog_);
          return box != nullptr && GetDlgItem(box, kMessageText) != nullptr;
        })) {
      list_windows();
      return "";
    }
    const std::string text = item_text(box, kMessageText);
    if (shot) {
      EXPECT_TRUE(screenshot(shot, box));
    }
    click_later(GetDlgItem(box, IDOK));
    EXPECT_TRUE(wait_until([&] { return !IsWindow(box); })) << "the message box did not close";
    return text;
  }

  // Commands that must not act while a worker lives, posted so that the dialog gets them
  // while it does: OK (also what Enter sends), Cancel (also Escape), Select, the other job's
  // button, and the close box.
  void post_refused_commands(int other_job) {
    for (int id : {int{kOk}, int{kCancel}, int{kSelect}, other_job}) {
      PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)));
    }
    PostMessageA(dialog_, WM_CLOSE, 0, 0);
  }

  // Waits for what only a finished job gives: its last report among the captions set since
  // `from`, and then Cancel given back. Also returns when the dialog is gone.
  bool wait_for_job_end(size_t from, const std::string& last_report) {
    return wait_until([&] {
      if (!IsWindow(dialog_)) return true;
      const std::vector<std::string> all = captions();
      bool reported = false;
      for (size_t i = from; i < all.size(); ++i) reported = reported || all[i] == last_report;
      return reported && enabled(dialog_, kCancel);
    });
  }

  // The dialog after a job that refused the posted commands: still open, no file dialog, the
  // source where it was.
  void expect_commands_refused(const std::string& source_path) {
    ASSERT_TRUE(IsWindow(dialog_)) << "a posted command ended the dialog under the worker";
    EXPECT_EQ(owned_dialog(dialog_), nullptr) << "a posted Select opened the file dialog under the worker";
    EXPECT_EQ(*fi_->source_path, source_path);
  }

  static std::vector<std::string> combo_items(HWND box) {
    std::vector<std::string> items;
    char text[128];
    for (LRESULT i = 0; i < SendMessageA(box, CB_GETCOUNT, 0, 0); ++i) {
      if (SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text)) != CB_ERR)
        items.push_back(text);
    }
    return items;
  }

  // Types a path into an open or save dialog and confirms it.
  void confirm_file(HWND common, const std::string& path) {
    HWND box = GetDlgItem(common, kFileNameBox);
    if (box == nullptr) box = GetDlgItem(common, kFileNameEdit);
    ASSERT_NE(box, nullptr) << "no file name box";
    SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    click_later(GetDlgItem(common, IDOK));
    ASSERT_TRUE(wait_until([&] { return !IsWindow(common); })) << "the file dialog did not close";
  }

  void open_source(const std::string& path, const char* shot) {
    click_later(GetDlgItem(dialog_, kSelect));
    HWND common = wait_for_common_dialog();
    ASSERT_NE(common, nullptr) << "no open dialog";
    // The option template below the dialog's own controls, both boxes checked by its hook.
    HWND ifo_box = nullptr, sequence_box = nullptr;
    ASSERT_TRUE(wait_until([&] {
      ifo_box = descendant(common, kAutodetectIfo);
      sequence_box = descendant(common, kAutodetectSequence);
      return ifo_box && sequence_box && SendMessageA(ifo_box, BM_GETCHECK, 0, 0) == BST_CHECKED &&
             SendMessageA(sequence_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    })) << "the open options are missing or unchecked";
    EXPECT_EQ(text_of(ifo_box), "Autodetect IFO");
    EXPECT_EQ(text_of(sequence_box), "Autodetect VOB sequence starting from the selected");
    // Every kind at once first; a DVD's folder or title set by its IFO last.
    const std::vector<std::string> types = combo_items(GetDlgItem(common, kFileTypeBox));
    ASSERT_FALSE(types.empty()) << "no file type list";
    EXPECT_EQ(types.front(), "All supported files");
    EXPECT_EQ(types.back(), "DVD folder or title set (VIDEO_TS.IFO, VTS_*_0.IFO)");
    if (shot) screenshot(shot, common);
    confirm_file(common, path);
  }

  void fresh_state() {
    EXPECT_FALSE(enabled(dialog_, kOk));
    EXPECT_FALSE(enabled(dialog_, kSaveGif));
    EXPECT_FALSE(enabled(dialog_, kCreateIndex));
    EXPECT_TRUE(enabled(dialog_, kSelect));
    EXPECT_TRUE(enabled(dialog_, kCancel));
    EXPECT_TRUE(checked(dialog_, kColor1));
    EXPECT_FALSE(checked(dialog_, kCustomColors));
    for (int id : {1016, 1017, 1018, 1019, 1028, 1029, 1030, 1031, 1040}) EXPECT_FALSE(enabled(dialog_, id)) << id;
    const LRESULT x_range = SendDlgItemMessageA(dialog_, kXUpDown, UDM_GETRANGE, 0, 0);
    EXPECT_EQ(x_range, 0) << "X range 0 to 0";
    EXPECT_EQ(item_text(dialog_, kSelect), "&Select vob(s)/gif...");
    EXPECT_EQ(item_text(dialog_, kCreateIndex), "Create &index...");
    EXPECT_EQ(item_text(dialog_, kSaveGif), "Save to &gif...");
    EXPECT_EQ(item_text(dialog_, kCustomColors), "C&ustom colors");
    EXPECT_EQ(item_text(dialog_, kColorGroup), "Transparency a&nd Color settings");
    EXPECT_EQ(item_text(dialog_, kTimeEdit), "0");
    EXPECT_EQ(item_text(dialog_, kForcedOnly), "&Forced subtitles only");
    EXPECT_EQ(item_text(dialog_, kBlend), "&Blend by contrast");
    EXPECT_FALSE(checked(dialog_, kForcedOnly));
    EXPECT_FALSE(checked(dialog_, kBlend));
    // The host's InitButton got the button and enabled it: a video is loaded.
    EXPECT_EQ(item_text(dialog_, kShowPreview), "Show pre&view");
    EXPECT_EQ(preview_->button(), GetDlgItem(dialog_, kShowPreview));
    EXPECT_TRUE(enabled(dialog_, kShowPreview));
    EXPECT_TRUE(screenshot("dialog-fresh.png", dialog_));
  }

  void select_vob_without_index() {
    const std::string vob = dos_path(work_ + "/VIDEO_TS/VTS_01_1.VOB");
    open_source(vob, "dialog-open-vobs.png");
    if (::testing::Test::HasFatalFailure()) return;
    // The IFO was found beside it (no IFO dialog), and the rest of the sequence.
    ASSERT_TRUE(wait_until([&] { return item_text(dialog_, kSourceText) == vob + " (3x)"; }))
        << item_text(dialog_, kSourceText);
    EXPECT_EQ(owned_dialog(dialog_), nullptr) << "an IFO dialog was shown";
    EXPECT_EQ(*fi_->ifo_path, dos_path(work_ + "/VIDEO_TS") + "\\VTS_01_0.ifo");
    EXPECT_EQ(*fi_->index_path, dos_path(work_ + "/VIDEO_TS") + "\\VTS_01_1.idx");
    EXPECT_FALSE(enabled(dialog_, kOk));
    EXPECT_FALSE(enabled(dialog_, kSaveGif));
    EXPECT_TRUE(enabled(dialog_, kCreateIndex));
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kXUpDown, UDM_GETRANGE, 0, 0), MAKELONG(1440, 0));
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kYUpDown, UDM_GETRANGE, 0, 0), MAKELONG(0, 1152));
  }

  void index_with_a_stop_and_again() {
    const std::string index = work_ + "/VIDEO_TS/VTS_01_1.idx";
    {
      std::lock_guard<std::mutex> lock(g_watch.mutex);
      g_watch.hold_prefix = "Indexing...";
      g_watch.release = false;
    }
    click(dialog_, kCreateIndex);
    ASSERT_TRUE(wait_until([] { return g_watch.holding.load(); })) << "no progress report";
    const std::string progress = text_of(dialog_);
    EXPECT_EQ(progress.find("Indexing... "), 0u) << progress;
    EXPECT_NE(progress.find("% ready"), std::string::npos) << progress;
    EXPECT_EQ(item_text(dialog_, kCreateIndex), "Sto&p");
    EXPECT_TRUE(enabled(dialog_, kCreateIndex));
    for (int id : {kCancel, kOk, kSaveGif, kSelect}) EXPECT_FALSE(enabled(dialog_, id)) << id;
    // The bar where the first report put it, and the rate and time left beside it.
    const LRESULT held_at = SendDlgItemMessageA(dialog_, kJobProgress, PBM_GETPOS, 0, 0);
    EXPECT_GT(held_at, 0);
    EXPECT_LT(held_at, 1000);
    const std::string rate = wide_item_text(dialog_, kJobStatus);
    EXPECT_NE(rate.find(" MB/s, "), std::string::npos) << rate;
    EXPECT_NE(rate.find(" left"), std::string::npos) << rate;
    EXPECT_TRUE(screenshot("dialog-indexing.png", dialog_));
    // Escape and the close box are refused while the worker runs.
    SendMessageA(dialog_, WM_COMMAND, IDCANCEL, 0);
    SendMessageA(dialog_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(dialog_));

    click(dialog_, kCreateIndex);  // Stop
    EXPECT_EQ(text_of(dialog_), "Stopping thread, please wait...");
    EXPECT_EQ(item_text(dialog_, kCreateIndex), "Sto&p");
    click(dialog_, kCreateIndex);  // while the stopped worker has not ended: nothing starts
    EXPECT_TRUE(screenshot("dialog-stopping.png", dialog_));
    g_watch.release = true;
    ASSERT_TRUE(wait_until([&] { return enabled(dialog_, kCancel) && !g_watch.holding; })) << "the worker did not end";
    // The stop the user asked for is said by the job's line; no message box.
    EXPECT_EQ(wide_item_text(dialog_, kJobStatus), "indexing stopped; no index written");
    EXPECT_EQ(owned_dialog(dialog_), nullptr) << "a message box";
    EXPECT_EQ(text_of(dialog_), "Filter: Norvix");
    EXPECT_EQ(item_text(dialog_, kCreateIndex), "Create &index...");
    EXPECT_TRUE(enabled(dialog_, kCreateIndex));
    EXPECT_FALSE(enabled(dialog_, kOk));
    EXPECT_FALSE(enabled(dialog_, kSaveGif));
    EXPECT_TRUE(read_bytes(index).empty()) << "a stopped run writes no index";
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kLanguages, CB_GETCOUNT, 0, 0), 3) << "the list is rebuilt all the same";

    // A second, complete run, with everything that could end the dialog or replace the source
    // queued right behind its start.
    const size_t before = captions().size();
    const std::string source_path = *fi_->source_path;
    click_later(GetDlgItem(dialog_, kCreateIndex));
    post_refused_commands(kSaveGif);
    ASSERT_TRUE(wait_for_job_end(before, "Indexing finished 100.00% ready")) << "the second run did not complete";
    expect_commands_refused(source_path);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(enabled(dialog_, kOk));
    EXPECT_EQ(item_text(dialog_, kCreateIndex), "Create &index...");
    EXPECT_TRUE(enabled(dialog_, kSaveGif));
    EXPECT_EQ(text_of(dialog_), "Filter: Norvix");
    const std::vector<std::string> all = captions();
    ASSERT_GE(all.size(), before + 2);
    EXPECT_EQ(all[all.size() - 2], "Indexing finished 100.00% ready");
    EXPECT_EQ(all.back(), "Filter: Norvix");
    EXPECT_EQ(read_bytes(index).size() > 14, true) << "no index file";
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kJobProgress, PBM_GETPOS, 0, 0), 1000) << "the bar is full";
    EXPECT_EQ(wide_item_text(dialog_, kJobStatus), "15 subtitles in 3 languages indexed");
  }

  std::vector<std::string> languages() {
    std::vector<std::string> items;
    const LRESULT count = SendDlgItemMessageW(dialog_, kLanguages, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t text[128] = L"";
      const LRESULT length = SendDlgItemMessageW(dialog_, kLanguages, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                                 reinterpret_cast<LPARAM>(text));
      items.push_back(utf8(text, static_cast<int>(length)));
    }
    return items;
  }

  // The title again, chosen by the disc's VIDEO_TS.IFO this time, as the command line takes it:
  // the same three VOB files, and the index the job built.
  void select_vob_with_index() {
    const std::string folder_ifo = dos_path(work_ + "/VIDEO_TS/VIDEO_TS.IFO");
    open_source(folder_ifo, nullptr);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(wait_until([&] { return enabled(dialog_, kOk); })) << "the index did not load";
    EXPECT_TRUE(enabled(dialog_, kSaveGif));
    EXPECT_TRUE(enabled(dialog_, kCreateIndex));
    EXPECT_EQ(item_text(dialog_, kSourceText), folder_ifo + " (3x)");
    // The colour buttons got the colours of the first English subpicture.
    for (int i = 0; i < 4; ++i) EXPECT_NE(fi_->color_brushes[static_cast<size_t>(i)], nullptr) << i;
  }

  // A new index started over the loaded one and stopped: the loaded one stays, with OK and the
  // export as usable as before.
  void stopped_index_keeps_the_old() {
    {
      std::lock_guard<std::mutex> lock(g_watch.mutex);
      g_watch.hold_prefix = "Indexing...";
      g_watch.release = false;
    }
    click(dialog_, kCreateIndex);
    ASSERT_TRUE(wait_until([] { return g_watch.holding.load(); })) << "no progress report";
    click(dialog_, kCreateIndex);  // Stop
    g_watch.release = true;
    ASSERT_TRUE(wait_until([&] { return enabled(dialog_, kCancel) && !g_watch.holding; })) << "the worker did not end";
    EXPECT_EQ(wide_item_text(dialog_, kJobStatus), "indexing stopped; the index loaded before stays");
    EXPECT_TRUE(enabled(dialog_, kOk));
    EXPECT_TRUE(enabled(dialog_, kSaveGif));
    EXPECT_EQ(languages().size(), 3u);
    EXPECT_EQ(fi_->source->entries[0].size(), 5u);
  }

  void language_list() {
    EXPECT_EQ(languages(),
              (std::vector<std::string>{"English (en) \u2014 5", "Deutsch (de) \u2014 5", "Francais (fr) \u2014 5"}));
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kLanguages, CB_GETCURSEL, 0, 0), 0);
    SendDlgItemMessageA(dialog_, kLanguages, CB_SETCURSEL, 1, 0);
    SendDlgItemMessageA(dialog_, kLanguages, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(screenshot("dialog-languages.png", dialog_));
    SendDlgItemMessageA(dialog_, kLanguages, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kLanguages, CB_GETCURSEL, 0, 0), 1);
  }

  // The colour a button's face shows on the display.
  COLORREF face_colour(int id) {
    HWND button = GetDlgItem(dialog_, id);
    redraw(button);
    RECT client{};
    GetClientRect(button, &client);
    HDC dc = GetDC(button);
    const COLORREF colour = GetPixel(dc, client.right / 2, client.bottom / 2);
    ReleaseDC(button, dc);
    return colour;
  }

  // Waits until colour button i's face shows its brush: a repaint asked from this thread is
  // done by the dialog's thread in its own time.
  bool shows_its_brush(size_t i) {
    return wait_until([&] { return face_colour(kColorButton0 + static_cast<int>(i)) == brush_colour(i); });
  }

  COLORREF brush_colour(size_t i) {
    LOGBRUSH description{};
    GetObjectA(static_cast<HBRUSH>(fi_->color_brushes[i]), sizeof description, &description);
    return description.lbColor;
  }

  void custom_colours() {
    click(dialog_, kCustomColors);
    EXPECT_TRUE(checked(dialog_, kCustomColors));
    EXPECT_TRUE(fi_->use_custom_colors);
    for (int id : {1016, 1017, 1018, 1019, 1028, 1029, 1030, 1031, 1040}) EXPECT_TRUE(enabled(dialog_, id)) << id;
    // Each colour button shows its brush.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(shows_its_brush(i)) << "button " << i << std::hex << ": "
                                      << face_colour(kColorButton0 + static_cast<int>(i)) << " for " << brush_colour(i);
    }
    // The second colour through the colour dialog.
    choose_colour(1, chosen_colour);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(shows_its_brush(1)) << std::hex << face_colour(kColorButton0 + 1);
    EXPECT_EQ(brush_colour(1), chosen_colour);
    EXPECT_EQ(fi_->custom_colors[1], 0x000AC81Eu) << "the instance takes the colour at once, for the preview";
    // "Color 1": pixel value 0 stays transparent.
    click(dialog_, kColor3);
    click(dialog_, kColor1);
    EXPECT_TRUE(checked(dialog_, kColor1));
    EXPECT_FALSE(checked(dialog_, kColor3));
  }

  // Picks `colour` for colour button `index` through the colour dialog.
  void choose_colour(size_t index, COLORREF colour) {
    click_later(GetDlgItem(dialog_, kColorButton0 + static_cast<int>(index)));
    HWND colours = wait_for_common_dialog();
    ASSERT_NE(colours, nullptr) << "no colour dialog";
    ASSERT_TRUE(wait_until([&] { return descendant(colours, kColorRedEdit) != nullptr; }));
    const struct {
      int id;
      int value;
    } parts[] = {
        {kColorRedEdit, GetRValue(colour)}, {kColorGreenEdit, GetGValue(colour)}, {kColorBlueEdit, GetBValue(colour)}};
    for (const auto& part : parts) {
      const std::string text = std::to_string(part.value);
      SendMessageA(descendant(colours, part.id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    if (colour == chosen_colour) {
      EXPECT_TRUE(screenshot("dialog-colour.png", colours));
    }
    click_later(GetDlgItem(colours, IDOK));
    ASSERT_TRUE(wait_until([&] { return !IsWindow(colours); }));
    ASSERT_TRUE(wait_until([&] { return brush_colour(index) == colour; })) << std::hex << brush_colour(index);
  }

  void export_gif() {
    click_later(GetDlgItem(dialog_, kSaveGif));
    HWND common = wait_for_common_dialog();
    ASSERT_NE(common, nullptr) << "no save dialog";
    HWND only_selected = nullptr;
    ASSERT_TRUE(wait_until([&] {
      only_selected = descendant(common, kSelectedLanguageOnly);
      return only_selected && SendMessageA(only_selected, BM_GETCHECK, 0, 0) == BST_CHECKED;
    })) << "the save option is missing or unchecked";
    EXPECT_EQ(text_of(only_selected), "Export only the selected language");
    EXPECT_TRUE(screenshot("dialog-save-gif.png", common));
    const size_t before = captions().size();
    const std::string source_path = *fi_->source_path;
    {
      std::lock_guard<std::mutex> lock(g_watch.mutex);
      g_watch.hold_prefix = "Saving gif...";
      g_watch.release = false;
    }
    confirm_file(common, dos_path(work_ + "/german.gif"));
    if (::testing::Test::HasFatalFailure()) return;
    // The export runs in the background: held in its first report, it has taken the buttons.
    ASSERT_TRUE(wait_until([] { return g_watch.holding.load(); })) << "no progress report";
    EXPECT_EQ(item_text(dialog_, kSaveGif), "Sto&p");
    EXPECT_TRUE(enabled(dialog_, kSaveGif));
    for (int id : {kCancel, kOk, kCreateIndex, kSelect}) EXPECT_FALSE(enabled(dialog_, id)) << id;
    post_refused_commands(kCreateIndex);
    g_watch.release = true;
    // It gives the buttons back when done.
    ASSERT_TRUE(wait_for_job_end(before, "Saved gif 100.00% ready")) << "the export did not complete";
    expect_commands_refused(source_path);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(item_text(dialog_, kSaveGif), "Save to &gif...");
    EXPECT_TRUE(enabled(dialog_, kSaveGif));
    EXPECT_TRUE(enabled(dialog_, kOk));
    EXPECT_TRUE(enabled(dialog_, kCreateIndex));
    // By its full path: wine's dialog leaves the current folder where the last browse put it
    // when a whole path is typed, and a bare name would have gone there.
    EXPECT_EQ(*fi_->gif_path, dos_path(work_ + "/german.gif"));
    EXPECT_EQ(wide_item_text(dialog_, kJobStatus), "exported 5 subtitles to \u2026\\german.gif");
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kJobProgress, PBM_GETPOS, 0, 0), 1000);
    EXPECT_FALSE(fi_->export_all_languages);
    EXPECT_EQ(fi_->source->selected_substream(), 1);
    const std::vector<uint8_t> gif = read_bytes(work_ + "/german.gif");
    ASSERT_GE(gif.size(), 6u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  }

  // A copy of the container cut at 60 %: chosen, it says where it is damaged and what was
  // lost, and keeps what came before.
  void select_cut_gif() {
    const std::vector<uint8_t> whole = read_bytes(work_ + "/german.gif");
    ASSERT_GT(whole.size(), 100u);
    const std::string cut = dos_path(work_ + "/german-cut.gif");
    FILE* out = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const size_t size = whole.size() * 6 / 10;
    ASSERT_EQ(std::fwrite(whole.data(), 1, size, out), size);
    std::fclose(out);
    open_source(cut, nullptr);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string said = dismiss_message("dialog-damaged.png");
    EXPECT_EQ(said.find(cut + ": at byte "), 0u) << said;
    EXPECT_NE(said.find("what follows is lost, 1 language(s) and "), std::string::npos) << said;
    EXPECT_EQ(item_text(dialog_, kSourceText), cut);
    ASSERT_EQ(languages().size(), 1u);
    EXPECT_EQ(languages()[0].find("Deutsch (de) \u2014 "), 0u) << "what the cut container kept";
  }

  // A copy of the title whose IFO is cut short, without an index: it could be neither shown nor
  // indexed, so choosing it is refused, naming the IFO and the byte; the path box and the lists
  // go on showing the source still in use, and OK still applies it.
  void damaged_ifo_is_refused() {
    const std::string folder = work_ + "/DAMAGED_TS";
    ASSERT_TRUE(CreateDirectoryA(dos_path(folder).c_str(), nullptr));
    for (const char* name : {"VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB"}) {
      ASSERT_TRUE(
          CopyFileA(dos_path(work_ + "/VIDEO_TS/" + name).c_str(), dos_path(folder + "/" + name).c_str(), TRUE));
    }
    const std::vector<uint8_t> ifo = read_bytes(work_ + "/VIDEO_TS/VTS_01_0.IFO");
    ASSERT_GT(ifo.size(), 300u);
    const std::string cut_ifo = dos_path(folder + "/VTS_01_0.IFO");
    FILE* out = std::fopen(cut_ifo.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(ifo.data(), 1, 300, out), 300u);
    std::fclose(out);

    const std::string shown = item_text(dialog_, kSourceText);
    const std::vector<std::string> listed = languages();
    const std::string source_path = *fi_->source_path;
    open_source(dos_path(folder + "/VTS_01_1.VOB"), nullptr);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string refused = dismiss_message();
    EXPECT_NE(refused.find("\\VTS_01_0.ifo: at byte "), std::string::npos) << refused;
    EXPECT_EQ(item_text(dialog_, kSourceText), shown);
    EXPECT_EQ(languages(), listed);
    EXPECT_EQ(*fi_->source_path, source_path);
    EXPECT_TRUE(enabled(dialog_, kOk)) << "the source in use can still be applied";
    EXPECT_TRUE(enabled(dialog_, kCreateIndex));
    EXPECT_TRUE(read_bytes(folder + "/VTS_01_1.idx").empty()) << "no index written";
  }

  // An export whose file cannot take the target's place (another program holds it open)
  // ends with one error naming the file.
  void export_refused() {
    const std::string target = dos_path(work_ + "/held-open.gif");
    HANDLE held = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    click_later(GetDlgItem(dialog_, kSaveGif));
    HWND common = wait_for_common_dialog();
    ASSERT_NE(common, nullptr) << "no save dialog";
    confirm_file(common, target);
    const std::string said = dismiss_message();
    CloseHandle(held);
    EXPECT_EQ(said.find(target + ": "), 0u) << said;
    EXPECT_EQ(text_of(dialog_), "Filter: Norvix") << "the caption kept the last progress report";
    EXPECT_TRUE(enabled(dialog_, kOk));
    EXPECT_TRUE(enabled(dialog_, kCancel));
  }

  // The save dialog's file type chooses the format; a name typed without an extension gets the
  // type's own: 1 a VobSub pair, 2 a Matroska file.
  void export_by_file_type(int type, const std::string& name, const std::string& last_report) {
    click_later(GetDlgItem(dialog_, kSaveGif));
    HWND common = wait_for_common_dialog();
    ASSERT_NE(common, nullptr) << "no save dialog";
    HWND types = GetDlgItem(common, kFileTypeBox);
    ASSERT_NE(types, nullptr) << "no file type list";
    std::vector<std::string> listed;
    char text[128];
    for (LRESULT i = 0; i < SendMessageA(types, CB_GETCOUNT, 0, 0); ++i) {
      if (SendMessageA(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text)) != CB_ERR)
        listed.push_back(text);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Gif (*.gif)", "VobSub (*.idx, *.sub)", "Matroska (*.mks, *.mkv)"}));
    SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
    SendMessageA(common, WM_COMMAND, MAKEWPARAM(kFileTypeBox, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
    const size_t before = captions().size();
    confirm_file(common, dos_path(work_ + "/" + name));
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(wait_for_job_end(before, last_report)) << "the export did not complete";
    EXPECT_TRUE(enabled(dialog_, kSaveGif));
    if (type == 1) {
      EXPECT_EQ(*fi_->gif_path, dos_path(work_ + "/" + name + ".idx"));
      const std::vector<uint8_t> idx = read_bytes(work_ + "/" + name + ".idx");
      EXPECT_EQ(std::string(idx.begin(), idx.end()).rfind("# VobSub index file, v7", 0), 0u);
      EXPECT_EQ(read_bytes(work_ + "/" + name + ".sub").size() % 2048, 0u);
    } else {
      EXPECT_EQ(*fi_->gif_path, dos_path(work_ + "/" + name + ".mks"));
      const std::vector<uint8_t> mks = read_bytes(work_ + "/" + name + ".mks");
      ASSERT_GE(mks.size(), 4u);
      EXPECT_EQ(mks[0], 0x1A);
      EXPECT_EQ(mks[3], 0xA3) << "an EBML header";
    }
  }

  void select_gif() {
    const std::string gif = dos_path(work_ + "/german.gif");
    const std::string ifo = *fi_->ifo_path;
    select_cut_gif();
    if (::testing::Test::HasFatalFailure()) return;
    open_source(gif, nullptr);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(wait_until([&] { return item_text(dialog_, kSourceText) == gif; })) << item_text(dialog_, kSourceText);
    EXPECT_TRUE(enabled(dialog_, kOk));
    EXPECT_TRUE(enabled(dialog_, kSaveGif));
    EXPECT_FALSE(enabled(dialog_, kCreateIndex));
    EXPECT_EQ(languages(), std::vector<std::string>{"Deutsch (de) \u2014 5"});
    EXPECT_EQ(*fi_->ifo_path, ifo) << "a GIF keeps the VOB's paths";
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kXUpDown, UDM_GETRANGE, 0, 0), MAKELONG(1440, 0));
  }

  void offsets() {
    SetDlgItemTextA(dialog_, kXEdit, "744");  // offset 24
    SetDlgItemTextA(dialog_, kYEdit, "547");
    // The Y up arrow lowers the value (a reversed range): 546, offset -30.
    SendMessageA(GetDlgItem(dialog_, kYEdit), WM_KEYDOWN, VK_UP, 0);
    SendMessageA(GetDlgItem(dialog_, kYEdit), WM_KEYUP, VK_UP, 0);
    EXPECT_EQ(LOWORD(SendDlgItemMessageA(dialog_, kYUpDown, UDM_GETPOS, 0, 0)), 546);
    EXPECT_EQ(item_text(dialog_, kYEdit), "546");
    EXPECT_EQ(wide_item_text(dialog_, kShiftText), "shift +24, \u221230");
    SetDlgItemTextA(dialog_, kTimeEdit, "1000");
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kTimeUpDown, UDM_GETPOS32, 0, 0), 1000);
    // An export of what is chosen, for the picture of the whole dialog (README's): its bar full
    // and its line saying what was written.
    click_later(GetDlgItem(dialog_, kSaveGif));
    HWND common = wait_for_common_dialog();
    ASSERT_NE(common, nullptr) << "no save dialog";
    const size_t before = captions().size();
    confirm_file(common, dos_path(work_ + "/configured.gif"));
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(wait_for_job_end(before, "Saved gif 100.00% ready")) << "the export did not complete";
    EXPECT_EQ(wide_item_text(dialog_, kJobStatus), "exported 5 subtitles to \u2026\\configured.gif");
    EXPECT_TRUE(screenshot("dialog-configured.png", dialog_));

    // The preview: the red canvas at the live position, the black frame in the middle cell.
    RECT pane{};
    GetWindowRect(GetDlgItem(dialog_, kPreview), &pane);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&pane), 2);
    const int w = pane.right - pane.left, h = pane.bottom - pane.top;
    const int left = pane.left + static_cast<int>(static_cast<double>(w) * 744 / (3.0 * kVideoWidth));
    const int top = pane.top + static_cast<int>(static_cast<double>(h) * 546 / (3.0 * kVideoHeight));
    HDC dc = GetDC(dialog_);
    EXPECT_EQ(GetPixel(dc, left + w / 6, top + h / 6), RGB(255, 0, 0)) << "canvas centre";
    EXPECT_EQ(GetPixel(dc, left + w / 3 + 2, top + h / 6), GetPixel(dc, pane.left + 2, pane.top + 2))
        << "right of the canvas";
    EXPECT_EQ(GetPixel(dc, pane.left + w / 3, pane.top + h / 3 + h / 6), RGB(0, 0, 0)) << "the frame's left edge";
    ReleaseDC(dialog_, dc);
  }

  // The host's preview window, opened by the button, draws the frame with the dialog's values
  // as they are now: the German picture from the container, moved by (24, -30), delayed by
  // 1000 ms, in the custom colours with the second one just chosen. Moving X draws it again
  // through RedoFrame, without a new start.
  void preview_draws_the_dialogs_values() {
    ASSERT_TRUE(enabled(dialog_, kShowPreview));
    click(dialog_, kShowPreview);
    ASSERT_TRUE(preview_->shown()) << "Toggle did not open the preview";
    EXPECT_EQ(preview_->parent(), dialog_);
    EXPECT_EQ(fi_->custom_colors[1], 0x000AC81Eu) << "the colour chosen is the instance's before OK";
    EXPECT_EQ(fi_->offset_x, 24);
    EXPECT_EQ(fi_->time_offset_ms, 1000);
    expect_preview(24, -30, "when opened");
    const int redraws = preview_->count("RedoFrame");
    SetDlgItemTextA(dialog_, kXEdit, "754");  // offset 34
    EXPECT_EQ(preview_->count("RedoFrame"), redraws + 1);
    expect_preview(34, -30, "with X moved");
    SetDlgItemTextA(dialog_, kXEdit, "744");
    expect_preview(24, -30, "with X back");
    EXPECT_EQ(preview_->starts(), 1) << "RedoFrame draws again without a new start";
  }

  void expect_preview(int dx, int dy, const char* when) {
    VideoFrame shown;
    shown.pixels = preview_->shown_pixels();
    ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kVideoWidth) * kVideoHeight) << when;
    const std::vector<uint8_t> unit = read_bytes(work_ + "/expected/de_0.values");
    const VideoFrame want = expected_frame(&unit, dx, dy, fi_->custom_colors, 0);
    const FrameDifference d = compare_frames(shown, want);
    EXPECT_EQ(d.count, 0) << "the preview " << when << ": " << d.count << " pixels differ, first at (" << d.first_x
                          << ", " << d.first_y << ")";
  }

  // OK and Cancel close the preview while the dialog is still there.
  void watch_close() {
    closed_with_dialog_ = false;
    preview_->on_call = [this](const std::string& method) {
      if (method == "Close") closed_with_dialog_ = IsWindow(dialog_) && IsWindowVisible(dialog_);
    };
  }

  void press_ok() {
    ASSERT_TRUE(enabled(dialog_, kOk));
    watch_close();
    click(dialog_, kOk);
    EXPECT_TRUE(wait_until([&] { return !IsWindow(dialog_); }));
    EXPECT_TRUE(closed_with_dialog_) << "no Close before the dialog ended";
    EXPECT_FALSE(preview_->shown());
    preview_->on_call = nullptr;
  }

  void press_cancel() {
    ASSERT_TRUE(enabled(dialog_, kCancel));
    watch_close();
    click(dialog_, kCancel);
    EXPECT_TRUE(wait_until([&] { return !IsWindow(dialog_); }));
    EXPECT_TRUE(closed_with_dialog_ || !preview_->shown()) << "the preview outlived the dialog";
    preview_->on_call = nullptr;
  }

  FilterInstance* fi_;
  PreviewModel* preview_;
  std::atomic<bool> closed_with_dialog_{false};
  std::string work_;
  HWND dialog_ = nullptr;
};

// The host window's drop target: it takes nothing.
struct RefusingDropTarget : IDropTarget {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
} g_drop_target;

TEST(RealConfigDialog, DrivenUnderWineThenFramesThroughTheRunCallback) {
  HMODULE dll = LoadLibraryA(g_args.dll.c_str());
  ASSERT_NE(dll, nullptr) << "cannot load " << g_args.dll;
  auto init =
      reinterpret_cast<ModuleInitProc>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleInit2")));
  auto deinit =
      reinterpret_cast<ModuleDeinitProc>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleDeinit")));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(deinit, nullptr);
  HostModule module{};
  module.instance_handle = dll;
  int version = 0, compatible = 0;
  ASSERT_EQ(init(&module, test_host_functions(), &version, &compatible), 0);
  // The host's copy of the filter record, with the module pointer it fills in.
  FilterRecord record = *test_host_state().registered;
  record.module = &module;
  TestInstanceArea area(&record);
  ASSERT_EQ(record.init(&area.activation, test_host_functions()), 0);
  // The host's preview window over a loaded video of the title's size, at the frame the
  // preview checks show.
  PreviewModel preview(&record, &area.activation, test_host_functions());
  preview.enable_window = [](norvix::WindowHandle window, bool on) { EnableWindow(static_cast<HWND>(window), on); };
  preview.load_video(kVideoWidth, kVideoHeight, 25, 1, kPreviewFrame);
  preview.set_background(background_frame().pixels);
  area.activation.preview = preview.object();
  area.activation.preview2 = preview.object();
  auto* fi = static_cast<FilterInstance*>(area.activation.instance);
  EXPECT_EQ(record.start(&area.activation, test_host_functions()), 1) << "no source yet";

  // The host's main window, parent of the dialog. Like a host's window it accepts dropped files,
  // and so keeps OLE's listening for drops alive for the thread's whole life: wine's explorer
  // dialogs hang on their second opening in a process where nothing else holds it.
  const HRESULT ole = OleInitialize(nullptr);
  HWND host_window = CreateWindowA("STATIC", "Host", WS_OVERLAPPED, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(RegisterDragDrop(host_window, &g_drop_target), S_OK);
  struct HostWindowEnd {
    HWND window;
    HRESULT ole;
    ~HostWindowEnd() {
      RevokeDragDrop(window);
      DestroyWindow(window);
      if (SUCCEEDED(ole)) OleUninitialize();
    }
  } host_window_end{host_window, ole};

  // One showing of the dialog: the host's configuration call on this thread, the user on another.
  DialogDriver driver(fi, &preview, g_args.work);
  auto show = [&](void (DialogDriver::*script)()) {
    std::thread user([&] {
      (driver.*script)();
      if (!driver.close_everything()) {
        // The dialog would hold the host's call for ever: end the run with what was found.
        std::fprintf(stderr, "the configuration dialog could not be closed\n");
        std::fflush(stderr);
        ExitProcess(3);
      }
    });
    const int result = record.config(&area.activation, test_host_functions(), host_window);
    user.join();
    return result;
  };
  ASSERT_EQ(show(&DialogDriver::run), 0) << "the dialog did not end by OK";
  if (HasFailure()) return;

  // What OK stored.
  ASSERT_NE(fi->source, nullptr);
  EXPECT_EQ(fi->source->selected_substream(), 0);
  EXPECT_EQ(fi->offset_x, 24);
  EXPECT_EQ(fi->offset_y, -30);
  EXPECT_EQ(fi->time_offset_ms, 1000);
  EXPECT_EQ(fi->transparent_color, 0);
  EXPECT_TRUE(fi->blend_by_contrast);
  EXPECT_FALSE(fi->forced_only);
  EXPECT_TRUE(fi->use_custom_colors);
  EXPECT_EQ(fi->custom_colors[1], 0x000AC81Eu) << "RGB(10, 200, 30) as 0x00RRGGBB";
  // The others from the first German picture: value 2 is its white fill.
  EXPECT_GT(fi->custom_colors[2] & 0xFF, 0xE0u);
  EXPECT_GT((fi->custom_colors[2] >> 8) & 0xFF, 0xE0u);
  EXPECT_GT((fi->custom_colors[2] >> 16) & 0xFF, 0xE0u);
  char text[64];
  std::memset(text, 0, sizeof text);
  record.string(&area.activation, test_host_functions(), text);
  EXPECT_STREQ(text, " (Deutsch)");
  ASSERT_EQ(record.start(&area.activation, test_host_functions()), 0);

  // Frames at host times; a frame at t shows the subtitle of t - 1000 ms, moved by (24, -30).
  std::vector<uint8_t> unit0 = read_bytes(g_args.work + "/expected/de_0.values");
  std::vector<uint8_t> unit1 = read_bytes(g_args.work + "/expected/de_1.values");
  ASSERT_EQ(unit0.size(), static_cast<size_t>(kVideoWidth * kVideoHeight));
  ASSERT_EQ(unit1.size(), unit0.size());
  const struct {
    int32_t host_ms;
    const std::vector<uint8_t>* unit;
  } frames[] = {
      {700, nullptr},   // would be the first subtitle without the time offset
      {1500, nullptr},  // subtitle time 500: before the first unit (620)
      {1900, &unit0},   // 900: the first unit
      {2900, &unit0},   // 1900: still the first (it lasts 1399 ms)
      {3150, nullptr},  // 2150: between the units
      {3600, &unit1},   // 2600: the second unit
  };
  auto check_frame = [&](int32_t host_ms, const std::vector<uint8_t>* unit) {
    VideoFrame frame = background_frame();
    area.frame.data = frame.pixels.data();
    area.frame.width = kVideoWidth;
    area.frame.height = kVideoHeight;
    area.frame.pitch = kVideoWidth * 4;
    area.state.source_frame_ms = host_ms;
    EXPECT_EQ(record.run(&area.activation, test_host_functions()), 0);
    const VideoFrame want = expected_frame(unit, 24, -30, fi->custom_colors, 0);
    if (unit != nullptr) {
      const VideoFrame plain = background_frame();
      size_t painted = 0;
      for (size_t i = 0; i < want.pixels.size(); ++i) painted += want.pixels[i] != plain.pixels[i];
      EXPECT_GT(painted, 2000u) << "the subtitle at " << host_ms << " ms covers too little to tell";
    }
    const FrameDifference d = compare_frames(frame, want);
    EXPECT_EQ(d.count, 0) << "frame at " << host_ms << " ms: " << d.count << " pixels differ, first at (" << d.first_x
                          << ", " << d.first_y << ")";
  };
  for (const auto& f : frames) check_frame(f.host_ms, f.unit);
  EXPECT_EQ(record.end(&area.activation, test_host_functions()), 0);

  // Custom colours after Cancel. A colour chosen with the switch then turned off: the switch
  // survives Cancel, the colours stay what OK stored.
  driver.chosen_colour = RGB(200, 40, 90);
  EXPECT_EQ(show(&DialogDriver::recolour_and_switch_off_then_cancel), 1);
  EXPECT_FALSE(fi->use_custom_colors);
  EXPECT_EQ(fi->custom_colors[1], 0x000AC81Eu);
  EXPECT_EQ(fi->time_offset_ms, 1000) << "Cancel puts back the time offset tried";
  // A host without a preview window: the button does nothing.
  area.activation.preview = nullptr;
  area.activation.preview2 = nullptr;
  const size_t preview_calls = preview.calls().size();
  // The switch turned on again and Cancel: it takes the colours its buttons show with it.
  EXPECT_EQ(show(&DialogDriver::switch_on_and_cancel), 1);
  EXPECT_EQ(preview.calls().size(), preview_calls) << "a preview call without a preview";
  EXPECT_TRUE(fi->use_custom_colors);
  EXPECT_EQ(fi->custom_colors[1], 0x00C8285Au) << "RGB(200, 40, 90) as 0x00RRGGBB, the second button's colour";
  EXPECT_EQ(fi->transparent_color, 0);
  EXPECT_TRUE(fi->blend_by_contrast) << "Cancel stores no option";
  ASSERT_EQ(record.start(&area.activation, test_host_functions()), 0);
  check_frame(1900, &unit0);
  EXPECT_EQ(record.end(&area.activation, test_host_functions()), 0);

  // "-500" typed: stored as -500, and so in the line the host saves (once read as 5000).
  EXPECT_EQ(show(&DialogDriver::keyboard_then_ok), 0);
  EXPECT_EQ(fi->time_offset_ms, -500);
  char line[4096] = "";
  ASSERT_TRUE(record.script_string(&area.activation, test_host_functions(), line, sizeof line));
  EXPECT_NE(std::string(line).find(", 24, -30, -500, 1, "), std::string::npos) << line;
  record.deinit(&area.activation, test_host_functions());
  deinit(&module, test_host_functions());
  FreeLibrary(dll);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: config_dialog_test DLL WORK_DIR SHOT_DIR\n");
    return 2;
  }
  g_args.dll = argv[1];
  g_args.work = argv[2];
  g_args.shots = argv[3];
  return RUN_ALL_TESTS();
}
