#include <gtest/gtest.h>

#include <string>

#include "support/Harness.h"
#include "websrv/HttpConnection.h"

using namespace orutest;

namespace {

const std::string kHost = "Host: 127.0.0.1\r\n";

std::string headOfSize(std::size_t size) {
    const std::string start = "GET /status HTTP/1.1\r\n" + kHost + "X-Long: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'a') + end;
}

// A head of many short fields: each line fits the read buffer, the whole head does not.
std::string headOfFields(std::size_t count) {
    std::string head = "GET /status HTTP/1.1\r\n" + kHost;
    for (std::size_t i = 0; i < count; ++i) head += "X-Field-" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
    return head + "\r\n";
}

std::string postHead(std::uint64_t length) {
    return "POST /start HTTP/1.1\r\n" + kHost + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Reads until the stream ends: the refusal with its document, then an orderly end.
void expectRefusalThenEnd(tcp::socket& socket, const char* statusLine, int code, const char* message) {
    std::string bytes;
    beast::error_code ec;
    char chunk[4096];
    while (!ec) {
        const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
        bytes.append(chunk, n);
    }
    EXPECT_EQ(ec, asio::error::eof) << ec.message();
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), statusLine);
    EXPECT_NE(bytes.find(errorDocument(code, message)), std::string::npos) << bytes;
}

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

struct OversizeRow {
    const char* name;
    std::string bytes;
    unsigned status;
    const char* statusLine;
    const char* message;
};

void PrintTo(const OversizeRow& r, std::ostream* os) { *os << r.name; }

class Oversize : public ServerFixture, public ::testing::WithParamInterface<OversizeRow> {};

// A plain client that writes its whole request and then reads: it gets the whole answer
// and an orderly end (no reset) well before the 1 s deadline, and the server is free for
// the next client at once (waiting for the deadline would hold it past 1 s).
TEST_P(Oversize, AnsweredAtOnceAndTheNextClientIsServed) {
    const auto& row = GetParam();
    const auto start = Clock::now();
    const RawAnswer raw = RawCall(port, row.bytes);
    const auto response = raw.parse();
    ASSERT_TRUE(response) << raw.bytes.substr(0, 200);
    EXPECT_EQ(raw.close, RawAnswer::Close::kEof);
    EXPECT_LT(raw.elapsed.count(), 1000);
    EXPECT_EQ(raw.bytes.substr(0, raw.bytes.find("\r\n")), row.statusLine);
    EXPECT_EQ(response->result_int(), row.status);
    EXPECT_EQ(response->body(), errorDocument(static_cast<int>(row.status), row.message));
    EXPECT_EQ(std::string((*response)[http::field::connection]), "close");
    EXPECT_EQ(std::string((*response)[http::field::server]), "Oru");
    EXPECT_EQ(response->find(http::field::access_control_allow_origin), response->end());
    EXPECT_EQ(ops.total(), 0);

    const HttpAnswer next = HttpCall(port, http::verb::get, "/apiVersion");
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(next.response.body(), "\"1.3.0\"");
    EXPECT_LT(since(start).count(), 1000);
}

const char* const k431 = "HTTP/1.1 431 Request Header Fields Too Large";
const char* const k413 = "HTTP/1.1 413 Payload Too Large";
const char* const kHeadText = "Request header fields too large";
const char* const kBodyText = "Payload too large";

INSTANTIATE_TEST_SUITE_P(
    Rows, Oversize,
    ::testing::Values(
        OversizeRow{"head16KiB", headOfSize(16 * 1024), 431, k431, kHeadText},
        OversizeRow{"headJustOver", headOfSize(HttpConnection::kHeadLimit + 1), 431, k431, kHeadText},
        OversizeRow{"manyShortFields", headOfFields(120), 431, k431, kHeadText},
        OversizeRow{"http10Head", "GET /status HTTP/1.0\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", 431, k431,
                    kHeadText},
        OversizeRow{"body2MB", postHead(2000000) + std::string(2000000, ' '), 413, k413, kBodyText},
        OversizeRow{"bodyDeclaredOnly", postHead(2000000) + "{", 413, k413, kBodyText},
        OversizeRow{"chunkedOver1MiB",
                    "POST /start HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n100000\r\n" +
                        std::string(0x100000, 'x') + "\r\n100\r\n" + std::string(0x100, 'x') + "\r\n",
                    413, k413, kBodyText}),
    [](const auto& info) { return std::string(info.param.name); });

