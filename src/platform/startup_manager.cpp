/*
 * Builds, writes, removes and detects the login entry on macOS and Linux, and routes the public
 * add, remove and check calls to the branch for the system it is compiled for. The entry texts
 * come from pure builders: xml_escape and launch_agent_plist for a launch agent, and
 * desktop_exec_value and desktop_entry_text for an autostart file. These builders take UTF-8
 * strings that utf8 makes from paths. Locations are built from home_directory, and each add writes
 * its text through write_file_replacing; on macOS the add then loads the agent, and the remove
 * unloads it before deleting the file. Failure shows only as an empty path, false or no change.
 */
#include "platform/startup_manager.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#if defined(__APPLE__)
#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <vector>
#endif
#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace morvane {

namespace fs = std::filesystem;

namespace {

// Only the file name; _linux_autostart_file joins it onto the autostart directory under home.
constexpr std::string_view LINUX_ENTRY_NAME = "Morvane.desktop";
constexpr std::string_view MAC_ENTRY_NAME = "com.morvane.plist";

std::string utf8(const fs::path& path) {
    // u8string yields char8_t text, which does not convert to std::string implicitly, so the bytes
    // are copied over one by one.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The user's home directory: HOME, else the password database. Only meaningful
// on macOS and Linux.
fs::path home_directory() {
    // An unset HOME or an empty one falls through to the password database, so an empty variable
    // never turns into a relative path.
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return fs::path(home);
    }
#if !defined(_WIN32)
    // sysconf returns -1 when it has no limit to report, and then 16384 bytes are used; the lookup
    // is not retried, so a buffer that is too small gives an empty result.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return fs::path(found->pw_dir);
    }
#endif
    // Empty means unknown; both location functions then return an empty path, and callers do
    // nothing.
    return {};
}

