/*
 * Describes a video app source through two routes: buildCapturePlugin() gives the element text,
 * and the getters give the picture format. Changing a setting changes only this object's fields,
 * so text already built keeps the old values. The inherited callback base holds the handlers and
 * also makes isAppCapture() true.
 */
#pragma once

#include <gst/app/gstappsrc.h>

#include <cstdint>
#include <string>

#include "cCaptureAppCallback.h"
#include "cCaptureVideoSrc.h"
#include "sColorimetry.h"

namespace qarn::oru {

// An "appsrc" fed by its owner. The caps are not part of the text: the pipeline sets
// them from the getters after parsing.
class cCaptureVideoAppSrc : public cCaptureVideoSrc, public cCaptureAppCallback {
 public:
  cCaptureVideoAppSrc();

  std::string buildCapturePlugin() override;
  // Stores 0/0 if either part is zero, and a whole rate over 1 if either part is 2147483648 or
  // more. The getters may therefore differ from what was passed in.
  bool setFramerate(uint64_t numerator, uint64_t denominator) override;

  virtual bool setResolution(unsigned int width, unsigned int height);
  virtual bool setPixelAspectRatio(unsigned int numerator, unsigned int denominator);
  virtual bool setGenerateTimestamp(bool generate);
  virtual bool setMaxBuffers(uint64_t maxBuffers);
  virtual bool setMaxBytes(uint64_t maxBytes);
  virtual uint64_t getMaxBuffers();
  virtual uint64_t getMaxBytes();
  virtual unsigned int getVideoWidth();
  virtual unsigned int getVideoHeight();
  virtual unsigned int getVideoFramerateNum();
  virtual unsigned int getFramerateDenom();
  virtual unsigned int getPixelAspectRatioNum();
  virtual unsigned int getPixelAspectRatioDenom();
  virtual bool getGenerateTimestamp();

  bool setVideoFormat(std::string format);
  std::string getVideoFormat() const;
  bool setColorimetry(sColorimetry colorimetry);
  sColorimetry getColorimetry() const;
  void setLeakyType(GstAppLeakyType leakyType);
  GstAppLeakyType getLeakyType() const;
  cMetricConfig* getAppSrcMetricConfig();

 protected:
  // Until set otherwise, the source stands for RGB at 1920x1080, 30/1 frames per second and square
  // pixels.
  std::string mVideoFormat = "RGB";
  unsigned int mFramerateNum = 30;
  unsigned int mFramerateDenom = 1;
  unsigned int mWidth = 1920;
  unsigned int mHeight = 1080;
  bool mGenerateTimestamp = false;
  // GStreamer takes 0 as no limit, so by default the byte count alone bounds the appsrc's queue.
  uint64_t mMaxBuffers = 0;
  uint64_t mMaxBytes = 200000;
  unsigned int mPixelAspectRatioNum = 1;
  unsigned int mPixelAspectRatioDenom = 1;
  // All four parts start as unknown, so no colour space is claimed before setColorimetry() is
  // called.
  sColorimetry mColorimetry{eColorPrimaryUnknown, eTransferFunctionUnknown, eMatrixEquationUnknown,
                            eColorRangeUnknown};
  GstAppLeakyType mLeakyType = GST_APP_LEAKY_TYPE_NONE;
  cMetricConfig mAppSrcMetricConfig;
};

}  // namespace qarn::oru
