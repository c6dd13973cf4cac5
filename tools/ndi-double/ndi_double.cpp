// NDI runtime double: a small in-process stand-in for the NDI runtime, built under its file name
// for tests. It serves scripted sources with synthetic video and audio frames, paced on a
// monotonic clock, and counts every call, allocation and release so that tests can check
// ownership. It has no threads of its own; one mutex guards its state and no call waits
// longer than it was asked to.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ndi_api.h"
#include "ndi_double_control.h"

// Serves scripted NDI sources through a function table that works on one shared State. Control
// calls fill a list of sources, a finder turns the list into names and addresses, recvConnect
// copies one source into a receiver, and recvCapture makes frames from that copy. Since the
// receiver holds a copy, a source has to be scripted before the connect for the script to take
// effect. Frame contents follow from frame number and position alone, so a test can compute them
// again. Frame memory is tracked by its data pointer, apart from the receiver, and stays until the
// matching free call.
#define NDIDOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

// Can be copied as a whole, which recvConnect relies on. The metadata text is held in
// video_metadata, so a copy does not depend on memory of the test that scripted it.
struct Source {
  std::string name;
  std::string url;
  bool has_video = false;
  ndidouble_video_script video{};
  std::string video_metadata;
  bool has_audio = false;
  ndidouble_audio_script audio{};
};

// The entries of array point into the strings of names and urls, so the three have to be rebuilt
// together, as refreshFinder does. The array given to a caller holds until the next refresh or
// until the finder is destroyed.
struct Finder {
  uint64_t seen_generation = 0;
  bool first_wait = true;
  std::vector<std::string> names;
  std::vector<std::string> urls;
  std::vector<NDIlib_source_t> array;
};

// The position within one script. index picks the frame and decides when a count is used up or a
// switch takes effect; next_due has no meaning until started is true.
struct Stream {
  bool started = false;
  Clock::time_point next_due;
  int64_t index = 0;
  int64_t sample_position = 0;  // audio: samples delivered so far (per channel)
};

// source is a copy, so removing or scripting the source again does not reach a connected receiver.
// The delivered totals are kept apart from the streams because a new connect resets the streams
// only.
struct Receiver {
  bool connected = false;
  Source source;
  Stream video;
  Stream audio;
  int64_t video_delivered = 0;
  int64_t audio_delivered = 0;
};

// The metadata text is freed together with the picture or sound it came with; there is no separate
// free call for it.
struct Allocation {
  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<char[]> metadata;
};

struct State {
  std::mutex mutex;
  std::string version = "6.0.1.0";
  bool initialize_result = true;
  bool finder_failure = false;
  bool receiver_failure = false;
  bool paced = true;
  int64_t dropped_video = 0, dropped_audio = 0;
  int queue_video = 0, queue_audio = 0;
  // Grows when sources are added, removed or reset, and a finder compares it with the value it saw
  // last. Scripting a source leaves it alone, since names and addresses stay the same.
  uint64_t generation = 1;
  std::vector<Source> sources;
  // Handles are looked up by address before use, so a destroyed or unknown handle is simply not
  // found and is never dereferenced.
  std::map<Finder*, std::unique_ptr<Finder>> finders;
  std::map<Receiver*, std::unique_ptr<Receiver>> receivers;
  std::map<const void*, Allocation> allocations;
  ndidouble_counters_t counters{};

  State() { configureFromEnvironment(); }
  void configureFromEnvironment();
};

// Built on the first call, and C++ makes that happen once even with several threads. The
// environment is therefore read once, and later changes to it have no effect.
State& state() {
  static State s;
  return s;
}

void copyText(char* dst, size_t size, const char* src) {
  snprintf(dst, size, "%s", src ? src : "");
}

// The three values of -1 turn a feature off: no end, no late frame, no switch. Zero would mean
// something else for each: no frames at all, the first frame late, or a switch at the very first
// frame.
ndidouble_video_script videoDefaults() {
  ndidouble_video_script v{};
  v.fourcc = NDIlib_FourCC_video_type_UYVY;
  v.xres = 1920;
  v.yres = 1080;
  v.frame_rate_N = 30000;
  v.frame_rate_D = 1001;
  v.count = -1;
  v.late_frame = -1;
  v.switch_at = -1;
  return v;
}

// 1602 samples at 48000 Hz last 33.375 ms, close to the 33.367 ms of a video frame at 30000/1001.
ndidouble_audio_script audioDefaults() {
  ndidouble_audio_script a{};
  a.sample_rate = 48000;
  a.channels = 2;
  a.samples = 1602;
  a.count = -1;
  a.switch_at = -1;
  return a;
}

// Returns the first source of that name, or null when there is none or the name is null. The
// pointer holds only until the source list changes, so it is used under the lock.
Source* findSource(State& s, const char* name) {
  for (auto& src : s.sources)
    if (name && src.name == name) return &src;
  return nullptr;
}

