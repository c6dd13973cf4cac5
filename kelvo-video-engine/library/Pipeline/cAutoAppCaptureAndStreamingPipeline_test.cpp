/*
 * Runs the auto-app pipeline against scripted sources and checks its pushing threads: the stamps
 * they give, and how they start, hold, fail, restart and end. The first test pins the pipeline's
 * stamp functions to literal numbers; later tests take those functions as the measure for what a
 * live pipeline pushed. The usual order is build, attach recorders to the app sources, start,
 * wait, stop, detach. The threads are real, so progress is awaited with waitFor and a time limit,
 * and an ended run is checked by seeing that the sources' call counters stand still.
 */
#include "cAutoAppCaptureAndStreamingPipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <oru/race_annotations.h>
#include "cAppCaptureAndStreamingPipeline.h"
#include "cCaptureVideoAppSrc.h"
#include "cRetryHandlerAlways.h"
#include "cStreamingAppCfg.h"
#include "testsupport/AutoAppTestRig.h"
#include "WaitFor.h"

using namespace qarn::oru;
using namespace qarn::oru::testsupport;
using orutest::waitFor;
using namespace std::chrono_literals;

namespace {

using Pipeline = cAutoAppCaptureAndStreamingPipeline;

// Counts GLib and GStreamer warnings and criticals of any log domain while it lives.
class LogCounter {
 public:
  // The default handler belongs to the whole process, so messages from code unrelated to the
  // pipeline are counted too while this object lives.
  LogCounter() { mPrevious = g_log_set_default_handler(&LogCounter::onLog, this); }
  // GLib hands back the earlier function but not its data, so null is restored with it. One
  // counter must therefore not live inside the life of another, whose handler would then run with
  // null data.
  ~LogCounter() { g_log_set_default_handler(mPrevious, nullptr); }
  int count() const { return mCount.load(); }

 private:
  // Called in whichever thread logs, hence the atomic count. The level is a bit mask that can
  // carry the fatal or recursion flag as well, so its bits are tested and not compared for
  // equality.
  static void onLog(const gchar*, GLogLevelFlags level, const gchar*, gpointer data) {
    if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR)) != 0) {
      static_cast<LogCounter*>(data)->mCount.fetch_add(1);
    }
  }
  GLogFunc mPrevious = nullptr;
  std::atomic<int> mCount{0};
};

// The error messages posted on a pipeline's bus, seen before the control thread pops them.
class BusErrors {
 public:
  // Holds copies, because the GError and the debug text are freed before the handler returns.
  struct Error {
    std::string source;
    GQuark domain;
    int code;
    std::string message;
    std::string debug;
  };
  // Call it after build(), when the element exists, and before start(), so that no early error
  // slips by. The bus keeps a bare pointer to this object, which therefore has to outlive the
  // pipeline.
  void watch(GstElement* pipeline) {
    std::lock_guard<std::mutex> lock(mMutex);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &BusErrors::onMessage, this, nullptr);
    // gst_element_get_bus gives a reference of its own; the pipeline keeps the bus alive after
    // this one is dropped.
    gst_object_unref(bus);
  }
  // Returns a copy made under the lock, so a test can walk through it while other threads still
  // post.
  std::vector<Error> errors() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mErrors;
  }

 private:
  // Runs in the thread that posts the message, before the message is queued, hence the lock.
  // GST_BUS_PASS lets it go on to the queue: a drop would hide the error from the control thread,
  // and no retry policy would act on it.
  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return GST_BUS_PASS;
    auto* self = static_cast<BusErrors*>(data);
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::lock_guard<std::mutex> lock(self->mMutex);
    // A std::string must not be built from a null pointer, and both texts can be null, so a
    // missing one becomes empty.
    self->mErrors.push_back({GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error->domain, error->code,
                             error->message ? error->message : "", debug ? debug : ""});
    g_error_free(error);
    g_free(debug);
    return GST_BUS_PASS;
  }
  mutable std::mutex mMutex;
  std::vector<Error> mErrors;
};

