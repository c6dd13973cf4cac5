#include "websrv/HttpConnection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

#include "websrv/WebSrv.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

const char* const kNoRoute = "requested operation doesn't exist";
const std::chrono::seconds kReadDeadline(1);
const std::chrono::seconds kWriteDeadline(5);
const std::chrono::seconds kDrainDeadline(1);

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool isLoopbackName(beast::string_view name) {
    return beast::iequals(name, "127.0.0.1") || beast::iequals(name, "localhost") || name == "[::1]";
}

// A loopback name, optionally followed by ":" and digits.
bool hostAllowed(beast::string_view value) {
    beast::string_view name = value;
    beast::string_view rest;
    // An IPv6 literal contains colons itself, so its end is found by the bracket: "[::1]:80" gives
    // name "[::1]" and rest ":80".
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == beast::string_view::npos) return false;
        name = value.substr(0, close + 1);
        rest = value.substr(close + 1);
    } else {
        const auto colon = value.find(':');
        if (colon != beast::string_view::npos) {
            name = value.substr(0, colon);
            rest = value.substr(colon);
        }
    }
    if (!isLoopbackName(name)) return false;
    if (rest.empty()) return true;
    // "localhost:8080" leaves ":8080" and goes on to the digit check; "localhost:" leaves a lone
    // colon and is refused here.
    if (rest.front() != ':' || rest.size() == 1) return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool startsWithNoCase(beast::string_view text, beast::string_view prefix) {
    return text.size() >= prefix.size() && beast::iequals(text.substr(0, prefix.size()), prefix);
}

// An http(s) origin whose host is a loopback name passes, any other http(s) origin is
// foreign. "null" is foreign too: any page can take it on (sandboxed frames, data: and
// srcdoc documents, redirects across sites). Origins of other schemes ("file://",
// applications' own schemes) are no web page's.
enum class OriginKind { kPasses, kLoopback, kForeign };

OriginKind classifyOrigin(beast::string_view origin) {
    if (beast::iequals(origin, "null")) return OriginKind::kForeign;
    std::size_t hostStart = 0;
    if (startsWithNoCase(origin, "http://")) {
        hostStart = 7;
    } else if (startsWithNoCase(origin, "https://")) {
        hostStart = 8;
    } else {
        return OriginKind::kPasses;
    }
    const beast::string_view rest = origin.substr(hostStart);
    beast::string_view host;
    beast::string_view after;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == beast::string_view::npos) return OriginKind::kForeign;
        host = rest.substr(0, close + 1);
        after = rest.substr(close + 1);
    } else {
        const auto end = rest.find_first_of(":/");
        host = rest.substr(0, end);
        after = end == beast::string_view::npos ? beast::string_view() : rest.substr(end);
    }
    if (!after.empty() && after.front() != ':' && after.front() != '/') return OriginKind::kForeign;
    return isLoopbackName(host) ? OriginKind::kLoopback : OriginKind::kForeign;
}

// In the text/html statistics page the JSON text must not end the <pre> element or
// start markup: these characters only occur inside JSON strings, where \u escapes
// keep the same values.
std::string escapeForHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace

HttpConnection::HttpConnection(WebSrv* server, tcp::socket socket)
    : server_(server), socket_(std::move(socket)), deadline_(socket_.get_executor(), kReadDeadline) {
    requestParser_.header_limit(kHeadLimit);
    requestParser_.body_limit(kBodyLimit);
}

void HttpConnection::read_request() {
    auto self = shared_from_this();
    // The head first: the parser takes completed field lines out of the read buffer, so
    // the buffer alone does not bound the whole head.
    http::async_read_header(socket_, buffer_, requestParser_, [self](const beast::error_code& ec, std::size_t head) {
        if (ec) {
            self->readFailed(ec, head);
            return;
        }
        if (head > kHeadLimit) {
            self->refuseOversize(false, head);
            return;
        }
        http::async_read(self->socket_, self->buffer_, self->requestParser_,
                         [self](const beast::error_code& bec, std::size_t) {
                             if (bec) {
                                 self->readFailed(bec, 0);
                                 return;
                             }
                             self->request_ = self->requestParser_.release();
                             self->process_request();
                         });
    });
}

