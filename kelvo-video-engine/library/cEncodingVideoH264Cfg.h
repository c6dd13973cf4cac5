#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cEncodingVideoCfg.h"

namespace qarn::oru {

class cCaptureVideoAppSrc;

enum eH264Encoder : int32_t {
  eH264EncoderNone = 0,
  eH264EncoderOpenH264 = 1,
  eH264EncoderVideoToolbox = 2,
};

// H.264 with the software OpenH264 encoder or a VideoToolbox encoder.
class cEncodingVideoH264Cfg : public cEncodingVideoCfg {
 public:
  cEncodingVideoH264Cfg();

  std::string buildEncodingPlugin() override;
  // Keeps 1..3840 x 1..2160; any other value becomes the limit, unless the testing
  // variable asks to store the values unchanged.
  bool setMaxResolution(unsigned int maxWidth, unsigned int maxHeight) override;
  std::vector<std::string> PixelFormatsSupported() override;

  // Shrinks the encoder's output size when the capture is larger than 4096 x 2304 pixels.
  void scaleCaptureSrcResolution(const std::shared_ptr<cCaptureVideoAppSrc>& captureSrc);
  bool setNumThreadsVideoEncoding(int threads);
  bool setNumSlices(int slices);
  // The frame rate rounded half up; 30 without a frame rate.
  int getGopSize() const;
  bool setPreferredEncoder(eH264Encoder encoder);
  std::string configureOpenH264Encoder();
  std::string configureAppleVideoToolboxH264Encoder();
  // The encoder the processing unit and the preferred encoder lead to.
  eH264Encoder getEncoder();
  static bool checkH264EncoderAvailable(eH264Encoder encoder);

 private:
  int mEncodingThreads = 4;
  int mSlices = 4;
  eH264Encoder mPreferredEncoder = eH264EncoderNone;
};

}  // namespace qarn::oru