// Parses NDIDOUBLE_CONFIG, e.g.
// "src=HOST (Cam)|http://127.0.0.1:5960;video=UYVY:1920x1080@30000/1001;audio=48000x2x1602"
// (video and audio apply to the source named before them), and NDIDOUBLE_INITIALIZE=0.
void State::configureFromEnvironment() {
  const char* init = getenv("NDIDOUBLE_INITIALIZE");
  if (init && strcmp(init, "0") == 0) initialize_result = false;
  const char* config = getenv("NDIDOUBLE_CONFIG");
  if (!config) return;
  std::string text(config);
  size_t pos = 0;
  // The last item ends at text.size(), which moves pos one past it and stops the loop. A trailing
  // semicolon gives one more, empty item, which is skipped for lack of an equals sign.
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "src") {
      Source src;
      // Without a bar the position is npos, and substr(0, npos) takes the whole value as the name.
      size_t bar = value.find('|');
      src.name = value.substr(0, bar);
      src.url = bar == std::string::npos ? "" : value.substr(bar + 1);
      sources.push_back(src);
    } else if (key == "video" && !sources.empty()) {
      char cc[5] = {0};
      int w = 0, h = 0, n = 0, d = 0;
      // All five fields have to be read, or the source stays without video. The width of 4 in the
      // format keeps the text and its terminator within the five bytes of cc.
      if (sscanf(value.c_str(), "%4[A-Z0-9]:%dx%d@%d/%d", cc, &w, &h, &n, &d) == 5) {
        ndidouble_video_script v = videoDefaults();
        v.fourcc = NDI_LIB_FOURCC(cc[0], cc[1], cc[2], cc[3]);
        v.xres = w;
        v.yres = h;
        v.frame_rate_N = n;
        v.frame_rate_D = d;
        sources.back().has_video = true;
        sources.back().video = v;
      }
    } else if (key == "audio" && !sources.empty()) {
      int r = 0, c = 0, n = 0;
      if (sscanf(value.c_str(), "%dx%dx%d", &r, &c, &n) == 3) {
        ndidouble_audio_script a = audioDefaults();
        a.sample_rate = r;
        a.channels = c;
        a.samples = n;
        sources.back().has_audio = true;
        sources.back().audio = a;
      }
    }
  }
}

// Turns seconds into whole nanoseconds and drops the fraction.
int64_t nanos(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

// Planar float sample of the double's tones: channel c at 440 * (c + 1) Hz. Values are
// multiples of 1/32767 so that the conversion to 16 bits is exact.
float toneSample(int channel, int64_t n, int rate) {
  if (rate <= 0) return 0.0f;
  double phase = 2.0 * M_PI * 440.0 * (channel + 1) * static_cast<double>(n) / rate;
  // Rounding to a whole 16-bit step here is what makes toS16 give back the same integer. At half
  // scale the level stays between -16384 and 16384.
  double level = std::lround(0.5 * std::sin(phase) * 32767.0);
  return static_cast<float>(level / 32767.0);
}

// Rounding removes the small error left by the float division. Values beyond full scale are
// clamped: 1.5 would be 49151 and becomes 32767.
int16_t toS16(float x) {
  long v = std::lround(static_cast<double>(x) * 32767.0);
  return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
}

// The sum wraps at 256. Frame 1, row 10, column 100 gives 300 + 50 + 11 = 361, which is stored as
// 105.
uint8_t patternByte(int frame, int row, int column) {
  return static_cast<uint8_t>(column * 3 + row * 5 + frame * 11);
}

// Plane 0 counts upwards. In plane 1 the even words rise from 0x8000 and the odd ones fall, so
// swapped chroma shows up: row 0 of frame 0 begins 0x8000, 0x8000, 0x8001, 0x7FFF. Other planes
// are full scale.
uint16_t p216Word(int frame, int plane, int row, int word) {
  if (plane == 0) return static_cast<uint16_t>(0x1000 + word + row + frame);
  if (plane == 1)
    return static_cast<uint16_t>((word % 2 == 0) ? 0x8000 + word / 2 + row + frame
                                                 : 0x8000 - word / 2 - row - frame);
  return 0xFFFF;
}

bool isP216Kind(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_P216 || fourcc == NDIlib_FourCC_video_type_PA16;
}

// Milliseconds left until `due`, 0 when already due.
int64_t msUntil(Clock::time_point due) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now()).count();
  // Rounds up, so 1500 microseconds become 2 ms. Rounding down would return 0 for a time not yet
  // reached, and callers take 0 to mean due.
  return left <= 0 ? 0 : (left + 999) / 1000;
}