void HttpConnection::readFailed(const beast::error_code& ec, std::size_t headRead) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        refuseOversize(false, headRead);
    } else if (ec == http::error::body_limit) {
        refuseOversize(true, 0);
    }
    // Anything else gets no answer: the deadline closes the connection.
}

void HttpConnection::check_deadline() {
    auto self = shared_from_this();
    // The error code is ignored because the clock decides. If the request is read after 0.2 s,
    // write_response() moves the expiry to 5.2 s; the first wait is cancelled by that, finds an
    // expiry in the future and leaves the socket open.
    deadline_.async_wait([self](const beast::error_code&) {
        // A wait that was already complete when the timer was re-armed arrives with
        // success: only a deadline that has really passed closes the socket.
        if (self->deadline_.expiry() <= std::chrono::steady_clock::now()) {
            beast::error_code ignored;
            self->socket_.close(ignored);
        }
    });
}

void HttpConnection::process_request() {
    // The route's handler runs to completion here, inside the loop's own thread, so timers and
    // other handlers of that loop wait until it returns.
    routeRequest();
    write_response();
}

void HttpConnection::write_response() {
    response_.content_length(response_.body().size());
    deadline_.expires_after(kWriteDeadline);
    check_deadline();
    auto self = shared_from_this();
    http::async_write(socket_, response_, [self](const beast::error_code& ec, std::size_t) {
        beast::error_code ignored;
        self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
        if (!ec && self->drainAfterWrite_) {
            self->drain();
        } else {
            self->deadline_.cancel();
        }
    });
}

void HttpConnection::refuseOversize(bool body, std::size_t headRead) {
    // The client may still be sending: up to as much again as the limit is read and
    // dropped (for a body with a length, only what it declared), so that its writes
    // complete and it reads the answer instead of a reset.
    const std::uint64_t limit = body ? kBodyLimit : kHeadLimit;
    std::uint64_t received = headRead + buffer_.size();
    std::uint64_t expected = 2 * limit;
    if (body) {
        received += requestParser_.get().body().size();
        if (const auto length = requestParser_.content_length()) expected = std::min(expected, *length);
    }
    drainLeft_ = expected > received ? expected - received : 0;
    drainAfterWrite_ = true;
    response_ = Response();
    response_.version(11);
    response_.keep_alive(false);
    if (body) {
        prepareBareError(413, "Payload too large");
    } else {
        prepareBareError(431, "Request header fields too large");
    }
    write_response();
}

void HttpConnection::drain() {
    deadline_.expires_after(kDrainDeadline);
    check_deadline();
    drainSome();
}

void HttpConnection::drainSome() {
    if (drainLeft_ == 0) {
        finish();
        return;
    }
    buffer_.consume(buffer_.size());
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(drainLeft_, kHeadLimit));
    auto self = shared_from_this();
    socket_.async_read_some(buffer_.prepare(size), [self](const beast::error_code& ec, std::size_t n) {
        self->drainLeft_ -= std::min<std::uint64_t>(n, self->drainLeft_);
        if (ec) {
            self->finish();
        } else {
            self->drainSome();
        }
    });
}

// The answer and the end of the stream went out before: closing loses nothing.
void HttpConnection::finish() {
    beast::error_code ignored;
    socket_.close(ignored);
    deadline_.cancel();
}

