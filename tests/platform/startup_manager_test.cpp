/*
 * Checks the startup manager in two layers. First, exact texts from the text builders: the desktop
 * entry's Exec value and whole entry, and the launch agent property list. Then, on Linux and
 * Windows only, the real add, remove and is_open_at_startup calls. Their fixtures point the home
 * or profile environment variables at a random folder under the temp directory, save the old
 * values in SetUp, and put them back in TearDown before deleting that folder. So each test starts
 * with no startup entry and leaves the user's real one untouched.
 */
#include "platform/startup_manager.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A missing file gives an empty string, because
// the failed stream yields an empty iterator range.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode writes each "\n" as one byte, and any file already at the path is truncated first.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Cases show which characters cause quoting and which get escaped. For example,
// "/opt/100%/morvane" has nothing that needs quotes, so only % is doubled. In
// "/opt/$HOME/morvane", $ gets one backslash from the quoting layer, which the string layer
// doubles to two. A real tab or newline comes out as the two characters \t or \n. Characters such
// as ' & ; | and a space only cause the quotes.
TEST(DesktopExecValue, QuotesReservedCharactersAndDoublesPercentSigns) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // Expected texts are the file's bytes: the quoting layer first, then the
    // string-value layer that turns every backslash into two.
    const std::vector<Case> cases = {
        {"/usr/bin/morvane", "/usr/bin/morvane"},
        {"/opt/My Apps/morvane", R"("/opt/My Apps/morvane")"},
        {"/opt/100%/morvane", "/opt/100%%/morvane"},
        {"/opt/50% off/morvane", R"("/opt/50%% off/morvane")"},
        {"/opt/say \"hi\"/morvane", R"("/opt/say \\"hi\\"/morvane")"},
        {"/opt/$HOME/morvane", R"("/opt/\\$HOME/morvane")"},
        {"/opt/`cmd`/morvane", R"("/opt/\\`cmd\\`/morvane")"},
        {"/opt/back\\slash/morvane", R"("/opt/back\\\\slash/morvane")"},
        {"/opt/it's/morvane", R"("/opt/it's/morvane")"},
        {"/opt/a&b;c|d/morvane", R"("/opt/a&b;c|d/morvane")"},
        {"/opt/tab\tdir/morvane", R"("/opt/tab\tdir/morvane")"},
        {"/opt/line\nbreak/morvane", R"("/opt/line\nbreak/morvane")"},
        {"/opt/gr\xC3\xBC\xC3\x9F"
         "e/morvane",
         "/opt/gr\xC3\xBC\xC3\x9F"
         "e/morvane"},
        {"/opt/equals=sign/morvane", "/opt/equals=sign/morvane"},
    };
    // Streaming the path into the failure message names the case that failed.
    for (const Case& c : cases) {
        EXPECT_EQ(desktop_exec_value(c.path), c.exec) << c.path;
    }
}

