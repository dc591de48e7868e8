// The pieces of the HTTP control interface without sockets: the request reader, the target's path,
// body decoding and JSON parsing, the answer writer, and the value rules of the routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/api_handler.h"
#include "control/http_request.h"
#include "control/json_body.h"
#include "control/json_writer.h"

namespace morvane::control {
namespace {

using namespace std::string_literals;
using State = HttpRequestReader::State;

// One request fed to the reader and the state it must end in. Only Refused cases check `status`,
// and only Complete cases check method, target and body.
struct ReaderCase {
    std::string name;
    std::string bytes;
    State state;
    int status = 0;  // Refused
    std::string method = "";
    std::string target = "";
    std::string body = "";
};

// Small limits let each size case use only a few bytes. A request line over 64 bytes gives 414, a
// header block over 128 bytes gives 431, a fifth header gives 431, and a declared body of 33 bytes
// gives 413.
HttpLimits small_limits() {
    HttpLimits limits;
    limits.request_line = 64;
    limits.header_block = 128;
    limits.header_count = 4;
    limits.body = 32;
    return limits;
}

// Each case is fed once in a single piece and once a byte at a time, and both runs must end the
// same way, so the reader's result cannot depend on how the bytes were split into reads.
TEST(HttpRequestReader, ReadsWholeOrBytewiseAlike) {
    // Only PUT reads a body: the POST that declares five bytes completes without one, and bytes
    // past Content-Length stay unread. A length that is not sign plus digits, or that is negative,
    // drops the connection without an answer, while -0 and +2 are accepted. A syntax error
    // outranks 501, as the DELETE with a bad header shows. Repeated Host or Origin headers and
    // differing lengths are refused with 400.
    const std::vector<ReaderCase> cases = {
        {"get", "GET /status HTTP/1.0\r\n\r\n", State::Complete, 0, "GET", "/status"},
        {"bare line feeds", "GET /status?x=1 HTTP/1.1\nHost: a\n\n", State::Complete, 0, "GET",
         "/status?x=1"},
        {"headers ignored", "POST /cut HTTP/1.0\r\nContent-Type: text/html\r\nX: y\r\n\r\n", State::Complete,
         0, "POST", "/cut"},
        {"post body not read", "POST /cut HTTP/1.0\r\nContent-Length: 5\r\n\r\n", State::Complete, 0, "POST",
         "/cut"},
        {"put body", "PUT /timer HTTP/1.0\r\ncontent-LENGTH: 3\r\n\r\n{}\nEXTRA", State::Complete, 0, "PUT",
         "/timer", "{}\n"},
        {"put length with sign", "PUT /t HTTP/1.0\r\nContent-Length:  +2 \r\n\r\n{}", State::Complete, 0,
         "PUT", "/t", "{}"},
        {"put without length", "PUT /t HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         State::Complete, 0, "PUT", "/t", ""},
        {"put length zero", "PUT /t HTTP/1.0\r\nContent-Length: -0\r\n\r\n", State::Complete, 0, "PUT", "/t"},
        {"same length twice", "PUT /t HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
         State::Complete, 0, "PUT", "/t", "{}"},
        {"unfinished headers", "GET /status HTTP/1.0\r\nHost: a\r\n", State::Reading},
        {"short body", "PUT /t HTTP/1.0\r\nContent-Length: 9\r\n\r\n{}", State::Reading},
        {"length not a number", "PUT /t HTTP/1.0\r\nContent-Length: 2x\r\n\r\n{}", State::Dropped},
        {"length negative", "PUT /t HTTP/1.0\r\nContent-Length: -2\r\n\r\n{}", State::Dropped},
        {"length empty", "PUT /t HTTP/1.0\r\nContent-Length:\r\n\r\n", State::Dropped},
        {"lengths differ", "PUT /t HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         State::Refused, 400},
        {"body too large", "PUT /t HTTP/1.0\r\nContent-Length: 33\r\n\r\n", State::Refused, 413},
        {"huge length", "PUT /t HTTP/1.0\r\nContent-Length: 99999999999999999999999999\r\n\r\n",
         State::Refused, 413},
        {"no version", "GET /status\r\n\r\n", State::Refused, 400},
        {"four words", "GET /status x HTTP/1.0\r\n\r\n", State::Refused, 400},
        {"empty line", "\r\n", State::Refused, 400},
        {"bad version", "GET /status HTTX/1.0\r\n\r\n", State::Refused, 400},
        {"version without minor", "GET /status HTTP/1\r\n\r\n", State::Refused, 400},
        {"http 2", "GET /status HTTP/2.0\r\n\r\n", State::Refused, 505},
        {"control byte", "GET /st\x01tus HTTP/1.0\r\n\r\n", State::Refused, 400},
        {"nul byte", "GET /st\0tus HTTP/1.0\r\n\r\n"s, State::Refused, 400},
        {"method not a token", "G(T /status HTTP/1.0\r\n\r\n", State::Refused, 400},
        {"header without colon", "GET /status HTTP/1.0\r\nHost\r\n\r\n", State::Refused, 400},
        {"header name with space", "GET /status HTTP/1.0\r\nHost name: a\r\n\r\n", State::Refused, 400},
        {"folded header", "GET /status HTTP/1.0\r\nA: b\r\n c\r\n\r\n", State::Refused, 400},
        {"delete", "DELETE /status HTTP/1.0\r\n\r\n", State::Refused, 501},
        {"head", "HEAD /status HTTP/1.0\r\n\r\n", State::Refused, 501},
        {"lower-case get", "get /status HTTP/1.0\r\n\r\n", State::Refused, 501},
        {"malformed before method", "DELETE /status HTTP/1.0\r\nBad\r\n\r\n", State::Refused, 400},
        {"long request line", "GET /" + std::string(80, 'a') + " HTTP/1.0\r\n\r\n", State::Refused, 414},
        {"endless request line", "GET /" + std::string(80, 'a'), State::Refused, 414},
        {"long headers", "GET / HTTP/1.0\r\nA: " + std::string(200, 'a'), State::Refused, 431},
        {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", State::Refused, 400},
        {"two origins", "POST /cut HTTP/1.1\r\nOrigin: null\r\nORIGIN: file://\r\n\r\n", State::Refused, 400},
        {"many headers", "GET / HTTP/1.0\r\nA: 1\r\nA: 2\r\nA: 3\r\nA: 4\r\nA: 5\r\n\r\n", State::Refused,
         431},
    };
    for (const auto& c : cases) {
        for (const bool bytewise : {false, true}) {
            // The trace names the case and the feeding mode in every failure from this round.
            SCOPED_TRACE(c.name + (bytewise ? " (byte by byte)" : ""));
            HttpRequestReader reader(small_limits());
            if (bytewise) {
                // Each call sees a one-byte view of `ch`, which changes on the next iteration, so
                // the reader cannot keep the view after feed returns.
                for (const char ch : c.bytes) reader.feed(std::string_view(&ch, 1));
            } else {
                reader.feed(c.bytes);
            }
            // ASSERT ends this round on a wrong state, since the status and request fields only
            // mean something in the expected state.
            ASSERT_EQ(reader.state(), c.state);
            if (c.state == State::Refused) {
                EXPECT_EQ(reader.error_status(), c.status);
            }
            if (c.state == State::Complete) {
                EXPECT_EQ(reader.request().method, c.method);
                EXPECT_EQ(reader.request().target, c.target);
                EXPECT_EQ(reader.request().body, c.body);
            }
        }
    }
}

TEST(HttpRequestReader, KeepsOriginAndHostForTheirCheck) {
    HttpRequestReader reader;
    // Header names are matched regardless of case, and the spaces or tab around the values are
    // trimmed, as the expected host and origin show.
    reader.feed("POST /cut HTTP/1.1\r\nhost:  studio-pc:8765 \r\nOrigin:\thttp://evil.example\r\n\r\n");
    ASSERT_EQ(reader.state(), State::Complete);
    EXPECT_EQ(reader.request().host, "studio-pc:8765");
    EXPECT_EQ(reader.request().origin, "http://evil.example");
    // Without a Host header, host stays nullopt, while an empty Origin header gives "", so an
    // absent header and an empty one can be told apart.
    HttpRequestReader bare;
    bare.feed("GET /status HTTP/1.0\r\nOrigin:\r\n\r\n");
    ASSERT_EQ(bare.state(), State::Complete);
    EXPECT_EQ(bare.request().host, std::nullopt);
    EXPECT_EQ(bare.request().origin, "");
}

TEST(HttpAnswers, ErrorAnswersAreShortTextWithTwoHeaders) {
    // Content-Length 19 is the reason text "Unsupported method" (18 bytes) plus its closing line
    // feed.
    EXPECT_EQ(error_answer(501),
              "HTTP/1.0 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
              "19\r\n\r\n"
              "Unsupported method\n");
    // Any content type gets the same two headers; the two-byte body "{}" gives Content-Length 2.
    EXPECT_EQ(http_answer(404, "application/json", "{}"),
              "HTTP/1.0 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
}

TEST(RequestPath, CutsQueryFragmentParametersAndAuthority) {
    // A '?' or '#' ends the path, and ';' starts parameters only in the last segment. An absolute
    // target loses its scheme, matched in either case, and its authority. A target made only of
    // "//" and a name treats that name as the authority and leaves "". Percent escapes and letter
    // case are kept as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/status", "/status"},
        {"/status?x=1", "/status"},
        {"/status#top", "/status"},
        {"/status;x", "/status"},
        {"/status;x?y#z", "/status"},
        {"/a;b/status", "/a;b/status"},  // ";" only counts in the last segment
        {"/status/", "/status/"},
        {"/STATUS", "/STATUS"},
        {"/%73tatus", "/%73tatus"},
        {"http://localhost:8765/status?x", "/status"},
        {"HTTP://host/preset/2", "/preset/2"},
        {"http://host", ""},
        {"//status", ""},
        {"//host/status", "/status"},
        {"/x:y", "/x:y"},
        {"status", "status"},
        {"*", "*"},
    };
    // The target is streamed with each failure so the failing case is visible.
    for (const auto& [target, path] : cases) EXPECT_EQ(request_path(target), path) << target;
}

TEST(WholeNumber, SignAndDigitsOnly) {
    EXPECT_EQ(whole_number("3"), 3);
    EXPECT_EQ(whole_number("+2"), 2);
    EXPECT_EQ(whole_number("-1"), -1);
    EXPECT_EQ(whole_number("007"), 7);
    // Values too large to fit become LLONG_MAX, and too-small ones become -LLONG_MAX rather than
    // LLONG_MIN.
    EXPECT_EQ(whole_number("99999999999999999999999"), LLONG_MAX);
    EXPECT_EQ(whole_number("-99999999999999999999999"), -LLONG_MAX);
    // Anything other than an optional sign followed by at least one digit gives nullopt, including
    // white space, a decimal point, a percent escape, a hex prefix and an underscore.
    for (const char* bad : {"", "+", "-", "1x", "1/x", " 1", "1.0", "%33", "0x1", "1_0"}) {
        EXPECT_EQ(whole_number(bad), std::nullopt) << bad;
    }
}

// Writes each UTF-16 code unit as two bytes, high byte first when `big`, after the mark U+FEFF
// when `bom`. Code points above U+FFFF arrive as two surrogate units, because a u"" literal stores
// them that way. For example, '{' (0x007B) becomes 0x00 0x7B big-endian or 0x7B 0x00
// little-endian.
std::string utf16(std::u16string_view s, bool big, bool bom) {
    std::string out;
    auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += big ? std::string{hi, lo} : std::string{lo, hi};
    };
    if (bom) put(0xFEFF);
    for (const char16_t u : s) put(u);
    return out;
}

// The same for UTF-32: the shift runs 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for
// little-endian, so '{' becomes 00 00 00 7B or 7B 00 00 00.
std::string utf32(std::u32string_view s, bool big, bool bom) {
    std::string out;
    auto put = [&](char32_t u) {
        for (int k = 0; k < 4; ++k) {
            const int shift = big ? 24 - 8 * k : 8 * k;
            out += static_cast<char>((u >> shift) & 0xFF);
        }
    };
    if (bom) put(0xFEFF);
    for (const char32_t u : s) put(u);
    return out;
}

TEST(JsonBody, TellsEncodingsApart) {
    const std::u32string expected = U"{\"mode\": \"Cut\u00e9\U0001F600\"}";
    const std::u16string as16 = u"{\"mode\": \"Cut\u00e9\U0001F600\"}";
    // All ten byte forms must decode to the same code points, so the decoder has to find the
    // encoding from the bytes alone, with or without a byte order mark.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"utf-8", "{\"mode\": \"Cut\xC3\xA9\xF0\x9F\x98\x80\"}"},
        {"utf-8 with mark", "\xEF\xBB\xBF{\"mode\": \"Cut\xC3\xA9\xF0\x9F\x98\x80\"}"},
        {"utf-16le", utf16(as16, false, false)},
        {"utf-16be", utf16(as16, true, false)},
        {"utf-16le with mark", utf16(as16, false, true)},
        {"utf-16be with mark", utf16(as16, true, true)},
        {"utf-32le", utf32(expected, false, false)},
        {"utf-32be", utf32(expected, true, false)},
        {"utf-32le with mark", utf32(expected, false, true)},
        {"utf-32be with mark", utf32(expected, true, true)},
    };
    for (const auto& [name, bytes] : cases) {
        const auto text = decode_json_text(bytes);
        // ASSERT comes before std::get, which would throw if the result held the error
        // alternative.
        ASSERT_TRUE(std::holds_alternative<std::u32string>(text)) << name;
        EXPECT_EQ(std::get<std::u32string>(text), expected) << name;
    }
    // Short texts: two bytes with a zero are UTF-16, one digit is UTF-8.
    EXPECT_EQ(std::get<std::u32string>(decode_json_text("5\0"s)), U"5");
    EXPECT_EQ(std::get<std::u32string>(decode_json_text("\0"
                                                        "5"s)),
              U"5");
    EXPECT_EQ(std::get<std::u32string>(decode_json_text("7")), U"7");
    // Lone surrogates pass, in every encoding.
    EXPECT_EQ(std::get<std::u32string>(decode_json_text("\"\xED\xA0\x80\"")), U"\"\xD800\"");
    EXPECT_EQ(std::get<std::u32string>(decode_json_text(utf16(u"\"\xDC00\"", false, false))), U"\"\xDC00\"");
}

TEST(JsonBody, RefusesBytesInvalidInTheirEncoding) {
    // Every case fails at the byte level: malformed UTF-8 sequences, a UTF-16 text with one byte
    // left over, a UTF-32 text of 10 bytes, which is not a multiple of four, and a UTF-32 code
    // point above U+10FFFF.
    for (const std::string& bad :
         {"{\"a\": \"\xFF\"}"s, "\"\xC0\x80\""s, "\"\xE0\x80\x80\""s, "\"\xF4\x90\x80\x80\""s, "\"\xC3\""s,
          "\"\xC3"s, "\"\x80\""s, utf16(u"{}", false, false) + "x"s, utf32(U"{}", true, false) + "\0\0"s,
          utf32(U"\"\x110000\"", false, true)}) {
        // "\"\xC3" is also an unterminated string, yet the result is BadEncoding, so the encoding
        // is checked before the JSON.
        const auto result = parse_json_body(bad);
        ASSERT_TRUE(std::holds_alternative<BodyError>(result));
        EXPECT_EQ(std::get<BodyError>(result), BodyError::BadEncoding);
    }
}

TEST(JsonBody, ParsesJsonWithNonFiniteLiterals) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The grammar is strict JSON plus the exact literals NaN, Infinity and -Infinity, and any
    // value may stand at the top level. Leading zeros, a plus sign, bare decimal points, trailing
    // commas, single quotes, unquoted names, raw tabs in strings, unknown or short escapes, and a
    // second byte order mark give BadJson. MAX_JSON_DEPTH levels of nesting pass, and two more
    // fail.
    const std::vector<Case> cases = {
        {"{}", true},
        {" \t\r\n{ \"a\" : [1, -2.5e+3, 0.0, true, false, null, \"x\\u00E9\\n\\/\"] } \n", true},
        {"NaN", true},
        {"[Infinity, -Infinity]", true},
        {"3", true},
        {"\"s\"", true},
        {"", false},
        {"   ", false},
        {"{", false},
        {"{} x", false},
        {"{\"a\": 1,}", false},
        {"[1,]", false},
        {"{'a': 1}", false},
        {"{a: 1}", false},
        {"{\"a\" 1}", false},
        {"01", false},
        {"+1", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"-", false},
        {"nan", false},
        {"-NaN", false},
        {"+Infinity", false},
        {"Infinit", false},
        {"\"tab\tinside\"", false},
        {"\"bad \\x escape\"", false},
        {"\"short \\u12\"", false},
        {"\"unterminated", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false},  // a second mark is text, not white space
        {std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']'), true},
        {std::string(MAX_JSON_DEPTH + 2, '[') + std::string(MAX_JSON_DEPTH + 2, ']'), false},
    };
    for (const auto& c : cases) {
        const auto result = parse_json_body(c.text);
        if (c.valid) {
            // The first 40 characters identify a case without printing the deep-nesting strings in
            // full.
            EXPECT_TRUE(std::holds_alternative<JsonValue>(result)) << c.text.substr(0, 40);
        } else {
            ASSERT_TRUE(std::holds_alternative<BodyError>(result)) << c.text.substr(0, 40);
            EXPECT_EQ(std::get<BodyError>(result), BodyError::BadJson) << c.text.substr(0, 40);
        }
    }
}

TEST(JsonBody, NumbersStringsAndRepeatedNames) {
    const auto v = std::get<JsonValue>(parse_json_body(
        R"({"a": 1, "n": NaN, "i": -Infinity, "big": 1e400, "tiny": -1e-400, "s": "\ud83d\ude00\ud800x", "a": 2.5})"));
    ASSERT_EQ(v.type, JsonValue::Type::Object);
    EXPECT_EQ(v.member(U"a")->number, 2.5);  // the last of a repeated name
    EXPECT_TRUE(std::isnan(v.member(U"n")->number));
    // non_finite_literal is set only for values spelt as NaN or Infinity: 1e400 overflows to
    // infinity with the flag clear, and -1e-400 underflows to zero.
    EXPECT_TRUE(v.member(U"n")->non_finite_literal);
    EXPECT_EQ(v.member(U"i")->number, -INFINITY);
    EXPECT_TRUE(std::isinf(v.member(U"big")->number));
    EXPECT_FALSE(v.member(U"big")->non_finite_literal);
    EXPECT_EQ(v.member(U"tiny")->number, 0.0);
    // An escaped surrogate pair joins into one code point, while an unpaired surrogate escape is
    // kept as that code point.
    EXPECT_EQ(v.member(U"s")->string, U"\U0001F600\xD800x");
    // member returns nullptr for a name the object does not have.
    EXPECT_EQ(v.member(U"missing"), nullptr);
}

TEST(JsonWriter, CompactPureAscii) {
    const std::string text = JsonObjectText()
                                 .text("name", "Caf\xC3\xA9 \"1\"\\\b\f\n\r\t\x01\x7F\xF0\x9F\x98\x80~")
                                 .text("broken", "a\xFF\xC3")
                                 .integer("n", -12)
                                 .boolean("on", false)
                                 .integer_or_null("none", std::nullopt)
                                 .integer_or_null("some", 4)
                                 .integers("list", {1, 2, 3})
                                 .integers("empty", {})
                                 .str();
    EXPECT_EQ(
        text,
        R"({"name": "Caf\u00e9 \"1\"\\\b\f\n\r\t\u0001\u007f\ud83d\ude00~", "broken": "a\ufffd\ufffd", )"
        R"("n": -12, "on": false, "none": null, "some": 4, "list": [1, 2, 3], "empty": []})");
    // An object with no members writes "{}".
    EXPECT_EQ(JsonObjectText().str(), "{}");
}

