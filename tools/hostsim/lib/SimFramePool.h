// The host's video buffers: a pool of v210 frames that the host hands to the plug-in and
// gets back. The pool checks that every buffer is taken (state 2) and handed back (state
// 3, completion 100) once per trip, records every violation for the test's verdict (it
// never aborts on the plug-in's threads), and takes a buffer back for reuse after its hand
// back and the plug-in's last Release.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "SimObject.h"

namespace hostsim {

class SimFramePool;

// Byte length of a v210 picture: rows padded to 48 pixels, 128 bytes per 48 pixels.
inline uint32_t v210ByteLength(uint32_t width, uint32_t height) { return ((width + 47) / 48) * 128 * height; }

// Writes the test picture for frameNo: colour bars in the top two thirds; below, a flat
// grey whose brightness steps every 25 frames (Y = 64 + 200 * ((frameNo / 25) % 4)).
void fillTestPicture(uint8_t* data, uint32_t width, uint32_t height, uint64_t frameNo);
// Luma of the flat grey of frameNo.
inline uint32_t testPictureGrey(uint64_t frameNo) { return 64 + 200 * static_cast<uint32_t>((frameNo / 25) % 4); }

class SimVideoBuffer final : public SimObject<SimVideoBuffer, HWSDK::IVideo_Buffer> {
 public:
  struct State {
    int32_t state, value1, value2;
  };

  AcfResult Reserved1() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved2() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved3() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved4() override { return ACF_E_UNEXPECTED; }
  AcfResult GetDataPtr(void** data) override;
  AcfResult SetCompletionStatus(int32_t status) override;
  AcfResult Reserved7() override { return ACF_E_UNEXPECTED; }
  AcfResult SetState(int32_t state, int32_t value1, int32_t value2) override;
  AcfResult Reserved9() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved10() override { return ACF_E_UNEXPECTED; }
  uint32_t GetWidth() const override;
  AcfResult Reserved12() override { return ACF_E_UNEXPECTED; }
  uint32_t GetByteLength() const override;
  uint32_t GetHeight() const override;
  AcfResult Reserved15() override { return ACF_E_UNEXPECTED; }
  int32_t GetPixelFormat() const override { return HWSDK::Video_Format::kPixelFormat_CbYCrY; }

  int index() const { return m_index; }
  uint64_t frameNo() const;
  const uint8_t* data() const { return m_data.data(); }
  // The latest SetStates, oldest first: the last kStatesKept of them, a few trips' worth,
  // so that a buffer reused for hours keeps a record of fixed size.
  static constexpr size_t kStatesKept = 16;
  std::vector<State> states() const;

 protected:
  void onReleased(uint32_t left) override;

 private:
  friend class SimFramePool;
  SimVideoBuffer(SimFramePool* pool, int index) : m_pool(pool), m_index(index) {}

  SimFramePool* m_pool;
  const int m_index;
  mutable std::mutex m_mutex;
  std::vector<uint8_t> m_data;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint64_t m_frameNo = 0;
  bool m_out = false;       // handed to the plug-in, not yet handed back
  bool m_taken = false;     // state 2 seen this trip
  bool m_back = false;      // state 3 seen this trip
  std::vector<State> m_states;
};

struct SimFramePoolOptions {
  bool refuseData = false;      // GetDataPtr answers non-zero
  uint32_t slowDataMs = 0;      // GetDataPtr sleeps this long (real time)
  bool poisonOnReturn = false;  // the data turns 0xEE at the hand-back
};

class SimFramePool {
 public:
  enum class ViolationKind { kHandedBackWithoutTake, kHandedBackTwice, kDataAfterHandBack, kBadCompletion };
  struct Violation {
    ViolationKind kind;
    int buffer;
    int32_t value;
  };
  using Options = SimFramePoolOptions;

  SimFramePool(int count, uint32_t width, uint32_t height, Options options = SimFramePoolOptions());
  ~SimFramePool();
  SimFramePool(const SimFramePool&) = delete;
  SimFramePool& operator=(const SimFramePool&) = delete;

  // A free buffer with the next test picture, with a reference for the caller (the host
  // drops it once the plug-in has the buffer); null when every buffer is out.
  SimVideoBuffer* acquire();
  // Buffers made later have this size.
  void resize(uint32_t width, uint32_t height);
  void setOptions(Options options);
  Options options() const;

  // Buffers handed out and not yet handed back.
  int inFlight() const;
  // Buffers ready to be handed out.
  int freeCount() const;
  uint64_t acquired() const;
  uint64_t returned() const;
  std::vector<Violation> violations() const;
  std::string describeViolations() const;

 private:
  friend class SimVideoBuffer;
  void violation(ViolationKind kind, int buffer, int32_t value);
  void handedBack();
  void maybeFree(SimVideoBuffer* buffer, uint32_t refsLeft);

  mutable std::mutex m_mutex;
  std::vector<SimVideoBuffer*> m_buffers;  // each held with the pool's reference
  std::vector<bool> m_free;
  uint32_t m_width;
  uint32_t m_height;
  Options m_options;
  uint64_t m_nextFrame = 0;
  uint64_t m_acquired = 0;
  std::atomic<uint64_t> m_returned{0};
  std::atomic<int> m_inFlight{0};
  std::vector<Violation> m_violations;
};

}  // namespace hostsim
