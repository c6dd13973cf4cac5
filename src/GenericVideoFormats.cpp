/*
 * Translates between the card's format codes, the host's basic video format objects and readable
 * text. Going to the host, a code picks its row in one table, and size, field order and rate are
 * copied from there. Coming back, the table is not searched: nested switches on width, whole rate
 * and, for some widths, field order or height choose the code, so a change to the table may need a
 * matching change there. The two directions are not exact inverses, since several codes share the
 * same host values.
 */
#include "GenericVideoFormats.h"

namespace {

namespace VF = HWSDK::Video_Format;
constexpr int32_t kUndef = VF::kUndefined;
// The field orders of the table.
constexpr int32_t kProgressive = VF::kFieldOrder_Progressive;
constexpr int32_t kTopFirst = VF::kFieldOrder_TopFieldFirst;
constexpr int32_t kBottomFirst = VF::kFieldOrder_BottomFieldFirst;

// One table entry. Its position is the key: the entry for code n sits at index n - 1 and holds no
// code itself, so entries must stay in enum order. One inserted in the middle would shift the
// meaning of those after it.
struct FormatRow {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t fieldOrder;
  int32_t secondField;
  // Whole number given to the host in place of the exact rate, for example 29 for 29.97 and 59 for
  // 59.94. The rows 525x23.98 and 525x24 both carry 24 and look alike to the host.
  int32_t rateCode;
  double fps;
};

// Codes 1 to 58; the names keep the spelling the card's diagnostics always had.
const FormatRow kRows[kGenericVideoFormatLast] = {
    {"3840p23.98", 3840, 2160, kProgressive, kUndef, 23, 23.98},
    {"3840p24", 3840, 2160, kProgressive, kUndef, 24, 24},
    {"3840p25", 3840, 2160, kProgressive, kUndef, 25, 25},
    {"3840p29.97", 3840, 2160, kProgressive, kUndef, 29, 29.97},
    {"3840p30", 3840, 2160, kProgressive, kUndef, 30, 30},
    {"3840p50", 3840, 2160, kProgressive, kUndef, 50, 50},
    {"3840p59.94", 3840, 2160, kProgressive, kUndef, 59, 59.94},
    {"3840p60", 3840, 2160, kProgressive, kUndef, 60, 60},
    {"1440pwide23.98", 3440, 1440, kProgressive, kUndef, 23, 23.98},
    {"1440pwide24", 3440, 1440, kProgressive, kUndef, 24, 24},
    {"1440pwide25", 3440, 1440, kProgressive, kUndef, 25, 25},
    {"1440pwide29.97", 3440, 1440, kProgressive, kUndef, 29, 29.97},
    {"1440pwide30", 3440, 1440, kProgressive, kUndef, 30, 30},
    {"1440pwide50", 3440, 1440, kProgressive, kUndef, 50, 50},
    {"1440pwide59.94", 3440, 1440, kProgressive, kUndef, 59, 59.94},
    {"1440pwide60", 3440, 1440, kProgressive, kUndef, 60, 60},
    {"1440p23.98", 2560, 1440, kProgressive, kUndef, 23, 23.98},
    {"1440p24", 2560, 1440, kProgressive, kUndef, 24, 24},
    {"1440p25", 2560, 1440, kProgressive, kUndef, 25, 25},
    {"1440p29.97", 2560, 1440, kProgressive, kUndef, 29, 29.97},
    {"1440p30", 2560, 1440, kProgressive, kUndef, 30, 30},
    {"1440p50", 2560, 1440, kProgressive, kUndef, 50, 50},
    {"1440p59.94", 2560, 1440, kProgressive, kUndef, 59, 59.94},
    {"1440p60", 2560, 1440, kProgressive, kUndef, 60, 60},
    {"1080pwidep23.98", 2560, 1080, kProgressive, kUndef, 23, 23.98},
    {"1080pwide24", 2560, 1080, kProgressive, kUndef, 24, 24},
    {"1080pwide25", 2560, 1080, kProgressive, kUndef, 25, 25},
    {"1080pwide29.97", 2560, 1080, kProgressive, kUndef, 29, 29.97},
    {"1080pwide30", 2560, 1080, kProgressive, kUndef, 30, 30},
    {"1080pwide50", 2560, 1080, kProgressive, kUndef, 50, 50},
    {"1080pwide59.94", 2560, 1080, kProgressive, kUndef, 59, 59.94},
    {"1080pwide60", 2560, 1080, kProgressive, kUndef, 60, 60},
    {"1080i50", 1920, 1080, kTopFirst, 256, 25, 25},
    {"1080psf50", 1920, 1080, kProgressive, kUndef, 25, 25},
    {"1080i59.94", 1920, 1080, kTopFirst, 256, 29, 29.97},
    {"1080psf29.97", 1920, 1080, kProgressive, kUndef, 29, 29.97},
    {"1080i60", 1920, 1080, kTopFirst, 256, 30, 30},
    {"1080psf30", 1920, 1080, kProgressive, kUndef, 30, 30},
    {"720p59.94", 1280, 720, kProgressive, kUndef, 59, 59.94},
    {"720p60", 1280, 720, kProgressive, kUndef, 60, 60},
    {"1080psf23.98", 1920, 1080, kProgressive, kUndef, 23, 23.98},
    {"1080psf24", 1920, 1080, kProgressive, kUndef, 24, 24},
    {"1080p29.97", 1920, 1080, kProgressive, kUndef, 29, 29.97},
    {"1080p30", 1920, 1080, kProgressive, kUndef, 30, 30},
    {"1080p25", 1920, 1080, kProgressive, kUndef, 25, 25},
    {"1080p23.98", 1920, 1080, kProgressive, kUndef, 23, 23.98},
    {"1080p24", 1920, 1080, kProgressive, kUndef, 24, 24},
    {"720p50", 1280, 720, kProgressive, kUndef, 50, 50},
    {"1080p50", 1920, 1080, kProgressive, kUndef, 50, 50},
    {"1080p59.94", 1920, 1080, kProgressive, kUndef, 59, 59.94},
    {"1080p60", 1920, 1080, kProgressive, kUndef, 60, 60},
    {"720p23.98", 1280, 720, kProgressive, kUndef, 23, 23.98},
    {"720p25", 1280, 720, kProgressive, kUndef, 25, 25},
    {"525x59.94", 720, 486, kBottomFirst, 256, 29, 29.97},
    {"625x50", 720, 576, kBottomFirst, 256, 25, 29.97},
    {"525x23.98", 720, 486, kBottomFirst, 256, 24, 23.98},
    {"525x24", 720, 486, kBottomFirst, 256, 24, 24},
    {"625x25", 720, 576, kBottomFirst, 256, 25, 25},};

constexpr GenericVideoFormat kDefaultRateFormat = kGenericVideoFormat_625x50;  // runs at the default rate
constexpr double kDefaultFps = 29.97;

// Gives null for 0 and for values outside 1 to 58, so callers test before reading. Code 1 is
// kRows[0] and code 58 is kRows[57].
const FormatRow* rowOf(int32_t code) {
  if (code < 1 || code > kGenericVideoFormatLast) return nullptr;
  return &kRows[code - 1];
}

// Position of a whole frame rate among 23, 24, 25, 29, 30, 50, 59, 60, or -1.
int rateIndex(int32_t rate) {
  // The order matters beyond this lookup: codeAt adds the index to a block's first code, so it
  // must match the enum's order of rates.
  static const int32_t kRates[] = {23, 24, 25, 29, 30, 50, 59, 60};
  for (int i = 0; i < 8; ++i)
    if (kRates[i] == rate) return i;
  return -1;
}

// Works only for sizes whose eight rates have consecutive codes in the order of rateIndex. For
// 2560x1440 at 30 the index is 4, and 17 + 4 = 21 is 1440p30. An unlisted rate such as 48 gives
// Unknown.
GenericVideoFormat codeAt(int first, int index) {
  return index < 0 ? kGenericVideoFormat_Unknown : static_cast<GenericVideoFormat>(first + index);
}

// Chooses by width first, then by whole rate; field order is consulted for 1920 and height for
// 2560 alone. At the other widths neither is checked, so 1280 wide at 50 gives 720p50 whatever the
// height.
GenericVideoFormat codeFor(const HWSDK::IVideo_BasicFormat& f) {
  const int32_t width = f.GetWidth();
  const int32_t rate = f.GetWholeFrameRate();
  switch (width) {
    case 720:
      switch (rate) {
        // Both 525x23.98 and 525x24 reach the host as 24; the second is chosen, so code 56 is not
        // returned.
        case 24: return kGenericVideoFormat_525x24;
        case 25: return kGenericVideoFormat_625x25;
        case 29: return kGenericVideoFormat_525x59_94;
        case 50: return kGenericVideoFormat_625x50;
        default: return kGenericVideoFormat_Unknown;
      }
    case 1280:
      // These codes are not consecutive (52, 53, 48, 39, 40), so each is named. Rates 24, 29 and
      // 30 have no code at this width.
      switch (rate) {
        case 23: return kGenericVideoFormat_720p23_98;
        case 25: return kGenericVideoFormat_720p25;
        case 50: return kGenericVideoFormat_720p50;
        case 59: return kGenericVideoFormat_720p59_94;
        case 60: return kGenericVideoFormat_720p60;
        default: return kGenericVideoFormat_Unknown;
      }
    case 1920: {
      const int32_t order = f.GetTemporalFieldOrder();
      // From 23 to 30 the 1080p and 1080psf rows hold the same size, field order and whole rate,
      // so the host values cannot tell them apart and the psf code is returned. Code 47, 1080p24,
      // sent to the host and back becomes 42, 1080psf24.
      if (order == VF::kFieldOrder_Progressive) {
        switch (rate) {
          case 23: return kGenericVideoFormat_1080psf23_98;
          case 24: return kGenericVideoFormat_1080psf24;
          case 25: return kGenericVideoFormat_1080psf50;
          case 29: return kGenericVideoFormat_1080psf29_97;
          case 30: return kGenericVideoFormat_1080psf30;
          case 50: return kGenericVideoFormat_1080p50;
          case 59: return kGenericVideoFormat_1080p59_94;
          case 60: return kGenericVideoFormat_1080p60;
          default: return kGenericVideoFormat_Unknown;
        }
      }
      // The rate counts frames, not fields: 1080i59.94 arrives as 29. Bottom field first has no
      // code at this width.
      if (order == VF::kFieldOrder_TopFieldFirst) {
        switch (rate) {
          case 25: return kGenericVideoFormat_1080i50;
          case 29: return kGenericVideoFormat_1080i59_94;
          case 30: return kGenericVideoFormat_1080i60;
          default: return kGenericVideoFormat_Unknown;
        }
      }
      return kGenericVideoFormat_Unknown;
    }
    case 2560: {
      // Two blocks share this width, so the height decides: 1440 counts from code 17, 1080 from
      // code 25.
      const int32_t height = f.GetHeight();
      if (height == 1440) return codeAt(kGenericVideoFormat_1440p23_98, rateIndex(rate));
      if (height == 1080) return codeAt(kGenericVideoFormat_1080pwidep23_98, rateIndex(rate));
      return kGenericVideoFormat_Unknown;
    }
    case 3440:
      return codeAt(kGenericVideoFormat_1440pwide23_98, rateIndex(rate));
    case 3840:
    // This width and 4096 share the 3840 codes, and the difference is lost: 4096 at 24 becomes
    // code 2, which converts back to 3840x2160.
    case 3996:
    case 4096:
      return codeAt(kGenericVideoFormat_3840p23_98, rateIndex(rate));
    default:
      return kGenericVideoFormat_Unknown;
  }
}

}  // namespace

