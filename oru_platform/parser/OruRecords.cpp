/*
 * Maps the control interface's records to JSON objects and reads some of them back. Writers nest:
 * a record's to_json lets the library call the overloads of its parts, and lists go through one
 * shared array helper. Readers use at(), so a missing key throws, and numbers pass through helpers
 * that check the range before narrowing. A reader that throws may leave its target partly filled,
 * which is why JsonParser reads into a fresh record first. The key spellings are the wire format,
 * so a renamed key has to change in writer, reader and defaults together.
 */
#include "parser/OruRecords.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Returns the exception and leaves the throw to the caller. Its text names the key and becomes the
// message of a 400 result when reading happens under JsonParser::ParseTo.
std::out_of_range outOfRange(const char* key) {
    return std::out_of_range(std::string("value out of range for key '") + key + "'");
}

// Unsigned 32-bit member: a JSON boolean (1 or 0) or a number that, with its fraction
// cut off, lies in 0..4294967295. Any other JSON type raises the library's type error.
std::uint32_t readU32(const json& obj, const char* key) {
    const json& v = obj.at(key);
    if (v.is_boolean()) {
        return v.get<bool>() ? 1u : 0u;
    }
    // Comes before the integer test because the library counts unsigned numbers as integers too.
    // Parsed non-negative whole numbers are stored as unsigned.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::numeric_limits<std::uint32_t>::max()) throw outOfRange(key);
        return static_cast<std::uint32_t>(u);
    }
    // Parsed negative numbers arrive here and are refused; a non-negative value stored as signed
    // by code passes.
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < 0 || i > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) throw outOfRange(key);
        return static_cast<std::uint32_t>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The cast cuts towards zero, so -0.5 reads as 0 and 4294967295.9 as 4294967295, while
        // -1.0 and 4294967296.0 are refused. The negated form also refuses NaN, for which both
        // comparisons are false; casting such values would be undefined.
        if (!(d > -1.0 && d < 0x1p32)) throw outOfRange(key);
        return static_cast<std::uint32_t>(d);
    }
    return v.get<std::uint32_t>();  // type_error
}

// Signed 64-bit window id: a JSON number (never a boolean) that, with its fraction
// cut off, lies in the int64 range.
std::int64_t readWindowId(const json& obj, const char* key) {
    const json& v = obj.at(key);
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Ids above the signed maximum are refused here, unlike those in a query string, which
        // wrap: 9223372036854775808 throws.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw outOfRange(key);
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The lower bound is included because -2^63 is itself a valid int64, while 2^63 is one
        // past the largest. An id of 12.9 reads as 12.
        if (!(d >= -0x1p63 && d < 0x1p63)) throw outOfRange(key);
        return static_cast<std::int64_t>(d);
    }
    return v.get<std::int64_t>();  // type_error, booleans included
}

// One side of a frame rate: what std::stoi reads, in 0..2147483647.
std::uint32_t framePart(const std::string& text) {
    // Reads the leading number and ignores what follows, so "29.97" gives 29. Empty or non-numeric
    // text and numbers above 2147483647 throw.
    const int value = std::stoi(text);
    if (value < 0) throw outOfRange("framerate");
    return static_cast<std::uint32_t>(value);
}

void readFramerate(const json& obj, OruVideo& v) {
    const json& f = obj.at("framerate");
    if (f.is_number_unsigned()) {
        const auto u = f.get<std::uint64_t>();
        // Holds a JSON number to the signed 32-bit limit that std::stoi sets for the text form, so
        // 4000000000 is refused either way.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) throw outOfRange("framerate");
        v.framerateNum = static_cast<std::uint32_t>(u);
        // A plain number is a whole rate: 30 is stored as 30 over 1.
        v.framerateDenom = 1;
        return;
    }
    if (f.is_number_integer()) {
        const auto i = f.get<std::int64_t>();
        if (i < 0 || i > std::numeric_limits<std::int32_t>::max()) throw outOfRange("framerate");
        v.framerateNum = static_cast<std::uint32_t>(i);
        v.framerateDenom = 1;
        return;
    }
    const std::string text = f.get<std::string>();  // type_error for any other type
    // Splits at the first slash: "30000/1001" gives 30000 and 1001, and "60" without a slash gives
    // 60 over 1. In "30/" the second side is empty, so framePart throws.
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        v.framerateNum = framePart(text);
        v.framerateDenom = 1;
    } else {
        v.framerateNum = framePart(text.substr(0, slash));
        v.framerateDenom = framePart(text.substr(slash + 1));
    }
}

