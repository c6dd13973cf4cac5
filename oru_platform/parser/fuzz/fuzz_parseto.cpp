// libFuzzer target: the first byte picks one reader of JsonParser, the rest is its text.
// Checks the contract of every reader: a 200 result reads back what it wrote, a 400
// result leaves the caller's record untouched and carries a message that the error
// document can hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parser/JsonParser.h"

using nlohmann::json;

namespace {

// Aborting is what makes libFuzzer report the input as a crash and keep it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_parseto: %s\n", what);
    std::abort();
}

// A plain function, not assert, so the checks stay active in builds that define NDEBUG.
void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

void checkResult(const Error& e) {
    if (e.code == 200) {
        // Compared letter by letter, so this text has to match the reader's string exactly as it
        // is spelled there.
        check(e.message == "Sucessfully Parsed!", "200 without the success text");
        return;
    }
    check(e.code == 400, "code neither 200 nor 400");
    check(!e.message.empty(), "400 without a message");
    // the connection writes the message into its error document this way
    const std::string message = json(e.message).dump(-1, ' ', false, json::error_handler_t::replace);
    // The dumped message already has its quotes and escapes, so none are added around it. Invalid
    // UTF-8 in it has become the replacement character instead of raising an exception.
    const std::string document = "{\r\n\"error\": {\r\n \"code\":\"400\",\r\n \"message\": " + message + "\r\n }\r\n}\r\n";
    check(json::parse(document).at("error").at("code") == "400", "error document does not parse");
}

// Every field differs from its initial value in OruConfig, for example 77 instead of 64 for the
// audio bitrate, so a refusal that reset the record to defaults would be noticed as well as one
// that half filled it.
OruConfig configSentinel() {
    OruConfig c;
    c.audio.bandwidth = "sentinel-bandwidth";
    c.audio.bitrateKbps = 77;
    c.audio.bitrateType = "sentinel-type";
    c.audio.codec = "sentinel-codec";
    c.audio.frameSize = 33;
    c.audio.type = "sentinel";
    c.video.bitrateKbps = 1234;
    c.video.framerateNum = 24000;
    c.video.framerateDenom = 1001;
    c.video.height = 111;
    c.video.width = 222;
    c.fixAudioNoiseAdobeIssue = true;
    return c;
}

OruStreamInformationWithId startSentinel() {
    OruStreamInformationWithId s;
    s.roomId = "sentinel-room";
    s.url = "sentinel-url";
    s.audioEnabled = true;
    s.windowId = 424242;
    return s;
}

OruPipelineStatisticsHardware hardwareSentinel() {
    OruPipelineStatisticsHardware h;
    h.operatingSystem = "sentinel-os";
    h.processorName = "sentinel-cpu";
    h.numberOfLogicalCores = 99;
    h.processorArchitecture = "sentinel-arch";
    h.nvidiaAvailable = true;
    h.availableGPUs = {"sentinel-gpu"};
    return h;
}

// The records header declares no to_json for this type, so the keys are spelled out here and must
// match the ones its reader expects.
json startJson(const OruStreamInformationWithId& s) {
    return json{{"roomId", s.roomId}, {"url", s.url}, {"audioEnabled", s.audioEnabled}, {"windowId", s.windowId}};
}

bool sameStart(const OruStreamInformationWithId& a, const OruStreamInformationWithId& b) {
    return a.roomId == b.roomId && a.url == b.url && a.audioEnabled == b.audioEnabled && a.windowId == b.windowId;
}

// Records are compared through their JSON form, which covers every config field that is written
// without a hand-made comparison.
void fuzzConfig(JsonParser& parser, std::string& text) {
    OruConfig config = configSentinel();
    const Error e = parser.ParseTo(text, config);
    checkResult(e);
    if (e.code != 200) {
        check(json(config) == json(configSentinel()), "refused config changed the record");
        return;
    }
    std::string written = json(config).dump();
    // Starts from the sentinel, not from config, so a key the writer dropped would leave a
    // sentinel value behind and show up as a difference.
    OruConfig back = configSentinel();
    check(parser.ParseTo(written, back).code == 200, "written config does not read back");
    check(json(back) == json(config), "config does not round-trip");
}

// Follows the same path as fuzzConfig, but compares field by field because this record has no JSON
// writer of its own.
void fuzzStart(JsonParser& parser, std::string& text) {
    OruStreamInformationWithId stream = startSentinel();
    const Error e = parser.ParseTo(text, stream);
    checkResult(e);
    if (e.code != 200) {
        check(sameStart(stream, startSentinel()), "refused start changed the record");
        return;
    }
    std::string written = startJson(stream).dump();
    OruStreamInformationWithId back = startSentinel();
    check(parser.ParseTo(written, back).code == 200, "written start does not read back");
    check(sameStart(back, stream), "start does not round-trip");
}

