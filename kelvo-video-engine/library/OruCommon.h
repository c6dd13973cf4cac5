#pragma once
// The engine's common declarations: the status table of termination codes shared by every
// source file of the engine and of the host plug-in, and the export marker of the
// functions the library offers under plain symbol names.

#include <cstdint>
#include <map>
#include <string>

#if defined(_WIN32)
#define ORU_EXPORT __declspec(dllexport)
#else
#define ORU_EXPORT __attribute__((visibility("default")))
#endif

namespace qarn::oru {

// Why a pipeline ended. Set on the pipeline, never cleared except at construction.
enum eOruStatus : int32_t {
  eOruStatusNoError = 0,
  eOruStatusStartFailed = 1,
  eOruStatusParseFailed = 2,
  eOruStatusConfigurationError = 3,
  eOruStatusStreamingError = 100,
  eOruStatusInvalidStreamingUrl = 101,
  eOruStatusStreamingConnectionFailed = 102,
  eOruStatusEndOfStream = 103,
  eOruStatusInvalidSnapshotUrl = 104,
  eOruStatusCaptureError = 200,
  eOruStatusInvalidScreenIndex = 201,
};

// The texts keep their exact spelling ("occured"): peers compare them as they stand.
inline const std::map<eOruStatus, std::string> oruStatusTerminationMessages = {
    {eOruStatusNoError, "No error was reported"},
    {eOruStatusStartFailed, "Failed to start the pipeline"},
    {eOruStatusParseFailed, "Failed to parse the pipeline configuration"},
    {eOruStatusConfigurationError, "An error occured while configuring the pipeline"},
    {eOruStatusStreamingError, "An error occured during streaming"},
    {eOruStatusInvalidStreamingUrl, "Invalid streaming URL"},
    {eOruStatusStreamingConnectionFailed, "Failed to connect to the streaming server"},
    {eOruStatusEndOfStream, "Got an End-of-stream signal"},
    {eOruStatusInvalidSnapshotUrl, "Invalid snapshot URL"},
    {eOruStatusCaptureError, "An error occured during capture"},
    {eOruStatusInvalidScreenIndex, "An invalid screen index was provided"},
};

inline const std::string defaultOruStatusMessage = "Unknown status";

// The text of a termination code, or defaultOruStatusMessage for a code not in the table.
inline const std::string& oruStatusMessage(eOruStatus status) {
  const auto it = oruStatusTerminationMessages.find(status);
  return it == oruStatusTerminationMessages.end() ? defaultOruStatusMessage : it->second;
}

}  // namespace qarn::oru
