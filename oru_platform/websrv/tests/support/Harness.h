/*
 * Runs a WebSrv inside the test process against fake callbacks and supplies the clients, peers and
 * guards that drive it over loopback sockets. ServerFixture registers FakeOps on a server; a test
 * picks a mode or answer, sends a request with HttpCall or RawCall, then looks at the counters and
 * the recorded arguments. Latch carries the signals between threads: it holds a blocked callback,
 * stops FakeExporter and ends the watchdog of WithinOrAbort. Apart from the counters and latches,
 * the fields of FakeOps have no lock, so set them before a request and read them after its answer.
 */
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "FdCapture.h"
#include "WaitFor.h"
#include "websrv/WebSrv.h"

namespace orutest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A one-way gate between threads. It cannot be closed again, so an open() that comes before the
// wait is not lost and later waits return at once.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }
    // Returns whether the gate is open, false meaning it was still closed after `d`. With a
    // duration of zero this is a plain poll, which FakeExporter::serve uses to check for a stop.
    bool waitFor(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, d, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The eight callbacks as fakes: each counts its calls, keeps its last argument and
// answers `answer` (code and message). Modes change what every callback does.
struct FakeOps {
    enum class Mode { kAnswer, kBlock, kSleep, kThrow, kFillInvalidUtf8 };
    // kOpCount sizes `calls` and must stay last; add a new callback's entry before it.
    enum Op { kConfig, kStreamInformations, kStart, kStop, kStatus, kPreviews, kPluginInformation, kStatistics, kOpCount };

    Mode mode = Mode::kAnswer;
    Error answer{200, ""};
    std::chrono::milliseconds sleep{0};
    // For kBlock: `entered` tells the test that a callback is being held, and `release` lets it go
    // on. Once `release` is open, later calls in this mode pass straight through.
    Latch entered;
    Latch release;
    std::atomic<int> calls[kOpCount] = {};
    OruConfig lastConfig;
    OruStreamInformationWithId lastStart;
    // Shared by the stream information, status and previews callbacks. Each clears it first, so it
    // holds the window ids of the latest of those calls only.
    std::vector<std::int64_t> lastIds;
    OruMaxDimensions lastDimensions;
    std::vector<OruPipelineStatistics> statistics;  // filled into the statistics answer
    std::size_t previewImageBytes = 0;              // size of each preview's image

    int total() const {
        int n = 0;
        for (const auto& c : calls) n += c;
        return n;
    }

    // Counts before acting, so a call that blocks or throws is already included in `calls`.
    Error behave(Op op) {
        ++calls[op];
        switch (mode) {
            case Mode::kBlock:
                entered.open();
                release.wait();
                break;
            case Mode::kSleep:
                std::this_thread::sleep_for(sleep);
                break;
            case Mode::kThrow:
                throw std::runtime_error("fake failure");
            // kAnswer needs nothing more, and kFillInvalidUtf8 takes effect in label() and in the
            // statistics callback.
            default:
                break;
        }
        return answer;
    }

    // The byte 0xFF cannot occur anywhere in valid UTF-8, so one such character makes the whole
    // text invalid.
    std::string label() const { return mode == Mode::kFillInvalidUtf8 ? std::string("\xff") : std::string("label"); }

    // The callbacks capture `this`, so the object must stay in place and outlive the server's use
    // of them. Each one records and fills its argument before calling behave(), so that work is
    // done even when the mode then blocks or throws.
    void registerOn(WebSrv& server) {
        server.RegisterConfigCB([this](OruConfig& c) {
            lastConfig = c;
            return behave(kConfig);
        });
        server.RegisterGetStreamInformationsCB([this](std::vector<OruStreamInformationWithPreview>& list) {
            lastIds.clear();
            for (auto& s : list) {
                lastIds.push_back(s.windowId);
                s.label = label();
                s.roomId = "room";
            }
            return behave(kStreamInformations);
        });
        server.RegisterStartStreamCB([this](OruStreamInformationWithId& s) {
            lastStart = s;
            return behave(kStart);
        });
        server.RegisterStopStreamsCB([this]() { return behave(kStop); });
        server.RegisterStatusCB([this](std::vector<OruStatus>& list) {
            lastIds.clear();
            for (auto& s : list) {
                lastIds.push_back(s.windowId);
                s.status = label();
            }
            return behave(kStatus);
        });
        server.RegisterPreviewsCB([this](OruPreviewsInformation& info) {
            lastIds.clear();
            lastDimensions = info.maxDimensions;
            for (auto& p : info.previews) {
                lastIds.push_back(p.windowId);
                p.label = label();
                p.image.assign(previewImageBytes, 'i');
            }
            return behave(kPreviews);
        });
        server.RegisterPluginInformationCB([this](OruPluginInformation& info) {
            info.version = "2.0";
            info.description = label();
            return behave(kPluginInformation);
        });
        server.RegisterStatisticsCB([this](std::vector<OruPipelineStatistics>& list) {
            list = statistics;
            if (mode == Mode::kFillInvalidUtf8) {
                // Guarantees an entry to carry the invalid text even when `statistics` is empty;
                // with several entries just the first is kept.
                list.resize(1);
                list[0].pluginConfig.url = "\xff";
            }
            return behave(kStatistics);
        });
    }
};

// `ok` means that a complete response was read, whatever its status: a 404 has `ok` true and an
// empty `error`.
struct HttpAnswer {
    bool ok = false;
    std::string error;
    http::response<http::string_body> response;
    std::string header(http::field f) const { return std::string(response[f]); }
    // Tells an absent field from an empty one; header() gives an empty string for both.
    bool has(http::field f) const { return response.find(f) != response.end(); }
};

// One request with the Beast client on its own loop. The bound only guards against a server
// that never answers: a start that builds a pipeline can take seconds in an instrumented
// build on a loaded machine. Sets "Host: 127.0.0.1:<port>" unless the request already
// names a Host.
inline HttpAnswer HttpCall(unsigned short port, http::request<http::string_body> request) {
    HttpAnswer answer;
    asio::io_context context;
    beast::tcp_stream stream(context);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit for response bodies, 8 MB, so that a large answer is not turned
    // into a read error.
    parser.body_limit(64 * 1024 * 1024);
    if (request.find(http::field::host) == request.end()) {
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    }
    // Derives Content-Length from the body, so the body must be final by now.
    request.prepare_payload();
    stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) {
            answer.error = ec.message();
            return;
        }
        // The steps are nested so that each starts after the previous one succeeded. The handlers
        // refer to locals of this function, which stay alive throughout run_for.
        http::async_write(stream, request, [&](beast::error_code wec, std::size_t) {
            if (wec) {
                answer.error = wec.message();
                return;
            }
            http::async_read(stream, buffer, parser, [&](beast::error_code rec, std::size_t) {
                if (rec) {
                    answer.error = rec.message();
                    return;
                }
                answer.ok = true;
            });
        });
    });
    // Returns as soon as no work is left, so a quick answer does not cost the full 30 seconds.
    context.run_for(std::chrono::seconds(30));
    if (answer.ok) answer.response = parser.release();
    // A failed step leaves its message; neither success nor a message means that the time ran out
    // with a step still pending.
    if (!answer.ok && answer.error.empty()) answer.error = "timeout";
    return answer;
}

