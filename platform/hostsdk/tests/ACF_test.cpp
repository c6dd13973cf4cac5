// The framework code shipped inside the plug-in: the unknown base with aggregation and the
// live-object count, the reference holder, the class factory and the error-log helper.
#include <gtest/gtest.h>

#include <string>

#include "hostsdk/ACF.h"
#include "hostsdk/HWSDK.h"
#include "hostsdk/testing/TestErrLog.h"
#include "hostsdk/testing/TestObject.h"

namespace {

// A framework object with one interface of its own.
class Widget final : public HWSDK::IHWSDKNotification, public CACFUnknown {
 public:
  explicit Widget(IACFUnknown* outer = nullptr, bool* finalReleased = nullptr)
      : CACFUnknown(outer), m_finalReleased(finalReleased) {}
  ACF_FORWARD_TO_CONTROLLING_UNKNOWN()
  AcfResult Notify(uint32_t, int64_t, IACFUnknown*) override { return 7; }
  // The widget answers its own interface here and leaves the unknown, and the refusal of other
  // interfaces, to the base. AddRef is the forwarded one, so in an aggregated widget the reference
  // is counted by the outer object.
  AcfResult InternalQueryInterface(const _acfUID& iid, void** out) override {
    if (!out) return ACF_E_POINTER;
    // Widget has two bases, so the pointer is cast to the interface before it becomes a void*;
    // callers cast the raw pointer straight back to that interface.
    if (iid == IID_IHWSDKNotification) {
      *out = static_cast<HWSDK::IHWSDKNotification*>(this);
      AddRef();
      return ACF_OK;
    }
    return CACFUnknown::InternalQueryInterface(iid, out);
  }
  // The flag belongs to the test, which reads it after the widget is gone.
  void FinalRelease() override {
    if (m_finalReleased) *m_finalReleased = true;
  }

 private:
  bool* m_finalReleased;
};

// An outer object that counts what its inner object forwards to it.
class Outer final : public IACFUnknown {
 public:
  AcfResult QueryInterface(const _acfUID& iid, void** out) override {
    ++queries;
    // The query must go to the nondelegating unknown. The widget's own QueryInterface forwards to
    // this method, so calling that one would recurse without end.
    if (iid == IID_IHWSDKNotification && inner) return inner->QueryInterface(iid, out);
    if (out) *out = nullptr;
    return ACF_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  // Counts only and deletes nothing, because the test keeps this object on its stack.
  uint32_t Release() override { return --refs; }
  int queries = 0;
  // Starts with the test's own reference, so the first AddRef answers 2.
  uint32_t refs = 1;
  IACFUnknown* inner = nullptr;  // the inner object's nondelegating unknown
};

TEST(hostsdk_CACFUnknown, CountsLiveObjectsAndAnswersOnlyTheUnknown) {
  // The count covers the whole process, so the test compares against a starting value instead of
  // zero.
  const int32_t before = CACFUnknown::GetActiveObjectCount();
  bool finalReleased = false;
  Widget* w = new Widget(nullptr, &finalReleased);
  EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), before + 1);
  // A new object starts without references; this first one is the test's.
  EXPECT_EQ(w->AddRef(), 1u);

  // A non-null start value shows that the query really writes its result.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(w->QueryInterface(IID_IACFUnknown, &out), ACF_OK);
  EXPECT_EQ(out, static_cast<void*>(w->GetNondelegatingUnknown()));
  EXPECT_EQ(w->Release(), 1u);
  // The qualified call bypasses Widget's override and checks the base's own answers. The pointer
  // left by the earlier query also shows that a refusal clears the result.
  EXPECT_EQ(w->CACFUnknown::InternalQueryInterface(IID_IVideo_Buffer, &out), ACF_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(w->CACFUnknown::InternalQueryInterface(IID_IACFUnknown, nullptr), ACF_E_POINTER);
  EXPECT_EQ(w->QueryInterface(IID_IHWSDKNotification, &out), ACF_OK);
  EXPECT_EQ(static_cast<HWSDK::IHWSDKNotification*>(out)->Notify(0, 0, nullptr), 7);
  // Gives back the query's reference, so that the test's own is the last one below.
  static_cast<HWSDK::IHWSDKNotification*>(out)->Release();

  EXPECT_FALSE(finalReleased);
  EXPECT_EQ(w->Release(), 0u);
  EXPECT_TRUE(finalReleased);
  EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), before);
}