void HttpConnection::routeRequest() {
    response_ = Response();
    response_.version(request_.version());
    response_.keep_alive(false);
    try {
        if (!admitRequest()) return;
        const std::string target(request_.target());
        std::string routeText = target.empty() ? target : target.substr(1);
        switch (request_.method()) {
            case http::verb::options:
                processOptions();
                break;
            case http::verb::post:
                if (contains(routeText, "avConfig")) {
                    processConfig();
                } else if (contains(routeText, "start")) {
                    processStart();
                } else if (contains(routeText, "stop")) {
                    processStop();
                } else {
                    prepareBareError(404, kNoRoute);
                }
                break;
            case http::verb::get:
                if (contains(routeText, "streamInformations")) {
                    processGetStreamInformations(routeText);
                } else if (contains(routeText, "status")) {
                    processStatus(routeText);
                } else if (contains(routeText, "previews")) {
                    processPreviews(routeText);
                } else if (contains(routeText, "pluginInformation")) {
                    processPluginInformation();
                } else if (contains(routeText, "apiVersion")) {
                    processApiVersion();
                } else if (contains(routeText, "stats")) {
                    processStats();
                } else if (contains(routeText, "service/node_exporter")) {
                    processExporter(server_->NodeExporterPort());
                } else if (contains(routeText, "service/windows_exporter")) {
                    processExporter(server_->WindowsExporterPort());
                } else {
                    prepareBareError(404, kNoRoute);
                }
                break;
            default:
                prepareBareError(400, "Unknown request type");
                break;
        }
        return;
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Error: unknown exception while answering a request" << std::endl;
    }
    response_.body().consume(response_.body().size());
    prepareResponse(Error(500, "Internal server error"));
}

bool HttpConnection::admitRequest() {
    const auto hosts = request_.equal_range(http::field::host);
    const auto hostCount = std::distance(hosts.first, hosts.second);
    if (hostCount == 0) {
        // Beast gives the version as ten times the major plus the minor number, so 11 is HTTP/1.1,
        // where Host is required. A 1.0 request without Host goes on to the Origin check.
        if (request_.version() >= 11) {
            prepareBareError(400, "Host header missing");
            return false;
        }
    } else if (hostCount != 1 || !hostAllowed(hosts.first->value())) {
        // Also reached with several Host fields, even if each of them names a loopback host.
        prepareBareError(403, "Host not allowed");
        return false;
    }
    const auto origins = request_.equal_range(http::field::origin);
    // A request without Origin passes. With several, one foreign value that the server does not
    // list is enough to refuse; the list is consulted for foreign origins only.
    for (auto it = origins.first; it != origins.second; ++it) {
        const OriginKind kind = classifyOrigin(it->value());
        if (kind == OriginKind::kForeign && !server_->IsOriginListed(std::string(it->value()))) {
            prepareBareError(403, "Origin not allowed");
            return false;
        }
    }
    return true;
}

// What matters in this answer is the set of access-control fields from prepareResponse(), which a
// browser's preflight asks for.
void HttpConnection::processOptions() { prepareResponse(Error()); }

void HttpConnection::processConfig() {
    std::string body = beast::buffers_to_string(request_.body().data());
    OruConfig config;
    // One Error carries either the parser's refusal or the handler's result, so a body that fails
    // to parse is answered with the parser's own code and message.
    Error e = parser_.ParseTo(body, config);
    if (e.code == 200) e = server_->HandleConfigRequest(config);
    prepareResponse(e);
}

void HttpConnection::processStart() {
    std::string body = beast::buffers_to_string(request_.body().data());
    OruStreamInformationWithId stream;
    Error e = parser_.ParseTo(body, stream);
    if (e.code == 200) e = server_->HandleStartStreamRequest(stream);
    prepareResponse(e);
}

void HttpConnection::processStop() { prepareResponse(server_->HandleStopStreamsRequest()); }

void HttpConnection::processGetStreamInformations(std::string& routeText) {
    std::vector<OruStreamInformationWithPreview> list;
    // list is input and output: the parser fills it from the route text, the handler works on it,
    // and the result is serialized.
    Error e = parser_.ParseTo(routeText, list);
    if (e.code == 200) e = server_->HandleGetStreamInformationsRequest(list);
    prepareResponse(e);
    // For other codes prepareResponse() has already written the error document, and a second
    // document would make the body invalid JSON.
    if (e.code == 200) FillResponseBody(list);
}

