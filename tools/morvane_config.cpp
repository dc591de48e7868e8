// morvane-config: writes a configuration file the way Morvane itself writes one, for scripts
// that prepare a working folder (the demo of scripts/run.sh).
//
//   morvane-config new FILE [--ip ADDRESS] [--timer SECONDS]
//
// Every setting not given takes its default; --timer sets the timer of all four presets.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_manager.h"
#include "engine/switching_rules.h"

namespace {

constexpr const char* USAGE =
    "usage: morvane-config new FILE [--ip ADDRESS] [--timer SECONDS]\n"
    "       morvane-config --help | --version\n";

constexpr const char* HELP =
    "\n"
    "Writes a new Morvane configuration file, FILE, as Morvane itself writes one: every setting\n"
    "takes its default except those given.\n"
    "\n"
    "  --ip ADDRESS       the switcher's address\n"
    "  --timer SECONDS    the timer of all four presets, a whole number of seconds, 1 or more\n"
    "\n"
    "Exit status: 0 written, 1 the file could not be written, 2 bad arguments.\n";

// Prints the synopsis to standard error and yields exit status 2, so every argument error ends the
// same way as HELP documents.
int usage() {
    std::cerr << USAGE;
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Skips argv[0], so args[0] is the subcommand and args[1] the file.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // --help and --version are honoured only as the sole argument; with anything else they fall
    // through to the checks below.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << USAGE << HELP;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "morvane-config " MORVANE_VERSION "\n";
        return 0;
    }
    // Also rejects a bare "new" with no FILE.
    if (args.size() < 2 || args[0] != "new") {
        return usage();
    }
    std::vector<morvane::Preset> presets = morvane::default_presets();
    morvane::GlobalSettings settings;
    // Options follow "new FILE" in name/value pairs. For "new f --ip" the size is 3, so at i = 2
    // the value index 3 is out of range and usage() runs. A repeated option simply overwrites the
    // earlier value.
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return usage();
        }
        if (args[i] == "--ip") {
            settings.ip_address = args[i + 1];
        } else if (args[i] == "--timer") {
            const auto seconds = morvane::rules::parse_int(args[i + 1]);
            // Rejects both unparsable text and values under 1, such as "0" or "-5".
            if (!seconds || *seconds < 1) {
                std::cerr << "morvane-config: --timer needs a whole number of seconds, 1 or more\n";
                return 2;
            }
            for (morvane::Preset& p : presets) {
                p.timer_interval = *seconds;
            }
        } else {
            return usage();
        }
    }
    // Runs only after every argument has been checked, so bad arguments never produce a file. A
    // failed write surfaces as ConfigError and gives exit status 1.
    try {
        morvane::save_config(morvane::path_from_utf8(args[1]), presets, settings);
    } catch (const morvane::ConfigError& e) {
        std::cerr << "morvane-config: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
