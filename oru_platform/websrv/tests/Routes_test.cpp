/*
 * Sends HTTP requests to a loopback server with FakeOps behind it and checks the status, fields
 * and body of the answer and which callback ran. The row tables drive parameterized suites for
 * routing, missing callbacks, Host and Origin checks and bad input, while the Server fixture holds
 * the single scenarios. HttpCall serves where a parsed answer is enough, RawCall where the exact
 * bytes, the HTTP version or a malformed head matter. Tests set ops.answer or ops.mode before a
 * request to steer the fake, and read its counters and last arguments afterwards. Each test has a
 * fresh fixture, so counts start at zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Harness.h"

using namespace orutest;
using nlohmann::json;

namespace {

const std::vector<http::field> kCors = {http::field::access_control_allow_origin,
                                        http::field::access_control_allow_credentials,
                                        http::field::access_control_allow_methods,
                                        http::field::access_control_allow_headers};

// With present false all four fields must be missing; with true their exact values count too. A
// matched route carries them even when its callback reports an error, whereas an unmatched target,
// an unknown method or a refused origin gets none.
void expectCors(const HttpAnswer& a, bool present) {
    for (const auto f : kCors) EXPECT_EQ(a.has(f), present) << f;
    if (present) {
        EXPECT_EQ(a.header(http::field::access_control_allow_origin), "*");
        EXPECT_EQ(a.header(http::field::access_control_allow_credentials), "true");
        EXPECT_EQ(a.header(http::field::access_control_allow_methods), "OPTIONS, GET, POST");
        EXPECT_EQ(a.header(http::field::access_control_allow_headers), "Origin, Accept, Folder-Name, Content-Type");
    }
}

// audioEnabled is left out and the request still succeeds, while a body without windowId is
// answered 400 (see startNoWindow).
const std::string kStartBody = R"({"roomId":"r","url":"rtmp://h/app","windowId":3})";
// Has no bitrate and no width on purpose: the test of the compact JSON reads the defaults 64 and
// 720 back from the parsed config.
const std::string kConfigBody =
    R"({"audio":{"bandwidth":"fullband","codec":"opus","frameSize":20},"video":{"framerate":"30000/1001"}})";

// --- routing -------------------------------------------------------------------------

struct RouteRow {
    const char* name;
    http::verb verb;
    const char* target;
    int op;  // FakeOps::Op called, -1 for none
    unsigned status;
    // True for the rows answered 200, false for the 404 and 400 rows.
    bool cors;
    const char* contentType;
};

void PrintTo(const RouteRow& r, std::ostream* os) { *os << r.name; }

class Routing : public ServerFixture, public ::testing::WithParamInterface<RouteRow> {};

TEST_P(Routing, MethodAndTargetChooseTheRoute) {
    const auto& row = GetParam();
    std::string body;
    // These two routes parse their body before the callback runs; an empty one would be answered
    // 400 and the counters would stay at zero.
    if (row.op == FakeOps::kConfig) body = kConfigBody;
    if (row.op == FakeOps::kStart) body = kStartBody;
    const HttpAnswer a = HttpCall(port, row.verb, row.target, body);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), row.status);
    EXPECT_EQ(a.header(http::field::server), "Oru");
    EXPECT_EQ(a.header(http::field::content_type), row.contentType);
    EXPECT_EQ(a.header(http::field::connection), "close");
    // The body is framed by its length alone, so the field must match the bytes received and no
    // chunked encoding may appear.
    EXPECT_EQ(a.header(http::field::content_length), std::to_string(a.response.body().size()));
    EXPECT_FALSE(a.has(http::field::transfer_encoding));
    expectCors(a, row.cors);
    // Checks the whole counter array, so a request that runs a second callback fails as well. With
    // row.op at -1 no index matches and every count must be 0.
    for (int op = 0; op < FakeOps::kOpCount; ++op) EXPECT_EQ(ops.calls[op], op == row.op ? 1 : 0) << "op " << op;
}

const auto kGet = http::verb::get;
const auto kPost = http::verb::post;
const char* const kJson = "application/json";

// Routes are found by substring, so the order of the checks decides when a target holds two names:
// "/avConfigstart" goes to the config, "/stopstart" to start and "/statuspreviews" to status. The
// query takes part as well, which sends "/previews?status=1" to status. Matching is case-sensitive
// and tied to the method: POST /status and GET /start are 404. PUT, DELETE and PATCH get 400 even
// on targets that exist for another method, so the method is judged before the target.
INSTANTIATE_TEST_SUITE_P(
    Rows, Routing,
    ::testing::Values(
        RouteRow{"options", http::verb::options, "/x", -1, 200, true, kJson},
        RouteRow{"avConfig", kPost, "/avConfig", FakeOps::kConfig, 200, true, kJson},
        RouteRow{"avConfigstart", kPost, "/avConfigstart", FakeOps::kConfig, 200, true, kJson},
        RouteRow{"restart", kPost, "/restart", FakeOps::kStart, 200, true, kJson},
        RouteRow{"stopstart", kPost, "/stopstart", FakeOps::kStart, 200, true, kJson},
        RouteRow{"stop", kPost, "/stop", FakeOps::kStop, 200, true, kJson},
        RouteRow{"postStatus", kPost, "/status", -1, 404, false, kJson},
        RouteRow{"streamInformations", kGet, "/streamInformations?windowId=1", FakeOps::kStreamInformations, 200, true,
                 kJson},
        RouteRow{"statuspreviews", kGet, "/statuspreviews", FakeOps::kStatus, 200, true, kJson},
        RouteRow{"previewsStatusQuery", kGet, "/previews?status=1", FakeOps::kStatus, 200, true, kJson},
        RouteRow{"previews", kGet, "/previews?windowId=2", FakeOps::kPreviews, 200, true, kJson},
        RouteRow{"pluginInformation", kGet, "/pluginInformation", FakeOps::kPluginInformation, 200, true, kJson},
        RouteRow{"apiVersion", kGet, "/apiVersion", -1, 200, true, kJson},
        RouteRow{"stats", kGet, "/stats", FakeOps::kStatistics, 200, true, "text/html"},
        RouteRow{"nodeExporter", kGet, "/service/node_exporter", -1, 200, true, "text/html"},
        RouteRow{"windowsExporter", kGet, "/service/windows_exporter", -1, 200, true, "text/html"},
        RouteRow{"getStart", kGet, "/start", -1, 404, false, kJson},
        RouteRow{"nope", kGet, "/nope", -1, 404, false, kJson},
        RouteRow{"capitalStatus", kGet, "/Status", -1, 404, false, kJson},
        RouteRow{"noSlash", kGet, "status", -1, 404, false, kJson},
        RouteRow{"put", http::verb::put, "/status", -1, 400, false, kJson},
        RouteRow{"delete", http::verb::delete_, "/stop", -1, 400, false, kJson},
        RouteRow{"patch", http::verb::patch, "/stop", -1, 400, false, kJson}),
    [](const auto& info) { return std::string(info.param.name); });

class Server : public ServerFixture {
protected:
    void SetUp() override {
        // The base SetUp has to come first, because the next call already uses its server.
        ServerFixture::SetUp();
        // nothing listens there: the fetch fails at once
        server->SetExporterPorts("1", "1");
    }
};

// The six are Server, Content-Type and the four in kCors; Connection and Content-Length come on
// top. No route is named "/x", so a preflight is answered whatever its target is.
TEST_F(Server, OptionsAnswersTheSixHeadersAndAnEmptyBody) {
    const HttpAnswer a = HttpCall(port, http::verb::options, "/x", "", {{"Origin", "http://localhost:3000"}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), 200u);
    EXPECT_EQ(a.header(http::field::server), "Oru");
    EXPECT_EQ(a.header(http::field::content_type), "application/json");
    expectCors(a, true);
    EXPECT_EQ(a.header(http::field::connection), "close");
    EXPECT_EQ(a.header(http::field::content_length), "0");
    EXPECT_EQ(a.response.body(), "");
}

TEST_F(Server, UnmatchedRouteGoldenThroughARawSocket) {
    const RawAnswer raw = RawCall(port, "GET /nope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto response = raw.parse();
    ASSERT_TRUE(response) << raw.bytes;
    // Written out in full instead of through errorDocument, so the test pins the exact layout with
    // its CRLF line ends and uneven indentation. A change made to both the server and the helper
    // would still fail here.
    const std::string document = "{\r\n\"error\": {\r\n \"code\":\"404\",\r\n \"message\": \"requested operation "
                                 "doesn't exist\"\r\n }\r\n}\r\n";
    EXPECT_EQ(response->body(), document);
    EXPECT_EQ(raw.bytes.substr(0, raw.bytes.find("\r\n")), "HTTP/1.1 404 Not Found");
    // The stream must end with the document, so no stray bytes may follow the body.
    EXPECT_EQ(raw.bytes.substr(raw.bytes.size() - document.size()), document);
    EXPECT_EQ(raw.close, RawAnswer::Close::kEof);
}

TEST_F(Server, Http10AnswerHasNoConnectionFieldAndHeadIsUnknown) {
    RawAnswer raw = RawCall(port, "GET /apiVersion HTTP/1.0\r\n\r\n");
    EXPECT_EQ(raw.bytes.substr(0, raw.bytes.find("\r\n")), "HTTP/1.0 200 OK");
    auto response = raw.parse();
    ASSERT_TRUE(response) << raw.bytes;
    // HTTP/1.0 closes by default, so the close needs no Connection field there; HTTP/1.1 answers
    // carry "close".
    EXPECT_EQ(response->find(http::field::connection), response->end());
    EXPECT_EQ(response->body(), "\"1.3.0\"");

    // HEAD is refused although GET /status exists. The raw bytes are searched because an answer to
    // HEAD normally has no body, yet this one carries the error document.
    raw = RawCall(port, "HEAD /status HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(raw.bytes.substr(0, raw.bytes.find("\r\n")), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(raw.bytes.find(errorDocument(400, "Unknown request type")), std::string::npos);
    EXPECT_EQ(ops.total(), 0);
}

TEST_F(Server, ApiVersionAndRecordsAsCompactJson) {
    HttpAnswer a = HttpCall(port, kGet, "/apiVersion");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.body(), "\"1.3.0\"");

    // A repeated windowId asks for several windows, answered in the order of the query. 4294967296
    // is 2 to the power of 32, so an id cut to 32 bits would come back as 0.
    a = HttpCall(port, kGet, "/status?windowId=7&windowId=4294967296");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.body(),
              R"([{"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"","status":"label","url":"","windowId":7},)"
              R"({"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"","status":"label","url":"","windowId":4294967296}])");

    a = HttpCall(port, kGet, "/previews?windowId=5&maxHeight=240");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.body(), R"([{"image":"","label":"label","windowId":5}])");
    EXPECT_EQ(ops.lastDimensions.maxHeight, 240);
    // A dimension missing from the query reaches the callback as 0.
    EXPECT_EQ(ops.lastDimensions.maxWidth, 0);

    a = HttpCall(port, kGet, "/pluginInformation");
    EXPECT_EQ(a.response.body(), R"({"description":"label","id":"","requirements":"","runner":"","version":"2.0"})");

    a = HttpCall(port, kPost, "/avConfig", kConfigBody);
    EXPECT_EQ(a.response.body(), "");
    // The text "30000/1001" is split at the slash into numerator and denominator. The 64 and 720
    // below are defaults, as the body names neither.
    EXPECT_EQ(ops.lastConfig.video.framerateNum, 30000u);
    EXPECT_EQ(ops.lastConfig.video.framerateDenom, 1001u);
    EXPECT_EQ(ops.lastConfig.audio.bitrateKbps, 64u);
    EXPECT_EQ(ops.lastConfig.video.width, 720u);
}

TEST_F(Server, CallbackErrorsBecomeTheErrorDocument) {
    // The fake returns this error from its callback, so the 404 comes from a matched route and
    // keeps its access-control fields, unlike the 404 of an unknown target.
    ops.answer = Error(404, "Specified window ID not available");
    HttpAnswer a = HttpCall(port, kGet, "/previews?windowId=9");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), 404u);
    EXPECT_EQ(a.response.body(), errorDocument(404, "Specified window ID not available"));
    expectCors(a, true);

    // Holds what JSON cannot carry as it is: quotes, a backslash, a newline and the byte 0xFF,
    // which is never valid UTF-8. The expected text is therefore given already escaped, with 0xFF
    // replaced by U+FFFD, the bytes EF BF BD.
    ops.answer = Error(500, "say \"no\" \\ now\n\xff");
    a = HttpCall(port, kPost, "/start", kStartBody);
    EXPECT_EQ(a.response.result_int(), 500u);
    EXPECT_EQ(a.response.body(), errorDocument(500, "say \\\"no\\\" \\\\ now\\n\xEF\xBF\xBD"));
    EXPECT_TRUE(json::accept(a.response.body()));

    // 299 is a valid three-digit status without a registered reason, so it passes through
    // unchanged and gets Beast's placeholder text. Codes such as 1000, 0 or -1 turn into 500
    // instead (see BadInput).
    ops.answer = Error(299, "odd");
    a = HttpCall(port, http::verb::post, "/stop");
    EXPECT_EQ(a.response.result_int(), 299u);
    EXPECT_EQ(std::string(a.response.reason()), "<unknown-status>");
}

TEST_F(Server, StatisticsPageEscapesMarkupAndParsesBack) {
    HttpAnswer a = HttpCall(port, kGet, "/stats?windowId=1");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.body(), "<meta http-equiv=\"refresh\" content=\"5\" ><pre>[]</pre>");

    OruPipelineStatistics record;
    // Would close the pre element and start a script if it were written into the page as it
    // stands; "&amp;" would be shown as a bare "&".
    record.pluginConfig.roomId = "</pre><script>alert(1)</script>&amp;";
    record.pluginConfig.url = "rtmp://h/a";
    record.hardware.numberOfLogicalCores = 8;
    ops.statistics = {record};
    a = HttpCall(port, kGet, "/stats");
    ASSERT_TRUE(a.ok) << a.error;
    // Refers into a, so a must not be reassigned while body is in use.
    const std::string& body = a.response.body();
    const std::string head = "<meta http-equiv=\"refresh\" content=\"5\" ><pre>";
    // rfind with position 0 matches only at the very start, so 0 means "begins with head". Being
    // fatal, it also guarantees that the body is long enough for the subtractions below.
    ASSERT_EQ(body.rfind(head, 0), 0u);
    ASSERT_EQ(body.substr(body.size() - 6), "</pre>");
    // Cuts off head in front and the six characters of "</pre>" at the end.
    const std::string inner = body.substr(head.size(), body.size() - head.size() - 6);
    EXPECT_EQ(inner.find('<'), std::string::npos);
    EXPECT_EQ(inner.find('&'), std::string::npos);
    const json back = json::parse(inner);
    EXPECT_EQ(back.at(0).at("pluginConfig").at("roomId"), record.pluginConfig.roomId);
    EXPECT_EQ(back.at(0).at("hardware").at("numberOfLogicalCores"), 8);
    EXPECT_NE(inner.find("\n    "), std::string::npos);  // four-space indentation
}

// The fixture points both exporters at port 1, where the fetch fails. That failure is not reported
// to the client: the route still answers 200 with an empty text.
TEST_F(Server, ExporterRoutesAnswerAnEmptyTextWhenNoExporterRuns) {
    const HttpAnswer a = HttpCall(port, kGet, "/service/node_exporter");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), 200u);
    EXPECT_EQ(a.response.body(), "");
    EXPECT_EQ(a.header(http::field::content_type), "text/html");
}

// --- missing callbacks -----------------------------------------------------------------

struct UnregisteredRow {
    http::verb verb;
    const char* target;
    const char* message;
    const char* contentType;
};

// Rows here have no name, so the target identifies them; the suite has no name generator either,
// and its cases are numbered.
void PrintTo(const UnregisteredRow& r, std::ostream* os) { *os << r.target; }

class Unregistered : public ::testing::TestWithParam<UnregisteredRow> {};

TEST_P(Unregistered, Answers503WithItsText) {
    const auto& row = GetParam();
    // Built by hand because the fixture's server has callbacks registered, and this test needs one
    // with none.
    WebSrv server;
    ASSERT_EQ(server.Initialize("127.0.0.1", static_cast<unsigned short>(0)), 0);
    server.Start();
    ASSERT_TRUE(waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5)));
    // Valid bodies for the two routes that parse one, so that a 400 for bad input cannot take the
    // place of the expected 503.
    std::string body;
    if (std::string(row.target) == "/avConfig") body = kConfigBody;
    if (std::string(row.target) == "/start") body = kStartBody;
    const HttpAnswer a = HttpCall(server.ListeningPort(), row.verb, row.target, body);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), 503u);
    EXPECT_EQ(a.response.body(), errorDocument(503, row.message));
    EXPECT_EQ(a.header(http::field::content_type), row.contentType);
    expectCors(a, true);
    server.Terminate();
}

// The content type follows the route and not the body: /stats sends the JSON error document as
// text/html. /apiVersion is not among the rows because it runs no callback and answers without
// one.
INSTANTIATE_TEST_SUITE_P(
    Rows, Unregistered,
    ::testing::Values(
        UnregisteredRow{kPost, "/avConfig", "Operation 'Set config' has not been registered", kJson},
        UnregisteredRow{kGet, "/streamInformations", "Operation 'Get Stream Informations' has not been registered", kJson},
        UnregisteredRow{kPost, "/start", "Operation 'Start stream' has not been registered", kJson},
        UnregisteredRow{kPost, "/stop", "Operation 'Stop stream' has not been registered", kJson},
        UnregisteredRow{kGet, "/status", "Operation 'Get statuses' has not been registered", kJson},
        UnregisteredRow{kGet, "/previews", "Operation 'Get Previews' has not been registered", kJson},
        UnregisteredRow{kGet, "/pluginInformation", "Operation 'Get plugin Information' has not been registered", kJson},
        UnregisteredRow{kGet, "/stats", "Operation 'Get statistics' has not been registered", "text/html"}));

// --- Host and Origin -----------------------------------------------------------------

struct AdmitRow {
    const char* name;
    std::string request;  // raw head, without the final empty line
    unsigned status;      // 200: reaches the route
    const char* message;
};

void PrintTo(const AdmitRow& r, std::ostream* os) { *os << r.name; }

class HostAndOrigin : public ServerFixture, public ::testing::WithParamInterface<AdmitRow> {};

// An admitted row must run exactly one callback, which works because the 200 rows all ask for GET
// /status. A refused row must get the error document, no access-control field and no callback,
// whether it fails on Host or on Origin.
TEST_P(HostAndOrigin, OnlyLoopbackNamesAndOriginsReachTheRoutes) {
    const auto& row = GetParam();
    // Adds the empty line that ends the head. In textPlainStart the row already holds that line
    // and a two-byte body, so there the added CRLF comes after the complete request.
    const RawAnswer raw = RawCall(port, row.request + "\r\n");
    const auto response = raw.parse();
    ASSERT_TRUE(response) << raw.bytes;
    EXPECT_EQ(response->result_int(), row.status) << raw.bytes;
    if (row.status == 200) {
        EXPECT_EQ(ops.total(), 1);
    } else {
        EXPECT_EQ(response->body(), errorDocument(static_cast<int>(row.status), row.message));
        EXPECT_EQ(response->find(http::field::access_control_allow_origin), response->end());
        EXPECT_EQ(ops.total(), 0);
    }
}

// This and kLocalHost end with CRLF, so rows can append further fields directly.
const std::string kStatus11 = "GET /status HTTP/1.1\r\n";
const std::string kLocalHost = "Host: 127.0.0.1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, HostAndOrigin,
    ::testing::Values(
        AdmitRow{"hostWithPort", kStatus11 + "Host: 127.0.0.1:52021\r\n", 200, ""},
        AdmitRow{"hostUpperCase", kStatus11 + "Host: LOCALHOST\r\n", 200, ""},
        AdmitRow{"hostIpv6", kStatus11 + "Host: [::1]:1\r\n", 200, ""},
        AdmitRow{"http10WithoutHost", "GET /status HTTP/1.0\r\n", 200, ""},
        AdmitRow{"originFile", kStatus11 + kLocalHost + "Origin: file://\r\n", 200, ""},
        AdmitRow{"originApp", kStatus11 + kLocalHost + "Origin: app://x\r\n", 200, ""},
        AdmitRow{"originLocalhost", kStatus11 + kLocalHost + "Origin: http://localhost:3000\r\n", 200, ""},
        AdmitRow{"originLoopbackHttps", kStatus11 + kLocalHost + "Origin: https://127.0.0.1\r\n", 200, ""},
        AdmitRow{"noHost", kStatus11, 400, "Host header missing"},
        AdmitRow{"optionsNoHost", "OPTIONS /x HTTP/1.1\r\n", 400, "Host header missing"},
        AdmitRow{"hostForeign", kStatus11 + "Host: attacker.example\r\n", 403, "Host not allowed"},
        AdmitRow{"hostSuffix", kStatus11 + "Host: 127.0.0.1.evil\r\n", 403, "Host not allowed"},
        AdmitRow{"hostAny", kStatus11 + "Host: 0.0.0.0\r\n", 403, "Host not allowed"},
        AdmitRow{"hostShort", kStatus11 + "Host: 127.1\r\n", 403, "Host not allowed"},
        AdmitRow{"hostTrailingDot", kStatus11 + "Host: localhost.\r\n", 403, "Host not allowed"},
        AdmitRow{"hostBadPort", kStatus11 + "Host: localhost:\r\n", 403, "Host not allowed"},
        AdmitRow{"hostEmpty", kStatus11 + "Host: \r\n", 403, "Host not allowed"},
        AdmitRow{"hostTwice", kStatus11 + kLocalHost + kLocalHost, 403, "Host not allowed"},
        AdmitRow{"originForeign", kStatus11 + kLocalHost + "Origin: https://evil.example\r\n", 403, "Origin not allowed"},
        AdmitRow{"originNull", kStatus11 + kLocalHost + "Origin: null\r\n", 403, "Origin not allowed"},
        AdmitRow{"originNullUpperCase", kStatus11 + kLocalHost + "Origin: NULL\r\n", 403, "Origin not allowed"},
        AdmitRow{"originSuffix", kStatus11 + kLocalHost + "Origin: http://localhost.evil.com\r\n", 403,
                 "Origin not allowed"},
        AdmitRow{"originUserinfo", kStatus11 + kLocalHost + "Origin: http://localhost@evil.com\r\n", 403,
                 "Origin not allowed"},
        AdmitRow{"originSecondForeign",
                 kStatus11 + kLocalHost + "Origin: http://localhost\r\nOrigin: https://evil.example\r\n", 403,
                 "Origin not allowed"},
        AdmitRow{"optionsForeignOrigin", "OPTIONS /start HTTP/1.1\r\n" + kLocalHost + "Origin: https://evil.example\r\n",
                 403, "Origin not allowed"},
        AdmitRow{"textPlainStart",
                 "POST /start HTTP/1.1\r\n" + kLocalHost +
                     "Origin: https://evil.example\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
                 403, "Origin not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- bad inputs: each answered, and the next request served on the same port -------------

struct BadRow {
    const char* name;
    // The modes other than kAnswer fail during or after the callback, so their rows still expect
    // one call.
    FakeOps::Mode mode;
    // Matters only in rows that reach the fake. 1000, 0 and -1 cannot be sent as a status, so the
    // answer is 500 but keeps the callback's message.
    int code;  // the fake's answer code
    http::verb verb;
    // Sent exactly as written and matched without percent-decoding: "/%2e%2e/status" reaches the
    // status route because it contains that name, while "/../../etc/passwd" names no route and is
    // 404.
    std::string target;
    std::string body;
    unsigned status;
    // Only the start is compared, since the JSON library adds positions and details after it. Rows
    // with status 200 leave it empty and skip the check.
    std::string messagePrefix;  // of the document's message
    // False where the request is turned down before the callback runs, which must leave the
    // counters at zero.
    bool reachesFake;
};

void PrintTo(const BadRow& r, std::ostream* os) { *os << r.name; }

class BadInput : public ServerFixture, public ::testing::WithParamInterface<BadRow> {};

// Sends the row's request, then a plain /apiVersion to the same port. The second answer shows that
// neither a parse error nor an exception thrown in a callback ended the server.
TEST_P(BadInput, AnsweredAndTheServerGoesOn) {
    const auto& row = GetParam();
    ops.mode = row.mode;
    ops.answer = Error(row.code, "callback message");
    const HttpAnswer a = HttpCall(port, row.verb, row.target, row.body);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), row.status);
    if (row.status != 200) {
        json document;
        // A body that is not JSON ends the test here with the body in the message, so the lookups
        // below work on a parsed document.
        ASSERT_NO_THROW(document = json::parse(a.response.body())) << a.response.body();
        EXPECT_EQ(document.at("error").at("code"), std::to_string(row.status));
        const std::string message = document.at("error").at("message");
        EXPECT_EQ(message.rfind(row.messagePrefix, 0), 0u) << message;
    }
    // Counted before the follow-up request, so the number belongs to the row's request alone.
    EXPECT_EQ(ops.total(), row.reachesFake ? 1 : 0);
    ops.mode = FakeOps::Mode::kAnswer;
    const HttpAnswer next = HttpCall(port, kGet, "/apiVersion");
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(next.response.body(), "\"1.3.0\"");
}

const auto kA = FakeOps::Mode::kAnswer;
// The opening part of an object, ending in a comma: a row appends its "video" member and the
// closing brace. The audio part is valid, so the error reported must come from the video part.
const std::string kAudioOnly = R"({"audio":{"bandwidth":"b","codec":"c","frameSize":20},)";

// Two kinds of overflow appear: 1e400 does not fit a double, so the JSON parser rejects it,
// whereas 1e20 parses but exceeds any 64-bit integer and fails the server's own range check. In
// "windowId=1&&x=2" the empty part between the ampersands fails in stoul. An exception from a
// callback, or a record with invalid UTF-8, is answered with a fixed text, not with the
// exception's own. The url of a start request is not validated, so startOddUrl succeeds.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadInput,
    ::testing::Values(
        BadRow{"configNotJson", kA, 200, kPost, "/avConfig", "abc", 400, "[json.exception.parse_error.101]", false},
        BadRow{"configEmpty", kA, 200, kPost, "/avConfig", "", 400, "[json.exception.parse_error.101]", false},
        BadRow{"configComment", kA, 200, kPost, "/avConfig", R"({"a":1} // c)", 400, "[json.exception.parse_error.101]",
               false},
        BadRow{"configInvalidUtf8", kA, 200, kPost, "/avConfig", "{\"a\":\"\xff", 400,
               "[json.exception.parse_error.101]", false},
        BadRow{"configNoVideo", kA, 200, kPost, "/avConfig", R"({"audio":{}})", 400,
               "Config doesn't even have audio or video fields", false},
        BadRow{"configAudioNumber", kA, 200, kPost, "/avConfig", R"({"audio":5,"video":{}})", 400,
               "[json.exception.type_error.305]", false},
        BadRow{"configNegative", kA, 200, kPost, "/avConfig", kAudioOnly + R"("video":{"bitrateKbps":-1}})", 400,
               "value out of range for key 'bitrateKbps'", false},
        BadRow{"configHuge", kA, 200, kPost, "/avConfig", kAudioOnly + R"("video":{"width":1e400}})", 400,
               "[json.exception.out_of_range.406]", false},
        BadRow{"configRate", kA, 200, kPost, "/avConfig", kAudioOnly + R"("video":{"framerate":"-30/1"}})", 400,
               "value out of range for key 'framerate'", false},
        BadRow{"startNoWindow", kA, 200, kPost, "/start", R"({"roomId":"r","url":"u"})", 400,
               "[json.exception.out_of_range.403] key 'windowId' not found", false},
        BadRow{"startWindowText", kA, 200, kPost, "/start", R"({"roomId":"r","url":"u","windowId":"5"})", 400,
               "[json.exception.type_error.302]", false},
        BadRow{"startWindowHuge", kA, 200, kPost, "/start", R"({"roomId":"r","url":"u","windowId":1e20})", 400,
               "value out of range for key 'windowId'", false},
        BadRow{"startOddUrl", kA, 200, kPost, "/start", R"({"roomId":"r","url":"x\" \\ !","windowId":1})", 200, "",
               true},
        BadRow{"statusText", kA, 200, kGet, "/status?windowId=abc", "", 400, "stoul", false},
        BadRow{"statusHuge", kA, 200, kGet, "/status?windowId=99999999999999999999", "", 400, "stoul", false},
        BadRow{"statusEmptyPart", kA, 200, kGet, "/status?windowId=1&&x=2", "", 400, "stoul", false},
        BadRow{"codeTooLarge", kA, 1000, kPost, "/stop", "", 500, "callback message", true},
        BadRow{"codeZero", kA, 0, kPost, "/stop", "", 500, "callback message", true},
        BadRow{"codeNegative", kA, -1, kGet, "/status?windowId=1", "", 500, "callback message", true},
        BadRow{"callbackThrows", FakeOps::Mode::kThrow, 200, kGet, "/pluginInformation", "", 500,
               "Internal server error", true},
        BadRow{"invalidUtf8Label", FakeOps::Mode::kFillInvalidUtf8, 200, kGet, "/streamInformations?windowId=1", "",
               500, "Internal server error", true},
        BadRow{"invalidUtf8Stats", FakeOps::Mode::kFillInvalidUtf8, 200, kGet, "/stats", "", 500,
               "Internal server error", true},
        BadRow{"traversal", kA, 200, kGet, "/../../etc/passwd", "", 404, "requested operation doesn't exist", false},
        BadRow{"encodedTraversal", kA, 200, kGet, "/%2e%2e/status", "", 200, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy-style target carries scheme, host and port in front of the path. Routing looks for the
// name anywhere in the target, so it works without cutting the path out first.
TEST_F(Server, AbsoluteFormTargetIsRoutedBySubstring) {
    const RawAnswer raw =
        RawCall(port, "GET http://127.0.0.1:" + std::to_string(port) + "/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto response = raw.parse();
    ASSERT_TRUE(response) << raw.bytes;
    EXPECT_EQ(response->result_int(), 200u);
    EXPECT_EQ(ops.calls[FakeOps::kStatus], 1);
}

// The body is a little over 102400 bytes. windowId and audioEnabled stand behind the long roomId,
// so their values show that the body was read to its end, and the size check shows that the text
// was not cut.
TEST_F(Server, StartBodyOf100KilobytesIsRead) {
    std::string body = R"({"roomId":")" + std::string(100 * 1024, 'r') + R"(","url":"u","windowId":2,"audioEnabled":true})";
    const HttpAnswer a = HttpCall(port, kPost, "/start", body);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), 200u);
    EXPECT_EQ(ops.lastStart.roomId.size(), 100u * 1024u);
    EXPECT_EQ(ops.lastStart.windowId, 2);
    EXPECT_TRUE(ops.lastStart.audioEnabled);
}

}  // namespace