// Compared as one string, so the line order, the quoting of a path with a space and the final
// newline are all fixed.
TEST(DesktopEntryText, HasTheEightLinesInOrder) {
    EXPECT_EQ(desktop_entry_text("/opt/My Apps/morvane"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Exec=\"/opt/My Apps/morvane\"\n"
              "Hidden=false\n"
              "NoDisplay=false\n"
              "X-GNOME-Autostart-enabled=true\n"
              "Name=Morvane\n"
              "Comment=Start Morvane on login\n");
}

// The second argument becomes WorkingDirectory and the base of both log paths, here out.log and
// error.log under /Applications/Morvane.
TEST(LaunchAgentPlist, IsTheWholePropertyList) {
    EXPECT_EQ(launch_agent_plist("/Applications/Morvane/morvane", "/Applications/Morvane"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "    <key>Label</key>\n"
              "    <string>com.morvane</string>\n"
              "    <key>ProgramArguments</key>\n"
              "    <array>\n"
              "        <string>/Applications/Morvane/morvane</string>\n"
              "    </array>\n"
              "    <key>RunAtLoad</key>\n"
              "    <true/>\n"
              "    <key>WorkingDirectory</key>\n"
              "    <string>/Applications/Morvane</string>\n"
              "    <key>StandardOutPath</key>\n"
              "    <string>/Applications/Morvane/out.log</string>\n"
              "    <key>StandardErrorPath</key>\n"
              "    <string>/Applications/Morvane/error.log</string>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(LaunchAgentPlist, EscapesPathsAsXmlRequires) {
    struct Case {
        std::string executable;
        std::string directory;
        // Whole lines, with their indentation, that must appear somewhere in the output.
        std::vector<std::string> expected_lines;
    };
    // The first case covers &, < and >. The third shows that UTF-8 bytes pass through unescaped.
    const std::vector<Case> cases = {
        {"/Users/R&D/<new>/morvane",
         "/Users/R&D/<new>",
         {"        <string>/Users/R&amp;D/&lt;new&gt;/morvane</string>",
          "    <string>/Users/R&amp;D/&lt;new&gt;</string>",
          "    <string>/Users/R&amp;D/&lt;new&gt;/out.log</string>",
          "    <string>/Users/R&amp;D/&lt;new&gt;/error.log</string>"}},
        // Quotes need no escaping in element text; a trailing slash gives no doubled one.
        {"/Users/\"q\" 'a'/morvane",
         "/Users/\"q\" 'a'/",
         {"        <string>/Users/\"q\" 'a'/morvane</string>", "    <string>/Users/\"q\" 'a'/</string>",
          "    <string>/Users/\"q\" 'a'/out.log</string>"}},
        {"/Users/caf\xC3\xA9/morvane",
         "/Users/caf\xC3\xA9",
         {"    <string>/Users/caf\xC3\xA9/error.log</string>"}},
    };
    for (const Case& c : cases) {
        const std::string text = launch_agent_plist(c.executable, c.directory);
        for (const std::string& line : c.expected_lines) {
            // Wrapping the line in newlines means only a whole line matches, not a piece of a
            // longer one.
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\nin\n" << text;
        }
        // Checks every path in the output, including the log paths, so no raw form of the first
        // case's characters is left anywhere.
        EXPECT_EQ(text.find("R&D"), std::string::npos);
        EXPECT_EQ(text.find("<new"), std::string::npos);
    }
}

#ifdef __linux__

// Points HOME (and, to show it is ignored, XDG_CONFIG_HOME) at fresh folders.
class LinuxStartupTest : public ::testing::Test {
protected:
    // The random number gives each run its own root folder. The old HOME and XDG_CONFIG_HOME are
    // read before being overwritten, and the expected entry path is built from HOME alone.
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("morvane_startup_" + std::to_string(rd()));
        home = root / "home";
        xdg = root / "xdg";
        fs::create_directories(home);
        fs::create_directories(xdg);
        saved_home = get("HOME");
        saved_xdg = get("XDG_CONFIG_HOME");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        entry = home / ".config" / "autostart" / "Morvane.desktop";
    }
    // Environment first, then the folders, so that no variable is left pointing at a deleted path.
    void TearDown() override {
        restore("HOME", saved_home);
        restore("XDG_CONFIG_HOME", saved_xdg);
        fs::remove_all(root);
    }

    // Keeps "unset" apart from "set to empty", so restore can unset a variable instead of setting
    // it to an empty string.
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    fs::path root, home, xdg, entry;
    std::optional<std::string> saved_home, saved_xdg;
};

// The xdg folder must stay empty, and the autostart folder must hold exactly one file after the
// write.
TEST_F(LinuxStartupTest, AddWritesTheEntryUnderHomeWhateverXdgSays) {
    EXPECT_FALSE(is_open_at_startup());
    // Passing the path explicitly makes the entry text predictable, unlike the running program's
    // path.
    _add_to_startup_linux(fs::path("/opt/My Apps/morvane"));

    EXPECT_EQ(_linux_autostart_file(), entry);
    EXPECT_EQ(read_file(entry), desktop_entry_text("/opt/My Apps/morvane"));
    EXPECT_NE(read_file(entry).find("\nExec=\"/opt/My Apps/morvane\"\n"), std::string::npos);
    EXPECT_TRUE(is_open_at_startup());
    EXPECT_TRUE(fs::is_empty(xdg));
    // Only the entry itself: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);
}

// The old entry points at a missing program. add_to_startup must overwrite it with one for this
// test binary.
TEST_F(LinuxStartupTest, AddNamesTheRunningProgramAndReplacesAStaleEntry) {
    fs::create_directories(entry.parent_path());
    write_file(entry, "[Desktop Entry]\nExec=/gone/old-program\n");
    EXPECT_TRUE(is_open_at_startup());  // presence is all that counts

    add_to_startup();
    const fs::path executable = program_executable();
    EXPECT_EQ(executable.filename(), "startup_manager_test");
    // /proc/self/exe is the kernel's own link to the running binary, so program_executable is
    // checked against it.
    EXPECT_TRUE(fs::equivalent(executable, fs::canonical("/proc/self/exe")));
    EXPECT_EQ(program_directory(), executable.parent_path());
    EXPECT_EQ(read_file(entry), desktop_entry_text(executable.string()));
}

// Also checks that removing twice is harmless and that other .desktop files in the folder are
// kept.
TEST_F(LinuxStartupTest, RemoveDeletesTheEntryAndDoesNothingWhenAbsent) {
    add_to_startup();
    const fs::path neighbour = entry.parent_path() / "other.desktop";
    write_file(neighbour, "[Desktop Entry]\n");
    ASSERT_TRUE(is_open_at_startup());

    remove_from_startup();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(is_open_at_startup());

    remove_from_startup();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(neighbour));
}

// The failures must stay inside the calls. No exception escapes, no entry appears, and the file in
// the way keeps its content.
TEST_F(LinuxStartupTest, UnusableHomeChangesNothingAndThrowsNothing) {
    // A home that is a plain file: the autostart folder cannot be made under it.
    const fs::path file_home = root / "not-a-folder";
    write_file(file_home, "x");
    setenv("HOME", file_home.c_str(), 1);
    add_to_startup();
    EXPECT_FALSE(is_open_at_startup());
    remove_from_startup();
    EXPECT_EQ(read_file(file_home), "x");

    // An autostart "folder" that is a file: the entry cannot be written in it.
    setenv("HOME", home.c_str(), 1);
    fs::create_directories(home / ".config");
    // Here .config exists but autostart is a plain file, so only the final step of the write can
    // fail.
    write_file(home / ".config" / "autostart", "y");
    add_to_startup();
    EXPECT_FALSE(is_open_at_startup());
    EXPECT_EQ(read_file(home / ".config" / "autostart"), "y");
}

#endif  // __linux__

#ifdef _WIN32

// What a shell shortcut holds, read back through the shell's own link interface.
struct LinkFields {
    std::wstring target;
    std::wstring working_dir;
};

// Returns nullopt if COM start-up, object creation, the IPersistFile query, loading or either read
// fails. SLGP_RAWPATH returns the target without expanding environment variables. CoUninitialize
// is reached only after a successful CoInitializeEx, S_FALSE included, which COM requires to be
// paired.
std::optional<LinkFields> read_shortcut(const fs::path& path) {
    std::optional<LinkFields> fields;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return fields;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t directory[MAX_PATH] = {};
        if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->GetWorkingDirectory(directory, MAX_PATH))) {
            fields = LinkFields{target, directory};
        }
    }
    // Each interface is released only if it was obtained, in the reverse order it was acquired.
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    CoUninitialize();
    return fields;
}