// The retrieve counters stay where they are: no pushing thread is left.
void expectNoPushingLeft(const AutoAppRig& rig) {
  // A rig made for one medium has a null pointer for the other; the 0 put in its place is not
  // compared below.
  const int video = rig.video ? rig.video->script.calls() : 0;
  const int audio = rig.audio ? rig.audio->script.calls() : 0;
  // Long enough for a thread left behind to show itself: at 25 frames a second a frame comes every
  // 40 ms, and a block of 1024 samples lasts 21 to 23 ms at the audio rates in this file.
  std::this_thread::sleep_for(100ms);
  if (rig.video) {
    EXPECT_EQ(rig.video->script.calls(), video);
  }
  if (rig.audio) {
    EXPECT_EQ(rig.audio->script.calls(), audio);
  }
}

}  // namespace

// The stamps of both loops, from the rates alone.
TEST(AutoAppStamps, Table) {
  struct VideoRow {
    unsigned int numerator, denominator;
    uint64_t period;
    std::vector<uint64_t> pts;
    uint64_t duration;
  };
  // At 30000/1001 a frame lasts 33366666.67 ns, cut to 33366666. Stamps are scaled from the frame
  // number and not summed from the cut period: frame 2 is 66733333, where two periods would add up
  // to 66733332, and frame 3 falls on 100100000 exactly.
  const VideoRow videoRows[] = {
      {30000, 1001, 33366666, {0, 33366666, 66733333, 100100000}, 33366666},
      {25, 1, 40000000, {0, 40000000, 80000000}, 40000000},
  };
  for (const auto& row : videoRows) {
    SCOPED_TRACE(std::to_string(row.numerator) + "/" + std::to_string(row.denominator));
    EXPECT_EQ(Pipeline::videoFramePeriod(row.numerator, row.denominator), row.period);
    EXPECT_EQ(Pipeline::videoFrameDuration(row.numerator, row.denominator), row.duration);
    for (size_t i = 0; i < row.pts.size(); ++i) {
      EXPECT_EQ(Pipeline::videoFramePts(i, row.numerator, row.denominator), row.pts[i]) << "frame " << i;
    }
  }

  struct AudioRow {
    unsigned int rate;
    std::vector<uint64_t> pts;
    uint64_t duration;
  };
  // 1024 samples at 44100 last 23219954.65 ns. Block 2 starts at 46439909, one more than twice the
  // cut duration, so here too the rounding error must not add up from block to block.
  const AudioRow audioRows[] = {
      {48000, {0, 21333333, 42666666}, 21333333},
      {44100, {0, 23219954, 46439909}, 23219954},
  };
  for (const auto& row : audioRows) {
    SCOPED_TRACE(row.rate);
    EXPECT_EQ(Pipeline::audioBlockDuration(row.rate), row.duration);
    for (size_t n = 0; n < row.pts.size(); ++n) {
      // audioBlockPts takes a count of samples, audioBlockDueOffset a block number: block 2 is
      // 2048 for the first and 2 for the second.
      EXPECT_EQ(Pipeline::audioBlockPts(n * 1024, row.rate), row.pts[n]) << "block " << n;
      // The due time of a block is its stamp, counted from the loop's start.
      EXPECT_EQ(Pipeline::audioBlockDueOffset(n, row.rate), row.pts[n]) << "block " << n;
    }
  }

  // Days of audio: the stamp goes on rising where a plain product would leave 64 bits.
  const uint64_t samples = 20000000000ULL;
  // 20000000000 samples times 10^9 is 2 * 10^19, above the 64-bit limit of about 1.84 * 10^19. The
  // division by 48000 brings the result back into range, so just the product in between needs the
  // wider arithmetic of gst_util_uint64_scale.
  EXPECT_EQ(Pipeline::audioBlockPts(samples, 48000), gst_util_uint64_scale(samples, GST_SECOND, 48000));
  EXPECT_EQ(Pipeline::audioBlockPts(samples, 48000), 416666666666666ULL);
  EXPECT_GT(Pipeline::audioBlockPts(samples, 48000), Pipeline::audioBlockPts(samples - 1024, 48000));
}

