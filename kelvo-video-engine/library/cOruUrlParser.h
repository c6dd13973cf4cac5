#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qarn::oru::utils {

// Protocol of a URL's scheme string; the numeric values are fixed.
enum eUrlProtocol : int32_t {
  eUrlProtocolFile = 0,
  eUrlProtocolHttp = 1,
  eUrlProtocolRtmp = 2,
  eUrlProtocolRtsp = 3,
  eUrlProtocolTcp = 4,
  eUrlProtocolUdp = 5,
  eUrlProtocolSrt = 6,
  eUrlProtocolFake = 7,
  eUrlProtocolPlay = 8,
  eUrlProtocolSnapshot = 9,
  eUrlProtocolUnknown = 10,
};

// Stateless toolbox of positional URL operations. Nothing is validated and nothing
// fails: a part that cannot be found yields an empty result or an unchanged URL.
class cOruUrlParser {
 public:
  static std::string GetSchemeString(const std::string& url);
  static eUrlProtocol GetProtocol(const std::string& url);
  static std::string GetSchemeModificatorString(const std::string& url);

  static size_t GetPathIndex(const std::string& url);
  static std::string GetFullPath(const std::string& url);
  static std::string GetPath(const std::string& url);
  static std::string GetQuery(const std::string& url);
  static std::string GetQueryParameters(const std::string& url);
  static std::string StripParameters(const std::string& url);

  static std::map<std::string, std::string> GetQueryMap(const std::string& url);
  static std::vector<std::pair<std::string, std::string>> GetOrderedQueryParameters(
      const std::string& url);
  static std::string GetExternalQuery(const std::string& url);
  static std::string AddQueryParameter(const std::string& url, const std::string& key,
                                       const std::string& value);
  static std::string AddQueryMap(const std::string& url,
                                 const std::map<std::string, std::string>& map);
  static std::string RemoveQueryParameter(const std::string& url, const std::string& key);
  static void Tokenize(const std::string& str, std::vector<std::string>& tokens,
                       const std::string& delimiters);

  static std::string GetHost(const std::string& url);
  static std::string GetPort(const std::string& url);
  static int GetPortInteger(const std::string& url);
  static void ReplaceHost(std::string& url, const std::string& host);
  static void ReplacePort(std::string& url, const std::string& port);
  static void ReplaceFullPath(std::string& url, const std::string& fullPath);
  static std::string GetDirName(const std::string& url);
  static std::string GetUsername(const std::string& url);
  static std::string GetPassword(const std::string& url);

  static std::string Escape(const std::string& url);
  static std::string Unescape(const std::string& url);
  static std::string StringLwr(std::string& s);
  static std::string StringUpr(std::string& s);
  static void StrCharEscape(std::string& s, char c);

  // Registrable domain of a host name, or "IP Address" (isIpAddress set) for an
  // IPv4 or IPv6 literal.
  static std::string GetDomain(const std::string& host, bool& isIpAddress);
};

bool fIsDot(char c);

namespace testing {
// The top-level-domain expression text that the domain reduction compiles.
std::string highLevelDomainRegexTemplate();
}  // namespace testing

}  // namespace qarn::oru::utils
