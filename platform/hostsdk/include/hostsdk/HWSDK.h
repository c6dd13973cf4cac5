// The host's hardware SDK as the plug-in sees it: the enumerations, the interfaces the host
// implements (error log, notification, notification parameters, video buffers, basic video
// format, audio callbacks), the interfaces the plug-in implements for the host, their
// identifiers and the error-log helper.
//
// Operations are declared in the host's order; slots the plug-in never calls are kept as
// ReservedN() so that the later operations keep their place in the vtable.
#pragma once

#include <cstdint>

#include "hostsdk/ACF.h"
#include "hostsdk/HWcommon.h"

namespace HWSDK {

// ---------------------------------------------------------------------------------------
// Enumerations (int-sized; every value the host may pass is representable)
// ---------------------------------------------------------------------------------------

enum StreamType : int32_t {
  kStreamType_Video = 0,
  kStreamType_Audio = 1,
  kStreamType_LTC = 2,
  kStreamType_Ancillary = 3,
};

// The modes are plain numbers, not bit flags, so compare them for equality. Capture is 3, which is
// also 1 | 2, so a test such as mode & kStreamMode_PlayStreaming would wrongly take a capture for
// playback, while PlayAndCapture (4) would match neither play mode.
enum StreamMode : int32_t {
  kStreamMode_None = 0,
  kStreamMode_PlaySingleFrame = 1,
  kStreamMode_PlayStreaming = 2,
  kStreamMode_Capture = 3,
  kStreamMode_PlayAndCapture = 4,
};

// Numbering starts at 1, so a zero-initialised ResetType matches none of the named requests.
enum ResetType : int32_t {
  kResetType_Buffer = 1,
  kResetType_Hardware = 2,
  kResetType_ApplyControlPanelSettings = 3,
};

// One outcome is named, but the fixed int32_t base lets the variable hold other numbers; code
// reading a status should compare with Done, not assume it.
enum ResetStatus : int32_t {
  kResetStatus_Done = 0,
};

// Capability numbers are the host's; the plug-in answers them by value.
enum CapabilitiesBooleanType : int32_t {};
// The capability enums have no enumerators and serve as distinct argument types: each selects its
// own DetermineCapabilities overload. A plain integer does not convert to them implicitly, so a
// caller has to cast, and the same number cast to another of these types asks a different
// question.
enum CapabilitiesSInt32Type : int32_t {};
enum CapabilitiesUInt32Type : int32_t {};
enum CapabilitiesStringType : int32_t {};

// The value is a code, not a frequency: 48000 is represented by 18. Do not use it in arithmetic
// where a rate in hertz is expected.
enum AudioSampleRate : int32_t {
  kAudioSampleRate_48000 = 18,
};

enum VersionedResourceType : int32_t {
  kVersionedResourceType_Driver = 1,
  kVersionedResourceType_Firmware = 4,
};

enum VersionedResourceStatus : int32_t {
  kVersionedResourceStatus_UpToDate = 2,
};

// Undefined is the largest int32_t, the same number as Video_Format::kUndefined, and not zero; a
// zero-initialised SystemStatus is therefore not the undefined one.
enum SystemStatus : int32_t {
  kSystemStatus_Undefined = 0x7FFFFFFF,
};

// These numbers are consecutive choices, not rates. A rate that has to be given as a fraction goes
// through the _acfRational32 overload of ILTC_Output::SetLTCPlaybackMode instead, where 29.97 can
// be written as 30000/1001.
enum LTCOutputRatesType : int32_t {
  kLTCOutputRate_Video = 0,
  kLTCOutputRate_23_976 = 1,
  kLTCOutputRate_24 = 2,
  kLTCOutputRate_25 = 3,
  kLTCOutputRate_29_97 = 4,
  kLTCOutputRate_30 = 5,
};

namespace Video_Format {

// This value has all 31 low bits set, so a bit test against it succeeds for every named format
// value: 0x7FFFFFFF & 8 is 8. Compare with kUndefined for equality before testing single bits.
constexpr int32_t kUndefined = 0x7FFFFFFF;  // every attribute

// Apart from Undefined, each named value is a single bit, with gaps between them (8 is followed by
// 64, and 64 by 1024). The numbers cannot serve as array indexes, and a value without a name can
// still be held.
enum PixelFormat : int32_t {
  kPixelFormat_CbYCrY = 2,
  kPixelFormat_ARGB = 4,
  kPixelFormat_BGRA = 8,
  kPixelFormat_RGB = 64,
  kPixelFormat_Mono = 1024,
  kPixelFormat_RGBA = 2048,
  kPixelFormat_Undefined = kUndefined,
};

enum ColorSpace : int32_t {
  kColorSpace_Mono = 1,
  kColorSpace_RGB = 2,
  kColorSpace_601 = 4,
  kColorSpace_709 = 8,
  kColorSpace_Undefined = kUndefined,
};

enum ChromaSubsampling : int32_t {
  kChroma_4220 = 1,
  kChroma_4440 = 2,
  kChroma_4444 = 4,
  kChroma_Undefined = kUndefined,
};

// The switch from decimal to hexadecimal does not break the single-bit pattern: 8192 is followed
// by 0x4000, which is 16384. The last named bit, 0x10000, needs 17 bits, so storing a component
// type in a 16-bit field would turn it into 0.
enum ComponentType : int32_t {
  kComponent_8Bit = 1,
  kComponent_10Bit = 2,
  kComponent_16Bit = 4,
  kComponent_Signed16Frac14 = 8,
  kComponent_HwFixed16 = 16,
  kComponent_V210 = 1024,
  kComponent_8BitFullRange = 2048,
  kComponent_U16VideoLevelsBE = 4096,
  kComponent_U16FullBE = 8192,
  kComponent_101010VideoLevelBE = 0x4000,
  kComponent_101010FullRangeBE = 0x8000,
  kComponent_101010FullRangeLE = 0x10000,
  kComponent_Undefined = kUndefined,
};

// Progressive is a value of its own (256), not the absence of a field order, so testing the
// attribute for non-zero does not tell interlaced from progressive.
enum TemporalFieldOrder : int32_t {
  kFieldOrder_Progressive = 256,
  kFieldOrder_TopFieldFirst = 512,
  kFieldOrder_BottomFieldFirst = 4096,
  kFieldOrder_Undefined = kUndefined,
};

}  // namespace Video_Format

// ---------------------------------------------------------------------------------------
// Interfaces the host implements
// ---------------------------------------------------------------------------------------

class IErrLog : public IACFUnknown {
 public:
  virtual AcfResult Log(const char* text) = 0;                                                  // own 1
  // LogError and FatalAssertion have identical signatures. Swapping their declarations would still
  // compile, but each call would then reach the other operation in the host's vtable.
  virtual AcfResult LogError(AcfResult code, const char* file, int line, const char* text) = 0;  // own 2
  virtual AcfResult FatalAssertion(AcfResult code, const char* file, int line, const char* text) = 0;  // own 3
  virtual AcfResult TakeSample(int* sample, const char* name, int value) = 0;                   // own 4
  // The name is given at the start only, so the int behind the pointer is all that connects a
  // StopInterval call with its StartInterval. Keep that variable alive and separate for each
  // interval being measured.
  virtual AcfResult StartInterval(int* interval, const char* name) = 0;                         // own 5
  virtual AcfResult StopInterval(int* interval) = 0;                                            // own 6