// A running pipeline stamps its pushed buffers from 0, at the source's rate.
TEST(AutoAppPipeline, PushedStampsFollowTheRates) {
  struct Row {
    unsigned int numerator, denominator, rate;
  };
  const Row rows[] = {{30000, 1001, 48000}, {25, 1, 44100}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.numerator) + "/" + std::to_string(row.denominator) + " " +
                 std::to_string(row.rate));
    AutoAppRig rig = makeAutoAppRig(true, true, row.numerator, row.denominator, row.rate);
    ASSERT_TRUE(rig.pipeline->build());
    ASSERT_NE(rig.pipeline->getVideoAppSrc(), nullptr);
    ASSERT_NE(rig.pipeline->getAudioAppSrc(), nullptr);
    StampRecorder video;
    StampRecorder audio;
    // Attached between build() and start(), so that the very first buffer is recorded and index 0
    // below is frame 0.
    video.attach(rig.pipeline->getVideoAppSrc());
    audio.attach(rig.pipeline->getAudioAppSrc());
    ASSERT_TRUE(rig.pipeline->start());
    // Four of each are awaited because the loops below read the indexes 0 to 3 without a further
    // check.
    ASSERT_TRUE(waitFor([&] { return video.count() >= 4 && audio.count() >= 4; }, 5000ms));
    EXPECT_TRUE(rig.pipeline->stop());
    video.detach();
    audio.detach();

    const auto videoStamps = video.stamps();
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(videoStamps[i].pts, Pipeline::videoFramePts(i, row.numerator, row.denominator)) << i;
      EXPECT_EQ(videoStamps[i].duration, Pipeline::videoFrameDuration(row.numerator, row.denominator)) << i;
    }
    const auto audioStamps = audio.stamps();
    for (size_t n = 0; n < 4; ++n) {
      EXPECT_EQ(audioStamps[n].pts, Pipeline::audioBlockPts(n * 1024, row.rate)) << n;
      EXPECT_EQ(audioStamps[n].duration, Pipeline::audioBlockDuration(row.rate)) << n;
    }
    // Every frame pushed was counted, and every retrieved one pushed.
    EXPECT_EQ(rig.pipeline->getVideoTimestamp(), static_cast<uint64_t>(rig.video->script.calls()));
    // Despite its name, getVideoTimestamp() is a number of frames and not a time, which is why it
    // is compared with a number of calls.
    EXPECT_GE(rig.pipeline->getVideoTimestamp(), 4u);
    expectNoPushingLeft(rig);
  }
}

// A video-only auto-app pipeline into an app sink: the pulled samples are the pushed frames.
TEST(AutoAppPipeline, VideoOnlyIntoAppSink) {
  auto source = std::make_shared<TestAutoVideoSrc>(30, 1);
  auto streaming = std::make_shared<cStreamingAppCfg>();
  streaming->setMaxBuffers(50);
  TestAutoAppPipeline pipeline;
  pipeline.addVideoCaptureCfg(source);
  pipeline.addVideoEncodingCfg(std::make_shared<cEncodingVideoRawCfg>());
  pipeline.addStreamingCfg(streaming);
  ASSERT_TRUE(pipeline.build());
  // gst_bin_get_by_name returns a new reference, given back after stop(). It also keeps the sink
  // valid while samples are pulled.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline.element()), "streaming-out-element");
  ASSERT_NE(sink, nullptr);
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 5000ms));
  std::vector<GstClockTime> stamps;
  for (int i = 0; i < 8; ++i) {
    // Gives null on a timeout or at the end of the stream, so a stalled pipeline fails the test
    // within 2 s and does not hang it. A sample that does come is owned here.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND);
    ASSERT_NE(sample, nullptr) << "sample " << i;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // The buffer was filled in another thread. The two race annotations enclose the reads of it,
    // so a new read belongs between them, and before the unref.
    ORU_TSAN_ACQUIRE(buffer);
    stamps.push_back(GST_BUFFER_PTS(buffer));
    // 64 x 48 pixels at 3 bytes each, 9216 bytes in all.
    EXPECT_EQ(gst_buffer_get_size(buffer), 64u * 48u * 3u);
    ORU_TSAN_RELEASE(buffer);
    gst_sample_unref(sample);
  }
  EXPECT_TRUE(pipeline.stop());
  gst_object_unref(sink);
  // Equality from frame 0 on also shows that no frame was lost or swapped between the push and the
  // sink.
  for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], Pipeline::videoFramePts(i, 30, 1)) << i;
}

