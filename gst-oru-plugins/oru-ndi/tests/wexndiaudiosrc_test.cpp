// The NDI audio receiver against the NDI runtime double, in real pipelines.
#include <gst/audio/audio.h>

#include <cstring>

#include "ndi_test_support.h"

using namespace ndi_test;

namespace {

// The name holds a space and parentheses, so pipeline descriptions have to wrap it in escaped
// quotes, as audioSrc does.
const char* kSource = "HOST (Cam)";
const char* kUrl = "http://127.0.0.1:5960";

// Builds the element part of a pipeline description with short waits in place of the 3000 and 5000
// ms defaults. The text in `extra` comes last, so a property repeated there is set after the value
// given here: "timeout=200" ends up as 200, not 500.
std::string audioSrc(const std::string& extra = "") {
  return std::string("wexndiaudiosrc name=src ndi-name=\"") + kSource +
         "\" connect-timeout=300 timeout=500 " + extra;
}

// Reads the bytes as 16-bit values in host order, which matches the S16LE caps on a little-endian
// machine. An odd last byte would be dropped by the division.
std::vector<int16_t> samplesOf(GstSample* s) {
  std::vector<uint8_t> bytes = bufferBytes(s);
  std::vector<int16_t> out(bytes.size() / 2);
  memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// An empty vector counts as silent, so the callers that care about content check the size as well.
bool silent(const std::vector<int16_t>& v) {
  for (int16_t x : v)
    if (x != 0) return false;
  return true;
}

class AudioSrcTest : public NdiTest {
 protected:
  // The source and its script are tied by the name alone. A test that wants a sender without audio
  // calls add_source and leaves the script out.
  void addSource(const ndidouble_audio_script& a) {
    d().add_source(kSource, kUrl);
    d().script_audio(kSource, &a);
  }
  // Index of the double's sample at which `v` (interleaved) starts, among frame starts.
  int64_t findStart(const std::vector<int16_t>& v, int channels, int rate, int frame_samples) {
    // Compares eight consecutive sample frames on every channel with the tone expected at 0,
    // frame_samples, 2 × frame_samples and so on. The vector must hold at least 8 × channels
    // values. With frames of 1602 samples a result of 1602 means that the data begins with frame
    // 1; -1 means none of the 200 starts matched.
    for (int64_t k = 0; k < 200; ++k) {
      int64_t start = k * frame_samples;
      bool match = true;
      for (int i = 0; i < 8 && match; ++i)
        for (int c = 0; c < channels && match; ++c)
          match = v[static_cast<size_t>(i) * channels + c] == d().tone_s16(c, start + i, rate);
      if (match) return start;
    }
    return -1;
  }
};

TEST_F(AudioSrcTest, PropertiesHaveTheirDefaultsAndEnumeration) {
  GstElement* e = gst_element_factory_make("wexndiaudiosrc", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(e), "WEXNdiAudioSrc");
  guint connect = 0, timeout = 0;
  // Preset to a value that is not expected below, so a property that is not written shows up as a
  // failure.
  gint mode = -1;
  g_object_get(e, "connect-timeout", &connect, "timeout", &timeout, "timestamp-mode", &mode, nullptr);
  EXPECT_EQ(connect, 3000u);
  EXPECT_EQ(timeout, 5000u);
  EXPECT_EQ(mode, 1);
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), "timestamp-mode");
  EXPECT_STREQ(g_type_name(spec->value_type), "audio-timestamp-mode");
  // The reference keeps the enumeration class, and with it the returned values, alive until the
  // unref below.
  GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(spec->value_type));
  EXPECT_STREQ(g_enum_get_value(klass, 0)->value_name, "received-time");
  // The nick differs from the video receiver's, which is "received-time" for the same number.
  EXPECT_STREQ(g_enum_get_value(klass, 0)->value_nick, "receive-time");
  EXPECT_STREQ(g_enum_get_value(klass, 2)->value_nick, "timestamp");
  g_type_class_unref(klass);
  spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), "ndi-name");
  EXPECT_STREQ(g_param_spec_get_nick(spec),
               "Sender NDI name (case sensitive) in the following format: MACHINE_NAME (NDI_SOURCE_NAME)");

  // The element is in no pipeline, so it gets a bus of its own to post on. The pop further down
  // does not wait: the latency message has to be posted before g_object_set returns.
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(e, bus);
  g_object_set(e, "timestamp-mode", 0, nullptr);
  GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_LATENCY);
  EXPECT_NE(msg, nullptr);
  if (msg) gst_message_unref(msg);
  gst_element_set_bus(e, nullptr);
  gst_object_unref(bus);
  gst_object_unref(e);
}