const char* GenericVideoFormatToString(GenericVideoFormat format) {
  const FormatRow* row = rowOf(format);
  return row ? row->name : "Unknown";
}

const char* GenericFrameBufferFormatToString(GenericFrameBufferFormat format) {
  switch (format) {
    case kGenericFrameBufferFormat_YCbCr10bits: return "YCbCr10bits";
    case kGenericFrameBufferFormat_YCbCr8bits: return "YCbCr8bits";
    case kGenericFrameBufferFormat_ARGB: return "ARGB";
    case kGenericFrameBufferFormat_RGBA: return "RGBA";
    default: return "Unknown";
  }
}

bool HWSDKVideoFormatToGenericVideoFormat(const HWSDK::IVideo_BasicFormat* format, GenericVideoFormat* out) {
  if (!format || !out) return false;
  // Every code found is written and answered as a success, the 2560-wide ones included:
  // they are offered to the host and play like the others.
  *out = codeFor(*format);
  return *out != kGenericVideoFormat_Unknown;
}

bool HWSDKVideoFormatToGenericFormat(const HWSDK::IVideo_BasicFormat* format, GenericFormat* out) {
  if (!format || !out) return false;
  GenericFormat pair;
  // Both halves are worked out even if one fails. A progressive 1920 format at 25 with an RGB
  // pixel format writes (34, 4) and answers false, so callers must check the result before using
  // the pair.
  const bool videoOk = HWSDKVideoFormatToGenericVideoFormat(format, &pair.videoFormat);
  bool bufferOk = false;
  // Only CbYCrY maps to a frame-buffer code. ARGB and RGBA pairs can be converted to a host format
  // but do not come back as a pair.
  if (format->GetPixelFormat() == VF::kPixelFormat_CbYCrY) {
    const int32_t component = format->GetComponentType();
    if (component == VF::kComponent_8Bit) {
      pair.frameBufferFormat = kGenericFrameBufferFormat_YCbCr8bits;
      bufferOk = true;
    } else if (component == VF::kComponent_V210) {
      pair.frameBufferFormat = kGenericFrameBufferFormat_YCbCr10bits;
      bufferOk = true;
    }
  }
  *out = pair;
  return bufferOk && videoOk;
}

