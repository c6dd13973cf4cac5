/*
 * Runs an HTTP server on a thread of its own and hands accepted sockets to connection objects,
 * which call back into the Handle methods. Initialize must succeed before Start has any effect;
 * the thread then looks for a free port, records it and accepts until Terminate. Connections are
 * served one after another, because the next accept is posted only when the loop has run out of
 * work. Most Handle methods forward to a registered callback or answer 503 without one, while the
 * version and the exporter metrics are produced here.
 */
#include "websrv/WebSrv.h"

#include <iostream>
#include <functional>
#include <limits>

#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>

#include "parser/JsonParser.h"
#include "parser/PortPreference.h"
#include "websrv/HttpConnection.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

const unsigned kPortAttempts = 10;
// The HTTP library's default bound for an answer's body.
const std::uint64_t kExporterBodyLimit = 8 * 1024 * 1024;

WebSrv::PortMap defaultPortMap() {
    return {{"AdobePremierePro", OruDefaultPortAdobePremierePro},
            {"AdobeAfterEffects", OruDefaultPortAdobeAfterEffects},
            {"AvidMediaComposer", OruDefaultPortAvidMediaComposer}};
}

}  // namespace

WebSrv::WebSrv() : WebSrv(defaultPortMap()) {}

WebSrv::WebSrv(PortMap basePorts) : portMap_(std::move(basePorts)) {}

WebSrv::~WebSrv() {
    // A server destroyed without Terminate must not wait for ever on its thread.
    Terminate();
    Join();
}

int WebSrv::Initialize(const std::string& ip, const std::string& hostApplication) {
    // Tested here as well as in the other overload, so that a repeated call does not replace
    // hostApplication_ either.
    if (initialized_) return 0;
    hostApplication_ = hostApplication;
    const auto it = portMap_.find(hostApplication);
    // The fallback for an unlisted application is a built-in constant and not an entry of
    // portMap_, so it holds for a custom map too.
    const unsigned short base =
        it != portMap_.end() ? static_cast<unsigned short>(it->second) : static_cast<unsigned short>(OruDefaultPortAdobePremierePro);
    return Initialize(ip, base);
}

int WebSrv::Initialize(const std::string& ip, unsigned short port) {
    if (initialized_) return 0;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(ip, ec);
    if (ec) {
        std::cerr << "Failed to parse the IP address. Error code = " << ec.value() << ". Message: " << ec.message()
                  << std::endl;
        // Zero means success to the caller, so a failure is never reported as 0.
        return ec.value() != 0 ? ec.value() : 1;
    }
    address_ = address;
    port_ = port;
    initialized_ = true;
    // Qualified because WebSrv::Start() is a separate step: this starts the base class's worker,
    // that one the HTTP thread.
    ActiveObject::Start();
    return 0;
}

void WebSrv::Start() {
    // Join() leaves serverThread_ set, so a second Start() does nothing, even after the thread has
    // ended.
    if (!initialized_ || serverThread_) return;
    serverThread_ = std::make_unique<std::thread>([this] { run(); });
}

void WebSrv::Terminate() {
    // Set before stop(): the server thread leaves its loop because of stop() and then tests this
    // flag. In the other order it could go on to another accept.
    terminated_ = true;
    ioc_.stop();
}

void WebSrv::Join() {
    std::lock_guard<std::mutex> lock(joinLock_);
    // After one caller has joined, joinable() is false and a later caller passes through. The id
    // check keeps the server thread, for instance in a callback, from waiting for itself.
    if (serverThread_ && serverThread_->joinable() && serverThread_->get_id() != std::this_thread::get_id()) {
        serverThread_->join();
    }
}

// Returns the value after the increment, so asking for the count also changes it.
int WebSrv::GetCount() { return ++counter_; }

void WebSrv::SetExporterPorts(std::string node, std::string windows) {
    nodeExporterPort_ = std::move(node);
    windowsExporterPort_ = std::move(windows);
}

bool WebSrv::IsOriginListed(const std::string& origin) const {
    if (hostApplication_.empty()) return false;
    for (const auto& listed : oruReadAllowedOrigins(hostApplication_)) {
        // The whole origin has to match apart from letter case, so scheme and port count too. A
        // server initialized with a plain port has no application name and therefore lists
        // nothing.
        if (beast::iequals(listed, origin)) return true;
    }
    return false;
}