std::string framerateText(const OruVideo& v) {
    // A denominator of 1 is left out: 30 over 1 is written "30", 30000 over 1001 as "30000/1001".
    // readFramerate restores the same pair from both forms.
    if (v.framerateDenom == 1) return std::to_string(v.framerateNum);
    return std::to_string(v.framerateNum) + "/" + std::to_string(v.framerateDenom);
}

template <typename T>
void toArray(json& j, const std::vector<T>& v) {
    // Starts from an explicit array, so that an empty list is written as [] and not as null.
    j = json::array();
    for (const auto& item : v) {
        json element;
        to_json(element, item);
        j.push_back(std::move(element));
    }
}

}  // namespace

void to_json(json& j, const OruAudio& v) {
    j = json{{"bandwidth", v.bandwidth}, {"bitrateKbps", v.bitrateKbps}, {"bitrateType", v.bitrateType},
             {"codec", v.codec},         {"frameSize", v.frameSize},     {"type", v.type}};
}

void to_json(json& j, const OruVideo& v) {
    // The two frame rate members leave as the single text key "framerate", the form that the
    // reader accepts.
    j = json{{"bitrateKbps", v.bitrateKbps}, {"framerate", framerateText(v)}, {"height", v.height}, {"width", v.width}};
}

void to_json(json& j, const OruConfig& v) {
    // The nested records are converted by their own overloads above. The keys written are those
    // that from_json reads, so a configuration survives a round trip.
    j = json{{"audio", v.audio}, {"video", v.video}, {"fixAudioNoiseAdobeIssue", v.fixAudioNoiseAdobeIssue}};
}

void to_json(json& j, const OruStreamInformationWithPreview& v) {
    j = json{{"roomId", v.roomId},     {"url", v.url},     {"audioEnabled", v.audioEnabled},
             {"windowId", v.windowId}, {"image", v.image}, {"label", v.label}};
}

void to_json(json& j, const OruStatus& v) {
    // Shares its first four keys with the stream record, but carries bitrate and status where that
    // one has image and label.
    j = json{{"roomId", v.roomId},     {"url", v.url},
             {"audioEnabled", v.audioEnabled}, {"windowId", v.windowId},
             {"outputBitrateKbps", v.outputBitrateKbps}, {"status", v.status}};
}

void to_json(json& j, const OruPreview& v) {
    j = json{{"windowId", v.windowId}, {"image", v.image}, {"label", v.label}};
}

void to_json(json& j, const OruPluginInformation& v) {
    j = json{{"version", v.version},
             {"id", v.id},
             {"runner", v.runner},
             {"description", v.description},
             {"requirements", v.requirements}};
}

void to_json(json& j, const OruPipelineStatisticsStatus& v) {
    // This object sits under "status" in the full statistics, so its own status is found at
    // status.status.
    j = json{{"status", v.status},
             {"avDrift", v.avDrift},
             {"framerateUnderrun", v.framerateUnderrun},
             {"videoEncoderTooSlow", v.videoEncoderTooSlow},
             {"bufferQueueOverflowing", v.bufferQueueOverflowing},
             {"networkTooSlow", v.networkTooSlow}};
}

void to_json(json& j, const OruPipelineStatisticsRunningTimeVideo& v) {
    j = json{{"capture", v.capture}, {"encoding", v.encoding}, {"encodingOut", v.encodingOut}};
}