bool GenericVideoFormatToHWSDKVideoFormat(const GenericVideoFormat& format, HWSDK::IVideo_BasicFormat* out) {
  if (!out) return false;
  const FormatRow* row = rowOf(format);
  // For a code without a row the host object is still overwritten, with size 0x0, undefined field
  // order and rate 0, so no values of an earlier format remain in these fields.
  const FormatRow unknown = {"Unknown", 0, 0, kUndef, kUndef, 0, kDefaultFps};
  const FormatRow& r = row ? *row : unknown;
  out->SetWidth(r.width);
  out->SetSecondWidth(r.width);
  out->SetHeight(r.height);
  out->SetSecondHeight(r.height);
  out->SetTemporalFieldOrder(r.fieldOrder);
  out->SetSecondFieldValue(r.secondField);
  out->SetWholeFrameRate(r.rateCode);
  return row != nullptr;
}

bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, HWSDK::IVideo_BasicFormat* out) {
  if (!out) return false;
  // Cleared first because the steps below may stop early; after an unknown code the object then
  // holds undefined values here, not those of a previous format.
  out->SetPixelFormat(kUndef);
  out->SetColorSpace(kUndef);
  out->SetComponentType(kUndef);
  out->SetChromaSubsampling(kUndef);
  out->SetAttribute13(kUndef);
  if (!GenericVideoFormatToHWSDKVideoFormat(format.videoFormat, out)) return false;

  struct BufferRow {
    int32_t pixelFormat;
    int32_t componentType;
  };
  // Indexed by the frame-buffer code, so the rows must keep the enum's order from 0 to 3.
  static const BufferRow kBuffers[] = {
      {VF::kPixelFormat_CbYCrY, VF::kComponent_V210},  // YCbCr10bits
      {VF::kPixelFormat_CbYCrY, VF::kComponent_8Bit},  // YCbCr8bits
      {VF::kPixelFormat_ARGB, VF::kComponent_V210},    // ARGB
      {VF::kPixelFormat_RGBA, VF::kComponent_V210},    // RGBA
  };
  // Keeps the index within the four rows: None is 4 and would read past them. With None the pixel
  // format stays undefined and the switch below ends in its default.
  const bool bufferKnown = format.frameBufferFormat >= 0 && format.frameBufferFormat <= 3;
  if (bufferKnown) {
    out->SetPixelFormat(kBuffers[format.frameBufferFormat].pixelFormat);
    out->SetChromaSubsampling(VF::kChroma_4444);
    out->SetComponentType(kBuffers[format.frameBufferFormat].componentType);
  }
  switch (out->GetPixelFormat()) {
    case VF::kPixelFormat_CbYCrY:
      // The enum order carries meaning here: the standard-definition codes 54 to 58 come last and
      // get 601, lower codes get 709. 1080i59.94 is 35 and gets 709; 525x24 is 57 and gets 601. A
      // high-definition code added after 58 would need this test changed.
      out->SetColorSpace(format.videoFormat < kGenericVideoFormat_525x59_94 ? VF::kColorSpace_709 : VF::kColorSpace_601);
      break;
    case VF::kPixelFormat_ARGB:
    case VF::kPixelFormat_RGB:
    case VF::kPixelFormat_RGBA:
      out->SetColorSpace(VF::kColorSpace_RGB);
      break;
    default:
      return false;
  }
  return bufferKnown;
}

bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, bool half, HWSDK::IVideo_BasicFormat* out) {
  const bool ok = GenericFormatToHWSDKVideoFormat(format, out);
  // A null out has already made ok false; returning here keeps the setters below from
  // dereferencing it.
  if (!out) return ok;
  if (ok && half) {
    // Only the second size shrinks: 1920x1080 keeps its main size and gets a second size of
    // 960x540.
    out->SetSecondWidth(out->GetSecondWidth() / 2);
    out->SetSecondHeight(out->GetSecondHeight() / 2);
  }
  out->SetAttribute25(0);
  return ok;
}

bool FrameRateFromGenericVideoFormat(const GenericVideoFormat& format, double* fps) {
  if (!fps) return false;
  const FormatRow* row = rowOf(format);
  // Code 55 has a row but still takes the default branch, so its use is logged like that of an
  // unknown code. Both answer true with 29.97; false means a null fps only.
  if (row && format != kDefaultRateFormat) {
    *fps = row->fps;
    return true;
  }
  *fps = kDefaultFps;
  Plugin_Log("Used default frame rate\n");
  return true;
}

void BuildSupportedGenericFormats(HWcommon::SimpleArray<GenericFormat>& list) {
  list.Clear();
  for (int32_t code = 1; code <= kGenericVideoFormatLast; ++code) {
    // Codes 55 and 58 are not offered, though the conversions to the host accept them. That leaves
    // 56 pairs.
    if (code == kGenericVideoFormat_625x50 || code == kGenericVideoFormat_625x25) continue;
    GenericFormat pair;
    pair.videoFormat = static_cast<GenericVideoFormat>(code);
    pair.frameBufferFormat = kGenericFrameBufferFormat_YCbCr10bits;
    list.InsertElem(list.GetCount(), pair);
  }
}

