// An independent client, atem-connection (Node.js), against the morvane-sim
// program: what it reads must match what the simulator reports, and the
// commands it sends must change the simulator's state.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "../atem_sim/sim_process.h"

namespace morvane::sim {
namespace {

using testing::SimProcess;
using namespace std::chrono_literals;

// Uses MORVANE_SOURCE_DIR when it is set, else the current folder.
QString peer_dir() {
    const char* source = std::getenv("MORVANE_SOURCE_DIR");
    return QString::fromUtf8(source ? source : ".") + "/tests/peer";
}

QJsonObject parse_object(const std::string& text) {
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    // Text that is not a JSON object gives an empty object, so later key checks fail as mismatches
    // rather than crashing.
    return doc.isObject() ? doc.object() : QJsonObject{};
}

TEST(AtemConnectionPeer, AgreesWithTheSimulator) {
    ASSERT_TRUE(QFileInfo::exists(peer_dir() + "/node_modules/atem-connection/package.json"))
        << "the npm peer is not installed; run: npm ci --prefix tests/peer";

    // Port 0 leaves the choice of port to the system; the script is given sim.address() instead.
    SimProcess sim({"--listen", "127.0.0.1:0", "--inputs", "5", "--input", "2=Stage Left"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    sim.send_line("state");
    // The answer to "state" is the first line that starts with "{".
    const auto before =
        sim.wait_for_line([](const std::string& l) { return !l.empty() && l[0] == '{'; }, 10s);
    ASSERT_TRUE(before);
    const QJsonObject sim_before = parse_object(*before);

    QProcess node;
    node.setWorkingDirectory(peer_dir());
    // MORVANE_NODE names the node program; check_sim.mjs receives the simulator's address as its
    // one argument.
    node.start(QString::fromUtf8(MORVANE_NODE), {"check_sim.mjs", QString::fromStdString(sim.address())});
    ASSERT_TRUE(node.waitForStarted(10000)) << "cannot start node (" << MORVANE_NODE << ")";
    ASSERT_TRUE(node.waitForFinished(60000)) << "the peer script hung";
    const std::string out = node.readAllStandardOutput().toStdString();
    const std::string err = node.readAllStandardError().toStdString();
    ASSERT_EQ(node.exitCode(), 0) << err << out;

    // Libraries may print notes of their own; the script's answer is its JSON line.
    const auto at = out.rfind("{\"initial\"");
    ASSERT_NE(at, std::string::npos) << out;
    // If no newline follows, find gives npos, and substr with npos - at takes the rest of the
    // output.
    const QJsonObject result = parse_object(out.substr(at, out.find('\n', at) - at));
    ASSERT_TRUE(result.contains("initial") && result.contains("final")) << out;
    const QJsonObject initial = result["initial"].toObject();
    const QJsonObject final = result["final"].toObject();

    // What atem-connection read at connect time is what the simulator holds.
    for (const char* key : {"model", "version", "program", "preview", "style_code", "rates", "inputs"}) {
        EXPECT_EQ(initial[key], sim_before[key]) << key;
    }
    EXPECT_EQ(initial["inputs"].toArray().size(), 5);
    // Index 1 is input 2, named by the "--input 2=Stage Left" argument.
    EXPECT_EQ(initial["inputs"].toArray()[1].toObject()["name"].toString(), "Stage Left");

    // And the simulator carried out what atem-connection sent.
    sim.send_line("state");
    const auto after = sim.wait_for_line([](const std::string& l) { return !l.empty() && l[0] == '{'; }, 10s);
    ASSERT_TRUE(after);
    const QJsonObject sim_after = parse_object(*after);
    // The script's final reading must match the simulator's state after its commands, including
    // whether a transition is running.
    for (const char* key : {"program", "preview", "style_code", "rates", "in_transition"}) {
        EXPECT_EQ(final[key], sim_after[key]) << key;
    }
    // These are the values the simulator must hold after the script's commands.
    EXPECT_EQ(sim_after["program"].toInt(), 1);
    EXPECT_EQ(sim_after["preview"].toInt(), 3);
    EXPECT_EQ(sim_after["style"].toString(), "wipe");
    EXPECT_EQ(sim_after["rates"].toObject()["mix"].toInt(), 30);
    EXPECT_EQ(sim_after["rates"].toObject()["dip"].toInt(), 20);
    EXPECT_EQ(sim_after["rates"].toObject()["wipe"].toInt(), 5);
    // The simulator must exit with status 0 when it is terminated.
    EXPECT_EQ(sim.terminate(), 0);
}

}  // namespace
}  // namespace morvane::sim