 protected:
  // The destructor is protected and non-virtual, so deleting through an interface pointer does not
  // compile and Release remains the way to let go. Making it virtual would put extra entries into
  // a vtable whose layout is agreed with the host.
  ~IErrLog() = default;
};

// Notification codes the plug-in sends.
constexpr uint32_t kNotify_TopOfFrame = 0x3000;
// The codes leave gaps (0x3001 is followed by 0x3004), so they have to be spelled out by constant
// and not derived by counting up.
constexpr uint32_t kNotify_PlaybackInitialized = 0x3001;
constexpr uint32_t kNotify_PlaybackReady = 0x3004;
constexpr uint32_t kNotify_AudioClockChanged = 0x4000;

// The sink reaches the plug-in through IHw_Control::SetNotificationCallback. Its params argument
// is a bare unknown, so a receiver that wants typed values has to query it for a specific
// interface, such as INotifyParams_TOFCallback.
class IHWSDKNotification : public IACFUnknown {
 public:
  // own 1; the answer is not used.
  virtual AcfResult Notify(uint32_t code, int64_t value, IACFUnknown* params) = 0;

 protected:
  ~IHWSDKNotification() = default;
};

class INotifyParams_TOFCallback : public IACFUnknown {
 public:
  virtual AcfResult SetParams(uint64_t cpuTicks, uint64_t tofCount, uint32_t flag1, int32_t flag2) = 0;  // own 1
  // The out-parameters follow the order of SetParams. The first two are both 64-bit counts of the
  // same type, so exchanging cpuTicks and tofCount goes unnoticed by the compiler.
  virtual AcfResult GetParams(uint64_t* cpuTicks, uint64_t* tofCount, uint32_t* flag1, int32_t* flag2) = 0;  // own 2

