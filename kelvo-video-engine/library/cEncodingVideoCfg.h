#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cEncodingCfg.h"

namespace qarn::oru {

enum eProcessingUnit : int32_t {
  eProcessingUnitAuto = 0,
  eProcessingUnitCpu = 1,
  eProcessingUnitGpu = 2,
};

// Scaling, optional frame-rate conversion, encoder caps, encoder and output queue of the
// video branch.
class cEncodingVideoCfg : public cEncodingCfg {
 public:
  cEncodingVideoCfg();

  std::string build() override;

  virtual std::string getGstVideoCaps();
  virtual bool setResolution(unsigned int width, unsigned int height);
  virtual bool setMaxResolution(unsigned int maxWidth, unsigned int maxHeight);
  // Both values non-zero are stored, else 0/0 (no frame rate in the caps).
  virtual bool setFramerate(unsigned int numerator, unsigned int denominator);
  virtual bool setBitrate(unsigned int kbps);
  virtual bool setFrameDropOnly(bool dropOnly);
  virtual bool getFrameDropOnly();
  virtual unsigned int getBitrate();
  virtual unsigned int getVideoWidth();
  virtual unsigned int getVideoHeight();
  virtual unsigned int getVideoMaxWidth();
  virtual unsigned int getVideoMaxHeight();
  virtual unsigned int getVideoFramerateNum();
  virtual unsigned int getFramerateDenom();
  virtual double getVideoFramerateDecimal();
  virtual std::string getVideoCodec();
  virtual std::string getVideoEncoderImplementation();
  virtual std::string getPluginName();
  virtual void setVideoRateEnabled(bool enabled);
  virtual bool isVideoRateEnabled();
  virtual std::vector<std::string> PixelFormatsSupported();

  void setHaveQueue(bool haveQueue);
  void setCanLimitScale(bool canLimitScale);
  bool getCanLimitScale() const;
  void setPreferredProcessingUnit(eProcessingUnit unit);
  eProcessingUnit getPreferredProcessingUnit() const;
  // The empty text is always accepted; any other must be one of PixelFormatsSupported.
  bool setPixelFormat(const std::string& format);
  cMetricConfig* getVideoRateMetricConfig();
  // Whether "ORU_TESTING_IGNORE_MAX_RESOLUTION" is set (any value, also empty); read at
  // each call.
  bool ignoreMaxResolution() const;

 protected:
  unsigned int mFramerateNum = 30;
  unsigned int mFramerateDenom = 1;
  unsigned int mWidth = 0;
  unsigned int mHeight = 0;
  unsigned int mMaxWidth = 0;
  unsigned int mMaxHeight = 0;
  unsigned int mBitrate = 5000;
  std::string mVideoRateName = "video-rate-element";
  cMetricConfig mVideoRateMetricConfig;
  bool mVideoRateEnabled = true;
  bool mDropOnly = false;
  eProcessingUnit mPreferredProcessingUnit = eProcessingUnitAuto;
  bool mHaveQueue = true;
  bool mCanLimitScale = true;
  std::string mCodec;
  std::string mEncoderImplementation;
  std::string mPluginName;
  std::string mPixelFormat;
};

}  // namespace qarn::oru