// Replaces the file as a whole: the text goes to a temporary file beside it that
// is then renamed over the old one, so a failed write never leaves half an entry.
bool write_file_replacing(const fs::path& path, const std::string& text) {
    fs::path temporary = path;
    // Appends to the whole name, so x.desktop becomes x.desktop.tmp in the same directory, and the
    // rename stays within one filesystem.
    temporary += ".tmp";
    {
        // trunc discards a temporary left over from an earlier failed run, and binary writes the
        // line feeds unchanged.
        std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out.is_open()) {
            return false;
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing before checking fail() means an error while flushing counts as well as an error
        // while writing.
        out.close();
        if (out.fail()) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    // On POSIX, rename replaces an existing target in one step, so readers see either the old
    // entry or the new one.
    fs::rename(temporary, path, ec);
    if (ec) {
        // ec is reused only to swallow a removal error; the false return already reports the
        // failure.
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Present means a directory entry of that name exists, even a dangling link.
bool entry_exists(const fs::path& path) {
    // An unknown location counts as absent.
    if (path.empty()) {
        return false;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts. Any error
    // reads as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

void remove_entry(const fs::path& path) {
    if (entry_exists(path)) {
        std::error_code ignored;
        // Errors are ignored, so if removal fails the entry stays and is_open_at_startup still
        // reports it.
        fs::remove(path, ignored);
    }
}

bool is_reserved_in_exec(char c) {
    // Any one of these characters in the path makes desktop_exec_value quote the whole argument.
    constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
    return RESERVED.find(c) != std::string_view::npos;
}

#if defined(__APPLE__)
// Runs launchctl directly (no shell, so the path needs no quoting) and waits for it.
// Its result is of no interest: a failed load still leaves the file as the record.
void run_launchctl(const char* subcommand, const fs::path& plist) {
    // argv points into this string, so the string has to outlive the spawn call.
    const std::string path = plist.string();
    // posix_spawn takes char* const[]; the const_casts only satisfy that signature, and the list
    // ends with the null it requires.
    std::vector<char*> argv{const_cast<char*>("launchctl"), const_cast<char*>(subcommand),
                            const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // A full path is needed because posix_spawn does not search PATH; the child gets this
    // process's environment.
    if (posix_spawn(&pid, "/bin/launchctl", nullptr, nullptr, argv.data(), *_NSGetEnviron()) != 0) {
        return;
    }
    int status = 0;
    // An interrupted wait is retried, so launchctl has finished before the caller goes on to write
    // or delete the file.
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
}
#endif

}  // namespace

// ---- entry texts ----

std::string xml_escape(std::string_view text) {
    // Example: a&b<c becomes a&amp;b&lt;c. Quotes pass through unchanged, since the text only ever
    // sits between element tags.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '\r':
                // A literal carriage return would be turned into a line feed by the parser.
                escaped += "&#13;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string launch_agent_plist(std::string_view executable, std::string_view directory) {
    // dir gets a trailing slash for joining the log names, so /Apps/x gives /Apps/x/out.log;
    // WorkingDirectory uses directory as given.
    std::string dir(directory);
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    const std::string escaped_dir = xml_escape(directory);
    std::string text;
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text +=
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    text += "<plist version=\"1.0\">\n";
    text += "<dict>\n";
    text += "    <key>Label</key>\n";
    // launchctl identifies the loaded job by this Label.
    text += "    <string>com.morvane</string>\n";
    text += "    <key>ProgramArguments</key>\n";
    text += "    <array>\n";
    // The executable is the only element, so the program starts with no options.
    text += "        <string>" + xml_escape(executable) + "</string>\n";
    text += "    </array>\n";
    text += "    <key>RunAtLoad</key>\n";
    // RunAtLoad starts the program each time the agent is loaded, and _add_to_startup_mac loads it
    // at once.
    text += "    <true/>\n";
    text += "    <key>WorkingDirectory</key>\n";
    text += "    <string>" + escaped_dir + "</string>\n";
    text += "    <key>StandardOutPath</key>\n";
    // Both logs go into the executable's directory.
    text += "    <string>" + xml_escape(dir + "out.log") + "</string>\n";
    text += "    <key>StandardErrorPath</key>\n";
    text += "    <string>" + xml_escape(dir + "error.log") + "</string>\n";
    text += "</dict>\n";
    text += "</plist>\n";
    return text;
}

std::string desktop_exec_value(std::string_view executable) {
    // One reserved character quotes the whole path: /opt/My App/run holds a space and becomes
    // "/opt/My App/run".
    bool quoted = false;
    for (char c : executable) {
        quoted = quoted || is_reserved_in_exec(c);
    }

    // First the Exec argument rules: quoting with \-escapes inside the quotes, and
    // %% for a literal percent sign (which would otherwise start a field code).
    std::string argument;
    if (quoted) {
        argument += '"';
    }
    for (char c : executable) {
        // % is doubled whether or not the path is quoted: /a%b becomes /a%%b.
        if (c == '%') {
            argument += "%%";
        } else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            argument += '\\';
            argument += c;
        } else {
            argument += c;
        }
    }
    if (quoted) {
        argument += '"';
    }

    // Then the rules of every string value, which readers undo first: a literal
    // backslash is \\ (so a quoted one ends up as four), and control characters
    // that would break the line are written as escapes.
    std::string value;
    // Example: a\b is quoted because of its backslash and becomes "a\\b" in the first pass; here
    // each backslash doubles, giving "a\\\\b".
    for (char c : argument) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string desktop_entry_text(std::string_view executable) {
    std::string text;
    // Only the Exec line depends on the input; the flag keys all leave the entry shown and
    // enabled.
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Exec=" + desktop_exec_value(executable) + "\n";
    text += "Hidden=false\n";
    text += "NoDisplay=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    text += "Name=Morvane\n";
    text += "Comment=Start Morvane on login\n";
    return text;
}

// ---- the program's own location ----

#if !defined(_WIN32)
fs::path program_executable() {
    // The filesystem calls and the allocation can throw, and any exception gives the same empty
    // path as an unknown executable.
    try {
#if defined(__APPLE__)
        std::uint32_t size = 0;
        // The first call, with a size of zero, fails but stores the length it needs in size.
        _NSGetExecutablePath(nullptr, &size);
        std::vector<char> buffer(size + 1, '\0');
        if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
            return {};
        }
        std::error_code ec;
        // weakly_canonical resolves links and . or .. parts; if it fails, the raw path is returned
        // rather than nothing.
        fs::path resolved = fs::weakly_canonical(fs::path(buffer.data()), ec);
        return ec ? fs::path(buffer.data()) : resolved;
#elif defined(__linux__)
        std::error_code ec;
        // /proc/self/exe links to the running executable; if the link cannot be read, the result
        // is empty.
        fs::path path = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::path() : path;
#else
        return {};
#endif
    } catch (...) {
        return {};
    }
}
#endif

fs::path program_directory() {
    const fs::path executable = program_executable();
    // Example: /opt/app/bin/prog gives /opt/app/bin.
    return executable.empty() ? fs::path() : executable.parent_path();
}

// ---- entry locations ----

fs::path _linux_autostart_file() {
    const fs::path home = home_directory();
    // With HOME=/home/u, this is /home/u/.config/autostart/ followed by the entry name.
    return home.empty() ? fs::path() : home / ".config" / "autostart" / LINUX_ENTRY_NAME;
}

fs::path _mac_launch_agent_file() {
    const fs::path home = home_directory();
    return home.empty() ? fs::path() : home / "Library" / "LaunchAgents" / MAC_ENTRY_NAME;
}

// ---- Linux ----

void _add_to_startup_linux() noexcept {
    try {
        // The try keeps the noexcept promise if building the argument throws.
        _add_to_startup_linux(program_executable());
    } catch (...) {
    }
}

void _add_to_startup_linux(const fs::path& executable) noexcept {
    try {
        const fs::path entry = _linux_autostart_file();
        // If either path is unknown, nothing is written.
        if (entry.empty() || executable.empty()) {
            return;
        }
        std::error_code ec;
        // Creates the autostart directory and any missing parents; a directory that already exists
        // is not an error.
        fs::create_directories(entry.parent_path(), ec);
        if (ec) {
            return;
        }
        // Overwrites an existing entry, so a moved program gets its new path on the next add. The
        // result is dropped, and success shows only as the file being present.
        write_file_replacing(entry, desktop_entry_text(utf8(executable)));
    } catch (...) {
    }
}

void _remove_from_startup_linux() noexcept {
    try {
        remove_entry(_linux_autostart_file());
    } catch (...) {
    }
}

// ---- macOS ----

#if defined(__APPLE__)
void _add_to_startup_mac() noexcept {
    try {
        const fs::path entry = _mac_launch_agent_file();
        const fs::path executable = program_executable();
        if (entry.empty() || executable.empty()) {
            return;
        }
        std::error_code ec;
        fs::create_directories(entry.parent_path(), ec);
        if (ec) {
            return;
        }
        // The working directory and the log location both come from the executable's directory.
        const std::string text = launch_agent_plist(utf8(executable), utf8(executable.parent_path()));
        // The agent is loaded only after the complete file is in place; a failed write leaves it
        // unloaded.
        if (write_file_replacing(entry, text)) {
            run_launchctl("load", entry);
        }
    } catch (...) {
    }
}

void _remove_from_startup_mac() noexcept {
    try {
        const fs::path entry = _mac_launch_agent_file();
        // With no agent file there is nothing to unload, so launchctl is not run.
        if (!entry_exists(entry)) {
            return;
        }
        // The agent is unloaded while the file still exists, because launchctl is given its path.
        run_launchctl("unload", entry);
        std::error_code ignored;
        fs::remove(entry, ignored);
    } catch (...) {
    }
}
#endif

// ---- dispatch ----

void add_to_startup() noexcept {
#if defined(_WIN32)
    _add_to_startup_windows();
#elif defined(__APPLE__)
    _add_to_startup_mac();
#elif defined(__linux__)
    _add_to_startup_linux();
#endif
}

void remove_from_startup() noexcept {
#if defined(_WIN32)
    _remove_from_startup_windows();
#elif defined(__APPLE__)
    _remove_from_startup_mac();
#elif defined(__linux__)
    _remove_from_startup_linux();
#endif
}

// Only the presence of the entry's name decides, as in removal: contents and link targets are
// never read.
bool is_open_at_startup() noexcept {
    try {
#if defined(_WIN32)
        return entry_exists(_windows_startup_shortcut());
#elif defined(__APPLE__)
        return entry_exists(_mac_launch_agent_file());
#elif defined(__linux__)
        return entry_exists(_linux_autostart_file());
#else
        return false;
#endif
    } catch (...) {
        return false;
    }
}

}  // namespace morvane
