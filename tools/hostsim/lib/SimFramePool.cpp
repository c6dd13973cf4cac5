#include "SimFramePool.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

namespace hostsim {

namespace {

struct YCbCr {
  uint32_t y, cb, cr;
};

// 75 % colour bars, 10-bit video levels.
const YCbCr kBars[8] = {{721, 512, 512}, {674, 176, 543}, {581, 589, 176}, {534, 253, 207},
                        {251, 771, 817}, {204, 435, 848}, {111, 848, 481}, {64, 512, 512}};

// One v210 row from per-pixel colours (Cb and Cr taken from the even pixel of each pair).
template <class ColourAt>
void writeRow(uint8_t* row, uint32_t width, ColourAt colourAt) {
  // Six pixels fill 16 bytes, and a partial group is rounded up: width 1280 gives 214 groups. The
  // pixels past the width are filled with black.
  const uint32_t groups = (width + 5) / 6;
  for (uint32_t g = 0; g < groups; ++g) {
    uint32_t y[6], cb[3], cr[3];
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t x = g * 6 + i;
      const YCbCr c = x < width ? colourAt(x) : YCbCr{64, 512, 512};
      y[i] = c.y;
      if (i % 2 == 0) {
        cb[i / 2] = c.cb;
        cr[i / 2] = c.cr;
      }
    }
    // Each word holds three 10-bit values from bits 0, 10 and 20. The first bar gives 512 | 721 <<
    // 10 | 512 << 20 = 0x200B4600, stored as 00 46 0B 20.
    const uint32_t w[4] = {cb[0] | y[0] << 10 | cr[0] << 20, y[1] | cb[1] << 10 | y[2] << 20,
                           cr[1] | y[3] << 10 | cb[2] << 20, y[4] | cr[2] << 10 | y[5] << 20};
    for (int k = 0; k < 4; ++k) {  // little-endian words
      row[g * 16 + k * 4 + 0] = static_cast<uint8_t>(w[k]);
      row[g * 16 + k * 4 + 1] = static_cast<uint8_t>(w[k] >> 8);
      row[g * 16 + k * 4 + 2] = static_cast<uint8_t>(w[k] >> 16);
      row[g * 16 + k * 4 + 3] = static_cast<uint8_t>(w[k] >> 24);
    }
  }
}

}  // namespace

void fillTestPicture(uint8_t* data, uint32_t width, uint32_t height, uint64_t frameNo) {
  if (!width || !height) return;
  // Rows are padded to whole blocks of 48 pixels in 128 bytes: 1920 pixels give 5120 bytes, 1280
  // give 3456.
  const uint32_t stride = ((width + 47) / 48) * 128;
  // Height 1080 gives 720 rows of bars and 360 of grey. Height 1 gives no bars at all, hence the
  // check below.
  const uint32_t barsEnd = height * 2 / 3;
  std::memset(data, 0, static_cast<size_t>(stride) * height);
  if (barsEnd > 0) {
    // The index stays below 8: at width 1920, x 240 gives 1 and x 1919 gives 7. One row is
    // computed and the others are copied from it.
    writeRow(data, width, [width](uint32_t x) { return kBars[x * 8 / width]; });
    for (uint32_t r = 1; r < barsEnd; ++r) std::memcpy(data + static_cast<size_t>(r) * stride, data, stride);
  }
  if (barsEnd < height) {
    // The lower part takes its grey from the frame number; the bars do not depend on it.
    const YCbCr grey{testPictureGrey(frameNo), 512, 512};
    uint8_t* first = data + static_cast<size_t>(barsEnd) * stride;
    writeRow(first, width, [grey](uint32_t) { return grey; });
    for (uint32_t r = barsEnd + 1; r < height; ++r) std::memcpy(data + static_cast<size_t>(r) * stride, first, stride);
  }
}

// --- SimVideoBuffer ------------------------------------------------------------------

AcfResult SimVideoBuffer::GetDataPtr(void** data) {
  const SimFramePool::Options options = m_pool->options();
  // Sleeps before m_mutex is taken, so other calls on the buffer are not held up.
  if (options.slowDataMs) std::this_thread::sleep_for(std::chrono::milliseconds(options.slowDataMs));
  bool back = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    back = m_back || !m_out;
  }
  // The breach is only noted; the call goes on and can still give out the pointer.
  if (back) m_pool->violation(SimFramePool::ViolationKind::kDataAfterHandBack, m_index, 0);
  if (!data) return ACF_E_POINTER;
  if (options.refuseData) {
    *data = nullptr;
    return ACF_E_FAIL;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  *data = m_data.data();
  return ACF_OK;
}

AcfResult SimVideoBuffer::SetCompletionStatus(int32_t status) {
  if (status != 100) m_pool->violation(SimFramePool::ViolationKind::kBadCompletion, m_index, status);
  return ACF_OK;
}

