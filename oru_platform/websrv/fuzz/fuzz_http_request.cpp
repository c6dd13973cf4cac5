// libFuzzer target: bytes are parsed as the server parses a request (same limits); a
// complete request is routed by an HttpConnection over an unconnected socket, with
// fakes that echo the raw target into their records and throw when it holds "throw".
// Checks the answer's status, framing and documents, and the loopback Host and Origin
// rule with an independent reading of it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "websrv/HttpConnection.h"
#include "websrv/WebSrv.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;

namespace {

// Aborting is how a finding is reported: libFuzzer treats SIGABRT as a crash and keeps the input
// that led to it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_http_request: %s\n", what);
    std::abort();
}

// Unlike assert, this still tests when NDEBUG is defined.
void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The target of the current input. The callbacks are registered once for the whole process, so
// they read it from here; it has to be set before routeRequest runs.
std::string g_target;
// Callbacks entered for the current input, set back to 0 before each routing.
int g_calls = 0;

Error fakeAnswer() {
    // Counted before the throw, so that a throwing callback also counts as reached. Nothing around
    // routeRequest catches the exception: it must come out as a response, or the process ends.
    ++g_calls;
    if (g_target.find("throw") != std::string::npos) throw std::runtime_error("fake failure");
    return Error(200, "");
}

WebSrv& server() {
    // Built on the first call and not deleted, so one server answers all inputs. Neither
    // Initialize nor Start is called on it; requests reach it through routeRequest alone.
    static WebSrv* s = [] {
        auto* srv = new WebSrv();
        srv->SetExporterPorts("1", "1");  // nothing listens: the fetch fails at once
        srv->SetExporterTimeout(std::chrono::milliseconds(50));
        srv->RegisterConfigCB([](OruConfig&) { return fakeAnswer(); });
        srv->RegisterGetStreamInformationsCB([](std::vector<OruStreamInformationWithPreview>& list) {
            // Records that came with the call are overwritten; for an empty list one is made, so
            // the answer holds the request's text in either case.
            for (auto& r : list) r.label = r.url = r.roomId = g_target;
            if (list.empty()) {
                list.resize(1);
                list[0].label = g_target;
            }
            return fakeAnswer();
        });
        srv->RegisterStartStreamCB([](OruStreamInformationWithId&) { return fakeAnswer(); });
        srv->RegisterStopStreamsCB([] { return fakeAnswer(); });
        srv->RegisterStatusCB([](std::vector<OruStatus>& list) {
            list.resize(list.size() + 1);
            for (auto& r : list) r.url = r.roomId = g_target;
            return fakeAnswer();
        });
        srv->RegisterPreviewsCB([](OruPreviewsInformation& info) {
            info.previews.resize(info.previews.size() + 1);
            for (auto& p : info.previews) p.label = g_target;
            return fakeAnswer();
        });
        srv->RegisterPluginInformationCB([](OruPluginInformation& info) {
            info.description = g_target;
            return fakeAnswer();
        });
        srv->RegisterStatisticsCB([](std::vector<OruPipelineStatistics>& list) {
            // Exactly one record, whose url and roomId carry the target into the statistics page
            // checked for markup below.
            list.resize(1);
            list[0].pluginConfig.url = g_target;
            list[0].pluginConfig.roomId = g_target;
            return fakeAnswer();
        });
        return srv;
    }();
    return *s;
}

asio::io_context& context() {
    // Nothing in this file runs this context; it only gives the sockets an executor and must
    // outlive them.
    static asio::io_context c;
    return c;
}