// Tries up to ten consecutive ports, for example 8000 to 8009, and serves on the first that can be
// bound. If none can, the thread ends and listeningPort_ is left untouched.
void WebSrv::run() {
    for (unsigned i = 0; i < kPortAttempts; ++i) {
        const unsigned p = static_cast<unsigned>(port_) + i;
        // p is wider than a port number, so it can pass the limit instead of wrapping to 0: a base
        // of 65530 tries up to 65535 and stops at 65536.
        if (p > std::numeric_limits<unsigned short>::max()) break;
        tcp::acceptor acceptor(ioc_);
        tcp::socket socket(ioc_);
        boost::system::error_code ignored;
        try {
            const tcp::endpoint endpoint(address_, static_cast<unsigned short>(p));
            acceptor.open(endpoint.protocol());
            acceptor.set_option(asio::socket_base::reuse_address(true));
            acceptor.bind(endpoint);
            acceptor.listen(asio::socket_base::max_listen_connections);
        } catch (const boost::system::system_error& e) {
            if (e.code() == asio::error::address_in_use) {
                std::cout << "Port " << p << " is already in use. Trying another port." << std::endl;
            } else {
                std::cerr << "Error: " << e.what() << std::endl;
            }
            // Any failure, not just a port in use, leads to the next port with a fresh acceptor.
            acceptor.close(ignored);
            continue;
        }
        // Read back from the socket because a base port of 0 lets the system choose one.
        const unsigned short actual = acceptor.local_endpoint(ignored).port();
        if (!hostApplication_.empty()) JsonParser().writePortPreference(hostApplication_, actual);
        std::cout << "Port " << actual << " is used." << std::endl;
        // Set after listen(), so a thread that sees this value can already connect.
        listeningPort_ = actual;
        serve(acceptor, socket);
        acceptor.close(ignored);
        socket.close(ignored);
        return;
    }
}

void WebSrv::serve(tcp::acceptor& acceptor, tcp::socket& socket) {
    while (!terminated_) {
        // The accept has to be posted before the loop runs, since run() returns at once when it
        // has no work.
        httpServer(acceptor, socket);
        runLoop();
        // run() leaves the context stopped once its work is done, and without a restart the next
        // run() would return immediately.
        ioc_.restart();
    }
}

void WebSrv::runLoop() {
    // Routes answer their own failures; this only keeps the thread (and the port)
    // alive should anything still escape a handler.
    for (;;) {
        try {
            // Returns when no work is left or after stop(). An exception does not stop the
            // context, so calling run() again carries on with the remaining handlers.
            ioc_.run();
            return;
        } catch (const std::exception& e) {
            std::cerr << "Error: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "Error: unknown exception while serving" << std::endl;
        }
    }
}

void WebSrv::httpServer(tcp::acceptor& acceptor, tcp::socket& socket) {
    // socket belongs to run() and outlives the operation. After the move below, Asio leaves it as
    // if newly constructed, so the next accept can use it again.
    acceptor.async_accept(socket, [this, &socket](const boost::system::error_code& ec) {
        if (!ec) {
            // The local pointer ends with this handler; the pending read and the deadline's wait
            // keep the connection alive from then on.
            auto connection = std::make_shared<HttpConnection>(this, std::move(socket));
            connection->read_request();
            connection->check_deadline();
            return;
        }
        if (ec == asio::error::operation_aborted) return;
        // Out of descriptors and the like: wait before accepting again.
        auto pause = std::make_shared<asio::steady_timer>(ioc_, std::chrono::milliseconds(100));
        // The handler does nothing but own the timer. The pending wait counts as work, so
        // runLoop() returns 100 ms later and serve() accepts again only then.
        pause->async_wait([pause](const boost::system::error_code&) {});
    });
}

Error WebSrv::HandleConfigRequest(OruConfig& config) {
    if (!configCB_) return Error(503, "Operation 'Set config' has not been registered");
    return configCB_(config);
}

Error WebSrv::HandleGetStreamInformationsRequest(std::vector<OruStreamInformationWithPreview>& list) {
    if (!streamInformationsCB_) return Error(503, "Operation 'Get Stream Informations' has not been registered");
    return streamInformationsCB_(list);
}

