#pragma once
// A minimal host for tests: the function table a host hands to the module, recording what the
// module registers. Header-only, so that the wine test that loads the real DLL uses it too.

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/frame_time.h"
#include "host/host_records.h"
#include "tests/support/script_reader.h"

namespace norvix::testing {

// The module's two exports as a host finds them in the DLL.
using ModuleInitProc = int(NORVIX_CDECL*)(HostModule* module, const HostFunctions* host, int* version,
                                          int* compatible_version);
using ModuleDeinitProc = void(NORVIX_CDECL*)(HostModule* module, const HostFunctions* host);

struct TestHostState {
  const FilterRecord* registered = nullptr;
  int registered_size = 0;
  HostModule* registered_module = nullptr;
  bool refuse = false;
  int unregister_calls = 0;
  FilterHandle unregistered = nullptr;
};

inline TestHostState& test_host_state() {
  static TestHostState state;
  return state;
}

inline FilterHandle NORVIX_CDECL test_host_register(HostModule* module, const FilterRecord* record, int size) {
  TestHostState& state = test_host_state();
  if (state.refuse) return nullptr;
  state.registered = record;
  state.registered_size = size;
  state.registered_module = module;
  return &state;
}

inline void NORVIX_CDECL test_host_unregister(FilterHandle handle) {
  ++test_host_state().unregister_calls;
  test_host_state().unregistered = handle;
}

inline const HostFunctions* test_host_functions() {
  static const HostFunctions functions = {
      test_host_register, test_host_unregister, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &functions;
}

// The instance area as the host provides it: zero-filled, at least the registered size.
struct TestInstanceArea {
  static constexpr int kCapacity = 128;
  alignas(8) uint8_t bytes[kCapacity];
  FrameBitmap frame{};
  FrameState state{};
  ActivationRecord activation{};

  explicit TestInstanceArea(const FilterRecord* record) {
    if (record != nullptr && record->instance_size > kCapacity) std::abort();  // a host would refuse such a filter
    std::memset(bytes, 0, sizeof bytes);
    activation.filter = record;
    activation.instance = bytes;
    activation.frame = &frame;
    activation.state = &state;
  }
};

// ---- the host's preview window
//
// A stand-in for the host's preview object as a filter's configuration dialog meets it
// (ActivationRecord::preview): our own table of its methods in the host's slot order, called
// as the host's compiler calls them (thiscall on 32-bit Windows), and behind them what the host
// does. InitButton enables the button exactly when a video is loaded; Toggle opens the window
// (prepare, start, one frame through the run callback) or closes it; RedoFrame runs the current
// frame again with the instance as it is now, without a new start; RedoSystem ends, prepares
// and starts the chain again, then runs the frame; Close ends the chain and the window. Every
// call runs the instance's callbacks at once on the calling thread, as the host's do.
class PreviewModel {
 public:
  PreviewModel(const FilterRecord* record, ActivationRecord* activation, const HostFunctions* functions)
      : record_(record), activation_(activation), functions_(functions) {
    face_.object.table = &kTable.base;
    face_.model = this;
  }
  PreviewModel(const PreviewModel&) = delete;
  PreviewModel& operator=(const PreviewModel&) = delete;

  // What activation->preview and ->preview2 point at.
  PreviewInterface* object() { return &face_.object; }

  // The video the host has loaded: frames of w x h at hi/lo frames a second, the window
  // showing frame `frame`. Without one, the button stays disabled and Toggle does nothing.
  void load_video(int32_t width, int32_t height, uint32_t rate_hi, uint32_t rate_lo, int64_t frame,
                  uint32_t background = 0x00203040) {
    std::lock_guard<std::mutex> lock(mutex_);
    video_loaded_ = true;
    src_ = FrameBitmap{};
    src_.depth = 32;
    src_.width = width;
    src_.height = height;
    src_.pitch = static_cast<ptrdiff_t>(width) * 4;
    src_.size = src_.pitch * height;
    src_.frame_rate_hi = rate_hi;
    src_.frame_rate_lo = rate_lo;
    frame_ = frame;
    background_ = background;
  }
  void set_frame(int64_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_ = frame;
  }
  // A background of the video's size, stored as the host stores frames (bottom row first),
  // instead of the one colour.
  void set_background(std::vector<uint32_t> bottom_up) {
    std::lock_guard<std::mutex> lock(mutex_);
    background_pixels_ = std::move(bottom_up);
  }

  // How the host enables a window (EnableWindow on Windows; the test's view elsewhere).
  std::function<void(WindowHandle window, bool enabled)> enable_window;
  // Called on every method with its name, before the method acts (on the caller's thread).
  std::function<void(const std::string& method)> on_call;

  // --- what the test looks at
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int count(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), method));
  }
  bool shown() { return shown_; }
  bool started() { return started_; }
  int frames_drawn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_drawn_;
  }
  int starts() { return starts_; }
  // The last frame the window shows, top row first, 0x00RRGGBB.
  std::vector<uint32_t> shown_frame() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> top_down(shown_pixels_.size());
    const size_t w = static_cast<size_t>(src_.width);
    const size_t h = w == 0 ? 0 : shown_pixels_.size() / w;
    for (size_t y = 0; y < h; ++y) std::memcpy(&top_down[y * w], &shown_pixels_[(h - 1 - y) * w], w * 4);
    return top_down;
  }
  uint32_t background() const { return background_; }
  // The same as the host stores it: the bottom row first.
  std::vector<uint32_t> shown_pixels() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_pixels_;
  }
  // The button InitButton was given and the window Toggle was given.
  WindowHandle button() const { return button_; }
  WindowHandle parent() const { return parent_; }

 private:
  // The object the filter holds: its first word is the table; the model stands behind it.
  struct Face {
    PreviewInterface object;
    PreviewModel* model;
  };
  static PreviewModel& of(PreviewInterface* self) { return *reinterpret_cast<Face*>(self)->model; }

  void called(const char* method) {
    if (on_call) on_call(method);
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(method);
  }

  // The chain's steps, on the activation of the instance being configured: the host's own
  // bitmaps and frame state are bound for each call and the instance's left as they were.
  struct Bound {
    PreviewModel& model;
    FrameBitmap* frame;
    FrameBitmap* dst;
    FrameState* state;
    explicit Bound(PreviewModel& m)
        : model(m), frame(m.activation_->frame), dst(m.activation_->dst), state(m.activation_->state) {
      m.activation_->frame = &m.src_;
      m.activation_->dst = &m.dst_;
      m.activation_->state = &m.state_;
    }
    ~Bound() {
      model.activation_->frame = frame;
      model.activation_->dst = dst;
      model.activation_->state = state;
    }
  };
  void prepare_and_start() {
    Bound bound(*this);
    dst_ = src_;
    state_ = FrameState{};
    if (record_->param != nullptr) record_->param(activation_, functions_);
    ++starts_;
    started_ = record_->start == nullptr || record_->start(activation_, functions_) == 0;
  }
  void end() {
    if (!started_) return;
    Bound bound(*this);
    if (record_->end != nullptr) record_->end(activation_, functions_);
    started_ = false;
  }
  void run_frame() {
    if (!started_) return;
    Bound bound(*this);
    const size_t size = static_cast<size_t>(src_.width) * static_cast<size_t>(src_.height);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (background_pixels_.size() == size) {
        pixels_ = background_pixels_;
      } else {
        pixels_.assign(size, background_);
      }
    }
    src_.data = pixels_.data();
    src_.frame_number = frame_;
    dst_ = src_;
    state_.current_frame = static_cast<int32_t>(frame_);
    state_.current_source_frame = static_cast<int32_t>(frame_);
    state_.output_frame = static_cast<int32_t>(frame_);
    state_.source_frame_ms = frame_time_ms(frame_, src_.frame_rate_hi, src_.frame_rate_lo);
    state_.dest_frame_ms = state_.source_frame_ms;
    state_.flags = 1;  // preview: the output is not saved
    record_->run(activation_, functions_);
    src_.data = nullptr;
    dst_.data = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    shown_pixels_ = pixels_;
    ++frames_drawn_;
  }
  void open(WindowHandle parent) {
    if (!video_loaded_ || shown_) return;
    parent_ = parent;
    shown_ = true;
    prepare_and_start();
    run_frame();
    if (button_callback_ != nullptr) button_callback_(true, button_data_);
  }
  void close_window() {
    if (!shown_) return;
    end();
    shown_ = false;
    if (button_callback_ != nullptr) button_callback_(false, button_data_);
  }

  // The table's methods. The model's lock is not held while the filter's callbacks run: they
  // may read nothing of the model, but the test thread may read the model meanwhile.
  static void NORVIX_THISCALL set_button_callback(PreviewInterface* self, PreviewButtonCallback callback, void* data) {
    PreviewModel& m = of(self);
    m.called("SetButtonCallback");
    m.button_callback_ = callback;
    m.button_data_ = data;
  }
  static void NORVIX_THISCALL set_sample_callback(PreviewInterface* self, PreviewSampleCallback, void*) {
    of(self).called("SetSampleCallback");
  }
  static bool NORVIX_THISCALL is_preview_enabled(PreviewInterface* self) {
    PreviewModel& m = of(self);
    m.called("isPreviewEnabled");
    return m.video_loaded_;
  }
  static void NORVIX_THISCALL toggle(PreviewInterface* self, WindowHandle parent) {
    PreviewModel& m = of(self);
    m.called("Toggle");
    if (m.shown_) {
      m.close_window();
    } else {
      m.open(parent);
    }
  }
  static void NORVIX_THISCALL display(PreviewInterface* self, WindowHandle parent, bool show) {
    PreviewModel& m = of(self);
    m.called("Display");
    if (show) {
      m.open(parent);
    } else {
      m.close_window();
    }
  }
  static void NORVIX_THISCALL redo_frame(PreviewInterface* self) {
    PreviewModel& m = of(self);
    m.called("RedoFrame");
    if (m.shown_) m.run_frame();
  }
  static void NORVIX_THISCALL redo_system(PreviewInterface* self) {
    PreviewModel& m = of(self);
    m.called("RedoSystem");
    if (!m.shown_) return;
    m.end();
    m.prepare_and_start();
    m.run_frame();
  }
  static void NORVIX_THISCALL undo_system(PreviewInterface* self) {
    PreviewModel& m = of(self);
    m.called("UndoSystem");
    m.end();
  }
  static void NORVIX_THISCALL init_button(PreviewInterface* self, WindowHandle button) {
    PreviewModel& m = of(self);
    m.called("InitButton");
    m.button_ = button;
    if (button != nullptr && m.enable_window) m.enable_window(button, m.video_loaded_);
  }
  static void NORVIX_THISCALL close(PreviewInterface* self) {
    PreviewModel& m = of(self);
    m.called("Close");
    m.close_window();
  }
  static bool NORVIX_THISCALL sample_current_frame(PreviewInterface* self) {
    of(self).called("SampleCurrentFrame");
    return false;
  }
  static int32_t NORVIX_THISCALL sample_frames(PreviewInterface* self) {
    of(self).called("SampleFrames");
    return 0;
  }
  static bool NORVIX_THISCALL is_preview_displayed(PreviewInterface* self) {
    PreviewModel& m = of(self);
    m.called("IsPreviewDisplayed");
    return m.shown_;
  }

  static constexpr PreviewTable2 kTable = {
      {set_button_callback, set_sample_callback, is_preview_enabled, toggle, display, redo_frame, redo_system,
       undo_system, init_button, close, sample_current_frame, sample_frames},
      is_preview_displayed};

  const FilterRecord* record_;
  ActivationRecord* activation_;
  const HostFunctions* functions_;
  Face face_{};
  std::mutex mutex_;
  std::vector<std::string> calls_;
  bool video_loaded_ = false;
  std::atomic<bool> shown_{false};
  std::atomic<bool> started_{false};
  int frames_drawn_ = 0;  // with shown_pixels_, under the lock
  std::atomic<int> starts_{0};
  int64_t frame_ = 0;
  uint32_t background_ = 0;
  FrameBitmap src_{};
  FrameBitmap dst_{};
  FrameState state_{};
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> shown_pixels_;
  std::vector<uint32_t> background_pixels_;
  std::atomic<WindowHandle> button_{nullptr};
  std::atomic<WindowHandle> parent_{nullptr};
  PreviewButtonCallback button_callback_ = nullptr;
  void* button_data_ = nullptr;
};