TEST(JsonWriter, DecibelsWithOneDecimalAndNestedObjects) {
    JsonObjectText levels;
    // decibels writes one decimal even for whole values: -18.04 gives -18.0, -29.96 gives -30.0,
    // and -0.04 gives 0.0 with no minus sign. nullopt and NaN both give null, and 1e300 comes out
    // as 1000000000000.0.
    for (const auto& [name, db] :
         std::vector<std::pair<std::string, std::optional<double>>>{{"a", -18.04},
                                                                    {"b", -0.04},
                                                                    {"c", 0.0},
                                                                    {"d", -100.0},
                                                                    {"e", -29.96},
                                                                    {"f", std::nullopt},
                                                                    {"g", std::nan("")},
                                                                    {"h", 1e300}}) {
        levels.decibels(name, db);
    }
    // object() nests another writer's text as the member's value, and an empty writer nests as {}.
    EXPECT_EQ(JsonObjectText().object("levels", levels).object("none", JsonObjectText()).str(),
              R"({"levels": {"a": -18.0, "b": 0.0, "c": 0.0, "d": -100.0, "e": -30.0, "f": null, "g": null, )"
              R"("h": 1000000000000.0}, "none": {}})");
}

// Records what the routes post, without running it.
class PostRecorder : public RemoteCommands {
public:
    void switch_preset(int n) override { log.push_back("preset " + std::to_string(n)); }
    void force_cut() override { log.push_back("cut"); }
    void set_timer_value(int s) override { log.push_back("timer " + std::to_string(s)); }
    void set_organic(int v) override { log.push_back("organic " + std::to_string(v)); }
    void set_input_enabled(int id, bool on) override {
        log.push_back("input " + std::to_string(id) + (on ? " on" : " off"));
    }
    void set_mode(const std::string& mode) override { log.push_back("mode " + mode); }
    void set_hold(bool held, HoldSource source) override {
        log.push_back(std::string(held ? "hold " : "resume ") + rules::hold_source_name(source));
    }
    void set_follow_speaker(bool on) override { log.push_back(on ? "follow on" : "follow off"); }
    // Posted calls are only stored; run_posted runs them later, so a test can see which commands a
    // route posted, and in what order, without a GUI thread.
    void post_to_gui(std::function<void()> call) override { posted.push_back(std::move(call)); }
    // The getters ignore the time-out and abort flag and return whatever the test stored; nullopt
    // plays a GUI thread that did not answer in time.
    std::optional<StatusSnapshot> get_status(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return status;
    }
    std::optional<bool> get_hold(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return hold;
    }
    std::optional<std::vector<InputState>> get_inputs(std::chrono::milliseconds,
                                                      const std::atomic<bool>*) override {
        return inputs;
    }
    std::optional<CountdownState> get_countdown(std::chrono::milliseconds,
                                                const std::atomic<bool>*) override {
        return countdown;
    }
    std::optional<AudioState> get_audio(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return audio;
    }

