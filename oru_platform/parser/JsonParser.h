#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Error.h"
#include "parser/OruRecords.h"

// Turns a URL query string into a JSON object of unsigned numbers (a repeated key
// becomes an array in query order); null when the text holds no "=".
nlohmann::json serializeParamsAsInt(std::string& query);

// Stateless reader and writer of the control interface's records.
class JsonParser {
 public:
  Error ParseTo(std::string& query, std::vector<OruStreamInformationWithPreview>& out);
  Error ParseTo(std::string& query, std::vector<OruStatus>& out);
  Error ParseTo(std::string& query, OruPreviewsInformation& info);
  Error ParseTo(std::string& body, OruConfig& config);
  Error ParseTo(std::string& body, OruStreamInformationWithId& stream);
  Error ParseTo(std::string& text, OruPipelineStatisticsHardware& hardware);

  // A record, a list of records or a text as compact JSON.
  template <typename Value>
  std::string ConvertToSerializedString(const Value& value) {
    return nlohmann::json(value).dump();
  }

  void checkDefaultParams(nlohmann::json& value, OruConfig& defaults);
  void checkDefaultParams(nlohmann::json& value, OruStreamInformationWithId& defaults);
  void checkDefaultParams(nlohmann::json& value, OruMaxDimensions& defaults);

  // Publishes the server's port in the port preference file (PortPreference.cpp).
  void writePortPreference(std::string hostApplication, int port);
};