// ---- the host's own sequence
//
// A stand-in for VirtualDub as it treats a filter: its own copy of the registered record (as
// many bytes as the module registers, up to the host's record size, the rest zero), instance
// areas from malloc (zero-filled for a new instance, left as malloc gives them for a clone),
// clones through the copy callback, deinit once per instance, freed areas overwritten before
// they are freed, the error function that does not return, the end callback after a failed
// start, 2048- and 4096-byte text buffers, and script calls through the filter's function
// table. One model at a time per process, as the host function table has no context pointer.

class HostModel;

struct HostInstance {
  ActivationRecord activation{};
  FrameBitmap src{};
  FrameBitmap dst{};
  FrameState state{};
  FrameBitmap* output_frames[1] = {nullptr};
  FrameBitmap* source_streams[1] = {nullptr};
  bool started = false;
};

constexpr int kStringBufferSize = 2048;
constexpr int kScriptBufferSize = 4096;
constexpr unsigned char kFreedByte = 0xDD;     // what a freed area holds before it goes
constexpr unsigned char kUnzeroedByte = 0xA5;  // what a clone's new area holds before the copy

inline HostModel*& current_host_model() {
  static HostModel* model = nullptr;
  return model;
}

class HostModel {
 public:
  // `host_record_size`: the size of the host's own filter record (what it copies at most).
  explicit HostModel(size_t host_record_size = sizeof(FilterRecord))
      : host_record_size_(std::min(host_record_size, sizeof(FilterRecord))) {
    current_host_model() = this;
    functions_.register_filter = &HostModel::add_filter;
    functions_.unregister_filter = &HostModel::remove_filter;
    functions_.except = &HostModel::except;
  }
  ~HostModel() {
    for (auto& instance : instances_) release(instance.get());
    unload();
    if (current_host_model() == this) current_host_model() = nullptr;
  }
  HostModel(const HostModel&) = delete;
  HostModel& operator=(const HostModel&) = delete;

