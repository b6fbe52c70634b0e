// Part of proxy.exe only: settings panes show the settings view from the first frame on.
#include "views/settings/settings_pages.h"

namespace {

const bool installed = (InstallSettingsView(), true);

}  // namespace