 protected:
  ~INotifyParams_TOFCallback() = default;
};

// One host video frame.
class IVideo_Buffer : public IACFUnknown {
 public:
  // The three IACFUnknown operations take vtable entries 0 to 2, so own operation n sits at entry
  // n + 2 and GetDataPtr, own 5, at entry 7. Removing one of these four placeholders would move it
  // to entry 6, where the host has its fourth own operation.
  virtual AcfResult Reserved1() = 0;
  virtual AcfResult Reserved2() = 0;
  virtual AcfResult Reserved3() = 0;
  virtual AcfResult Reserved4() = 0;
  // own 5: the picture's bytes; a non-zero answer means refused.
  virtual AcfResult GetDataPtr(void** data) = 0;
  // own 6: 100 when the plug-in hands the buffer back.
  virtual AcfResult SetCompletionStatus(int32_t status) = 0;
  virtual AcfResult Reserved7() = 0;
  // own 8: (2, 0, 0) taken, (3, 0, 0) handed back.
  virtual AcfResult SetState(int32_t state, int32_t value1, int32_t value2) = 0;
  virtual AcfResult Reserved9() = 0;
  virtual AcfResult Reserved10() = 0;
  // The size and format getters return their value directly instead of an AcfResult, so they have
  // no separate way to report failure.
  virtual uint32_t GetWidth() const = 0;        // own 11
  virtual AcfResult Reserved12() = 0;
  virtual uint32_t GetByteLength() const = 0;   // own 13
  virtual uint32_t GetHeight() const = 0;       // own 14
  virtual AcfResult Reserved15() = 0;
  // The answer is a raw int32_t, not a Video_Format::PixelFormat, so it may be a number without an
  // enumerator; a switch over it needs a default case.
  virtual int32_t GetPixelFormat() const = 0;   // own 16

 protected:
  ~IVideo_Buffer() = default;
};

// The host's description of a video format: thirteen attributes, each with a setter (odd
// operation) and a getter (even operation). Video_Format::kUndefined marks an unset one.
class IVideo_BasicFormat : public IACFUnknown {
 public:
  // Attribute k has its setter at own 2k - 1 and its getter at own 2k: width is the eighth, hence
  // 15 and 16. The setters return nothing, so a caller that needs to know whether a value was
  // taken has to read it back.
  virtual void SetPixelFormat(int32_t v) = 0;             // own 1
  virtual int32_t GetPixelFormat() const = 0;             // own 2
  virtual void SetColorSpace(int32_t v) = 0;              // own 3
  virtual int32_t GetColorSpace() const = 0;              // own 4
  virtual void SetChromaSubsampling(int32_t v) = 0;       // own 5
  virtual int32_t GetChromaSubsampling() const = 0;       // own 6
  virtual void SetComponentType(int32_t v) = 0;           // own 7
  virtual int32_t GetComponentType() const = 0;           // own 8
  virtual void SetTemporalFieldOrder(int32_t v) = 0;      // own 9
  virtual int32_t GetTemporalFieldOrder() const = 0;      // own 10
  virtual void SetSecondFieldValue(int32_t v) = 0;        // own 11
  virtual int32_t GetSecondFieldValue() const = 0;        // own 12
  // The 13 is the operation number, not the attribute's position: this is the seventh attribute,
  // and its getter is own 14. Attribute25 is named the same way and is the thirteenth.
  virtual void SetAttribute13(int32_t v) = 0;             // own 13
  virtual int32_t GetAttribute13() const = 0;             // own 14
  virtual void SetWidth(int32_t v) = 0;                   // own 15
  virtual int32_t GetWidth() const = 0;                   // own 16
  virtual void SetHeight(int32_t v) = 0;                  // own 17
  virtual int32_t GetHeight() const = 0;                  // own 18
  virtual void SetSecondWidth(int32_t v) = 0;             // own 19
  virtual int32_t GetSecondWidth() const = 0;             // own 20
  virtual void SetSecondHeight(int32_t v) = 0;            // own 21
  virtual int32_t GetSecondHeight() const = 0;            // own 22
  // An int32_t has no room for a fraction, so this value alone cannot express a rate such as
  // 30000/1001 exactly.
  virtual void SetWholeFrameRate(int32_t v) = 0;          // own 23
  virtual int32_t GetWholeFrameRate() const = 0;          // own 24
  virtual void SetAttribute25(int32_t v) = 0;             // own 25
  virtual int32_t GetAttribute25() const = 0;             // own 26

