/*
 * Reads and rewrites URLs by searching the raw string again on each call, so the methods here keep
 * no parsed state between calls and need no set order. The scheme gives the protocol, the protocol
 * decides where the path begins, and the path and query readers, Escape and ReplaceFullPath build
 * on that index. The host, port and credential methods instead work outward from the "://" and an
 * "@" after it. GetDomain takes a bare host rather than a URL and matches it against regular
 * expressions shared by all callers.
 */
#include "cOruUrlParser.h"

#include <glib.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <charconv>
#include <locale>
#include <stdexcept>

namespace qarn::oru::utils {

namespace {

constexpr size_t npos = std::string::npos;
// The authority begins right after these three characters, so each "separator + 3" below depends
// on this length.
const char kSchemeSeparator[] = "://";

// Top-level domains in upper case and alphabetical order; the empty entry ends the list.
const char* const INALIST[] = {
    "AC", "AD", "AE", "AERO", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "ARPA", "AS",
    "ASIA", "AT", "AU", "AW", "AX", "AZ", "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BIZ",
    "BJ", "BM", "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY", "BZ", "CA", "CAT", "CC", "CD",
    "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "COM", "COOP", "CR", "CU", "CV", "CW",
    "CX", "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EDU", "EE", "EG", "ER", "ES",
    "ET", "EU", "FI", "FJ", "FK", "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI",
    "GL", "GM", "GN", "GOV", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN",
    "HR", "HT", "HU", "ID", "IE", "IL", "IM", "IN", "INFO", "INT", "IO", "IQ", "IR", "IS", "IT",
    "JE", "JM", "JO", "JOBS", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY",
    "KZ", "LA", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME",
    "MG", "MH", "MIL", "MK", "ML", "MM", "MN", "MO", "MOBI", "MP", "MQ", "MR", "MS", "MT", "MU",
    "MUSEUM", "MV", "MW", "MX", "MY", "MZ", "NA", "NAME", "NC", "NE", "NET", "NF", "NG", "NI",
    "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "ORG", "PA", "PE", "PF", "PG", "PH", "PK", "PL",
    "PM", "PN", "PR", "PRO", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA",
    "SB", "SC", "SD", "SE", "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SU",
    "SV", "SX", "SY", "SZ", "TC", "TD", "TEL", "TF", "TG", "TH", "TJ", "TK", "TL", "TM", "TN",
    "TO", "TP", "TR", "TRAVEL", "TT", "TV", "TW", "TZ", "UA", "UG", "UK", "US", "UY", "UZ", "VA",
    "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XN--0ZWM56D", "XN--11B5BS3A9AJ6G",
    "XN--3E0B707E", "XN--45BRJ9C", "XN--80AKHBYKNJ4F", "XN--80AO21A", "XN--90A3AC",
    "XN--9T4B11YI5A", "XN--CLCHC0EA0B2G2A9GCD", "XN--DEBA0AD", "XN--FIQS8S", "XN--FIQZ9S",
    "XN--FPCRJ9C3D", "XN--FZC2C9E2C", "XN--G6W251D", "XN--GECRJ9C", "XN--H2BRJ9C",
    "XN--HGBK6AJ7F53BBA", "XN--HLCJ6AYA9ESC7A", "XN--J6W193G", "XN--JXALPDLP", "XN--KGBECHTV",
    "XN--KPRW13D", "XN--KPRY57D", "XN--LGBBAT1AD8J", "XN--MGBAAM7A8H", "XN--MGBAYH7GPA",
    "XN--MGBBH1A71E", "XN--MGBC0A9AZCG", "XN--MGBERP4A5D4AR", "XN--O3CW4H", "XN--OGBPF8FL",
    "XN--P1AI", "XN--PGBS0DH", "XN--S9BRJ9C", "XN--WGBH1C", "XN--WGBL6A", "XN--XKC2AL3HYE2A",
    "XN--XKC2DL3A5EE0H", "XN--YFRO4I67O", "XN--YGBI2AMMX", "XN--ZCKZAH", "XXX", "YE", "YT", "ZA",
    "ZM", "ZW", "",
};

// Touches only the 26 ASCII letters, so the result does not vary with the locale and the bytes of
// UTF-8 sequences stay as they are.
void asciiLower(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void asciiUpper(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Index of the host's first byte: one past the first "@" at or after the authority
// start, else the authority start. Only called with a scheme separator present.
size_t hostStart(const std::string& url, size_t authorityStart) {
  const size_t at = url.find('@', authorityStart);
  return at == npos ? authorityStart : at + 1;
}

// End of the authority: the first "/" or "?" from the host start, else the end.
size_t authorityEnd(const std::string& url, size_t start) {
  const size_t end = url.find_first_of("/?", start);
  return end == npos ? url.size() : end;
}

// Query tokens cut at every "&" and ";", empty tokens included.
std::vector<std::string> splitQuery(const std::string& query) {
  std::vector<std::string> tokens;
  // An empty query gives no tokens at all; without this return the loop would push one empty
  // token.
  if (query.empty()) return tokens;
  size_t begin = 0;
  while (true) {
    const size_t sep = query.find_first_of("&;", begin);
    if (sep == npos) {
      // After a trailing separator begin equals the size, which substr accepts, so "a=1&" ends
      // with an empty token. Callers must cope with empty tokens.
      tokens.push_back(query.substr(begin));
      break;
    }
    tokens.push_back(query.substr(begin, sep - begin));
    begin = sep + 1;
  }
  return tokens;
}

// Characters in the allowed list stay as they are in addition to the unreserved ones; a null list
// adds none. FALSE makes GLib percent-encode non-ASCII bytes too.
std::string escapeWith(const std::string& text, const char* allowed) {
  gchar* escaped = g_uri_escape_string(text.c_str(), allowed, FALSE);
  // Building a std::string from a null pointer is undefined, so a null result becomes an empty
  // string. The GLib buffer is copied first and then released with g_free, which accepts null.
  std::string result = escaped != nullptr ? escaped : "";
  g_free(escaped);
  return result;
}

// A regex engine error (e.g. an over-complex match) counts as no match.
bool matchesWhole(const std::string& text, const boost::regex& expression) {
  try {
    return boost::regex_match(text, expression);
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Ignoring case lets the upper-case table entries match the lower-cased labels that GetDomain
// passes in.
constexpr boost::regex::flag_type kTldFlags = boost::regex::perl | boost::regex::icase;

// Builds one anchored alternation for a single host label. The leading part accepts one to three
// letters, so only table entries that it does not cover are appended: "COM" is skipped, "INFO"
// adds "|INFO". As a result a short label matches whether or not it is in the table.
std::string PrepareIanaRegex() {
  std::string regexTemplate = "^([A-Z][A-Z]?[A-Z]?";
  const boost::regex shortTld("^[A-Z][A-Z]?[A-Z]?$", kTldFlags);
  // The empty entry is the only stop condition, so it has to stay last in the table.
  for (size_t i = 0; INALIST[i][0] != '\0'; ++i) {
    const std::string entry = INALIST[i];
    if (!matchesWhole(entry, shortTld)) {
      regexTemplate += "|";
      regexTemplate += entry;
    }
  }
  regexTemplate += ")$";
  return regexTemplate;
}

const char clIpV4Regex[] =
    "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
    "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$";

const char clIpV6Regex[] =
    R"re((\A([0-9a-f]{1,4}:){1,1}(:[0-9a-f]{1,4}){1,6}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,2}(:[0-9a-f]{1,4}){1,5}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,3}(:[0-9a-f]{1,4}){1,4}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,4}(:[0-9a-f]{1,4}){1,3}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,5}(:[0-9a-f]{1,4}){1,2}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,6}(:[0-9a-f]{1,4}){1,1}\Z))re"
    R"re(|(\A(([0-9a-f]{1,4}:){1,7}|:):\Z))re"
    R"re(|(\A:(:[0-9a-f]{1,4}){1,7}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){7,7}[0-9a-f]{1,4}\Z))re"
    R"re(|(\A((([0-9a-f]{1,4}:){6})(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3})\Z))re"
    R"re(|(\A(([0-9a-f]{1,4}:){5}[0-9a-f]{1,4}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3})\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){5}:[0-9a-f]{1,4}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,1}(:[0-9a-f]{1,4}){1,4}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,2}(:[0-9a-f]{1,4}){1,3}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,3}(:[0-9a-f]{1,4}){1,2}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re"
    R"re(|(\A([0-9a-f]{1,4}:){1,4}(:[0-9a-f]{1,4}){1,1}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re"
    R"re(|(\A(([0-9a-f]{1,4}:){1,5}|:):(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re"
    R"re(|(\A:(:[0-9a-f]{1,4}){1,5}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re";

// The compiled expressions of the domain reduction, built once on first use (the
// function-local static's initialisation serialises concurrent first callers) and
// then only read, which boost::regex allows from several threads at once.
struct sDomainExpressions {
  // Must stay declared before lHighLevelDomainRegex: members are initialised in declaration order,
  // and that regex is compiled from this string.
  std::string lHighLevelDomainRegexTemplate = PrepareIanaRegex();
  boost::regex lIpAddressRegex{clIpV4Regex, boost::regex::perl};
  boost::regex lIPv6AddressRegex{clIpV6Regex, boost::regex::perl};
  boost::regex lHighLevelDomainRegex{lHighLevelDomainRegexTemplate, kTldFlags};
};

const sDomainExpressions& domainExpressions() {
  static const sDomainExpressions expressions;
  return expressions;
}

}  // namespace

// Predicate that boost::split uses in GetDomain to cut a host into labels.
bool fIsDot(char c) { return c == '.'; }

// Returns a copy of the very string the shared expression was compiled from, building the
// expressions if nothing has used them yet.
std::string testing::highLevelDomainRegexTemplate() {
  return domainExpressions().lHighLevelDomainRegexTemplate;
}

// ---- Scheme and protocol ----

std::string cOruUrlParser::GetSchemeString(const std::string& url) {
  const size_t end = std::min(url.find(kSchemeSeparator), url.find('+'));
  if (end == npos) return "";
  std::string scheme = url.substr(0, end);
  asciiLower(scheme);
  return scheme;
}

// Several schemes share one protocol value, for example "http" and "https", so callers that must
// tell them apart have to look at the URL itself. A modificator has no influence: "rtsp+tcp" is
// looked up as "rtsp".
eUrlProtocol cOruUrlParser::GetProtocol(const std::string& url) {
  static const std::map<std::string, eUrlProtocol> kProtocols = {
      {"file", eUrlProtocolFile},   {"http", eUrlProtocolHttp},   {"https", eUrlProtocolHttp},
      {"rtmp", eUrlProtocolRtmp},   {"rtmpe", eUrlProtocolRtmp},  {"rtsp", eUrlProtocolRtsp},
      {"rtspt", eUrlProtocolRtsp},  {"rtspu", eUrlProtocolRtsp},  {"rtsps", eUrlProtocolRtsp},
      {"tcp", eUrlProtocolTcp},     {"udp", eUrlProtocolUdp},     {"srt", eUrlProtocolSrt},
      {"fake", eUrlProtocolFake},   {"play", eUrlProtocolPlay},   {"snapshot", eUrlProtocolSnapshot},
  };
  // The keys are lower case, which works because GetSchemeString lower-cases its result. A missing
  // scheme arrives as "" and ends up as unknown.
  const auto it = kProtocols.find(GetSchemeString(url));
  return it == kProtocols.end() ? eUrlProtocolUnknown : it->second;
}

std::string cOruUrlParser::GetSchemeModificatorString(const std::string& url) {
  const size_t separator = url.find(kSchemeSeparator);
  const size_t plus = url.find('+');
  // The comparison also covers a missing "+", since npos is not below any separator index. A "+"
  // after the "://" belongs to the rest of the URL and is ignored.
  if (separator == npos || plus >= separator) return "";
  std::string modificator = url.substr(plus + 1, separator - plus - 1);
  asciiLower(modificator);
  return modificator;
}

// ---- Path and query ----

size_t cOruUrlParser::GetPathIndex(const std::string& url) {
  // Returns where the path starts, with three kinds of result: 0 when the whole string counts as
  // the path, npos when there is no path, otherwise the index of its first character. Callers must
  // test for npos before using it as a position.
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == npos) return 0;
  const size_t authorityStart = separator + 3;
  const eUrlProtocol protocol = GetProtocol(url);
  if (protocol == eUrlProtocolFile) return authorityStart;
  // A scheme that is present but not in the protocol table makes the whole string the path. An
  // empty scheme, as in "://h/p", goes on to the slash search.
  if (protocol == eUrlProtocolUnknown && !GetSchemeString(url).empty()) return 0;
  if (protocol == eUrlProtocolSrt) return 0;
  const size_t slash = url.find('/', authorityStart);
  return slash == npos ? npos : slash + 1;
}

std::string cOruUrlParser::GetFullPath(const std::string& url) {
  const size_t index = GetPathIndex(url);
  // substr throws std::out_of_range for npos, so a URL without a path has to be handled
  // separately.
  return index == npos ? "" : url.substr(index);
}

std::string cOruUrlParser::GetPath(const std::string& url) {
  const std::string fullPath = GetFullPath(url);
  // Without a "?" find returns npos, and substr then keeps the full path.
  return fullPath.substr(0, fullPath.find('?'));
}

// Searches only the part that GetFullPath returns and drops the "?", whereas GetQueryParameters
// searches the whole URL and keeps it.
std::string cOruUrlParser::GetQuery(const std::string& url) {
  const std::string fullPath = GetFullPath(url);
  const size_t question = fullPath.find('?');
  return question == npos ? "" : fullPath.substr(question + 1);
}

std::string cOruUrlParser::GetQueryParameters(const std::string& url) {
  const size_t question = url.find('?');
  return question == npos ? "" : url.substr(question);
}

std::string cOruUrlParser::StripParameters(const std::string& url) {
  return url.substr(0, url.find('?'));
}

// ---- Query parameters ----

std::map<std::string, std::string> cOruUrlParser::GetQueryMap(const std::string& url) {
  // The result is ordered by key, not by position in the URL, and a repeated key keeps its last
  // value: "b=1&a=2&b=3" gives a=2, b=3.
  std::map<std::string, std::string> parameters;
  for (const std::string& token : splitQuery(GetQuery(url))) {
    const size_t equal = token.find('=');
    // Tokens without "=" or with nothing before it are dropped. "a=" stays with an empty value,
    // and "a=b=c" is cut at the first "=" into "a" and "b=c".
    if (equal == npos || equal == 0) continue;
    parameters[token.substr(0, equal)] = token.substr(equal + 1);
  }
  return parameters;
}

std::vector<std::pair<std::string, std::string>> cOruUrlParser::GetOrderedQueryParameters(
    const std::string& url) {
  // Unlike GetQueryMap, this keeps URL order, repeated keys and tokens that have no value.
  std::vector<std::pair<std::string, std::string>> parameters;
  for (const std::string& token : splitQuery(GetQuery(url))) {
    if (token.empty()) continue;
    const size_t equal = token.find('=');
    // A token without both a key and a value is stored whole as the key, including its "=": "k="
    // gives the key "k=" with an empty value.
    if (equal == npos || equal == 0 || equal == token.size() - 1) {
      parameters.emplace_back(token, "");
    } else {
      parameters.emplace_back(token.substr(0, equal), token.substr(equal + 1));
    }
  }
  return parameters;
}

std::string cOruUrlParser::GetExternalQuery(const std::string& url) {
  std::string query;
  for (const auto& [key, value] : GetQueryMap(url)) {
    // The test is a case-sensitive substring search, so a key is left out when one of these
    // fragments occurs anywhere in it, for example "mysid1". The remaining pairs come out sorted
    // by key and without a leading "?".
    if (key.find("sid") != npos || key.find("wex") != npos || key.find("kqor") != npos ||
        key.find("kqid") != npos) {
      continue;
    }
    if (!query.empty()) query += "&";
    query += key + "=" + value;
  }
  return query;
}

std::string cOruUrlParser::AddQueryParameter(const std::string& url, const std::string& key,
                                             const std::string& value) {
  std::string result = url;
  result += GetQuery(url).empty() ? "?" : "&";
  result += key;
  // An empty value adds the bare key without "=", while AddQueryMap writes "key=" in that case.
  // Neither method escapes what it appends.
  if (!value.empty()) result += "=" + value;
  return result;
}

std::string cOruUrlParser::AddQueryMap(const std::string& url,
                                       const std::map<std::string, std::string>& map) {
  if (map.empty()) return url;
  std::string result = url;
  result += GetQuery(url).empty() ? "?" : "&";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) result += "&";
    first = false;
    result += key + "=" + value;
  }
  return result;
}

std::string cOruUrlParser::RemoveQueryParameter(const std::string& url, const std::string& key) {
  const size_t question = url.find('?');
  if (question == npos) return url;
  std::string result = url.substr(0, question);
  const std::string parameters = url.substr(question + 1);

  std::vector<std::string> tokens;
  Tokenize(parameters, tokens, "&");
  // A single token means that "&" separated nothing, so ";" is tried as the separator instead.
  // When "&" does separate tokens, a ";" inside one is left as part of it.
  if (tokens.size() == 1) {
    tokens.clear();  // Tokenize appends: the ";" split starts from an empty list
    Tokenize(parameters, tokens, ";");
  }

  // Including the "=" makes the whole name count: removing "b" leaves "ab=1" and "bc=1" alone, and
  // also a bare "b". Every token with this prefix is dropped, not just the first.
  const std::string prefix = key + "=";
  bool first = true;
  for (const std::string& token : tokens) {
    if (token.compare(0, prefix.size(), prefix) == 0) continue;
    // The "?" is written only with the first token that survives, so removing the last parameter
    // leaves none behind. The others are joined by "&" even if they were split at ";":
    // "u?a=1;b=2;c=3" without "b" becomes "u?a=1&c=3".
    result += first ? "?" : "&";
    first = false;
    result += token;
  }
  return result;
}

void cOruUrlParser::Tokenize(const std::string& str, std::vector<std::string>& tokens,
                             const std::string& delimiters) {
  // Each character in delimiters separates on its own, and runs of them count as one, so "a&&b"
  // gives "a" and "b" and no empty token is added, in contrast to splitQuery.
  size_t begin = str.find_first_not_of(delimiters);
  while (begin != npos) {
    const size_t end = str.find_first_of(delimiters, begin);
    tokens.push_back(str.substr(begin, end == npos ? npos : end - begin));
    begin = end == npos ? npos : str.find_first_not_of(delimiters, end);
  }
}

// ---- Authority ----

std::string cOruUrlParser::GetHost(const std::string& url) {
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == npos || GetProtocol(url) == eUrlProtocolFile) return "";
  const size_t start = hostStart(url, separator + 3);
  const size_t colon = url.find(':', start);
  const size_t slash = url.find('/', start);
  size_t end = url.size();
  // A colon after the first slash is part of the path and must not end the host.
  if (colon != npos && (slash == npos || colon < slash)) {
    end = colon;
  } else if (slash != npos) {
    end = slash;
  }
  return url.substr(start, end - start);
}

std::string cOruUrlParser::GetPort(const std::string& url) {
  std::string port;
  const size_t separator = url.find(kSchemeSeparator);
  if (separator != npos) {
    const size_t start = hostStart(url, separator + 3);
    const size_t end = authorityEnd(url, start);
    const size_t colon = url.find(':', start);
    // The colon counts only inside the authority, so one in the path or query is not taken for a
    // port.
    if (colon != npos && colon < end) port = url.substr(colon + 1, end - colon - 1);
  }
  if (!port.empty()) return port;

  static const std::string lDefaultHttpPort = "80";
  static const std::string lDefaultHttpsPort = "443";
  static const std::string lDefaultRtmpPort = "1935";
  static const std::string lDefaultRtspPort = "554";
  switch (GetProtocol(url)) {
    case eUrlProtocolRtsp:
      return lDefaultRtspPort;
    case eUrlProtocolRtmp:
      return lDefaultRtmpPort;
    case eUrlProtocolHttp:
      return url.compare(0, 5, "https") == 0 ? lDefaultHttpsPort : lDefaultHttpPort;
    default:
      return "";
  }
}

int cOruUrlParser::GetPortInteger(const std::string& url) {
  const std::string port = GetPort(url);
  int value = 0;
  const auto [ptr, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  (void)ptr;
  // Zero stands for no usable number: an empty port, one that does not start with a number, or one
  // too large for int. Parsing stops at the first non-digit, so "80a" gives 80.
  return error == std::errc() ? value : 0;
}

void cOruUrlParser::ReplaceHost(std::string& url, const std::string& host) {
  // The old host lies within the authority: it never reaches into the path or query.
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == npos) return;
  const size_t start = hostStart(url, separator + 3);
  const size_t end = authorityEnd(url, start);
  const size_t colon = url.find(':', start);
  // Ending at the colon keeps an explicit port, and starting after the "@" keeps the credentials;
  // only the host between them is exchanged.
  const size_t hostEnd = (colon != npos && colon < end) ? colon : end;
  if (hostEnd == start) return;
  url.replace(start, hostEnd - start, host);
}

void cOruUrlParser::ReplacePort(std::string& url, const std::string& port) {
  // Only an explicit port, bounded by the authority like GetPort's, is replaced.
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == npos) return;
  const size_t start = hostStart(url, separator + 3);
  const size_t end = authorityEnd(url, start);
  const size_t colon = url.find(':', start);
  // A URL that relies on its default port has no colon here and is left unchanged; no port is
  // added.
  if (colon == npos || colon >= end) return;
  url.replace(colon + 1, end - colon - 1, port);
}