// The caller holds the mutex. The address of the data doubles as the key in the map, so a free
// call needs nothing but the pointer in the frame.
void* trackAllocation(State& s, size_t size, const char* metadata, const char** metadata_out) {
  Allocation a;
  // At least one byte is allocated, so that a frame of size zero still has an address of its own
  // to be tracked by.
  a.data.reset(new uint8_t[std::max<size_t>(size, 1)]);
  void* key = a.data.get();
  if (metadata) {
    size_t len = strlen(metadata);
    a.metadata.reset(new char[len + 1]);
    memcpy(a.metadata.get(), metadata, len + 1);
    *metadata_out = a.metadata.get();
  } else {
    *metadata_out = nullptr;
  }
  // Moving the unique_ptr does not move the memory, so the key taken above stays right.
  s.allocations.emplace(key, std::move(a));
  s.counters.outstanding_frames = static_cast<int>(s.allocations.size());
  return key;
}

void releaseAllocation(State& s, const void* data, const char* what) {
  // A frame delivered with null data has no allocation, so returning it is no error and is not
  // counted as one.
  if (!data) return;
  auto it = s.allocations.find(data);
  if (it == s.allocations.end()) {
    s.counters.bad_frees++;
    fprintf(stderr, "ndi-double: %s of an unknown or already freed frame %p\n", what, data);
    return;
  }
  s.allocations.erase(it);
  s.counters.outstanding_frames = static_cast<int>(s.allocations.size());
}

// Describes and fills the frame at the stream's current index but does not advance the stream;
// recvCapture does that afterwards. The caller holds the mutex.
void fillVideo(State& s, Receiver& r, NDIlib_video_frame_v2_t* out) {
  const ndidouble_video_script& v = r.source.video;
  int64_t index = r.video.index;
  // The frame with number switch_at is the first with the new values. With 5, frames 0 to 4 use
  // the first set and frame 5 onwards the second.
  bool switched = v.switch_at >= 0 && index >= v.switch_at;
  uint32_t fourcc = switched ? v.switch_fourcc : v.fourcc;
  int xres = switched ? v.switch_xres : v.xres;
  int yres = switched ? v.switch_yres : v.yres;
  int n = switched ? v.switch_frame_rate_N : v.frame_rate_N;
  int d = switched ? v.switch_frame_rate_D : v.frame_rate_D;
  int stride = switched ? v.switch_line_stride : v.line_stride;
  int flags = switched ? v.switch_flags : v.flags;
  // A scripted stride of 0 means tightly packed: 1920 pixels give 3840 bytes for the two-byte
  // formats and 7680 for the rest. NV12 is put right just below, since its rows have one byte per
  // pixel.
  if (stride == 0) stride = xres * ((fourcc == NDIlib_FourCC_video_type_UYVY ||
                                     fourcc == NDIlib_FourCC_video_type_UYVA || isP216Kind(fourcc) ||
                                     fourcc == NDIlib_FourCC_video_type_NV12)
                                        ? 2
                                        : 4);
  if (fourcc == NDIlib_FourCC_video_type_NV12 && (switched ? v.switch_line_stride : v.line_stride) == 0)
    stride = xres;
  // Negative sizes become 0 before the conversion, as they would turn into huge unsigned numbers
  // otherwise.
  size_t rows = yres > 0 ? static_cast<size_t>(yres) : 0;
  size_t row_bytes = stride > 0 ? static_cast<size_t>(stride) : 0;
  // Counts rows over the planes that share the stride. With 1080 lines that is 2160 for P216, 3240
  // for PA16 and 1620 for NV12. The alpha of UYVA is different, with xres bytes per row, and is
  // added to the size separately.
  size_t planes_rows = rows;
  if (fourcc == NDIlib_FourCC_video_type_P216) planes_rows = rows * 2;
  if (fourcc == NDIlib_FourCC_video_type_PA16) planes_rows = rows * 3;
  if (fourcc == NDIlib_FourCC_video_type_UYVA) planes_rows = rows;  // alpha plane appended below
  if (fourcc == NDIlib_FourCC_video_type_NV12) planes_rows = rows + rows / 2;
  size_t size = planes_rows * row_bytes;
  if (fourcc == NDIlib_FourCC_video_type_UYVA) size += rows * static_cast<size_t>(std::max(xres, 0));

  memset(out, 0, sizeof(*out));
  out->xres = xres;
  out->yres = yres;
  out->FourCC = static_cast<NDIlib_FourCC_video_type_e>(fourcc);
  out->frame_rate_N = n;
  out->frame_rate_D = d;
  out->picture_aspect_ratio = yres > 0 ? static_cast<float>(xres) / yres : 0.0f;
  out->frame_format_type = NDIlib_frame_format_type_progressive;
  out->line_stride_in_bytes = stride;
  // Frame length in units of 100 ns, with the fraction dropped: 30000/1001 gives 333,666. Times
  // are multiples of that, so frame 30 is at 10,009,980.
  int64_t frame_100ns = (n > 0 && d > 0) ? static_cast<int64_t>(10000000LL) * d / n : 0;
  int64_t t = index * frame_100ns;
  out->timecode = (flags & NDIDOUBLE_UNDEFINED_TIMECODE) ? NDIlib_send_timecode_synthesize : t;
  // The lateness comes after the timecode is set, so it shows in the timestamp only. One
  // millisecond is 10,000 units.
  if (index == v.late_frame) t += static_cast<int64_t>(v.late_ms) * 10000;
  out->timestamp = (flags & NDIDOUBLE_UNDEFINED_TIMESTAMP) ? NDIlib_recv_timestamp_undefined : t;
  // Leaves before anything is allocated, so such a frame does not count as outstanding.
  if (flags & NDIDOUBLE_NULL_DATA) {
    out->p_data = nullptr;
    out->p_metadata = nullptr;
    return;
  }
  const char* meta = nullptr;
  uint8_t* data = static_cast<uint8_t*>(
      trackAllocation(s, size, r.source.video_metadata.empty() ? nullptr : r.source.video_metadata.c_str(), &meta));
  out->p_data = data;
  out->p_metadata = meta;
  int frame = static_cast<int>(index);
  if (isP216Kind(fourcc)) {
    // The row is filled over its full stride, padding included. Each word is written low byte
    // first, whatever the machine's own order.
    int words = static_cast<int>(row_bytes / 2);
    size_t plane_count = fourcc == NDIlib_FourCC_video_type_PA16 ? 3 : 2;
    for (size_t p = 0; p < plane_count; ++p)
      for (size_t y = 0; y < rows; ++y) {
        uint8_t* line = data + (p * rows + y) * row_bytes;
        for (int w = 0; w < words; ++w) {
          uint16_t value = p216Word(frame, static_cast<int>(p), static_cast<int>(y), w);
          line[2 * w] = static_cast<uint8_t>(value & 0xff);
          line[2 * w + 1] = static_cast<uint8_t>(value >> 8);
        }
      }
  } else {
    // Row numbers run on through the chroma rows of NV12, so the first of them continues where
    // luma stopped. For UYVA the alpha plane after the last row is filled with 0xff.
    for (size_t y = 0; y < planes_rows; ++y)
      for (size_t x = 0; x < row_bytes; ++x)
        data[y * row_bytes + x] = patternByte(frame, static_cast<int>(y), static_cast<int>(x));
    if (fourcc == NDIlib_FourCC_video_type_UYVA)
      memset(data + planes_rows * row_bytes, 0xff, size - planes_rows * row_bytes);
  }
}

