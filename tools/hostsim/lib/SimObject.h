// Base of every host object of the simulator: an atomic reference count, QueryInterface
// over the object's interface list (plus IID_IACFUnknown) and live counters, so that a
// test can tell that the plug-in released every host object it was given.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostsdk/ACF.h"
#include "hostsdk/HWSDK.h"
#include "hostsdk/HWcommon.h"

namespace hostsim {

// Identifier of each interface a simulator object can answer.
template <class I>
const _acfUID& iidOf();
template <>
const _acfUID& iidOf<IACFUnknown>();
template <>
const _acfUID& iidOf<IACFComponentFactory>();
template <>
const _acfUID& iidOf<IACFPluginDefinition>();
template <>
const _acfUID& iidOf<IACFComponentDefinition>();
template <>
const _acfUID& iidOf<IACFSingletonManager>();
template <>
const _acfUID& iidOf<IACFString>();
template <>
const _acfUID& iidOf<HWcommon::IHw_Instance>();
template <>
const _acfUID& iidOf<HWcommon::IHw_InstanceEnumeration>();
template <>
const _acfUID& iidOf<HWcommon::IHw_InstanceAddition>();
template <>
const _acfUID& iidOf<HWSDK::IErrLog>();
template <>
const _acfUID& iidOf<HWSDK::IHWSDKNotification>();
template <>
const _acfUID& iidOf<HWSDK::INotifyParams_TOFCallback>();
template <>
const _acfUID& iidOf<HWSDK::IVideo_Buffer>();
template <>
const _acfUID& iidOf<HWSDK::IVideo_BasicFormat>();
template <>
const _acfUID& iidOf<HWSDK::IAudio_Callbacks>();

// Host objects alive in the process, of every type.
int liveObjects();

namespace detail {
std::atomic<int>& totalLive();
}  // namespace detail

template <class Derived, class First, class... Rest>
class SimObject : public First, public Rest... {
 public:
  SimObject() {
    ++liveCounter();
    ++detail::totalLive();
  }
  virtual ~SimObject() {
    --liveCounter();
    --detail::totalLive();
  }
  SimObject(const SimObject&) = delete;
  SimObject& operator=(const SimObject&) = delete;

  AcfResult QueryInterface(const _acfUID& iid, void** out) override {
    if (!out) return ACF_E_POINTER;
    *out = nullptr;
    if (iid == IID_IACFUnknown) {
      *out = static_cast<IACFUnknown*>(static_cast<First*>(this));
    } else if (!find<First, Rest...>(iid, out)) {
      return ACF_E_NOINTERFACE;
    }
    AddRef();
    return ACF_OK;
  }
  uint32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
  uint32_t Release() override {
    const uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0) {
      delete this;
      return 0;
    }
    onReleased(left);
    return left;
  }

  uint32_t refCount() const { return m_refs.load(); }
  // Objects of this type alive in the process.
  static int live() { return liveCounter().load(); }

 protected:
  // Called after a Release that left references.
  virtual void onReleased(uint32_t /*left*/) {}

 private:
  template <class I, class... More>
  bool find(const _acfUID& iid, void** out) {
    if (iid == iidOf<I>()) {
      // Convert through the interface's own subobject.
      *out = static_cast<I*>(this);
      return true;
    }
    if constexpr (sizeof...(More) > 0) return find<More...>(iid, out);
    return false;
  }

  static std::atomic<int>& liveCounter() {
    static std::atomic<int> counter{0};
    return counter;
  }

  std::atomic<uint32_t> m_refs{0};
};

}  // namespace hostsim