TEST_F(AudioSrcTest, ReceiveSettingsAreAudioOnly) {
  // One row leaves the receiver name at its default and the other sets it. The expectation below
  // tells them apart by the first character of `extra`, which is the terminator for the empty
  // string.
  for (const char* extra : {"", "receiver-ndi-name=\"Desk A\""}) {
    d().reset();
    addSource(audioScript(48000, 2, 2000));
    Pipeline p(audioSrc(extra));
    // The receiver is created on the way to PAUSED, so its settings can be read from the double
    // without playing.
    ASSERT_NE(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    auto c = d().counters();
    EXPECT_EQ(c.last_color_format, 0);
    EXPECT_EQ(c.last_bandwidth, 10);
    EXPECT_EQ(c.last_allow_video_fields, 0);
    EXPECT_STREQ(c.last_recv_name, *extra ? "Desk A" : "audio_receiver");
  }
}

TEST_F(AudioSrcTest, ANameNotOnTheNetworkIsReported) {
  addSource(audioScript(48000, 2, 2000));
  // Differs from the registered name in one letter's case, which must be enough for the search to
  // fail once the 200 ms are over.
  Pipeline p("wexndiaudiosrc name=src ndi-name=\"HOST (cam)\" connect-timeout=200");
  EXPECT_EQ(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(hasError(p.drainBus(GST_SECOND / 2), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                       "Requested NDI source [HOST (cam)] not found", "src"));
}

TEST_F(AudioSrcTest, BuffersHoldTwoThousandSamplesAtTheSendersRate) {
  struct Row {
    int rate;
    // 2000 samples in nanoseconds, rounded down: 2000 / 48000 s is 41666666.7 and 2000 / 44100 s
    // is 45351473.9.
    GstClockTime duration;
  } rows[] = {{48000, 41666666}, {44100, 45351473}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rate);
    d().reset();
    // Without pacing the double does not hold frames back to real time, so the test is not tied to
    // the sender's rate.
    d().set("paced", "0");
    addSource(audioScript(row.rate, 2, 2000));
    Pipeline p(audioSrc());
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    GstClockTime first_pts = GST_CLOCK_TIME_NONE;
    for (int i = 0; i < 3; ++i) {
      GstSample* s = p.pull();
      ASSERT_NE(s, nullptr);
      GstBuffer* b = gst_sample_get_buffer(s);
      // 2000 samples × 2 channels × 2 bytes. The sample count stays the same at both rates, so it
      // is the duration that changes.
      EXPECT_EQ(gst_buffer_get_size(b), 8000u);
      // The first buffer may still carry the 48 kHz duration of a create without a fill.
      if (i > 0) {
        EXPECT_EQ(GST_BUFFER_DURATION(b), row.duration);
      }
      if (i == 0) first_pts = GST_BUFFER_PTS(b);
      GstAudioInfo info;
      ASSERT_TRUE(gst_audio_info_from_caps(&info, gst_sample_get_caps(s)));
      EXPECT_EQ(GST_AUDIO_INFO_RATE(&info), row.rate);
      EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&info), 2);
      EXPECT_EQ(GST_AUDIO_INFO_FORMAT(&info), GST_AUDIO_FORMAT_S16LE);
      gst_sample_unref(s);
    }
    EXPECT_TRUE(GST_CLOCK_TIME_IS_VALID(first_pts));
  }
}

TEST_F(AudioSrcTest, SmallFramesAreGatheredAndInterleavedWithoutLoss) {
  d().set("paced", "0");
  // A frame of 1602 samples cannot fill a buffer of 2000, so buffers have to be put together from
  // parts of several frames and the rest carried over: 2 × 1602 - 2000 = 1204.
  addSource(audioScript(48000, 2, 1602));
  Pipeline p(audioSrc());
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  std::vector<int16_t> joined;
  for (int i = 0; i < 4; ++i) {
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    auto v = samplesOf(s);
    // Interleaved values, not sample frames: 2000 × 2 channels.
    EXPECT_EQ(v.size(), 4000u);
    EXPECT_FALSE(silent(v)) << i;
    // The buffers are joined before checking, so a sample lost or repeated at a buffer border
    // shifts everything after it and is counted as wrong.
    joined.insert(joined.end(), v.begin(), v.end());
    gst_sample_unref(s);
  }
  // Frame 0 sets the format at start; frames 1 and 2 fill the first buffer, whose 1204
  // left-over samples start the second.
  int64_t start = findStart(joined, 2, 48000, 1602);
  EXPECT_EQ(start, 1602);
  // Differences are summed up and checked once; an expectation for each of the 16000 values would
  // flood the output on failure.
  int wrong = 0;
  for (size_t i = 0; i < joined.size() / 2; ++i)
    for (int c = 0; c < 2; ++c) wrong += joined[i * 2 + c] != d().tone_s16(c, start + static_cast<int64_t>(i), 48000);
  EXPECT_EQ(wrong, 0);
}

