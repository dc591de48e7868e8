// Every codec against bytes written out by hand from the protocol notes, in
// both directions: encode(value) gives the bytes, decode(bytes) gives back a
// value that encodes to the same bytes (fixtures avoid zeros where a field
// could hide), garbage in padding is ignored, and short bodies are refused.
#include <gtest/gtest.h>

#include <functional>

#include "atem/protocol/commands.h"
#include "hex.h"

namespace morvane::atem::proto {
namespace {

using test::hex;
using test::to_hex;

// Protocol versions for codecs whose layout depends on the version; cases built without one pass
// an empty Version.
const Version V2_22 = ProtocolVersion{2, 22};
const Version V2_28 = ProtocolVersion{2, 28};
const Version V2_29 = ProtocolVersion{2, 29};
const Version V2_30 = ProtocolVersion{2, 30};

// One table row: the reference body, a closure that encodes the fixture, and a closure that
// decodes bytes and encodes the result again.
struct CodecCase {
    std::string what;
    std::string body;  // hex, as on the wire after the 8-byte command header
    std::function<Bytes()> encode;
    // Decodes the bytes and encodes the result again; nullopt when decode refused.
    std::function<std::optional<Bytes>(Body)> redecode;
    // A prefix of exactly this many bytes must decode, and one byte fewer must be refused; 0 means
    // even an empty body decodes.
    std::size_t min_body;  // decode refuses anything shorter
};

// Builds a row for any command type, so the tests below run each check over the whole table
// without knowing the concrete types.
template <typename Cmd>
CodecCase codec(std::string what, const Cmd& value, std::string body, std::size_t min_body, Version v = {}) {
    CodecCase c;
    c.what = std::string(Cmd::name) + " " + what;
    c.body = std::move(body);
    c.min_body = min_body;
    // The requires-expression picks at compile time whether Cmd::encode takes the version; decode
    // is always handed v, so layouts that differ by version are encoded and decoded under the same
    // one.
    if constexpr (requires { value.encode(v); }) {  // layouts that follow the protocol version
        c.encode = [value, v] { return value.encode(v); };
        c.redecode = [v](Body b) -> std::optional<Bytes> {
            auto d = Cmd::decode(b, v);
            // A refused decode gives nullopt, which the tests treat differently from an encode
            // that yields bytes.
            return d ? std::optional(d->encode(v)) : std::nullopt;
        };
    } else {
        c.encode = [value] { return value.encode(); };
        c.redecode = [v](Body b) -> std::optional<Bytes> {
            auto d = Cmd::decode(b, v);
            return d ? std::optional(d->encode()) : std::nullopt;
        };
    }
    return c;
}

// Every field is set and nonzero, so a decoder that drops or misplaces a field would fail the
// encode-again comparison.
InputProperties camera() {
    InputProperties p;
    p.id = 0x0102;
    p.long_name = "Camera 1";
    p.short_name = "CAM1";
    p.names_are_default = true;
    p.available_external_ports = 0x0006;
    p.external_port_type = 0x0004;
    p.port_type = 7;
    p.source_availability = 0x13;
    p.me_availability = 0x01;
    return p;
}

// Fields get distinct nonzero values, so two fields swapped by the codec would not encode to the
// same bytes.
WipeParamsCmd wipe() {
    WipeParamsCmd w;
    w.me = 1;
    w.rate = 30;
    w.pattern = 5;
    w.border_width = 100;
    w.border_source = 2001;
    w.symmetry = 5000;
    w.border_softness = 50;
    w.x_position = 5000;
    w.y_position = 4000;
    w.reverse = true;
    w.flip_flop = true;
    return w;
}

// The meters of a real Television Studio: seven inputs (an odd count, so the id
// list is padded), junk in the monitor block of a switcher without a monitor.
AudioLevelsCmd tvs_levels() {
    AudioLevelsCmd c;
    c.master = {0x0003F273, 0x0003DC98, 0x007FDBA2, 0x007FE0CB};
    c.monitor = {0x00000333, 0x00200000, 0x43436450, 0x03080080};
    c.ids = {1, 2, 3, 4, 5, 6, 1101};
    for (uint32_t i = 1; i <= 7; ++i)
        c.inputs.push_back({i << 12, (i << 12) + 1, 0x7F0000 + i, 0x7F0100 + i});
    // The sixth input strip repeats the master values, so strips must be decoded by position and
    // not matched by content.
    c.inputs[5] = c.master;
    return c;
}

AudioLevelsCmd mic_levels() {  // an even count: no padding after the ids
    AudioLevelsCmd c;
    c.master = {1, 2, 3, 4};
    c.monitor = {5, 6, 7, 8};
    c.ids = {1301, 1302};
    // The first strip uses large values and the second small ones, so both the high and low bytes
    // of each level are exercised.
    c.inputs = {{0x00400000, 0x00200000, 0x00800000, 0x00700000}, {9, 10, 11, 12}};
    return c;
}

// Gain, balance, makeup gain and fader gain are negative, so the codec must keep signed values
// through the round trip.
FairlightSourceCmd mono_mic_strip() {
    FairlightSourceCmd c;
    c.input = 1301;
    c.source = -256;
    c.type = 0;
    c.max_frames_delay = 8;
    c.frames_delay = 2;
    c.gain = -1050;
    c.has_stereo_simulation = true;
    c.stereo_simulation = 150;
    c.eq_bands = 6;
    c.eq_enabled = true;
    c.eq_gain = 200;
    c.makeup_gain = -300;
    c.balance = -2500;
    c.fader_gain = -1000;
    c.supported_mix_options = 7;
    c.mix_option = 2;
    return c;
}

// Aggregate initialisation fills the meter fields in declaration order: seventeen values here and
// fourteen in master_meters.
FairlightSourceLevelsCmd stereo_meters() {
    return {-65280, 2,     -1800, -2000, -600,  -700,  -10,   -20,  -30,
            -1900,  -2100, -650,  -750,  -3000, -3200, -1500, -1600};
}

FairlightMasterLevelsCmd master_meters() {
    return {-1200, -1300, -400, -500, -20, -30, -1250, -1350, -450, -550, -1400, -1500, -300, -350};
}

// min_body can be much smaller than the reference body. For example, Topology 2.22 has a 20-byte
// body but decodes from 6 bytes, and InitComplete decodes from an empty body although it encodes 4
// bytes.
std::vector<CodecCase> cases() {
    return {
        // switcher -> client
        codec("2.30", VersionCmd{{2, 30}}, "00 02 00 1e", 4),
        codec("", ProductIdCmd{"ATEM Mini", 13},
              "41 54 45 4d 20 4d 69 6e 69 00 00 00 00 00 00 00 00 00 00 00"
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0d 00 00 00",
              44),
        codec("2.22", TopologyCmd{1, 24, 2, 3, 4, 5, 0},
              "01 18 02 03 04 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 6, V2_22),
        codec("2.28", TopologyCmd{2, 40, 2, 3, 4, 5, 0},
              "02 28 02 03 04 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 6, V2_28),
        codec("2.30", TopologyCmd{4, 80, 2, 3, 4, 5, 6},
              "04 50 02 03 04 05 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 7,
              V2_30),
        codec("", MeConfigCmd{1, 4}, "01 04 00 00", 4),
        codec("1080p50", VideoModeCmd{12}, "0c 00 00 00", 4),
        codec("", InputPropertiesCmd{camera()},
              "01 02 43 61 6d 65 72 61 20 31 00 00 00 00 00 00 00 00 00 00 00 00"
              "43 41 4d 31 01 00 00 06 00 04 07 00 13 01",
              36),
        codec("", ProgramInputCmd{1, 2001}, "01 00 07 d1", 4),
        codec("", PreviewInputCmd{1, 3}, "01 00 00 03 00 00 00 00", 8),
        codec("", TransitionPropertiesCmd{1, 2, 3, 1, 5}, "01 02 03 01 05 00 00 00", 8),
        codec("", TransitionPositionCmd{1, true, 12, 5000}, "01 01 0c 00 13 88 00 00", 8),
        codec("", MixParamsCmd{1, 30}, "01 1e 00 00", 4),
        codec("", DipParamsCmd{1, 20, 2001}, "01 14 07 d1", 4),
        codec("", wipe(), "01 1e 05 00 00 64 07 d1 13 88 00 32 13 88 0f a0 01 01 00 00", 20),
        codec("", InitCompleteCmd{}, "01 00 00 00", 0),
        codec("", AudioMixerConfigCmd{10, 0, 1}, "0a 00 01 00", 3),
        codec("mic", AudioInputCmd{1301, 2, 1, 512, 2, 0x7200, -2500, true, true},
              "05 15 02 00 00 01 02 00 02 00 72 00 f6 3c 01 01", 16),
        codec("", FairlightConfigCmd{6, 1}, "06 01 00 00", 2),
        codec("2.29 RCA", FairlightInputCmd{1201, 2, 1, 128, true, true, 0, 6, 4, 0, 0},
              "04 b1 02 00 00 01 00 80 01 01 00 06 04 00 00 00", 13, V2_29),
        codec("2.30 mic", FairlightInputCmd{1301, 2, 1, 512, false, false, 1, 7, 1, 3, 2},
              "05 15 02 00 00 01 02 00 01 07 01 03 02 00 00 00", 13, V2_30),
        codec("mono mic", mono_mic_strip(),
              "05 15 00 00 00 00 00 00 ff ff ff ff ff ff ff 00 00 08 02 00 ff ff fb e6 01 00 00 96"
              "06 01 00 00 00 00 00 c8 ff ff fe d4 f6 3c 00 00 ff ff fc 18 07 02 00 00",
              50),
        codec("", FairlightSourceDeleteCmd{1301, -255}, "05 15 00 00 00 00 00 00 ff ff ff ff ff ff ff 01",
              16),
        codec("real TVS, 7 inputs", tvs_levels(),
              "00 07 00 07 00 03 f2 73 00 03 dc 98 00 7f db a2 00 7f e0 cb"
              "00 00 03 33 00 20 00 00 43 43 64 50 03 08 00 80"
              "00 01 00 02 00 03 00 04 00 05 00 06 04 4d 00 00"
              "00 00 10 00 00 00 10 01 00 7f 00 01 00 7f 01 01"
              "00 00 20 00 00 00 20 01 00 7f 00 02 00 7f 01 02"
              "00 00 30 00 00 00 30 01 00 7f 00 03 00 7f 01 03"
              "00 00 40 00 00 00 40 01 00 7f 00 04 00 7f 01 04"
              "00 00 50 00 00 00 50 01 00 7f 00 05 00 7f 01 05"
              "00 03 f2 73 00 03 dc 98 00 7f db a2 00 7f e0 cb"
              "00 00 70 00 00 00 70 01 00 7f 00 07 00 7f 01 07",
              164),
        codec(
            "2 mics", mic_levels(),
            "00 02 00 02 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04"
            "00 00 00 05 00 00 00 06 00 00 00 07 00 00 00 08 05 15 05 16"
            "00 40 00 00 00 20 00 00 00 80 00 00 00 70 00 00 00 00 00 09 00 00 00 0a 00 00 00 0b 00 00 00 0c",
            72),
        codec("stereo", stereo_meters(),
              "ff ff ff ff ff ff 01 00 00 02 f8 f8 f8 30 fd a8 fd 44 ff f6 ff ec ff e2 f8 94 f7 cc"
              "fd 76 fd 12 f4 48 f3 80 fa 24 f9 c0",
              40),
        codec("", master_meters(),
              "fb 50 fa ec fe 70 fe 0c ff ec ff e2 fb 1e fa ba fe 3e fd da fa 88 fa 24 fe d4 fe a2", 28),
        // client -> switcher
        codec("", SetProgramInputCmd{1, 4}, "01 00 00 04", 4),
        codec("", SetPreviewInputCmd{1, 0x0bb9}, "01 00 0b b9", 4),
        codec("", CutCmd{1}, "01 00 00 00", 4),
        codec("", AutoTransitionCmd{2}, "02 00 00 00", 4),
        codec("dip", SetTransitionStyleCmd{0x01, 0, 1, 0}, "01 00 01 00", 4),
        codec("style and selection", SetTransitionStyleCmd{0x03, 1, 2, 3}, "03 01 02 03", 4),
        codec("", SetMixRateCmd{1, 10}, "01 0a 00 00", 4),
        codec("rate", SetDipParamsCmd{0x01, 0, 20, 0}, "01 00 14 00 00 00 00 00", 8),
        codec("rate and source", SetDipParamsCmd{0x03, 1, 20, 2001}, "03 01 14 00 07 d1 00 00", 8),
        codec("rate", SetWipeParamsCmd{0x0001, 0, 30, 0},
              "00 01 00 1e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 20),
        codec("rate and pattern", SetWipeParamsCmd{0x0003, 1, 30, 5},
              "00 03 01 1e 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 20),
        codec("on", SendLevelsCmd{true}, "01 00 00 00", 1),
        codec("off", SendLevelsCmd{false}, "00 00 00 00", 1),
        codec("on", SendFairlightLevelsCmd{true}, "01 00 00 00", 1),
    };
}

// The encode-again comparison checks both directions at once: any field decode loses comes back as
// a default value and makes the bytes differ from the reference.
TEST(Codecs, EncodeAndDecodeTheReferenceBytes) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        const Bytes wire = hex(c.body);
        EXPECT_EQ(to_hex(c.encode()), to_hex(wire));
        const auto again = c.redecode(wire);
        ASSERT_TRUE(again);
        EXPECT_EQ(to_hex(*again), to_hex(wire));
    }
}

// Each row is cut to its min_body prefix, which must still decode; one byte fewer must be refused.
// Rows with min_body 0 have no shorter prefix, so they are only checked for acceptance.
TEST(Codecs, RefuseBodiesShorterThanTheirFields) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        const Bytes wire = hex(c.body);
        EXPECT_TRUE(c.redecode(Body(wire).first(c.min_body)));
        if (c.min_body > 0) {
            EXPECT_FALSE(c.redecode(Body(wire).first(c.min_body - 1)));
        }
    }
}

// Shows that decoding keeps only the known fields and that encoding writes zeros again, so junk
// that is read in is never sent back out.
TEST(Codecs, IgnoreGarbageInPaddingAndAcceptLongerBodies) {
    // Real switchers leave leftovers in unused bytes; later firmware may grow a body.
    const auto prv = PreviewInputCmd::decode(hex("01 ee 00 03 00 ff 41 42 99 99"), {});
    ASSERT_TRUE(prv);
    EXPECT_EQ(prv->me, 1);
    EXPECT_EQ(prv->source, 3);
    // The junk second byte and the two trailing bytes are dropped, and the encoded result is the
    // 8-byte body with its padding zeroed.
    EXPECT_EQ(to_hex(prv->encode()), "01 00 00 03 00 00 00 00");

    // Junk in the unused byte and in the last two bytes must not change in_transition or
    // frames_remaining.
    const auto pos = TransitionPositionCmd::decode(hex("00 00 19 ff 00 00 ab cd"), {});
    ASSERT_TRUE(pos);
    EXPECT_FALSE(pos->in_transition);
    EXPECT_EQ(pos->frames_remaining, 25);

    // The product name stops at the first NUL, so the bytes after it within the name field are
    // dropped, while the model is still read from its own fixed place despite the extra trailing
    // bytes.
    const auto pin =
        ProductIdCmd::decode(hex("41 54 45 4d 00 4d 69 6e 69 ff ff ff 00 00 00 00 00 00 00 00"
                                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 11 7a 7b 7c"),
                             {});
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->product_name, "ATEM");
    EXPECT_EQ(pin->model, 17);
}

// Totals are the 8-byte command header plus the body: 20 body bytes before 2.27 give 28, 24 from
// 2.27 through 2.29 give 32, and 28 from 2.30 on give 36. No version at all encodes the newest
// layout.
TEST(Codecs, TopologyLayoutFollowsTheProtocolVersion) {
    const TopologyCmd top{1, 10, 1, 1, 0, 2, 1};
    struct Case {
        Version v;
        std::size_t total;  // with the command header
    };
    const Case sizes[] = {
        {V2_22, 28}, {ProtocolVersion{2, 27}, 32}, {V2_28, 32},        {ProtocolVersion{2, 29}, 32},
        {V2_30, 36}, {ProtocolVersion{2, 32}, 36}, {std::nullopt, 36},
    };
    for (const auto& s : sizes) {
        Bytes payload;
        append_command(payload, TopologyCmd::name, top.encode(s.v));
        // The failure message shows the minor version, or 0 for the row without a version.
        EXPECT_EQ(payload.size(), s.total) << (s.v ? s.v->minor : 0);
    }
    // From 2.30 the sixth byte is the multiviewer count; before it, serial ports.
    const Bytes body = hex("01 0a 01 01 00 02 01 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The same bytes give different multiviewer counts under 2.28 and 2.30, so a decoder with the
    // wrong version misreads the field rather than failing.
    EXPECT_EQ(TopologyCmd::decode(body, V2_28)->multiviewers, 0);
    EXPECT_EQ(TopologyCmd::decode(body, V2_30)->multiviewers, 1);
}

// Each case puts a long-name field into an otherwise zeroed body and checks the decoded string: it
// stops at NUL, keeps valid multi-byte characters, and replaces each invalid byte with a
// replacement character.
TEST(Codecs, TextFieldsAreCutAtNulAndMadeValidUtf8) {
    struct Case {
        const char* field;  // the 20-byte long-name field, padded with zeros
        std::string expected;
    };
    const Case names[] = {
        {"43 61 6d", "Cam"},
        {"41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54",
         "ABCDEFGHIJKLMNOPQRST"},                     // full, no NUL
        {"f0 9f 8e a5 20 41", "\xF0\x9F\x8E\xA5 A"},  // emoji kept
        {"41 ff 42",
         "A\xEF\xBF\xBD"
         "B"},  // invalid byte
        {"41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 f0 9f",
         "ABCDEFGHIJKLMNOPQR\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"c0 80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong NUL
    };
    for (const auto& n : names) {
        // 36 bytes is the InputPropertiesCmd min_body; the name field is copied to offset 2, after
        // the 2-byte id.
        Bytes body(36, 0);
        const Bytes field = hex(n.field);
        std::copy(field.begin(), field.end(), body.begin() + 2);
        const auto d = InputPropertiesCmd::decode(body, {});
        ASSERT_TRUE(d);
        EXPECT_EQ(d->props.long_name, n.expected) << n.field;
    }
    // A name too long for the field is cut before a character, not inside one.
    InputProperties p;
    // Eighteen ASCII bytes plus one 2-byte character fill the 20-byte field exactly, so the second
    // 2-byte character is dropped whole rather than split.
    p.long_name = "ABCDEFGHIJKLMNOPQR\xC3\xA9\xC3\xA9";  // 22 bytes
    const auto encoded = InputPropertiesCmd{p}.encode();
    EXPECT_EQ(InputPropertiesCmd::decode(encoded, {})->props.long_name, "ABCDEFGHIJKLMNOPQR\xC3\xA9");
}

// Two commands appended in a row. Each takes 12 bytes: an 8-byte header holding the total length,
// two zeroed reserved bytes and the 4-character name, followed by the 4-byte body.
TEST(Framing, AppendWritesLengthZeroedReservedBytesAndName) {
    Bytes payload;
    append(payload, SetProgramInputCmd{0, 4});
    append(payload, AutoTransitionCmd{0});
    EXPECT_EQ(to_hex(payload), "00 0c 00 00 43 50 67 49 00 00 00 04 00 0c 00 00 44 41 75 74 00 00 00 00");
}

// split_commands keeps every command before the first bad length and drops the rest. A length
// below 8, one past the remaining payload, or too few bytes for a header all end the split. Junk
// in the reserved bytes or the name does not stop framing.
TEST(Framing, SplitStopsAtTheFirstMalformedCommand) {
    struct Case {
        const char* what;
        const char* payload;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"two commands, junk in reserved bytes",
         "00 0c ff ff 50 72 67 49 00 00 00 01 00 08 41 42 49 6e 43 6d",
         {"PrgI", "InCm"}},
        {"fewer than 8 bytes left", "00 0c 00 00 50 72 67 49 00 00 00 01 00 0c 00 00 50 72", {"PrgI"}},
        {"length 0", "00 00 00 00 50 72 67 49 00 00 00 01", {}},
        {"length below the header", "00 07 00 00 50 72 67 49 00 00 00 01", {}},
        {"length beyond the payload",
         "00 0c 00 00 50 72 67 49 00 00 00 01 00 0d 00 00 50 72 67 49 00 00 00 01",
         {"PrgI"}},
        {"huge length", "ff ff 00 00 50 72 67 49 00 00 00 01", {}},
        {"garbage name is still framed", "00 08 00 00 ff 00 0a 7f", {std::string("\xff\x00\x0a\x7f", 4)}},
    };
    for (const auto& c : cases) {
        const Bytes payload = hex(c.payload);
        std::vector<std::string> names;
        // Each returned body must point inside the payload buffer, so a bad length can never yield
        // a view past its end.
        for (const auto& cmd : split_commands(payload)) {
            names.emplace_back(cmd.name);
            EXPECT_GE(cmd.body.data(), payload.data());
            EXPECT_LE(cmd.body.data() + cmd.body.size(), payload.data() + payload.size());
        }
        // An empty payload and a first command that is malformed both give an empty name list.
        EXPECT_EQ(names, c.names) << c.what;
    }
}

}  // namespace
}  // namespace morvane::atem::proto
