// The host's HWcommon_Basics framework as the plug-in uses it: hardware instances, the
// error-log base, lock, event, timer, the subclassable work thread, the formatting helper
// and the guarded array container.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "hostsdk/ACF.h"
#include "hostsdk/HWC_Basics_SimpleArray.h"
#include "hostsdk/HWC_Basics_Utils.h"

namespace HWcommon {

// One piece of hardware known to the host.
class IHw_Instance : public IACFUnknown {
 public:
  // own 1
  virtual AcfResult GetComponentID(_acfUID* out) = 0;
  // own 2, own 3: zero-terminated texts, valid while the instance lives.
  virtual const char* GetFamilyName() = 0;
  virtual const char* GetInstanceName() = 0;

 protected:
  ~IHw_Instance() = default;
};

// The host's container of hardware instances.
class IHw_InstanceEnumeration : public IACFUnknown {
 public:
  virtual unsigned int GetNumHwInstances() = 0;
  virtual AcfResult GetHwInstance(unsigned int index, IHw_Instance** out) = 0;
  // Selects by name; the index is used when the name is null.
  virtual AcfResult SelectHwInstance(const char* name, unsigned int index) = 0;
  virtual AcfResult GetSelectedHwInstance(IHw_Instance** out) = 0;
  virtual bool IsHwInstanceSelected() = 0;

 protected:
  ~IHw_InstanceEnumeration() = default;
};

class IHw_InstanceAddition : public IACFUnknown {
 public:
  // own 1
  virtual AcfResult AddHwInstance(const char* familyName, const char* instanceName, const char* fileName,
                                  int32_t value, const _acfUID& compId) = 0;

 protected:
  ~IHw_InstanceAddition() = default;
};

// Error-log base given to every facility below; the plug-in implements it over the host's
// error log. The spelling "Occured" is the framework's own.
class ErrLog_unowned {
 public:
  virtual AcfResult LogError(unsigned int code, const char* file, int line, const char* format, ...) = 0;
  virtual AcfResult LogError_vaList(unsigned int code, const char* file, int line, const char* format,
                                    va_list args) = 0;
  virtual AcfResult FatalAssertionOccured(unsigned int code, const char* file, int line, const char* text) = 0;
  virtual uint32_t GetErrorCount() = 0;
  virtual ~ErrLog_unowned() = default;
};

// A work thread that runs the subclass's DoWork() once per start.
class SubClassableWorkThread {
 public:
  explicit SubClassableWorkThread(ErrLog_unowned& log);
  virtual ~SubClassableWorkThread();
  SubClassableWorkThread(const SubClassableWorkThread&) = delete;
  SubClassableWorkThread& operator=(const SubClassableWorkThread&) = delete;

  // Names the thread (the system keeps its first 15 characters); the flag and the
  // priority are accepted and not used. 0 when done.
  int32_t Construct_SubClassableWorkThread(const char* name, bool flag, int32_t priority);
  // True from a start until DoWork has returned.
  bool IsRunning(void* reserved = nullptr) const;
  // Starts the thread and returns once DoWork runs. 0 when started or already running;
  // ACF_E_UNEXPECTED before Construct_SubClassableWorkThread; ACF_E_FAIL when no thread
  // could be started. The time-out is not used.
  int32_t SyncStart(int32_t timeoutMs = -1);
  // Joins the thread (DoWork must end on its own, through the subclass's flag). 0 when
  // stopped or not running; ACF_E_FAIL when called on the work thread itself.
  int32_t SyncStop(int32_t timeoutMs = -1);
  // Stops the thread and forgets the construction.
  void Destruct();

 protected:
  virtual int32_t DoWork() = 0;

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace HWcommon

// Recursive lock: operations 1 lock, 3 unlock, 5 destroy.
class IHWC_Lock {
 public:
  virtual int32_t Lock() = 0;           // 1
  virtual bool TryLock() = 0;           // 2
  virtual int32_t Unlock() = 0;         // 3
  virtual int32_t Reserved4() = 0;      // 4
  virtual void Destroy() = 0;           // 5: deletes the lock

 protected:
  ~IHWC_Lock() = default;
};

// Event: operations 2 wait, 13 destroy, 15 set. Created with manual reset false it resets
// itself when a wait consumes it.
class IHWC_Event {
 public:
  virtual int32_t Reset() = 0;                    // 1
  virtual bool Wait(uint32_t timeoutMs) = 0;      // 2: true when set, false on time-out
  virtual int32_t Reserved3() = 0;
  virtual int32_t Reserved4() = 0;
  virtual int32_t Reserved5() = 0;
  virtual int32_t Reserved6() = 0;
  virtual int32_t Reserved7() = 0;
  virtual int32_t Reserved8() = 0;
  virtual int32_t Reserved9() = 0;
  virtual int32_t Reserved10() = 0;
  virtual int32_t Reserved11() = 0;
  virtual int32_t Reserved12() = 0;
  virtual void Destroy() = 0;                     // 13: deletes the event
  virtual bool IsSet() = 0;                       // 14
  virtual int32_t Set() = 0;                      // 15

 protected:
  ~IHWC_Event() = default;
};

// Timer on the process's monotonic clock: ticks are nanoseconds.
class IHWC_Timer {
 public:
  virtual uint64_t Now() = 0;              // 1: ticks
  virtual uint64_t TicksPerSecond() = 0;   // 2: 1,000,000,000
  virtual int32_t Reserved3() = 0;
  virtual int32_t Reserved4() = 0;
  virtual int32_t Reserved5() = 0;
  virtual int32_t Reserved6() = 0;
  virtual int32_t Reserved7() = 0;
  virtual int32_t Reserved8() = 0;
  virtual int32_t Reserved9() = 0;
  // 10: sleeps ms milliseconds, then on to the next multiple of alignMs milliseconds of
  // the clock (0: no alignment).
  virtual int32_t WaitMs(uint32_t ms, uint32_t alignMs) = 0;
  // 11: sleeps until the earlier of now + us microseconds and the next multiple of
  // alignMs milliseconds after now (0: no alignment).
  virtual int32_t WaitUs(uint32_t us, uint32_t alignMs) = 0;
  virtual int32_t Reserved12() = 0;
  virtual void Destroy() = 0;              // 13: deletes the timer

 protected:
  ~IHWC_Timer() = default;
};

// Factories: 0 when made (the out then holds the new object), a failure code otherwise.
int32_t CreateHWC_Lock(HWcommon::ErrLog_unowned& log, int32_t flags, const char* name, int32_t reserved,
                       IHWC_Lock** out);
int32_t CreateHWC_Event(HWcommon::ErrLog_unowned& log, int32_t flags, const char* name, bool manualReset,
                        IHWC_Event** out);
int32_t CreateHWC_Timer(HWcommon::ErrLog_unowned& log, int32_t flags, IHWC_Timer** out);

// vsnprintf into buffer (at most size - 1 characters and a terminator); answers the
// characters actually written. The mode is not used.
int32_t hwc_c_snprintf_va(char* buffer, size_t size, int32_t mode, const char* format, va_list args);