void fillAudio(State& s, Receiver& r, NDIlib_audio_frame_v2_t* out) {
  const ndidouble_audio_script& a = r.source.audio;
  int64_t index = r.audio.index;
  bool switched = a.switch_at >= 0 && index >= a.switch_at;
  int rate = switched ? a.switch_sample_rate : a.sample_rate;
  int channels = switched ? a.switch_channels : a.channels;
  int samples = switched ? a.switch_samples : a.samples;
  int flags = switched ? a.switch_flags : a.flags;
  // Without a scripted stride a channel takes exactly its floats: 1602 samples are 6408 bytes.
  int stride = a.channel_stride > 0 ? a.channel_stride : 4 * std::max(samples, 0);
  memset(out, 0, sizeof(*out));
  out->sample_rate = rate;
  out->no_channels = channels;
  out->no_samples = samples;
  out->channel_stride_in_bytes = stride;
  // The time comes from the samples delivered so far and not from the frame number, so it stays
  // right when the frame length changes. At 48000 Hz, position 48000 is 10,000,000 units, one
  // second.
  int64_t t = rate > 0 ? r.audio.sample_position * 10000000LL / rate : 0;
  out->timecode = (flags & NDIDOUBLE_UNDEFINED_TIMECODE) ? NDIlib_send_timecode_synthesize : t;
  out->timestamp = (flags & NDIDOUBLE_UNDEFINED_TIMESTAMP) ? NDIlib_recv_timestamp_undefined : t;
  if (flags & NDIDOUBLE_NULL_DATA) return;
  size_t planes = channels > 0 ? static_cast<size_t>(channels) : 0;
  size_t size = planes * static_cast<size_t>(std::max(stride, 0));
  const char* meta = nullptr;
  float* data = static_cast<float*>(trackAllocation(s, size, nullptr, &meta));
  out->p_data = data;
  // Samples are written only if a channel fits into its stride; with a shorter one, the writes
  // would run into the next channel and past the end of the last.
  if (samples > 0 && stride >= 4 * samples) {
    for (size_t c = 0; c < planes; ++c) {
      float* plane = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(data) + c * stride);
      for (int i = 0; i < samples; ++i)
        plane[i] = toneSample(static_cast<int>(c), r.audio.sample_position + i, rate);
    }
  }
}