void HttpConnection::processStatus(std::string& routeText) {
    std::vector<OruStatus> list;
    Error e = parser_.ParseTo(routeText, list);
    if (e.code == 200) e = server_->HandleStatusRequest(list);
    prepareResponse(e);
    if (e.code == 200) FillResponseBody(list);
}

void HttpConnection::processPreviews(std::string& routeText) {
    OruPreviewsInformation info;
    Error e = parser_.ParseTo(routeText, info);
    if (e.code == 200) e = server_->HandlePreviewsRequest(info);
    prepareResponse(e);
    if (e.code == 200) FillResponseBody(info.previews);
}

void HttpConnection::processPluginInformation() {
    OruPluginInformation info;
    const Error e = server_->HandlePluginInformationRequest(info);
    prepareResponse(e);
    if (e.code == 200) FillResponseBody(info);
}

void HttpConnection::processApiVersion() {
    std::string version;
    const Error e = server_->HandleApiVersionRequest(version);
    prepareResponse(e);
    if (e.code == 200) FillResponseBody(version);
}

void HttpConnection::processStats() {
    std::vector<OruPipelineStatistics> list;
    const Error e = server_->HandleStatisticsRequest(list);
    prepareResponse(e);
    if (e.code == 200) FillResponseBodyHtmlRefresh(list);
    // Has to follow prepareResponse(), which sets application/json.
    response_.set(http::field::content_type, "text/html");
}

void HttpConnection::processExporter(const std::string& port) {
    std::string text;
    const Error e = server_->HandleNodeExporterMetricsRequest(text, port);
    prepareResponse(e);
    appendBody(text);
    response_.set(http::field::content_type, "text/html");
}

// Takes a copy, so a corrected code shows in both the status line and the error document while the
// caller's own value stays as it was. For 200 the body is left empty for the caller to fill.
void HttpConnection::prepareResponse(Error e) {
    // Beast refuses codes above 999 and a status outside the HTTP range is no answer.
    if (e.code < 100 || e.code > 599) e.code = 500;
    response_.result(static_cast<unsigned>(e.code));
    response_.set(http::field::server, "Oru");
    response_.set(http::field::content_type, "application/json");
    response_.set(http::field::access_control_allow_origin, "*");
    response_.set(http::field::access_control_allow_credentials, "true");
    response_.set(http::field::access_control_allow_methods, "OPTIONS, GET, POST");
    response_.set(http::field::access_control_allow_headers, "Origin, Accept, Folder-Name, Content-Type");
    if (e.code != 200) formulateHttpResponseError(e);
}

void HttpConnection::prepareBareError(int code, const std::string& message) {
    response_.result(static_cast<unsigned>(code));
    response_.set(http::field::server, "Oru");
    response_.set(http::field::content_type, "application/json");
    Error e(code, message);
    formulateHttpResponseError(e);
}

void HttpConnection::formulateHttpResponseError(Error& e) {
    // Invalid UTF-8 in a message (parser texts quote the raw input) becomes U+FFFD.
    const std::string message = json(e.message).dump(-1, ' ', false, json::error_handler_t::replace);
    // The dumped message brings its own quotes and escapes, which is why none are written around
    // it, whereas the code is put in quotes here and so is sent as a string.
    appendBody("{\r\n\"error\": {\r\n \"code\":\"" + std::to_string(e.code) + "\",\r\n \"message\": " + message +
               "\r\n }\r\n}\r\n");
}

void HttpConnection::appendBody(const std::string& text) {
    auto out = beast::ostream(response_.body());
    out << text;
    // The stream commits its text to the body when flushed, so the body's size is right for a
    // later content_length().
    out.flush();
}

void HttpConnection::FillResponseBodyHtmlRefresh(const std::vector<OruPipelineStatistics>& value) {
    const std::string compact = parser_.ConvertToSerializedString(value);
    const std::string indented = escapeForHtml(json::parse(compact).dump(4));
    // The meta element makes the browser load the page again every 5 seconds.
    appendBody("<meta http-equiv=\"refresh\" content=\"5\" ><pre>" + indented + "</pre>");
}
