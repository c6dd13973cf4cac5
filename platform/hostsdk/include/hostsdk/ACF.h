// The host's component framework as the plug-in sees it: identifiers, result codes, the
// reference-counted unknown, the framework's definition, factory, singleton and string
// interfaces, the base classes shipped inside the plug-in (CACFUnknown, CACFClassFactory,
// ACFPtr) and the six entry points the host looks up in the plug-in module.
//
// The vtable layout of every interface is a binary contract between the plug-in and the
// host: operations are declared in the host's order, and slots the plug-in never calls are
// kept as ReservedN() so that the operations after them stay in place.
#pragma once

#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------

struct _acfUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// Identifiers are compared by value: every module carries its own copy of the constants.
inline bool operator==(const _acfUID& a, const _acfUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}
inline bool operator!=(const _acfUID& a, const _acfUID& b) { return !(a == b); }

using AcfResult = int32_t;  // negative = failure
using _acfBool = int32_t;

struct _acfRational32 {
  int32_t numerator;
  int32_t denominator;
};

inline bool ACFSUCCEEDED(AcfResult r) { return r >= 0; }
inline bool ACFFAILED(AcfResult r) { return r < 0; }

// Result codes. Spelled through an unsigned literal so that the constants are negative.
constexpr AcfResult ACF_OK = 0;
constexpr AcfResult ACF_FALSE = 1;
constexpr AcfResult ACF_E_OUTOFMEMORY = static_cast<AcfResult>(0x80000002u);
constexpr AcfResult ACF_E_INVALIDARG = static_cast<AcfResult>(0x80000003u);
constexpr AcfResult ACF_E_NOINTERFACE = static_cast<AcfResult>(0x80000004u);
constexpr AcfResult ACF_E_POINTER = static_cast<AcfResult>(0x80000005u);
constexpr AcfResult ACF_E_FAIL = static_cast<AcfResult>(0x80000008u);
constexpr AcfResult ACF_E_UNEXPECTED = static_cast<AcfResult>(0x8000FFFFu);
// Codes the host documents without a name.
constexpr AcfResult ACF_E_MUTE_UNSUPPORTED = static_cast<AcfResult>(0x80000001u);    // mute operations
constexpr AcfResult ACF_E_VIDEO_RUNNING = static_cast<AcfResult>(0x80000009u);       // video set up while it runs
constexpr AcfResult ACF_E_CLASS_NOT_AVAILABLE = static_cast<AcfResult>(0x80040111u); // no class factory
constexpr AcfResult HWSDK_E_HOST_OBJECT_MISSING = static_cast<AcfResult>(0x8A030031u);
constexpr AcfResult HWSDK_E_NO_ERROR_LOG = static_cast<AcfResult>(0x8A030046u);

// ---------------------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------------------

class IACFUnknown {
 public:
  virtual AcfResult QueryInterface(const _acfUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IACFUnknown() = default;
};

class IACFComponentFactory : public IACFUnknown {
 public:
  // own 1
  virtual AcfResult CreateInstance(const _acfUID& compId, IACFUnknown* outer, const _acfUID& iid, void** out) = 0;

 protected:
  ~IACFComponentFactory() = default;
};

class IACFClassFactory : public IACFUnknown {
 public:
  // own 1
  virtual AcfResult CreateInstance(IACFUnknown* host, IACFUnknown* outer, const _acfUID& iid, void** out) = 0;
  // own 2
  virtual AcfResult LockServer(_acfBool lock) = 0;

 protected:
  ~IACFClassFactory() = default;
};

class IACFPluginDefinition : public IACFUnknown {
 public:
  // own 1
  virtual AcfResult SetAttribute(const _acfUID& attr, const _acfUID& type, const void* value, int32_t size) = 0;
  // own 2, 3
  virtual AcfResult Reserved2() = 0;
  virtual AcfResult Reserved3() = 0;
  // own 4
  virtual AcfResult InitializePluginDefinition(const _acfUID& product, uint32_t major, uint32_t minor,
                                               const wchar_t* name, const _acfUID& vendor,
                                               const wchar_t* vendorName, uint32_t value1, uint32_t value2) = 0;

 protected:
  ~IACFPluginDefinition() = default;
};

class IACFComponentDefinition : public IACFUnknown {
 public:
  // own 1 - 3
  virtual AcfResult Reserved1() = 0;
  virtual AcfResult Reserved2() = 0;
  virtual AcfResult Reserved3() = 0;
  // own 4
  virtual AcfResult InitializeComponentDefinition(const _acfUID& compId, const _acfUID& compType, uint32_t major,
                                                  uint32_t minor, const _acfUID& clsid, const wchar_t* text) = 0;

