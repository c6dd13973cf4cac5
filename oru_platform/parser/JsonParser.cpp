#include "parser/JsonParser.h"

#include <cstdint>
#include <stdexcept>

using nlohmann::json;

namespace {

// Kept with its spelling: the companion application matches this text.
const char* const kParsed = "Sucessfully Parsed!";

// A key is absent when the value is not an object or does not hold it. Adding a key
// to null makes an object; to any other non-object the library raises its type error.
bool absent(const json& value, const char* key) { return !value.is_object() || !value.contains(key); }

// The window ids of a parsed query, in query order: the unsigned number wraps into
// the signed 64-bit id, so "-1" comes back as -1.
std::vector<std::int64_t> windowIds(const json& query) {
  std::vector<std::int64_t> ids;
  if (!query.is_object() || !query.contains("windowId")) return ids;
  const json& v = query.at("windowId");
  if (v.is_array()) {
    for (const auto& id : v) ids.push_back(static_cast<std::int64_t>(id.get<std::uint64_t>()));
  } else {
    ids.push_back(static_cast<std::int64_t>(v.get<std::uint64_t>()));
  }
  return ids;
}

// `records` with one more record for each window id of the parsed query, in query order.
template <typename Record>
std::vector<Record> withWindowIds(const json& query, std::vector<Record> records) {
  for (const auto id : windowIds(query)) {
    Record record;
    record.windowId = id;
    records.push_back(std::move(record));
  }
  return records;
}

// Runs one parse: `parse` makes the whole new record, which replaces `out` only when
// nothing failed; any failure is the client's (400) and leaves `out` as it was.
template <typename Record, typename Parse>
Error parseInto(Record& out, Parse parse) {
  try {
    Record fresh = parse();
    out = std::move(fresh);
  } catch (const std::exception& e) {
    return Error(400, e.what());
  }
  return Error(200, kParsed);
}

}  // namespace

json serializeParamsAsInt(std::string& query) {
  if (query.find('=') == std::string::npos) return json();
  const auto mark = query.find('?');
  if (mark != std::string::npos) query = query.substr(mark + 1);

  json result = json::object();
  std::size_t start = 0;
  while (start < query.size()) {
    const auto amp = query.find('&', start);
    const std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const auto eq = part.find('=');
    const std::string key = part.substr(0, eq);
    const std::string text = eq == std::string::npos ? std::string() : part.substr(eq + 1);
    const json number = static_cast<std::uint64_t>(std::stoul(text, nullptr, 10));
    if (!result.contains(key)) {
      result[key] = number;
    } else {
      json& stored = result[key];
      if (!stored.is_array()) stored = json::array({stored});
      stored.push_back(number);
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return result;
}

Error JsonParser::ParseTo(std::string& query, std::vector<OruStreamInformationWithPreview>& out) {
  return parseInto(out, [&] { return withWindowIds(serializeParamsAsInt(query), out); });
}

Error JsonParser::ParseTo(std::string& query, std::vector<OruStatus>& out) {
  return parseInto(out, [&] { return withWindowIds(serializeParamsAsInt(query), out); });
}

Error JsonParser::ParseTo(std::string& query, OruPreviewsInformation& info) {
  return parseInto(info, [&] {
    json value = serializeParamsAsInt(query);
    checkDefaultParams(value, info.maxDimensions);
    OruPreviewsInformation fresh = value.get<OruPreviewsInformation>();
    fresh.previews = withWindowIds(value, std::move(fresh.previews));
    return fresh;
  });
}

Error JsonParser::ParseTo(std::string& body, OruConfig& config) {
  return parseInto(config, [&] {
    json value = json::parse(body, nullptr, true, false);
    checkDefaultParams(value, config);
    return value.get<OruConfig>();
  });
}

Error JsonParser::ParseTo(std::string& body, OruStreamInformationWithId& stream) {
  return parseInto(stream, [&] {
    json value = json::parse(body, nullptr, true, false);
    checkDefaultParams(value, stream);
    return value.get<OruStreamInformationWithId>();
  });
}

Error JsonParser::ParseTo(std::string& text, OruPipelineStatisticsHardware& hardware) {
  return parseInto(hardware,
                   [&] { return json::parse(text, nullptr, true, false).get<OruPipelineStatisticsHardware>(); });
}

void JsonParser::checkDefaultParams(json& value, OruConfig& defaults) {
  if (!value.is_object() || !value.contains("audio") || !value.contains("video")) {
    throw std::runtime_error("Config doesn't even have audio or video fields");
  }
  json& audio = value["audio"];
  if (absent(audio, "bitrateKbps")) audio["bitrateKbps"] = defaults.audio.bitrateKbps;
  if (absent(audio, "bitrateType")) audio["bitrateType"] = defaults.audio.bitrateType;
  if (absent(audio, "type")) audio["type"] = defaults.audio.type;
  json& video = value["video"];
  if (absent(video, "bitrateKbps")) video["bitrateKbps"] = defaults.video.bitrateKbps;
  if (absent(video, "framerate")) {
    video["framerate"] =
        std::to_string(defaults.video.framerateNum) + "/" + std::to_string(defaults.video.framerateDenom);
  }
  if (absent(video, "height")) video["height"] = defaults.video.height;
  if (absent(video, "width")) video["width"] = defaults.video.width;
}

void JsonParser::checkDefaultParams(json& value, OruStreamInformationWithId& defaults) {
  if (absent(value, "audioEnabled")) value["audioEnabled"] = defaults.audioEnabled;
}

void JsonParser::checkDefaultParams(json& value, OruMaxDimensions& defaults) {
  if (absent(value, "maxHeight")) value["maxHeight"] = defaults.maxHeight;
  if (absent(value, "maxWidth")) value["maxWidth"] = defaults.maxWidth;
}
