// The module's face to the host: the filter record and the two exports. This is the one place
// that ties the configuration callback to the dialog.

#include "module/filter_module.h"

#include "host/callback_barrier.h"
#include "host/filter_instance.h"
#include "host/script_call.h"
#include "module/instance_callbacks.h"
#include "module/script_replay.h"
#include "norvix_version.h"
#if defined(_WIN32)
#include "ui/win32/run_config_dialog.h"
#include "ui/win32/win32_services.h"
#endif

namespace norvix {
namespace {
FilterHandle g_filter_handle = nullptr;
void* g_module_instance = nullptr;

int NORVIX_CDECL filter_config(ActivationRecord* activation, const HostFunctions* host, WindowHandle parent) {
#if defined(_WIN32)
  // The dialog comes from the module that the host's filter record names; the file dialogs'
  // option templates from the module's own handle.
  const HostModule* module = activation->filter != nullptr ? activation->filter->module : nullptr;
  void* dialog_module =
      module != nullptr && module->instance_handle != nullptr ? module->instance_handle : g_module_instance;
  // The preview object is the host's only for the length of this call.
  return ui::win32::run_config_dialog(dialog_module, g_module_instance, parent, instance_of(activation),
                                      activation->preview);
#else
  // No dialog on this platform: "cancelled", and the instance stays as it was.
  return 1;
#endif
}

// Registered with its own size: the host copies that much and leaves what lies beyond its own
// record out; every entry point the filter does not provide stays 0.
FilterRecord make_filter_record() {
  FilterRecord record{};
  record.name = NORVIX_FILTER_NAME;
  record.description = "Adds subtitles from an unscrambled vob sequence.";
  record.maker = "Tevrin";
  record.instance_size = kRegisteredInstanceSize;
  // Every entry point behind the one barrier: its failure result for anything thrown.
  record.init = guarded<filter_init, 1>;
  record.deinit = guarded<filter_deinit>;
  record.run = guarded<filter_run, 0>;
  record.param = guarded<filter_param_or_end, 0>;
  record.config = guarded<filter_config, 1>;  // as after Cancel
  record.string = guarded<filter_string>;
  // Start calls the host's error function, which throws through it: its work is guarded inside.
  record.start = filter_start_prepared;
  record.end = guarded<filter_param_or_end, 0>;
  record.script_object = config_script_object();
  record.script_string = guarded<filter_script_string, false>;
  record.string2 = guarded<filter_string2>;
  // Both copy callbacks: hosts whose record ends before the second still honour the first.
  record.copy = guarded<filter_copy>;
  record.copy2 = guarded<filter_copy2>;
  return record;
}

const FilterRecord g_filter_record = make_filter_record();

int NORVIX_CDECL module_init(HostModule* module, const HostFunctions* host, int* version, int* compatible_version) {
  FilterHandle handle = host->register_filter(module, &g_filter_record, kFilterRecordSize);
  if (handle == nullptr) return 1;
  g_filter_handle = handle;
  g_module_instance = module->instance_handle;
#if defined(_WIN32)
  set_brush_deleter(ui::win32::delete_gdi_brush);
  set_brush_maker(ui::win32::make_gdi_brush);
  set_brush_copier(ui::win32::copy_gdi_brush);
#endif
  *version = kHostInterfaceVersion;
  *compatible_version = kHostInterfaceVersion;
  return 0;
}

void NORVIX_CDECL module_deinit(HostModule*, const HostFunctions* host) {
  host->unregister_filter(g_filter_handle);
  g_filter_handle = nullptr;
}
}  // namespace

void* module_instance_handle() { return g_module_instance; }

}  // namespace norvix

using norvix::HostFunctions;
using norvix::HostModule;

NORVIX_EXPORT int NORVIX_CDECL VirtualdubFilterModuleInit2(HostModule* module, const HostFunctions* host, int* version,
                                                           int* compatible_version) {
  return norvix::guarded<norvix::module_init, 1>(module, host, version, compatible_version);
}

NORVIX_EXPORT void NORVIX_CDECL VirtualdubFilterModuleDeinit(HostModule* module, const HostFunctions* host) {
  norvix::guarded<norvix::module_deinit>(module, host);
}
