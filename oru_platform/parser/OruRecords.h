/*
 * Declares plain value records for the control interface and the conversion functions that
 * nlohmann::json calls to turn them into JSON and back. The library finds the overloads by
 * argument-dependent lookup on the record type, so they have to stay in the same namespace as the
 * records. Large records are built by nesting small ones, and the JSON nests the same way. A type
 * with only a to_json overload is output, and one with only from_json is input. Initial values
 * matter to callers, because they show through wherever a request leaves a key out.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Records of the control interface and their JSON forms.

// Base ports of the control server, by host application.
enum OruDefaultPort : unsigned short {
    // The bases stand ten apart, so the ports 52001 to 52010 can be counted up from the first
    // without reaching the next host's base.
    OruDefaultPortAdobePremierePro = 52001,
    OruDefaultPortAdobeAfterEffects = 52011,
    OruDefaultPortAvidMediaComposer = 52021,
};

// A config body must supply bandwidth and codec. When bitrateKbps, bitrateType and type are
// absent, a new record comes out with the values given here.
struct OruAudio {
    std::string bandwidth;
    std::uint32_t bitrateKbps = 64;
    std::string bitrateType = "constrained-vbr";
    std::string codec;
    std::uint32_t frameSize = 20;
    std::string type = "generic";
};

struct OruVideo {
    std::uint32_t bitrateKbps = 5000;
    // The rate is a fraction so that 30000/1001 stays exact. In JSON both members share the one
    // key "framerate", written as "30000/1001", or just "25" when the denominator is 1.
    std::uint32_t framerateNum = 30;
    std::uint32_t framerateDenom = 1;
    std::uint32_t height = 480;
    std::uint32_t width = 720;
};

// A body is accepted only with both an audio and a video key, though the video object may be
// empty.
struct OruConfig {
    OruAudio audio;
    OruVideo video;
    bool fixAudioNoiseAdobeIssue = false;
};

struct OruStreamInformation {
    std::string roomId;
    std::string url;
    bool audioEnabled = false;
    // Because 0 already names a real source, it cannot also mean "no window"; records that need
    // such a mark use -1.
    std::int64_t windowId = 0;  // 0 is the host's playback
};

// Adds no data. The separate type gives the start request its own from_json overload without
// offering it to the other records derived from the same base.
struct OruStreamInformationWithId : OruStreamInformation {};

struct OruStreamInformationWithPreview : OruStreamInformation {
    // The base initializes windowId to 0, and a derived class cannot replace that initializer, so
    // the value is assigned in the body.
    OruStreamInformationWithPreview() { windowId = -1; }
    std::string image;
    std::string label;
};

struct OruStatus : OruStreamInformation {
    // Signed so that -1 can stand in a record nobody has filled in yet; records created from a
    // status query start this way.
    std::int64_t outputBitrateKbps = -1;
    std::string status;
};

struct OruPreview {
    std::int64_t windowId = -1;
    std::string image;
    std::string label;
};

// A limit that the query does not name stays 0: "previews?windowId=4&maxWidth=320" gives maxWidth
// 320 and maxHeight 0.
struct OruMaxDimensions {
    std::int32_t maxHeight = 0;
    std::int32_t maxWidth = 0;
};

// A successful read replaces the list instead of adding to it, and a refused one leaves both
// members as they were.
struct OruPreviewsInformation {
    std::vector<OruPreview> previews;
    OruMaxDimensions maxDimensions;
};

struct OruPluginInformation {
    std::string version;
    std::string id;
    std::string runner;
    std::string description;
    std::string requirements;
};

// The values are text, so whoever fills them in does the formatting first. A field left empty is
// still written, as an empty string.
struct OruPipelineStatisticsStatus {
    std::string status;
    std::string avDrift;
    std::string framerateUnderrun;
    std::string videoEncoderTooSlow;
    std::string bufferQueueOverflowing;
    std::string networkTooSlow;
};

struct OruPipelineStatisticsRunningTimeVideo {
    std::string capture;
    std::string encoding;
    std::string encodingOut;
};

struct OruPipelineStatisticsRunningTimeAudio {
    std::string capture;
    std::string encoding;
    std::string encodingOut;
};

struct OruPipelineStatisticsRunningTime {
    std::string pipeline;
    OruPipelineStatisticsRunningTimeVideo video;
    OruPipelineStatisticsRunningTimeAudio audio;
    // Separate from the avDrift in the status record; the two end up under different parent keys.
    std::string avDrift;
};

struct OruPipelineStatisticsVideo {
    std::string videoCapture;
    std::string videoInResolution;
    std::string videoEncoding;
    std::string videoOutResolution;
    std::string videoCodecImplementation;
};

struct OruPipelineStatisticsAudio {
    std::string audioCapture;
};

struct OruPipelineStatisticsStreaming {
    std::string totalKbytes;
    std::string bitrateKbps;
};

struct OruPipelineStatisticsQueuesVideo {
    std::string buffersCaptureOut;
    std::string buffersEncodingOut;
};

struct OruPipelineStatisticsQueuesAudio {
    std::string buffersCaptureOut;
    std::string buffersEncodingOut;
};

struct OruPipelineStatisticsQueues {
    OruPipelineStatisticsQueuesVideo video;
    OruPipelineStatisticsQueuesAudio audio;
};

// Has a duplicated count that the audio record lacks, so the two JSON objects have different key
// sets.
struct OruPipelineStatisticsRateVideo {
    std::string in;
    std::string out;
    std::string dropped;
    std::string duplicated;
};

struct OruPipelineStatisticsRateAudio {
    std::string in;
    std::string out;
    std::string dropped;
};

struct OruPipelineStatisticsRate {
    OruPipelineStatisticsRateVideo video;
    OruPipelineStatisticsRateAudio audio;
};

// Read as well as written: it can be filled from a JSON text and then sent out inside the
// statistics.
struct OruPipelineStatisticsHardware {
    std::string operatingSystem;
    std::string processorName;
    std::uint32_t numberOfLogicalCores = 0;
    std::string processorArchitecture;
    bool nvidiaAvailable = false;
    std::vector<std::string> availableGPUs;
};

struct OruPipelineStatisticsPluginConfig {
    std::string pluginVersion;
    std::string protocol;
    std::string url;
    std::string roomId;
    // Unlike OruVideo, this pair starts at 0/0 and is written as two separate numbers, so check
    // the denominator before dividing.
    std::uint32_t framerateNum = 0;
    std::uint32_t framerateDenom = 0;
    std::uint32_t bitrateKbps = 0;
};

struct OruPipelineStatistics {
    std::string windowLabel;  // names the stream for the host; never written to JSON
    OruPipelineStatisticsStatus status;
    OruPipelineStatisticsRunningTime runningtime;
    OruPipelineStatisticsVideo video;
    OruPipelineStatisticsAudio audio;
    OruPipelineStatisticsStreaming streaming;
    OruPipelineStatisticsQueues queues;
    OruPipelineStatisticsRate rate;
    OruPipelineStatisticsHardware hardware;
    OruPipelineStatisticsPluginConfig pluginConfig;
};

using json = nlohmann::json;

void to_json(json& j, const OruAudio& v);
void to_json(json& j, const OruVideo& v);
void to_json(json& j, const OruConfig& v);
void to_json(json& j, const OruStreamInformationWithPreview& v);
void to_json(json& j, const OruStatus& v);
void to_json(json& j, const OruPreview& v);
void to_json(json& j, const OruPluginInformation& v);
void to_json(json& j, const OruPipelineStatisticsStatus& v);
void to_json(json& j, const OruPipelineStatisticsRunningTimeVideo& v);
void to_json(json& j, const OruPipelineStatisticsRunningTimeAudio& v);
void to_json(json& j, const OruPipelineStatisticsRunningTime& v);
void to_json(json& j, const OruPipelineStatisticsVideo& v);
void to_json(json& j, const OruPipelineStatisticsAudio& v);
void to_json(json& j, const OruPipelineStatisticsStreaming& v);
void to_json(json& j, const OruPipelineStatisticsQueuesVideo& v);
void to_json(json& j, const OruPipelineStatisticsQueuesAudio& v);
void to_json(json& j, const OruPipelineStatisticsQueues& v);
void to_json(json& j, const OruPipelineStatisticsRateVideo& v);
void to_json(json& j, const OruPipelineStatisticsRateAudio& v);
void to_json(json& j, const OruPipelineStatisticsRate& v);
void to_json(json& j, const OruPipelineStatisticsHardware& v);
void to_json(json& j, const OruPipelineStatisticsPluginConfig& v);
void to_json(json& j, const OruPipelineStatistics& v);
// These overloads are not templates, so they win over the library's generic array conversion for
// the same vector types.
void to_json(json& j, const std::vector<OruStreamInformationWithPreview>& v);
void to_json(json& j, const std::vector<OruStatus>& v);
void to_json(json& j, const std::vector<OruPreview>& v);
void to_json(json& j, const std::vector<OruPipelineStatistics>& v);
// The version object; the apiVersion route writes a bare JSON string instead.
void to_json(json& j, const std::string& apiVersion);

// In the config readers the record passed in supplies the values for absent optional keys: one
// holding 60000/1001 keeps that rate if the body has no framerate.
void from_json(const json& j, OruAudio& v);
void from_json(const json& j, OruVideo& v);
void from_json(const json& j, OruConfig& v);
void from_json(const json& j, OruStreamInformationWithId& v);
void from_json(const json& j, OruPreviewsInformation& v);
void from_json(const json& j, OruPipelineStatisticsHardware& v);
void from_json(const json& j, OruPipelineStatisticsPluginConfig& v);