 protected:
  ~IVideo_BasicFormat() = default;
};

// The host's audio callbacks. Samples are 32-bit integers interleaved by channel.
class IAudio_Callbacks : public IACFUnknown {
 public:
  // own 1: moves at most playLeft / recLeft samples; the counts moved come back in
  // *playCount / *recCount.
  virtual int MoveSamples(int* play, int playLeft, int* playCount, int* rec, int recLeft, int* recCount) = 0;
  virtual int FirstCallback() = 0;                                      // own 2
  // Despite the name there are two pointers, and neither is const, so the signature does not
  // promise that the input block is left unchanged.
  virtual int ProcessInPlace(int* in, int* out, int count) = 0;         // own 3
  virtual int Reserved4() = 0;                                          // own 4
  virtual int Meters(int* play, int samples, int channels, int* meters8) = 0;  // own 5

 protected:
  ~IAudio_Callbacks() = default;
};

// ---------------------------------------------------------------------------------------
// Interfaces the plug-in implements
// ---------------------------------------------------------------------------------------

class IHw_Control;
// These declarations let the interfaces below name each other's pointers before the definitions
// appear; a pointer parameter needs no complete type.
class IHw_Capabilities;
class IAudio_SampleRateEnumerator;
class IVideo_FormatEnumerator;
class IHw_VersionedResourceEnumerator;
class IHw_VersionedResource;

class IPlugin_Setup : public IACFUnknown {
 public:
  virtual AcfResult Construct(IErrLog* errLog) = 0;
  // A caller may receive the interface through ACFPtr::out(), which stores the pointer without
  // AddRef and releases it later. The implementation must therefore hand over one reference with
  // the pointer; the same goes for the other interface out-parameters here.
  virtual AcfResult GetHwControl(IHw_Control** out) = 0;
  virtual AcfResult Disconnect() = 0;

 protected:
  ~IPlugin_Setup() = default;
};

// Starting and stopping both work in two steps: streams are registered one at a time by type, then
// a single call that names no stream acts on the registered ones. An implementation has to
// remember the registrations between those calls.
class IHw_Control : public IACFUnknown {
 public:
  virtual AcfResult SetNotificationCallback(IHWSDKNotification* sink) = 0;
  virtual AcfResult GetHwInstance(HWcommon::IHw_Instance** out) = 0;
  virtual AcfResult GetHardwareCapabilities(IHw_Capabilities** out) = 0;
  virtual AcfResult OpenYourControlPanel(unsigned long long value1, unsigned long long value2) = 0;
  virtual AcfResult ConfigureStream(StreamType type, StreamMode mode) = 0;
  virtual AcfResult RegisterStreamForSyncStart(StreamType type, StreamMode mode) = 0;
  // The requested count and the one reported through tofUsed are separate, so callers should go by
  // the latter. On 64-bit Linux uint64_t is unsigned long, a different type from unsigned long
  // long despite the equal width, so an override spelled with uint64_t would not match.
  virtual AcfResult SyncStartRegisteredStreams(unsigned long long tofCountToStartOn, unsigned long long* tofUsed) = 0;
  // Unlike the start registration this takes no mode, so a stop is addressed by stream type alone.
  virtual AcfResult RegisterStreamForStop(StreamType type) = 0;
  virtual AcfResult StopRegisteredStreams() = 0;
  virtual AcfResult LockedToName(IACFString** out) = 0;
  virtual AcfResult GetStartDelayInFrames(unsigned int* out) = 0;
  virtual AcfResult Reset(ResetType type, ResetStatus* status) = 0;