  // Without an error function, as a host that has none in its table.
  void remove_error_function() { functions_.except = nullptr; }

  // Module init as the host runs it at every load; false when the module refuses.
  bool load(ModuleInitProc init, ModuleDeinitProc deinit, void* module_handle) {
    module_ = HostModule{};
    module_.instance_handle = module_handle;
    deinit_ = deinit;
    registered_ = false;
    int version = 17, compatible = 4;
    if (init(&module_, &functions_, &version, &compatible) != 0 || !registered_) return false;
    version_ = version;
    compatible_ = compatible;
    loaded_ = true;
    return true;
  }
  // Module deinit; while unloaded the host keeps a zero-filled record.
  void unload() {
    if (!loaded_) return;
    deinit_(&module_, &functions_);
    record_ = FilterRecord{};
    loaded_ = false;
  }

  const FilterRecord& record() const { return record_; }
  int registered_size() const { return registered_size_; }
  int version() const { return version_; }
  int compatible() const { return compatible_; }
  const HostFunctions* functions() const { return &functions_; }

  // A new instance: a zero-filled area and init. Null when init fails (the host then deinits
  // and frees the area at once).
  HostInstance* create() {
    HostInstance* instance = adopt(allocate(true));
    if (record_.init(&instance->activation, &functions_) != 0) {
      release(instance);
      return nullptr;
    }
    return instance;
  }