    // Runs the stored calls in posting order, then hands back the log and clears both, so each
    // case sees only its own commands.
    std::vector<std::string> run_posted() {
        for (auto& call : posted) call();
        posted.clear();
        return std::exchange(log, {});
    }

    std::optional<StatusSnapshot> status;
    std::optional<bool> hold;
    std::optional<std::vector<InputState>> inputs;
    std::optional<CountdownState> countdown;
    std::optional<AudioState> audio;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> log;
};

// One PUT and its expected outcome. `command` is the single log line expected once the posted
// calls have run; empty means nothing was posted.
struct ValueCase {
    std::string path;
    std::string body;
    std::string answer;  // JSON body, or "" for no answer
    std::string command = "";
};

// The number rules of /timer and /organic, whose edges (booleans, truncation, NaN, the integer
// range) are easiest to get wrong.
TEST(ApiHandler, ValueRules) {
    const std::string timer_error = R"({"error": "value must be >= 1"})";
    const std::string organic_error = R"({"error": "value must be 0-10"})";
    // Numbers are truncated toward zero and then range-checked: /timer takes 1 to 2147483647, and
    // /organic takes 0 to 10. true counts as 1 and false as 0. NaN and Infinity make /timer give
    // no answer at all, while /organic answers them with its range error. A body that is not an
    // object gives no answer, except when the path is unknown or an input id cannot be read, since
    // both are checked first. Names are case sensitive, and the last of a repeated name counts.
    const std::vector<ValueCase> cases = {
        {"/timer", R"({"value": 30})", R"({"status": "ok", "value": 30})", "timer 30"},
        {"/timer", R"({"value": 1.9})", R"({"status": "ok", "value": 1})", "timer 1"},
        {"/timer", R"({"value": true})", R"({"status": "ok", "value": 1})", "timer 1"},
        {"/timer", R"({"value": 2147483647.9})", R"({"status": "ok", "value": 2147483647})",
         "timer 2147483647"},
        {"/timer", R"({"value": 0.5})", timer_error},
        {"/timer", R"({"value": false})", timer_error},
        {"/timer", R"({"value": "30"})", timer_error},
        {"/timer", R"({"value": null})", timer_error},
        {"/timer", R"({"value": [5]})", timer_error},
        {"/timer", R"({"Value": 5})", timer_error},
        {"/timer", R"({"value": -Infinity})", timer_error},
        {"/timer", R"({"value": 2147483648})", timer_error},
        {"/timer", R"({"value": 1e400})", timer_error},
        {"/timer", R"({"value": 99999999999999999999999999})", timer_error},
        {"/timer", R"({"value": NaN})", ""},
        {"/timer", R"({"value": Infinity})", ""},
        {"/timer", R"([{"value": 5}])", ""},
        {"/timer", "5", ""},
        {"/organic", R"({"value": 10})", R"({"status": "ok", "value": 10})", "organic 10"},
        {"/organic", R"({"value": 9.99})", R"({"status": "ok", "value": 9})", "organic 9"},
        {"/organic", R"({"value": false})", R"({"status": "ok", "value": 0})", "organic 0"},
        {"/organic", R"({"value": -0.0})", R"({"status": "ok", "value": 0})", "organic 0"},
        {"/organic", R"({"value": 10.5})", organic_error},
        {"/organic", R"({"value": -0.5})", organic_error},
        {"/organic", R"({"value": NaN})", organic_error},
        {"/organic", R"({"value": Infinity})", organic_error},
        {"/organic", "{}", organic_error},
        {"/organic", "[]", ""},
        {"/mode", R"({"mode": "Auto"})", R"({"status": "ok", "mode": "Auto"})", "mode Auto"},
        {"/mode", R"({"mode": "Cut", "mode": "auto"})", R"({"error": "mode must be 'Cut' or 'Auto'"})"},
        {"/mode", R"({"mode": ["Cut"]})", R"({"error": "mode must be 'Cut' or 'Auto'"})"},
        {"/mode", R"({"mode": "Cut\u0000"})", R"({"error": "mode must be 'Cut' or 'Auto'"})"},
        {"/mode", "null", ""},
        {"/input/7/enabled", R"({"enabled": false})", R"({"status": "ok", "input": 7, "enabled": false})",
         "input 7 off"},
        {"/input/-3/enabled", R"({"enabled": true})", R"({"status": "ok", "input": -3, "enabled": true})",
         "input -3 on"},
        {"/input/2147483648/enabled", R"({"enabled": true})", R"({"error": "Invalid input id"})"},
        {"/input/x/enabled", "[]", R"({"error": "Invalid input id"})"},  // the id is checked first
        {"/input/3/enabled", "[]", ""},
        {"/audio/follow", R"({"enabled": true})", R"({"status": "ok", "enabled": true})", "follow on"},
        {"/audio/follow", R"({"enabled": false})", R"({"status": "ok", "enabled": false})", "follow off"},
        {"/audio/follow", R"({"enabled": 1})", R"({"error": "enabled must be a boolean"})"},
        {"/audio/follow", "{}", R"({"error": "enabled must be a boolean"})"},
        {"/audio/follow", "true", ""},
        {"/audio", R"({"enabled": true})", R"({"error": "Not found"})"},
        {"/nowhere", "[]", R"({"error": "Not found"})"},
    };
    PostRecorder app;
    const std::atomic<bool> abort{false};
    // A 100 ms time-out and an abort flag that stays false; PostRecorder answers at once, so
    // neither takes effect here.
    ApiHandler handler(app, std::chrono::milliseconds(100), &abort);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        // handle returns the whole HTTP answer, or nullopt when the request gets no answer.
        const auto answer = handler.handle({"PUT", c.path, c.body});
        // Posted calls run before the checks, so a refused value shows up as an empty command
        // list.
        const auto commands = app.run_posted();
        if (c.answer.empty()) {
            EXPECT_EQ(answer, std::nullopt);
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        // Only the body after the blank line is compared; the status line and headers are checked
        // in other tests.
        EXPECT_EQ(answer->substr(answer->find("\r\n\r\n") + 4), c.answer);
        EXPECT_EQ(commands,
                  c.command.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.command});
    }
}