inline HttpAnswer HttpCall(unsigned short port, http::verb verb, const std::string& target,
                           const std::string& body = std::string(),
                           const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    http::request<http::string_body> request{verb, target, 11};
    // insert, unlike set, keeps fields of the same name, so a test can send a header twice.
    for (const auto& f : fields) request.insert(f.first, f.second);
    request.body() = body;
    return HttpCall(port, std::move(request));
}

struct RawAnswer {
    std::string bytes;
    std::chrono::milliseconds elapsed{0};
    // kTimeout is the starting value and stays when the read loop never sees an end. kReset stands
    // for every read error other than end of file.
    enum class Close { kEof, kReset, kTimeout, kConnectFailed } close = Close::kTimeout;

    // The answer parsed as HTTP (empty optional when it is none).
    std::optional<http::response<http::string_body>> parse() const {
        http::response_parser<http::string_body> parser;
        // Without eager the parser stops after the header and leaves the body unparsed.
        parser.eager(true);
        parser.body_limit(64 * 1024 * 1024);
        beast::error_code ec;
        parser.put(asio::buffer(bytes), ec);
        // A truncated answer counts as none: with Content-Length 10 and four body bytes the parser
        // is not done.
        if (ec || !parser.is_done()) return std::nullopt;
        return parser.release();
    }
};

