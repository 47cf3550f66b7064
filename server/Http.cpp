/*
 * Turns the raw bytes of an HTTP request into checked values and supplies the standard texts for
 * an answer. ParseRequestHead finds the end of the head, then splits it into a request line and
 * headers, refusing the whole head at the first line that breaks the rules. The target it stores
 * is still encoded: DecodeTargetPath has to decode and check it before NormalisePath tidies the
 * result. The functions keep no state between calls, so the caller owns the buffer and decides
 * when to try again with more bytes.
 */
#include "server/Http.h"

#include <array>
#include <cstdio>
#include <limits>

namespace server {
namespace {

// Changes ASCII letters only, so comparisons do not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The characters allowed in methods and header names. Space and colon are not among them, so "Host
// :" fails as a name.
bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Field values may hold visible characters, spaces, tabs and bytes above 0x7f.
bool IsFieldValue(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\t') continue;
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// Returns -1 for anything but a hex digit, which callers test before combining two values.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits only; values too big for 64 bits saturate (they are past any file's end).
bool ParseDigits(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    constexpr auto maximum = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // The limit is tested before multiplying, since the product could wrap. For
        // 18446744073709551615 the last step has result 1844674407370955161 and digit 5, which
        // just fits; a last digit of 6 saturates. Once saturated, result stays at the maximum,
        // while the loop goes on checking that the rest are digits.
        result = result > (maximum - digit) / 10 ? maximum : result * 10 + digit;
    }
    // Written only on success, so a failed parse leaves the caller's value as it was.
    value = result;
    return true;
}

// Splits the head into lines; a line ends with LF, and a CR right before it is dropped.
bool SplitLines(std::string_view head, std::vector<std::string_view>& lines) {
    while (!head.empty()) {
        auto end = head.find('\n');
        std::string_view line = head.substr(0, end);
        // Only one CR is dropped, so a line ending in CR CR LF still holds one and is refused
        // below.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A lone CR inside a line is how responses get split; refuse it.
        if (line.find('\r') != std::string_view::npos) return false;
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return true;
}

// Expects method, target and version separated by single spaces, and fills in the request only
// when all three pass. A doubled space gives an empty target, and a third space ends up in the
// version, where the length test refuses it.
ParseStatus ParseRequestLine(std::string_view line, Request& request) {
    auto firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) return ParseStatus::Malformed;
    auto secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) return ParseStatus::Malformed;
    std::string_view method = line.substr(0, firstSpace);
    std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::string_view version = line.substr(secondSpace + 1);
    if (!IsToken(method) || target.empty()) return ParseStatus::Malformed;
    for (char c : target) {
        auto byte = static_cast<unsigned char>(c);
        // Control characters and DEL are refused; bytes above 0x7f pass through to the path
        // decoder.
        if (byte <= 0x20 || byte == 0x7f) return ParseStatus::Malformed;
    }
    // The shape is exactly "HTTP/d.d", eight characters with the digits at positions 5 and 7. It
    // is checked first so that garbage counts as Malformed and only a well-formed version such as
    // HTTP/2.0 as UnsupportedVersion.
    if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.') return ParseStatus::Malformed;
    char major = version[5];
    char minor = version[7];
    if (major < '0' || major > '9' || minor < '0' || minor > '9') return ParseStatus::Malformed;
    if (major != '1') return ParseStatus::UnsupportedVersion;
    request.method = std::string(method);
    request.target = std::string(target);
    // Any later 1.x speaks at least 1.1.
    request.minorVersion = minor == '0' ? 0 : 1;
    return ParseStatus::Complete;
}

}  // namespace

// Returns the first header of that name, or null. The pointer leads into headers, so it is good
// only until that list changes.
const std::string* Request::Find(std::string_view name) const {
    for (const auto& header : headers)
        if (EqualsIgnoringCase(header.name, name)) return &header.value;
    return nullptr;
}

// Shows repeated headers, which Find hides by stopping at the first.
int Request::Count(std::string_view name) const {
    int count = 0;
    for (const auto& header : headers)
        if (EqualsIgnoringCase(header.name, name)) ++count;
    return count;
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t index = 0; index < left.size(); ++index)
        if (Lower(left[index]) != Lower(right[index])) return false;
    return true;
}

