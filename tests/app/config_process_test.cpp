// The real program started on a configuration file and stopped by SIGTERM writes the file back
// byte for byte: nothing read is lost or changed on the way through the controls.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include <signal.h>
#include <sys/stat.h>

#include "../support/eventually.h"
#include "../support/proc_status.h"
#include "config/config_manager.h"

namespace morvane {
namespace {

// Gives 0 when stat fails, so a missing file never matches a real inode. Comparing inodes tells a
// file renamed into place from one rewritten in place.
ino_t inode(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string read_bytes(const std::filesystem::path& path) {
    // Binary mode and istreambuf_iterator keep every byte, with no newline translation; a file
    // that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConfigProcess, StoppedBySigtermTheProgramWritesBackTheSameBytes) {
#ifndef __linux__
    // The readiness check below, test::catches, relies on /proc, so other systems skip the test.
    GTEST_SKIP() << "reads /proc to know when the program is ready";
#endif
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const auto config = path_from_utf8(work.filePath("switcher_config.json").toStdString());

    // Every preset gets values that differ per preset and per input, so any field that is dropped
    // or swapped between presets changes the bytes. Names carry non-ASCII text, an emoji, quotes
    // and a tab to test escaping. Example for preset 0, input 3: (3+0)%3 is 0, so the box is off;
    // priority 1+3=4; never_cut_to {4, 9}.
    std::vector<Preset> presets = default_presets();
    for (int i = 0; i < NUM_PRESETS; ++i) {
        Preset& p = presets[i];
        p.name = "Show " + std::to_string(i + 1) + " \u00e9\u2014\U0001F3AC \"q\"\t";
        p.timer_interval = 10 + i;
        p.organic = i;
        p.timer_mode = i % 2 ? "Burst" : "Simple";
        p.burst_count = 2 + i;
        p.burst_interval = 1 + i;
        p.switch_mode = i % 2 ? "Auto" : "Cut";
        p.transition_type = i == 3 ? "Dip" : "Wipe";
        p.transition_rate = 30 + i;
        for (int id = 1; id <= 12; ++id) {
            p.checkbox_states[id] = (id + i) % 3 != 0;
            p.priority_states[id] = 1 + (id + i) % 10;
            p.dwell_times[id] = 20 + id;
            p.min_times[id] = 3;
            p.max_times[id] = 60 + i;
            p.never_cut_to[id] = {id % 12 + 1, (id + 5) % 12 + 1};
        }
    }
    // Every global setting gets an explicit value, so the comparison covers each of them.
    GlobalSettings settings;
    settings.ip_address = "127.0.0.1";
    settings.active_preset = 2;
    settings.log_level = "WARNING";
    settings.show_timer = false;
    settings.show_console = true;
    settings.midi_port = "Port 1";
    settings.midi_organic_cc = 21;
    settings.rest_port = 9123;
    save_config(config, presets, settings);
    // The reference is whatever save_config wrote; the program must reproduce it exactly.
    const std::string before = read_bytes(config);
    const ino_t inode_before = inode(config);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display. HOME and the working directory both point into the
    // temporary directory that holds the file.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", work.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work.path());
    // The child's stderr goes straight to the test output, so its log is visible when the test
    // fails.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(MORVANE_EXECUTABLE), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Waits until the program has installed its SIGTERM handler, or has died. A signal sent before
    // that could end it with the default action and nothing written. The assert after the wait
    // turns an early death into a clear failure here.
    test::eventually(
        [&] { return test::catches(process.processId(), SIGTERM) || process.state() != QProcess::Running; },
        std::chrono::seconds(30));
    ASSERT_TRUE(test::catches(process.processId(), SIGTERM));
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(30000)) << "did not end";
    // A normal exit with code 0 shows the handler ran and the program quit on its own, rather than
    // being killed by the signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    // A new inode proves the file was written again, so the byte comparison checks a real round
    // trip and not a file that was simply left alone.
    EXPECT_NE(inode(config), inode_before) << "the file was written again (a new file renamed over it)";
    EXPECT_EQ(read_bytes(config), before);
    // After a successful write no copy is left under the kept-aside name.
    EXPECT_FALSE(std::filesystem::exists(kept_aside_path(config)));
}

}  // namespace
}  // namespace morvane
