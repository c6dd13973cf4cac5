/*
 * Turns an SRT address into the text of a GStreamer pipeline fragment that muxes to MPEG-TS and
 * sends through srtsink. The URL has to be accepted by setDestinationUrl first, since
 * buildStreamingPlugin returns an empty string while no destination is stored. Setting the URL
 * splits it: the stream id becomes a separate sink property, and the remaining address is quoted
 * as the uri.
 */
#include "cStreamingSrtCfg.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <utility>

#include "OruDescriptionText.h"
#include "OruTrace.h"
#include "cOruUrlParser.h"

namespace qarn::oru {

namespace {

// The leading base-10 integer of a text (leading white space skipped, an optional sign,
// trailing characters ignored). False when no digit follows, or when the number does not
// fit a signed 32-bit value.
bool parseLeadingInt(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  int64_t magnitude = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // The bound allows one more than INT_MAX so that -2147483648 still parses, and it stops long
    // digit runs before the 64-bit sum can overflow. A positive 2147483648 passes here and is
    // refused by the check after the loop.
    if (magnitude > static_cast<int64_t>(INT_MAX) + 1) return false;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue < INT_MIN || signedValue > INT_MAX) return false;
  value = static_cast<int>(signedValue);
  return true;
}

}  // namespace

cStreamingSrtCfg::cStreamingSrtCfg() {
  mStreamingProtocol = "srt";
  mStreamingMetricConfig.setMetricType(eMetricTypeSrtSink);
}

std::string cStreamingSrtCfg::buildStreamingPlugin() {
  if (mDestinationUrl.empty()) {
    ORU_DIAGNOSTIC("SRT URL is empty. You should provide a SRT URL");
    return "";
  }
  std::string fragment = "mpegtsmux alignment=7 name=muxer ! srtsink uri=" +
                         utils::quoteDescriptionValue(mSrtUri) +
                         " streamid=" + utils::quoteDescriptionValue(mStreamId);
  // A zero bitrate leaves the property out.
  if (mFakeLinkBitrate != 0) fragment += " max-bitrate=" + std::to_string(mFakeLinkBitrate);
  fragment += " name=streaming-out-element";
  return fragment;
}

// Results are gathered in locals and stored at the end. A wrong protocol returns false with the
// earlier settings kept, a missing stream id returns false with them cleared, and a bad maxbw
// returns false although the new URL is stored.
bool cStreamingSrtCfg::setDestinationUrl(std::string url) {
  using utils::cOruUrlParser;
  if (cOruUrlParser::GetProtocol(url) != utils::eUrlProtocolSrt) {
    ORU_DIAGNOSTIC("Invalid protocol in URL: " + url + " Expected srt.");
    return false;
  }

  bool result = true;
  const auto query = cOruUrlParser::GetQueryMap(url);
  const auto streamId = query.find("streamid");
  std::string id = streamId == query.end() ? "" : streamId->second;
  std::string uri = cOruUrlParser::RemoveQueryParameter(url, "streamid");
  int maxBandwidth = -1;

  const auto maxbw = query.find("maxbw");
  if (maxbw != query.end()) {
    // A value that is not a number, or one beyond 32 bits, is refused but the rest stays.
    if (!parseLeadingInt(maxbw->second, maxBandwidth)) {
      ORU_DIAGNOSTIC("Invalid maxbw value in SRT URL. Expected int, got " + maxbw->second);
      maxBandwidth = -1;
      result = false;
    }
  } else {
    uri = cOruUrlParser::AddQueryParameter(uri, "maxbw", "-1");
  }

  // An empty streamid value counts the same as an absent one. Clearing mDestinationUrl makes
  // buildStreamingPlugin refuse to build from an earlier URL.
  if (id.empty()) {
    ORU_DIAGNOSTIC(
        "Error: No streamid specified in SRT uri. Supported syntax for SRT uri is: "
        "srt://<hostname>:<port>?(<param1>&<param2>&...)streamid=#!::r=<streamid>,m=publish"
        " (Ex: srt://127.0.0.1:10080?streamid=#!::r=live/livestream,m=publish)");
    mSrtUri.clear();
    mStreamId.clear();
    mDestinationUrl.clear();
    mMaxBandwidth = -1;
    return false;
  }

  mSrtUri = std::move(uri);
  mStreamId = std::move(id);
  mDestinationUrl = std::move(url);
  mMaxBandwidth = maxBandwidth;
  return result;
}

int cStreamingSrtCfg::getMaxBandwidth() const { return mMaxBandwidth; }

std::string cStreamingSrtCfg::getStreamId() const { return mStreamId; }

}  // namespace qarn::oru
