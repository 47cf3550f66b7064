#pragma once
// The HTTP/1.1 pieces that need no socket: request heads, target paths, byte ranges,
// content types, dates and reason phrases.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// --- Request head -------------------------------------------------------------------------
struct Header {
    std::string name;  // as sent; compare without case
    std::string value;
};

struct Request {
    std::string method;
    std::string target;    // as sent
    int minorVersion = 1;  // HTTP/1.x
    std::vector<Header> headers;

    // The first header of that name, or null.
    const std::string* Find(std::string_view name) const;
    // How many headers of that name were sent.
    int Count(std::string_view name) const;
};

enum class ParseStatus { Complete, Incomplete, Malformed, TooLarge, UnsupportedVersion };

struct ParseOutcome {
    ParseStatus status = ParseStatus::Incomplete;
    std::size_t consumed = 0;  // bytes of the buffer the head took, when complete
    Request request;
};

// Parses one request head from the start of the buffer; heads longer than limit are refused.
ParseOutcome ParseRequestHead(std::string_view buffer, std::size_t limit);

// --- Header values ------------------------------------------------------------------------
// True when a comma-separated header value lists the token (without case).
bool HasToken(std::string_view value, std::string_view token);
// Case-insensitive ASCII comparison.
bool EqualsIgnoringCase(std::string_view left, std::string_view right);

// --- Target path --------------------------------------------------------------------------
enum class PathProblem { None, BadTarget, BadEncoding, NulByte, DotDotSegment };

struct DecodedPath {
    std::string path;  // percent-decoded once, without query or fragment
    PathProblem problem = PathProblem::None;
};

// Turns a request target (origin or absolute form) into a path and says what is wrong with it.
DecodedPath DecodeTargetPath(std::string_view target);

// The one spelling of a decoded path that names the same file the lookup opens: repeated
// slashes and "." segments dropped, starting with '/', ending with '/' only when it names a
// folder ("/a//./b" is "/a/b", "/a/b/." is "/a/b/"). ".." is left alone: it is refused before.
std::string NormalisePath(std::string_view path);

// --- Byte ranges --------------------------------------------------------------------------
enum class RangeKind { WholeFile, Satisfiable, Unsatisfiable };

struct ByteRange {
    RangeKind kind = RangeKind::WholeFile;
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// Reads a Range header against a file of the given size. Anything we do not serve as one
// range (other units, several ranges, bad syntax) is answered with the whole file.
ByteRange ParseRange(std::string_view value, std::uint64_t size);

// --- Response helpers ---------------------------------------------------------------------
// Content-Type for a path, by its extension.
std::string_view ContentTypeFor(std::string_view path);
// The reason phrase of a status code.
std::string_view ReasonPhrase(int status);
// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t time);
// Escapes control and non-ASCII bytes so that a request cannot forge or garble log lines.
std::string Printable(std::string_view text);

}  // namespace server
