#include "tests/support/fake_dialog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ui/dialog_ids.h"

namespace norvix::testing {
namespace {
using namespace ui;

// The up-down controls and the edit box each one takes as its buddy.
int buddy_of(int updown) {
  // 0 stands for "no buddy"; set_position() tests for it before it touches an edit box.
  switch (updown) {
    case kXUpDown:
      return kXEdit;
    case kYUpDown:
      return kYEdit;
    case kTimeUpDown:
      return kTimeEdit;
    default:
      return 0;
  }
}
// The reverse of buddy_of(), found by searching it, so a new pair needs its case there and its id
// in this list.
int updown_of(int edit) {
  for (int updown : {kXUpDown, kYUpDown, kTimeUpDown}) {
    if (buddy_of(updown) == edit) return updown;
  }
  return 0;
}
bool is_radio(int id) { return id >= kFirstColorRadio && id <= kLastColorRadio; }
bool is_check_box(int id) { return id == kCustomColorsCheck || id == kForcedOnlyCheck || id == kBlendCheck; }
}  // namespace

FakeDialogView::FakeDialogView() {
  // Ids entered in this constructor are the ones find() knows. For an unknown id the setters that
  // go through find() change nothing, so a new dialog control has to be added here.
  for (int id : {kSelectButton,    kSourceText,  kCreateIndexButton, kLanguageList,  kSaveGifButton,
                 kCancelButton,    kOkButton,    kPreviewPane,       kXEdit,         kXUpDown,
                 kYEdit,           kYUpDown,     kCustomColorsCheck, kTimeEdit,      kTimeUpDown,
                 kForcedOnlyCheck, kBlendCheck,  kShowPreviewButton, kLanguageLabel, kTitleLabel,
                 kShiftText,       kJobProgress, kJobStatus}) {
    controls_[id] = FakeControl{};
  }
  // Until the host's preview enables it.
  controls_[kShowPreviewButton].enabled = false;
  // Disabled in the template: the colour controls.
  for (int id = kFirstColorRadio; id <= kLastColorRadio; ++id) controls_[id].enabled = false;
  for (int id = kFirstColorButton; id <= kLastColorButton; ++id) controls_[id].enabled = false;
  controls_[kColorGroup].enabled = false;
  controls_[kTitleList].enabled = false;
  // Texts and caption are stored directly, not through set_text() and set_caption(), so texts_of()
  // and captions() list only what was set after construction.
  controls_[kCreateIndexButton].text = kCreateIndexText;
  controls_[kSaveGifButton].text = kSaveGifText;
  caption_ = kDialogCaption;
}

// Takes no lock itself: the caller must hold mutex_ and keep it while using the pointer.
FakeControl* FakeDialogView::find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

void FakeDialogView::notify(int id, Notification notification) {
  if (dispatch) dispatch(id, notification);
}

// An unknown or disabled control swallows the click without a notification. Otherwise the check or
// radio state changes first, so the handler already reads the new state, and posts waiting
// afterwards are delivered before the call returns.
void FakeDialogView::click(int id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    FakeControl* c = find(id);
    if (c == nullptr || !c->enabled) return;
    if (is_check_box(id)) c->checked = !c->checked;
    if (is_radio(id)) {
      for (int other = kFirstColorRadio; other <= kLastColorRadio; ++other) controls_[other].checked = other == id;
    }
  }
  // Must stay outside the locked block: a handler that calls is_checked() or set_text() locks the
  // same non-recursive mutex.
  notify(id, Notification::kClicked);
  deliver_posted();
}

// Sends the cancel button's notification without looking at its enabled state, unlike click().
void FakeDialogView::press_escape() {
  notify(kCancelButton, Notification::kClicked);
  deliver_posted();
}

// Serves posts until none is left and returns how many there were. The lock is released around the
// handler, so a post made inside it is served in the same call: two pending posts whose handling
// adds one more give 3.
int FakeDialogView::deliver_posted() {
  int served = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_posts_ == 0) return served;
      --pending_posts_;
    }
    ++served;
    if (on_job_ended) on_job_ended();
  }
}

// Returns at once if a post is already pending, and false on timeout. The post stays pending;
// deliver_posted() has to follow to run the handler.
bool FakeDialogView::wait_for_post(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return posted_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return pending_posts_ > 0; });
}

int FakeDialogView::pending_posts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_posts_;
}

