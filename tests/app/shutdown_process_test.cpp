// The real program, told to terminate by a signal, shuts down the ordinary way: the event loop
// ends because the window closed, and the exit code is the loop's 0. A hang-up that was ignored
// when it started stays ignored.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <signal.h>

#include "../support/eventually.h"
#include "../support/proc_status.h"

namespace {

using morvane::test::catches;
using morvane::test::signal_in;

// Starts the real program in a scratch folder (through `launcher` when one is given) and waits
// until its termination handlers are in place, so a signal no longer kills it outright.
class RunningProgram {
public:
    explicit RunningProgram(const QString& launcher = {}) {
        const QString program = QStringLiteral(MORVANE_EXECUTABLE);
        if (!QFile::exists(program)) {
            ADD_FAILURE() << "no program at " << program.toStdString();
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", _work.path());  // nothing of the user's is read or written
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(_work.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (launcher.isEmpty()) {
            process.start(program, {});
        } else {
            process.start(launcher, {program});
        }
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "did not start";
            return;
        }
        ready = morvane::test::eventually(
                    [&] { return catches(pid(), SIGTERM) || process.state() != QProcess::Running; },
                    std::chrono::seconds(30)) &&
                catches(pid(), SIGTERM);
    }

    qint64 pid() const { return process.processId(); }

    // Sends `signo` and expects the ordinary shutdown: the loop's exit code 0.
    void expect_clean_end_on(int signo) {
        ASSERT_EQ(::kill(pid_t(pid()), signo), 0);
        ASSERT_TRUE(process.waitForFinished(30000)) << "did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(process.exitCode(), 0);
    }

    QProcess process;
    bool ready = false;

private:
    QTemporaryDir _work;
};

TEST(ShutdownProcess, TerminationSignalsEndTheProgramCleanly) {
#ifndef __linux__
    GTEST_SKIP() << "reads /proc to know when the program is ready";
#endif
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        RunningProgram running;
        ASSERT_TRUE(running.ready);
        ASSERT_TRUE(catches(running.pid(), signo));
        running.expect_clean_end_on(signo);
    }
}

TEST(ShutdownProcess, HangUpIgnoredAtStartStaysIgnored) {
#ifndef __linux__
    GTEST_SKIP() << "reads /proc to know when the program is ready";
#endif
    // nohup starts the program with hang-ups ignored, as a user does who wants it to outlive
    // the terminal.
    RunningProgram running(QStringLiteral("nohup"));
    ASSERT_TRUE(running.ready);
    EXPECT_FALSE(catches(running.pid(), SIGHUP));
    EXPECT_TRUE(signal_in(running.pid(), "SigIgn:", SIGHUP));

    ASSERT_EQ(::kill(pid_t(running.pid()), SIGHUP), 0);
    // An ignored signal is dropped when sent; a program that took it would be shutting down.
    EXPECT_FALSE(running.process.waitForFinished(1000)) << "a hang-up ended the program";
    EXPECT_EQ(running.process.state(), QProcess::Running);
    running.expect_clean_end_on(SIGTERM);
}

}  // namespace