TEST(ApiHandler, StatusSnapshotOrUnavailable) {
    PostRecorder app;
    const std::atomic<bool> abort{false};
    ApiHandler handler(app, std::chrono::milliseconds(100), &abort);
    // Fields map in this order to connected, active_preset, preset_name, current_input,
    // timer_interval, countdown, switch_mode, organic and enabled_inputs. Content-Length counts
    // the escaped ASCII body, not the input's UTF-8 bytes.
    app.status = StatusSnapshot{true, 2, "Sc\xC3\xA8ne \"B\"", 3, 45, 12, "Auto", 4, {1, 3, 4}};
    EXPECT_EQ(
        *handler.handle({"GET", "/status", ""}),
        "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 199\r\n\r\n"
        R"({"connected": true, "active_preset": 2, "preset_name": "Sc\u00e8ne \"B\"", "current_input": 3, )"
        R"("timer_interval": 45, "countdown": 12, "switch_mode": "Auto", "organic": 4, )"
        R"("enabled_inputs": [1, 3, 4]})");
    // A snapshot that did not arrive in time gives 503, and Content-Length 31 is the length of its
    // error body.
    app.status = std::nullopt;
    EXPECT_EQ(
        *handler.handle({"GET", "/status", ""}),
        "HTTP/1.0 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: 31\r\n\r\n"
        R"({"error": "Status unavailable"})");
}