 protected:
  ~IHw_Control() = default;
};

class IVideo_Stream : public IACFUnknown {
 public:
  // The buffer is a reference-counted host object. An implementation that goes on using it after
  // returning needs its own AddRef, balanced by a Release once the buffer has been handed back.
  virtual AcfResult SendVideoToCapture(IVideo_Buffer* buffer) = 0;
  virtual AcfResult GetVideoOverrunCount(unsigned int* out) = 0;
  virtual AcfResult GetCurrentVideoInputName(IACFString** out) = 0;
  virtual AcfResult SendVideoToPlayback(IVideo_Buffer* buffer) = 0;
  virtual AcfResult GetVideoUnderrunCount(unsigned int* out) = 0;
  virtual AcfResult EnumVideoFormat(IVideo_FormatEnumerator** out) = 0;
  // Through a pointer to const only the getters can be called: AddRef, Release and QueryInterface
  // are non-const. An implementation that needs the format later should copy the attributes it
  // uses instead of keeping the pointer.
  virtual AcfResult SetInputFormat(const IVideo_BasicFormat* format) = 0;
  virtual AcfResult SetOutputFormat(const IVideo_BasicFormat* format) = 0;

 protected:
  ~IVideo_Stream() = default;
};

// The trailing numbers are positions within this interface; adding 2 gives the vtable entry, so
// StartPlayRecCallbacks, number 11, is entry 13. New operations must not be inserted between them.
class IAudio_Stream : public IACFUnknown {
 public:
  virtual AcfResult GetCurrentAudioInputName(IACFString** out) = 0;                        // 1
  virtual AcfResult GetInputSignalPresence(unsigned short input, int* present) = 0;        // 2
  virtual AcfResult GetCurrentNumInputChannels(unsigned int* out) = 0;                     // 3
  // The measured rate is a double, while GetCurrentOutputSampleRate answers an AudioSampleRate
  // code. Comparing the two directly would set a value near 48000.0 against 18.
  virtual AcfResult GetMeasuredInputSampleRate(double* out) = 0;                           // 4
  virtual AcfResult GetCurrentNumOutputChannels(unsigned int* out) = 0;                    // 5
  virtual AcfResult GetCurrentOutputSampleRate(AudioSampleRate* out) = 0;                  // 6
  virtual AcfResult EnumSampleRates(IAudio_SampleRateEnumerator** out) = 0;                // 7
  virtual AcfResult SetSampleRate(AudioSampleRate rate) = 0;                               // 8
  virtual AcfResult InitializeCallbacks(IAudio_Callbacks* callbacks) = 0;                  // 9
  // The requested lengths and the resulting ones travel in separate parameters, so the outputs are
  // what to size buffers by. sampleRate is a double, and an unscoped enum converts to it silently:
  // passing kAudioSampleRate_48000 would compile and arrive as 18.0.
  virtual AcfResult ConfigureAudioPlayRecordBuffers(int playLength, int* playLengthOut, int playValue,
                                                    int* playChannelsOut, int recordLength, int* recordLengthOut,
                                                    int recordValue, int* recordChannelsOut, double sampleRate,
                                                    long long callbackRateUs) = 0;         // 10
  // No callback object is passed here. InitializeCallbacks is the operation of this interface that
  // supplies one, so it has to come before the start.
  virtual AcfResult StartPlayRecCallbacks() = 0;                                           // 11
  virtual AcfResult StopPlayRecCallbacks() = 0;                                            // 12
  virtual AcfResult GetEventCounters(int* c1, long long* c2, int* c3, long long* c4, int* clockChanges) = 0;  // 13
  virtual AcfResult GetPosition(long long* out) = 0;                                       // 14
  // Neither array comes with a length, so both sides must already agree on how many values are
  // written; the compiler cannot check it.
  virtual AcfResult GetMeterValues(int* inputMeters, int* outputMeters) = 0;               // 15
  virtual AcfResult GetPassthroughCapabilities(int* v1, int* v2, int* v3, int* v4, int* v5, float* v6) = 0;  // 16
  virtual AcfResult SetPassthroughLatency(int v1, int v2) = 0;                             // 17
  // The gains are an array of row pointers, not one flat block. A two-dimensional float array does
  // not convert to this type, so a caller has to build the table of row pointers first.
  virtual AcfResult SetPassthroughMixerGains(float const* const* gains, int inputs, int outputs) = 0;  // 18
  virtual AcfResult GetPassthroughMixer(float** gains, int inputs, int outputs, int* v1, int* v2,
                                        long long* latency) = 0;                           // 19
  virtual AcfResult SetMasterMute(_acfBool mute) = 0;                                      // 20
  // The result is a full 32-bit _acfBool, so the caller must provide such a variable and not a
  // one-byte bool. ACF_E_MUTE_UNSUPPORTED is the result code set aside for the mute operations.
  virtual AcfResult GetMasterMute(_acfBool* mute) = 0;                                     // 21
  // The output index is 16 bits wide; a larger index narrows silently, so 65536 would address
  // output 0.
  virtual AcfResult SetOutputMute(unsigned short output, _acfBool mute) = 0;               // 22
  virtual AcfResult GetOutputMute(unsigned short output, _acfBool* mute) = 0;              // 23

