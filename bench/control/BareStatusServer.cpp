/*
 * Answers each HTTP request on a loopback port with one fixed body, whatever the request asks for.
 * The constructor binds, queues the first accept and only then starts the thread that runs the
 * context; from there each accept hands its socket to an Exchange and queues the next. The
 * destructor stops the context on that same thread and joins it, after which the answer count can
 * be read without a lock.
 */
#include "BareStatusServer.h"

#include <memory>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace orubench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// One connection: read one request, answer, shut the sending side down.
struct Exchange : std::enable_shared_from_this<Exchange> {
  // body and answered are references into the server, which must outlive the exchange.
  Exchange(tcp::socket s, const std::string& body, std::uint64_t& answered)
      : socket(std::move(s)), body(body), answered(answered) {}

  void run() {
    // The handlers hold this pointer, which keeps the socket and both messages alive until the
    // last one finishes; on a read error it is dropped and the socket closes.
    auto self = shared_from_this();
    http::async_read(socket, buffer, request, [self](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->response.version(self->request.version());
      self->response.keep_alive(false);
      self->response.result(http::status::ok);
      self->response.set(http::field::server, "Oru");
      self->response.set(http::field::content_type, "application/json");
      self->response.set(http::field::access_control_allow_origin, "*");
      self->response.set(http::field::access_control_allow_credentials, "true");
      self->response.set(http::field::access_control_allow_methods, "OPTIONS, GET, POST");
      self->response.set(http::field::access_control_allow_headers, "Origin, Accept, Folder-Name, Content-Type");
      self->response.body() = self->body;
      // Sets Content-Length from the body, so it must follow the body's assignment.
      self->response.prepare_payload();
      http::async_write(self->socket, self->response, [self](beast::error_code wec, std::size_t) {
        if (!wec) ++self->answered;
        beast::error_code ignored;
        self->socket.shutdown(tcp::socket::shutdown_send, ignored);
      });
    });
  }

  tcp::socket socket;
  const std::string& body;
  std::uint64_t& answered;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::response<http::string_body> response;
};

}  // namespace

BareStatusServer::BareStatusServer(std::string body) : body_(std::move(body)), acceptor_(context_) {
  // Port 0 lets the system choose a free port, read back below.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  acceptNext();
  thread_ = std::thread([this] { context_.run(); });
}

BareStatusServer::~BareStatusServer() {
  asio::post(context_, [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    context_.stop();
  });
  thread_.join();
}

void BareStatusServer::acceptNext() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    std::make_shared<Exchange>(std::move(socket), body_, answered_)->run();
    acceptNext();
  });
}

}  // namespace orubench
