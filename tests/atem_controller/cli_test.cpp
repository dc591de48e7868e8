// morvane-atem against a morvane-sim process on loopback: what `info` prints,
// the commands that change the switcher, `watch`, `levels`, and the refusals.

#include "audio_model.h"
#include "simulator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// exit_code stays -1 when the run timed out or the process did not exit normally, so a crashed or
// hung run can never match an expected code of 0, 1 or 2.
struct CliRun {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs morvane-atem and collects its output only after it has finished. The default 20-second
// timeout is far above any case's own --timeout, so a run that hits it has hung.
CliRun run_cli(const QStringList& args, int timeout_ms = 20000) {
    QProcess process;
    process.start(MORVANE_ATEM_PATH, args);
    CliRun run;
    if (!process.waitForFinished(timeout_ms)) {
        // Kills the hung run and waits for it to end before the QProcess goes out of scope; err
        // then reads "timed out" and out stays empty.
        process.kill();
        process.waitForFinished();
        run.err = "timed out";
        return run;
    }
    // After a crash, exitCode() is not the program's own code, so -1 is reported instead.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A fresh morvane-sim process for each test.
class CliTest : public ::testing::Test {
protected:
    // Starts the simulator on port 0 so the system picks a free port, then reads its stdout until
    // the ready line gives the real address.
    void SetUp() override {
        simulator = new QProcess;
        simulator->start(MORVANE_SIM_PATH, sim_args());
        ASSERT_TRUE(simulator->waitForStarted());
        const QRegularExpression ready("morvane-sim ready on (127\\.0\\.0\\.1:\\d+)");
        QString seen;
        // Output is appended to `seen` because the ready line may arrive split across reads. The
        // loop also ends after 10 s with no output, leaving address empty and failing the
        // assertion.
        while (address.isEmpty() && simulator->waitForReadyRead(10000)) {
            seen += QString::fromUtf8(simulator->readAllStandardOutput());
            if (const auto match = ready.match(seen); match.hasMatch()) address = match.captured(1);
        }
        ASSERT_FALSE(address.isEmpty()) << seen.toStdString();
    }
    void TearDown() override {
        // Asks the simulator to stop first and kills it only if it is still running 5 s later.
        simulator->terminate();
        if (!simulator->waitForFinished(5000)) simulator->kill();
        delete simulator;
        simulator = nullptr;
    }
    // These arguments and sim_config() must describe the same desk; if one changes alone, the
    // expected sources and audio inputs in InfoPrintsTheSimulatorsState no longer match.
    static QStringList sim_args() {
        return {"--listen", "127.0.0.1:0", "--model", "ATEM Test Desk",
                "--inputs", "6",           "--input", "2=Wide Shot"};
    }
    // The simulator's configuration as the process was told it.
    static sim::SimulatorConfig sim_config() {
        sim::SimulatorConfig config;
        config.model = "ATEM Test Desk";
        config.inputs = 6;
        config.names[2] = "Wide Shot";
        return config;
    }

    // Uses EXPECT rather than ASSERT because ASSERT cannot return from a function that returns a
    // value. On unparsable output it returns an empty object, so the caller's field checks fail
    // too.
    QJsonObject info() const {
        const CliRun run = run_cli({"info", address});
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
        return doc.object();
    }

    // Owned by the fixture: created in SetUp and deleted in TearDown.
    QProcess* simulator = nullptr;
    QString address;
};

TEST_F(CliTest, InfoPrintsTheSimulatorsState) {
    const QJsonObject state = info();
    EXPECT_EQ(state["model"].toString(), "ATEM Test Desk");
    EXPECT_EQ(state["protocol_version"].toString(), "2.30");
    EXPECT_EQ(state["program"].toInt(), 1);
    EXPECT_EQ(state["preview"].toInt(), 2);
    EXPECT_EQ(state["transition_style"].toString(), "Mix");
    EXPECT_EQ(state["rates"].toObject()["mix"].toInt(), 25);
    EXPECT_EQ(state["rates"].toObject()["dip"].toInt(), 25);
    EXPECT_EQ(state["rates"].toObject()["wipe"].toInt(), 25);

    // Every source, in the switcher's own order, with its fields.
    const auto expected = sim::default_sources(sim_config());
    const QJsonArray inputs = state["inputs"].toArray();
    ASSERT_EQ(inputs.size(), static_cast<qsizetype>(expected.size()));
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QJsonObject input = inputs[i].toObject();
        const auto& want = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(input["id"].toInt(), want.id);
        EXPECT_EQ(input["long_name"].toString().toStdString(), want.long_name);
        EXPECT_EQ(input["short_name"].toString().toStdString(), want.short_name);
        EXPECT_EQ(input["port_type"].toInt(), want.port_type);
        EXPECT_EQ(input["external"].toBool(), want.is_external());
        EXPECT_EQ(input["me1_fill"].toBool(), want.me1_fill());
    }

    // A desk of no known family has the classic mixer: a camera's sound per input, XLR and RCA.
    EXPECT_EQ(state["mixer"].toString(), "classic");
    const auto audio = sim::AudioModel(sim_config()).inputs();
    const QJsonArray audio_inputs = state["audio_inputs"].toArray();
    ASSERT_EQ(audio_inputs.size(), static_cast<qsizetype>(audio.size()));
    for (qsizetype i = 0; i < audio_inputs.size(); ++i) {
        const QJsonObject input = audio_inputs[i].toObject();
        const auto& want = audio[static_cast<std::size_t>(i)].input;
        EXPECT_EQ(input["id"].toInt(), want.id);
        EXPECT_EQ(input["type"].toInt(), want.type);
        EXPECT_EQ(input["port"].toInt(), want.port_type);
        // An audio input with no video input must appear as JSON null; both sides are compared as
        // QVariant.
        EXPECT_EQ(input["video_input"].toVariant(), want.video_input()
                                                        ? QVariant(int{*want.video_input()})
                                                        : QJsonValue(QJsonValue::Null).toVariant());
    }
}

TEST_F(CliTest, LevelsPrintsTheMetersUntilItsTimeIsUp) {
    // The simulator takes commands on its stdin. The test waits for its confirmation so that
    // `levels` does not sample the meters before input 2 reads -18 dB.
    simulator->write("level 2 -18\n");
    QString seen;
    ASSERT_TRUE(test::eventually(
        [&] {
            simulator->waitForReadyRead(20);
            seen += QString::fromUtf8(simulator->readAllStandardOutput());
            return seen.contains("audio 2 level now -18.0 dB");
        },
        10s))
        << seen.toStdString();
    // With --seconds 0.5 the command ends by itself. The pattern expects a millisecond timestamp,
    // then id:level pairs in which silent inputs print as -inf.
    const CliRun run = run_cli({"levels", address, "--seconds", "0.5"});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("classic mixer")) << run.out.toStdString();
    EXPECT_TRUE(QRegularExpression("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d 1:-inf 2:-18\\.0 3:-inf ")
                    .match(run.out)
                    .hasMatch())
        << run.out.toStdString();
}

