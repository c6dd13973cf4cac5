#pragma once
// Test helper: a base64 JPEG preview decoded back into its bytes, its frame size (from the
// baseline SOF0 segment) and its pixels (through jpegdec), so tests can check what a
// picture shows.
#include <gtest/gtest.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qarn::oru::testsupport {

struct DecodedJpeg {
  std::vector<uint8_t> bytes;  // the JPEG file
  int width = 0, height = 0;   // from the SOF0 segment, 0 when there is none
  std::vector<uint8_t> rgb;    // decoded pixels, tight rows; empty when decoding failed
  int rgbWidth = 0, rgbHeight = 0;

  // The pixel at the picture's centre, as R, G, B.
  std::vector<int> centre() const {
    if (rgb.empty()) return {};
    const size_t at = (static_cast<size_t>(rgbHeight / 2) * rgbWidth + rgbWidth / 2) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
  bool isJpeg() const {
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF &&
           bytes.back() == 0xD9;
  }
};

inline void readFrameSize(DecodedJpeg& out) {
  const auto& b = out.bytes;
  size_t i = 2;
  while (i + 9 < b.size() && b[i] == 0xFF) {
    const uint8_t marker = b[i + 1];
    const size_t length = (static_cast<size_t>(b[i + 2]) << 8) | b[i + 3];
    if (marker == 0xC0) {
      out.height = (b[i + 5] << 8) | b[i + 6];
      out.width = (b[i + 7] << 8) | b[i + 8];
      return;
    }
    i += 2 + length;
  }
}

inline void decodePixels(DecodedJpeg& out) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "appsrc name=in caps=image/jpeg ! jpegdec ! videoconvert ! video/x-raw,format=RGB ! appsink name=out sync=false",
      &error);
  if (!pipeline) {
    if (error) g_error_free(error);
    return;
  }
  GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBuffer* buffer = gst_buffer_new_memdup(out.bytes.data(), out.bytes.size());
  gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
  gst_app_src_end_of_stream(GST_APP_SRC(in));
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
  if (sample) {
    GstVideoInfo info;
    GstBuffer* frame = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && gst_buffer_map(frame, &map, GST_MAP_READ)) {
      out.rgbWidth = GST_VIDEO_INFO_WIDTH(&info);
      out.rgbHeight = GST_VIDEO_INFO_HEIGHT(&info);
      const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
      out.rgb.resize(static_cast<size_t>(out.rgbWidth) * out.rgbHeight * 3);
      for (int y = 0; y < out.rgbHeight; ++y)
        std::copy(map.data + static_cast<size_t>(y) * stride, map.data + static_cast<size_t>(y) * stride + out.rgbWidth * 3,
                  out.rgb.begin() + static_cast<size_t>(y) * out.rgbWidth * 3);
      gst_buffer_unmap(frame, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(in);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

// Whether an R, G, B pixel is within `tolerance` per channel of a 0x..RRGGBB colour.
inline ::testing::AssertionResult nearColour(const std::vector<int>& rgb, uint32_t colour, int tolerance) {
  if (rgb.size() != 3) return ::testing::AssertionFailure() << "no decoded pixel";
  const int want[3] = {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                       static_cast<int>(colour & 0xFF)};
  for (int c = 0; c < 3; ++c)
    if (std::abs(rgb[c] - want[c]) > tolerance)
      return ::testing::AssertionFailure() << "pixel " << rgb[0] << "," << rgb[1] << "," << rgb[2] << " is not "
                                           << want[0] << "," << want[1] << "," << want[2] << " +- " << tolerance;
  return ::testing::AssertionSuccess();
}

// Decodes a JPEG file.
inline DecodedJpeg decodeJpeg(std::vector<uint8_t> bytes) {
  DecodedJpeg out;
  out.bytes = std::move(bytes);
  if (!out.isJpeg()) return out;
  readFrameSize(out);
  decodePixels(out);
  return out;
}

// Decodes a base64 JPEG preview.
inline DecodedJpeg decodeBase64Jpeg(const std::string& text) {
  gsize length = 0;
  guchar* raw = g_base64_decode(text.c_str(), &length);
  std::vector<uint8_t> bytes(raw, raw + length);
  g_free(raw);
  return decodeJpeg(std::move(bytes));
}

}  // namespace qarn::oru::testsupport