// Looks for one whole element in a comma-separated list, ignoring case and the blanks around it:
// "keep-alive, Upgrade" holds "upgrade" but not "keep".
bool HasToken(std::string_view value, std::string_view token) {
    while (true) {
        auto comma = value.find(',');
        // Without a comma the position is npos, and substr then takes all that is left, so the
        // last element needs no special case.
        if (EqualsIgnoringCase(TrimSpaces(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) return false;
        value.remove_prefix(comma + 1);
    }
}

// Works from the start of the buffer on each call, so after Incomplete the caller appends bytes
// and calls again. On Complete, consumed tells how many bytes belong to this head; what follows
// them is left untouched. On the other outcomes consumed is not set here, and after Malformed the
// request may be partly filled.
ParseOutcome ParseRequestHead(std::string_view buffer, std::size_t limit) {
    ParseOutcome outcome;
    // Blank lines before a request line are tolerated (some clients send a CRLF after a body).
    std::size_t start = 0;
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
    std::string_view rest = buffer.substr(start);

    // The head ends at the first empty line.
    std::size_t headEnd = std::string_view::npos;
    std::size_t terminatorLength = 0;
    // Each LF may end the last header line; what follows decides. An LF next gives a terminator of
    // 2 bytes, CR LF one of 3, both counted from this LF. For "GET / HTTP/1.1\r\n\r\n" the first
    // LF is at 15, so the head takes 15 + 3 = 18 bytes.
    for (std::size_t index = rest.find('\n'); index != std::string_view::npos; index = rest.find('\n', index + 1)) {
        if (index + 1 < rest.size() && rest[index + 1] == '\n') {
            headEnd = index;
            terminatorLength = 2;
            break;
        }
        if (index + 2 < rest.size() && rest[index + 1] == '\r' && rest[index + 2] == '\n') {
            headEnd = index;
            terminatorLength = 3;
            break;
        }
        // A head that ends further on would be over the limit anyway, so the search stops. The
        // buffer is then longer than limit, and the result below is TooLarge.
        if (start + index >= limit) break;
    }
    // The limit counts everything the head took, leading blank lines included.
    if (headEnd == std::string_view::npos) {
        // A buffer that has reached the limit without an end can only grow past it, so waiting for
        // more bytes would be pointless.
        outcome.status = buffer.size() >= limit ? ParseStatus::TooLarge : ParseStatus::Incomplete;
        return outcome;
    }
    // The end may have arrived together with many other bytes, so a complete head still has to be
    // measured.
    if (start + headEnd + terminatorLength > limit) {
        outcome.status = ParseStatus::TooLarge;
        return outcome;
    }

    std::vector<std::string_view> lines;
    // The + 1 keeps the LF of the last header line and leaves out the empty line after it.
    if (!SplitLines(rest.substr(0, headEnd + 1), lines) || lines.empty()) {
        outcome.status = ParseStatus::Malformed;
        return outcome;
    }
    // Complete is provisional here: a bad header line below still turns it into Malformed.
    outcome.status = ParseRequestLine(lines.front(), outcome.request);
    if (outcome.status != ParseStatus::Complete) return outcome;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        if (line.empty()) continue;
        // The first colon ends the name, so a value may hold more of them, as in "Host:
        // example.org:8080".
        auto colon = line.find(':');
        // No colon, an empty or odd name, or a folded continuation line: all refused.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
            outcome.status = ParseStatus::Malformed;
            return outcome;
        }
        std::string_view value = TrimSpaces(line.substr(colon + 1));
        if (!IsFieldValue(value)) {
            outcome.status = ParseStatus::Malformed;
            return outcome;
        }
        outcome.request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    outcome.consumed = start + headEnd + terminatorLength;
    return outcome;
}

// The order of steps matters. The query is cut off before decoding, so an encoded "%3F" stays part
// of the name, and the path is checked after decoding, so "%2e%2e" is caught like "..". Decoding
// runs once: "%252e" becomes "%2e" and no further.
DecodedPath DecodeTargetPath(std::string_view target) {
    DecodedPath result;
    // Absolute form: drop the scheme and authority.
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (target.size() >= scheme.size() && EqualsIgnoringCase(target.substr(0, scheme.size()), scheme)) {
            auto slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    if (target.empty() || target.front() != '/') {
        result.problem = PathProblem::BadTarget;
        return result;
    }
    // Query strings (and a stray fragment) do not pick the file.
    target = target.substr(0, target.find_first_of("?#"));

    std::string decoded;
    decoded.reserve(target.size());
    for (std::size_t index = 0; index < target.size(); ++index) {
        char c = target[index];
        if (c != '%') {
            decoded.push_back(c);
            continue;
        }
        // Both digits must lie inside the target, so a "%" or "%4" at its end gives -1 and is
        // refused as BadEncoding.
        int high = index + 2 < target.size() ? HexValue(target[index + 1]) : -1;
        int low = index + 2 < target.size() ? HexValue(target[index + 2]) : -1;
        if (high < 0 || low < 0) {
            result.problem = PathProblem::BadEncoding;
            return result;
        }
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    // Set before the checks that follow, so a path refused for NulByte or DotDotSegment is still
    // filled in; test problem before using it.
    result.path = decoded;
    if (decoded.find('\0') != std::string::npos) {
        result.problem = PathProblem::NulByte;
        return result;
    }
    std::string_view rest = decoded;
    while (true) {
        auto slash = rest.find('/');
        // Only a whole segment counts: "a..b" and "..." pass. A slash that came from "%2F"
        // separates segments here like a plain one.
        if (rest.substr(0, slash) == "..") {
            result.problem = PathProblem::DotDotSegment;
            return result;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return result;
}

// Drops empty and "." segments and makes the path start with one slash: "//a/./b/" becomes
// "/a/b/". A ".." segment is copied as it stands, so the path must have passed DecodeTargetPath
// first.
std::string NormalisePath(std::string_view path) {
    std::string result = "/";
    bool namesFolder = false;
    while (true) {
        auto slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        bool skipped = segment.empty() || segment == ".";
        if (!skipped) {
            // The root slash is already there, so the first segment adds none.
            if (result.size() > 1) result.push_back('/');
            result.append(segment);
        }
        if (slash == std::string_view::npos) {
            // "/a/b/" and "/a/b/." ask for a folder; the lookup must see that too.
            namesFolder = skipped;
            break;
        }
        path.remove_prefix(slash + 1);
    }
    // A path with nothing but skipped segments is "/" already and must not become "//".
    if (namesFolder && result.size() > 1) result.push_back('/');
    return result;
}

// Has three results. A value that is malformed, uses another unit or lists several ranges gives
// the default ByteRange, called whole here; a well-formed range gives Satisfiable, or
// Unsatisfiable when it covers no byte of the file. Both first and last are inclusive.
ByteRange ParseRange(std::string_view value, std::uint64_t size) {
    ByteRange whole;
    value = TrimSpaces(value);
    constexpr std::string_view unit = "bytes=";
    if (value.size() < unit.size() || !EqualsIgnoringCase(value.substr(0, unit.size()), unit)) return whole;
    value.remove_prefix(unit.size());

    // Exactly one non-empty range; empty list elements are allowed by the grammar.
    std::string_view only;
    int count = 0;
    while (true) {
        auto comma = value.find(',');
        std::string_view element = TrimSpaces(value.substr(0, comma));
        if (!element.empty()) {
            // ",0-9," has one range and is used; "0-9,20-29" has two and falls back to whole.
            only = element;
            ++count;
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    if (count != 1) return whole;

    auto dash = only.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view firstText = only.substr(0, dash);
    std::string_view lastText = only.substr(dash + 1);
    ByteRange range;
    if (firstText.empty()) {
        // Suffix: the last n bytes.
        std::uint64_t length = 0;
        if (!ParseDigits(lastText, length)) return whole;
        // Must come before the subtraction below: with size 0, size - 1 would wrap to the largest
        // number.
        if (length == 0 || size == 0) {
            range.kind = RangeKind::Unsatisfiable;
            return range;
        }
        range.kind = RangeKind::Satisfiable;
        // For size 1000, "-300" gives 700 to 999. A suffix of 1000 or more takes the file from 0,
        // where subtracting would wrap.
        range.first = length >= size ? 0 : size - length;
        range.last = size - 1;
        return range;
    }
    std::uint64_t first = 0;
    if (!ParseDigits(firstText, first)) return whole;
    // An open end such as "500-" stands as the largest number, which the clamp below brings down
    // to the last byte.
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!lastText.empty()) {
        if (!ParseDigits(lastText, last)) return whole;
        // A reversed range such as "9-5" is invalid, not unsatisfiable, so it is ignored.
        if (last < first) return whole;
    }
    // Also catches every first position in an empty file, so size is at least 1 when the clamp
    // subtracts from it.
    if (first >= size) {
        range.kind = RangeKind::Unsatisfiable;
        return range;
    }
    range.kind = RangeKind::Satisfiable;
    range.first = first;
    // For size 1000, "900-5000" becomes 900 to 999.
    range.last = last >= size ? size - 1 : last;
    return range;
}

// Picks the type from what follows the last dot of the last path segment, ignoring case. The
// returned view points to static text, so it outlives path.
std::string_view ContentTypeFor(std::string_view path) {
    auto slash = path.rfind('/');
    // Cutting the folders off first keeps a dot in "v1.2/readme" from being taken for an
    // extension.
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string_view extension = name.substr(dot + 1);
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Entry, 10> types{{
        {"json", "application/json; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"html", "text/html; charset=utf-8"},
        {"mp4", "video/mp4"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"txt", "text/plain; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
    }};
    for (const auto& entry : types)
        if (EqualsIgnoringCase(entry.extension, extension)) return entry.type;
    return "application/octet-stream";
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        default: break;
    }
    // Codes missing above get the name of their class, so the phrase is not empty: 418 gives
    // "Client Error".
    if (status >= 200 && status < 300) return "Success";
    if (status >= 300 && status < 400) return "Redirection";
    if (status >= 400 && status < 500) return "Client Error";
    return "Server Error";
}

// Gives the fixed-length date form of HTTP headers, in GMT: time 0 becomes "Thu, 01 Jan 1970
// 00:00:00 GMT".
std::string HttpDate(std::time_t time) {
    // Spelled out by hand so that the locale cannot change it.
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    // gmtime_r fills the local struct, while gmtime would share one between threads.
    gmtime_r(&time, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[static_cast<std::size_t>(parts.tm_wday % 7)],
                  parts.tm_mday, months[static_cast<std::size_t>(parts.tm_mon % 12)], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

// Makes text fit for one line of plain ASCII: control characters, DEL and bytes above it become \x
// and two hex digits, so a line feed shows as \x0a.
std::string Printable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5c; otherwise a literal "\x0a" in the text would look
        // the same as an escaped line feed.
        if (byte < 0x20 || byte >= 0x7f || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            result += escaped;
        } else {
            result.push_back(c);
        }
    }
    return result;
}

}  // namespace server
