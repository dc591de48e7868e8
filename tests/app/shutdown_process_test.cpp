// The real program, told to terminate by a signal, shuts down the ordinary way: the event loop
// ends because the window closed, and the exit code is the loop's 0.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <signal.h>

#include "../support/proc_status.h"

namespace {

using morvane::test::catches;

TEST(ShutdownProcess, TerminationSignalsEndTheProgramCleanly) {
#ifndef __linux__
    GTEST_SKIP() << "reads /proc to know when the program is ready";
#endif
    const QString program = QStringLiteral(MORVANE_EXECUTABLE);
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        QTemporaryDir work;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", work.path());  // nothing of the user's is read or written
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(10000));

        QElapsedTimer waited;
        waited.start();
        while (!catches(process.processId(), SIGTERM) && waited.elapsed() < 30000 &&
               process.state() == QProcess::Running) {
            QThread::msleep(20);
        }
        ASSERT_TRUE(catches(process.processId(), signo));
        ASSERT_EQ(::kill(pid_t(process.processId()), signo), 0);
        ASSERT_TRUE(process.waitForFinished(30000)) << "did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(process.exitCode(), 0);
    }
}

}  // namespace
