// Serving files over plain HTTP: types, HEAD, ranges, keep-alive and the limits on requests.
#include "ServerFixture.h"

namespace server::testing {
namespace {

// Puts files under the server's root, starts it and compares its answers over plain HTTP with the
// bytes and headers expected. Tests about connection reuse or closing hold one connection and call
// Send and ReadResponse in turn; the others make single requests through Get or Fetch. On a shared
// connection each answer must be read to its exact end before the next can be understood, so a
// wrong Content-Length shows up as a broken later answer. Many tests are tables of cases that run
// against one server, with the case named in the failure trace.
class FileServingTest : public ServerTest {};

TEST_F(FileServingTest, ServesFilesWithLengthTypeAndBody) {
    struct Case {
        const char* name;
        const char* type;
    };
    // Page.HTML shows that the extension is matched without regard to case. An unknown extension
    // and a missing one both fall back to application/octet-stream.
    const Case cases[] = {
        {"version.json", "application/json; charset=utf-8"},
        {"page.htm", "text/html; charset=utf-8"},
        {"Page.HTML", "text/html; charset=utf-8"},
        {"clip.mp4", "video/mp4"},
        {"icon.png", "image/png"},
        {"photo.jpg", "image/jpeg"},
        {"notes.txt", "text/plain; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"data.bin", "application/octet-stream"},
        {"no-extension", "application/octet-stream"},
        {"empty.txt", "text/plain; charset=utf-8"},
    };
    std::uint32_t seed = 1;
    for (const auto& item : cases) {
        std::string name = item.name;
        // Size and pattern both follow the seed, so no two files are alike and an answer with the
        // wrong file's content is noticed: version.json gets 500 + 37 = 537 bytes, page.htm 574.
        // The empty file covers a Content-Length of 0.
        Put("docs/" + name, name == "empty.txt" ? std::string() : PatternBytes(500 + seed * 37, seed));
        ++seed;
    }
    StartServer();
    // All on one connection: each answer must end exactly where its Content-Length says.
    auto connection = Connect();
    ASSERT_NE(connection, nullptr);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The expected bytes are read back from disk; should that fail, the empty fallback would
        // not match the non-empty body of a served file.
        std::string expected = platform::ReadFile(Root() / "docs" / item.name).value_or("");
        ASSERT_TRUE(connection->Send(RequestFor("GET", std::string("/docs/") + item.name)));
        Response response = connection->ReadResponse();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.Header("content-type"), item.type);
        EXPECT_EQ(response.Header("content-length"), std::to_string(expected.size()));
        EXPECT_EQ(response.Header("accept-ranges"), "bytes");
        EXPECT_EQ(response.body, expected);
    }
}

TEST_F(FileServingTest, HeadAnswersLikeGetWithoutTheBody) {
    std::string content = PatternBytes(4096);
    Put("clip.mp4", content);
    StartServer();
    auto connection = Connect();
    ASSERT_NE(connection, nullptr);
    // Pipelined: had HEAD sent a body, the GET's answer would not parse.
    ASSERT_TRUE(connection->Send(RequestFor("HEAD", "/clip.mp4") + RequestFor("GET", "/clip.mp4")));
    // Body::None tells the reader to stop after the head. The announced 4096 bytes do not follow,
    // and waiting for them would swallow the GET's answer.
    Response head = connection->ReadResponse(Body::None);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), "4096");
    EXPECT_EQ(head.Header("content-type"), "video/mp4");
    Response get = connection->ReadResponse();
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, content);
}

