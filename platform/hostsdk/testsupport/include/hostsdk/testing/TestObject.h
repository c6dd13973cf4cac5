// A reference-counted framework object for the stand-in's own tests: it answers the unknown
// and its one interface, deletes itself on its last release and counts the objects of its
// type that are alive, so that a test can tell who holds how many references.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostsdk/ACF.h"

template <class Derived, class Interface, const _acfUID& kIid>
class TestObject : public Interface {
 public:
  TestObject() { ++liveCounter(); }
  virtual ~TestObject() { --liveCounter(); }
  TestObject(const TestObject&) = delete;
  TestObject& operator=(const TestObject&) = delete;

  AcfResult QueryInterface(const _acfUID& iid, void** out) override {
    if (!out) return ACF_E_POINTER;
    *out = nullptr;
    if (iid != IID_IACFUnknown && iid != kIid) return ACF_E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return ACF_OK;
  }
  uint32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
  uint32_t Release() override {
    const uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  uint32_t refCount() const { return m_refs.load(); }
  // Objects of this type alive in the process.
  static int live() { return liveCounter().load(); }

 private:
  static std::atomic<int>& liveCounter() {
    static std::atomic<int> counter{0};
    return counter;
  }

  std::atomic<uint32_t> m_refs{0};
};