// Uses the same switch rule as fillVideo, so a frame's spacing matches the rate it announces. The
// result is in seconds, and an unusable rate gives 0, which makes the next frame due at once.
double videoInterval(const ndidouble_video_script& v, int64_t index) {
  bool switched = v.switch_at >= 0 && index >= v.switch_at;
  int n = switched ? v.switch_frame_rate_N : v.frame_rate_N;
  int d = switched ? v.switch_frame_rate_D : v.frame_rate_D;
  return (n > 0 && d > 0) ? static_cast<double>(d) / n : 0.0;
}

double audioInterval(const ndidouble_audio_script& a, int64_t index) {
  bool switched = a.switch_at >= 0 && index >= a.switch_at;
  int rate = switched ? a.switch_sample_rate : a.sample_rate;
  int samples = switched ? a.switch_samples : a.samples;
  return (rate > 0 && samples > 0) ? static_cast<double>(samples) / rate : 0.0;
}

// Whether the next frame of a stream is available; starts the stream's clock on the first ask.
bool streamReady(State& s, Stream& st, bool has, int count, int delay_ms, int64_t* wait_ms) {
  *wait_ms = -1;
  // wait_ms stays -1 for a stream that has nothing more to give. recvCapture tells by this that
  // waiting for it is pointless.
  if (!has || (count >= 0 && st.index >= count)) return false;
  if (!st.started) {
    st.started = true;
    st.next_due = Clock::now() + std::chrono::milliseconds(delay_ms);
  }
  // Turning pacing off works only for a script without a start delay. With a delay, the first
  // frame and those after it still follow next_due.
  if (!s.paced && delay_ms == 0) return true;
  int64_t left = msUntil(st.next_due);
  if (left == 0) return true;
  *wait_ms = left;
  return false;
}

}  // namespace

// ---- control interface -------------------------------------------------------------------

NDIDOUBLE_EXPORT const int ndidouble_table_abi = ORU_NDI_TABLE_ABI;

NDIDOUBLE_EXPORT void ndidouble_reset(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.version = "6.0.1.0";
  s.initialize_result = true;
  s.finder_failure = s.receiver_failure = false;
  s.paced = true;
  s.dropped_video = s.dropped_audio = 0;
  s.queue_video = s.queue_audio = 0;
  s.sources.clear();
  // Makes existing finders report a change on their next wait, since their list is now out of
  // date.
  s.generation++;
  // Live objects and allocations stay tracked: they still belong to their users.
  int live_finders = static_cast<int>(s.finders.size());
  int live_receivers = static_cast<int>(s.receivers.size());
  s.counters = ndidouble_counters_t{};
  s.counters.live_finders = live_finders;
  s.counters.live_receivers = live_receivers;
  s.counters.outstanding_frames = static_cast<int>(s.allocations.size());
}

NDIDOUBLE_EXPORT int ndidouble_set(const char* knob, const char* value) {
  if (!knob || !value) return -1;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string k(knob);
  // Text that is not a number gives 0, so a value such as "yes" turns a flag off.
  long n = strtol(value, nullptr, 10);
  if (k == "version") s.version = value;
  else if (k == "initialize") s.initialize_result = n != 0;
  else if (k == "finder_failure") s.finder_failure = n != 0;
  else if (k == "receiver_failure") s.receiver_failure = n != 0;
  else if (k == "dropped_video") s.dropped_video = n;
  else if (k == "dropped_audio") s.dropped_audio = n;
  else if (k == "queue_video") s.queue_video = static_cast<int>(n);
  else if (k == "queue_audio") s.queue_audio = static_cast<int>(n);
  else if (k == "paced") s.paced = n != 0;
  else return -1;
  return 0;
}

NDIDOUBLE_EXPORT void ndidouble_add_source(const char* name, const char* url) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Source src;
  src.name = name ? name : "";
  src.url = url ? url : "";
  // Names are not checked for duplicates. Two sources may share a name, and recvConnect then goes
  // by the URL.
  s.sources.push_back(src);
  s.generation++;
}

NDIDOUBLE_EXPORT void ndidouble_remove_source(const char* name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Removes all sources of that name. A null name matches none, though the generation still moves
  // on and finders report a change.
  s.sources.erase(std::remove_if(s.sources.begin(), s.sources.end(),
                                 [&](const Source& src) { return name && src.name == name; }),
                  s.sources.end());
  s.generation++;
}

// Scripts every source of that name (duplicates included).
NDIDOUBLE_EXPORT void ndidouble_script_video(const char* source, const ndidouble_video_script* script) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& src : s.sources) {
    if (!source || src.name != source) continue;
    // A null script takes the video away from the source but leaves it in the list.
    src.has_video = script != nullptr;
    if (script) {
      src.video = *script;
      // The text is copied and the caller's pointer cleared, so the script's memory may go away
      // once this call returns.
      src.video_metadata = script->metadata ? script->metadata : "";
      src.video.metadata = nullptr;
    }
  }
}

