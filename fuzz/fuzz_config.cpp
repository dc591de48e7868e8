// Feeds arbitrary bytes to the readers of the configuration file and of the presets file.
// Neither may crash or hang; the configuration reader always gives four presets and an active
// position in range; and whatever it gives is written and read back unchanged. The readers
// work on the text; load_config and load_presets_only only add reading the file, so the
// target stays in memory (writing files with their flush to disk would make it crawl).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const morvane::AppConfig config = morvane::config_from_text(text);
    if (config.presets.size() != morvane::NUM_PRESETS || config.active_preset < 0 ||
        config.active_preset >= morvane::NUM_PRESETS) {
        std::abort();
    }
    if (!(morvane::config_from_text(morvane::config_text(config.presets, config)) == config)) {
        std::abort();
    }

    try {
        const auto presets = morvane::presets_from_text(text);
        if (presets.size() != morvane::NUM_PRESETS ||
            morvane::presets_from_text(morvane::presets_text(presets)) != presets) {
            std::abort();
        }
    } catch (const morvane::ConfigError&) {
        // Reported to the user; fine.
    }
    return 0;
}