class OversizeBounds : public ServerFixture {};

TEST_F(OversizeBounds, HeadAndBodyOfExactlyTheLimitsAreServed) {
    const RawAnswer head = RawCall(port, headOfSize(HttpConnection::kHeadLimit));
    ASSERT_TRUE(head.parse()) << head.bytes.substr(0, 200);
    EXPECT_EQ(head.parse()->result_int(), 200u);
    const RawAnswer body = RawCall(port, "POST /stop HTTP/1.1\r\n" + kHost + "Content-Length: " +
                                             std::to_string(HttpConnection::kBodyLimit) + "\r\n\r\n" +
                                             std::string(HttpConnection::kBodyLimit, ' '));
    ASSERT_TRUE(body.parse()) << body.bytes.substr(0, 200);
    EXPECT_EQ(body.parse()->result_int(), 200u);
    EXPECT_EQ(ops.calls[FakeOps::kStatus], 1);
    EXPECT_EQ(ops.calls[FakeOps::kStop], 1);
}

// A client that sends too large a head and then neither reads nor closes holds the
// server only for the drain's second; its answer was waiting for it all along.
TEST_F(OversizeBounds, ClientThatStaysAfterTheAnswerIsClosedAfterTheDrainBound) {
    asio::io_context context;
    tcp::socket stays(context);
    stays.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(stays, asio::buffer(headOfSize(9000)));
    const auto start = Clock::now();
    const HttpAnswer next = HttpCall(port, http::verb::get, "/apiVersion");
    const auto waited = since(start);
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_GE(waited.count(), 700);
    EXPECT_LE(waited.count(), 3000);

    expectRefusalThenEnd(stays, k431, 431, kHeadText);
    EXPECT_EQ(ops.total(), 0);
}

// A client that is still sending its body when the answer comes (an upload over a slow
// link) finishes its writes and then reads the answer and an orderly end.
TEST_F(OversizeBounds, ClientStillSendingItsBodyFinishesAndReadsTheAnswer) {
    asio::io_context context;
    tcp::socket uploader(context);
    uploader.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    const std::size_t length = 2000000;
    beast::error_code ec;
    asio::write(uploader, asio::buffer(postHead(length)), ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string block(50000, 'x');
    for (std::size_t sent = 0; sent < length && !ec; sent += block.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the pace of the upload, not a wait
        asio::write(uploader, asio::buffer(block), ec);
    }
    EXPECT_FALSE(ec) << ec.message();
    expectRefusalThenEnd(uploader, k413, 413, kBodyText);
    EXPECT_EQ(ops.total(), 0);
}

// A client that goes on sending is read only up to the limit once more: then the server
// closes, the client's writes fail, and the next client is served.
TEST_F(OversizeBounds, ClientThatGoesOnSendingIsCutAfterTheLimitOnceMore) {
    asio::io_context context;
    tcp::socket flood(context);
    flood.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    const std::uint64_t declared = 256ull * 1024 * 1024;
    const auto start = Clock::now();
    beast::error_code ec;
    asio::write(flood, asio::buffer(postHead(declared)), ec);
    const std::string block(64 * 1024, 'x');
    std::uint64_t written = 0;
    while (!ec && written < declared && since(start) < std::chrono::seconds(10)) {
        written += asio::write(flood, asio::buffer(block), ec);
    }
    EXPECT_TRUE(ec) << "all " << written << " bytes were taken";
    EXPECT_LT(written, declared / 8);
    EXPECT_LT(since(start).count(), 3000);
    const HttpAnswer next = HttpCall(port, http::verb::get, "/apiVersion");
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(ops.total(), 0);
}

}  // namespace