// The overload is chosen by the enum type, so a plain int32_t must be cast before the call.
// Undefined is a listed value with its own text; Unknown marks a number the switch does not list.
std::string ToString(HWSDK::Video_Format::PixelFormat value) {
  switch (value) {
    case VF::kPixelFormat_CbYCrY: return "CbYCrY";
    case VF::kPixelFormat_ARGB: return "ARGB";
    case VF::kPixelFormat_BGRA: return "BGRA";
    case VF::kPixelFormat_RGB: return "RGB";
    case VF::kPixelFormat_Mono: return "Mono";
    case VF::kPixelFormat_RGBA: return "RGBA";
    case VF::kPixelFormat_Undefined: return "Undefined";
    default: return "Unknown";
  }
}

std::string ToString(HWSDK::Video_Format::ComponentType value) {
  switch (value) {
    case VF::kComponent_8Bit: return "8 bits/component";
    case VF::kComponent_10Bit: return "10 bits/component";
    case VF::kComponent_16Bit: return "16 bits/component";
    case VF::kComponent_Signed16Frac14: return "Normalized signed 16 bit with 14 bits fractional part";
    case VF::kComponent_HwFixed16: return "Hardware fixed point 16-bit 4096-60160";
    case VF::kComponent_V210: return "10-bit (v210) 64-940";
    case VF::kComponent_8BitFullRange: return "8-bit full range  0-255";
    case VF::kComponent_U16VideoLevelsBE: return "Unsigned 16-bit video levels 4112-60395 Big Endian";
    case VF::kComponent_U16FullBE: return "Unsigned 16-bit 0-65535 Big endian";
    case VF::kComponent_101010VideoLevelBE: return "10:10:10 2-bit video level Big Endian";
    case VF::kComponent_101010FullRangeBE: return "10:10:10 2-bit full range Big Endian";
    case VF::kComponent_101010FullRangeLE: return "10:10:10 2-bit full range Little Endian";
    case VF::kComponent_Undefined: return "Undefined";
    default: return "Unknown";
  }
}