TEST(ApiHandler, AudioLevelsOrUnavailable) {
    PostRecorder app;
    const std::atomic<bool> abort{false};
    ApiHandler handler(app, std::chrono::milliseconds(100), &abort);
    const auto body = [&] {
        const auto answer = handler.handle({"GET", "/audio", ""});
        return answer->substr(answer->find("\r\n\r\n") + 4);
    };
    // Levels are keyed by input id written as a string, and a missing level is null. -18.26 rounds
    // to -18.3, and the threshold also gets one decimal.
    app.audio = AudioState{true, -30.0, {{1, -18.26}, {2, -100.0}, {3, std::nullopt}}, 1};
    EXPECT_EQ(
        body(),
        R"({"follow": true, "threshold": -30.0, "levels": {"1": -18.3, "2": -100.0, "3": null}, "speaker": 1})");
    // No levels write an empty object, and a speaker of nullopt writes null.
    app.audio = AudioState{false, -42.0, {}, std::nullopt};
    EXPECT_EQ(body(), R"({"follow": false, "threshold": -42.0, "levels": {}, "speaker": null})");
    app.audio = std::nullopt;
    EXPECT_EQ(body(), R"({"error": "Audio unavailable"})");
    // Reading audio posts no command.
    EXPECT_TRUE(app.run_posted().empty());
}

