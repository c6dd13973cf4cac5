#include "cOruUrlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qarn::oru::utils::cOruUrlParser;
using P = cOruUrlParser;

namespace {

constexpr size_t npos = std::string::npos;

// ---- Text-returning operations: {operation, url, expected} ----

using TextOp = std::string (*)(const std::string&);
struct TextCase {
  const char* op;
  TextOp fn;
  std::string url;
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.op << "(" << c.url << ")"; }

class UrlTextOps : public ::testing::TestWithParam<TextCase> {};

TEST_P(UrlTextOps, GivesExactText) {
  const TextCase& c = GetParam();
  EXPECT_EQ(c.fn(c.url), c.expected) << c.op << "(" << c.url << ")";
}

#define OP(name) #name, &P::name

INSTANTIATE_TEST_SUITE_P(
    Scheme, UrlTextOps,
    ::testing::Values(TextCase{OP(GetSchemeString), "SRT://h", "srt"},
                      TextCase{OP(GetSchemeString), "rtsp+TCP://h", "rtsp"},
                      TextCase{OP(GetSchemeString), "a+b", "a"},
                      TextCase{OP(GetSchemeString), "://x", ""},
                      TextCase{OP(GetSchemeString), "srt://h?streamid=a+b", "srt"},
                      TextCase{OP(GetSchemeString), "nohost", ""},
                      TextCase{OP(GetSchemeModificatorString), "rtsp+TCP://h", "tcp"},
                      TextCase{OP(GetSchemeModificatorString), "a+b", ""},
                      TextCase{OP(GetSchemeModificatorString), "srt://h?streamid=a+b", ""},
                      TextCase{OP(GetSchemeModificatorString), "rtsp://h", ""}));

INSTANTIATE_TEST_SUITE_P(
    PathAndQuery, UrlTextOps,
    ::testing::Values(
        TextCase{OP(GetFullPath), "rtmp://h/app/key", "app/key"},
        TextCase{OP(GetFullPath), "srt://h:9000?streamid=x&maxbw=5", "srt://h:9000?streamid=x&maxbw=5"},
        TextCase{OP(GetFullPath), "foo://h/x", "foo://h/x"},
        TextCase{OP(GetFullPath), "://x/y", "y"},
        TextCase{OP(GetFullPath), "rtsp://h:554", ""},
        TextCase{OP(GetFullPath), "file:///x", "/x"},
        TextCase{OP(GetPath), "rtmp://h/a?x=1?y", "a"},
        TextCase{OP(GetPath), "rtmp://h/app/key", "app/key"},
        TextCase{OP(GetQuery), "srt://h:9000?streamid=x&maxbw=5", "streamid=x&maxbw=5"},
        TextCase{OP(GetQuery), "rtsp://h:554?x=1", ""},
        TextCase{OP(GetQuery), "rtmp://h/a?x=1?y", "x=1?y"},
        TextCase{OP(GetQuery), "rtmp://h/a?x=1#frag", "x=1#frag"},
        TextCase{OP(GetQuery), "rtmp://h/a", ""},
        TextCase{OP(GetQueryParameters), "rtsp://h:554?x=1", "?x=1"},
        TextCase{OP(GetQueryParameters), "rtsp://h:554", ""},
        TextCase{OP(StripParameters), "rtsp://h:554?x=1", "rtsp://h:554"},
        TextCase{OP(StripParameters), "rtsp://h:554", "rtsp://h:554"},
        TextCase{OP(GetExternalQuery),
                 "rtmp://h/app?sid=1&a=2&wexkey=3&b=&kqid=4&xkqor=5&usid=6&streamid=7",
                 "a=2&b=&streamid=7"},
        TextCase{OP(GetExternalQuery), "rtmp://h/app", ""},
        TextCase{OP(GetDirName), "rtmp://h/a/b/c?x=/y", "a/b"},
        TextCase{OP(GetDirName), "rtmp://h/app", ""},
        TextCase{OP(GetDirName), "rtsp://h:554", ""}));

INSTANTIATE_TEST_SUITE_P(
    Authority, UrlTextOps,
    ::testing::Values(
        TextCase{OP(GetHost), "rtsp://user:secret@camera:8554/live", "camera"},
        TextCase{OP(GetPort), "rtsp://user:secret@camera:8554/live", "8554"},
        TextCase{OP(GetUsername), "rtsp://user:secret@camera:8554/live", "user"},
        TextCase{OP(GetPassword), "rtsp://user:secret@camera:8554/live", "secret"},
        TextCase{OP(GetUsername), "rtsp://camera:8554/live", ""},
        TextCase{OP(GetPassword), "rtsp://camera:8554/live", ""},
        TextCase{OP(GetHost), "rtsp://u@h/s", "h"},
        TextCase{OP(GetPort), "rtsp://u@h/s", "554"},
        TextCase{OP(GetUsername), "rtsp://u@h/s", "u"},
        TextCase{OP(GetPassword), "rtsp://u@h/s", ""},
        TextCase{OP(GetHost), "rtsp://u:p:q@h", "h"},
        TextCase{OP(GetUsername), "rtsp://u:p:q@h", "u"},
        TextCase{OP(GetPassword), "rtsp://u:p:q@h", "p:q"},
        TextCase{OP(GetPort), "rtmp://h/app", "1935"},
        TextCase{OP(GetPort), "https://h/", "443"},
        TextCase{OP(GetPort), "HTTPS://h/", "80"},
        TextCase{OP(GetPort), "http://h:/", "80"},
        TextCase{OP(GetHost), "srt://h:9000?streamid=x", "h"},
        TextCase{OP(GetPort), "srt://h:9000?streamid=x", "9000"},
        TextCase{OP(GetHost), "srt://h", "h"},
        TextCase{OP(GetPort), "srt://h", ""},
        TextCase{OP(GetPort), "rtsp://h:abc/", "abc"},
        TextCase{OP(GetHost), "rtsp://h/x:1", "h"},
        TextCase{OP(GetPort), "rtsp://h/x:1", "554"},
        TextCase{OP(GetHost), "rtmp://h?x=1/2:3", "h?x=1"},
        TextCase{OP(GetPort), "rtmp://h?x=1/2:3", "1935"},
        TextCase{OP(GetHost), "rtsp://h/s?mail=a@b", "b"},
        TextCase{OP(GetUsername), "rtsp://h/s?mail=a@b", "h/s?mail=a"},
        TextCase{OP(GetHost), "file:///x", ""},
        TextCase{OP(GetPort), "file:///x", ""},
        TextCase{OP(GetHost), "nohost", ""},
        TextCase{OP(GetUsername), "nohost@x", ""}));

INSTANTIATE_TEST_SUITE_P(
    Escaping, UrlTextOps,
    ::testing::Values(
        TextCase{OP(Escape), "rtmp://h/app/my key?x=a b&y=1/2", "rtmp://h/app/my%20key?x=a%20b&y=1%2F2"},
        TextCase{OP(Escape), "rtmp://h/app?b=2&a=1&a=3&c&=d", "rtmp://h/app?a=3&b=2"},
        TextCase{OP(Escape), "rtmp://h/\xC3\xA9", "rtmp://h/%C3%A9"},
        TextCase{OP(Escape), "rtsp://h:554", ""},
        TextCase{OP(Unescape), "a%20b", "a b"},
        TextCase{OP(Unescape), "a+b", "a+b"},
        TextCase{OP(Unescape), "%00", ""},
        TextCase{OP(Unescape), "100%", ""},
        TextCase{OP(Unescape), "%zz", ""},
        TextCase{OP(Unescape), "a%2", ""}));

#undef OP

// ---- Protocol and path index ----

struct NumberCase {
  std::string url;
  size_t expected;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.url; }

class UrlProtocol : public ::testing::TestWithParam<NumberCase> {};
TEST_P(UrlProtocol, MatchesSchemeTable) {
  EXPECT_EQ(static_cast<size_t>(P::GetProtocol(GetParam().url)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, UrlProtocol,
    ::testing::Values(NumberCase{"file:///x", 0}, NumberCase{"http://h", 1}, NumberCase{"HTTPS://h", 1},
                      NumberCase{"rtmp://h", 2}, NumberCase{"rtmpe://h", 2}, NumberCase{"rtsp://h", 3},
                      NumberCase{"rtspt://h", 3}, NumberCase{"rtspu://h", 3}, NumberCase{"rtsps://h", 3},
                      NumberCase{"rtsp+tcp://h", 3}, NumberCase{"tcp://h", 4}, NumberCase{"udp://h", 5},
                      NumberCase{"SRT://h:9000?streamid=x", 6}, NumberCase{"fake://", 7},
                      NumberCase{"play://", 8}, NumberCase{"snapshot://", 9}, NumberCase{"h:9000", 10},
                      NumberCase{"://x", 10}, NumberCase{"", 10}, NumberCase{"rtmpx://h", 10}));

class UrlPathIndex : public ::testing::TestWithParam<NumberCase> {};
TEST_P(UrlPathIndex, FindsFullPath) { EXPECT_EQ(P::GetPathIndex(GetParam().url), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Table, UrlPathIndex,
    ::testing::Values(NumberCase{"rtmp://h/app/key", 9}, NumberCase{"rtsp://h:554", npos},
                      NumberCase{"rtsp://h:554?x=1", npos}, NumberCase{"foo://h/x", 0},
                      NumberCase{"://x/y", 5}, NumberCase{"srt://h:9000/x", 0}, NumberCase{"file:///x", 7},
                      NumberCase{"ab", 0}, NumberCase{"nohost", 0}));

TEST(UrlPortInteger, LeadingNumberOrZero) {
  EXPECT_EQ(P::GetPortInteger("srt://h:9000?streamid=x"), 9000);
  EXPECT_EQ(P::GetPortInteger("rtsp://h/s"), 554);
  EXPECT_EQ(P::GetPortInteger("srt://h"), 0);
  EXPECT_EQ(P::GetPortInteger("rtsp://h:abc/"), 0);
  EXPECT_EQ(P::GetPortInteger("rtsp://h:12ab/"), 12);
  EXPECT_EQ(P::GetPortInteger("rtsp://h:99999999999/"), 0);  // out of range: no exception, 0
}

// ---- Query parameters ----

TEST(UrlQuery, MapKeepsLastValueAndSkipsKeylessTokens) {
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(P::GetQueryMap("srt://h?a=1;b=2&a=3&c&=d"), (Map{{"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(P::GetQueryMap("srt://h?e=&f=g=h&&"), (Map{{"e", ""}, {"f", "g=h"}}));
  EXPECT_EQ(P::GetQueryMap("rtsp://h:554?x=1"), Map{});
}

TEST(UrlQuery, OrderedKeepsOrderAndDuplicates) {
  using List = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(P::GetOrderedQueryParameters("srt://h?a=1;b=2&a=3&c&=d"),
            (List{{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", ""}, {"=d", ""}}));
  EXPECT_EQ(P::GetOrderedQueryParameters("srt://h?e=&f=g=h&&"), (List{{"e=", ""}, {"f", "g=h"}}));
  EXPECT_EQ(P::GetOrderedQueryParameters("rtmp://h/app"), List{});
}

struct AddCase {
  std::string url, key, value, expected;
};
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.url << " + " << c.key << "=" << c.value; }
class UrlAddQuery : public ::testing::TestWithParam<AddCase> {};
TEST_P(UrlAddQuery, AppendsOneParameter) {
  const AddCase& c = GetParam();
  EXPECT_EQ(P::AddQueryParameter(c.url, c.key, c.value), c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, UrlAddQuery,
    ::testing::Values(AddCase{"srt://h", "maxbw", "-1", "srt://h?maxbw=-1"},
                      AddCase{"srt://h", "maxbw", "", "srt://h?maxbw"},
                      AddCase{"srt://h?", "maxbw", "-1", "srt://h??maxbw=-1"},
                      AddCase{"srt://h?a=1", "b", "2", "srt://h?a=1&b=2"},
                      AddCase{"rtsp://h:554?x=1", "k", "v", "rtsp://h:554?x=1?k=v"}));

TEST(UrlQuery, AddMapInKeyOrder) {
  EXPECT_EQ(P::AddQueryMap("rtmp://h/app", {{"b", ""}, {"a", "1"}}), "rtmp://h/app?a=1&b=");
  EXPECT_EQ(P::AddQueryMap("rtmp://h/app?x=1", {{"a", "1"}}), "rtmp://h/app?x=1&a=1");
  EXPECT_EQ(P::AddQueryMap("rtmp://h/app", {}), "rtmp://h/app");
}

struct RemoveCase {
  std::string url, key, expected;
};
void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.url << " - " << c.key; }
class UrlRemoveQuery : public ::testing::TestWithParam<RemoveCase> {};
TEST_P(UrlRemoveQuery, DropsEveryParameterOfKey) {
  const RemoveCase& c = GetParam();
  EXPECT_EQ(P::RemoveQueryParameter(c.url, c.key), c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, UrlRemoveQuery,
    ::testing::Values(RemoveCase{"srt://h?streamid=x;maxbw=1", "streamid", "srt://h?maxbw=1"},
                      RemoveCase{"srt://h?streamid=x", "streamid", "srt://h"},
                      RemoveCase{"srt://h", "streamid", "srt://h"},
                      RemoveCase{"srt://h?", "streamid", "srt://h"},
                      RemoveCase{"srt://h?a=1&&b=2", "streamid", "srt://h?a=1&b=2"},
                      RemoveCase{"srt://h?streamid=1&streamid=2&c=3", "streamid", "srt://h?c=3"},
                      RemoveCase{"srt://h?streamid", "streamid", "srt://h?streamid"},
                      RemoveCase{"srt://h?streamidx=1", "streamid", "srt://h?streamidx=1"},
                      RemoveCase{"srt://h?a=1;b=2", "a", "srt://h?b=2"},
                      RemoveCase{"srt://h?a=1;streamid=x&b=2", "streamid", "srt://h?a=1;streamid=x&b=2"},
                      RemoveCase{"srt://h:9000?streamid=a;b=1&c=2", "streamid", "srt://h:9000?c=2"}));

TEST(UrlTokenize, AppendsNonEmptyRuns) {
  std::vector<std::string> tokens{"z"};
  P::Tokenize("a&&b&", tokens, "&");
  EXPECT_EQ(tokens, (std::vector<std::string>{"z", "a", "b"}));
  std::vector<std::string> none;
  P::Tokenize("&;&", none, "&;");
  P::Tokenize("", none, "&");
  EXPECT_TRUE(none.empty());
}

// ---- In-place replacements ----

using ReplaceOp = void (*)(std::string&, const std::string&);
struct ReplaceCase {
  const char* op;
  ReplaceOp fn;
  std::string url, value, expected;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.op << "(" << c.url << ", " << c.value << ")"; }
class UrlReplace : public ::testing::TestWithParam<ReplaceCase> {};
TEST_P(UrlReplace, EditsInPlace) {
  const ReplaceCase& c = GetParam();
  std::string url = c.url;
  c.fn(url, c.value);
  EXPECT_EQ(url, c.expected);
}
#define OP(name) #name, &P::name
INSTANTIATE_TEST_SUITE_P(
    Table, UrlReplace,
    ::testing::Values(
        ReplaceCase{OP(ReplaceHost), "rtsp://u:p@h:554/s", "n", "rtsp://u:p@n:554/s"},
        ReplaceCase{OP(ReplaceHost), "rtmp://h/app", "n", "rtmp://n/app"},
        ReplaceCase{OP(ReplaceHost), "rtmp://h", "n", "rtmp://n"},
        // The old host stays inside the authority: path and query survive.
        ReplaceCase{OP(ReplaceHost), "rtmp://h/app:x", "n", "rtmp://n/app:x"},
        ReplaceCase{OP(ReplaceHost), "srt://h?streamid=#!::r", "n", "srt://n?streamid=#!::r"},
        ReplaceCase{OP(ReplaceHost), "file:///x", "n", "file:///x"},
        ReplaceCase{OP(ReplaceHost), "nohost", "n", "nohost"},
        ReplaceCase{OP(ReplacePort), "rtsp://h:554/s", "8554", "rtsp://h:8554/s"},
        ReplaceCase{OP(ReplacePort), "rtsp://h/s", "8554", "rtsp://h/s"},
        ReplaceCase{OP(ReplacePort), "rtsp://h", "8554", "rtsp://h"},
        ReplaceCase{OP(ReplacePort), "srt://h:9000", "1234", "srt://h:1234"},
        ReplaceCase{OP(ReplacePort), "srt://h:9000?streamid=x&maxbw=5", "1234", "srt://h:1234?streamid=x&maxbw=5"},
        ReplaceCase{OP(ReplacePort), "nohost:1", "2", "nohost:1"},
        ReplaceCase{OP(ReplaceFullPath), "rtsp://h:554", "x/y?z=1", "rtsp://h:554/x/y?z=1"},
        ReplaceCase{OP(ReplaceFullPath), "rtmp://h/app/key", "x/y?z=1", "rtmp://h/x/y?z=1"},
        ReplaceCase{OP(ReplaceFullPath), "srt://h:9000?a=1", "x/y?z=1", "x/y?z=1"}));
#undef OP

// ---- Case and character escaping ----

TEST(UrlCase, AsciiOnlyInPlaceAndCopy) {
  std::string lower = "AbC-\xC3\x84";
  EXPECT_EQ(P::StringLwr(lower), "abc-\xC3\x84");
  EXPECT_EQ(lower, "abc-\xC3\x84");
  std::string upper = "aBc-\xC3\xA4";
  EXPECT_EQ(P::StringUpr(upper), "ABC-\xC3\xA4");
  EXPECT_EQ(upper, "ABC-\xC3\xA4");
}

TEST(UrlCase, StrCharEscapeOneBackslashPerOccurrence) {
  std::string quoted = "a\"b\"\"";
  P::StrCharEscape(quoted, '"');
  EXPECT_EQ(quoted, "a\\\"b\\\"\\\"");
  std::string slashes = "\\x\\";
  P::StrCharEscape(slashes, '\\');
  EXPECT_EQ(slashes, "\\\\x\\\\");
  std::string empty;
  P::StrCharEscape(empty, '"');
  EXPECT_EQ(empty, "");
}

// ---- Domain of a host ----

struct DomainCase {
  std::string host, expected;
  bool isIp;
};
void PrintTo(const DomainCase& c, std::ostream* os) { *os << c.host; }
class UrlDomain : public ::testing::TestWithParam<DomainCase> {};
TEST_P(UrlDomain, ReducesToRegistrableDomain) {
  const DomainCase& c = GetParam();
  bool isIp = !c.isIp;  // start from the wrong answer so the flag must be written
  EXPECT_EQ(P::GetDomain(c.host, isIp), c.expected);
  EXPECT_EQ(isIp, c.isIp);
}
INSTANTIATE_TEST_SUITE_P(
    Table, UrlDomain,
    ::testing::Values(DomainCase{"192.168.0.1", "IP Address", true},
                      DomainCase{"Media.Example.COM", "example.com", false},
                      DomainCase{"news.example.co.uk", "example.co.uk", false},
                      DomainCase{"example.museum", "example.museum", false},
                      DomainCase{"abc.def.ghi", "abc.def.ghi", false},
                      DomainCase{"www.XN--P1AI", "www.xn--p1ai", false},
                      DomainCase{"a..b", ".b", false},
                      DomainCase{"example.com.", "", false},
                      DomainCase{"256.1.1.1", "1", false},
                      DomainCase{"::1", "IP Address", true},
                      DomainCase{"2001:DB8::1", "IP Address", true},
                      DomainCase{"::ffff:192.168.0.1", "IP Address", true},
                      DomainCase{"1:2:3:4:5:6:7:8", "IP Address", true},
                      DomainCase{"[::1]", "[::1]", false},
                      DomainCase{"fe80::1%eth0", "fe80::1%eth0", false}));

TEST(UrlDomain, TopLevelDomainTemplate) {
  const std::string expression = qarn::oru::utils::testing::highLevelDomainRegexTemplate();
  EXPECT_EQ(expression.size(), 654u);
  EXPECT_EQ(expression.rfind("^([A-Z][A-Z]?[A-Z]?|AERO|ARPA|ASIA|", 0), 0u);
  EXPECT_EQ(expression.substr(expression.size() - 2), ")$");
  size_t alternatives = 0;
  for (char c : expression) alternatives += c == '|' ? 1 : 0;
  EXPECT_EQ(alternatives, 52u);
  EXPECT_NE(expression.find("|MUSEUM|"), npos);
  EXPECT_NE(expression.find("|XN--ZCKZAH)$"), npos);
  EXPECT_EQ(expression.find("|COM|"), npos);  // short entries are covered by the letter rule
}

}  // namespace