// The sentinel's one-element GPU list also shows whether a refused text cleared or extended the
// vector.
void fuzzHardware(JsonParser& parser, std::string& text) {
    OruPipelineStatisticsHardware hardware = hardwareSentinel();
    const Error e = parser.ParseTo(text, hardware);
    checkResult(e);
    if (e.code != 200) {
        check(json(hardware) == json(hardwareSentinel()), "refused hardware changed the record");
        return;
    }
    std::string written = json(hardware).dump();
    OruPipelineStatisticsHardware back = hardwareSentinel();
    check(parser.ParseTo(written, back).code == 200, "written hardware does not read back");
    check(json(back) == json(hardware), "hardware does not round-trip");
}

// The vector starts with one marked record because this reader appends: the mark must survive both
// outcomes. The closing serialization is a check too, since an exception from it would end the
// run.
void fuzzStreamInformations(JsonParser& parser, std::string& text) {
    std::vector<OruStreamInformationWithPreview> out(1);
    out[0].label = "sentinel";
    const Error e = parser.ParseTo(text, out);
    checkResult(e);
    check(!out.empty() && out[0].label == "sentinel", "earlier record touched");
    if (e.code != 200) check(out.size() == 1, "refused query added records");
    // Index 0 is the marked record. windowId is not compared because it comes from the query.
    for (std::size_t i = 1; i < out.size(); ++i) {
        check(out[i].roomId.empty() && out[i].url.empty() && !out[i].audioEnabled && out[i].image.empty() &&
                  out[i].label.empty(),
              "stream record not at its new values");
    }
    (void)parser.ConvertToSerializedString(out);
}

// Starts empty, so any record present after a refusal was added by the failed call.
void fuzzStatus(JsonParser& parser, std::string& text) {
    std::vector<OruStatus> out;
    const Error e = parser.ParseTo(text, out);
    checkResult(e);
    if (e.code != 200) check(out.empty(), "refused query added records");
    for (const auto& s : out) {
        check(s.outputBitrateKbps == -1 && s.status.empty() && s.roomId.empty() && s.url.empty() && !s.audioEnabled,
              "status record not at its new values");
    }
    (void)parser.ConvertToSerializedString(out);
}

// Two previews and the limits 7 and 9 are set beforehand so that a refusal can be told from a
// reset, which would give no previews and zeros.
void fuzzPreviews(JsonParser& parser, std::string& text) {
    OruPreviewsInformation info;
    info.maxDimensions.maxHeight = 7;
    info.maxDimensions.maxWidth = 9;
    info.previews.resize(2);
    const Error e = parser.ParseTo(text, info);
    checkResult(e);
    if (e.code != 200) {
        check(info.previews.size() == 2 && info.maxDimensions.maxHeight == 7 && info.maxDimensions.maxWidth == 9,
              "refused previews query changed the record");
        return;
    }
    for (const auto& p : info.previews) check(p.image.empty() && p.label.empty(), "preview not at its new values");
    (void)parser.ConvertToSerializedString(info.previews);
}

// Calls the query splitter without ParseTo around it. The two caught types are its accepted ways
// to refuse a number; any other exception escapes and counts as a finding.
void fuzzQuery(std::string& text) {
    json value;
    try {
        value = serializeParamsAsInt(text);
    } catch (const std::invalid_argument&) {
        return;
    } catch (const std::out_of_range&) {
        return;
    }
    // Null is the valid answer for a target without a key and value, such as "status?x".
    if (value.is_null()) return;
    check(value.is_object(), "query result neither null nor an object");
    for (const auto& item : value.items()) {
        const json& v = item.value();
        if (v.is_array()) {
            // A key seen once holds a bare number and becomes an array only on its second
            // appearance, so a shorter array would be wrong.
            check(v.size() >= 2, "repeated key with fewer than two numbers");
            for (const auto& n : v) check(n.is_number_unsigned(), "query array holds a non-number");
        } else {
            // Holds for negative input too: "-1" wraps to the largest unsigned value instead of
            // being stored as a negative number.
            check(v.is_number_unsigned(), "query value is no unsigned number");
        }
    }
    (void)value.dump(-1, ' ', false, json::error_handler_t::replace);  // keys are raw query bytes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // There is no first byte to choose a reader with. An input of one byte is fine and gives that
    // reader an empty text.
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Built anew for each input so that a crash can be reproduced from that input alone.
    JsonParser parser;
    // Only the remainder counts, so bytes 0, 7 and 14 all pick the config reader. Remainder 6
    // reaches the default branch.
    switch (data[0] % 7) {
        case 0: fuzzConfig(parser, text); break;
        case 1: fuzzStart(parser, text); break;
        case 2: fuzzHardware(parser, text); break;
        case 3: fuzzStreamInformations(parser, text); break;
        case 4: fuzzStatus(parser, text); break;
        case 5: fuzzPreviews(parser, text); break;
        default: fuzzQuery(text); break;
    }
    return 0;
}
