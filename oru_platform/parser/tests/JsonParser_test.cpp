/*
 * Pins down what callers of JsonParser can observe: result codes, message texts, the records after
 * a read and the exact bytes of a write. Frame rates, config bodies, start bodies and query
 * strings are tables of rows run through a shared test body; the rest are single tests. Reading
 * tests hand ParseTo a text and a record, then inspect both results. Table refusals are matched by
 * the start of their message, and preset values reveal whether a refused text touched the record.
 * Most writing tests compare whole strings, which also fixes key order and spacing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/JsonParser.h"

using nlohmann::json;

namespace {

// A fragment without outer braces, ready to be placed in a larger object. It leaves out
// bitrateKbps, bitrateType and type so that their defaults come into play.
const char* const kAudio = R"("audio":{"bandwidth":"fullband","codec":"opus","frameSize":20})";

// configBody("{}") gives an object with the audio part above and an empty video object, the
// smallest video part that is accepted.
std::string configBody(const std::string& video) { return std::string("{") + kAudio + R"(,"video":)" + video + "}"; }

// --- frame rate -----------------------------------------------------------------

struct FramerateRow {
    std::string framerate;  // JSON text of the value
    int code;
    // Refused rows put 0 here; the test does not look at these two when the code is 400.
    std::uint32_t num, den;
    std::string written;  // "framerate" as written back; message prefix when refused
};
// GoogleTest finds this by argument-dependent lookup and prints the JSON text for a failing row
// instead of the raw bytes of the struct, so it must stay in the same namespace as the type.
void PrintTo(const FramerateRow& r, std::ostream* os) { *os << r.framerate; }

class Framerate : public ::testing::TestWithParam<FramerateRow> {};

TEST_P(Framerate, ReadsAndWritesBack) {
    const auto& row = GetParam();
    JsonParser parser;
    OruConfig config;
    std::string body = configBody(R"({"framerate":)" + row.framerate + "}");
    const Error e = parser.ParseTo(body, config);
    // Stops the row at a wrong code, because the branch below picks its checks by the expected
    // code and would only add misleading failures.
    ASSERT_EQ(e.code, row.code) << e.message;
    if (row.code == 200) {
        EXPECT_EQ(e.message, "Sucessfully Parsed!");
        EXPECT_EQ(config.video.framerateNum, row.num);
        EXPECT_EQ(config.video.framerateDenom, row.den);
        // Converts the video part alone, so the expected text does not depend on the audio fields.
        json written = config.video;
        EXPECT_EQ(written.at("framerate"), row.written);
    } else {
        // rfind with position 0 can match only at the start: it returns 0 for a prefix and npos
        // otherwise. The messages carry library text after the prefix, which is left open.
        EXPECT_EQ(e.message.rfind(row.written, 0), 0u) << e.message;
        EXPECT_EQ(config.video.framerateNum, 30u);  // record unchanged
    }
}

// Strings are read as stoi reads them: leading space is skipped and reading stops at the first
// foreign character, so "29.97" gives 29 and "25fps" gives 25. With a slash both sides need a
// number, so "30/" and "/1" fail, while "30/0" is stored as it stands. A bare JSON number must be
// an integer, which is why 29.97 without quotes is refused. The limit is 2147483647; one more is
// out of range, and so is any negative value.
INSTANTIATE_TEST_SUITE_P(
    Rows, Framerate,
    ::testing::Values(
        FramerateRow{"25", 200, 25, 1, "25"}, FramerateRow{R"("25")", 200, 25, 1, "25"},
        FramerateRow{R"("25/1")", 200, 25, 1, "25"}, FramerateRow{R"("30000/1001")", 200, 30000, 1001, "30000/1001"},
        FramerateRow{R"("29.97")", 200, 29, 1, "29"}, FramerateRow{R"(" 25")", 200, 25, 1, "25"},
        FramerateRow{R"("25fps")", 200, 25, 1, "25"}, FramerateRow{R"("30/0")", 200, 30, 0, "30/0"},
        FramerateRow{"2147483647", 200, 2147483647u, 1, "2147483647"},
        FramerateRow{"29.97", 400, 0, 0, "[json.exception.type_error.302] type must be string, but is number"},
        FramerateRow{R"("30/")", 400, 0, 0, "stoi"}, FramerateRow{R"("/1")", 400, 0, 0, "stoi"},
        FramerateRow{R"("")", 400, 0, 0, "stoi"}, FramerateRow{R"("abc")", 400, 0, 0, "stoi"},
        FramerateRow{R"("99999999999")", 400, 0, 0, "stoi"},
        FramerateRow{R"("-30/1")", 400, 0, 0, "value out of range for key 'framerate'"},
        FramerateRow{"-30", 400, 0, 0, "value out of range for key 'framerate'"},
        FramerateRow{"3000000000", 400, 0, 0, "value out of range for key 'framerate'"},
        FramerateRow{"2147483648", 400, 0, 0, "value out of range for key 'framerate'"},
        FramerateRow{"true", 400, 0, 0, "[json.exception.type_error.302]"}));

// --- configuration bodies --------------------------------------------------------

struct ConfigRow {
    std::string body;
    int code;
    std::string message;  // prefix of the refusal text
};
void PrintTo(const ConfigRow& r, std::ostream* os) { *os << r.body; }

class ConfigBody : public ::testing::TestWithParam<ConfigRow> {};

// The codec is set to a value that no row contains, so finding it afterwards proves that the
// record was left alone.
TEST_P(ConfigBody, RefusedWithTheReadersText) {
    const auto& row = GetParam();
    JsonParser parser;
    OruConfig config;
    config.audio.codec = "sentinel";
    std::string body = row.body;
    const Error e = parser.ParseTo(body, config);
    EXPECT_EQ(e.code, row.code) << e.message;
    EXPECT_EQ(e.message.rfind(row.message, 0), 0u) << e.message;
    // The accepted row is exempt because it replaces the codec with "opus".
    if (row.code != 200) {
        EXPECT_EQ(config.audio.codec, "sentinel");
    }
}

// Defined before the rows that use it, since objects at namespace scope in one source file are
// initialized in the order they appear.
const std::string kNoFields = "Config doesn't even have audio or video fields";

// The rows go from outside to inside: broken syntax, valid JSON without both parts, parts of the
// wrong type or lacking a key, then bad values. In the row with the byte 0xff the parser names
// column 7 because six characters precede it. 4294967296 is one more than a 32-bit field holds.
// 1e20 is a valid double that the field cannot hold, whereas 1e400 is too large even for a double
// and is stopped by the library with its own message. The boolean row cuts off the closing brace
// to append one more key.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigBody,
    ::testing::Values(
        ConfigRow{"abc", 400, "[json.exception.parse_error.101]"}, ConfigRow{"", 400,
                  "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input"},
        ConfigRow{"{", 400, "[json.exception.parse_error.101]"},
        ConfigRow{R"({"a":1} x)", 400, "[json.exception.parse_error.101]"},
        ConfigRow{R"({"a":1} // c)", 400, "[json.exception.parse_error.101]"},
        ConfigRow{"[]", 400, kNoFields}, ConfigRow{"5", 400, kNoFields}, ConfigRow{"null", 400, kNoFields},
        ConfigRow{R"("x")", 400, kNoFields}, ConfigRow{"{}", 400, kNoFields},
        ConfigRow{R"({"audio":{}})", 400, kNoFields},
        ConfigRow{R"({"audio":5,"video":{}})", 400,
                  "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
        ConfigRow{R"({"audio":[],"video":{}})", 400, "[json.exception.type_error.305]"},
        ConfigRow{R"({"audio":null,"video":{}})", 400, "[json.exception.out_of_range.403] key 'bandwidth' not found"},
        ConfigRow{R"({"audio":{"bandwidth":"b","frameSize":20},"video":{}})", 400,
                  "[json.exception.out_of_range.403] key 'codec' not found"},
        ConfigRow{"{\"a\":\"\xff\"}", 400,
                  "[json.exception.parse_error.101] parse error at line 1, column 7: syntax error while parsing value - "
                  "invalid string: ill-formed UTF-8 byte"},
        ConfigRow{R"({"audio":{"bandwidth":"b","codec":"c","frameSize":20,"bitrateKbps":"64"},"video":{}})", 400,
                  "[json.exception.type_error.302] type must be number, but is string"},
        ConfigRow{R"({"audio":{"bandwidth":"b","codec":5,"frameSize":20},"video":{}})", 400,
                  "[json.exception.type_error.302] type must be string, but is number"},
        ConfigRow{configBody("{}").substr(0, configBody("{}").size() - 1) + R"(,"fixAudioNoiseAdobeIssue":"yes"})", 400,
                  "[json.exception.type_error.302] type must be boolean, but is string"},
        ConfigRow{R"({"audio":{"bandwidth":"b","codec":"c","frameSize":20,"bitrateKbps":-1},"video":{}})", 400,
                  "value out of range for key 'bitrateKbps'"},
        ConfigRow{R"({"audio":{"bandwidth":"b","codec":"c","frameSize":4294967296},"video":{}})", 400,
                  "value out of range for key 'frameSize'"},
        ConfigRow{configBody(R"({"bitrateKbps":1e20})"), 400, "value out of range for key 'bitrateKbps'"},
        ConfigRow{configBody(R"({"height":4294967296.0})"), 400, "value out of range for key 'height'"},
        ConfigRow{configBody(R"({"width":-1.0})"), 400, "value out of range for key 'width'"},
        ConfigRow{configBody(R"({"bitrateKbps":1e400})"), 400, "[json.exception.out_of_range.406]"},
        ConfigRow{configBody("{}"), 200, "Sucessfully Parsed!"}));

// An empty video object is enough, although leaving the video key out is refused. The expected
// numbers repeat the initial values in the record types, so changing a default there means
// changing it here.
TEST(ConfigDefaults, EmptyVideoTakesTheDefaultsOfANewRecord) {
    JsonParser parser;
    OruConfig config;
    std::string body = configBody("{}");
    ASSERT_EQ(parser.ParseTo(body, config).code, 200);
    EXPECT_EQ(config.audio.bitrateKbps, 64u);
    EXPECT_EQ(config.audio.bitrateType, "constrained-vbr");
    EXPECT_EQ(config.audio.type, "generic");
    EXPECT_EQ(config.audio.codec, "opus");
    EXPECT_EQ(config.video.bitrateKbps, 5000u);
    EXPECT_EQ(config.video.framerateNum, 30u);
    EXPECT_EQ(config.video.framerateDenom, 1u);
    EXPECT_EQ(config.video.height, 480u);
    EXPECT_EQ(config.video.width, 720u);
    EXPECT_FALSE(config.fixAudioNoiseAdobeIssue);
}

TEST(ConfigDefaults, DefaultsComeFromTheRecordHeldOnEntryAndNumbersAreCut) {
    JsonParser parser;
    OruConfig config;
    config.video.framerateNum = 60000;
    config.video.framerateDenom = 1001;
    config.audio.bitrateType = "cbr";
    std::string body = std::string(R"({"audio":{"bandwidth":"b","codec":"c","frameSize":10.9,"bitrateKbps":true},)") +
                       R"("video":{"height":1.9},"fixAudioNoiseAdobeIssue":true})";
    ASSERT_EQ(parser.ParseTo(body, config).code, 200);
    EXPECT_EQ(config.video.framerateNum, 60000u);
    EXPECT_EQ(config.video.framerateDenom, 1001u);
    EXPECT_EQ(config.audio.bitrateType, "cbr");
    EXPECT_EQ(config.audio.bitrateKbps, 1u);
    EXPECT_EQ(config.audio.frameSize, 10u);
    EXPECT_EQ(config.video.height, 1u);
    EXPECT_TRUE(config.fixAudioNoiseAdobeIssue);
}

// --- start bodies ----------------------------------------------------------------

struct StartRow {
    std::string body;
    int code;
    std::string message;  // prefix
    // Compared only in rows with code 200, as is the audio flag; refused rows fill in 0 and false.
    std::int64_t windowId;
    bool audio;
};
void PrintTo(const StartRow& r, std::ostream* os) { *os << r.body; }

class StartBody : public ::testing::TestWithParam<StartRow> {};

TEST_P(StartBody, Reads) {
    const auto& row = GetParam();
    JsonParser parser;
    OruStreamInformationWithId stream;
    // Marks the record before the read: a refusal must leave this text, and a success must replace
    // it.
    stream.roomId = "sentinel";
    std::string body = row.body;
    const Error e = parser.ParseTo(body, stream);
    ASSERT_EQ(e.code, row.code) << e.message;
    EXPECT_EQ(e.message.rfind(row.message, 0), 0u) << e.message;
    if (row.code == 200) {
        EXPECT_EQ(stream.windowId, row.windowId);
        EXPECT_EQ(stream.audioEnabled, row.audio);
        // Works for the whole table because every accepted row uses "r" as its roomId.
        EXPECT_EQ(stream.roomId, "r");
    } else {
        EXPECT_EQ(stream.roomId, "sentinel");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartBody,
    ::testing::Values(
        StartRow{R"({"roomId":"r","url":"rtmp://h/a","windowId":5})", 200, "Sucessfully Parsed!", 5, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":1.9,"audioEnabled":true})", 200, "Sucessfully Parsed!", 1, true},
        StartRow{R"({"roomId":"r","url":"u","windowId":-1})", 200, "Sucessfully Parsed!", -1, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":9223372036854775807})", 200, "Sucessfully Parsed!",
                 9223372036854775807LL, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":9223372036854775808})", 400,
                 "value out of range for key 'windowId'", 0, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":9223372036854775807.0})", 400,
                 "value out of range for key 'windowId'", 0, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":1e20})", 400, "value out of range for key 'windowId'", 0, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":true})", 400,
                 "[json.exception.type_error.302] type must be number, but is boolean", 0, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":"5"})", 400, "[json.exception.type_error.302]", 0, false},
        StartRow{R"({"roomId":"r","url":"u","windowId":5,"audioEnabled":"true"})", 400,
                 "[json.exception.type_error.302] type must be boolean", 0, false},
        StartRow{R"({"roomId":"r","url":"u"})", 400, "[json.exception.out_of_range.403] key 'windowId' not found", 0,
                 false},
        StartRow{R"({"url":"u","windowId":1})", 400, "[json.exception.out_of_range.403] key 'roomId' not found", 0, false},
        StartRow{R"({"roomId":"r","windowId":1})", 400, "[json.exception.out_of_range.403] key 'url' not found", 0, false},
        StartRow{"[]", 400, "[json.exception.type_error.305]", 0, false},
        StartRow{"null", 400, "[json.exception.out_of_range.403] key 'roomId' not found", 0, false}));

// --- query strings ---------------------------------------------------------------

struct QueryRow {
    std::string target;
    int code;
    std::string message;  // prefix
    // Expected ids in query order with repeats kept; empty for refusals and for queries that name
    // no window.
    std::vector<std::int64_t> ids;
};
void PrintTo(const QueryRow& r, std::ostream* os) { *os << r.target; }

class Query : public ::testing::TestWithParam<QueryRow> {};

TEST_P(Query, StatusRecordsPerWindowId) {
    const auto& row = GetParam();
    JsonParser parser;
    std::vector<OruStatus> out;
    std::string query = row.target;
    const Error e = parser.ParseTo(query, out);
    ASSERT_EQ(e.code, row.code) << e.message;
    EXPECT_EQ(e.message.rfind(row.message, 0), 0u) << e.message;
    std::vector<std::int64_t> ids;
    for (const auto& s : out) {
        ids.push_back(s.windowId);
        EXPECT_EQ(s.outputBitrateKbps, -1);
        EXPECT_TRUE(s.status.empty());
    }
    // Comparing whole vectors checks the count, the order and the repeats at once.
    EXPECT_EQ(ids, row.ids);
}

// A second test on the same fixture, so every row also runs against the preview record type. The
// message is left to the test above; this one proves that both readers take the same ids and codes
// from a query.
TEST_P(Query, StreamInformationsUseTheSameIds) {
    const auto& row = GetParam();
    JsonParser parser;
    std::vector<OruStreamInformationWithPreview> out;
    std::string query = row.target;
    ASSERT_EQ(parser.ParseTo(query, out).code, row.code);
    std::vector<std::int64_t> ids;
    for (const auto& s : out) ids.push_back(s.windowId);
    EXPECT_EQ(ids, row.ids);
}

// Numbers follow stoul: "12abc" stops at 12, "+5" is 5, and "-1" wraps to 18446744073709551615,
// which becomes -1 again in the signed id, just like the row that spells that number out. One
// digit string is too long for 64 bits and is refused. Nothing is percent-decoded, so "%31" does
// not count as 1. A trailing "&" is ignored, but an empty pair before another one is an error. A
// query without windowId succeeds with no records.
INSTANTIATE_TEST_SUITE_P(
    Rows, Query,
    ::testing::Values(QueryRow{"status", 200, "Sucessfully Parsed!", {}},
                      QueryRow{"status?x=1", 200, "Sucessfully Parsed!", {}},
                      QueryRow{"status?windowId=7", 200, "Sucessfully Parsed!", {7}},
                      QueryRow{"streamInformations?windowId=3&windowId=5", 200, "Sucessfully Parsed!", {3, 5}},
                      QueryRow{"status?windowId=3&windowId=3&windowId=1", 200, "Sucessfully Parsed!", {3, 3, 1}},
                      QueryRow{"status?windowId=-1", 200, "Sucessfully Parsed!", {-1}},
                      QueryRow{"status?windowId=12abc", 200, "Sucessfully Parsed!", {12}},
                      QueryRow{"status?windowId=+5", 200, "Sucessfully Parsed!", {5}},
                      QueryRow{"status?windowId=1&", 200, "Sucessfully Parsed!", {1}},
                      QueryRow{"status?windowId=4294967296", 200, "Sucessfully Parsed!", {4294967296LL}},
                      QueryRow{"status?windowId=3000000000", 200, "Sucessfully Parsed!", {3000000000LL}},
                      QueryRow{"status?windowId=18446744073709551615", 200, "Sucessfully Parsed!", {-1}},
                      QueryRow{"status?windowId=", 400, "stoul", {}},
                      QueryRow{"status?windowId=a", 400, "stoul", {}},
                      QueryRow{"status?windowId=abc", 400, "stoul", {}},
                      QueryRow{"status?=", 400, "stoul", {}},
                      QueryRow{"status?windowId=1&&x=2", 400, "stoul", {}},
                      QueryRow{"status?&windowId=1", 400, "stoul", {}},
                      QueryRow{"status?windowId=%31", 400, "stoul", {}},
                      QueryRow{"status?windowId=99999999999999999999", 400, "stoul", {}}));

// The text is changed in place: everything up to the first question mark is removed, and a later
// mark stays part of its value. The repeats of "a" are gathered in order even with another key
// between them, while windowId, seen once, stays a bare number.
TEST(QueryText, SerializeKeepsWhatFollowsTheFirstMarkAndRepeatsBecomeArrays) {
    std::string text = "previews?a=1?b&windowId=2&a=3&a=4";
    // "1?b" reads as 1
    const json value = serializeParamsAsInt(text);
    EXPECT_EQ(text, "a=1?b&windowId=2&a=3&a=4");
    EXPECT_EQ(value, json::parse(R"({"a":[1,3,4],"windowId":2})"));
    // With no key and value to read, the result is null and the text is not cut either.
    std::string none = "status?x";
    EXPECT_TRUE(serializeParamsAsInt(none).is_null());
    EXPECT_EQ(none, "status?x");
}

TEST(QueryText, PreviewsTakeMaximumDimensionsAndReplaceTheRecord) {
    JsonParser parser;
    OruPreviewsInformation info;
    // Three entries beforehand, so that a single one afterwards shows replacement rather than
    // appending.
    info.previews.resize(3);
    std::string query = "previews?windowId=4&maxWidth=320";
    ASSERT_EQ(parser.ParseTo(query, info).code, 200);
    ASSERT_EQ(info.previews.size(), 1u);
    EXPECT_EQ(info.previews[0].windowId, 4);
    EXPECT_EQ(info.maxDimensions.maxHeight, 0);
    EXPECT_EQ(info.maxDimensions.maxWidth, 320);

    // Reuses the filled record: the failed read must keep the one preview from the call before.
    std::string bad = "previews?windowId=x";
    EXPECT_EQ(parser.ParseTo(bad, info).code, 400);
    EXPECT_EQ(info.previews.size(), 1u);

    // A target without any query is valid and yields an empty list.
    OruPreviewsInformation plain;
    std::string bare = "previews";
    ASSERT_EQ(parser.ParseTo(bare, plain).code, 200);
    EXPECT_TRUE(plain.previews.empty());
}

// --- hardware description --------------------------------------------------------

TEST(Hardware, SixKeysRequiredNoDefaults) {
    JsonParser parser;
    OruPipelineStatisticsHardware hw;
    std::string text = R"({"operatingSystem":"Debian 12","processorName":"cpu","numberOfLogicalCores":8,)"
                       R"("processorArchitecture":"x86_64","nvidiaAvailable":false,"availableGPUs":["a","b"]})";
    ASSERT_EQ(parser.ParseTo(text, hw).code, 200);
    EXPECT_EQ(hw.numberOfLogicalCores, 8u);
    EXPECT_EQ(hw.availableGPUs, (std::vector<std::string>{"a", "b"}));
    // This text does contain operatingSystem, so still finding "Debian 12" below shows that
    // nothing is stored until every key has been read. The first key reported missing is
    // processorName.
    std::string missing = R"({"operatingSystem":"x"})";
    const Error e = parser.ParseTo(missing, hw);
    EXPECT_EQ(e.code, 400);
    EXPECT_EQ(e.message, "[json.exception.out_of_range.403] key 'processorName' not found");
    EXPECT_EQ(hw.operatingSystem, "Debian 12");
}

// --- writing ---------------------------------------------------------------------

TEST(Writing, KeysInByteOrderAndCompact) {
    JsonParser parser;
    OruStatus status;
    status.windowId = 7;
    status.roomId = "r";
    // nlohmann::json keeps object keys in a sorted map, so the output order does not follow the
    // order of the members. Reordering a struct leaves these strings unchanged; renaming a key
    // does not.
    EXPECT_EQ(parser.ConvertToSerializedString(std::vector<OruStatus>{status}),
              R"([{"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"r","status":"","url":"","windowId":7}])");
    // An empty list has to come out as an empty array, not as null, so that clients can iterate
    // over it.
    EXPECT_EQ(parser.ConvertToSerializedString(std::vector<OruPreview>{}), "[]");
    // A plain string becomes a bare JSON string with its quotes, not an object.
    EXPECT_EQ(parser.ConvertToSerializedString(std::string("1.3.0")), "\"1.3.0\"");
    OruPluginInformation info;
    info.version = "1.0";
    EXPECT_EQ(parser.ConvertToSerializedString(info),
              R"({"description":"","id":"","requirements":"","runner":"","version":"1.0"})");
    // The vector creates its element with the default constructor, which is where the windowId of
    // -1 comes from.
    EXPECT_EQ(parser.ConvertToSerializedString(std::vector<OruStreamInformationWithPreview>(1)),
              R"([{"audioEnabled":false,"image":"","label":"","roomId":"","url":"","windowId":-1}])");
}

// Writing has no result code: bad text leaves as an exception, and the caller has to be ready to
// catch it. This differs from reading, where ParseTo turns problems into code 400.
TEST(Writing, InvalidUtf8IsRefusedByTheWriter) {
    JsonParser parser;
    OruPreview preview;
    // The byte 0xFF cannot occur anywhere in valid UTF-8, so the writer stops at index 0.
    preview.label = "\xff";
    try {
        parser.ConvertToSerializedString(std::vector<OruPreview>{preview});
        // Reached only if the call above returned normally, which would otherwise let the test
        // pass without checking anything.
        FAIL() << "no exception";
    } catch (const json::type_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF", 0),
                  0u);
    }
}

TEST(Writing, DefaultStatisticsRecordGolden) {
    JsonParser parser;
    OruPipelineStatistics stats;
    // Filled on purpose: if the label ever reached the output, the comparison would fail, whereas
    // an empty one could be overlooked.
    stats.windowLabel = "never written";
    // A new record still writes every key, with empty strings, zeros and false where nothing was
    // set. Adding, renaming or dropping a statistics field therefore has to be repeated here, at
    // its sorted position within its object.
    const std::string golden =
        R"([{"audio":{"audioCapture":""},"hardware":{"availableGPUs":[],"numberOfLogicalCores":0,"nvidiaAvailable":false,)"
        R"("operatingSystem":"","processorArchitecture":"","processorName":""},"pluginConfig":{"bitrateKbps":0,)"
        R"("framerateDenom":0,"framerateNum":0,"pluginVersion":"","protocol":"","roomId":"","url":""},)"
        R"("queues":{"audio":{"buffersCaptureOut":"","buffersEncodingOut":""},"video":{"buffersCaptureOut":"",)"
        R"("buffersEncodingOut":""}},"rate":{"audio":{"dropped":"","in":"","out":""},"video":{"dropped":"",)"
        R"("duplicated":"","in":"","out":""}},"runningtime":{"audio":{"capture":"","encoding":"","encodingOut":""},)"
        R"("avDrift":"","pipeline":"","video":{"capture":"","encoding":"","encodingOut":""}},"status":{"avDrift":"",)"
        R"("bufferQueueOverflowing":"","framerateUnderrun":"","networkTooSlow":"","status":"","videoEncoderTooSlow":""},)"
        R"("streaming":{"bitrateKbps":"","totalKbytes":""},"video":{"videoCapture":"","videoCodecImplementation":"",)"
        R"("videoEncoding":"","videoInResolution":"","videoOutResolution":""}}])";
    EXPECT_EQ(parser.ConvertToSerializedString(std::vector<OruPipelineStatistics>{stats}), golden);
}

// The changed fields all differ from a new record, so a value lost on the way would come back as
// its default and break the comparison.
TEST(Writing, ConfigRoundTrips) {
    JsonParser parser;
    OruConfig config;
    config.audio.bandwidth = "wide";
    config.audio.codec = "aac";
    config.video.framerateNum = 30000;
    config.video.framerateDenom = 1001;
    config.fixAudioNoiseAdobeIssue = true;
    std::string text = json(config).dump();
    OruConfig back;
    ASSERT_EQ(parser.ParseTo(text, back).code, 200);
    EXPECT_EQ(json(back), json(config));
    // Checks the joined form by itself, since comparing the two records would also pass if both
    // wrote the rate in some other shape.
    EXPECT_EQ(json(back)["video"]["framerate"], "30000/1001");
}

}  // namespace