Error WebSrv::HandleStartStreamRequest(OruStreamInformationWithId& stream) {
    if (!startCB_) return Error(503, "Operation 'Start stream' has not been registered");
    return startCB_(stream);
}

Error WebSrv::HandleStopStreamsRequest() {
    if (!stopCB_) return Error(503, "Operation 'Stop stream' has not been registered");
    return stopCB_();
}

Error WebSrv::HandleStatusRequest(std::vector<OruStatus>& list) {
    if (!statusCB_) return Error(503, "Operation 'Get statuses' has not been registered");
    return statusCB_(list);
}

Error WebSrv::HandlePreviewsRequest(OruPreviewsInformation& info) {
    if (!previewsCB_) return Error(503, "Operation 'Get Previews' has not been registered");
    return previewsCB_(info);
}

Error WebSrv::HandlePluginInformationRequest(OruPluginInformation& info) {
    if (!pluginInformationCB_) return Error(503, "Operation 'Get plugin Information' has not been registered");
    return pluginInformationCB_(info);
}

Error WebSrv::HandleStatisticsRequest(std::vector<OruPipelineStatistics>& list) {
    if (!statisticsCB_) return Error(503, "Operation 'Get statistics' has not been registered");
    return statisticsCB_(list);
}

Error WebSrv::HandleApiVersionRequest(std::string& out) {
    // Gives "1.3.0". No callback is involved, so this route works with nothing registered.
    out = std::to_string(1) + "." + std::to_string(3) + "." + std::to_string(0);
    return Error(200, "");
}

// Fetches the metrics page from a local exporter and blocks the caller meanwhile. The result is
// 200 in every case; a refused connection, a timeout or an oversized answer shows as an empty out.
Error WebSrv::HandleNodeExporterMetricsRequest(std::string& out, std::string port) {
    out.clear();
    try {
        // A private loop bounds the fetch: the server's own loop would also run the
        // pending connection's deadline.
        asio::io_context context(1);
        tcp::resolver resolver(context);
        beast::tcp_stream stream(context);
        beast::flat_buffer buffer;
        http::request<http::empty_body> request{http::verb::get, "/metrics", 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::user_agent, BOOST_BEAST_VERSION_STRING);
        http::response_parser<http::string_body> response;
        response.body_limit(kExporterBodyLimit);
        // Becomes true only when the answer is complete, so errors and the timeout need no
        // separate report.
        bool done = false;

        // Read piece by piece so the body bound holds however the answer is framed.
        std::function<void()> readMore = [&] {
            http::async_read_some(stream, buffer, response, [&](const boost::system::error_code& rec, std::size_t) {
                if (rec || response.get().body().size() > kExporterBodyLimit) return;
                if (response.is_done()) {
                    done = true;
                    return;
                }
                // Does not nest on the stack: async_read_some returns at once and its handler is
                // run later by the context.
                readMore();
            });
        };
        // The numeric flags rule out any name lookup. A port that is not a number makes resolve()
        // throw, which ends in the catch below.
        const auto endpoints = resolver.resolve("127.0.0.1", port, tcp::resolver::numeric_host | tcp::resolver::numeric_service);
        stream.async_connect(endpoints, [&](const boost::system::error_code& ec, const tcp::endpoint&) {
            if (ec) return;
            http::async_write(stream, request, [&](const boost::system::error_code& wec, std::size_t) {
                if (wec) return;
                http::async_read_header(stream, buffer, response, [&](const boost::system::error_code& hec, std::size_t) {
                    if (hec) return;
                    const auto length = response.content_length();
                    // An announced length above 8 MiB is refused before more of the body is read.
                    if (length && *length > kExporterBodyLimit) return;
                    if (response.is_done()) {
                        done = true;
                        return;
                    }
                    readMore();
                });
            });
        });
        // The handlers above capture locals by reference, which works because they run only inside
        // this call. It returns when no work is left or when the timeout has passed.
        context.run_for(exporterTimeout_);
        if (!done) return Error(200, "");
        boost::system::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        // not_connected is accepted because the peer may close first, after a complete answer.
        if (ec && ec != boost::system::errc::not_connected) return Error(200, "");
        out = response.get().body();
    } catch (const std::exception&) {
        out.clear();
    }
    return Error(200, "");
}
