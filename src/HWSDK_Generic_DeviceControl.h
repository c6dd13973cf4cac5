// The device control the host drives: its per-stream-type start and stop registrations.
#pragma once

#include <cstdint>

#include "hostsdk/HWSDK.h"

// The host's start and stop registrations, one entry per stream type (video, audio, LTC,
// ancillary). Only video and audio can be used, and only the two play modes registered.
class StreamConfigurations {
 public:
  // A valid type with mode 1 or 2: keeps the mode and registers the start; 0. Anything
  // else: logged ACF_E_INVALIDARG, nothing changes.
  AcfResult RegisterToStart(HWSDK::StreamType type, HWSDK::StreamMode mode);
  // Sets a registered stream started. Logged ACF_E_INVALIDARG for an invalid type,
  // logged ACF_E_UNEXPECTED when no start is registered.
  AcfResult MarkAsStarting(HWSDK::StreamType type);
  // Registers the stop of a valid type (in any state); logged ACF_E_INVALIDARG otherwise.
  AcfResult RegisterToStop(HWSDK::StreamType type);
  // Clears started and the stop registration; logged ACF_E_INVALIDARG for an invalid type.
  AcfResult MarkAsStopped(HWSDK::StreamType type);

  // Readers of one entry. The type must be valid: anything else stops the program with
  // the assertion "IsValidStreamType(in_eStream)".
  bool IsRegisteredToStart(HWSDK::StreamType in_eStream) const;
  bool IsStopped(HWSDK::StreamType in_eStream) const;
  bool IsRegisteredToStop(HWSDK::StreamType in_eStream) const;
  bool IsSingleFramePlayMode(HWSDK::StreamType in_eStream) const;

  // Video (0) and audio (1). The enumeration is int-sized: a negative value is refused too.
  static bool IsValidStreamType(HWSDK::StreamType type) { return type >= 0 && type < 2; }
  static bool IsValidStreamMode(HWSDK::StreamMode mode) {
    return mode == HWSDK::kStreamMode_PlaySingleFrame || mode == HWSDK::kStreamMode_PlayStreaming;
  }

 private:
  struct Entry {
    int32_t started = 0;
    HWSDK::StreamMode mode = HWSDK::kStreamMode_None;
    uint8_t registeredToStop = 0;
    uint8_t registeredToStart = 0;
  };
  const Entry& checkedEntry(HWSDK::StreamType in_eStream, const char* function) const;

  Entry m_entries[4];
};