// Hold routes: the POSTs post the command and answer with the state read after it, or 503.
TEST(ApiHandler, HoldRoutes) {
    struct Case {
        const char* method;
        const char* target;
        std::optional<bool> state;  // what the GUI thread answers, or no answer in time
        int status;
        std::string body;
        std::vector<std::string> commands;
    };
    // A POST posts its command even when reading the state afterwards times out, which gives 503
    // "Hold not confirmed". GET only reads the state. The query is cut from the path, but
    // "/hold/", PUT and GET /resume are not routes. Commands are tagged with the HTTP source.
    const std::vector<Case> cases = {
        {"POST", "/hold", true, 200, R"({"status": "ok", "hold": true})", {"hold HTTP"}},
        {"POST", "/resume", false, 200, R"({"status": "ok", "hold": false})", {"resume HTTP"}},
        {"POST", "/hold?now", true, 200, R"({"status": "ok", "hold": true})", {"hold HTTP"}},
        {"POST", "/hold", std::nullopt, 503, R"({"error": "Hold not confirmed"})", {"hold HTTP"}},
        {"GET", "/hold", true, 200, R"({"hold": true})", {}},
        {"GET", "/hold", false, 200, R"({"hold": false})", {}},
        {"GET", "/hold", std::nullopt, 503, R"({"error": "Hold state unavailable"})", {}},
        {"GET", "/resume", false, 404, R"({"error": "Not found"})", {}},
        {"POST", "/hold/", true, 404, R"({"error": "Not found"})", {}},
        {"PUT", "/hold", true, 404, R"({"error": "Not found"})", {}},
    };
    PostRecorder app;
    const std::atomic<bool> abort{false};
    ApiHandler handler(app, std::chrono::milliseconds(100), &abort);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        app.hold = c.state;
        const auto answer = handler.handle({c.method, c.target, ""});
        ASSERT_TRUE(answer.has_value());
        // After "HTTP/1.0 ", the status line's characters 9 to 11 hold the three-digit code.
        EXPECT_EQ(answer->substr(0, answer->find("\r\n")).substr(9, 3), std::to_string(c.status));
        EXPECT_EQ(answer->substr(answer->find("\r\n\r\n") + 4), c.body);
        EXPECT_EQ(app.run_posted(), c.commands);
    }
}