TEST(hostsdk_CACFUnknown, AggregatedObjectForwardsToItsOuterUnknown) {
  Outer outer;
  Widget* w = new Widget(&outer);
  outer.inner = w->GetNondelegatingUnknown();
  // The nondelegating unknown keeps the widget's own count, which goes from 0 to 1 here and does
  // not touch outer.refs.
  outer.inner->AddRef();  // the outer object's reference on its inner part

  EXPECT_EQ(w->AddRef(), 2u);  // counted by the outer object
  EXPECT_EQ(w->Release(), 1u);
  void* out = nullptr;
  // The query travels from the widget to the outer object, then through the nondelegating unknown
  // to Widget::InternalQueryInterface. One counted query shows that it does not come round again.
  EXPECT_EQ(w->QueryInterface(IID_IHWSDKNotification, &out), ACF_OK);
  EXPECT_EQ(outer.queries, 1);
  EXPECT_EQ(outer.refs, 2u);  // the interface handed out holds the outer object
  static_cast<HWSDK::IHWSDKNotification*>(out)->Release();
  EXPECT_EQ(outer.refs, 1u);

  const int32_t live = CACFUnknown::GetActiveObjectCount();
  // The widget's own count drops to 0 and deletes it, while the outer object keeps its count of 1.
  outer.inner->Release();  // the inner object goes with the outer object's reference
  EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), live - 1);
}

// A framework object with one value, for the holder.
class Held final : public TestObject<Held, IACFUnknown, IID_IACFUnknown> {
 public:
  int value = 0;
};

TEST(hostsdk_ACFPtr, HoldsOneReferenceAndThrowsWhenEmpty) {
  auto* raw = new Held;
  {
    // The raw object starts at 0 references, and the holder adds the first.
    ACFPtr<Held> a(raw);
    EXPECT_EQ(raw->refCount(), 1u);
    {
      ACFPtr<Held> b = a;
      EXPECT_EQ(raw->refCount(), 2u);
      // A move hands the reference over: the count stays 2 and b is left empty, so the end of the
      // scope gives back only c's reference.
      ACFPtr<Held> c = std::move(b);
      EXPECT_EQ(raw->refCount(), 2u);
      EXPECT_FALSE(b);
    }
    EXPECT_EQ(raw->refCount(), 1u);
    a->value = 5;
    EXPECT_EQ((*a).value, 5);
    // Taken before out(), which drops the last reference and deletes the object. From then on raw
    // dangles, so the checks use the slot and the live count instead.
    const int live = Held::live();
    Held** slot = a.out();
    EXPECT_EQ(*slot, nullptr);  // the out accessor released what was held
    EXPECT_EQ(Held::live(), live - 1);
  }
  ACFPtr<Held> empty;
  try {
    // The exception comes from the arrow operator, before any member is read. It is a plain int
    // that carries the error code.
    static_cast<void>(empty->value);
    FAIL() << "an empty holder was used without an exception";
  } catch (int code) {
    EXPECT_EQ(code, ACF_E_POINTER);
  }
  EXPECT_THROW(*empty, int);
}

TEST(hostsdk_CACFClassFactory, MakesObjectsThroughItsFunction) {
  struct Maker {
    static AcfResult create(IACFUnknown*, IACFUnknown* outer, const _acfUID& iid, void** out) {
      Widget* w = new Widget(outer);
      // The temporary reference keeps the widget alive through the query. On success the count
      // goes 1, 2, 1 and the caller owns what remains; on a refusal the Release below takes it to
      // 0 and deletes the widget.
      w->AddRef();
      const AcfResult r = w->QueryInterface(iid, out);
      w->Release();
      return r;
    }
  };
  const int32_t before = CACFUnknown::GetActiveObjectCount();
  auto* factory = new CACFClassFactory(&Maker::create);
  factory->AddRef();
  void* out = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IACFClassFactory, &out), ACF_OK);
  auto* cf = static_cast<IACFClassFactory*>(out);
  EXPECT_EQ(cf->CreateInstance(nullptr, nullptr, IID_IHWSDKNotification, &out), ACF_OK);
  // The factory is a counted object too, so it and the new widget make two.
  EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), before + 2);
  static_cast<HWSDK::IHWSDKNotification*>(out)->Release();
  // The widget made for this refused request is already deleted on return; otherwise the final
  // count would not get back to its start.
  EXPECT_EQ(cf->CreateInstance(nullptr, nullptr, IID_IVideo_Buffer, &out), ACF_E_NOINTERFACE);
  EXPECT_EQ(cf->LockServer(1), ACF_OK);
  EXPECT_EQ(factory->GetLockCount(), 1);
  cf->LockServer(0);
  cf->Release();
  factory->Release();
  EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), before);
}

