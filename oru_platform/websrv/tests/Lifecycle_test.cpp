/*
 * Runs the server on real sockets and checks how long it holds a connection, how it stops, what it
 * relays from an exporter, which port it picks and which origins it admits. The fixture tests
 * share a running server, its port and the fake callbacks in ops. The later tests build their own
 * WebSrv and go through Initialize, Start, a wait for ListeningPort, Terminate and Join in that
 * order. Because connections are served one at a time, a further call to /apiVersion shows that
 * the previous connection has been let go.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/beast/version.hpp>
#include <nlohmann/json.hpp>

#include "InstrumentedBuild.h"
#include "parser/PortPreference.h"
#include "support/Harness.h"

using namespace orutest;
using nlohmann::json;

namespace {

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    // Moves on by one character after a match, so overlapping matches count: "aa" is found twice
    // in "aaa".
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, on which json::parse throws and the
    // calling test fails.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Connections the server on 127.0.0.1:`port` has accepted and not closed, read from the
// kernel's socket table: its established connections less those still waiting in the
// listening socket's accept queue.
int acceptedConnections(unsigned short port) {
    // Linux only, and IPv4 only. Both ends of a loopback connection have a row here; comparing the
    // local port alone leaves out the client's end.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // heading
    int established = 0;
    int waiting = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        // Addresses look like "0100007F:1F90": the last four characters are the port in
        // hexadecimal, here 8080. The size test keeps substr from starting before the string.
        if (local.size() < 5 || std::stoul(local.substr(local.size() - 4), nullptr, 16) != port) continue;
        // 01 is an established connection, 0A a listening socket. The kernel completes the
        // handshake before the server accepts, so waiting clients are also in state 01.
        if (state == "01") ++established;
        // A listening socket's receive queue is the length of its accept queue.
        if (state == "0A") waiting += static_cast<int>(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    // With one client being served and one in the backlog this is 2 - 1 = 1.
    return established - waiting;
}

// --- deadlines -------------------------------------------------------------------------

class Deadline : public ServerFixture {};

TEST_F(Deadline, SilentClientIsClosedAfterOneSecondAndHoldsTheServerMeanwhile) {
    // Sends nothing and blocks until the connection ends, so it needs a thread of its own.
    auto first = std::async(std::launch::async, [&] { return RawCall(port, ""); });
    // The second connects once the server holds the first.
    ASSERT_TRUE(waitFor([&] { return acceptedConnections(port) == 1; }, std::chrono::seconds(5)));
    // Taken once the first client is already held, so part of its second may have passed. That is
    // why the second client's wait is only required to reach 600 ms, not 800.
    const auto start = Clock::now();
    const HttpAnswer second = HttpCall(port, http::verb::get, "/apiVersion");
    const auto secondDone = Clock::now();
    const RawAnswer silent = first.get();
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(silent.bytes, "");
    // The server has to end the connection; a timeout would mean that the client gave up by
    // itself.
    EXPECT_NE(silent.close, RawAnswer::Close::kTimeout);
    EXPECT_GE(silent.elapsed.count(), 800);
    EXPECT_LE(silent.elapsed.count(), 3000);
    // the second connection waited in the backlog until the first was cut
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(secondDone - start).count(), 600);
}

struct UnreadableRow {
    const char* name;
    std::string bytes;
    std::chrono::milliseconds delay;  // between two halves of the bytes (0: at once)
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const UnreadableRow& r, std::ostream* os) { *os << r.name; }

class Unreadable : public ServerFixture, public ::testing::WithParamInterface<UnreadableRow> {};

TEST_P(Unreadable, NoAnswerClosedByTheDeadlineThenTheNextIsServed) {
    const auto& row = GetParam();
    const RawAnswer raw = RawCall(port, row.bytes);
    EXPECT_EQ(raw.bytes, "");
    EXPECT_NE(raw.close, RawAnswer::Close::kTimeout);
    // The lower bound matters as much as the upper: bytes that cannot become a request are not cut
    // off at once but held until the deadline of 1 s.
    EXPECT_GE(raw.elapsed.count(), 800);
    EXPECT_LE(raw.elapsed.count(), 3000);
    // No callback may have run for any of these rows.
    EXPECT_EQ(ops.total(), 0);
    const HttpAnswer next = HttpCall(port, http::verb::get, "/apiVersion");
    ASSERT_TRUE(next.ok) << next.error;
    // The version is a JSON string, so its quotes are part of the body.
    EXPECT_EQ(next.response.body(), "\"1.3.0\"");
}

// Put into rows whose head is otherwise complete, so that a lack of Host is not what decides them.
const std::string kHost = "Host: 127.0.0.1\r\n";

// Each name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores. The byte row gives its length, 11, because it holds zero bytes: built from the
// plain literal, the string would end after three. The last row states its body's length in two
// conflicting ways.
INSTANTIATE_TEST_SUITE_P(
    Rows, Unreadable,
    ::testing::Values(
        UnreadableRow{"partialHead", "GET /status HTTP/1.1\r\nHo", {}},
        UnreadableRow{"tlsClientHello", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11), {}},
        UnreadableRow{"http2Preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", {}},
        UnreadableRow{"http00", "GET /status HTTP/0.0\r\n" + kHost + "\r\n", {}},
        UnreadableRow{"noVersion", "GET /status\r\n\r\n", {}},
        UnreadableRow{"lengthAndChunked",
                      "POST /stop HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Deadline, ClientSendingOneBytePerTenthOfASecondIsCut) {
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // 45 bytes at one per 100 ms would take about 4.5 s, so a deadline of 1 s falls after some ten
    // of them. The deadline counts from the accept; bytes that keep arriving must not extend it.
    const std::string request = "GET /apiVersion HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto start = Clock::now();
    beast::error_code ec;
    for (const char c : request) {
        asio::write(socket, asio::buffer(&c, 1), ec);
        // A write fails only some time after the server has closed, since the first bytes sent
        // after that are still taken by the local kernel. The 3 s limit below ends the loop if no
        // write fails.
        if (ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (Clock::now() - start > std::chrono::seconds(3)) break;
    }
    std::string got;
    char buffer[256];
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
        got.append(buffer, n);
        // End of stream and reset both end the loop; either is a valid way to be cut, as long as
        // no byte came before it.
        if (ec) break;
    }
    EXPECT_EQ(got, "");
    EXPECT_LE(Clock::now() - start, std::chrono::seconds(4));
}

TEST_F(Deadline, SlowRouteAndSlowReaderStillGetTheWholeAnswer) {
    ops.mode = FakeOps::Mode::kSleep;
    // Longer than the 1 s allowed for reading. The answer arrives only if that deadline no longer
    // applies while the callback runs and the write has a time limit of its own.
    ops.sleep = std::chrono::milliseconds(1300);
    ops.previewImageBytes = 8 * 1024 * 1024;
    // The server's own deadlines bound the call; the client's limit only guards against a hang.
    const RawAnswer raw = RawCall(port, "GET /previews?windowId=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                  std::chrono::milliseconds(300), 4096, std::chrono::milliseconds(30000));
    const auto response = raw.parse();
    ASSERT_TRUE(response) << raw.bytes.size();
    EXPECT_EQ(response->result_int(), 200u);
    EXPECT_GT(response->body().size(), 8u * 1024u * 1024u);
    // The exact length shows that the image came through whole; the body's size alone would not,
    // as it also counts the surrounding JSON.
    EXPECT_EQ(json::parse(response->body()).at(0).at("image").get<std::string>().size(), 8u * 1024u * 1024u);
}

TEST_F(Deadline, ClientThatNeverReadsIsCutAfterFiveSecondsAndTheNextIsServed) {
    ops.previewImageBytes = 8 * 1024 * 1024;
    asio::io_context context;
    tcp::socket socket(context);
    socket.open(tcp::v4());
    // Set before connecting, because the receive window is negotiated in the handshake. With so
    // small a buffer the kernel cannot take in 8 MiB, and the server's write stays pending.
    socket.set_option(asio::socket_base::receive_buffer_size(4096));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(socket, asio::buffer(std::string("GET /previews?windowId=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    const auto start = Clock::now();
    // Only when the callback has been reached is it certain that the server holds this client and
    // that the next call has to queue behind it.
    ASSERT_TRUE(waitFor([&] { return ops.calls[FakeOps::kPreviews] == 1; }, std::chrono::seconds(5)));
    // Blocks until the first connection is cut, so the time it takes measures the 5 s write limit.
    const HttpAnswer next = HttpCall(port, http::verb::get, "/apiVersion");
    const auto waited = Clock::now() - start;
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    // the answer is built before its 5 s start; an instrumented build builds it slowly
    EXPECT_LE(waited, orutest::boundForBuild(std::chrono::milliseconds(9000), std::chrono::milliseconds(15000)));
}

TEST_F(Deadline, ManyParallelClientsAreServedInTurn) {
    std::vector<std::future<HttpAnswer>> calls;
    for (int i = 0; i < 200; ++i) {
        // i is captured by value, as the loop changes it while the threads are starting.
        calls.push_back(std::async(std::launch::async, [&, i] {
            return HttpCall(port, http::verb::get, "/status?windowId=" + std::to_string(i));
        }));
    }
    int ok = 0;
    for (auto& c : calls) {
        const HttpAnswer a = c.get();
        if (a.ok && a.response.result_int() == 200) ++ok;
    }
    // While one client is served the others wait in the listen backlog; none may be dropped there.
    // The callback count then shows that no request was handled twice either.
    EXPECT_EQ(ok, 200);
    EXPECT_EQ(ops.calls[FakeOps::kStatus], 200);
}

// --- termination -----------------------------------------------------------------------

TEST_F(Deadline, TerminateDuringABlockedCallbackReturnsAndTheServerEnds) {
    // The callback holds the server thread until ops.release is opened.
    ops.mode = FakeOps::Mode::kBlock;
    auto call = std::async(std::launch::async, [&] { return HttpCall(port, http::verb::post, "/stop"); });
    // Makes sure that Terminate is called in the middle of the callback and not before it.
    ASSERT_TRUE(ops.entered.waitFor(std::chrono::seconds(5)));
    const auto start = Clock::now();
    server->Terminate();
    // Terminate must return while the callback is still blocked, so it cannot be waiting for the
    // server thread.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // Has to come before the destruction below: a thread stuck in the callback could not end.
    ops.release.open();
    // A refused connection shows that the listening socket is closed. Each probe gives up after
    // 200 ms, so one that still lands in the backlog does not use up the 2 s.
    EXPECT_TRUE(waitFor(
        [&] { return RawCall(port, "", std::chrono::milliseconds(0), 0, std::chrono::milliseconds(200)).close == RawAnswer::Close::kConnectFailed; },
        std::chrono::milliseconds(2000)));
    WithinOrAbort(std::chrono::seconds(5), [&] { server.reset(); }, "destruction after terminate");
    // Waits for the client's thread. Its result is not judged, as termination may or may not let
    // the answer out.
    call.get();
}

// --- exporter relay --------------------------------------------------------------------

TEST_F(Deadline, ExporterTextIsRelayedWithTheRequestItExpects) {
    FakeExporter exporter(FakeExporter::Mode::kAnswer, 200, "node_load1 0.5\n");
    // The first port belongs to /service/node_exporter, the second to /service/windows_exporter;
    // each test points the route it does not use at port 1.
    server->SetExporterPorts(exporter.port(), "1");
    const HttpAnswer a = HttpCall(port, http::verb::get, "/service/node_exporter");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), 200u);
    EXPECT_EQ(a.response.body(), "node_load1 0.5\n");
    EXPECT_EQ(a.header(http::field::content_type), "text/html");
    // These three lines check the request the server itself sent, as the fake exporter received
    // it. Host carries no port.
    EXPECT_EQ(exporter.requestLine(), "GET /metrics HTTP/1.1");
    EXPECT_EQ(exporter.host(), "127.0.0.1");
    EXPECT_EQ(exporter.userAgent(), BOOST_BEAST_VERSION_STRING);
}

// status and bodySize describe what the exporter sends, not what the client gets; relayed tells
// whether that body is passed on.
struct ExporterRow {
    const char* name;
    FakeExporter::Mode mode;
    unsigned status;
    std::size_t bodySize;
    bool relayed;
};

void PrintTo(const ExporterRow& r, std::ostream* os) { *os << r.name; }

class Exporter : public ServerFixture, public ::testing::WithParamInterface<ExporterRow> {};

// The route answers 200 whatever the exporter does: a body that was fetched is passed on even with
// a 404, and a failed fetch gives an empty one.
TEST_P(Exporter, AlwaysAnswers200WithinTheBound) {
    const auto& row = GetParam();
    FakeExporter exporter(row.mode, row.status, std::string(row.bodySize, 'm'));
    server->SetExporterPorts("1", exporter.port());
    const auto start = Clock::now();
    const HttpAnswer a = HttpCall(port, http::verb::get, "/service/windows_exporter");
    ASSERT_TRUE(a.ok) << a.error;
    // Leaves room above the default fetch limit of 2000 ms, which is what ends the stalling row.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(a.response.result_int(), 200u);
    EXPECT_EQ(a.response.body().size(), row.relayed ? row.bodySize : 0u);
    const HttpAnswer next = HttpCall(port, http::verb::get, "/apiVersion");
    EXPECT_TRUE(next.ok) << next.error;
}

// The last row sends 9u << 20 = 9437184 bytes. An exporter text of that size is dropped whole, not
// cut to the limit.
INSTANTIATE_TEST_SUITE_P(Rows, Exporter,
                         ::testing::Values(ExporterRow{"notFoundWithBody", FakeExporter::Mode::kAnswer, 404, 10, true},
                                           ExporterRow{"closes", FakeExporter::Mode::kClose, 200, 10, false},
                                           ExporterRow{"stalls", FakeExporter::Mode::kStall, 200, 10, false},
                                           ExporterRow{"over8MiB", FakeExporter::Mode::kAnswer, 200, 9u << 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- addresses, ports, preference file ----------------------------------------------------

TEST(WebSrvInitialize, BadAddressThenAGoodOne) {
    // "localhost" is refused too: the text must be a numeric address, and no name is resolved. The
    // last one fails because 256 does not fit an octet.
    for (const char* bad : {"not an address", "localhost", "127.0.0.256"}) {
        WebSrv server;
        FdCapture err(2);
        EXPECT_EQ(server.Initialize(bad, static_cast<unsigned short>(0)), 22);
        EXPECT_EQ(err.text(), "Failed to parse the IP address. Error code = 22. Message: Invalid argument\n");
        EXPECT_FALSE(server.IsRunning());
    }
    // A failed Initialize leaves the server uninitialized, so the same object can be given a good
    // address afterwards.
    WebSrv server;
    {
        FdCapture err(2);
        EXPECT_EQ(server.Initialize("bad", static_cast<unsigned short>(0)), 22);
    }
    server.Start();  // after a failed Initialize: nothing
    EXPECT_EQ(server.ListeningPort(), 0);
    FdCapture out(1);
    ASSERT_EQ(server.Initialize("::1", static_cast<unsigned short>(0)), 0);
    // Once initialized, the server returns 0 without judging the new address.
    EXPECT_EQ(server.Initialize("bad", static_cast<unsigned short>(0)), 0);  // already initialized
    server.Start();
    // The second Start must not open another port; the single " is used." below proves it.
    server.Start();
    ASSERT_TRUE(waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5)));
    server.Terminate();
    server.Join();
    // Read after Join, when the server thread can no longer print. ListeningPort keeps its value
    // after the server has ended, so it can still be compared.
    const std::string text = out.text();
    EXPECT_EQ(countOf(text, " is used."), 1) << text;
    EXPECT_EQ(text, "Port " + std::to_string(server.ListeningPort()) + " is used.\n");
}

TEST(WebSrvPorts, TakenPortsAreSkippedAndTheFileHoldsTheChosenOne) {
    // Holds three ports in a row with a free one after them; a base of 0 means that no such run
    // was found.
    HeldPorts held(3, 1);
    if (held.base() == 0) GTEST_SKIP() << "no four free ports in a row";
    TempHome home;
    home.makeFolder();
    FdCapture out(1);
    WebSrv server(WebSrv::PortMap{{"AvidMediaComposer", static_cast<OruDefaultPort>(held.base())}});
    ASSERT_EQ(server.Initialize("127.0.0.1", "AvidMediaComposer"), 0);
    server.Start();
    ASSERT_TRUE(waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5)));
    // With a base of 20000, ports 20000 to 20002 are taken and 20003 is expected.
    const unsigned expected = held.base() + 3u;
    EXPECT_EQ(server.ListeningPort(), expected);
    server.Terminate();
    server.Join();
    const std::string text = out.text();
    const std::string b = std::to_string(held.base());
    // The order counts as well: the preference file is written before the port is announced.
    EXPECT_EQ(text, "Port " + b + " is already in use. Trying another port.\n" + "Port " +
                        std::to_string(held.base() + 1) + " is already in use. Trying another port.\n" + "Port " +
                        std::to_string(held.base() + 2) + " is already in use. Trying another port.\n" +
                        "JSON data has been updated or created.\n" + "Port " + std::to_string(expected) + " is used.\n");
    // The whole document is compared, so a new file must hold the port and nothing else.
    EXPECT_EQ(json::parse(readFile(home.folder() + "/AvidPreferences.json")),
              json({{"AvidMediaComposerPort", expected}}));
}

TEST(WebSrvPorts, AllTenTakenEndsTheThreadAndShutsDownCleanly) {
    HeldPorts held(10);
    if (held.base() == 0) GTEST_SKIP() << "no ten free ports in a row";
    FdCapture out(1);
    // Join is called without Terminate, so it returns only if the thread ends by itself after the
    // tenth port; the time limit turns a hang into an abort. An ASSERT in here leaves only the
    // lambda, and the checks after it still run.
    WithinOrAbort(std::chrono::seconds(5), [&] {
        WebSrv server;
        ASSERT_EQ(server.Initialize("127.0.0.1", held.base()), 0);
        server.Start();
        server.Join();
        EXPECT_EQ(server.ListeningPort(), 0);
        server.Terminate();
    }, "ten taken ports");
    const std::string text = out.text();
    // Ten messages for base to base + 9 show that no eleventh port is tried.
    EXPECT_EQ(countOf(text, "is already in use. Trying another port.\n"), 10) << text;
    EXPECT_EQ(countOf(text, " is used."), 0);
}

TEST(WebSrvPorts, OtherOpeningErrorsGoToStandardErrorAndTheNextPort) {
    // A documentation address (RFC 5737) that no interface of the machine holds.
    FdCapture err(2);
    FdCapture out(1);
    WithinOrAbort(std::chrono::seconds(5), [&] {
        WebSrv server;
        // Initialize accepts any well-formed address; that it cannot be used shows only at the
        // bind, on the server thread.
        ASSERT_EQ(server.Initialize("192.0.2.1", static_cast<unsigned short>(40000)), 0);
        server.Start();
        server.Join();
        EXPECT_EQ(server.ListeningPort(), 0);
    }, "unavailable address");
    EXPECT_EQ(out.text(), "");
    const std::string text = err.text();
    // An error other than a port in use does not end the search: 40000 to 40009 are each tried and
    // each reported.
    EXPECT_EQ(countOf(text, "Error: bind: Cannot assign requested address"), 10) << text;
}

TEST(WebSrvPorts, SearchStopsAtTheLastPort) {
    // Declared before the acceptors, so that it is destroyed after them.
    asio::io_context context;
    std::vector<std::unique_ptr<tcp::acceptor>> held;
    // Ten ports from 65534 would run past 65535, and a 16-bit port would wrap to 0, which binds to
    // any free port. The search has to end after two.
    for (unsigned short p : {65534, 65535}) {
        auto a = std::make_unique<tcp::acceptor>(context);
        beast::error_code ec;
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), p);
        // Each step runs only if the one before it succeeded, so ec keeps the first error. A port
        // held by another program skips the test.
        a->open(endpoint.protocol(), ec);
        if (!ec) a->bind(endpoint, ec);
        if (!ec) a->listen(16, ec);
        if (ec) GTEST_SKIP() << "port " << p << " is busy";
        held.push_back(std::move(a));
    }
    FdCapture out(1);
    WebSrv server;
    ASSERT_EQ(server.Initialize("127.0.0.1", static_cast<unsigned short>(65534)), 0);
    server.Start();
    server.Join();
    const std::string text = out.text();
    EXPECT_EQ(text,
              "Port 65534 is already in use. Trying another port.\nPort 65535 is already in use. Trying another port.\n");
}

TEST(WebSrvPorts, PortZeroPublishesTheRealPort) {
    TempHome home;
    home.makeFolder();
    FdCapture out(1);
    // Port 0 lets the kernel choose. The message, the file and ListeningPort must then all give
    // the chosen number instead of 0.
    WebSrv server(WebSrv::PortMap{{"AvidMediaComposer", static_cast<OruDefaultPort>(0)}});
    ASSERT_EQ(server.Initialize("127.0.0.1", "AvidMediaComposer"), 0);
    server.Start();
    ASSERT_TRUE(waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5)));
    server.Terminate();
    server.Join();
    const std::string text = out.text();
    EXPECT_NE(text.find("Port " + std::to_string(server.ListeningPort()) + " is used.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Port 0 "), std::string::npos);
    EXPECT_EQ(json::parse(readFile(home.folder() + "/AvidPreferences.json")).at("AvidMediaComposerPort"),
              server.ListeningPort());
}

TEST(WebSrvPorts, AcceptErrorsDoNotSpinTheServerThread) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own, which this test exhausts";
#endif
    // In a child with few descriptors: clients exhaust them, accept fails with EMFILE.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it does not return into googletest or run
    // the parent's exit handlers. Codes 2 to 4 mean that the setup failed, 1 that too much
    // processor time was used.
    if (child == 0) {
        WebSrv server;
        if (server.Initialize("127.0.0.1", static_cast<unsigned short>(0)) != 0) ::_exit(2);
        server.Start();
        if (!waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5))) ::_exit(3);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Lowered only after the server is listening, so that its own descriptors are already
        // open. Only the soft limit changes, which needs no privilege.
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(4);
        std::vector<std::unique_ptr<tcp::socket>> clients;
        asio::io_context context;
        // fill the table with client sockets, leaving the server nothing to accept into
        for (int i = 0; i < 4096; ++i) {
            auto s = std::make_unique<tcp::socket>(context);
            beast::error_code ec;
            s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.ListeningPort()), ec);
            // The expected way out: connect opens the descriptor, so it fails once the table is
            // full. 4096 is only an upper bound.
            if (ec) break;
            clients.push_back(std::move(s));
        }
        // RUSAGE_SELF covers all threads of the child. This one sleeps in between, so the
        // difference is essentially the server thread's work.
        struct rusage before {}, after {};
        ::getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::getrusage(RUSAGE_SELF, &after);
        // User and system time, with microseconds brought to seconds. A negative microsecond part
        // is made up by the seconds: from 2.95 to 3.05 s gives 1 - 0.9 = 0.1. A thread retrying
        // accept without a pause would come near 1 s, far above the 0.2 allowed.
        const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                           (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                           (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                           (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
        std::fprintf(stderr, "clients %zu, cpu %.3f s in 1 s\n", clients.size(), cpu);
        // Gives the descriptors back before the server is shut down.
        clients.clear();
        server.Terminate();
        server.Join();
        ::_exit(cpu < 0.2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if the child was killed by a signal; its exit status would then mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- allowed origins from the preference file -------------------------------------------

TEST(WebSrvOrigins, ListedOriginReachesTheStartCallback) {
    TempHome home;
    home.makeFolder();
    // Written before Initialize so that the server finds it. The capitals, the number among the
    // origins and the unrelated member are there on purpose: matching must ignore case, and an
    // entry that is not text must not spoil the list.
    std::ofstream(home.folder() + "/AvidPreferences.json")
        << R"({"allowedOrigins":["https://App.Example",7],"Other":1})";
    FakeOps ops;
    FdCapture out(1);
    WebSrv server(WebSrv::PortMap{{"AvidMediaComposer", static_cast<OruDefaultPort>(0)}});
    ops.registerOn(server);
    ASSERT_EQ(server.Initialize("127.0.0.1", "AvidMediaComposer"), 0);
    server.Start();
    ASSERT_TRUE(waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5)));
    const std::string body = R"({"roomId":"r","url":"u","windowId":1})";
    // A browser may send text/plain to another origin without a preflight request, so the Origin
    // check on the POST itself has to decide.
    auto post = [&](const std::string& origin) {
        return HttpCall(server.ListeningPort(), http::verb::post, "/start", body,
                        {{"Origin", origin}, {"Content-Type", "text/plain"}});
    };
    HttpAnswer a = post("https://app.example");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.response.result_int(), 200u);
    EXPECT_EQ(ops.calls[FakeOps::kStart], 1);
    a = post("https://evil.example");
    EXPECT_EQ(a.response.result_int(), 403u);
    EXPECT_EQ(a.response.body(), errorDocument(403, "Origin not allowed"));
    // Still 1: the refused request did not reach the callback.
    EXPECT_EQ(ops.calls[FakeOps::kStart], 1);
    server.Terminate();
    server.Join();
    // Storing the port must leave the rest of the file as it was; the size of 2 shows that even
    // the numeric entry was kept.
    const json file = json::parse(readFile(home.folder() + "/AvidPreferences.json"));
    EXPECT_EQ(file.at("Other"), 1);
    EXPECT_EQ(file.at("allowedOrigins").size(), 2u);
    EXPECT_EQ(file.at("AvidMediaComposerPort"), server.ListeningPort());
}

TEST(WebSrvOrigins, ServerGivenABarePortHasNoList) {
    FakeOps ops;
    WebSrv server;
    ops.registerOn(server);
    // A bare port names no host application, so there is no preference file to look an origin up
    // in.
    ASSERT_EQ(server.Initialize("127.0.0.1", static_cast<unsigned short>(0)), 0);
    EXPECT_FALSE(server.IsOriginListed("https://app.example"));
    // Each call adds one before returning, so the first gives 1.
    EXPECT_EQ(server.GetCount(), 1);
    EXPECT_EQ(server.GetCount(), 2);
}

}  // namespace
