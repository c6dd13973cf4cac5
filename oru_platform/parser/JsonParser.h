#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parser/Error.h"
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

    std::string ConvertToSerializedString(const std::vector<OruStreamInformationWithPreview>& value);
    std::string ConvertToSerializedString(const std::vector<OruStatus>& value);
    std::string ConvertToSerializedString(const std::vector<OruPreview>& value);
    std::string ConvertToSerializedString(const std::vector<OruPipelineStatistics>& value);
    std::string ConvertToSerializedString(const OruPluginInformation& value);
    std::string ConvertToSerializedString(const std::string& value);

    void checkDefaultParams(nlohmann::json& value, OruConfig& defaults);
    void checkDefaultParams(nlohmann::json& value, OruStreamInformationWithId& defaults);
    void checkDefaultParams(nlohmann::json& value, OruMaxDimensions& defaults);

    // Publishes the server's port in the port preference file (PortPreference.cpp).
    void writePortPreference(std::string hostApplication, int port);
};