// Build, start and stop in a loop, then destruction of running pipelines: no pushing
// thread outlives its pipeline.
TEST(AutoAppPipeline, StartStopLoopAndDestroyWhileRunning) {
  AutoAppRig rig = makeAutoAppRig(true, true);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    // A stopped pipeline starts again with its element; now and then it is built anew.
    if (i % 10 == 0) {
      // Passes 0, 10 and 20 build; the other 27 starts reuse the element that the last stop()
      // left.
      ASSERT_TRUE(rig.pipeline->build());
    }
    ASSERT_TRUE(rig.pipeline->start());
    // Read without waiting: both flags have to be up by the time start() returns.
    EXPECT_EQ(rig.pipeline->videoPushing(), 1);
    EXPECT_EQ(rig.pipeline->audioPushing(), 1);
    // Each run pulls at least once from both sources before it is stopped.
    const auto videoCalls = rig.video->script.calls();
    const auto audioCalls = rig.audio->script.calls();
    // The counters run on from pass to pass, so they are compared with the values read in this
    // pass and not with zero.
    EXPECT_TRUE(waitFor([&] {
      return rig.video->script.calls() > videoCalls && rig.audio->script.calls() > audioCalls;
    }, 5000ms));
    ASSERT_TRUE(rig.pipeline->stop());
    // Again without waiting: stop() may return only after both pushing threads and the control
    // loop have ended.
    EXPECT_EQ(rig.pipeline->videoPushing(), 0);
    EXPECT_EQ(rig.pipeline->audioPushing(), 0);
    EXPECT_FALSE(rig.pipeline->isControlLoopRunning());
  }
  EXPECT_GE(rig.video->script.calls(), 30);
  EXPECT_GE(rig.audio->script.calls(), 30);
  expectNoPushingLeft(rig);

  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // A fresh rig for each pass, because this loop destroys the pipeline.
    AutoAppRig running = makeAutoAppRig(true, true);
    ASSERT_TRUE(running.pipeline->build());
    ASSERT_TRUE(running.pipeline->start());
    ASSERT_TRUE(waitFor([&] { return running.video->script.calls() > 0 && running.audio->script.calls() > 0; },
                        3000ms));
    // The rig still holds the sources, so their counters can be read after the pipeline has gone,
    // and a thread that outlived it would move them.
    running.pipeline.reset();  // no stop
    expectNoPushingLeft(running);
  }
}