TEST_F(FileServingTest, MissingFilesAndFoldersAre404AndTheConnectionLivesOn) {
    Put("sub/inner.json", "{}");
    Put("hello.txt", "hello");
    StartServer();
    auto connection = Connect();
    ASSERT_NE(connection, nullptr);
    // Folders are refused with and without the trailing slash, the root included, so no listing or
    // index page is offered. The last target treats a file as if it were a folder.
    for (const char* target : {"/missing.json", "/sub/missing.json", "/sub", "/sub/", "/", "/hello.txt/more"}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(connection->Send(RequestFor("GET", target)));
        Response response = connection->ReadResponse();
        EXPECT_EQ(response.status, 404);
        EXPECT_TRUE(response.complete);
        // An error answer needs an exact length too, or the next request on this connection would
        // read leftovers of its body.
        EXPECT_EQ(response.Header("content-length"), std::to_string(response.body.size()));
    }
    // A successful request after all the 404s proves that the same connection is still usable.
    ASSERT_TRUE(connection->Send(RequestFor("GET", "/hello.txt")));
    EXPECT_EQ(connection->ReadResponse().body, "hello");
}

TEST_F(FileServingTest, PathsArePercentDecodedOnceAndQueriesIgnored) {
    Put("with space.json", "spaced");
    // The folder's name holds the literal characters %2e%2e. The target /%252e%252e/literal.txt
    // decodes once to that name; a second decoding would turn it into ".." and miss the file.
    Put("%2e%2e/literal.txt", "a folder really named %2e%2e");
    StartServer();
    struct Case {
        const char* target;
        const char* body;
    };
    // The query is cut off and its own %2e%2e has no effect on the path. The last target is in
    // absolute form, where scheme and host come before the path.
    for (const Case& item : {Case{"/with%20space.json", "spaced"}, Case{"/with%20space.json?v=3&x=%2e%2e", "spaced"},
                             Case{"/%252e%252e/literal.txt", "a folder really named %2e%2e"},
                             Case{"http://127.0.0.1/with%20space.json", "spaced"}}) {
        SCOPED_TRACE(item.target);
        Response response = Get(item.target);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, item.body);
    }
}

TEST_F(FileServingTest, ByteRanges) {
    const std::string content = PatternBytes(1000);
    Put("clip.mp4", content);
    StartServer();
    struct Case {
        const char* range;
        int status;
        const char* contentRange;  // empty: no Content-Range header
        std::size_t first;         // of the body, for 200 and 206
        std::size_t length;
    };
    // Positions count from 0 and the end is inclusive, so 0-99 is 100 bytes and the last valid
    // position is 999. An end beyond that is clamped: 995-5000 gives 5 bytes. A suffix longer than
    // the file gives all of it, still as 206. A start of 1000 or a suffix of zero selects nothing
    // and gets 416. Several ranges, a reversed range or an unknown unit make the header ignored,
    // and the whole file comes with 200.
    const Case cases[] = {
        {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"bytes=500-500", 206, "bytes 500-500/1000", 500, 1},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-10", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=995-5000", 206, "bytes 995-999/1000", 995, 5},
        {"bytes=900-1000", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=1000-2000", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
        {"bytes=0-1,5-6", 200, "", 0, 1000},
        {"bytes=5-2", 200, "", 0, 1000},
        {"items=0-5", 200, "", 0, 1000},
    };
    auto connection = Connect();
    ASSERT_NE(connection, nullptr);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.range);
        ASSERT_TRUE(connection->Send(RequestFor("GET", "/clip.mp4", std::string("Range: ") + item.range + "\r\n")));
        Response response = connection->ReadResponse();
        EXPECT_EQ(response.status, item.status);
        // Rows with an empty contentRange check that a full answer carries no such header.
        EXPECT_EQ(response.Header("content-range"), item.contentRange);
        EXPECT_EQ(response.Header("accept-ranges"), "bytes");
        // The length is that of the part sent, not of the file; the connection is reused for the
        // next row and depends on it.
        EXPECT_EQ(response.Header("content-length"), std::to_string(response.body.size()));
        // A 416 body is not file content, so only its length is checked.
        if (item.status != 416) {
            EXPECT_EQ(response.body, content.substr(item.first, item.length));
        }
    }
}