bool iequal(const std::string& a, const char* b) {
    const std::string other(b);
    // Equal sizes first: the loop indexes both strings by the length of a.
    if (a.size() != other.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 0x7F may be, hence
        // the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return true;
}

bool loopbackName(const std::string& n) { return iequal(n, "127.0.0.1") || iequal(n, "localhost") || n == "[::1]"; }

// Host: loopback name, then optionally ":" and at least one digit.
bool hostOk(const std::string& v) {
    std::string name = v;
    std::string port;
    // The bracketed form is tested first because the address itself holds colons. A bare "::1"
    // falls to the next branch, is cut at its first colon and fails with an empty name.
    if (v.rfind("[::1]", 0) == 0) {
        name = "[::1]";
        port = v.substr(5);
    } else if (v.find(':') != std::string::npos) {
        name = v.substr(0, v.find(':'));
        port = v.substr(v.find(':'));
    }
    if (!loopbackName(name)) return false;
    if (port.empty()) return true;
    // The port still has its colon here: "localhost:80" leaves ":80" and passes, "localhost:"
    // leaves ":" and fails on the size, "[::1]80" leaves "80" and fails on the first character.
    return port.size() > 1 && port[0] == ':' &&
           std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Origin: "null" is refused (nothing is listed here); otherwise only http(s) origins are
// judged, and their host must be a loopback name.
bool originOk(const std::string& v) {
    // Only the scheme and "null" are compared in lower case. Lowering keeps the length, so the
    // offsets 7 and 8 found in the copy also hold in v.
    std::string lower(v);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "null") return false;
    std::string rest;
    if (lower.rfind("http://", 0) == 0) {
        rest = v.substr(7);
    } else if (lower.rfind("https://", 0) == 0) {
        rest = v.substr(8);
    } else {
        return true;
    }
    // The size test stands before rest[5], so a bare "[::1]" ends there; "[::1]x" is refused.
    if (rest.rfind("[::1]", 0) == 0) return rest.size() == 5 || rest[5] == ':' || rest[5] == '/';
    // Cuts at the port or path: "localhost:3000" gives "localhost", while "localhost.example"
    // stays whole and is refused. Without a delimiter find_first_of returns npos and the whole
    // rest is taken. The port is not judged, unlike in Host.
    return loopbackName(rest.substr(0, rest.find_first_of(":/")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    http::request_parser<http::dynamic_body> parser;
    parser.header_limit(HttpConnection::kHeadLimit);
    parser.body_limit(HttpConnection::kBodyLimit);
    // Without eager parsing put() would stop after the head, and a request with a body would not
    // be done after this single call.
    parser.eager(true);
    beast::error_code ec;
    parser.put(asio::buffer(data, size), ec);
    if (ec || !parser.is_done()) return 0;

    auto connection = std::make_shared<HttpConnection>(&server(), asio::ip::tcp::socket(context()));
    connection->request() = parser.release();
    const auto& request = connection->request();
    // Copied, because target() is only a view into the request.
    g_target = std::string(request.target());
    g_calls = 0;

    // The expected refusal, read independently.
    int expectedRefusal = 0;
    const auto hostCount = request.count(http::field::host);
    // HTTP/1.1 (version 11) requires a Host, so its absence gives 400; an HTTP/1.0 request without
    // one is admitted. Two Host fields give 403 even when both name the loopback.
    if (hostCount == 0) {
        if (request.version() >= 11) expectedRefusal = 400;
    } else if (hostCount != 1 || !hostOk(std::string(request[http::field::host]))) {
        expectedRefusal = 403;
    }
    // A Host refusal takes precedence, so a 400 is not turned into 403 by a bad Origin as well.
    if (expectedRefusal == 0) {
        const auto origins = request.equal_range(http::field::origin);
        // Each Origin field is judged, and one bad value is enough.
        for (auto it = origins.first; it != origins.second; ++it) {
            if (!originOk(std::string(it->value()))) expectedRefusal = 403;
        }
    }

    connection->routeRequest();
    http::response<http::dynamic_body> response = connection->response();
    const unsigned status = response.result_int();
    check(status >= 100 && status <= 599, "status outside 100-599");
    const std::string body = beast::buffers_to_string(response.body().data());

    if (expectedRefusal != 0) {
        check(status == static_cast<unsigned>(expectedRefusal), "request failing the Host/Origin rule not refused");
        check(g_calls == 0, "refused request reached a callback");
        check(response.find(http::field::access_control_allow_origin) == response.end(),
              "refusal carries an access-control field");
    }
    if (status != 200) {
        json document;
        try {
            document = json::parse(body);
        } catch (const std::exception&) {
            fail("error document does not parse");
        }
        // The code is text in the document: status 403 must appear as "403". A document without
        // these members makes at() throw, which ends the run too.
        check(document.at("error").at("code") == std::to_string(status), "document code differs from the status");
    }
    if (status == 200 && request.method() == http::verb::options) {
        for (const auto f : {http::field::server, http::field::content_type, http::field::access_control_allow_origin,
                             http::field::access_control_allow_credentials, http::field::access_control_allow_methods,
                             http::field::access_control_allow_headers}) {
            check(response.find(f) != response.end(), "accepted OPTIONS lacks a header");
        }
    }
    const std::string page = "<meta http-equiv=\"refresh\" content=\"5\" ><pre>";
    if (status == 200 && body.rfind(page, 0) == 0) {
        // The size test comes first, so that opening and closing text cannot overlap and size() -
        // 6, the length of "</pre>", cannot wrap.
        check(body.size() >= page.size() + 6 && body.compare(body.size() - 6, 6, "</pre>") == 0,
              "statistics page not closed");
        const std::string inner = body.substr(page.size(), body.size() - page.size() - 6);
        // A target holding "<" must appear without that character, yet the page's text must remain
        // valid JSON.
        check(inner.find('<') == std::string::npos, "statistics page holds markup");
        check(json::accept(inner), "statistics page does not parse back");
    }

    // The framing the connection writes: Content-Length of the serialised body.
    response.content_length(response.body().size());
    std::ostringstream wire;
    wire << response;
    http::response_parser<http::string_body> back;
    back.eager(true);
    // Raised above Beast's 8 MiB default for responses, so that a long answer is not mistaken for
    // bad framing.
    back.body_limit(64 * 1024 * 1024);
    const std::string text = wire.str();
    back.put(asio::buffer(text), ec);
    // A Content-Length of 12 over a 10-byte body leaves the parser unfinished; one of 8 finishes
    // it with a shorter body, which the next check finds.
    check(!ec && back.is_done(), "answer does not parse back");
    check(back.get().body() == body, "Content-Length differs from the body");
    return 0;
}
