#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cPipelineOru.h"
#include "cStreamingCfgFactory.h"
#include "parser/OruRecords.h"

// One stream of the card's table: a pipeline wrapper with the stream's information (room,
// destination URL, window id, audio flag) and its status for the control interface.
class cStreamingPipelineOru : public cPipelineOru {
 public:
  // A stream to the information's URL (its scheme chooses the destination); without audio
  // the audio source and encoding are dropped.
  cStreamingPipelineOru(std::shared_ptr<qarn::oru::cCaptureVideoSrc> videoSource,
                        std::shared_ptr<qarn::oru::cEncodingVideoCfg> videoEncoding,
                        std::shared_ptr<qarn::oru::cCaptureAudioAppSrc> audioSource,
                        std::shared_ptr<qarn::oru::cEncodingAudioCfg> audioEncoding,
                        const OruStreamInformationWithId& info);
  // The information alone: an idle stream, never built.
  explicit cStreamingPipelineOru(const OruStreamInformationWithId& info);

  // On success the stream also forgets its room ("0") and URL (""): the status listing
  // then skips it. A failed stop changes nothing.
  bool stop() override;
  virtual OruStatus getStatus();

  // The engine's streaming status, "good" read as "connected" and "bad" as "warning".
  std::string getStringStatus();
  OruStreamInformation getStreamInformation() const;

 protected:
  // The four stream fields of a status record.
  OruStatus statusWithInformation() const;

  mutable std::mutex mInfoMutex;  // room id and URL (a stop clears them)
  std::string mRoomId;
  std::string mUrl;
  const bool mAudioEnabled;
  const int64_t mWindowId;
  qarn::oru::cStreamingCfgFactory mStreamingCfgFactory;
};
