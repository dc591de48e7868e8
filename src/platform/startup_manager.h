#pragma once
// Open at login: creates, removes and detects the one login entry of the
// operating system the program runs on. The entry file is the only record of
// the setting. Failures (no home or APPDATA, folders that cannot be written, a
// failing COM call) leave things as they are: nothing here throws, ends the
// program or logs.
//
// Free of Qt on purpose, so the Windows branch can be compiled on its own by a
// cross compiler.

#include <filesystem>
#include <string>
#include <string_view>

namespace morvane {

// Dispatch to the running operating system; nothing happens on other systems.
void add_to_startup() noexcept;
void remove_from_startup() noexcept;
// True when the entry file exists (whatever it holds or points to).
bool is_open_at_startup() noexcept;

// The running program's executable as a full path, and the directory that
// holds it (the program's own files live beside it). Empty when unknown.
std::filesystem::path program_executable();
std::filesystem::path program_directory();

// Entry texts, pure so they can be checked on every platform. Paths are UTF-8.
std::string xml_escape(std::string_view text);
std::string launch_agent_plist(std::string_view executable, std::string_view directory);
// The program of an Exec key as the Desktop Entry Specification wants it:
// quoted when it holds a reserved character, % doubled, then string-escaped.
std::string desktop_exec_value(std::string_view executable);
std::string desktop_entry_text(std::string_view executable);

// Entry locations; empty when the home directory (or APPDATA) is unknown.
// The Linux folder is always ~/.config/autostart, whatever XDG_CONFIG_HOME says.
std::filesystem::path _linux_autostart_file();
std::filesystem::path _mac_launch_agent_file();

// Linux: ~/.config/autostart/Morvane.desktop. The overload with a path lets
// tests choose the executable; the plain one uses program_executable().
void _add_to_startup_linux() noexcept;
void _add_to_startup_linux(const std::filesystem::path& executable) noexcept;
void _remove_from_startup_linux() noexcept;

#ifdef __APPLE__
// macOS: ~/Library/LaunchAgents/com.morvane.plist, loaded and unloaded with launchctl.
void _add_to_startup_mac() noexcept;
void _remove_from_startup_mac() noexcept;
#endif

#ifdef _WIN32
// Windows: %APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup\Morvane.lnk.
std::filesystem::path _windows_startup_shortcut();
void _add_to_startup_windows() noexcept;
void _remove_from_startup_windows() noexcept;
// Makes a shell shortcut through the WScript.Shell automation object. Returns
// whether the file was saved. Prints a notice on standard output when COM
// automation is not available on this system.
bool create_shortcut(const std::filesystem::path& target, const std::filesystem::path& working_dir,
                     const std::filesystem::path& shortcut_path) noexcept;
#endif

}  // namespace morvane
