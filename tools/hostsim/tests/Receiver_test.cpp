// The SRT receiver process: ready once it listens, figures on SIGTERM, a clear refusal
// when it cannot listen, and no child left behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "ProcessFigures.h"
#include "ReceiverProcess.h"
#include "TestPorts.h"

namespace {

TEST(Receiver, ListensThenReportsFiguresWhenStopped) {
  // SRT runs over UDP, so the free port has to be a UDP one.
  const int port = oru::test::freeUdpPort();
  ASSERT_GT(port, 0);
  hostsim::ReceiverProcess receiver;
  std::string error;
  // The 60 seconds are only an upper limit; stop() is expected to end the process long before.
  ASSERT_TRUE(receiver.start(HOSTSIM_SIM_RECEIVER, port, 60, &error)) << error;
  EXPECT_TRUE(receiver.running());
  const auto figures = receiver.stop();
  ASSERT_TRUE(figures.is_object()) << receiver.diagnostics();
  // Nobody calls the listener, so the figures must be present but zero or empty.
  EXPECT_EQ(figures.at("videoFrames"), 0);
  EXPECT_EQ(figures.at("audioSamples"), 0);
  EXPECT_EQ(figures.at("connections"), 0);
  EXPECT_TRUE(figures.at("streamIds").empty());
  EXPECT_EQ(figures.at("error"), "");
  EXPECT_FALSE(receiver.running());
  // The stopped child must also have been waited for, or it would remain as a zombie.
  EXPECT_EQ(hostsim::zombieChildren(), 0);
}

TEST(Receiver, PortInUseEndsWithAClearMessage) {
  // A plain UDP socket is enough to occupy the port. The zero port in the address lets the system
  // choose one, and getsockname then tells which.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const int port = ntohs(addr.sin_port);

  hostsim::ReceiverProcess receiver;
  std::string error;
  EXPECT_FALSE(receiver.start(HOSTSIM_SIM_RECEIVER, port, 60, &error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
  EXPECT_FALSE(receiver.running());
  EXPECT_EQ(hostsim::zombieChildren(), 0);
  ::close(fd);
}

TEST(Receiver, BadArgumentsAreRefused) {
  hostsim::ReceiverProcess receiver;
  std::string error;
  // Port 0 lies outside the accepted range of 1 to 65535, so the program itself refuses it. The
  // second start fails earlier, as there is no program to run.
  EXPECT_FALSE(receiver.start(HOSTSIM_SIM_RECEIVER, 0, 1, &error));
  EXPECT_NE(error.find("invalid port"), std::string::npos) << error;
  EXPECT_FALSE(receiver.start("/nonexistent/sim_receiver", 5000, 1, &error));
  EXPECT_NE(error.find("cannot start /nonexistent/sim_receiver"), std::string::npos) << error;
  EXPECT_EQ(hostsim::zombieChildren(), 0);
}

}  // namespace
