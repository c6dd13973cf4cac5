/*
 * Starts a loopback server for each case, sends it three requests over HTTP and compares the
 * answers and the fake callbacks' counters with the row. SetUp writes the preferences file the
 * case asks for, then builds, registers, initializes and starts the server, and waits until it has
 * a port. The six rows are crossed with "null" being listed or not, so twelve cases run, each with
 * its own home folder, counters and server. The three requests of a case share those counters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/Harness.h"

using namespace orutest;

namespace {

// Which browser origins reach the routes: every origin row is sent to the start route,
// the previews route and a preflight; a refusal is a 403 without access-control fields
// that runs no callback.
struct OriginRow {
    const char* name;
    const char* origin;  // nullptr: no Origin field
    bool passes;         // without any listed origin
    // Differs from passes in the "null" row alone: listing "null" admits that origin and leaves
    // the foreign one refused.
    bool passesWhenNullListed;
};

struct OriginCase {
    OriginRow row;
    bool nullListed;
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name instead of the
// struct's bytes.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.row.name << (c.nullListed ? "/nullListed" : ""); }

class OriginTable : public ::testing::TestWithParam<OriginCase> {
protected:
    void SetUp() override {
        home.makeFolder();
        std::ofstream file(home.folder() + "/AvidPreferences.json");
        file << (GetParam().nullListed ? R"({"allowedOrigins":["null"]})" : "{}");
        // Closing flushes the stream, so the file is complete before the server is constructed.
        file.close();
        // Port 0 lets the system choose a free port, so runs do not collide; the real number is
        // read from ListeningPort() later.
        server = std::make_unique<WebSrv>(WebSrv::PortMap{{"AvidMediaComposer", static_cast<OruDefaultPort>(0)}});
        ops.registerOn(*server);
        ASSERT_EQ(server->Initialize("127.0.0.1", "AvidMediaComposer"), 0);
        server->Start();
        ASSERT_TRUE(waitFor([&] { return server->ListeningPort() != 0; }, std::chrono::seconds(5)));
    }
    void TearDown() override {
        // Shutdown runs under a five-second bound, and the server is destroyed here while ops is
        // still alive.
        WithinOrAbort(std::chrono::seconds(5), [&] {
            server->Terminate();
            server.reset();
        }, "server shutdown");
    }

    TempHome home;
    FdCapture out{1};
    FakeOps ops;
    // Declared after ops so that it is destroyed first: the callbacks registered on the server
    // belong to ops.
    std::unique_ptr<WebSrv> server;
};

struct RouteCall {
    const char* name;
    http::verb verb;
    const char* target;
    const char* body;
    int op;  // the callback the route runs, -1 for none
};

TEST_P(OriginTable, PassOrRefusedBeforeAnyCallback) {
    const OriginCase& c = GetParam();
    const bool passes = c.nullListed ? c.row.passesWhenNullListed : c.row.passes;
    const std::vector<RouteCall> routes = {
        {"start", http::verb::post, "/start", R"({"roomId":"r","url":"srt://198.51.100.7:9000","windowId":4})",
         FakeOps::kStart},
        {"previews", http::verb::get, "/previews?windowId=4", "", FakeOps::kPreviews},
        {"preflight", http::verb::options, "/start", "", -1},
    };
    // A browser sends text/plain across origins without a preflight, so the start route has to
    // check Origin itself.
    std::vector<std::pair<std::string, std::string>> fields = {{"Content-Type", "text/plain"}};
    if (c.row.origin != nullptr) fields.emplace_back("Origin", c.row.origin);
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        // The counter runs on over the loop, so each route is judged by its difference: a passing
        // case goes 0, 1, 2 and stays at 2 for the preflight.
        const int before = ops.total();
        const HttpAnswer a = HttpCall(server->ListeningPort(), route.verb, route.target, route.body, fields);
        ASSERT_TRUE(a.ok) << a.error;
        if (passes) {
            EXPECT_EQ(a.response.result_int(), 200u) << a.response.body();
            EXPECT_EQ(a.header(http::field::access_control_allow_origin), "*");
            EXPECT_EQ(ops.total(), before + (route.op < 0 ? 0 : 1));
            if (route.op >= 0) {
                // An absolute 1 holds because no callback appears twice in routes.
                EXPECT_EQ(ops.calls[route.op], 1);
            }
        } else {
            EXPECT_EQ(a.response.result_int(), 403u);
            EXPECT_EQ(a.response.body(), errorDocument(403, "Origin not allowed"));
            EXPECT_FALSE(a.has(http::field::access_control_allow_origin));
            EXPECT_FALSE(a.has(http::field::access_control_allow_methods));
            EXPECT_EQ(ops.total(), before);
        }
    }
    // a refused row ran nothing at all; the start callback saw the destination as sent
    if (passes) {
        EXPECT_EQ(ops.lastStart.url, "srt://198.51.100.7:9000");
    } else {
        EXPECT_EQ(ops.total(), 0);
    }
}

const OriginRow kRows[] = {
    {"noOrigin", nullptr, true, true},
    {"loopbackHttp", "http://localhost:3000", true, true},
    {"null", "null", false, true},
    {"file", "file://", true, true},
    {"foreignHttps", "https://evil.example", false, false},
    {"applicationScheme", "app://velmora", true, true},
};

std::vector<OriginCase> allCases() {
    std::vector<OriginCase> cases;
    for (const bool listed : {false, true}) {
        for (const auto& row : kRows) cases.push_back({row, listed});
    }
    return cases;
}

// GoogleTest allows only letters, digits and underscores in these names and needs them unique,
// hence "_nullListed" here where PrintTo uses a slash.
INSTANTIATE_TEST_SUITE_P(Rows, OriginTable, ::testing::ValuesIn(allCases()), [](const auto& info) {
    return std::string(info.param.row.name) + (info.param.nullListed ? "_nullListed" : "");
});

}  // namespace