void to_json(json& j, const OruPipelineStatisticsRunningTimeAudio& v) {
    j = json{{"capture", v.capture}, {"encoding", v.encoding}, {"encodingOut", v.encodingOut}};
}

void to_json(json& j, const OruPipelineStatisticsRunningTime& v) {
    // avDrift is written here and in the status object too, each from its own member.
    j = json{{"pipeline", v.pipeline}, {"video", v.video}, {"audio", v.audio}, {"avDrift", v.avDrift}};
}

void to_json(json& j, const OruPipelineStatisticsVideo& v) {
    j = json{{"videoCapture", v.videoCapture},
             {"videoInResolution", v.videoInResolution},
             {"videoEncoding", v.videoEncoding},
             {"videoOutResolution", v.videoOutResolution},
             {"videoCodecImplementation", v.videoCodecImplementation}};
}

// The double braces matter: a list holding one key and value pair becomes an object, while single
// braces would give a two-element array.
void to_json(json& j, const OruPipelineStatisticsAudio& v) { j = json{{"audioCapture", v.audioCapture}}; }

void to_json(json& j, const OruPipelineStatisticsStreaming& v) {
    j = json{{"totalKbytes", v.totalKbytes}, {"bitrateKbps", v.bitrateKbps}};
}

void to_json(json& j, const OruPipelineStatisticsQueuesVideo& v) {
    // Video and audio use the same two key names; the enclosing queues object keeps them apart.
    j = json{{"buffersCaptureOut", v.buffersCaptureOut}, {"buffersEncodingOut", v.buffersEncodingOut}};
}

void to_json(json& j, const OruPipelineStatisticsQueuesAudio& v) {
    j = json{{"buffersCaptureOut", v.buffersCaptureOut}, {"buffersEncodingOut", v.buffersEncodingOut}};
}

void to_json(json& j, const OruPipelineStatisticsQueues& v) { j = json{{"video", v.video}, {"audio", v.audio}}; }

void to_json(json& j, const OruPipelineStatisticsRateVideo& v) {
    // The duplicated count exists for video alone; the audio object ends at dropped.
    j = json{{"in", v.in}, {"out", v.out}, {"dropped", v.dropped}, {"duplicated", v.duplicated}};
}

void to_json(json& j, const OruPipelineStatisticsRateAudio& v) {
    j = json{{"in", v.in}, {"out", v.out}, {"dropped", v.dropped}};
}

void to_json(json& j, const OruPipelineStatisticsRate& v) { j = json{{"video", v.video}, {"audio", v.audio}}; }

void to_json(json& j, const OruPipelineStatisticsHardware& v) {
    // Writes the same six keys that the hardware reader requires, so this output can be read back.
    j = json{{"operatingSystem", v.operatingSystem},
             {"processorName", v.processorName},
             {"numberOfLogicalCores", v.numberOfLogicalCores},
             {"processorArchitecture", v.processorArchitecture},
             {"nvidiaAvailable", v.nvidiaAvailable},
             {"availableGPUs", v.availableGPUs}};
}

void to_json(json& j, const OruPipelineStatisticsPluginConfig& v) {
    // Here the frame rate stays as two numbers, unlike the joined text of the video configuration.
    j = json{{"pluginVersion", v.pluginVersion}, {"protocol", v.protocol},         {"url", v.url},
             {"roomId", v.roomId},               {"framerateNum", v.framerateNum}, {"framerateDenom", v.framerateDenom},
             {"bitrateKbps", v.bitrateKbps}};
}

void to_json(json& j, const OruPipelineStatistics& v) {
    // Assembles the full report from the part writers above. The key "runningtime" is all lower
    // case, unlike "pluginConfig", and readers of the report depend on that spelling.
    j = json{{"status", v.status},       {"runningtime", v.runningtime}, {"video", v.video},
             {"audio", v.audio},         {"streaming", v.streaming},     {"queues", v.queues},
             {"rate", v.rate},           {"hardware", v.hardware},       {"pluginConfig", v.pluginConfig}};
}

