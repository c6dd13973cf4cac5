// The receivers' shared helpers, called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wexndiutil.h"

namespace {

// NDI counts in units of 100 ns, so a time is multiplied by 100: 400000 becomes 40 ms. G_MAXINT64
// / 100 is the largest value whose product still fits a signed 64-bit number; one more, or a
// negative time, has to give the undefined time.
TEST(NdiUtil, TimesFromTheNetworkAreUndefinedOutsideTheirRange) {
  struct Row {
    gint64 ndi;
    GstClockTime gst;
  } rows[] = {
      {0, 0},
      {400000, 40 * GST_MSECOND},
      {G_MAXINT64 / 100, static_cast<GstClockTime>(G_MAXINT64 / 100) * 100},
      {G_MAXINT64 / 100 + 1, GST_CLOCK_TIME_NONE},
      {G_MAXINT64, GST_CLOCK_TIME_NONE},  // NDI's undefined value
      {-1, GST_CLOCK_TIME_NONE},
  };
  for (const auto& row : rows) EXPECT_EQ(ndiutil_ndi_time_to_gst(row.ndi), row.gst) << row.ndi;
}

// The mode is passed by pointer and changed in place. Value 3 asks for detection and is replaced
// according to the name, without regard to letter case in the second row. The modes 0 and 1 come
// back unchanged, even with names that would match.
TEST(NdiUtil, TheAutomaticTimestampModeFollowsTheSenderName) {
  struct Row {
    const char* name;
    gint mode_in, mode_out;
  } rows[] = {
      {"STUDIO (NDI HX Camera 2)", 3, 2}, {"desk (ndi hx camera)", 3, 2}, {"Mevo-4XYZ (Mevo)", 3, 1},
      {"HOST (Cam)", 3, 0},             {"Mevo-4XYZ (Mevo)", 0, 0},     {"HOST (ndi hx camera)", 1, 1},
  };
  for (const auto& row : rows) {
    gint mode = row.mode_in;
    ndiutil_auto_detect_timestamp_mode(row.name, &mode);
    EXPECT_EQ(mode, row.mode_out) << row.name << " " << row.mode_in;
  }
}

TEST(NdiUtil, FramesFromTheNetworkAreCheckedBeforeUse) {
  // Much smaller than the 128 × 32 = 4096 bytes the video frame claims, so the checks may look at
  // the pointer but must not read the pixels.
  static uint8_t data[16];
  NDIlib_video_frame_v2_t good{};
  good.xres = 64;
  good.yres = 32;
  good.FourCC = NDIlib_FourCC_video_type_UYVY;
  good.frame_rate_N = 30000;
  good.frame_rate_D = 1001;
  // The smallest stride for this width: 64 pixels × 2 bytes. The cases below go one byte under the
  // minimum, 127 here and 255 for the four-byte BGRX, where a row needs 256.
  good.line_stride_in_bytes = 128;
  good.p_data = data;
  EXPECT_TRUE(ndiutil_video_frame_is_sane(&good));
  // Changes a copy, so the cases do not add up, and returns true when the changed frame is
  // refused.
  auto bad = [&](auto change) {
    NDIlib_video_frame_v2_t f = good;
    change(f);
    return !ndiutil_video_frame_is_sane(&f);
  };
  EXPECT_TRUE(bad([](auto& f) { f.frame_rate_N = 0; }));
  EXPECT_TRUE(bad([](auto& f) { f.frame_rate_D = -1; }));
  EXPECT_TRUE(bad([](auto& f) { f.xres = 15; }));
  EXPECT_TRUE(bad([](auto& f) { f.yres = 4097; }));
  EXPECT_TRUE(bad([](auto& f) { f.line_stride_in_bytes = 127; }));
  EXPECT_TRUE(bad([](auto& f) {
    f.FourCC = NDIlib_FourCC_video_type_BGRX;
    f.line_stride_in_bytes = 255;
  }));
  EXPECT_TRUE(bad([](auto& f) { f.p_data = nullptr; }));

  NDIlib_audio_frame_v2_t a{};
  a.sample_rate = 48000;
  a.no_channels = 2;
  a.no_samples = 1602;
  // One plane of 32-bit floats per channel: 4 × 1602 = 6408 bytes, and 6407 is refused below.
  a.channel_stride_in_bytes = 4 * 1602;
  a.p_data = reinterpret_cast<float*>(data);
  EXPECT_TRUE(ndiutil_audio_frame_is_sane(&a));
  auto bad_audio = [&](auto change) {
    NDIlib_audio_frame_v2_t f = a;
    change(f);
    return !ndiutil_audio_frame_is_sane(&f);
  };
  EXPECT_TRUE(bad_audio([](auto& f) { f.sample_rate = 0; }));
  EXPECT_TRUE(bad_audio([](auto& f) { f.sample_rate = 96001; }));
  EXPECT_TRUE(bad_audio([](auto& f) { f.no_channels = 65; }));
  EXPECT_TRUE(bad_audio([](auto& f) { f.no_samples = -1; }));
  EXPECT_TRUE(bad_audio([](auto& f) { f.channel_stride_in_bytes = 4 * 1602 - 1; }));
  EXPECT_TRUE(bad_audio([](auto& f) { f.p_data = nullptr; }));
}

TEST(NdiUtil, P216RowsInterleaveChromaAndLumaWordsIntoV216) {
  // Rows of 40 bytes, or 20 words, of which the last 4 are padding.
  const int w = 16, h = 2, in_stride = 2 * w + 8;  // padded input rows
  // Two planes of h rows each, luma first and chroma after it: 20 × 2 × 2 = 80 words.
  std::vector<uint16_t> in(static_cast<size_t>(in_stride / 2) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < in_stride / 2; ++k) {
      // The values tell plane, row and position apart, padding included, so a word taken from the
      // wrong place cannot pass as the right one.
      in[static_cast<size_t>(y) * (in_stride / 2) + k] = static_cast<uint16_t>(0x1000 + 100 * y + k);           // Y
      in[static_cast<size_t>(h + y) * (in_stride / 2) + k] = static_cast<uint16_t>(0x8000 + 100 * y + k);       // CbCr
    }
  NDIlib_video_frame_v2_t f{};
  f.xres = w;
  f.yres = h;
  f.FourCC = NDIlib_FourCC_video_type_P216;
  f.line_stride_in_bytes = in_stride;
  f.p_data = reinterpret_cast<uint8_t*>(in.data());
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v216, w, h));
  // Prefilled with a value that no expected word has, so words left unwritten are noticed.
  std::vector<uint16_t> out(GST_VIDEO_INFO_SIZE(&info) / 2, 0xdead);
  ASSERT_TRUE(ndiutil_copy_video_frame(&f, &info, reinterpret_cast<guint8*>(out.data())));
  // The output stride comes from GStreamer's layout, not from the sender's padded one.
  int words = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) / 2;
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < w; ++k) {
      // Chroma comes before luma in each pair: row 1 starts with 0x8064, 0x1064.
      EXPECT_EQ(out[static_cast<size_t>(y) * words + 2 * k], 0x8000 + 100 * y + k);
      EXPECT_EQ(out[static_cast<size_t>(y) * words + 2 * k + 1], 0x1000 + 100 * y + k);
    }
}

