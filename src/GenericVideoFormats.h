// The card's generic video format codes: names, frame rates, the conversions between a
// code pair and the host's basic video format, and the list of formats offered to the host.
#pragma once

#include <cstdint>
#include <string>

#include "hostsdk/HWSDK.h"
#include "hostsdk/HWcommon.h"

enum GenericVideoFormat : int32_t {
  kGenericVideoFormat_Unknown = 0,
  kGenericVideoFormat_3840p23_98 = 1,
  kGenericVideoFormat_3840p24 = 2,
  kGenericVideoFormat_3840p25 = 3,
  kGenericVideoFormat_3840p29_97 = 4,
  kGenericVideoFormat_3840p30 = 5,
  kGenericVideoFormat_3840p50 = 6,
  kGenericVideoFormat_3840p59_94 = 7,
  kGenericVideoFormat_3840p60 = 8,
  kGenericVideoFormat_1440pwide23_98 = 9,
  kGenericVideoFormat_1440pwide24 = 10,
  kGenericVideoFormat_1440pwide25 = 11,
  kGenericVideoFormat_1440pwide29_97 = 12,
  kGenericVideoFormat_1440pwide30 = 13,
  kGenericVideoFormat_1440pwide50 = 14,
  kGenericVideoFormat_1440pwide59_94 = 15,
  kGenericVideoFormat_1440pwide60 = 16,
  kGenericVideoFormat_1440p23_98 = 17,
  kGenericVideoFormat_1440p24 = 18,
  kGenericVideoFormat_1440p25 = 19,
  kGenericVideoFormat_1440p29_97 = 20,
  kGenericVideoFormat_1440p30 = 21,
  kGenericVideoFormat_1440p50 = 22,
  kGenericVideoFormat_1440p59_94 = 23,
  kGenericVideoFormat_1440p60 = 24,
  kGenericVideoFormat_1080pwidep23_98 = 25,
  kGenericVideoFormat_1080pwide24 = 26,
  kGenericVideoFormat_1080pwide25 = 27,
  kGenericVideoFormat_1080pwide29_97 = 28,
  kGenericVideoFormat_1080pwide30 = 29,
  kGenericVideoFormat_1080pwide50 = 30,
  kGenericVideoFormat_1080pwide59_94 = 31,
  kGenericVideoFormat_1080pwide60 = 32,
  kGenericVideoFormat_1080i50 = 33,
  kGenericVideoFormat_1080psf50 = 34,
  kGenericVideoFormat_1080i59_94 = 35,
  kGenericVideoFormat_1080psf29_97 = 36,
  kGenericVideoFormat_1080i60 = 37,
  kGenericVideoFormat_1080psf30 = 38,
  kGenericVideoFormat_720p59_94 = 39,
  kGenericVideoFormat_720p60 = 40,
  kGenericVideoFormat_1080psf23_98 = 41,
  kGenericVideoFormat_1080psf24 = 42,
  kGenericVideoFormat_1080p29_97 = 43,
  kGenericVideoFormat_1080p30 = 44,
  kGenericVideoFormat_1080p25 = 45,
  kGenericVideoFormat_1080p23_98 = 46,
  kGenericVideoFormat_1080p24 = 47,
  kGenericVideoFormat_720p50 = 48,
  kGenericVideoFormat_1080p50 = 49,
  kGenericVideoFormat_1080p59_94 = 50,
  kGenericVideoFormat_1080p60 = 51,
  kGenericVideoFormat_720p23_98 = 52,
  kGenericVideoFormat_720p25 = 53,
  kGenericVideoFormat_525x59_94 = 54,
  kGenericVideoFormat_625x50 = 55,
  kGenericVideoFormat_525x23_98 = 56,
  kGenericVideoFormat_525x24 = 57,
  kGenericVideoFormat_625x25 = 58,};

constexpr int32_t kGenericVideoFormatLast = 58;

enum GenericFrameBufferFormat : int32_t {
  kGenericFrameBufferFormat_YCbCr10bits = 0,
  kGenericFrameBufferFormat_YCbCr8bits = 1,
  kGenericFrameBufferFormat_ARGB = 2,
  kGenericFrameBufferFormat_RGBA = 3,
  kGenericFrameBufferFormat_None = 4,  // no frame-buffer format
};

enum GenericMode : int32_t {
  kGenericMode_Playback = 0,
  kGenericMode_Capture = 1,
};

enum GenericAudioRate : int32_t {
  kGenericAudioRate_48kHz = 0,
  kGenericAudioRate_96kHz = 1,
};

// A video format code with its frame-buffer format; (0, 4) before a conversion writes it.
struct GenericFormat {
  GenericVideoFormat videoFormat = kGenericVideoFormat_Unknown;
  GenericFrameBufferFormat frameBufferFormat = kGenericFrameBufferFormat_None;
};

// Names; "Unknown" past the table (the frame-buffer format 4 has no name of its own).
const char* GenericVideoFormatToString(GenericVideoFormat format);
const char* GenericFrameBufferFormatToString(GenericFrameBufferFormat format);

// Host format -> code. Null arguments: false, nothing written. A format that converts
// to no code writes 0 and answers false.
bool HWSDKVideoFormatToGenericVideoFormat(const HWSDK::IVideo_BasicFormat* format, GenericVideoFormat* out);
// Host format -> pair. The pair is written also when no frame-buffer format fits (4, false).
bool HWSDKVideoFormatToGenericFormat(const HWSDK::IVideo_BasicFormat* format, GenericFormat* out);
// Pair -> host format.
bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, HWSDK::IVideo_BasicFormat* out);
// Code -> host format (size, field order, second field value and rate code).
bool GenericVideoFormatToHWSDKVideoFormat(const GenericVideoFormat& format, HWSDK::IVideo_BasicFormat* out);
// Pair -> host format, the second size halved when half is set.
bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, bool half, HWSDK::IVideo_BasicFormat* out);
// Frame rate the card runs a code at (29.97 with a log entry for codes without one).
bool FrameRateFromGenericVideoFormat(const GenericVideoFormat& format, double* fps);

// Empties list and fills it with the formats offered to the host, in code order.
void BuildSupportedGenericFormats(HWcommon::SimpleArray<GenericFormat>& list);

// Texts of the host's format attribute values.
std::string ToString(HWSDK::Video_Format::PixelFormat value);
std::string ToString(HWSDK::Video_Format::ComponentType value);
std::string ToString(HWSDK::Video_Format::ColorSpace value);
std::string ToString(HWSDK::Video_Format::ChromaSubsampling value);
std::string ToString(HWSDK::Video_Format::TemporalFieldOrder value);

bool HWSDK_StreamIsValid(const HWSDK::StreamType& type);
std::string LTCOutputRatesToString(HWSDK::LTCOutputRatesType rate);
