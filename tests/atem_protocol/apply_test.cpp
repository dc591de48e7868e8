// What switcher commands do to the client's state cache.
#include <gtest/gtest.h>

#include "atem/protocol/commands.h"
#include "feed.h"

namespace morvane::atem::proto {
namespace {

// Drives apply_command directly and checks what it does to SwitcherState and to the ApplyResult
// flags each call returns: known, applied, program_changed and init_complete. Typed commands go
// through feed; raw name and body pairs go through feed_raw, so unknown names and short bodies can
// be tried. Most tests start from started(), whose version, product, topology and video mode let
// ME commands land. The tests show that a version command wipes the cache, that ME indices beyond
// the topology are ignored, that rejected commands change nothing, and that inputs are keyed by id
// and capped at MAX_INPUTS.
ApplyResult feed_raw(SwitcherState& s, std::string_view name, Bytes body) {
    return apply_command(s, RawCommand{name, body});
}

// Order matters here. VersionCmd resets the whole state, so it must come first, and an ME command
// only lands once TopologyCmd has run. The tests below read num_mes 1 and num_sources 20 back from
// TopologyCmd{1, 20, ...}.
SwitcherState started() {
    SwitcherState s;
    feed(s, VersionCmd{{2, 30}});
    feed(s, ProductIdCmd{"ATEM Television Studio HD", 8});
    feed(s, TopologyCmd{1, 20, 2, 1, 0, 2, 1});
    feed(s, VideoModeCmd{6});
    return s;
}

TEST(ApplyCommand, BuildsTheStateOfAnInitialDump) {
    SwitcherState s = started();
    InputProperties cam;
    cam.id = 1;
    cam.long_name = "Camera 1";
    cam.me_availability = 1;
    feed(s, InputPropertiesCmd{cam});
    InputProperties black;
    black.id = 0;
    black.port_type = 1;
    feed(s, InputPropertiesCmd{black});
    // This is the first programme input after a fresh state. It counts as a change because there
    // was no source before it.
    EXPECT_TRUE(feed(s, ProgramInputCmd{0, 1}).program_changed);
    feed(s, PreviewInputCmd{0, 0});
    feed(s, TransitionPropertiesCmd{0, 0, 1, 2, 1});
    feed(s, MixParamsCmd{0, 30});
    feed(s, DipParamsCmd{0, 40, 2001});
    WipeParamsCmd w;
    w.rate = 50;
    feed(s, w);
    // init_complete stays false through the whole dump. Only InitCompleteCmd sets it, and its
    // result reports that in the same call.
    EXPECT_FALSE(s.init_complete);
    const auto done = feed(s, InitCompleteCmd{});
    EXPECT_TRUE(done.init_complete);

    EXPECT_EQ(s.version, (ProtocolVersion{2, 30}));
    EXPECT_EQ(s.product_name, "ATEM Television Studio HD");
    EXPECT_EQ(s.model, 8);
    EXPECT_EQ(s.num_mes, 1);
    EXPECT_EQ(s.num_sources, 20);
    EXPECT_EQ(s.video_mode, 6);
    ASSERT_EQ(s.inputs.size(), 2u);
    // Camera 1 arrived before black (id 0), so the list keeps arrival order rather than sorting by
    // id.
    EXPECT_EQ(s.inputs[0], cam);  // report order is kept
    EXPECT_EQ(s.inputs[1].id, 0);
    const auto* me = s.me(0);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->program, 1);
    EXPECT_EQ(me->preview, 0);
    EXPECT_EQ(me->style, 0);
    EXPECT_EQ(me->next_style, 2);
    EXPECT_EQ(me->mix_rate, 30);
    EXPECT_EQ(me->dip_rate, 40);
    EXPECT_EQ(me->dip_source, 2001);
    EXPECT_EQ(me->wipe_rate, 50);
    EXPECT_TRUE(s.init_complete);
}

TEST(ApplyCommand, ReportsProgrammeChangesOnlyWhenTheSourceChanges) {
    SwitcherState s = started();
    EXPECT_TRUE(feed(s, ProgramInputCmd{0, 3}).program_changed);
    EXPECT_FALSE(feed(s, ProgramInputCmd{0, 3}).program_changed);
    // A preview change never sets program_changed. That holds even when preview is set to the
    // source that programme takes next.
    EXPECT_FALSE(feed(s, PreviewInputCmd{0, 4}).program_changed);
    EXPECT_TRUE(feed(s, ProgramInputCmd{0, 4}).program_changed);
    // A fresh dump forgets the programme source, which is a change too.
    EXPECT_TRUE(feed(s, VersionCmd{{2, 30}}).program_changed);
    // After the reset no ME exists until a new topology arrives, so me(0) returns null.
    EXPECT_FALSE(s.me(0));
}

TEST(ApplyCommand, VersionStartsAFreshState) {
    SwitcherState s = started();
    feed(s, ProgramInputCmd{0, 3});
    feed(s, InitCompleteCmd{});
    feed(s, VersionCmd{{2, 22}});
    EXPECT_EQ(s.version, (ProtocolVersion{2, 22}));
    EXPECT_TRUE(s.product_name.empty());
    EXPECT_TRUE(s.mes.empty());
    EXPECT_TRUE(s.inputs.empty());
    EXPECT_FALSE(s.init_complete);
    EXPECT_FALSE(s.video_mode);
}

TEST(ApplyCommand, IgnoresMeCommandsForMesTheTopologyLacks) {
    SwitcherState s;
    // With no topology yet, the command is recognised and reported as applied, but it creates no
    // ME.
    const auto r = feed(s, ProgramInputCmd{0, 3});
    EXPECT_TRUE(r.known);
    EXPECT_TRUE(r.applied);
    EXPECT_FALSE(r.program_changed);
    EXPECT_TRUE(s.mes.empty());

    s = started();
    // MEs 1, 7 and 255 all lie outside the one-ME topology of started(). None of these commands
    // may report a programme change or touch ME 0.
    for (const auto& result : {feed(s, ProgramInputCmd{1, 3}), feed(s, PreviewInputCmd{7, 3}),
                               feed(s, TransitionPropertiesCmd{1, 1, 1, 1, 1}), feed(s, MixParamsCmd{255, 1}),
                               feed(s, TransitionPositionCmd{1, true, 1, 1})}) {
        EXPECT_FALSE(result.program_changed);
    }
    // The single ME from the topology survives untouched: its programme, next style and transition
    // flag are all still unset.
    ASSERT_EQ(s.mes.size(), 1u);
    EXPECT_FALSE(s.mes[0].program);
    EXPECT_FALSE(s.mes[0].next_style);
    EXPECT_FALSE(s.mes[0].in_transition);
}

TEST(ApplyCommand, SkipsUnknownNamesAndShortBodies) {
    SwitcherState s = started();
    feed(s, ProgramInputCmd{0, 5});
    const SwitcherState before = s;
    // TlIn is not in the command table. Names are case-sensitive, so prgi is unknown as well, even
    // though PrgI is known.
    const auto unknown = feed_raw(s, "TlIn", {0, 1, 2, 3});
    EXPECT_FALSE(unknown.known);
    const auto lower = feed_raw(s, "prgi", {0, 0, 0, 9});
    EXPECT_FALSE(lower.known);
    // A PrgI with three body bytes is known but too short to decode, so applied is false. The
    // 35-byte InPr and the 2-byte _ver are rejected the same way.
    const auto short_body = feed_raw(s, "PrgI", {0, 0, 0});
    EXPECT_TRUE(short_body.known);
    EXPECT_FALSE(short_body.applied);
    EXPECT_FALSE(feed_raw(s, "InPr", Bytes(35, 1)).applied);
    EXPECT_FALSE(feed_raw(s, "_ver", {0, 2}).applied);
    // None of the rejected commands altered the programme, the inputs or the version.
    EXPECT_EQ(s.me(0)->program, 5);
    EXPECT_EQ(s.inputs, before.inputs);
    EXPECT_EQ(s.version, before.version);
}

TEST(ApplyCommand, InputPropertiesReplaceBySourceIdAndStopGrowingAtTheCap) {
    SwitcherState s = started();
    InputProperties p;
    p.id = 2;
    p.long_name = "Old";
    feed(s, InputPropertiesCmd{p});
    p.long_name = "New";
    // The second report for id 2 replaces the first in place. The size stays 1 and the newer name
    // wins.
    feed(s, InputPropertiesCmd{p});
    ASSERT_EQ(s.inputs.size(), 1u);
    EXPECT_EQ(s.inputs[0].long_name, "New");

    // The loop adds ids from 100 upward and stops on the list size, not on an id bound.
    for (uint16_t id = 100; s.inputs.size() < MAX_INPUTS; ++id) {
        p.id = id;
        feed(s, InputPropertiesCmd{p});
    }
    p.id = 60000;
    // At the cap a new id is dropped silently, while an id already in the list can still be
    // updated.
    feed(s, InputPropertiesCmd{p});
    EXPECT_EQ(s.inputs.size(), MAX_INPUTS);
    EXPECT_FALSE(s.find_input(60000));
    p.id = 2;  // known ids still update
    p.long_name = "Newest";
    feed(s, InputPropertiesCmd{p});
    EXPECT_EQ(s.find_input(2)->long_name, "Newest");
}

TEST(FrameRate, CoversTheFamiliesOfVideoModes) {
    struct Case {
        uint8_t mode;
        double fps;
    };
    // The cases pick modes from each frame-rate family. An unlisted mode such as 200 is expected
    // to give 25.
    const Case cases[] = {{0, 29.97}, {6, 25},  {7, 29.97}, {12, 50},    {13, 59.94}, {14, 23.976},
                          {15, 24},   {26, 30}, {27, 60},   {23, 29.97}, {200, 25}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(frame_rate(c.mode), c.fps) << int(c.mode);
}

}  // namespace
}  // namespace morvane::atem::proto
