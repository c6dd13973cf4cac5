// Streams a test picture and tone (H.264 and AAC in MPEG-TS) through one engine pipeline
// over SRT to a listener on 127.0.0.1 that this program starts itself, for 10 seconds
// (or the number of seconds given as the first argument), and reports what arrived.
// Exits 1 when nothing arrived.
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "TestPorts.h"
#include "cPipeline.h"

namespace {

// An engine pipeline made from a fixed description.
class ExamplePipeline : public qarn::oru::cPipeline {
 public:
  // The description is copied in here and parsed only when build() passes it to
  // adoptDescription().
  explicit ExamplePipeline(std::string description) : mDescription(std::move(description)) {}
  // The call stands in this destructor because build() and mDescription are gone once the base
  // class's destructor runs.
  ~ExamplePipeline() override { endControlLoop(); }
  bool build() override { return adoptDescription(mDescription); }

 private:
  std::string mDescription;
};

// Both branches end in "mux.", a link to the muxer that is named only at the end of the text. The
// queues give video and audio a thread each, so neither holds up the other at the muxer. The URI
// names no mode, so srtsink calls the listener, and wait-for-connection=false keeps it from
// blocking until the connection stands.
std::string senderDescription(int port) {
  return "videotestsrc is-live=true pattern=smpte ! video/x-raw,width=1280,height=720,framerate=30/1"
         " ! videoconvert ! openh264enc bitrate=5000000 ! h264parse ! queue ! mux."
         " audiotestsrc is-live=true wave=sine freq=1000 ! audio/x-raw,rate=48000,channels=2"
         " ! audioconvert ! avenc_aac bitrate=64000 ! aacparse ! queue ! mux."
         " mpegtsmux name=mux ! srtsink uri=\"srt://127.0.0.1:" +
         std::to_string(port) + "\" wait-for-connection=false";
}

// What arrived on one elementary stream of the received MPEG-TS.
struct Arrived {
  // The counters are atomic because streaming threads add to them while main() prints them. The
  // caps text cannot be atomic, so the mutex guards it.
  std::atomic<long> buffers{0};
  std::atomic<long> bytes{0};
  std::mutex mutex;
  std::string caps;
};

struct Receiver {
  GstElement* pipeline = nullptr;
  Arrived video;
  Arrived audio;
  Arrived other;
};

// Runs on a streaming thread for each buffer that reaches a sink. Returning OK lets the buffer
// pass on.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* arrived = static_cast<Arrived*>(data);
  arrived->buffers.fetch_add(1);
  arrived->bytes.fetch_add(static_cast<long>(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info))));
  return GST_PAD_PROBE_OK;
}

// Each stream the demuxer finds ends in a sink of its own; its buffers are counted.
void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* receiver = static_cast<Receiver*>(data);
  GstCaps* caps = gst_pad_query_caps(pad, nullptr);
  gchar* text = gst_caps_to_string(caps);
  // The name belongs to the caps, so it is copied into a std::string before the caps are released.
  const std::string media = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  gst_caps_unref(caps);
  // rfind with position 0 matches only at the start, so "video/x-h264" counts as video. Two
  // streams of the same kind would share one Arrived: the counts add up and the later caps replace
  // the earlier.
  Arrived* arrived = media.rfind("video/", 0) == 0   ? &receiver->video
                     : media.rfind("audio/", 0) == 0 ? &receiver->audio
                                                       : &receiver->other;
  {
    std::lock_guard<std::mutex> lock(arrived->mutex);
    arrived->caps = text;
  }
  g_free(text);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  // With sync off, buffers are consumed as they come instead of waiting for the clock. With async
  // off, a sink added late does not make the running pipeline wait for preroll.
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  // The bin takes over the new sink's floating reference, so only the pad is unreferenced below.
  // The sink is brought to the parent's state and probed before the link, so that the first buffer
  // is accepted and counted.
  gst_bin_add(GST_BIN(receiver->pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, arrived, nullptr);
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

std::string capsOf(Arrived& arrived) {
  std::lock_guard<std::mutex> lock(arrived.mutex);
  return arrived.caps.empty() ? "(none)" : arrived.caps;
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede gst_init(), which reads the variable. TRUE replaces a value the user has set.
  g_setenv("GST_DEBUG", "*:0", TRUE);
  gst_init(nullptr, nullptr);
  // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all run for 1 second.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  const int port = oru::test::freeUdpPort();
  if (port <= 0) {
    std::fprintf(stderr, "no free UDP port on 127.0.0.1\n");
    return 1;
  }
  Receiver receiver;
  const std::string listener = "srtsrc uri=\"srt://127.0.0.1:" + std::to_string(port) +
                               "?mode=listener\" ! tsdemux name=demux";
  GError* error = nullptr;
  receiver.pipeline = gst_parse_launch(listener.c_str(), &error);
  if (error != nullptr || receiver.pipeline == nullptr) {
    std::fprintf(stderr, "the SRT listener could not be made: %s\n", error ? error->message : "?");
    return 1;
  }
  GstElement* demux = gst_bin_get_by_name(GST_BIN(receiver.pipeline), "demux");
  // Connected before the pipeline plays, since the demuxer adds its pads while data flows and an
  // early pad would be missed.
  g_signal_connect(demux, "pad-added", G_CALLBACK(onPadAdded), &receiver);
  gst_object_unref(demux);
  if (gst_element_set_state(receiver.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::fprintf(stderr, "the SRT listener did not start\n");
    return 1;
  }

  // Built only after the listener is playing, so the sender's call has something to reach.
  ExamplePipeline pipeline(senderDescription(port));
  if (!pipeline.build()) {
    std::fprintf(stderr, "the engine pipeline could not be built\n");
    return 1;
  }
  std::printf("streaming %d s of test picture and tone to srt://127.0.0.1:%d\n", seconds, port);
  pipeline.start();
  for (int s = 1; s <= seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("%2d s: pipeline %s, received %ld video and %ld audio buffers\n", s,
                pipeline.getPipelineStatusString().c_str(), receiver.video.buffers.load(),
                receiver.audio.buffers.load());
    std::fflush(stdout);
  }
  // Read before stop(), so the report shows the state while streaming.
  const std::string status = pipeline.getPipelineStatusString();
  pipeline.stop();
  // Leaves time for data still under way to arrive. Going to NULL then ends the streaming threads,
  // so the totals below no longer change.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gst_element_set_state(receiver.pipeline, GST_STATE_NULL);
  gst_object_unref(receiver.pipeline);

  std::printf("sender status at the end: %s\n", status.c_str());
  std::printf("video: %ld buffers, %ld bytes, caps %s\n", receiver.video.buffers.load(),
              receiver.video.bytes.load(), capsOf(receiver.video).c_str());
  std::printf("audio: %ld buffers, %ld bytes, caps %s\n", receiver.audio.buffers.load(),
              receiver.audio.bytes.load(), capsOf(receiver.audio).c_str());
  if (receiver.video.buffers.load() == 0 && receiver.audio.buffers.load() == 0) {
    std::printf("nothing arrived\n");
    return 1;
  }
  return 0;
}
