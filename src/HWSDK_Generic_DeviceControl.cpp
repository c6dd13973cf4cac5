#include "HWSDK_Generic_DeviceControl.h"

#include "hostsdk/HWC_Basics_Utils.h"

namespace {
// The error log's file name for this source; the host's log readers rely on its spelling.
constexpr const char kLogFile[] = "src/HWSDK_Generic_DeviceControl";
}  // namespace

AcfResult StreamConfigurations::RegisterToStart(HWSDK::StreamType type, HWSDK::StreamMode mode) {
  if (!IsValidStreamType(type) || !IsValidStreamMode(mode)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  m_entries[type].mode = mode;
  m_entries[type].registeredToStart = 1;
  return ACF_OK;
}

AcfResult StreamConfigurations::MarkAsStarting(HWSDK::StreamType type) {
  if (!IsValidStreamType(type)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  if (!m_entries[type].registeredToStart) {
    return Plugin_LogErr(ACF_E_UNEXPECTED, kLogFile, __LINE__, "Error Code: ACF_E_UNEXPECTED");
  }
  m_entries[type].started = 1;
  m_entries[type].registeredToStart = 0;
  return ACF_OK;
}

AcfResult StreamConfigurations::RegisterToStop(HWSDK::StreamType type) {
  if (!IsValidStreamType(type)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  m_entries[type].registeredToStop = 1;
  return ACF_OK;
}

AcfResult StreamConfigurations::MarkAsStopped(HWSDK::StreamType type) {
  if (!IsValidStreamType(type)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  m_entries[type].started = 0;
  m_entries[type].registeredToStop = 0;
  return ACF_OK;
}

const StreamConfigurations::Entry& StreamConfigurations::checkedEntry(HWSDK::StreamType in_eStream,
                                                                      const char* function) const {
  if (!IsValidStreamType(in_eStream)) {
    HWcommon::FatalCheckFailed("IsValidStreamType(in_eStream)", kLogFile, __LINE__, function);
  }
  return m_entries[in_eStream];
}

bool StreamConfigurations::IsRegisteredToStart(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).registeredToStart != 0;
}

bool StreamConfigurations::IsStopped(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).started == 0;
}

bool StreamConfigurations::IsRegisteredToStop(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).registeredToStop != 0;
}

bool StreamConfigurations::IsSingleFramePlayMode(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).mode == HWSDK::kStreamMode_PlaySingleFrame;
}