NDIDOUBLE_EXPORT void ndidouble_script_audio(const char* source, const ndidouble_audio_script* script) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& src : s.sources) {
    if (!source || src.name != source) continue;
    src.has_audio = script != nullptr;
    if (script) src.audio = *script;
  }
}

NDIDOUBLE_EXPORT void ndidouble_get_counters(ndidouble_counters_t* out) {
  if (!out) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The live numbers are taken from the maps at this moment, because creating and destroying
  // handles does not update them.
  s.counters.live_finders = static_cast<int>(s.finders.size());
  s.counters.live_receivers = static_cast<int>(s.receivers.size());
  s.counters.outstanding_frames = static_cast<int>(s.allocations.size());
  *out = s.counters;
}

// How often the runtime was initialised and destroyed (exports and table entries alike);
// either pointer may be null.
NDIDOUBLE_EXPORT void ndidouble_counters(int* initialize_calls, int* destroy_calls) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (initialize_calls) *initialize_calls = static_cast<int>(s.counters.initialize_count);
  if (destroy_calls) *destroy_calls = static_cast<int>(s.counters.destroy_count);
}

// The same function fills the frames, so a test can compare delivered bytes against it without a
// second copy of the formula.
NDIDOUBLE_EXPORT uint8_t ndidouble_pattern_byte(int frame, int row, int column) {
  return patternByte(frame, row, column);
}

NDIDOUBLE_EXPORT uint16_t ndidouble_p216_word(int frame, int plane, int row, int word) {
  return p216Word(frame, plane, row, word);
}

NDIDOUBLE_EXPORT int16_t ndidouble_tone_s16(int channel, int64_t sample_index, int sample_rate) {
  return toS16(toneSample(channel, sample_index, sample_rate));
}

// ---- the runtime's own exports -----------------------------------------------------------

NDIDOUBLE_EXPORT const char* NDIlib_version(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.counters.version_calls++;
  // The pointer leads into the shared string and is read after the lock is gone. It holds until
  // the version is set again or reset.
  return s.version.c_str();
}

NDIDOUBLE_EXPORT bool NDIlib_initialize(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.counters.initialize_count++;
  return s.initialize_result;
}

NDIDOUBLE_EXPORT void NDIlib_destroy(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.counters.destroy_count++;
}

namespace {

// The caller holds the mutex, and entry has to be one of the NDIDOUBLE_ENTRY values, as it is used
// directly as an index.
void count(State& s, int entry) { s.counters.calls[entry]++; }

// Adds to initialize_count as the plain export does, and also to the count of table calls.
// Comparing the two numbers shows which way a caller came.
bool tableInitialize(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_INITIALIZE);
  s.counters.initialize_count++;
  return s.initialize_result;
}

void tableDestroy(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_DESTROY);
  s.counters.destroy_count++;
}

void refreshFinder(State& s, Finder& f) {
  f.names.clear();
  f.urls.clear();
  for (const auto& src : s.sources) {
    f.names.push_back(src.name);
    f.urls.push_back(src.url);
  }
  // The pointers are taken in a second loop, after both vectors are complete. A push_back may move
  // the strings, and a pointer to a short string would then be left dangling.
  f.array.clear();
  for (size_t i = 0; i < f.names.size(); ++i)
    f.array.push_back(NDIlib_source_t{f.names[i].c_str(), f.urls[i].c_str()});
  f.seen_generation = s.generation;
}

NDIlib_find_instance_t findCreate(const NDIlib_find_create_t*) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_FIND_CREATE_V2);
  if (s.finder_failure) return nullptr;
  auto f = std::make_unique<Finder>();
  refreshFinder(s, *f);
  // The key is read before the move, since f is empty afterwards.
  Finder* key = f.get();
  s.finders.emplace(key, std::move(f));
  return key;
}

void findDestroy(NDIlib_find_instance_t instance) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_FIND_DESTROY);
  // An unknown handle erases nothing. For a known one, the source array it handed out is freed
  // too.
  s.finders.erase(static_cast<Finder*>(instance));
}

bool findWait(NDIlib_find_instance_t instance, uint32_t timeout_ms) {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    count(s, NDIDOUBLE_ENTRY_FIND_WAIT_FOR_SOURCES);
    auto it = s.finders.find(static_cast<Finder*>(instance));
    if (it == s.finders.end()) return false;
    Finder& f = *it->second;
    // The first wait answers true even though findCreate has just filled the list and nothing
    // changed since. After that, only a new generation does.
    if (f.first_wait || f.seen_generation != s.generation) {
      f.first_wait = false;
      refreshFinder(s, f);
      return true;
    }
  }
  // The lock is released before sleeping, so other calls can go on. The sleep is at most 20 ms,
  // even for a longer timeout, and a change made meanwhile is reported by the next call.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(timeout_ms, 20)));
  return false;
}