void cOruUrlParser::ReplaceFullPath(std::string& url, const std::string& fullPath) {
  const size_t index = GetPathIndex(url);
  if (index == npos) {
    url += "/" + fullPath;
  } else {
    url = url.substr(0, index) + fullPath;
  }
}

std::string cOruUrlParser::GetDirName(const std::string& url) {
  const std::string path = GetPath(url);
  const size_t slash = path.rfind('/');
  return slash == npos ? "" : path.substr(0, slash);
}

std::string cOruUrlParser::GetUsername(const std::string& url) {
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == npos) return "";
  const size_t authorityStart = separator + 3;
  // Without an "@" the text after "://" is the host, not a user name. Once one is known to exist,
  // the search for ":" or "@" below cannot fail.
  if (url.find('@', authorityStart) == npos) return "";
  const size_t end = url.find_first_of(":@", authorityStart);
  return url.substr(authorityStart, end - authorityStart);
}

std::string cOruUrlParser::GetPassword(const std::string& url) {
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == npos) return "";
  const size_t authorityStart = separator + 3;
  const size_t at = url.find('@', authorityStart);
  if (at == npos) return "";
  const size_t colon = url.find(':', authorityStart);
  if (colon == npos || colon >= at) return "";
  return url.substr(colon + 1, at - colon - 1);
}

