// Guarded array container of the HWcommon headers. A guard word lies just before the
// first element and just after the last one; every changing operation checks both and
// stops the program when either was overwritten.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "hostsdk/HWC_Basics_Utils.h"

namespace HWcommon {

template <class T>
class SimpleArray {
  static_assert(sizeof(T) == 8, "SimpleArray holds 8-byte values");
  static_assert(std::is_trivially_copyable<T>::value, "SimpleArray holds plain values");

 public:
  static constexpr uint64_t kGuardWord = 0xDEADBEEFDEADBEEFull;

  SimpleArray() = default;
  ~SimpleArray() {
    SetSizeInElems(0, 0);
  }
  SimpleArray(const SimpleArray&) = delete;
  SimpleArray& operator=(const SimpleArray&) = delete;

  // Growth rule (see SizeForElems); every owner in the system uses 2: exact sizes.
  void SetStepValue(uint64_t step) { m_step = step; }
  uint64_t GetStepValue() const { return m_step; }

  uint64_t GetCount() const { return m_count; }
  // Bytes allocated, both guard words included.
  uint64_t GetAllocatedBytes() const { return m_allocated; }
  T* GetElements() { return m_elements; }
  const T* GetElements() const { return m_elements; }
  T& operator[](uint64_t index) { return m_elements[index]; }
  const T& operator[](uint64_t index) const { return m_elements[index]; }

  // Makes room for k more elements. False (nothing changed) when the storage cannot be had.
  bool EnsureReserve(uint64_t k) {
    CheckGuards("EnsureReserve", __LINE__);
    if (m_elements && Capacity() - m_count >= k) return true;
    if (k > UINT64_MAX - m_count) return false;
    uint64_t bytes = 0;
    if (!SizeForElems(m_count + k, &bytes)) return false;
    unsigned char* block = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(bytes)));
    if (!block) return false;
    T* elements = reinterpret_cast<T*>(block + sizeof(uint64_t));
    if (m_count) std::memcpy(static_cast<void*>(elements), m_elements, m_count * sizeof(T));
    Adopt(block, bytes, elements);
    return true;
  }

  // Inserts value before index (index == count appends). False for an index past the
  // count or when the storage cannot grow; the array is then unchanged.
  bool InsertElem(uint64_t index, const T& value) {
    CheckGuards("InsertElem", __LINE__);
    if (index > m_count) return false;
    if (!m_elements || Capacity() == m_count) {
      uint64_t bytes = 0;
      if (!SizeForElems(m_count + 1, &bytes)) return false;
      unsigned char* block = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(bytes)));
      if (!block) return false;
      T* elements = reinterpret_cast<T*>(block + sizeof(uint64_t));
      if (index) std::memcpy(static_cast<void*>(elements), m_elements, index * sizeof(T));
      std::memcpy(static_cast<void*>(elements + index), &value, sizeof(T));
      if (m_count > index) std::memcpy(static_cast<void*>(elements + index + 1), m_elements + index, (m_count - index) * sizeof(T));
      ++m_count;
      Adopt(block, bytes, elements);
      return true;
    }
    if (m_count > index) std::memmove(static_cast<void*>(m_elements + index + 1), m_elements + index, (m_count - index) * sizeof(T));
    std::memcpy(static_cast<void*>(m_elements + index), &value, sizeof(T));
    ++m_count;
    WriteEndGuard();
    return true;
  }

  // Sets the count to size with room for extra more; new places are zero. (0, 0) frees the
  // storage altogether. False (nothing changed) when the storage cannot be had.
  bool SetSizeInElems(uint64_t size, uint64_t extra) {
    CheckGuards("SetSizeInElems", __LINE__);
    if (size == 0 && extra == 0) {
      std::free(Block());
      m_elements = nullptr;
      m_count = 0;
      m_allocated = 0;
      return true;
    }
    if (extra > UINT64_MAX - size) return false;
    uint64_t bytes = 0;
    if (!SizeForElems(size + extra, &bytes)) return false;
    if (m_elements && bytes == m_allocated) {
      if (size > m_count) std::memset(static_cast<void*>(m_elements + m_count), 0, (size - m_count) * sizeof(T));
      m_count = size;
      WriteEndGuard();
      return true;
    }
    unsigned char* block = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(bytes)));
    if (!block) return false;
    T* elements = reinterpret_cast<T*>(block + sizeof(uint64_t));
    const uint64_t keep = size < m_count ? size : m_count;
    if (keep) std::memcpy(static_cast<void*>(elements), m_elements, keep * sizeof(T));
    m_count = size;
    Adopt(block, bytes, elements);
    return true;
  }

  // Removes the element at index, moving the later ones forward. An index at or past the
  // count changes nothing.
  void DeleteElem(uint64_t index) {
    CheckGuards("DeleteElem", __LINE__);
    if (index >= m_count) return;
    if (m_count - index > 1) std::memmove(static_cast<void*>(m_elements + index), m_elements + index + 1, (m_count - index - 1) * sizeof(T));
    --m_count;
    WriteEndGuard();
  }

  // Empties the array; the storage stays.
  void Clear() {
    CheckGuards("DeleteElem", __LINE__);
    if (m_count == 0) return;
    m_count = 0;
    WriteEndGuard();
  }

  // Bytes of storage for n elements under the growth rule; false when they cannot be
  // counted in 64 bits.
  bool SizeForElems(uint64_t n, uint64_t* bytes) const {
    constexpr uint64_t kMaxElems = (UINT64_MAX - 2 * sizeof(uint64_t)) / sizeof(T);
    if (m_step >= 2 && m_step % 2 == 0) {
      n = AlignValueToNext(n, m_step / 2);
      if (n > kMaxElems) return false;
      *bytes = n * sizeof(T) + 2 * sizeof(uint64_t);
    } else {
      if (n > kMaxElems) return false;
      *bytes = n * sizeof(T) + 2 * sizeof(uint64_t);
      if (m_step > 1) *bytes = AlignValueToNext(*bytes, m_step / 2);
    }
    return true;
  }

 private:
  // The storage starts with the front guard word, just before the first element.
  unsigned char* Block() const {
    return m_elements ? reinterpret_cast<unsigned char*>(m_elements) - sizeof(uint64_t) : nullptr;
  }
  uint64_t Capacity() const { return m_allocated ? (m_allocated - 2 * sizeof(uint64_t)) / sizeof(T) : 0; }

  void CheckGuards(const char* operation, unsigned int line) const {
    if (!m_elements) return;
    uint64_t front = 0;
    uint64_t back = 0;
    std::memcpy(&front, Block(), sizeof front);
    std::memcpy(&back, m_elements + m_count, sizeof back);
    if (front != kGuardWord || back != kGuardWord) FatalCheckFailed("false", "HWC_Basics_SimpleArray.h", line, operation);
  }

  void WriteEndGuard() { std::memcpy(static_cast<void*>(m_elements + m_count), &kGuardWord, sizeof kGuardWord); }

  // Takes block as the storage (the count already set), writes both guards, frees the old.
  void Adopt(unsigned char* block, uint64_t bytes, T* elements) {
    std::free(Block());
    m_elements = elements;
    m_allocated = bytes;
    std::memcpy(block, &kGuardWord, sizeof kGuardWord);
    WriteEndGuard();
  }

  // Field order as the framework lays it out: elements, count, allocated bytes, step.
  T* m_elements = nullptr;
  uint64_t m_count = 0;
  uint64_t m_allocated = 0;
  uint64_t m_step = 0;
};

}  // namespace HWcommon