TEST_F(CliTest, CommandsChangeTheSwitcher) {
    // Each command is a separate process that connects afresh, so the result is read back through
    // a new `info` run.
    CliRun run = run_cli({"cut", address, "3"});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    run = run_cli({"preview", address, "4"});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    QJsonObject state = info();
    EXPECT_EQ(state["program"].toInt(), 3);
    EXPECT_EQ(state["preview"].toInt(), 4);

    // One auto command sets the style and that style's rate and takes input 5 to program. All
    // three show up in the `info` run made after the command has exited.
    run = run_cli({"auto", address, "5", "--style", "Dip", "--rate", "10"});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    state = info();
    EXPECT_EQ(state["program"].toInt(), 5);
    EXPECT_EQ(state["transition_style"].toString(), "Dip");
    EXPECT_EQ(state["rates"].toObject()["dip"].toInt(), 10);
}

TEST_F(CliTest, WatchPrintsEachProgrammeChange) {
    QProcess watch;
    watch.start(MORVANE_ATEM_PATH, {"watch", address});
    ASSERT_TRUE(watch.waitForStarted());
    QString seen;
    // Polls in 20 ms steps and keeps all output in `seen`, so text that arrived before an earlier
    // match still counts.
    auto wait_for = [&](const QString& text) {
        return test::eventually(
            [&] {
                watch.waitForReadyRead(20);
                seen += QString::fromUtf8(watch.readAllStandardOutput());
                return seen.contains(text);
            },
            10s);
    };
    // Waits until watch has connected before cutting; otherwise the change could happen before
    // watch sees the switcher and would never be printed.
    ASSERT_TRUE(wait_for("connected to")) << seen.toStdString();
    ASSERT_EQ(run_cli({"cut", address, "6"}).exit_code, 0);
    ASSERT_TRUE(wait_for(" program 6\n")) << seen.toStdString();
    EXPECT_TRUE(QRegularExpression("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d program 6\n").match(seen).hasMatch());
    // The watch command has no end of its own, so it is terminated; the test expects it to treat
    // that as a normal end with exit code 0.
    watch.terminate();
    ASSERT_TRUE(watch.waitForFinished(5000));
    EXPECT_EQ(watch.exitCode(), 0);
}

