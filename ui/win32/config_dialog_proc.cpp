#include "ui/win32/config_dialog_proc.h"

#include <commctrl.h>

#include <new>

#include "host/callback_barrier.h"
#include "ui/background_jobs.h"
#include "ui/config_dialog.h"
#include "ui/dialog_ids.h"
#include "ui/win32/run_config_dialog.h"
#include "ui/win32/time_offset_edit.h"
#include "ui/win32/win32_services.h"
#include "ui/win32/win32_view.h"

namespace norvix::ui::win32 {
namespace {
// The window property that holds the dialog's view and session for as long as the window
// lives (the worker reports to the view).
constexpr const char* kWindowProperty = "norvix.window";

struct DialogWindow {
  explicit DialogWindow(HWND window) : view(window) {}
  Win32DialogView view;
  DialogSession session;
};

// Notification codes are the control's own: the dialog asks each id only for its kind's.
Notification notification_of(WORD code) {
  switch (code) {
    case BN_CLICKED:
      return Notification::kClicked;
    case EN_CHANGE:
      return Notification::kTextChanged;
    case CBN_SELCHANGE:
      return Notification::kSelectionChanged;
    default:
      return Notification::kOther;
  }
}

// What the configuration callback hands the dialog.
struct DialogStart {
  FilterInstance* instance;
  PreviewInterface* preview;
};
}  // namespace

namespace {
INT_PTR handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const auto* start = reinterpret_cast<const DialogStart*>(lparam);
    FilterInstance* instance = start != nullptr ? start->instance : nullptr;
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(instance));
    auto* state = new (std::nothrow) DialogWindow(window);
    if (instance == nullptr || state == nullptr || !SetPropA(window, kWindowProperty, state)) {
      delete state;
      EndDialog(window, 1);
      return TRUE;
    }
    state->session.preview = HostPreview(start->preview);
    filter_time_offset_input(GetDlgItem(window, kTimeEdit));
    Win32Services services(window);
    return ConfigDialog(instance, &state->view, &services, &state->session).initialise() ? TRUE : FALSE;
  }

  auto* instance = reinterpret_cast<FilterInstance*>(GetWindowLongPtrA(window, DWLP_USER));
  auto* state = static_cast<DialogWindow*>(GetPropA(window, kWindowProperty));
  if (instance == nullptr || state == nullptr) return FALSE;
  Win32DialogView* view = &state->view;
  Win32Services services(window);
  ConfigDialog dialog(instance, view, &services, &state->session);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      if (HDC dc = BeginPaint(window, &paint)) {
        GdiPainter painter(dc);
        dialog.paint(&painter);
      }
      EndPaint(window, &paint);
      return TRUE;
    }
    case WM_COMMAND:
      return dialog.command(LOWORD(wparam), notification_of(HIWORD(wparam))) ? TRUE : FALSE;
    case WM_CTLCOLORBTN:
      // A brush paints the button's face; none lets the platform paint it as usual.
      return reinterpret_cast<INT_PTR>(dialog.button_brush(GetDlgCtrlID(reinterpret_cast<HWND>(lparam))));
    case WM_CLOSE:
      // The close box must not end the dialog under a running worker.
      return dialog.close_allowed() ? FALSE : TRUE;
    case kJobEndedMessage:
      view->served();
      dialog.job_ended();
      return TRUE;
    case WM_DESTROY:
      RemovePropA(window, kWindowProperty);
      // Only a window destroyed from outside goes while a worker lives: the job is asked to
      // stop, an end already posted is handled here, and otherwise the worker tidies up itself
      // and the view stays for its last calls.
      forget_job_window(view);
      dialog.window_destroyed();
      if (view->close()) dialog.job_ended();
      if (worker_alive) return FALSE;
      delete state;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK config_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Nothing may leave through the platform's message dispatch: a failure to allocate while
  // handling a message leaves that message unhandled.
  return call_guarded<INT_PTR>(FALSE, [&] { return handle_message(window, message, wparam, lparam); });
}

int run_config_dialog(void* dialog_module, void* template_module, WindowHandle parent, FilterInstance* instance,
                      PreviewInterface* preview) {
  set_brush_deleter(delete_gdi_brush);
  set_template_module(static_cast<HINSTANCE>(template_module));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  DialogStart start{instance, preview};
  // A Unicode dialog: its texts hold what the ANSI code page cannot (the minus sign, the dash).
  const INT_PTR result =
      DialogBoxParamW(static_cast<HINSTANCE>(dialog_module), MAKEINTRESOURCEW(kConfigDialogTemplate),
                      static_cast<HWND>(parent), config_dialog_proc, reinterpret_cast<LPARAM>(&start));
  return result == 0 ? 0 : 1;
}

}  // namespace norvix::ui::win32