// These overloads let callers convert a whole list in one call; the element type selects the
// record writer inside toArray.
void to_json(json& j, const std::vector<OruStreamInformationWithPreview>& v) { toArray(j, v); }
void to_json(json& j, const std::vector<OruStatus>& v) { toArray(j, v); }
void to_json(json& j, const std::vector<OruPreview>& v) { toArray(j, v); }
void to_json(json& j, const std::vector<OruPipelineStatistics>& v) { toArray(j, v); }

// Wraps the text in an object, so "1.0" becomes {"apiVersion":"1.0"}.
void to_json(json& j, const std::string& apiVersion) { j = json{{"apiVersion", apiVersion}}; }

void from_json(const json& j, OruAudio& v) {
    // Strings are read strictly: a number or null in the place of text raises a type error and is
    // not converted.
    v.bandwidth = j.at("bandwidth").get<std::string>();
    v.bitrateKbps = readU32(j, "bitrateKbps");
    v.bitrateType = j.at("bitrateType").get<std::string>();
    v.codec = j.at("codec").get<std::string>();
    v.frameSize = readU32(j, "frameSize");
    v.type = j.at("type").get<std::string>();
}

void from_json(const json& j, OruVideo& v) {
    v.bitrateKbps = readU32(j, "bitrateKbps");
    v.height = readU32(j, "height");
    v.width = readU32(j, "width");
    // Sets both the numerator and the denominator from the one "framerate" key.
    readFramerate(j, v);
}

void from_json(const json& j, OruConfig& v) {
    v.audio = j.at("audio").get<OruAudio>();
    v.video = j.at("video").get<OruVideo>();
    // The one optional key of this record: absent means false, while a present value that is not a
    // boolean raises a type error.
    v.fixAudioNoiseAdobeIssue = false;
    if (j.is_object() && j.contains("fixAudioNoiseAdobeIssue")) {
        v.fixAudioNoiseAdobeIssue = j.at("fixAudioNoiseAdobeIssue").get<bool>();
    }
}

void from_json(const json& j, OruStreamInformationWithId& v) {
    v.roomId = j.at("roomId").get<std::string>();
    v.url = j.at("url").get<std::string>();
    // Goes through the checked reader, so a boolean or an id outside the signed range is refused
    // before it can select a window.
    v.windowId = readWindowId(j, "windowId");
    v.audioEnabled = j.at("audioEnabled").get<bool>();
}

void from_json(const json& j, OruPreviewsInformation& v) {
    v.maxDimensions.maxHeight = j.at("maxHeight").get<std::int32_t>();
    v.maxDimensions.maxWidth = j.at("maxWidth").get<std::int32_t>();
    // The window ids are not read here. JsonParser adds them from the query afterwards, so the
    // list has to start empty.
    v.previews.clear();
}

void from_json(const json& j, OruPipelineStatisticsHardware& v) {
    v.operatingSystem = j.at("operatingSystem").get<std::string>();
    v.processorName = j.at("processorName").get<std::string>();
    v.numberOfLogicalCores = readU32(j, "numberOfLogicalCores");
    v.processorArchitecture = j.at("processorArchitecture").get<std::string>();
    v.nvidiaAvailable = j.at("nvidiaAvailable").get<bool>();
    // An empty list is accepted, but the key must be present and each entry must be a string.
    v.availableGPUs = j.at("availableGPUs").get<std::vector<std::string>>();
}

void from_json(const json& j, OruPipelineStatisticsPluginConfig& v) {
    v.pluginVersion = j.at("pluginVersion").get<std::string>();
    v.protocol = j.at("protocol").get<std::string>();
    v.url = j.at("url").get<std::string>();
    v.roomId = j.at("roomId").get<std::string>();
    // Both sides of the rate are required as separate numbers, each in the unsigned 32-bit range;
    // a text such as "30/1" is refused.
    v.framerateNum = readU32(j, "framerateNum");
    v.framerateDenom = readU32(j, "framerateDenom");
    v.bitrateKbps = readU32(j, "bitrateKbps");
}
