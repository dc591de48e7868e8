// Built only by the MinGW-w64 check: the configuration files, with their atomic replace, must
// link for Windows. Never run.
#include <iostream>

#include "config/config_manager.h"

int main() {
    const auto path = morvane::path_from_utf8("Caf\xc3\xa9/switcher_config.json");
    const morvane::AppConfig config = morvane::load_config(path);
    morvane::save_config(path, config.presets, config);
    morvane::save_presets_only(path, morvane::load_presets_only(path));
    std::cout << morvane::path_to_utf8(morvane::kept_aside_path(path)) << '\n';
    return 0;
}
