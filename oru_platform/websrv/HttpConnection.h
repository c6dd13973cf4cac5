#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "common/Error.h"
#include "parser/JsonParser.h"
#include "parser/OruRecords.h"

class WebSrv;

// One accepted connection: reads one request, routes it to the server's dispatcher,
// writes the answer and closes. A deadline of 1 s from the accept bounds the read;
// the write gets 5 s of its own. A head or body over its limit is answered with 431 or
// 413 at once; what the client still sends is then read and dropped (for at most 1 s,
// up to the limit once more) so that the answer is not lost to a reset.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    using Request = boost::beast::http::request<boost::beast::http::dynamic_body>;
    using Response = boost::beast::http::response<boost::beast::http::dynamic_body>;

    // The request's head must fit the read buffer; its body the parser's default bound.
    static constexpr std::size_t kHeadLimit = 8192;
    static constexpr std::uint64_t kBodyLimit = 1024 * 1024;

    HttpConnection(WebSrv* server, boost::asio::ip::tcp::socket socket);

    void read_request();
    void check_deadline();
    void process_request();
    void write_response();
    // Fills the response from the request without any I/O.
    void routeRequest();

    Request& request() { return request_; }
    const Response& response() const { return response_; }

    void processOptions();
    void processConfig();
    void processStart();
    void processStop();
    void processGetStreamInformations(std::string& routeText);
    void processStatus(std::string& routeText);
    void processPreviews(std::string& routeText);
    void processPluginInformation();
    void processApiVersion();
    void processStats();
    // The metrics of the local exporter listening on `port`.
    void processExporter(const std::string& port);

    void prepareResponse(Error e);
    void formulateHttpResponseError(Error& e);
    // A record, a list of records or a text as the JSON body.
    template <typename Value>
    void FillResponseBody(const Value& value) {
        appendBody(parser_.ConvertToSerializedString(value));
    }
    void FillResponseBodyHtmlRefresh(const std::vector<OruPipelineStatistics>& value);

private:
    // Status, "Server", "Content-Type" and the error document, without the
    // access-control fields (unmatched routes, unknown methods, refused requests).
    void prepareBareError(int code, const std::string& message);
    // The loopback Host and Origin rule; false when the answer is already prepared.
    bool admitRequest();
    void appendBody(const std::string& text);
    // A read that ended without a request (`headRead` bytes of head taken by the parser):
    // limits exceeded are answered, the rest not.
    void readFailed(const boost::beast::error_code& ec, std::size_t headRead);
    // Answers a request whose head (431) or body (413) is over its limit, then drains.
    void refuseOversize(bool body, std::size_t headRead);
    void drain();
    void drainSome();
    void finish();

    WebSrv* server_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_{kHeadLimit};
    boost::beast::http::request_parser<boost::beast::http::dynamic_body> requestParser_;
    Request request_;
    Response response_;
    JsonParser parser_;
    boost::asio::steady_timer deadline_;
    bool drainAfterWrite_ = false;
    std::uint64_t drainLeft_ = 0;
};
