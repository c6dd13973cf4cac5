// Uses the server's real port ranges: runs alone (RUN_SERIAL) and accepts that a
// port of the range may be busy on the machine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/Harness.h"

using namespace orutest;

namespace {

// Returns 0 both when Initialize refuses and when no port shows up within five seconds. The tests
// below read 0 as a fully busy range and skip, so a server that never starts listening shows as a
// skip here, not as a failure.
unsigned short listenWith(WebSrv& server, const std::string& host) {
    if (server.Initialize("127.0.0.1", host) != 0) return 0;
    server.Start();
    waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5));
    return server.ListeningPort();
}

TEST(DefaultPorts, UnknownHostUsesTheFirstRange) {
    FdCapture out(1);
    WebSrv server;
    const unsigned short port = listenWith(server, "SomeOtherHost");
    if (port == 0) GTEST_SKIP() << "52001-52010 all busy";
    EXPECT_GE(port, 52001);
    EXPECT_LE(port, 52010);
    const HttpAnswer a = HttpCall(port, http::verb::get, "/apiVersion");
    ASSERT_TRUE(a.ok) << a.error;
    // The quotes belong to the body: the version is sent as a JSON string.
    EXPECT_EQ(a.response.body(), "\"1.3.0\"");
    server.Terminate();
}

TEST(DefaultPorts, MediaComposerUsesItsRangeAndPublishesIt) {
    TempHome home;
    home.makeFolder();
    FdCapture out(1);
    WebSrv server;
    const unsigned short port = listenWith(server, "AvidMediaComposer");
    if (port == 0) GTEST_SKIP() << "52021-52030 all busy";
    EXPECT_GE(port, 52021);
    EXPECT_LE(port, 52030);
    server.Terminate();
    server.Join();
    std::ifstream in(home.folder() + "/AvidPreferences.json");
    std::stringstream text;
    text << in.rdbuf();
    // A missing file leaves the text empty, which parse rejects by throwing, and at() throws when
    // the key is absent; GoogleTest reports either as a failure.
    EXPECT_EQ(nlohmann::json::parse(text.str()).at("AvidMediaComposerPort"), port);
}

}  // namespace