TEST_F(AudioSrcTest, WithoutAudioTheBuffersAreSilentAndPacedByTheClock) {
  // The source is registered without a script: the connection succeeds, but no audio frame arrives
  // and start has to end its wait after the 100 ms timeout.
  d().add_source(kSource, kUrl);
  Pipeline p("wexndiaudiosrc name=src ndi-name=\"HOST (Cam)\" connect-timeout=300 timeout=100 ! "
             "identity sync=true");
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  // Taken after play() returns, when the first buffer may already be under way. The sixth buffer
  // is due 5 × 41.7 = 208 ms after the first, since identity with sync=true holds buffers until
  // their time; the 150 ms floor leaves room for that head start.
  gint64 begin = g_get_monotonic_time();
  for (int i = 0; i < 6; ++i) {
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    auto v = samplesOf(s);
    EXPECT_EQ(v.size(), 4000u);
    EXPECT_TRUE(silent(v));
    gst_sample_unref(s);
  }
  // Six buffers of 41.7 ms go out at their times, not all at once.
  EXPECT_GE(g_get_monotonic_time() - begin, 150 * 1000);
}

TEST_F(AudioSrcTest, AChannelChangeGivesOneSilentBufferThenTheNewLayout) {
  // Rows: the change with audio from the start, and (placeholder held first) audio that
  // starts only after the first-frame wait.
  for (int delay_ms : {0, 500}) {
    SCOPED_TRACE(delay_ms);
    d().reset();
    auto a = audioScript(48000, 2, 2000);
    // The 500 ms row outlasts the 200 ms timeout set for it below, so start gives up waiting and
    // the stream begins in the placeholder's stereo format.
    a.start_delay_ms = delay_ms;
    a.switch_at = 3;
    // Rate and frame size stay as they were, which makes the channel count the sole cause of the
    // new format.
    a.switch_sample_rate = 48000;
    a.switch_channels = 6;
    a.switch_samples = 2000;
    d().set("paced", "0");
    addSource(a);
    {
      Pipeline p(audioSrc(delay_ms ? "timeout=200" : ""));
      ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
      // Counts silence after the first real audio. Silent buffers that come before it, as in the
      // delayed row, are left out.
      int silent_stereo_after_audio = 0;
      bool seen_audio = false, seen_six = false;
      // Stops at the first six-channel buffer. The bound turns a change that never arrives into a
      // failed expectation instead of an endless loop.
      for (int i = 0; i < 60 && !seen_six; ++i) {
        GstSample* s = p.pull();
        ASSERT_NE(s, nullptr);
        GstAudioInfo info;
        ASSERT_TRUE(gst_audio_info_from_caps(&info, gst_sample_get_caps(s)));
        auto v = samplesOf(s);
        if (GST_AUDIO_INFO_CHANNELS(&info) == 6) {
          seen_six = true;
          // 2000 samples × 6 channels × 2 bytes; `v` counts 16-bit values, hence the factor of
          // two.
          EXPECT_EQ(v.size() * 2, 24000u);
          GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(s), 0);
          guint64 mask = 0;
          // Raw audio caps with more than two channels need a channel mask to be valid, and NDI
          // frames bring a channel count but no layout. The fallback mask for six channels is
          // expected.
          EXPECT_TRUE(gst_structure_get(st, "channel-mask", GST_TYPE_BITMASK, &mask, nullptr));
          EXPECT_EQ(mask, gst_audio_channel_get_fallback_mask(6));
        } else if (silent(v)) {
          if (seen_audio) silent_stereo_after_audio++;
        } else {
          seen_audio = true;
        }
        gst_sample_unref(s);
      }
      EXPECT_TRUE(seen_six);
      // The exact count is required just for the row without delay; the delayed row has to reach
      // six channels and give its frames back.
      if (delay_ms == 0) {
        EXPECT_EQ(silent_stereo_after_audio, 1);
      }
    }
    // Read after the inner scope has destroyed the pipeline. Frames the receiver still held while
    // running would otherwise be counted as outstanding.
    auto c = d().counters();
    EXPECT_EQ(c.bad_frees, 0);
    EXPECT_EQ(c.outstanding_frames, 0);
  }
}