// What the browser remote reads besides the status, and the page itself.
TEST(ApiHandler, RemotePageAndItsReadRoutes) {
    PostRecorder app;
    const std::atomic<bool> abort{false};
    ApiHandler handler(app, std::chrono::milliseconds(100), &abort);
    const auto body = [&](const char* target) {
        const auto answer = handler.handle({"GET", target, ""});
        // Joins the status line and the body with a space, so each expectation fits in one string.
        return answer->substr(0, answer->find("\r\n")) + " " + answer->substr(answer->find("\r\n\r\n") + 4);
    };
    // Inputs are written as an array in the given order, with names escaped like other text.
    app.inputs = std::vector<InputState>{{1, "Camera 1", true, false}, {2, "B\xC3\xBChne", false, true}};
    app.countdown = CountdownState{12, 20, true, false};
    EXPECT_EQ(body("/inputs"),
              R"(HTTP/1.0 200 OK [{"id": 1, "name": "Camera 1", "enabled": true, "live": false}, )"
              R"({"id": 2, "name": "B\u00fchne", "enabled": false, "live": true}])");
    EXPECT_EQ(body("/countdown"),
              R"(HTTP/1.0 200 OK {"countdown": 12, "length": 20, "running": true, "hold": false})");
    app.inputs = std::vector<InputState>{};
    // An empty list is still 200 with [], unlike nullopt, which gives 503.
    EXPECT_EQ(body("/inputs"), "HTTP/1.0 200 OK []");
    app.inputs = std::nullopt;
    app.countdown = std::nullopt;
    EXPECT_EQ(body("/inputs"), R"(HTTP/1.0 503 Service Unavailable {"error": "Inputs unavailable"})");
    EXPECT_EQ(body("/countdown"), R"(HTTP/1.0 503 Service Unavailable {"error": "Countdown unavailable"})");
    // A trailing slash does not match /inputs.
    EXPECT_EQ(body("/inputs/"), R"(HTTP/1.0 404 Not Found {"error": "Not found"})");

    // The page is served at "/", with its query ignored.
    const std::string page = *handler.handle({"GET", "/?from=phone", ""});
    // `head` keeps the last header's CRLF, so every header, the last one included, can be found
    // together with its "\r\n".
    const std::string head = page.substr(0, page.find("\r\n\r\n") + 2);
    // rfind from position 0 tests whether head starts with this text.
    EXPECT_EQ(head.rfind("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u) << head;
    // Not to be framed by another site's page, nor kept by a cache past an update.
    EXPECT_NE(head.find("X-Frame-Options: DENY\r\n"), std::string::npos);
    EXPECT_NE(head.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos);
    const std::string html = page.substr(page.find("\r\n\r\n") + 4);
    // Content-Length must equal the HTML's byte count.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(html.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    // Self-contained: nothing loaded from anywhere else.
    for (const char* outside : {"http://", "https://", "//cdn", "src=", "@import", "url("}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    // Every byte must be below 0x80, so the page is pure ASCII.
    EXPECT_TRUE(
        std::all_of(html.begin(), html.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // Serving the page and the read routes posts no command.
    EXPECT_TRUE(app.run_posted().empty());
}

}  // namespace
}  // namespace morvane::control