TEST_F(FileServingTest, IfRangeForAnotherVersionGetsTheWholeFile) {
    Put("clip.mp4", PatternBytes(300));
    StartServer();
    Response first = Get("/clip.mp4");
    std::string lastModified = first.Header("last-modified");
    // Without a date from the server the next request would carry a blank If-Range and prove
    // nothing about a matching version.
    ASSERT_FALSE(lastModified.empty());
    Response same = Get("/clip.mp4", "Range: bytes=10-19\r\nIf-Range: " + lastModified + "\r\n");
    EXPECT_EQ(same.status, 206);
    // The range is the same as before, but the validator does not match the file. Sending only a
    // part would let a client join pieces of two versions, so all 300 bytes must come.
    Response other = Get("/clip.mp4", "Range: bytes=10-19\r\nIf-Range: \"some-other-version\"\r\n");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body.size(), 300u);
}

TEST_F(FileServingTest, OtherMethodsGet405WithAllow) {
    Put("hello.txt", "hello");
    StartServer();
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        SCOPED_TRACE(method);
        Response response = Fetch(RequestFor(method, "/hello.txt"));
        EXPECT_EQ(response.status, 405);
        // The file exists, so the refusal is about the method alone, and Allow must list what
        // would have worked.
        EXPECT_EQ(response.Header("allow"), "GET, HEAD");
        EXPECT_TRUE(response.complete);
    }
}

TEST_F(FileServingTest, KeepAliveUntilTheClientAsksToClose) {
    Put("a.json", "[1]");
    StartServer();
    auto connection = Connect();
    ASSERT_NE(connection, nullptr);
    // Three rounds without any Connection header show that an HTTP/1.1 connection stays open by
    // default.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(connection->Send(RequestFor("GET", "/a.json")));
        EXPECT_EQ(connection->ReadResponse().body, "[1]");
    }
    ASSERT_TRUE(connection->Send(RequestFor("GET", "/a.json", "Connection: close\r\n")));
    Response last = connection->ReadResponse();
    EXPECT_EQ(last.body, "[1]");
    // The server must announce the close in its answer as well as carry it out.
    EXPECT_EQ(last.Header("connection"), "close");
    EXPECT_TRUE(connection->ClosedByServer());
}