// Sends raw bytes and reads until the server closes (bounded to `limit`). `readDelay`
// waits before reading; `rcvbuf` shrinks the receive buffer.
inline RawAnswer RawCall(unsigned short port, const std::string& bytes,
                         std::chrono::milliseconds readDelay = std::chrono::milliseconds(0), int rcvbuf = 0,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
    RawAnswer answer;
    asio::io_context context;
    tcp::socket socket(context);
    beast::error_code ec;
    socket.open(tcp::v4(), ec);
    // Set between open and connect because TCP settles its window scaling during the handshake; a
    // smaller buffer set later would not shape it in the same way.
    if (rcvbuf > 0) socket.set_option(asio::socket_base::receive_buffer_size(rcvbuf), ec);
    // The clock starts before connecting, so `elapsed` includes `readDelay`.
    const auto start = Clock::now();
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) {
        answer.close = RawAnswer::Close::kConnectFailed;
        return answer;
    }
    // A write error does not end the call: the server may answer and close before taking all the
    // bytes, and the read loop then records what arrived and how the connection ended.
    if (!bytes.empty()) asio::write(socket, asio::buffer(bytes), ec);
    if (readDelay.count() > 0) std::this_thread::sleep_for(readDelay);
    std::array<char, 65536> chunk{};
    // Starts one read, whose handler calls this again until an error or end of file. A
    // std::function is used because the lambda has to refer to itself.
    std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(chunk), [&](beast::error_code rec, std::size_t n) {
            answer.bytes.append(chunk.data(), n);
            if (!rec) {
                readMore();
                return;
            }
            answer.close = rec == asio::error::eof ? RawAnswer::Close::kEof : RawAnswer::Close::kReset;
            answer.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            context.stop();
        });
    };
    readMore();
    context.run_for(limit);
    if (answer.close == RawAnswer::Close::kTimeout) {
        answer.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
    return answer;
}

// Runs `body` on a thread and aborts the test binary if it takes longer than `limit`.
inline void WithinOrAbort(std::chrono::seconds limit, const std::function<void()>& body, const char* what) {
    Latch done;
    std::thread watchdog([&] {
        if (!done.waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(limit))) {
            std::fprintf(stderr, "watchdog: %s did not finish within %lds\n", what, static_cast<long>(limit.count()));
            std::abort();
        }
    });
    body();
    done.open();
    watchdog.join();
}

// A real WebSrv on 127.0.0.1 at a free port, with the fakes registered.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<WebSrv>();
        ops.registerOn(*server);
        // Port 0 lets the system choose a free port; the real number is read from ListeningPort()
        // once the server listens.
        ASSERT_EQ(server->Initialize("127.0.0.1", static_cast<unsigned short>(0)), 0);
        server->Start();
        ASSERT_TRUE(waitFor([&] { return server->ListeningPort() != 0; }, std::chrono::seconds(5)));
        port = server->ListeningPort();
    }
    void TearDown() override {
        // Must come before the shutdown: a callback held in kBlock would otherwise wait on the
        // latch forever.
        ops.release.open();
        WithinOrAbort(std::chrono::seconds(5), [&] {
            if (server) server->Terminate();
            server.reset();
        }, "server shutdown");
    }

    // Declared before `server` and therefore destroyed after it, since the registered callbacks
    // point into this object.
    FakeOps ops;
    std::unique_ptr<WebSrv> server;
    unsigned short port = 0;
};

// A local metrics exporter stand-in on 127.0.0.1:0: records the request's line, Host
// and User-Agent, then answers, closes, or stalls.
class FakeExporter {
public:
    // Every mode first reads and records the request; they differ in what follows.
    enum class Mode { kAnswer, kClose, kStall };

    FakeExporter(Mode mode, unsigned status = 200, std::string body = "metric 1\n")
        : mode_(mode), status_(status), body_(std::move(body)), acceptor_(context_) {
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        // Started last, when all members exist and the socket already listens, so a client can
        // connect as soon as the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeExporter() {
        // Opened before the wake-up connection, so that serve() finds the stop set once accept
        // returns and does not try to read a request from it. It also ends the wait of kStall.
        stop_.open();
        beast::error_code ec;
        // wake the accept
        asio::io_context c;
        tcp::socket s(c);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
        thread_.join();
    }

    std::string port() const { return std::to_string(port_); }
    std::string requestLine() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requestLine_;
    }
    std::string host() {
        std::lock_guard<std::mutex> lock(mutex_);
        return host_;
    }
    std::string userAgent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return userAgent_;
    }