// ---- Escaping and case ----

std::string cOruUrlParser::Escape(const std::string& url) {
  const size_t index = GetPathIndex(url);
  if (index == npos) return "";
  // Everything before the path, such as scheme, credentials and host, is copied without escaping.
  std::string result = url.substr(0, index);
  const std::string path = GetPath(url);
  // These characters may appear unescaped in a path, and keeping "/" preserves its segments. "%"
  // is not among them, so text that is already escaped gets escaped again: "%20" becomes "%2520".
  if (!path.empty()) result += escapeWith(path, "!$&'()*+,;=:@/");
  bool first = true;
  // The query is rebuilt from the map, so parameters come out sorted by key, repeated keys
  // collapse to the last one and tokens without "=" disappear.
  for (const auto& [key, value] : GetQueryMap(url)) {
    result += first ? "?" : "&";
    first = false;
    // No reserved character is exempt in a value, so an "&" becomes "%26" and cannot split the
    // parameter. The key is copied as it is.
    result += key + "=" + escapeWith(value, nullptr);
  }
  return result;
}

std::string cOruUrlParser::Unescape(const std::string& url) {
  gchar* unescaped = g_uri_unescape_string(url.c_str(), nullptr);
  // GLib returns null for a malformed escape such as "%zz" or an encoded NUL, and the caller then
  // gets an empty string.
  std::string result = unescaped != nullptr ? unescaped : "";
  g_free(unescaped);
  return result;
}