AcfResult SimVideoBuffer::SetState(int32_t state, int32_t value1, int32_t value2) {
  bool handedBack = false;
  bool twice = false;
  bool notTaken = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_states.size() == kStatesKept) m_states.erase(m_states.begin());
    m_states.push_back({state, value1, value2});
    if (state == 2) m_taken = true;
    if (state == 3) {
      if (m_back || !m_out) {
        twice = true;
      } else {
        notTaken = !m_taken;
        m_back = true;
        handedBack = true;
        if (m_pool->options().poisonOnReturn) std::memset(m_data.data(), 0xEE, m_data.size());
      }
    }
  }
  if (twice) m_pool->violation(SimFramePool::ViolationKind::kHandedBackTwice, m_index, 0);
  if (notTaken) m_pool->violation(SimFramePool::ViolationKind::kHandedBackWithoutTake, m_index, 0);
  if (handedBack) {
    m_pool->handedBack();
    m_pool->maybeFree(this, refCount());
  }
  return ACF_OK;
}

uint32_t SimVideoBuffer::GetWidth() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_width;
}

uint32_t SimVideoBuffer::GetHeight() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_height;
}

uint32_t SimVideoBuffer::GetByteLength() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<uint32_t>(m_data.size());
}

uint64_t SimVideoBuffer::frameNo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frameNo;
}

std::vector<SimVideoBuffer::State> SimVideoBuffer::states() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_states;
}

// Covers the other order, where the last outside reference goes after the hand-back.
void SimVideoBuffer::onReleased(uint32_t left) { m_pool->maybeFree(this, left); }

// --- SimFramePool --------------------------------------------------------------------

SimFramePool::SimFramePool(int count, uint32_t width, uint32_t height, Options options)
    : m_width(width), m_height(height), m_options(options) {
  for (int i = 0; i < count; ++i) {
    auto* b = new SimVideoBuffer(this, i);
    // This is the pool's own reference, dropped in the destructor. Buffers call back into the pool
    // when released, so the pool must outlive all outside references.
    b->AddRef();
    m_buffers.push_back(b);
    m_free.push_back(true);
  }
}

SimFramePool::~SimFramePool() {
  for (SimVideoBuffer* b : m_buffers) b->Release();
}

SimVideoBuffer* SimFramePool::acquire() {
  SimVideoBuffer* buffer = nullptr;
  uint64_t frame = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_buffers.size(); ++i) {
      if (m_free[i]) {
        // Once claimed under the lock, the slot belongs to this call, so the painting below can
        // run without the pool's mutex.
        m_free[i] = false;
        buffer = m_buffers[i];
        break;
      }
    }
    // With no free slot, no frame number is used up.
    if (!buffer) return nullptr;
    frame = m_nextFrame++;
    ++m_acquired;
    width = m_width;
    height = m_height;
  }
  {
    std::lock_guard<std::mutex> lock(buffer->m_mutex);
    // A resize() takes effect here, on the next acquire; buffers already lent out keep their size.
    if (buffer->m_width != width || buffer->m_height != height || buffer->m_data.empty()) {
      buffer->m_width = width;
      buffer->m_height = height;
      buffer->m_data.assign(v210ByteLength(width, height), 0);
    }
    fillTestPicture(buffer->m_data.data(), width, height, frame);
    buffer->m_frameNo = frame;
    buffer->m_out = true;
    buffer->m_taken = false;
    buffer->m_back = false;
  }
  ++m_inFlight;
  buffer->AddRef();  // the caller's
  return buffer;
}

void SimFramePool::resize(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_width = width;
  m_height = height;
}

void SimFramePool::setOptions(Options options) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_options = options;
}

SimFramePool::Options SimFramePool::options() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_options;
}

// Drops at the hand-back, not when the slot is free, so a buffer still referenced after its
// hand-back is neither in flight nor free.
int SimFramePool::inFlight() const { return m_inFlight.load(); }

int SimFramePool::freeCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int n = 0;
  for (bool f : m_free) n += f;
  return n;
}

uint64_t SimFramePool::acquired() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_acquired;
}

uint64_t SimFramePool::returned() const { return m_returned.load(); }

std::vector<SimFramePool::Violation> SimFramePool::violations() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_violations;
}

std::string SimFramePool::describeViolations() const {
  // Indexed by the value of ViolationKind, so the order must follow that enum.
  static const char* kNames[] = {"handed back without take", "handed back twice", "data after hand-back",
                                 "completion other than 100"};
  std::ostringstream out;
  for (const Violation& v : violations())
    out << kNames[static_cast<int>(v.kind)] << " (buffer " << v.buffer << ", value " << v.value << ")\n";
  return out.str();
}

void SimFramePool::violation(ViolationKind kind, int buffer, int32_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_violations.push_back({kind, buffer, value});
}

void SimFramePool::handedBack() {
  --m_inFlight;
  ++m_returned;
}

// A buffer is free again once it was handed back and only the pool's reference is left.
void SimFramePool::maybeFree(SimVideoBuffer* buffer, uint32_t refsLeft) {
  if (refsLeft != 1) return;
  bool back = false;
  {
    std::lock_guard<std::mutex> lock(buffer->m_mutex);
    back = buffer->m_out && buffer->m_back;
    // Cleared under the lock, so if two threads get here together only one of them frees the slot.
    if (back) buffer->m_out = false;
  }
  if (!back) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_free[static_cast<size_t>(buffer->m_index)] = true;
}

}  // namespace hostsim
