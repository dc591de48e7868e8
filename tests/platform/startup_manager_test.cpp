#include "platform/startup_manager.h"

#include <gtest/gtest.h>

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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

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
    for (const Case& c : cases) {
        EXPECT_EQ(desktop_exec_value(c.path), c.exec) << c.path;
    }
}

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
        std::vector<std::string> expected_lines;
    };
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
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\nin\n" << text;
        }
        EXPECT_EQ(text.find("R&D"), std::string::npos);
        EXPECT_EQ(text.find("<new"), std::string::npos);
    }
}

#ifdef __linux__

// Points HOME (and, to show it is ignored, XDG_CONFIG_HOME) at fresh folders.
class LinuxStartupTest : public ::testing::Test {
protected:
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
    void TearDown() override {
        restore("HOME", saved_home);
        restore("XDG_CONFIG_HOME", saved_xdg);
        fs::remove_all(root);
    }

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

TEST_F(LinuxStartupTest, AddWritesTheEntryUnderHomeWhateverXdgSays) {
    EXPECT_FALSE(is_open_at_startup());
    _add_to_startup_linux(fs::path("/opt/My Apps/morvane"));

    EXPECT_EQ(_linux_autostart_file(), entry);
    EXPECT_EQ(read_file(entry), desktop_entry_text("/opt/My Apps/morvane"));
    EXPECT_NE(read_file(entry).find("\nExec=\"/opt/My Apps/morvane\"\n"), std::string::npos);
    EXPECT_TRUE(is_open_at_startup());
    EXPECT_TRUE(fs::is_empty(xdg));
    // Only the entry itself: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(LinuxStartupTest, AddNamesTheRunningProgramAndReplacesAStaleEntry) {
    fs::create_directories(entry.parent_path());
    write_file(entry, "[Desktop Entry]\nExec=/gone/old-program\n");
    EXPECT_TRUE(is_open_at_startup());  // presence is all that counts

    add_to_startup();
    const fs::path executable = program_executable();
    EXPECT_EQ(executable.filename(), "startup_manager_test");
    EXPECT_TRUE(fs::equivalent(executable, fs::canonical("/proc/self/exe")));
    EXPECT_EQ(program_directory(), executable.parent_path());
    EXPECT_EQ(read_file(entry), desktop_entry_text(executable.string()));
}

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
    write_file(home / ".config" / "autostart", "y");
    add_to_startup();
    EXPECT_FALSE(is_open_at_startup());
    EXPECT_EQ(read_file(home / ".config" / "autostart"), "y");
}

#endif  // __linux__

}  // namespace
}  // namespace morvane