// In these cases usage errors exit with 2 and an unanswered switcher with 1. The message only has
// to appear as a substring of stderr.
struct Refusal {
    const char* name;
    QStringList args;  // "ADDR" stands for the simulator, "DEAD" for a silent port
    int exit_code;
    const char* message;
};

TEST_F(CliTest, RefusesBadInputAndReportsSilence) {
    // A port with nothing listening, so commands sent there get no answer and reach their timeout.
    const QString dead = QString("127.0.0.1:%1").arg(test::unused_udp_port());
    const std::vector<Refusal> cases{
        {"bad address", {"info", "300.1.2.3"}, 2, "bad address '300.1.2.3'"},
        {"address with junk", {"cut", "127.0.0.1:99999", "3"}, 2, "bad address"},
        {"id not a number", {"cut", "ADDR", "3x"}, 2, "not an input id: '3x'"},
        {"id too large", {"preview", "ADDR", "70000"}, 2, "not an input id"},
        {"missing id", {"auto", "ADDR"}, 2, "auto takes 2 arguments"},
        {"bad style", {"auto", "ADDR", "3", "--style", "Fade"}, 2, "--style takes Mix, Dip or Wipe"},
        {"unknown command", {"dance", "ADDR"}, 2, "unknown command 'dance'"},
        {"seconds elsewhere", {"info", "ADDR", "--seconds", "2"}, 2, "--seconds belongs to levels"},
        {"bad seconds", {"levels", "ADDR", "--seconds", "soon"}, 2, "--seconds takes seconds between 0 and"},
        {"nothing answers info", {"info", "DEAD", "--timeout", "0.5"}, 1, "no switcher answered at"},
        {"nothing answers probe", {"probe", "DEAD"}, 1, "no switcher answered at"},
        {"nothing answers cut", {"cut", "DEAD", "2", "--timeout", "0.5"}, 1, "no switcher answered at"},
    };
    for (const Refusal& c : cases) {
        QStringList args = c.args;
        // The placeholders are replaced only here, because the simulator's address is known only
        // after SetUp.
        args.replaceInStrings("ADDR", address).replaceInStrings("DEAD", dead);
        const CliRun run = run_cli(args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
    }

    // After the refusals, a probe of the live simulator must succeed, showing the failures came
    // from the input and not from a broken simulator.
    const CliRun probe = run_cli({"probe", address});
    EXPECT_EQ(probe.exit_code, 0) << probe.err.toStdString();
    const CliRun help = run_cli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.contains("Usage: morvane-atem"));
}

}  // namespace
}  // namespace morvane