  // A clone: an area as malloc gives it, filled by the copy callback (a byte copy without one).
  HostInstance* clone(HostInstance* from) {
    HostInstance* instance = adopt(allocate(false));
    if (record_.copy2 != nullptr) {
      record_.copy2(&from->activation, &functions_, instance->activation.instance, &instance->activation, &functions_);
    } else if (record_.copy != nullptr) {
      record_.copy(&from->activation, &functions_, instance->activation.instance);
    } else {
      std::memcpy(instance->activation.instance, from->activation.instance, static_cast<size_t>(record_.instance_size));
    }
    return instance;
  }

  // The end of an instance: end if started, deinit, the area overwritten and freed.
  void release(HostInstance* instance) {
    if (instance == nullptr || instance->activation.instance == nullptr) return;
    if (instance->started) end(instance);
    if (record_.deinit != nullptr) record_.deinit(&instance->activation, &functions_);
    std::memset(instance->activation.instance, kFreedByte, static_cast<size_t>(record_.instance_size));
    std::free(instance->activation.instance);
    instance->activation.instance = nullptr;
  }

  // The chain preparation: bitmaps of w x h at hi/lo frames a second, a fresh frame state, param.
  void prepare(HostInstance* instance, int32_t width, int32_t height, uint32_t rate_hi, uint32_t rate_lo) {
    FrameBitmap& src = instance->src;
    src = FrameBitmap{};
    src.depth = 32;
    src.width = width;
    src.height = height;
    src.pitch = static_cast<ptrdiff_t>(width) * 4;
    src.modulo = 0;
    src.size = src.pitch * height;
    src.frame_rate_hi = rate_hi;
    src.frame_rate_lo = rate_lo;
    instance->dst = src;
    instance->state = FrameState{};
    instance->state.microseconds_per_frame =
        static_cast<int32_t>(static_cast<double>(rate_lo) / rate_hi * 1000000.0 + 0.5);
    instance->state.microseconds_per_source_frame = instance->state.microseconds_per_frame;
    ActivationRecord& a = instance->activation;
    a.state = &instance->state;
    if (record_.param != nullptr) record_.param(&a, &functions_);
  }

