#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace orubench {

// The least an HTTP/1.1 server on Boost.Beast does for one GET: accept on 127.0.0.1, read
// one request, answer 200 with a fixed body and the control server's header fields, close.
// One connection at a time on a thread of its own, like the control server; the figure it
// gives is the floor the control server is compared against.
class BareStatusServer {
 public:
  explicit BareStatusServer(std::string body);
  ~BareStatusServer();
  BareStatusServer(const BareStatusServer&) = delete;
  BareStatusServer& operator=(const BareStatusServer&) = delete;

  unsigned short port() const { return port_; }
  std::uint64_t answered() const { return answered_; }

 private:
  void acceptNext();

  std::string body_;
  boost::asio::io_context context_{1};
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::uint64_t answered_ = 0;  // written on the server thread, read after the join
  std::thread thread_;
};

}  // namespace orubench