TEST(NdiUtil, BlackFillsEachFormatWithItsBlack) {
  struct Row {
    GstVideoFormat format;
    // Repeated from the first byte of the image. This works across rows because their length, 64
    // or 128 bytes at a width of 32, is a multiple of the pattern.
    std::vector<uint8_t> pattern;
  } rows[] = {
      {GST_VIDEO_FORMAT_UYVY, {0x80, 0x10, 0x80, 0x10}},
      {GST_VIDEO_FORMAT_BGRx, {0, 0, 0, 0xff}},
      {GST_VIDEO_FORMAT_RGBx, {0, 0, 0, 0xff}},
      {GST_VIDEO_FORMAT_v216, {0x00, 0x80, 0x00, 0x10, 0x00, 0x80, 0x00, 0x10}},
  };
  for (const auto& row : rows) {
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_set_format(&info, row.format, 32, 4));
    // This filler occurs in none of the patterns, so bytes that were not written are counted as
    // wrong.
    std::vector<uint8_t> out(GST_VIDEO_INFO_SIZE(&info), 0x5a);
    ndiutil_fill_black(&info, out.data(), out.size());
    int wrong = 0;
    for (size_t i = 0; i < out.size(); ++i) wrong += out[i] != row.pattern[i % row.pattern.size()];
    EXPECT_EQ(wrong, 0) << gst_video_format_to_string(row.format);
  }
}

}  // namespace