  // Start; the host marks the instance started first and ends it when start fails. The error
  // function's text, when it was called, goes to `error`.
  bool start(HostInstance* instance, std::string* error = nullptr) {
    instance->started = true;
    int result = 1;
    error_text_[0] = '\0';
    if (!guarded_start(instance, &result)) result = 1;
    if (error != nullptr) *error = error_text_;
    if (result != 0) end(instance);
    return result == 0;
  }
  void end(HostInstance* instance) {
    if (record_.end != nullptr) record_.end(&instance->activation, &functions_);
    instance->started = false;
  }

  // Frame `frame` in place on `pixels`: w x h words stored as the host stores them, the bottom
  // row first, each row a positive pitch above the one before.
  void run(HostInstance* instance, std::vector<uint32_t>& pixels, int64_t frame) {
    FrameBitmap& src = instance->src;
    src.data = pixels.data();
    src.frame_number = frame;
    instance->dst = src;
    FrameState& state = instance->state;
    state.current_frame = static_cast<int32_t>(frame);
    state.current_source_frame = static_cast<int32_t>(frame);
    state.output_frame = static_cast<int32_t>(frame);
    state.source_frame_ms = frame_time_ms(frame, src.frame_rate_hi, src.frame_rate_lo);
    state.dest_frame_ms = state.source_frame_ms;
    ActivationRecord& a = instance->activation;
    a.dst = &instance->dst;
    a.frame = &instance->src;
    record_.run(&a, &functions_);
    src.data = nullptr;
    instance->dst.data = nullptr;
  }

  // The list text: a 2048-byte buffer, the length-bounded callback preferred.
  std::string list_text(HostInstance* instance) {
    char text[kStringBufferSize] = {};
    if (record_.string2 != nullptr) {
      record_.string2(&instance->activation, &functions_, text, kStringBufferSize);
    } else if (record_.string != nullptr) {
      record_.string(&instance->activation, &functions_, text);
    }
    text[kStringBufferSize - 1] = '\0';
    return text;
  }

  // The script line the host saves after `instance[N].`; nothing when the filter declines.
  std::optional<std::string> script_line(HostInstance* instance, int buffer_size = kScriptBufferSize) {
    if (record_.script_string == nullptr) return std::nullopt;
    std::vector<char> buffer(static_cast<size_t>(buffer_size), '\0');
    if (!record_.script_string(&instance->activation, &functions_, buffer.data(), buffer_size)) return std::nullopt;
    buffer.back() = '\0';
    return std::string(buffer.data());
  }