private:
    // Handles a single connection and then ends; a test needing a second exchange needs another
    // exporter.
    void serve() {
        beast::error_code ec;
        tcp::socket socket(context_);
        acceptor_.accept(socket, ec);
        if (ec || stop_.waitFor(std::chrono::milliseconds(0))) return;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(socket, buffer, request, ec);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Beast keeps the version as one number: 11 gives 11 / 10 = 1 and 11 % 10 = 1, hence
            // "HTTP/1.1".
            requestLine_ = std::string(request.method_string()) + " " + std::string(request.target()) + " HTTP/" +
                           std::to_string(request.version() / 10) + "." + std::to_string(request.version() % 10);
            host_ = std::string(request[http::field::host]);
            userAgent_ = std::string(request[http::field::user_agent]);
        }
        if (mode_ == Mode::kClose) return;
        if (mode_ == Mode::kStall) {
            // Keeps the connection open without a byte of answer until the destructor opens the
            // latch, or for 30 seconds at most.
            stop_.waitFor(std::chrono::seconds(30));
            return;
        }
        http::response<http::string_body> response{static_cast<http::status>(status_), 11};
        response.body() = body_;
        response.prepare_payload();
        http::write(socket, response, ec);
        // Ends the sending side only, so the client sees end of file while this side can still
        // wait for its close below.
        socket.shutdown(tcp::socket::shutdown_send, ec);
        // wait for the other side to close
        char c;
        socket.read_some(asio::buffer(&c, 1), ec);
    }

    Mode mode_;
    unsigned status_;
    std::string body_;
    asio::io_context context_;
    tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::thread thread_;
    Latch stop_;
    std::mutex mutex_;
    std::string requestLine_, host_, userAgent_;
};

// Listening sockets holding `count` consecutive ports from a free base (none when
// no such run can be found; the caller skips).
class HeldPorts {
public:
    // Binds `count + extraFree` ports to prove the whole run free, then lets go of the upper ones.
    // With count 3, extraFree 2 and base 20000, ports 20000 to 20004 are bound, 20003 and 20004
    // are closed again, and 20000 to 20002 stay held.
    explicit HeldPorts(unsigned count, unsigned extraFree = 0) {
        std::srand(static_cast<unsigned>(::getpid()));  // tests run in processes of their own
        for (int attempt = 0; attempt < 50 && base_ == 0; ++attempt) {
            // Gives 20000 to 31999, so short runs stay below 32768, where Linux by default starts
            // its ephemeral ports.
            const unsigned base = 20000 + static_cast<unsigned>(std::rand() % 12000);
            std::vector<std::unique_ptr<tcp::acceptor>> held;
            bool good = true;
            for (unsigned i = 0; i < count + extraFree && good; ++i) {
                auto a = std::make_unique<tcp::acceptor>(context_);
                beast::error_code ec;
                tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(base + i));
                a->open(endpoint.protocol(), ec);
                // Each call overwrites `ec`, so the checks keep the first error from being hidden
                // by a later success.
                if (!ec) a->set_option(asio::socket_base::reuse_address(true), ec);
                if (!ec) a->bind(endpoint, ec);
                if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
                if (ec) good = false;
                held.push_back(std::move(a));
            }
            // Leaving the iteration destroys `held`, which closes the ports bound so far before
            // the next base is tried.
            if (!good) continue;
            // release the ports that must be free for the server
            for (unsigned i = count; i < count + extraFree; ++i) held[i]->close();
            held.resize(count);
            held_ = std::move(held);
            base_ = base;
        }
    }
    // 0 means that none of the 50 attempts found a free run.
    unsigned short base() const { return static_cast<unsigned short>(base_); }

private:
    asio::io_context context_;
    std::vector<std::unique_ptr<tcp::acceptor>> held_;
    unsigned base_ = 0;
};

// The code is written as a quoted string, so 404 becomes "404", and lines end in CRLF. `message`
// goes in unescaped, so pass it as it should appear inside the JSON text.
inline std::string errorDocument(int code, const std::string& message) {
    return "{\r\n\"error\": {\r\n \"code\":\"" + std::to_string(code) + "\",\r\n \"message\": \"" + message +
           "\"\r\n }\r\n}\r\n";
}

}  // namespace orutest