// A source that gives no frame once: the video thread posts the error and ends, the
// Never policy stops the pipeline, the audio thread waits, stop ends both threads.
TEST(AutoAppPipeline, MissingFrameOrRestartRequestPostsTheError) {
  // A 0 in nullAt or mustRestartFrom leaves that fault out, so each row tries one of the two.
  struct Row {
    const char* name;
    int nullAt;
    int mustRestartFrom;
    int framesPushed;
  };
  // Both rows end at call 5 but differ by one pushed frame. Without a buffer, calls 1 to 4 were
  // pushed; with a restart request, call 5 still gave a frame, and it is pushed before the thread
  // ends.
  const Row rows[] = {{"no buffer at call 5", 5, 0, 4}, {"source asks for a restart from call 5", 0, 5, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared before the rig and so destroyed after it, since the bus handler points to this
    // object.
    BusErrors bus;
    CountingSinkCapture capture;
    AutoAppRig rig = makeAutoAppRig(true, true);
    rig.video->script.nullAtCall(row.nullAt);
    rig.video->script.mustRestartFromCall(row.mustRestartFrom);
    ASSERT_TRUE(rig.pipeline->build());
    bus.watch(rig.pipeline->element());
    ASSERT_TRUE(rig.pipeline->start());
    ASSERT_TRUE(waitFor([&] { return rig.pipeline->getPipelineStatus() == 2; }, 5000ms));

    const auto errors = bus.errors();
    // Exactly one error: the thread posts it once and ends, and does not post again on a further
    // pass.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].source, "video-capture-element");
    EXPECT_EQ(errors[0].domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(errors[0].code, GST_RESOURCE_ERROR_NOT_FOUND);
    EXPECT_EQ(errors[0].message, "Couldn't retrieve video data.");
    // No debug text of its own: only the place GStreamer notes for every element error.
    EXPECT_EQ(errors[0].debug.find('\n'), std::string::npos) << errors[0].debug;
    EXPECT_TRUE(rig.pipeline->getVideoCaptureError());
    EXPECT_TRUE(rig.pipeline->pipelineMustRestart());
    EXPECT_EQ(rig.video->script.calls(), 5);
    EXPECT_EQ(rig.pipeline->getVideoTimestamp(), static_cast<uint64_t>(row.framesPushed));

    // The audio thread keeps running without pushing: many more passes, none retrieves.
    const int audioCalls = rig.audio->script.calls();
    // The base count is taken after the failure, so 50 more traces prove that the audio thread is
    // still looping, and the unmoved call counter that it retrieves nothing.
    const long waiting = capture.countEndingWith("pipeline is not ready to capture audio frame");
    EXPECT_TRUE(waitFor(
        [&] { return capture.countEndingWith("pipeline is not ready to capture audio frame") >= waiting + 50; },
        10000ms));
    EXPECT_EQ(rig.audio->script.calls(), audioCalls);
    EXPECT_EQ(rig.video->script.calls(), 5);

    // The audio thread is still in its loop here, so the limit shows that it notices the request
    // to end promptly.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(rig.pipeline->stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    // One trace for the whole run, although the video thread had already ended by itself.
    EXPECT_EQ(capture.countEndingWith("Stop video pushing thread (auto)"), 1);
    expectNoPushingLeft(rig);
  }
}

// With a restarting video capture policy, the error restarts the pipeline and both
// pushing threads, which stamp from 0 again.
TEST(AutoAppPipeline, RestartingPolicyRestartsThePushingThreads) {
  AutoAppRig rig = makeAutoAppRig(true, true);
  rig.pipeline->useVideoCaptureRetryHandler(std::make_shared<cRetryHandlerAlways>());
  // The fault hits a single call. Calls after it give frames again, so the pipeline stays up once
  // it has restarted.
  rig.video->script.nullAtCall(5);
  ASSERT_TRUE(rig.pipeline->build());
  StampRecorder video;
  StampRecorder audio;
  video.attach(rig.pipeline->getVideoAppSrc());
  audio.attach(rig.pipeline->getAudioAppSrc());
  ASSERT_TRUE(rig.pipeline->start());

  // Each run of a pushing thread stamps its first buffer 0, so the number of zeros is the number
  // of runs seen: 2 stands for the first run and one restart.
  auto zeroStamps = [](const StampRecorder& recorder) {
    int zeros = 0;
    for (const auto& stamp : recorder.stamps()) zeros += stamp.pts == 0 ? 1 : 0;
    return zeros;
  };
  ASSERT_TRUE(waitFor([&] { return zeroStamps(video) >= 2 && zeroStamps(audio) >= 2; }, 5000ms));
  // The first run pushes 4 frames before call 5 fails, so a count of 8 leaves at least 4 from
  // after the restart.
  ASSERT_TRUE(waitFor([&] { return rig.pipeline->getPipelineStatus() == 1 && video.count() >= 8; }, 5000ms));
  EXPECT_FALSE(rig.pipeline->pipelineMustRestart());
  EXPECT_FALSE(rig.pipeline->getVideoCaptureError());
  EXPECT_EQ(rig.pipeline->videoPushing(), 1);
  EXPECT_EQ(rig.pipeline->audioPushing(), 1);
  // The frames after the restart are stamped from 0 on.
  const auto stamps = video.stamps();
  size_t restartAt = 0;
  // Begins at 1 to pass over the first run's own zero. With 4 frames before the failure the second
  // zero is at index 4, and restartAt becomes 4.
  for (size_t i = 1; i < stamps.size(); ++i) {
    if (stamps[i].pts == 0) restartAt = i;
  }
  ASSERT_GT(restartAt, 0u);
  // The rig was made without rates and then runs at 30000/1001, so the frame at restartAt + 2 has
  // to be stamped 66733333.
  for (size_t i = restartAt; i < stamps.size(); ++i) {
    EXPECT_EQ(stamps[i].pts, Pipeline::videoFramePts(i - restartAt, 30000, 1001)) << i;
  }
  EXPECT_TRUE(rig.pipeline->stop());
  video.detach();
  audio.detach();
  expectNoPushingLeft(rig);
}

// Enough-data stops the pushing until need-data comes back.
TEST(AutoAppPipeline, EnoughDataHoldsThePushing) {
  CountingSinkCapture capture;
  AutoAppRig rig = makeAutoAppRig(true, false);
  // A small limit, so that a few frames fill the queue once downstream is held.
  rig.video->setMaxBytes(20000);
  ASSERT_TRUE(rig.pipeline->build());
  StampRecorder video;
  video.attach(rig.pipeline->getVideoAppSrc());
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(waitFor([&] { return video.count() >= 3; }, 5000ms));

  // Downstream stops taking buffers: the app source's queue fills up to max-bytes.
  static std::atomic<bool> blocked;
  // The flag is static because a lambda that captures cannot be passed as a C callback. It is
  // cleared first, since it keeps its value when the test is repeated in one process.
  blocked.store(false);
  GstPad* pad = gst_element_get_static_pad(rig.pipeline->getVideoAppSrc(), "src");
  // A blocking probe that returns GST_PAD_PROBE_OK keeps the pad blocked until the probe is
  // removed; the callback merely reports that the block has taken hold.
  const gulong block = gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo*, gpointer) {
        blocked.store(true);
        return GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  ASSERT_TRUE(waitFor([&] { return blocked.load(); }, 3000ms));
  // The streaming thread waits in the probe, so no need-data can come: once enough-data
  // has cleared the flag (now, or already before the block), it stays clear.
  // The handler clears the flag and then writes its trace: wait for both.
  ASSERT_TRUE(waitFor([&] {
    return rig.pipeline->videoDataWanted() == 0 && capture.countEndingWith("Disabled Video capture") >= 1;
  }, 3000ms));
  const int held = rig.video->script.calls();
  const long notReady = capture.countEndingWith("pipeline is not ready to capture video frame");
  // Fifty further passes that find the flag clear show that the thread is alive and held, not
  // ended.
  EXPECT_TRUE(waitFor(
      [&] { return capture.countEndingWith("pipeline is not ready to capture video frame") >= notReady + 50; },
      10000ms));
  EXPECT_EQ(rig.video->script.calls(), held);

  // Counted before the probe goes. A need-data that follows at once would otherwise be part of the
  // base count, and the wait below could miss it.
  const long enabled = capture.countEndingWith("Enable Video capture");
  gst_pad_remove_probe(pad, block);
  gst_object_unref(pad);
  // Need-data comes back once the queue has drained, and the pushing with it.
  EXPECT_TRUE(waitFor([&] { return capture.countEndingWith("Enable Video capture") > enabled; }, 3000ms));
  EXPECT_TRUE(waitFor([&] { return rig.video->script.calls() > held + 3; }, 3000ms));
  EXPECT_TRUE(rig.pipeline->stop());
  video.detach();
}

// The data-request handlers in their signals' own forms, emitted directly.
TEST(AutoAppPipeline, DataRequestHandlersToggleTheWantedFlags) {
  CountingSinkCapture capture;
  AutoAppRig rig = makeAutoAppRig(true, true);
  ASSERT_TRUE(rig.pipeline->build());
  struct Row {
    const char* medium;
    GstElement* appsrc;
    std::function<int32_t()> wanted;
  };
  const Row rows[] = {{"Video", rig.pipeline->getVideoAppSrc(), [&] { return rig.pipeline->videoDataWanted(); }},
                      {"Audio", rig.pipeline->getAudioAppSrc(), [&] { return rig.pipeline->audioDataWanted(); }}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.medium);
    const std::string enable = std::string("Enable ") + row.medium + " capture";
    const std::string disable = std::string("Disabled ") + row.medium + " capture";
    // The pipeline is built but not started, so no streaming thread emits these signals and the
    // changes below come from this test alone.
    EXPECT_EQ(row.wanted(), 0);
    // The hint of need-data is a guint passed through varargs, hence the unsigned literal.
    // Emission runs the handlers in this thread, so the flag can be read right after it.
    g_signal_emit_by_name(row.appsrc, "need-data", 4096u);
    EXPECT_EQ(row.wanted(), 1);
    g_signal_emit_by_name(row.appsrc, "need-data", 4096u);
    g_signal_emit_by_name(row.appsrc, "enough-data");
    EXPECT_EQ(row.wanted(), 0);
    g_signal_emit_by_name(row.appsrc, "enough-data");
    EXPECT_EQ(row.wanted(), 0);
    // Traced on a change only.
    EXPECT_EQ(capture.countEndingWith(enable), 1);
    EXPECT_EQ(capture.countEndingWith(disable), 1);
  }
}

// Without an auto-app source the pipeline is the app-source pipeline: same build, no thread.
TEST(AutoAppPipeline, WithoutAutoAppSourceNothingIsPushed) {
  struct Row {
    const char* name;
    const char* url;
    bool builds;
  };
  // A null url means that no streaming configuration is added, and the build has to fail for both
  // pipelines alike.
  const Row rows[] = {{"discarding sink", "udp://x", true}, {"no streaming settings", nullptr, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each pipeline gets a source of its own, so that building one cannot change what the other
    // sees.
    auto makeSource = [] {
      auto source = std::make_shared<cCaptureVideoAppSrc>();
      source->setResolution(64, 48);
      return source;
    };
    cStreamingCfgFactory factory;
    // The reference: given the same settings, it has to agree with the tested pipeline in the
    // build result and in the description.
    cAppCaptureAndStreamingPipeline plain;
    plain.addVideoCaptureCfg(makeSource());
    plain.addVideoEncodingCfg(std::make_shared<cEncodingVideoRawCfg>());
    if (row.url != nullptr) plain.addStreamingCfg(factory.create(row.url));
    TestAutoAppPipeline pipeline;
    auto source = makeSource();
    pipeline.addVideoCaptureCfg(source);
    pipeline.addVideoEncodingCfg(std::make_shared<cEncodingVideoRawCfg>());
    if (row.url != nullptr) pipeline.addStreamingCfg(factory.create(row.url));

    const bool built = pipeline.build();
    EXPECT_EQ(built, plain.build());
    EXPECT_EQ(built, row.builds);
    EXPECT_EQ(pipeline.getPipelineDescription(), plain.getPipelineDescription());
    EXPECT_FALSE(pipeline.isCaptureVideoAutoAppSrc());
    EXPECT_EQ(source->GetNeedDataCallback(), nullptr);
    if (!built) continue;
    StampRecorder video;
    video.attach(pipeline.getVideoAppSrc());
    EXPECT_TRUE(pipeline.start());
    // The pipeline itself starts, yet the pushing threads are refused, as neither medium has a
    // source to pull from.
    EXPECT_FALSE(pipeline.startVideoPushingThread());
    EXPECT_FALSE(pipeline.startAudioPushingThread());
    EXPECT_EQ(pipeline.videoPushing(), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(video.count(), 0u);
    EXPECT_TRUE(pipeline.stop());
    EXPECT_FALSE(pipeline.stopVideoPushingThread());
    video.detach();
  }
}

// A zero rate on an auto-app medium: nothing is built or started, nothing divides.
TEST(AutoAppPipeline, ZeroRatesAreRefused) {
  struct Row {
    const char* name;
    bool video;
    std::function<void(AutoAppRig&)> zero;
    std::function<void(AutoAppRig&)> repair;
    const char* diagnostic;
  };
  const Row rows[] = {
      {"frame rate 0/1", true, [](AutoAppRig& rig) { rig.video->setFramerate(0, 1); },
       [](AutoAppRig& rig) { rig.video->setFramerate(30, 1); }, "Invalid frame rate 0/0: pushing threads not started"},
      {"sample rate 0", false, [](AutoAppRig& rig) { rig.audio->setSampleRate(0); },
       [](AutoAppRig& rig) { rig.audio->setSampleRate(48000); }, "Invalid sample rate 0: pushing threads not started"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LogCounter logs;
    CountingSinkCapture capture;
    // One medium per row, so the rate under test is the only one in the pipeline, and the other
    // source pointer is null.
    AutoAppRig rig = makeAutoAppRig(row.video, !row.video);
    row.zero(rig);
    auto calls = [&] { return row.video ? rig.video->script.calls() : rig.audio->script.calls(); };

    EXPECT_FALSE(rig.pipeline->build());
    EXPECT_EQ(rig.pipeline->element(), nullptr);
    EXPECT_EQ(rig.pipeline->terminationStatus(), eOruStatusParseFailed);
    EXPECT_FALSE(rig.pipeline->start());
    EXPECT_EQ(rig.pipeline->terminationStatus(), eOruStatusStartFailed);
    EXPECT_FALSE(rig.pipeline->isActive());
    EXPECT_FALSE(rig.pipeline->isControlLoopRunning());
    EXPECT_FALSE(rig.pipeline->startVideoPushingThread());
    EXPECT_FALSE(rig.pipeline->startAudioPushingThread());
    // stop() succeeds on a pipeline that was never built or started.
    EXPECT_TRUE(rig.pipeline->stop());
    const auto diagnostics = capture.diagnostics();
    EXPECT_NE(std::find(diagnostics.begin(), diagnostics.end(), row.diagnostic), diagnostics.end());

    // A good build, then the rate changed to zero: start refuses.
    row.repair(rig);
    // The rate can be changed after a good build, so start() has to check it again and cannot rely
    // on the check in build().
    ASSERT_TRUE(rig.pipeline->build());
    row.zero(rig);
    EXPECT_FALSE(rig.pipeline->start());
    EXPECT_FALSE(rig.pipeline->isActive());
    EXPECT_FALSE(rig.pipeline->isControlLoopRunning());
    EXPECT_EQ(rig.pipeline->videoPushing() + rig.pipeline->audioPushing(), 0);
    std::this_thread::sleep_for(50ms);
    // Covers the whole row so far, including the successful build: the source has not been asked
    // for a single frame.
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(logs.count(), 0);

    // The rate set right again: frames flow.
    row.repair(rig);
    ASSERT_TRUE(rig.pipeline->build());
    ASSERT_TRUE(rig.pipeline->start());
    EXPECT_TRUE(waitFor([&] { return calls() > 3; }, 3000ms));
    EXPECT_TRUE(rig.pipeline->stop());
    EXPECT_EQ(logs.count(), 0);
  }
}
