// Feeds arbitrary bytes to the readers of the configuration file and of the presets file, as
// the contents of a file on disk. Neither may crash or hang; load_config always gives four
// presets and an active position in range; and whatever it gives is written and read back
// unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_manager.h"

namespace {

std::filesystem::path scratch_folder() {
    static const std::filesystem::path folder = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("morvane-fuzz-config-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = scratch_folder() / "input.json";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    const morvane::AppConfig config = morvane::load_config(input);
    if (config.presets.size() != morvane::NUM_PRESETS || config.active_preset < 0 ||
        config.active_preset >= morvane::NUM_PRESETS) {
        std::abort();
    }
    const auto copy = scratch_folder() / "copy.json";
    morvane::save_config(copy, config.presets, config);
    if (!(morvane::load_config(copy) == config)) {
        std::abort();
    }

    try {
        const auto presets = morvane::load_presets_only(input);
        if (presets.size() != morvane::NUM_PRESETS) {
            std::abort();
        }
    } catch (const morvane::ConfigError&) {
        // Reported to the user; fine.
    }
    return 0;
}