// A user whose name has an é: APPDATA and USERPROFILE point at fresh folders under it.
class WindowsStartupTest : public ::testing::Test {
protected:
    // The profile folder name holds é, so every path the startup code builds from APPDATA or
    // USERPROFILE has a non-ASCII part.
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("morvane_startup_" + std::to_string(rd()));
        profile = root / L"Ren\u00e9e";
        appdata = profile / L"AppData" / L"Roaming";
        fs::create_directories(appdata);
        saved_appdata = get(L"APPDATA");
        saved_profile = get(L"USERPROFILE");
        SetEnvironmentVariableW(L"APPDATA", appdata.c_str());
        SetEnvironmentVariableW(L"USERPROFILE", profile.c_str());
        shortcut =
            appdata / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Startup" / L"Morvane.lnk";
    }
    // A null value deletes the variable, which restores a variable that was unset before.
    void TearDown() override {
        SetEnvironmentVariableW(L"APPDATA", saved_appdata ? saved_appdata->c_str() : nullptr);
        SetEnvironmentVariableW(L"USERPROFILE", saved_profile ? saved_profile->c_str() : nullptr);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // 32768 wide characters is the largest value Windows allows, terminator included. On success n
    // excludes the terminator. A return of 0, for a missing or an empty variable, gives nullopt.
    static std::optional<std::wstring> get(const wchar_t* name) {
        wchar_t value[32768];
        const DWORD n = GetEnvironmentVariableW(name, value, 32768);
        return n == 0 ? std::nullopt : std::optional<std::wstring>(std::wstring(value, n));
    }

    fs::path root, profile, appdata, shortcut;
    std::optional<std::wstring> saved_appdata, saved_profile;
};

