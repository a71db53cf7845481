// The module's face to the host: the filter record and the two exports. This is the one place
// that ties the configuration callback to the dialog.

#include "module/filter_module.h"

#include "host/filter_instance.h"
#include "host/overlay.h"
#if defined(_WIN32)
#include "ui/win32/run_config_dialog.h"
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
  return ui::win32::run_config_dialog(dialog_module, g_module_instance, parent, instance_of(activation));
#else
  // No dialog on this platform: "cancelled", and the instance stays as it was.
  return 1;
#endif
}

FilterRecord g_filter_record = {
    nullptr,
    nullptr,
    nullptr,
    "Norvix 1.17",
    "Adds subtitles from an unscrambled vob sequence.",
    "Tevrin",
    nullptr,
    kRegisteredInstanceSize,
    filter_init,
    filter_deinit,
    filter_run,
    filter_param_or_end,
    filter_config,
    filter_string,
    filter_start,
    filter_param_or_end,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
    nullptr, nullptr,
};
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
  *version = norvix::kHostInterfaceVersion;
  *compatible_version = norvix::kHostInterfaceVersion;
  return 0;
}

NORVIX_EXPORT void NORVIX_CDECL VirtualdubFilterModuleDeinit(HostModule* module, const HostFunctions* host) {
  host->unregister_filter(norvix::g_filter_handle);
  norvix::g_filter_handle = nullptr;
}