// Changes the argument in place and also returns a copy of it.
std::string cOruUrlParser::StringLwr(std::string& s) {
  asciiLower(s);
  return s;
}

std::string cOruUrlParser::StringUpr(std::string& s) {
  asciiUpper(s);
  return s;
}

void cOruUrlParser::StrCharEscape(std::string& s, char c) {
  // Each insertion moves the character one place to the right, so the search resumes two places
  // on, behind it. Resuming any earlier would find the same character again and never end. It also
  // works when c is the backslash itself.
  for (size_t pos = s.find(c); pos != npos; pos = s.find(c, pos + 2)) s.insert(pos, 1, '\\');
}

// ---- Domain of a host ----

std::string cOruUrlParser::GetDomain(const std::string& host, bool& isIpAddress) {
  const sDomainExpressions& expressions = domainExpressions();

  // Lower-casing is needed for the IPv6 expression, which lists only a to f, and it also fixes the
  // case of the returned domain.
  std::string lower = host;
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (char& c : lower) c = ctype.tolower(c);

  if (matchesWhole(lower, expressions.lIpAddressRegex) ||
      matchesWhole(lower, expressions.lIPv6AddressRegex)) {
    // The flag is set on both return paths, so callers need not initialise it. For an address the
    // returned text is this fixed label, not the address.
    isIpAddress = true;
    return "IP Address";
  }

  std::vector<std::string> labels;
  boost::split(labels, lower, fIsDot);
  // Stays the result when every label looks like a top-level domain, as in "bbc.co.uk", where
  // "bbc" also fits the one-to-three-letter pattern.
  std::string result = lower;
  for (size_t i = labels.size(); i-- > 0;) {
    if (!matchesWhole(labels[i], expressions.lHighLevelDomainRegex)) {
      result = labels[i];
      for (size_t j = i + 1; j < labels.size(); ++j) result += "." + labels[j];
      break;
    }
  }
  isIpAddress = false;
  return result;
}

}  // namespace qarn::oru::utils