 protected:
  ~IAudio_Stream() = default;
};

class IHw_Capabilities : public IACFUnknown {
 public:
  // The overloads share one name, and the enum type of the first argument alone separates this one
  // from the SInt32 one, since both write through an int pointer. Casting to the wrong enum
  // compiles and reaches a different vtable entry.
  virtual AcfResult DetermineCapabilities(CapabilitiesBooleanType type, int* value) = 0;
  virtual AcfResult DetermineCapabilities(CapabilitiesSInt32Type type, int* value) = 0;
  virtual AcfResult DetermineCapabilities(CapabilitiesUInt32Type type, unsigned int* value) = 0;
  virtual AcfResult DetermineCapabilities(CapabilitiesStringType type, IACFString** value) = 0;

 protected:
  ~IHw_Capabilities() = default;
};

class IHw_Check : public IACFUnknown {
 public:
  virtual AcfResult EnumVersionedResources(IHw_VersionedResourceEnumerator** out) = 0;
  virtual AcfResult SystemCheck(SystemStatus* status, IACFString** text) = 0;

 protected:
  ~IHw_Check() = default;
};

class IHw_Sharing : public IACFUnknown {
 public:
  // The answer is a yes or no, not a result code, although both are int32_t. ACFSUCCEEDED would
  // accept 0, which means no here, so test the value against zero.
  virtual _acfBool CanHardwareBeShared() = 0;
  virtual AcfResult AcquireHardware() = 0;
  virtual AcfResult ReleaseHardware() = 0;

 protected:
  ~IHw_Sharing() = default;
};

class ILTC_Input : public IACFUnknown {
 public:
  virtual AcfResult GetLTC(unsigned long long* systemTimeMs, unsigned long long* v2, unsigned* v3,
                           unsigned short* hours, unsigned short* minutes, unsigned short* seconds,
                           unsigned short* frames, unsigned char* v8, int* v9, int* v10, int* v11, int* v12) = 0;

 protected:
  ~ILTC_Input() = default;
};

class ILTC_Output : public IACFUnknown {
 public:
  // The rates go into plain ints: a pointer to LTCOutputRatesType does not convert to int*, so an
  // array of that enum cannot be passed directly.
  virtual AcfResult GetLTCOutputCapability(int* rates, unsigned count, int* value1, int* value2) = 0;
  virtual AcfResult SetLTCPlaybackMode(LTCOutputRatesType rate, int value1, int value2) = 0;
  // The first argument's type picks between the two overloads. Only this one has rateOut, so a
  // caller can compare the rate reported back with the fraction it asked for.
  virtual AcfResult SetLTCPlaybackMode(_acfRational32 rate, int value1, int value2, _acfRational32* rateOut) = 0;
  virtual AcfResult QueueNextLTC(unsigned value, unsigned short hours, unsigned short minutes, unsigned short seconds,
                                 unsigned short frames, unsigned char flags, int v7, int v8, int v9, int* out) = 0;

