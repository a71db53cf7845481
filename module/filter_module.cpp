// The module's face to the host: the filter record and the two exports. This is the one place
// that ties the configuration callback to the dialog.

#include "module/filter_module.h"

#include "host/filter_instance.h"
#include "host/overlay.h"
#include "host/script_call.h"
#include "module/configured_source.h"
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
  void* dialog_module = module != nullptr && module->instance_handle != nullptr ? module->instance_handle
                                                                                 : g_module_instance;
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
  record.init = filter_init;
  record.deinit = filter_deinit;
  record.run = filter_run;
  record.param = filter_param_or_end;
  record.config = filter_config;
  record.string = filter_string;
  record.start = filter_start_prepared;
  record.end = filter_param_or_end;
  record.script_object = config_script_object();
  record.script_string = filter_script_string;
  record.string2 = filter_string2;
  // Both copy callbacks: hosts whose record ends before the second still honour the first.
  record.copy = filter_copy;
  record.copy2 = filter_copy2;
  return record;
}

const FilterRecord g_filter_record = make_filter_record();
}  // namespace

void* module_instance_handle() { return g_module_instance; }

}  // namespace norvix

using norvix::HostFunctions;
using norvix::HostModule;

NORVIX_EXPORT int NORVIX_CDECL VirtualdubFilterModuleInit2(HostModule* module, const HostFunctions* host,
                                                           int* version, int* compatible_version) {
  norvix::FilterHandle handle = host->register_filter(module, &norvix::g_filter_record, norvix::kFilterRecordSize);
  if (handle == nullptr) return 1;
  norvix::g_filter_handle = handle;
  norvix::g_module_instance = module->instance_handle;
#if defined(_WIN32)
  norvix::set_brush_deleter(norvix::ui::win32::delete_gdi_brush);
  norvix::set_brush_maker(norvix::ui::win32::make_gdi_brush);
  norvix::set_brush_copier(norvix::ui::win32::copy_gdi_brush);
#endif
  *version = norvix::kHostInterfaceVersion;
  *compatible_version = norvix::kHostInterfaceVersion;
  return 0;
}

NORVIX_EXPORT void NORVIX_CDECL VirtualdubFilterModuleDeinit(HostModule* module, const HostFunctions* host) {
  host->unregister_filter(norvix::g_filter_handle);
  norvix::g_filter_handle = nullptr;
}