TEST_F(AudioSrcTest, FramesLargerThanTheRoomLeftGrowTheAccumulationOnce) {
  d().set("paced", "0");
  addSource(audioScript(48000, 6, 2000));
  Pipeline p(audioSrc());
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  // Five buffers give a second growth the chance to happen, and it would show up as a second
  // warning.
  for (int i = 0; i < 5; ++i) {
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    // 2000 × 6 channels × 2 bytes: the buffers keep their full size while the accumulation grows.
    EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(s)), 24000u);
    gst_sample_unref(s);
  }
  // A warning counts when its type, domain, code and text all match, so other warnings do not
  // disturb the result.
  int overflows = 0;
  for (const auto& m : p.drainBus(GST_SECOND / 5, false))
    overflows += m.type == GST_MESSAGE_WARNING && m.domain == GST_STREAM_ERROR &&
                 m.code == GST_STREAM_ERROR_NOT_IMPLEMENTED && m.text == "Cumulative audio buffer overflow";
  EXPECT_EQ(overflows, 1);
}

TEST_F(AudioSrcTest, BufferTimesFollowTheFirstFrameOfEachRun) {
  struct Row {
    const char* mode;
    // The row with an undefined timecode still asks for "timecode", so the receiver has to find a
    // valid time elsewhere.
    int flags;
  } rows[] = {{"timecode", 0}, {"timecode", NDIDOUBLE_UNDEFINED_TIMECODE}, {"receive-time", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + std::to_string(row.flags));
    d().reset();
    d().set("paced", "0");
    auto a = audioScript(48000, 2, 2000);
    a.flags = row.flags;
    addSource(a);
    Pipeline p(audioSrc(std::string("timestamp-mode=") + row.mode));
    // The second run restarts the same element from NULL. What is left of the first run must not
    // give an invalid first time or change the spacing.
    for (int run = 0; run < 2; ++run) {
      ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
      std::vector<GstClockTime> pts;
      for (int i = 0; i < 3; ++i) {
        GstSample* s = p.pull();
        ASSERT_NE(s, nullptr);
        // Just the differences are compared below, because the absolute times depend on the mode.
        pts.push_back(GST_BUFFER_PTS(gst_sample_get_buffer(s)));
        gst_sample_unref(s);
      }
      ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(pts[0]));
      // Running duration: 48 kHz buffers of 2000 samples, one after the other.
      EXPECT_EQ(pts[1] - pts[0], 41666666u);
      EXPECT_EQ(pts[2] - pts[1], 41666666u);
      p.setState(GST_STATE_NULL);
    }
  }
}