const NDIlib_source_t* findSources(NDIlib_find_instance_t instance, uint32_t* count_out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_FIND_GET_CURRENT_SOURCES);
  auto it = s.finders.find(static_cast<Finder*>(instance));
  if (it == s.finders.end()) {
    if (count_out) *count_out = 0;
    return nullptr;
  }
  // Gives the list as of the last create or successful wait; it does not refresh. An empty list is
  // answered with a null pointer and a count of 0.
  if (count_out) *count_out = static_cast<uint32_t>(it->second->array.size());
  return it->second->array.empty() ? nullptr : it->second->array.data();
}

NDIlib_recv_instance_t recvCreate(const NDIlib_recv_create_v3_t* settings) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_RECV_CREATE_V3);
  // The settings are noted before the failure switch is looked at, so a test can read them even
  // when creation is refused.
  if (settings) {
    s.counters.last_color_format = settings->color_format;
    s.counters.last_bandwidth = settings->bandwidth;
    s.counters.last_allow_video_fields = settings->allow_video_fields ? 1 : 0;
    copyText(s.counters.last_recv_name, sizeof s.counters.last_recv_name, settings->p_ndi_recv_name);
  }
  if (s.receiver_failure) return nullptr;
  auto r = std::make_unique<Receiver>();
  Receiver* key = r.get();
  s.receivers.emplace(key, std::move(r));
  return key;
}

void recvConnect(NDIlib_recv_instance_t instance, const NDIlib_source_t* source) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_RECV_CONNECT);
  auto it = s.receivers.find(static_cast<Receiver*>(instance));
  // A null source leaves an existing connection as it is; it does not disconnect.
  if (it == s.receivers.end() || !source) return;
  Receiver& r = *it->second;
  copyText(s.counters.connected_name, sizeof s.counters.connected_name, source->p_ndi_name);
  copyText(s.counters.connected_url, sizeof s.counters.connected_url, source->p_url_address);
  // Duplicate names: the URL tells them apart.
  const Source* chosen = nullptr;
  // The loop does not stop at a match, so the last fitting source wins, and a null URL fits them
  // all. If the name exists but no URL fits, the first source of that name is taken instead.
  for (const auto& src : s.sources)
    if (source->p_ndi_name && src.name == source->p_ndi_name &&
        (!source->p_url_address || src.url == source->p_url_address))
      chosen = &src;
  if (!chosen) chosen = findSource(s, source->p_ndi_name);
  r.connected = chosen != nullptr;
  if (chosen) r.source = *chosen;
  // The scripts start again from frame 0 with their start delay, even when the same source is
  // connected again.
  r.video = Stream{};
  r.audio = Stream{};
}

void recvDestroy(NDIlib_recv_instance_t instance) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_RECV_DESTROY);
  s.receivers.erase(static_cast<Receiver*>(instance));
  // Frames do not belong to the receiver, so destroying it frees none. What is counted here are
  // frames their user has yet to give back.
  s.counters.outstanding_at_last_recv_destroy = static_cast<int>(s.allocations.size());
}

void recvPerformance(NDIlib_recv_instance_t instance, NDIlib_recv_performance_t* total,
                     NDIlib_recv_performance_t* dropped) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_RECV_GET_PERFORMANCE);
  auto it = s.receivers.find(static_cast<Receiver*>(instance));
  if (total) {
    *total = NDIlib_recv_performance_t{};
    if (it != s.receivers.end()) {
      total->video_frames = it->second->video_delivered;
      total->audio_frames = it->second->audio_delivered;
    }
  }
  // These are the numbers set through ndidouble_set, the same for any handle; the totals above are
  // what the receiver really delivered.
  if (dropped) *dropped = NDIlib_recv_performance_t{s.dropped_video, s.dropped_audio, 0};
}

void recvQueue(NDIlib_recv_instance_t, NDIlib_recv_queue_t* queue) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_RECV_GET_QUEUE);
  if (queue) *queue = NDIlib_recv_queue_t{s.queue_video, s.queue_audio, 0};
}

void recvFreeVideo(NDIlib_recv_instance_t, const NDIlib_video_frame_v2_t* frame) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_RECV_FREE_VIDEO_V2);
  // The frame is found by its data pointer alone, so it can still be returned after its receiver
  // is gone. A second return of the same pointer counts as a bad free.
  if (frame) releaseAllocation(s, frame->p_data, "recv_free_video_v2");
}

void recvFreeAudio(NDIlib_recv_instance_t, const NDIlib_audio_frame_v2_t* frame) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  count(s, NDIDOUBLE_ENTRY_RECV_FREE_AUDIO_V2);
  if (frame) releaseAllocation(s, frame->p_data, "recv_free_audio_v2");
}