 protected:
  ~ILTC_Output() = default;
};

// NextSampleRate takes no index, so the position lives in the enumerator object and is shared by
// everyone holding it. No operation rewinds it.
class IAudio_SampleRateEnumerator : public IACFUnknown {
 public:
  virtual AcfResult GetSampleRateCount(unsigned int* out) = 0;
  virtual AcfResult NextSampleRate(AudioSampleRate* out) = 0;

 protected:
  ~IAudio_SampleRateEnumerator() = default;
};

// The position is kept in the object here too, but each step hands out an interface pointer, so
// the caller has a format object to release as well as the enumerator.
class IVideo_FormatEnumerator : public IACFUnknown {
 public:
  virtual AcfResult GetFormatCount(unsigned int* out) = 0;
  virtual AcfResult NextFormat(IVideo_BasicFormat** out) = 0;

 protected:
  ~IVideo_FormatEnumerator() = default;
};

class IHw_VersionedResourceEnumerator : public IACFUnknown {
 public:
  virtual AcfResult GetVersionedResourceCount(unsigned int* out) = 0;
  virtual AcfResult NextVersionedResource(IHw_VersionedResource** out) = 0;

 protected:
  ~IHw_VersionedResourceEnumerator() = default;
};

class IHw_VersionedResource : public IACFUnknown {
 public:
  virtual AcfResult GetResourceDescription(IACFString** description, VersionedResourceType* type) = 0;
  virtual AcfResult GetStatus(VersionedResourceStatus* status, IACFString** text) = 0;
  // The three strings are separate objects, each with its own reference to release.
  virtual AcfResult GetVersionInfo(IACFString** version1, IACFString** version2, IACFString** version3) = 0;
  virtual AcfResult GetName(IACFString** out) = 0;

 protected:
  ~IHw_VersionedResource() = default;
};

}  // namespace HWSDK

// ---------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------

extern const _acfUID IID_IPlugin_Setup;
// The extern matters in the defining source as well: a namespace-scope const is local to its file
// unless an earlier declaration, such as this one, gives it external linkage. That source should
// therefore include this header.
extern const _acfUID IID_IHw_Control;
// QueryInterface writes through a void**, so the compiler cannot check that the identifier fits
// the pointer type. Pairing one of these with another interface's pointer would call through the
// wrong vtable.
extern const _acfUID IID_IVideo_Stream;
extern const _acfUID IID_IAudio_Stream;
extern const _acfUID IID_IHw_Capabilities;
extern const _acfUID IID_IHw_Check;
extern const _acfUID IID_IHw_Sharing;
extern const _acfUID IID_ILTC_Input;
extern const _acfUID IID_ILTC_Output;
extern const _acfUID IID_IAudio_SampleRateEnumerator;
extern const _acfUID IID_IVideo_FormatEnumerator;
extern const _acfUID IID_IHw_VersionedResourceEnumerator;
extern const _acfUID IID_IHw_VersionedResource;
extern const _acfUID IID_IVideo_BasicFormat;
extern const _acfUID IID_INotifyParams_TOFCallback;
// Host-side interfaces, answered by the host's own objects.
extern const _acfUID IID_IErrLog;
extern const _acfUID IID_IHWSDKNotification;
extern const _acfUID IID_IAudio_Callbacks;
extern const _acfUID IID_IVideo_Buffer;
extern const _acfUID IID_IHw_InstanceEnumeration;
extern const _acfUID IID_IHw_InstanceAddition;
// This one belongs to HWcommon::IHw_Instance, the type IHw_Control::GetHwInstance hands out, not
// to an interface of the HWSDK namespace.
extern const _acfUID IID_IHw_Instance;

// ---------------------------------------------------------------------------------------
// Error-log helper: one process-wide connection to the host's error log.
// ---------------------------------------------------------------------------------------

// Keeps log (with a reference) as the process's error log; ACF_E_POINTER for null, the
// log held so far then stays.
AcfResult InitializeErrorHelper(HWSDK::IErrLog* log);
// Drops the error log.
void ReleaseErrorHelper();
// Writes code, file, line and text to the error log; answers the code, or
// HWSDK_E_NO_ERROR_LOG when no log is held.
AcfResult Plugin_LogErr(AcfResult code, const char* file, int line, const char* text);
// Writes text to the error log; 0, or HWSDK_E_NO_ERROR_LOG when no log is held.
AcfResult Plugin_Log(const char* text);