// Only later posts are refused. Those already counted stay pending and can still be delivered.
void FakeDialogView::close_window() {
  std::lock_guard<std::mutex> lock(mutex_);
  window_closed_ = true;
}

// Callable from a worker thread: it counts the post and wakes wait_for_post(), but does not run
// the handler. False tells the caller that the window is closed and nothing was queued.
bool FakeDialogView::post_job_ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (window_closed_) return false;
  ++pending_posts_;
  posted_.notify_all();
  return true;
}

// Replaces the whole text and sends one change notification. The enabled state is not checked, and
// pending posts are not delivered here, unlike in click() and choose().
void FakeDialogView::type(int id, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    FakeControl* c = find(id);
    if (c == nullptr) return;
    c->text = text;
    if (int updown = updown_of(id)) {
      // The up-down control takes a typed number that lies in its range.
      char* end = nullptr;
      long value = std::strtol(text.c_str(), &end, 10);
      FakeControl& u = controls_[updown];
      // A range may be set with its minimum above its maximum, so the bounds are sorted before
      // comparing.
      const long low = std::min(u.range_min, u.range_max);
      const long high = std::max(u.range_min, u.range_max);
      // The whole text must be a number: "12a" stops at the "a" and an empty text converts
      // nothing. With a range of 0 to 100, typing 150 changes the text but leaves the position.
      // The position is assigned directly because set_position() would rewrite the text and notify
      // a second time.
      if (end != text.c_str() && *end == '\0' && value >= low && value <= high)
        u.position = static_cast<int32_t>(value);
    }
  }
  notify(id, Notification::kTextChanged);
}

void FakeDialogView::press_arrow(int id, bool up) {
  int32_t position;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    FakeControl& u = controls_[id];
    // "Up" moves towards range_max, whichever end is larger. For 0 to 100 it adds 1; for 100 to 0
    // the comparison is true and it subtracts 1, so 50 becomes 49.
    const int32_t step = (u.range_min > u.range_max) == up ? -1 : 1;
    const int32_t low = std::min(u.range_min, u.range_max);
    const int32_t high = std::max(u.range_min, u.range_max);
    position = std::clamp(u.position + step, low, high);
  }
  // Called after the lock is released, since set_position() takes it again. At the end of the
  // range the position stays the same, but the buddy's text is still written and reported.
  set_position(id, position);
}

// Plays a user's choice, so a disabled list or an index without an item is ignored silently.
// Choosing the item already selected still notifies.
void FakeDialogView::choose(int id, int index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    FakeControl* c = find(id);
    if (c == nullptr || !c->enabled || index < 0 || static_cast<size_t>(index) >= c->items.size()) return;
    c->selection = index;
  }
  notify(id, Notification::kSelectionChanged);
  deliver_posted();
}

WindowHandle FakeDialogView::control_window(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The handle is the dialog's own handle value plus the id, which lets control_id() recover the
  // id by subtraction. It is a number to compare, not memory to access.
  return find(id) != nullptr ? reinterpret_cast<WindowHandle>(reinterpret_cast<uintptr_t>(kWindow) + id) : nullptr;
}

int FakeDialogView::control_id(WindowHandle handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  const uintptr_t base = reinterpret_cast<uintptr_t>(kWindow);
  // Accepts offsets 1 to 0xFFFF; the dialog window itself and handles outside that span give 0.
  // Whether a control with that id exists is not checked.
  return value > base && value < base + 0x10000 ? static_cast<int>(value - base) : 0;
}

// Returns a copy, so the caller can examine it without the lock while other threads go on changing
// the control. An unknown id gives a default control.
FakeControl FakeDialogView::control(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  FakeControl* c = find(id);
  return c != nullptr ? *c : FakeControl{};
}

std::string FakeDialogView::caption() {
  std::lock_guard<std::mutex> lock(mutex_);
  return caption_;
}

std::vector<std::string> FakeDialogView::captions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return captions_;
}

int FakeDialogView::invalidations() {
  std::lock_guard<std::mutex> lock(mutex_);
  return invalidations_;
}

std::optional<int> FakeDialogView::ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

void FakeDialogView::enable(int id, bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) c->enabled = enabled;
}

bool FakeDialogView::is_enabled(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  FakeControl* c = find(id);
  return c != nullptr && c->enabled;
}

// Sends no change notification, unlike type(). Each text is also kept in order, so that
// short-lived values can be checked later through texts_of().
void FakeDialogView::set_text(int id, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) {
    c->text = text;
    texts_[id].push_back(text);
  }
}