// The shortcut is read back through the shell and must target this test executable, with its
// folder as the working directory. Removing a second time must leave the Startup folder itself in
// place.
TEST_F(WindowsStartupTest, ShortcutIsMadeFoundReadBackAndRemoved) {
    EXPECT_EQ(_windows_startup_shortcut(), shortcut);
    EXPECT_FALSE(is_open_at_startup());

    add_to_startup();
    ASSERT_TRUE(fs::exists(shortcut));
    EXPECT_TRUE(is_open_at_startup());
    const fs::path executable = program_executable();
    EXPECT_EQ(executable.filename(), "startup_manager_test.exe");
    EXPECT_EQ(program_directory(), executable.parent_path());
    const auto link = read_shortcut(shortcut);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(fs::path(link->target), executable);
    EXPECT_EQ(fs::path(link->working_dir), executable.parent_path());

    remove_from_startup();
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(is_open_at_startup());
    remove_from_startup();  // nothing left to remove
    EXPECT_TRUE(fs::exists(shortcut.parent_path()));
}

// The file is not a real shortcut, yet it counts as present. add_to_startup must not rewrite it.
TEST_F(WindowsStartupTest, ExistingShortcutIsLeftAsItIs) {
    fs::create_directories(shortcut.parent_path());
    write_file(shortcut, "points somewhere else");
    EXPECT_TRUE(is_open_at_startup());
    add_to_startup();
    EXPECT_EQ(read_file(shortcut), "points somewhere else");
}

TEST_F(WindowsStartupTest, NonAsciiTargetAndFolderSurviveTheShortcut) {
    // Kept to letters of the Western code page: Wine's shell keeps a shortcut's target in the
    // ANSI code page and gives back "?" for others (Windows itself keeps them).
    const fs::path folder = profile / L"Programme" / L"J\u00e9r\u00f4me \u2014 \u00e9t\u00e9";
    fs::create_directories(folder);
    const fs::path target = folder / L"morvane.exe";
    write_file(target, "");
    const fs::path path = appdata / L"Caf\u00e9.lnk";
    // Calls create_shortcut directly, so the target, the working folder and the shortcut's own
    // name can all be non-ASCII.
    ASSERT_TRUE(create_shortcut(target, folder, path));
    const auto link = read_shortcut(path);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->target, target.wstring());
    EXPECT_EQ(link->working_dir, folder.wstring());
}

// With APPDATA unset there is no shortcut path. Add and remove must then create nothing under the
// old appdata folder.
TEST_F(WindowsStartupTest, MissingAppdataChangesNothingAndThrowsNothing) {
    SetEnvironmentVariableW(L"APPDATA", nullptr);
    EXPECT_TRUE(_windows_startup_shortcut().empty());
    add_to_startup();
    EXPECT_FALSE(is_open_at_startup());
    remove_from_startup();
    EXPECT_TRUE(fs::is_empty(appdata));
}

#endif  // _WIN32

}  // namespace
}  // namespace morvane