std::string ToString(HWSDK::Video_Format::ColorSpace value) {
  switch (value) {
    case VF::kColorSpace_Mono: return "Mono";
    case VF::kColorSpace_RGB: return "RGB";
    case VF::kColorSpace_601: return "601";
    case VF::kColorSpace_709: return "709";
    case VF::kColorSpace_Undefined: return "Undefined";
    default: return "Unknown";
  }
}

std::string ToString(HWSDK::Video_Format::ChromaSubsampling value) {
  switch (value) {
    case VF::kChroma_4220: return "4:2:2:0";
    case VF::kChroma_4440: return "4:4:4:0";
    case VF::kChroma_4444: return "4:4:4:4";
    case VF::kChroma_Undefined: return "Undefined";
    default: return "Unknown";
  }
}

std::string ToString(HWSDK::Video_Format::TemporalFieldOrder value) {
  switch (value) {
    case VF::kFieldOrder_Progressive: return "Progressive video";
    case VF::kFieldOrder_TopFieldFirst: return "Play top field first";
    case VF::kFieldOrder_BottomFieldFirst: return "Play bottom field first";
    case VF::kFieldOrder_Undefined: return "Undefined";
    default: return "Unknown";
  }
}

// Accepts 0 to 3; a value cast from a number, such as -1 or 4, gives false.
bool HWSDK_StreamIsValid(const HWSDK::StreamType& type) { return type >= 0 && type < 4; }

// The texts are labels, not all numbers: Video names no rate, and 23.976 is spelled 23.98 in the
// format names.
std::string LTCOutputRatesToString(HWSDK::LTCOutputRatesType rate) {
  switch (rate) {
    case HWSDK::kLTCOutputRate_Video: return "Video";
    case HWSDK::kLTCOutputRate_23_976: return "23.976";
    case HWSDK::kLTCOutputRate_24: return "24";
    case HWSDK::kLTCOutputRate_25: return "25";
    case HWSDK::kLTCOutputRate_29_97: return "29.97";
    case HWSDK::kLTCOutputRate_30: return "30";
    default: return "Unknown";
  }
}