void FakeDialogView::focus(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  focused_ = id;
}

int FakeDialogView::focused() {
  std::lock_guard<std::mutex> lock(mutex_);
  return focused_;
}

std::vector<std::string> FakeDialogView::texts_of(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_[id];
}

void FakeDialogView::set_progress(int id, int steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) c->progress = steps;
}

void FakeDialogView::set_caption(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    caption_ = text;
    captions_.push_back(text);
  }
  // Runs unlocked, so the callback may read caption() or captions(), which already include this
  // text.
  if (on_caption) on_caption(text);
}

void FakeDialogView::check(int id, bool checked) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) c->checked = checked;
}

bool FakeDialogView::is_checked(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  FakeControl* c = find(id);
  return c != nullptr && c->checked;
}

// Both ends are included. An id outside first to last leaves the whole group unchecked.
void FakeDialogView::check_radio(int first, int last, int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int other = first; other <= last; ++other) {
    if (FakeControl* c = find(other)) c->checked = other == id;
  }
}

void FakeDialogView::list_reset(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) {
    c->items.clear();
    // The old index would refer to an item that is gone; -1 means no selection.
    c->selection = -1;
  }
}

void FakeDialogView::list_add(int id, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) c->items.push_back(text);
}

// Selection by the program: no notification is sent, in contrast to choose().
void FakeDialogView::list_select(int id, int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  FakeControl* c = find(id);
  if (c == nullptr) return;
  // As the platform's list: an index beyond the items selects nothing.
  c->selection = index >= 0 && static_cast<size_t>(index) < c->items.size() ? index : -1;
}

int FakeDialogView::list_selection(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  FakeControl* c = find(id);
  return c != nullptr ? c->selection : -1;
}

// The 16-bit calls share the range and position of the 32-bit ones, so values set through one form
// can be read through the other.
void FakeDialogView::set_range16(int id, int16_t minimum, int16_t maximum) { set_range32(id, minimum, maximum); }

void FakeDialogView::set_position16(int id, int16_t position) { set_position(id, position); }

// Keeps only the low 16 bits: a position of 70000 set through the 32-bit call reads back as 4464.
int16_t FakeDialogView::position16(int id) { return static_cast<int16_t>(position32(id)); }

void FakeDialogView::set_range32(int id, int32_t minimum, int32_t maximum) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) {
    c->range_min = minimum;
    c->range_max = maximum;
  }
}

void FakeDialogView::set_position32(int id, int32_t position) { set_position(id, position); }

// Common path of both setters and the arrows. The position is stored without clamping to the
// range, and an unknown id returns before any buddy is touched.
void FakeDialogView::set_position(int id, int32_t position) {
  int buddy = buddy_of(id);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    FakeControl* c = find(id);
    if (c == nullptr) return;
    c->position = position;
    // The up-down control writes its position into its buddy, which reports the change.
    if (buddy != 0) controls_[buddy].text = std::to_string(position);
  }
  // The handler sees position and text already in agreement, and the lock is free for its own
  // calls. The text was written directly, so it does not appear in texts_of().
  if (buddy != 0) notify(buddy, Notification::kTextChanged);
}

int32_t FakeDialogView::position32(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  FakeControl* c = find(id);
  return c != nullptr ? c->position : 0;
}

Rect FakeDialogView::control_rect(int id) { return id == kPreviewPane ? preview_rect : Rect{}; }

void FakeDialogView::invalidate_area(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (id == kPreviewPane) ++invalidations_;
}

void FakeDialogView::repaint_control(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FakeControl* c = find(id)) ++c->repaints;
}

// Only records the result, and a later call replaces it. Until the first call ended() is empty.
void FakeDialogView::end_dialog(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = result;
}

void FakePainter::fill_rect(const Rect& rect, BrushHandle brush) {
  // The colour is looked up while painting, so the recorded operation stays meaningful after its
  // brush is deleted. The first field tells a fill (true) from a frame (false).
  ops.push_back(PaintOp{true, rect, services_->brush_color(brush)});
}

void FakePainter::frame_rect(const Rect& rect, BrushHandle brush) {
  ops.push_back(PaintOp{false, rect, services_->brush_color(brush)});
}

