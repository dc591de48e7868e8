// Saving never leaves a half-written file behind, and never silently replaces a file that the
// program could not read.
#include <gtest/gtest.h>

#include <csignal>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "config/config_manager.h"
#include "scratch_dir.h"

namespace morvane {
namespace {

using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

// Lists the names directly inside `dir`, sorted so the comparison with a fixed list does not
// depend on the order directory_iterator yields entries.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Starts from default_presets() and sets ids 1 to 400 in both maps of every preset, so the saved
// text outgrows the 8192-byte limit below; a fresh call builds the same values, so a reload can be
// compared with big_presets().
std::vector<Preset> big_presets() {
    std::vector<Preset> presets = default_presets();
    for (Preset& p : presets) {
        for (int id = 1; id <= 400; ++id) {
            p.checkbox_states[id] = true;
            p.priority_states[id] = 5;
        }
    }
    return presets;
}

#ifndef _WIN32
// Files may grow to `limit` bytes while this lives; a longer write fails midway with EFBIG,
// as it would on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first because its default action ends the process when a write passes
    // RLIMIT_FSIZE; ignored, the write fails with EFBIG instead. Only the soft limit is lowered
    // and the hard limit keeps its old value.
    explicit FileSizeLimit(rlim_t limit) {
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_old);
        rlimit lowered = _old;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse order, so later writes in the same process get neither the
    // low limit nor the ignored signal.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }
    // Copies are deleted because each copy would restore the saved limit and handler again when
    // destroyed.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old{};
    void (*_old_handler)(int) = nullptr;
};

TEST(ConfigWrite, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
    ScratchDir dir;
    const auto config = dir / "switcher_config.json";
    GlobalSettings settings;
    settings.ip_address = "10.1.1.1";
    // The first file carries a non-default ip_address, so the test can tell it apart from any file
    // written with default settings.
    save_config(config, default_presets(), settings);
    const std::string before = read_bytes(config);
    save_presets_only(dir / "presets.json", default_presets());
    const std::string presets_before = read_bytes(dir / "presets.json");

    {
        FileSizeLimit limit(8192);  // the new files are several times larger
        // Both failing saves run inside the block so the limit is lifted again before the files
        // are read and saved below.
        EXPECT_THROW(save_config(config, big_presets()), ConfigError);
        EXPECT_THROW(save_presets_only(dir / "presets.json", big_presets()), ConfigError);
    }
    EXPECT_EQ(read_bytes(config), before);
    EXPECT_EQ(read_bytes(dir / "presets.json"), presets_before);
    EXPECT_EQ(load_config(config).ip_address, "10.1.1.1");
    // Only the two real files may remain; a temporary file left by a failed write would show up as
    // a third name.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"presets.json", "switcher_config.json"}))
        << "no temporary file is left behind";

    // Once the limit is gone, the same large presets save and load back, so a failed attempt does
    // not block the next write.
    save_config(config, big_presets());
    EXPECT_EQ(load_config(config).presets, big_presets()) << "the next save succeeds";
}

TEST(ConfigWrite, ReplacingKeepsPermissionsAndFollowsALink) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "real");
    const auto real = dir / "real" / "config.json";
    save_config(real, default_presets());
    ::chmod(real.c_str(), 0600);
    // Saving through the link must write the file it points to and leave the link itself in place
    // rather than replacing it with a plain file.
    std::filesystem::create_symlink(real, dir / "link.json");

    GlobalSettings settings;
    settings.ip_address = "changed";
    save_config(dir / "link.json", default_presets(), settings);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
    EXPECT_EQ(load_config(real).ip_address, "changed");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // Only the permission bits are compared: 0600 shows that the new file took the replaced file's
    // mode rather than a default one.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}
#endif

TEST(ConfigWrite, FailuresToWriteReachTheCaller) {
    ScratchDir dir;
    // A folder with the config file's name cannot be replaced by a file, so save_config must throw
    // rather than return normally.
    std::filesystem::create_directory(dir / "folder.json");
    EXPECT_THROW(save_config(dir / "folder.json", default_presets()), ConfigError);
    // The parent folder "missing" was never created, so the file cannot be created there.
    EXPECT_THROW(save_presets_only(dir / "missing" / "p.json", default_presets()), ConfigError);
    try {
        save_config(dir / "missing" / "c.json", default_presets());
        ADD_FAILURE() << "no failure";
    } catch (const ConfigError& e) {
        // The message must contain the file name, so a user can tell which file failed.
        EXPECT_NE(std::string(e.what()).find("c.json"), std::string::npos) << "names the file: " << e.what();
    }
}

TEST(ConfigWrite, AnUnreadableFileIsKeptAsideBeforeItIsFirstReplaced) {
    ScratchDir dir;
    const auto config = dir / "switcher_config.json";
    const auto aside = dir / "switcher_config.json.unreadable";
    // The doubled comma makes this text invalid JSON, so load_config falls back to a default
    // AppConfig, as the ASSERT checks.
    const std::string typo = "{\n  \"ip_address\": \"10.0.0.1\",,\n  \"presets\": []\n}";
    write_bytes(config, typo);
    ASSERT_EQ(load_config(config), AppConfig{});

    // The first save over an unreadable file copies it to the config's name plus ".unreadable" and
    // reports that path in kept_aside.
    const SaveOutcome first = save_config(config, default_presets());
    ASSERT_TRUE(first.kept_aside.has_value());
    EXPECT_EQ(*first.kept_aside, aside);
    EXPECT_EQ(read_bytes(aside), typo);
    EXPECT_EQ(load_config(config), AppConfig{});

    EXPECT_FALSE(save_config(config, default_presets()).kept_aside) << "a readable file is replaced as usual";
    EXPECT_EQ(read_bytes(aside), typo);

    // A JSON list parses but is not the expected object, so it also counts as unreadable and its
    // copy overwrites the older one.
    write_bytes(config, "[\"a list\"]");
    EXPECT_TRUE(save_config(config, default_presets()).kept_aside);
    EXPECT_EQ(read_bytes(aside), "[\"a list\"]") << "a newer unreadable file replaces the older copy";

    // Empty and whitespace-only files hold nothing worth keeping, so no copy is made.
    for (const char* nothing_to_lose : {"", "  \n"}) {
        std::filesystem::remove(aside);
        write_bytes(config, nothing_to_lose);
        EXPECT_FALSE(save_config(config, default_presets()).kept_aside);
        EXPECT_FALSE(std::filesystem::exists(aside));
    }
    // A file that does not exist yet needs no copy either.
    EXPECT_FALSE(save_config(dir / "new.json", default_presets()).kept_aside);
}

}  // namespace
}  // namespace morvane