TEST_F(AudioSrcTest, JunkFramesAreTreatedAsNoFrame) {
  struct Row {
    const char* what;
    // Each row spoils one thing and keeps the rest usable, so a failure points at the check
    // concerned.
    int rate, channels, samples, flags;
  } rows[] = {
      {"rate 0", 0, 2, 2000, 0},
      {"channels 0", 48000, 0, 2000, 0},
      {"samples -1", 48000, 2, -1, 0},
      {"rate 200000", 200000, 2, 2000, 0},
      {"no data", 48000, 2, 2000, NDIDOUBLE_NULL_DATA},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Junk first frames before valid ones: start waits on, then the valid format.
    d().reset();
    d().set("paced", "0");
    auto a = audioScript(row.rate, row.channels, row.samples);
    a.flags = row.flags;
    // Frames 0 and 1 are junk and frame 2 is valid. Its 44100 Hz differs from the placeholder's
    // 48000 Hz, so the rate checked below proves that start waited for the valid frame and did not
    // fall back.
    a.switch_at = 2;
    a.switch_sample_rate = 44100;
    a.switch_channels = 2;
    a.switch_samples = 2000;
    addSource(a);
    {
      // Created before the pipeline, so it also catches what is logged while the element starts.
      LogCapture log("wexndiaudiosrc", GST_LEVEL_WARNING);
      Pipeline p(audioSrc());
      ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
      GstSample* s = p.pull();
      ASSERT_NE(s, nullptr);
      GstAudioInfo info;
      ASSERT_TRUE(gst_audio_info_from_caps(&info, gst_sample_get_caps(s)));
      EXPECT_EQ(GST_AUDIO_INFO_RATE(&info), 44100);
      gst_sample_unref(s);
      EXPECT_TRUE(log.contains(GST_LEVEL_WARNING, "Dropping an NDI audio frame with unusable fields"));
    }
    expectCleanCounters();
    // Only junk until the wait ends: the placeholder's format.
    d().reset();
    d().set("paced", "0");
    // Takes the switch away and ends the stream after three junk frames, so no valid frame comes
    // before the 150 ms run out.
    a.switch_at = -1;
    a.count = 3;
    addSource(a);
    {
      Pipeline p(audioSrc("timeout=150"));
      ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
      GstSample* s = p.pull();
      ASSERT_NE(s, nullptr);
      GstAudioInfo info;
      ASSERT_TRUE(gst_audio_info_from_caps(&info, gst_sample_get_caps(s)));
      // The placeholder's values, also for the rows whose junk frames claim another rate or
      // channel count.
      EXPECT_EQ(GST_AUDIO_INFO_RATE(&info), 48000);
      EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&info), 2);
      EXPECT_TRUE(silent(samplesOf(s)));
      gst_sample_unref(s);
    }
    expectCleanCounters();
  }
}

TEST_F(AudioSrcTest, ARealPacedStreamLosesAndRepeatsNoSample) {
  addSource(audioScript(48000, 2, 1602));  // paced at 1602 / 48000 s a frame
  Pipeline p(audioSrc());
  // The sink holds buffers to their times, so the receiver is drained at the real rate and can
  // meet polls without enough audio.
  g_object_set(p.sink(), "sync", TRUE, nullptr);
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  std::vector<int16_t> joined;
  // Silence is tolerated during the first second, while the stream settles, and counted as a fault
  // from then on.
  int silent_after_first_second = 0;
  GstClockTime first_pts = GST_CLOCK_TIME_NONE;
  for (;;) {
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(s));
    if (!GST_CLOCK_TIME_IS_VALID(first_pts)) first_pts = pts;
    auto v = samplesOf(s);
    gst_sample_unref(s);
    bool quiet = silent(v);
    if (pts - first_pts >= GST_SECOND && quiet) silent_after_first_second++;
    // Silent buffers are left out of the joined data, so the audio around them must continue
    // without a break. A buffer that is silent in part is kept and would be counted as wrong
    // below.
    if (!quiet) joined.insert(joined.end(), v.begin(), v.end());
    if (pts - first_pts >= 3 * GST_SECOND) break;
  }
  EXPECT_EQ(silent_after_first_second, 0);
  ASSERT_GT(joined.size(), 8u);
  // Frame 0 only sets the format at start; every sample from frame 1 on goes out once,
  // in order, also across the silent buffers of polls that found nothing.
  int64_t start = findStart(joined, 2, 48000, 1602);
  // Fatal here, because the comparison below computes its expected tone from `start`.
  ASSERT_EQ(start, 1602);
  int wrong = 0;
  for (size_t i = 0; i < joined.size() / 2; ++i)
    for (int c = 0; c < 2; ++c) wrong += joined[i * 2 + c] != d().tone_s16(c, start + static_cast<int64_t>(i), 48000);
  EXPECT_EQ(wrong, 0);
}

TEST_F(AudioSrcTest, FeedsAnEncodingPipeline) {
  addSource(audioScript(48000, 2, 1602));
  Pipeline p(audioSrc() + " ! audioconvert ! opusenc");
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  int samples = 0;
  gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < end) {
    // The half-second limit ends the loop early if the pipeline stalls; the count below then
    // decides.
    GstSample* s = p.pull(GST_SECOND / 2);
    if (!s) break;
    samples++;
    gst_sample_unref(s);
  }
  // With opusenc's default frames of 20 ms two seconds would give about 100 packets, so more than
  // ten leaves plenty of room for the start.
  EXPECT_GT(samples, 10);
  for (const auto& m : p.drainBus(0, true)) EXPECT_NE(m.type, GST_MESSAGE_ERROR) << m.text;
}

}  // namespace