// The request is recorded before an answer is sought, so unanswered dialogs are listed too. An
// empty queue and a queued empty answer both return false and leave `result` untouched, but the
// latter is used up.
bool FakeServices::run_file_dialog(const FileDialogRequest& request, FileDialogResult* result) {
  file_dialogs.push_back(FileDialogCall{request.save, request.default_extension ? request.default_extension : "",
                                        request.filter, request.options, request.option_template});
  if (file_answers.empty()) return false;
  std::optional<FileDialogResult> answer = file_answers.front();
  file_answers.pop_front();
  if (!answer) return false;
  *result = *answer;
  return true;
}

// Follows the same answer rules as run_file_dialog(), with a queue of its own.
bool FakeServices::choose_color(ColorValue initial, ColorValue* chosen) {
  color_initials.push_back(initial);
  if (color_answers.empty()) return false;
  std::optional<ColorValue> answer = color_answers.front();
  color_answers.pop_front();
  if (!answer) return false;
  *chosen = *answer;
  return true;
}

void FakeServices::show_message(MessageKind kind, const std::string& text) {
  messages.push_back(Message{kind, text});
  if (on_message) on_message(messages.back());
}

BrushHandle FakeServices::create_brush(ColorValue color) {
  std::lock_guard<std::mutex> lock(mutex_);
  BrushHandle brush = reinterpret_cast<BrushHandle>(next_brush_);
  // Handle values keep rising and are not reused, so a deleted brush cannot be mistaken for a
  // newer one.
  next_brush_ += 0x10;
  brushes_[brush] = color;
  ++brushes_created;
  return brush;
}

void FakeServices::delete_brush(BrushHandle brush) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts only deletions that removed a live brush; a second delete of the same handle leaves the
  // count alone.
  if (brushes_.erase(brush) == 1) ++brushes_deleted;
}

ColorValue FakeServices::brush_color(BrushHandle brush) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = brushes_.find(brush);
  // A brush that is not live gives this conspicuous value, which then shows up in the recorded
  // paint operations.
  return it == brushes_.end() ? 0xDEADBEEF : it->second;
}

bool FakeServices::is_live_brush(BrushHandle brush) {
  std::lock_guard<std::mutex> lock(mutex_);
  return brushes_.count(brush) == 1;
}

int FakeServices::live_brushes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(brushes_.size());
}

// Records the path, then asks the base class for the real answer.
std::optional<int64_t> FakeServices::file_status(const std::string& path) {
  status_queries.push_back(path);
  return DialogServices::file_status(path);
}

// kFail returns false without running `proc`. kInline finishes `proc` before returning, so
// whatever it posted is already pending for the caller. kThread returns while `proc` may still be
// running.
bool FakeServices::start_worker(platform::WorkerProc proc, void* argument) {
  switch (worker_mode) {
    case WorkerMode::kFail:
      return false;
    case WorkerMode::kInline:
      ++workers_started;
      proc(argument);
      return true;
    case WorkerMode::kThread:
      break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++workers_started;
    // Raised before the thread exists; otherwise wait_for_workers() could see 0 and return before
    // the worker had begun.
    ++workers_running_;
  }
  // The detached thread uses `this` after `proc` returns, so this object must outlive it;
  // wait_for_workers() is the way to wait.
  std::thread([this, proc, argument] {
    proc(argument);
    std::lock_guard<std::mutex> lock(mutex_);
    --workers_running_;
    // Notifying under the lock keeps a waiter from returning, and perhaps destroying this object,
    // between the decrement and the notification.
    workers_done_.notify_all();
  }).detach();
  return true;
}

// True at once when no thread is running, false on timeout. Inline workers are not in this count.
bool FakeServices::wait_for_workers(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return workers_done_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return workers_running_ == 0; });
}

namespace {
// Time stands still until fake_seconds is stored anew, and being static it is shared by all
// instances.
double fake_clock() { return FakeServices::fake_seconds.load(); }
}  // namespace

ui::JobClock FakeServices::clock() { return fake_clock; }

// A set `opener` replaces the real opening entirely; without one the base class does the work.
Result<OpenedSource> FakeServices::open_source(const SourceRequest& request) {
  return opener ? opener(request) : DialogServices::open_source(request);
}

// GoogleTest finds this overload by argument type and uses it to print a call in failure messages.
void PrintTo(const FakeServices::FileDialogCall& call, std::ostream* out) {
  *out << (call.save ? "save" : "open") << " dialog, extension \"" << call.default_extension << "\", filter \""
       << call.filter << "\", options 0x" << std::hex << call.options << std::dec << ", template "
       << static_cast<int>(call.option_template);
}

}  // namespace norvix::testing
