// Built only by the MinGW-w64 check: every function of the Windows login entry
// must link. Never run.
#include <iostream>

#include "platform/startup_manager.h"

int main() {
    std::cout << morvane::is_open_at_startup() << ' ' << morvane::program_directory().string() << '\n';
    morvane::add_to_startup();
    morvane::remove_from_startup();
    return morvane::create_shortcut(morvane::program_executable(), morvane::program_directory(),
                                    morvane::_windows_startup_shortcut())
               ? 0
               : 1;
}