 protected:
  ~IACFComponentDefinition() = default;
};

class IACFSingletonManager : public IACFUnknown {
 public:
  // own 1 - 3
  virtual AcfResult Reserved1() = 0;
  virtual AcfResult Reserved2() = 0;
  virtual AcfResult Reserved3() = 0;
  // own 4: the manager takes a reference on the object.
  virtual AcfResult RegisterSingleton(const _acfUID& compId, const _acfUID& clsid, IACFUnknown* object) = 0;

 protected:
  ~IACFSingletonManager() = default;
};

class IACFSingleton : public IACFUnknown {
 public:
  using Status = uint32_t;
  virtual Status GetStatus() = 0;
  virtual AcfResult Init() = 0;
  virtual AcfResult Term() = 0;

 protected:
  ~IACFSingleton() = default;
};

class IACFString : public IACFUnknown {
 public:
  // own 1: copies the text of another string.
  virtual AcfResult SetFromString(int32_t mode, IACFString* source) = 0;
  // own 2: sets the text from bytes (length in bytes).
  virtual AcfResult SetText(int32_t mode, const char* bytes, uint32_t byteLength) = 0;
  // own 3: the text held (valid while the string lives and is not changed).
  virtual AcfResult GetText(const char** bytes, uint32_t* byteLength) = 0;