TEST_F(FileServingTest, Http10ClosesUnlessAskedToKeepAlive) {
    Put("a.json", "[1]");
    StartServer();
    auto closing = Connect();
    ASSERT_NE(closing, nullptr);
    // HTTP/1.0 does not require a Host header, and without a Connection header the connection ends
    // after one answer.
    ASSERT_TRUE(closing->Send("GET /a.json HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(closing->ReadResponse().body, "[1]");
    EXPECT_TRUE(closing->ClosedByServer());

    auto staying = Connect();
    ASSERT_NE(staying, nullptr);
    ASSERT_TRUE(staying->Send("GET /a.json HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    Response first = staying->ReadResponse();
    // Closing is the default in HTTP/1.0, so the client can rely on the connection only if the
    // server confirms keep-alive. The second request then shows that it holds to that.
    EXPECT_EQ(first.Header("connection"), "keep-alive");
    ASSERT_TRUE(staying->Send("GET /a.json HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    EXPECT_EQ(staying->ReadResponse().body, "[1]");
}

TEST_F(FileServingTest, HeadsOver16KiBAreRefused) {
    Put("a.json", "[1]");
    StartServer();
    // Just under the limit is still an ordinary request.
    Response fits = Get("/a.json", "X-Padding: " + std::string(15 * 1024, 'p') + "\r\n");
    EXPECT_EQ(fits.status, 200);

    struct Case {
        const char* what;
        std::string request;
    };
    const Case cases[] = {
        {"long header", RequestFor("GET", "/a.json", "X-Padding: " + std::string(17 * 1024, 'p') + "\r\n")},
        {"many headers", RequestFor("GET", "/a.json", [] {
             std::string many;
             // The lines are short, but together they come to 20890 bytes (10 of 19, 90 of 20 and
             // 900 of 21), above the 16384 allowed. The limit therefore covers the head as a
             // whole, not only a single line.
             for (int index = 0; index < 1000; ++index) many += "X-Header-" + std::to_string(index) + ": value\r\n";
             return many;
         }())},
        {"long request line", RequestFor("GET", "/" + std::string(17 * 1024, 'a'))},
        {"head never ends", "GET /a.json HTTP/1.1\r\nX-Padding: " + std::string(20 * 1024, 'p')},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        auto connection = Connect();
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(connection->Send(item.request));
        Response response = connection->ReadResponse();
        // The unfinished head has no closing blank line, so the server must refuse on the number
        // of bytes received instead of waiting for the end.
        EXPECT_EQ(response.status, 431);
        EXPECT_TRUE(connection->ClosedByServer());
    }
}

TEST_F(FileServingTest, MalformedRequestsAreRefused) {
    Put("a.json", "[1]");
    StartServer();
    struct Case {
        const char* what;
        const char* request;
        int status;
    };
    // Every request ends with a blank line, so the server has a complete head to judge and need
    // not wait for more. Where the path is well formed it names a file that exists, which keeps a
    // 404 out of the picture. The last row is a valid request line with an unsupported version,
    // hence 505 instead of 400.
    const Case cases[] = {
        {"not http", "hello there\r\n\r\n", 400},
        {"no Host in 1.1", "GET /a.json HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /a.json HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"header without colon", "GET /a.json HTTP/1.1\r\nHost: a\r\nBroken header\r\n\r\n", 400},
        {"folded header", "GET /a.json HTTP/1.1\r\nHost: a\r\n continued\r\n\r\n", 400},
        {"bad percent escape", "GET /a%zz.json HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"relative target", "GET a.json HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"bad Content-Length", "GET /a.json HTTP/1.1\r\nHost: a\r\nContent-Length: ten\r\n\r\n", 400},
        {"HTTP/2 line", "GET /a.json HTTP/2.0\r\nHost: a\r\n\r\n", 505},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        Response response = Fetch(item.request);
        EXPECT_EQ(response.status, item.status);
        // A refusal must still be a whole answer, not a connection dropped halfway.
        EXPECT_TRUE(response.complete);
    }
}

TEST_F(FileServingTest, ARequestWithABodyEndsTheConnection) {
    Put("a.json", "[1]");
    StartServer();
    auto connection = Connect();
    ASSERT_NE(connection, nullptr);
    // The body looks like a request; it must not be answered as one.
    std::string body = RequestFor("GET", "/a.json");
    // Content-Length covers the body exactly. A server that skipped the header but not the body
    // would take those bytes for a second request.
    ASSERT_TRUE(connection->Send(RequestFor("POST", "/a.json", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body));
    EXPECT_EQ(connection->ReadResponse().status, 405);
    // A second answer here instead of the close would mean that the body had been read as a
    // request.
    EXPECT_TRUE(connection->ClosedByServer());
}

TEST_F(FileServingTest, ALargeVideoStreamsWhileDocumentsAreFetched) {
    // Bigger than the socket buffers, so the server is still sending while we fetch the document.
    const std::string video = PatternBytes(48 * 1024 * 1024, 7);
    Put("videos/experiment.mp4", video);
    Put("version.json", "{\"version\":3}");
    StartServer();
    auto stream = Connect();
    ASSERT_NE(stream, nullptr);
    // Nothing is read from this connection until the document has arrived, so the video's sender
    // is left stuck on full buffers. A server that handled one client at a time would not get to
    // the document.
    ASSERT_TRUE(stream->Send(RequestFor("GET", "/videos/experiment.mp4")));

    Response document = Get("/version.json");
    EXPECT_EQ(document.status, 200);
    EXPECT_EQ(document.body, "{\"version\":3}");

    Response response = stream->ReadResponse();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("content-length"), std::to_string(video.size()));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 48 MiB strings, as
    // EXPECT_EQ would try to do.
    EXPECT_TRUE(response.body == video) << "the video arrived altered";
}

}  // namespace
}  // namespace server::testing