  // Runs `line` (a saved `Method(...)`) on the instance through the script object, converting
  // the arguments by the function's argument letters as the host does. False with the reason
  // in `error` when the host would raise a script error.
  bool run_script(HostInstance* instance, const std::string& line, std::string* error) {
    std::optional<ScriptCall> call = read_script_call(line);
    if (!call) return fail(error, "syntax error in " + line);
    if (record_.script_object == nullptr) return fail(error, "no script object");
    // The host copies the table up to the first entry without a function.
    for (const ScriptFunctionDef* named = record_.script_object->func_list;
         named != nullptr && named->func_ptr != nullptr; ++named) {
      if (named->name == nullptr || call->method != named->name) continue;
      // The entry and its overloads, the entries after it without a name, by argument count.
      const ScriptFunctionDef* f = nullptr;
      for (const ScriptFunctionDef* g = named; g->func_ptr != nullptr && (g == named || g->name == nullptr); ++g) {
        if (std::string(g->arg_list + 1).size() == call->arguments.size()) f = g;
      }
      if (f == nullptr) return fail(error, "wrong argument count for " + call->method);
      const std::string letters = f->arg_list + 1;
      std::vector<ScriptValue> argv(letters.size());
      std::vector<char*> strings(letters.size(), nullptr);
      for (size_t k = 0; k < letters.size(); ++k) {
        ScriptArgument& argument = call->arguments[k];
        ScriptValue& value = argv[k];
        value = ScriptValue{};
        switch (letters[k]) {
          case 's':
            if (argument.type != kScriptString) return fail(error, "argument " + std::to_string(k) + " is no string");
            strings[k] = &argument.text[0];
            value.type = kScriptString;
            value.u.s = &strings[k];
            break;
          case 'i':
            if (argument.type == kScriptString) return fail(error, "argument " + std::to_string(k) + " is no number");
            value.type = kScriptInt;
            value.u.i = argument.type == kScriptDouble ? static_cast<int32_t>(argument.real)
                                                       : static_cast<int32_t>(argument.integer);
            break;
          default:
            return fail(error, "an argument letter this model does not know");
        }
      }
      f->func_ptr(nullptr, &instance->activation, argv.data(), static_cast<int>(argv.size()));
      return true;
    }
    return fail(error, "no method " + call->method);
  }

 private:
  static FilterHandle NORVIX_CDECL add_filter(HostModule* module, const FilterRecord* record, int size) {
    HostModel* model = current_host_model();
    if (model == nullptr || record == nullptr || size <= 0) return nullptr;
    model->record_ = FilterRecord{};
    std::memcpy(&model->record_, record, std::min(static_cast<size_t>(size), model->host_record_size_));
    model->record_.module = module;
    model->registered_size_ = size;
    model->registered_ = true;
    return &model->record_;
  }
  static void NORVIX_CDECL remove_filter(FilterHandle) {}

  static void NORVIX_CDECL except(const char* format, ...) {
    HostModel* model = current_host_model();
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(model->error_text_, sizeof model->error_text_, format, arguments);
    va_end(arguments);
    model->throw_error();
  }

#if defined(_WIN32)
  // The real host throws a C++ exception of its own runtime through the filter's frames, which
  // are not unwound on 32-bit Windows: a jump back to the call site is what the filter sees.
  [[noreturn]] void throw_error() { __builtin_longjmp(jump_, 1); }
  __attribute__((noinline)) bool guarded_start(HostInstance* instance, int* result) {
    if (__builtin_setjmp(jump_) != 0) return false;
    *result = record_.start(&instance->activation, &functions_);
    return true;
  }
  void* jump_[5] = {};
#else
  struct HostException {};
  [[noreturn]] void throw_error() { throw HostException{}; }
  bool guarded_start(HostInstance* instance, int* result) {
    try {
      *result = record_.start(&instance->activation, &functions_);
      return true;
    } catch (const HostException&) {
      return false;
    }
  }
#endif

  static bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  }

  void* allocate(bool zeroed) {
    const size_t size = static_cast<size_t>(record_.instance_size);
    void* area = std::malloc(size);
    if (area == nullptr) std::abort();
    std::memset(area, zeroed ? 0 : kUnzeroedByte, size);
    return area;
  }

  HostInstance* adopt(void* area) {
    instances_.push_back(std::make_unique<HostInstance>());
    HostInstance* instance = instances_.back().get();
    ActivationRecord& a = instance->activation;
    a.filter = &record_;
    a.instance = area;
    a.dst = &instance->dst;
    a.frame = &instance->src;
    instance->output_frames[0] = &instance->dst;
    instance->source_streams[0] = &instance->src;
    a.output_frames = instance->output_frames;
    a.source_stream_count = 1;
    a.source_streams = instance->source_streams;
    return instance;
  }

  size_t host_record_size_;
  HostModule module_{};
  HostFunctions functions_{};
  FilterRecord record_{};
  ModuleDeinitProc deinit_ = nullptr;
  bool registered_ = false;
  bool loaded_ = false;
  int registered_size_ = 0;
  int version_ = 0;
  int compatible_ = 0;
  char error_text_[1024] = {};
  std::vector<std::unique_ptr<HostInstance>> instances_;
};

}  // namespace norvix::testing