 protected:
  ~IACFString() = default;
};

// ---------------------------------------------------------------------------------------
// Identifiers (values in the stand-in's runtime)
// ---------------------------------------------------------------------------------------

extern const _acfUID IID_IACFUnknown;
extern const _acfUID IID_IACFComponentFactory;
extern const _acfUID IID_IACFClassFactory;
extern const _acfUID IID_IACFPluginDefinition;
extern const _acfUID IID_IACFComponentDefinition;
extern const _acfUID IID_IACFSingletonManager;
extern const _acfUID IID_IACFSingleton;
extern const _acfUID IID_IACFString;

extern const _acfUID ACFCompID_PluginDefinition;
extern const _acfUID ACFCompID_ComponentDefinition;
extern const _acfUID ACFCompID_HwInstanceContainer;
extern const _acfUID ACFCompID_ACFString;
extern const _acfUID ACFCompID_HWSDKVideoFormat;
extern const _acfUID ACFCompID_NotifyParams_TOFCallback;
extern const _acfUID ACFCompType_HWSDKPluginSetup;
extern const _acfUID ACFATTR_Definition_Description;
extern const _acfUID ACFTypeID_UnicodeString;

// ---------------------------------------------------------------------------------------
// Framework code shipped inside the plug-in
// ---------------------------------------------------------------------------------------

// Atomic increment and decrement; both return the new value.
inline int32_t ACFInterlockedIncrement(int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline int32_t ACFInterlockedDecrement(int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

// Base of the plug-in's framework objects: a reference count, an optional outer unknown
// (aggregation) and the process-wide count of live objects that decides whether the
// module may be unloaded.
//
// The object's own nondelegating unknown answers IID_IACFUnknown; the interfaces a derived
// class implements forward QueryInterface, AddRef and Release to the controlling unknown
// (the outer one when given, else the nondelegating one), e.g. with
// ACF_FORWARD_TO_CONTROLLING_UNKNOWN().
class CACFUnknown {
 public:
  explicit CACFUnknown(IACFUnknown* outer = nullptr);
  virtual ~CACFUnknown();
  CACFUnknown(const CACFUnknown&) = delete;
  CACFUnknown& operator=(const CACFUnknown&) = delete;

  // Answers IID_IACFUnknown with the nondelegating unknown; ACF_E_NOINTERFACE otherwise.
  virtual AcfResult InternalQueryInterface(const _acfUID& iid, void** out);
  // Called once when the count reaches 0, before ReclaimMemory.
  virtual void FinalRelease();
  // Frees the object (delete this).
  virtual void ReclaimMemory();
  virtual uint32_t InternalAddRef();
  virtual uint32_t InternalRelease();

  // The unknown that controls the object's lifetime.
  IACFUnknown* GetControllingUnknown() const { return m_controlling; }
  // The object's own unknown (what an aggregating outer object holds).
  IACFUnknown* GetNondelegatingUnknown() { return &m_inner; }

  // Number of CACFUnknown objects alive in the process.
  static int32_t GetActiveObjectCount();

 private:
  class NondelegatingUnknown final : public IACFUnknown {
   public:
    explicit NondelegatingUnknown(CACFUnknown* owner) : m_owner(owner) {}
    AcfResult QueryInterface(const _acfUID& iid, void** out) override { return m_owner->InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return m_owner->InternalAddRef(); }
    uint32_t Release() override { return m_owner->InternalRelease(); }

   private:
    CACFUnknown* m_owner;
  };

  NondelegatingUnknown m_inner;
  IACFUnknown* m_controlling;
  int32_t m_refCount = 0;
};

// Defines QueryInterface, AddRef and Release of every interface part of a CACFUnknown
// subclass as calls on the controlling unknown.
#define ACF_FORWARD_TO_CONTROLLING_UNKNOWN()                                                  \
  AcfResult QueryInterface(const _acfUID& iid, void** out) override {                         \
    return GetControllingUnknown()->QueryInterface(iid, out);                                 \
  }                                                                                           \
  uint32_t AddRef() override { return GetControllingUnknown()->AddRef(); }                    \
  uint32_t Release() override { return GetControllingUnknown()->Release(); }

// A minimal class factory: makes objects through a creation function.
class CACFClassFactory : public IACFClassFactory, public CACFUnknown {
 public:
  using CreateFunction = AcfResult (*)(IACFUnknown* host, IACFUnknown* outer, const _acfUID& iid, void** out);
  explicit CACFClassFactory(CreateFunction create, IACFUnknown* outer = nullptr);
  ~CACFClassFactory() override;

  ACF_FORWARD_TO_CONTROLLING_UNKNOWN()
  AcfResult CreateInstance(IACFUnknown* host, IACFUnknown* outer, const _acfUID& iid, void** out) override;
  AcfResult LockServer(_acfBool lock) override;
  AcfResult InternalQueryInterface(const _acfUID& iid, void** out) override;

  // Number of LockServer(true) calls not yet undone.
  int32_t GetLockCount() const { return __atomic_load_n(&m_locks, __ATOMIC_SEQ_CST); }

 private:
  CreateFunction m_create;
  int32_t m_locks = 0;
};

// Holder of one reference to a framework object. Copying adds a reference; reset and
// destruction release it. Using an empty holder throws an int holding ACF_E_POINTER.
template <class T>
class ACFPtr {
 public:
  ACFPtr() = default;
  // Takes a new reference on p.
  ACFPtr(T* p) : m_p(p) {  // NOLINT(google-explicit-constructor)
    if (m_p) m_p->AddRef();
  }
  ACFPtr(const ACFPtr& other) : ACFPtr(other.m_p) {}
  ACFPtr(ACFPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  ~ACFPtr() { reset(); }

  ACFPtr& operator=(const ACFPtr& other) {
    if (this != &other) {
      T* p = other.m_p;
      if (p) p->AddRef();
      reset();
      m_p = p;
    }
    return *this;
  }
  ACFPtr& operator=(ACFPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_p = other.m_p;
      other.m_p = nullptr;
    }
    return *this;
  }
  ACFPtr& operator=(T* p) {
    if (p) p->AddRef();
    reset();
    m_p = p;
    return *this;
  }

  void reset() {
    T* p = m_p;
    m_p = nullptr;
    if (p) p->Release();
  }
  // Adopts a reference the caller already owns.
  void attach(T* p) {
    reset();
    m_p = p;
  }
  // Gives the reference up to the caller.
  T* detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

  // Out-parameter accessors: release what is held first.
  T** out() {
    reset();
    return &m_p;
  }
  void** outVoid() {
    reset();
    return reinterpret_cast<void**>(&m_p);
  }

  T* get() const { return m_p; }
  T* operator->() const {
    if (!m_p) throw static_cast<int>(ACF_E_POINTER);
    return m_p;
  }
  T& operator*() const {
    if (!m_p) throw static_cast<int>(ACF_E_POINTER);
    return *m_p;
  }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// ---------------------------------------------------------------------------------------
// The plug-in module's entry points (C linkage). The host finds them by name.
// ---------------------------------------------------------------------------------------

#define ACF_EXPORT __attribute__((visibility("default")))

extern "C" {
ACF_EXPORT AcfResult ACFRegisterPlugin(IACFUnknown* host, IACFPluginDefinition** out);
ACF_EXPORT AcfResult ACFRegisterComponent(IACFUnknown* host, int32_t index, IACFComponentDefinition** out);
ACF_EXPORT AcfResult ACFGetClassFactory(IACFUnknown* host, const _acfUID& clsid, const _acfUID& iid, void** out);
ACF_EXPORT AcfResult ACFCanUnloadNow(IACFUnknown* host);
ACF_EXPORT AcfResult ACFStartup(IACFUnknown* host);
ACF_EXPORT AcfResult ACFShutdown();
}

using ACFRegisterPluginProc = AcfResult (*)(IACFUnknown*, IACFPluginDefinition**);
using ACFRegisterComponentProc = AcfResult (*)(IACFUnknown*, int32_t, IACFComponentDefinition**);
using ACFGetClassFactoryProc = AcfResult (*)(IACFUnknown*, const _acfUID&, const _acfUID&, void**);
using ACFCanUnloadNowProc = AcfResult (*)(IACFUnknown*);
using ACFStartupProc = AcfResult (*)(IACFUnknown*);
using ACFShutdownProc = AcfResult (*)();