NDIlib_frame_type_e recvCapture(NDIlib_recv_instance_t instance, NDIlib_video_frame_v2_t* video,
                                NDIlib_audio_frame_v2_t* audio, NDIlib_metadata_frame_t*,
                                uint32_t timeout_ms) {
  State& s = state();
  // The deadline is fixed once, so repeated short sleeps cannot stretch the timeout.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool counted = false;
  for (;;) {
    int64_t wait_ms = -1;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // Counts the call on the first pass only, however often the loop comes round.
      if (!counted) {
        counted = true;
        count(s, NDIDOUBLE_ENTRY_RECV_CAPTURE_V2);
        s.counters.last_capture_timeout_ms = timeout_ms;
        if (video) s.counters.last_video_capture_timeout_ms = timeout_ms;
      }
      // The handle is looked up again on each pass, because another thread may destroy the
      // receiver while this one sleeps without the lock.
      auto it = s.receivers.find(static_cast<Receiver*>(instance));
      if (it == s.receivers.end()) return NDIlib_frame_type_error;
      Receiver& r = *it->second;
      int64_t wv = -1, wa = -1;
      // Video is asked first and wins when both are due. With pacing off, no start delay and no
      // frame limit, a call that takes both kinds gets video each time.
      if (video && r.connected &&
          streamReady(s, r.video, r.source.has_video, r.source.video.count, r.source.video.start_delay_ms, &wv)) {
        fillVideo(s, r, video);
        // Adds to the planned time and not to the present one, so delays do not add up and a late
        // caller gets the overdue frames at once. The interval is that of the frame just
        // delivered, so it has to be taken before index moves on.
        r.video.next_due += std::chrono::nanoseconds(nanos(videoInterval(r.source.video, r.video.index)));
        r.video.index++;
        r.video_delivered++;
        s.counters.video_frames_delivered++;
        return NDIlib_frame_type_video;
      }
      if (audio && r.connected &&
          streamReady(s, r.audio, r.source.has_audio, r.source.audio.count, r.source.audio.start_delay_ms, &wa)) {
        fillAudio(s, r, audio);
        r.audio.next_due += std::chrono::nanoseconds(nanos(audioInterval(r.source.audio, r.audio.index)));
        int samples = audio->no_samples;
        r.audio.sample_position += samples > 0 ? samples : 0;
        r.audio.index++;
        r.audio_delivered++;
        s.counters.audio_frames_delivered++;
        return NDIlib_frame_type_audio;
      }
      if (wv >= 0) wait_ms = wv;
      if (wa >= 0) wait_ms = wait_ms < 0 ? wa : std::min(wait_ms, wa);
    }
    int64_t left = msUntil(deadline);
    // Checked after the attempt, so a timeout of 0 still delivers a frame that is already due.
    if (left == 0) return NDIlib_frame_type_none;
    // Sleeps until the nearer event. With video due in 33 ms, audio in 12 and 20 left, it sleeps
    // 12. When neither stream will deliver, it sleeps for the rest of the timeout.
    int64_t sleep_ms = wait_ms < 0 ? left : std::min(wait_ms, left);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(sleep_ms, 1)));
  }
}

void toInterleaved(const NDIlib_audio_frame_v2_t* src, NDIlib_audio_frame_interleaved_16s_t* dst) {
  State& s = state();
  {
    // The lock covers the counter only; the conversion works on the caller's memory and needs none
    // of the shared state.
    std::lock_guard<std::mutex> lock(s.mutex);
    count(s, NDIDOUBLE_ENTRY_UTIL_AUDIO_TO_INTERLEAVED);
  }
  if (!src || !dst) return;
  // The header fields are filled in even when no samples can be converted, so a caller can pass a
  // null p_data to learn the sizes.
  dst->sample_rate = src->sample_rate;
  dst->no_channels = src->no_channels;
  dst->no_samples = src->no_samples;
  dst->timecode = src->timecode;
  if (!dst->p_data || !src->p_data || src->no_channels <= 0 || src->no_samples <= 0 ||
      src->channel_stride_in_bytes < 4 * src->no_samples)
    return;
  for (int i = 0; i < src->no_samples; ++i)
    for (int c = 0; c < src->no_channels; ++c) {
      const float* plane = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(src->p_data) +
                                                          static_cast<size_t>(c) * src->channel_stride_in_bytes);
      // The channels of one sample lie side by side: sample 2, channel 1 of two goes to index 5.
      dst->p_data[static_cast<size_t>(i) * src->no_channels + c] = toS16(plane[i]);
    }
}

// The entries are matched by position, so their order has to stay that of the members of
// NDIlib_v4.
const NDIlib_v4 kTable = {
    tableInitialize, tableDestroy,  findCreate,    findDestroy,   recvDestroy,
    recvPerformance, recvQueue,     findWait,      findSources,   recvFreeVideo,
    recvFreeAudio,   recvCapture,   toInterleaved, recvCreate,    recvConnect,
};

}  // namespace

// The table is constant and lives as long as the library is loaded, so the caller has nothing to
// free.
NDIDOUBLE_EXPORT const NDIlib_v4* NDIlib_v4_load(void) { return &kTable; }