TEST(hostsdk_ErrorHelper, LogsOnlyWhileALogIsHeld) {
  // The log is process-wide, so anything held from earlier is dropped first.
  ReleaseErrorHelper();
  const AcfResult kCode = ACF_E_UNEXPECTED;
  // Without a log the caller gets the missing-log code and not the code passed in.
  EXPECT_EQ(Plugin_LogErr(kCode, "src/File", 12, "Error Code: ACF_E_UNEXPECTED"), HWSDK_E_NO_ERROR_LOG);
  EXPECT_EQ(Plugin_Log("text"), HWSDK_E_NO_ERROR_LOG);
  EXPECT_EQ(InitializeErrorHelper(nullptr), ACF_E_POINTER);

  ACFPtr<TestHostErrLog> log(new TestHostErrLog);
  ASSERT_EQ(InitializeErrorHelper(log.get()), ACF_OK);
  EXPECT_EQ(log->refCount(), 2u);
  EXPECT_EQ(InitializeErrorHelper(nullptr), ACF_E_POINTER);  // the log held stays
  EXPECT_EQ(Plugin_LogErr(kCode, "src/File", 12, "Error Code: ACF_E_UNEXPECTED"), kCode);
  EXPECT_EQ(Plugin_Log("Simulating Hardware RELEASE\n"), ACF_OK);
  log->failWith(ACF_E_FAIL);  // the host's answer does not change the helper's
  EXPECT_EQ(Plugin_LogErr(ACF_E_POINTER, "src/File", 13, "Error Code: ACF_E_POINTER"), ACF_E_POINTER);
  EXPECT_EQ(Plugin_Log("again"), ACF_OK);

  // Two errors and two texts, in call order. The calls made before a log was held left nothing
  // here.
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, TestHostErrLog::Kind::kError);
  EXPECT_EQ(entries[0].code, kCode);
  EXPECT_EQ(entries[0].file, "src/File");
  EXPECT_EQ(entries[0].line, 12);
  EXPECT_EQ(entries[0].text, "Error Code: ACF_E_UNEXPECTED");
  EXPECT_EQ(entries[1].kind, TestHostErrLog::Kind::kText);
  EXPECT_EQ(entries[1].text, "Simulating Hardware RELEASE\n");
  EXPECT_EQ(entries[2].kind, TestHostErrLog::Kind::kError);  // logged although the host answered a failure
  EXPECT_EQ(entries[2].code, ACF_E_POINTER);
  EXPECT_EQ(entries[2].file, "src/File");
  EXPECT_EQ(entries[2].text, "Error Code: ACF_E_POINTER");

  // A second log replaces the first, whose reference is dropped.
  ACFPtr<TestHostErrLog> second(new TestHostErrLog);
  ASSERT_EQ(InitializeErrorHelper(second.get()), ACF_OK);
  EXPECT_EQ(log->refCount(), 1u);
  EXPECT_EQ(second->refCount(), 2u);
  ReleaseErrorHelper();
  EXPECT_EQ(second->refCount(), 1u);
  EXPECT_EQ(Plugin_LogErr(kCode, "src/File", 14, "x"), HWSDK_E_NO_ERROR_LOG);
  EXPECT_EQ(Plugin_Log("x"), HWSDK_E_NO_ERROR_LOG);
  // No call was made while the second log was held, so it stays empty.
  EXPECT_EQ(second->entries().size(), 0u);
}

TEST(hostsdk_Interlocked, ReturnsTheNewValue) {
  int32_t v = 5;
  EXPECT_EQ(ACFInterlockedIncrement(&v), 6);
  EXPECT_EQ(ACFInterlockedDecrement(&v), 5);
  EXPECT_EQ(ACFInterlockedDecrement(&v), 4);
  // Failures are negative while ACF_FALSE is positive, so a test of the sign does not take
  // ACF_FALSE for a failure.
  EXPECT_TRUE(ACF_E_POINTER < 0 && ACF_E_UNEXPECTED < 0 && HWSDK_E_NO_ERROR_LOG < 0 && ACF_FALSE > 0);
}

}  // namespace
