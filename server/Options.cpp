/*
 * Turns the argument list into a ServerOptions, walking it once from left to right and returning
 * at the first problem. Each flag's branch takes its value, checks it and stores it. Failures
 * travel as text in the error field, where an empty string means success. Rules that span several
 * flags wait until the loop has seen all the arguments. Options set before a failure stay in the
 * result, so a caller has to look at help and error before using them.
 */
#include "server/Options.h"

#include <charconv>
#include <system_error>

#include "server/Http.h"

namespace server {
namespace {

// Whole decimal number in [minimum, maximum], nothing else around it.
bool ParseNumber(const std::string& text, long minimum, long maximum, long& value) {
    if (text.empty()) return false;
    // from_chars accepts a leading minus, so without this loop "-0" would pass as 0.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // A run of digits too long for a long ends here as an out-of-range error instead of wrapping
    // round.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (parsed < minimum || parsed > maximum) return false;
    // Written only after every check, so a failed parse leaves the caller's variable as it was.
    value = parsed;
    return true;
}

bool ParsePort(const std::string& text, std::uint16_t& port) {
    long value = 0;
    // The upper bound is the largest 16-bit value, so the cast below loses nothing: 65535 fits and
    // 65536 is refused.
    if (!ParseNumber(text, 0, 65535, value)) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// "PATH=500", "PATH=truncate" or "PATH=stall". The last '=' splits, so a path may hold one.
std::string ParseFault(const std::string& text, ServerOptions& options) {
    // For example, "/a=b=404" gives the path "/a=b" and the kind "404".
    auto equals = text.rfind('=');
    if (equals == std::string::npos) return "--fault wants PATH=STATUS, PATH=truncate or PATH=stall, got '" + text + "'";
    std::string path = text.substr(0, equals);
    std::string kind = text.substr(equals + 1);
    if (path.empty() || path[0] != '/') return "--fault path must start with '/', got '" + path + "'";
    // A request naming ".." is refused before faults are looked at, so such a fault could never fire.
    for (std::string_view rest = path; !rest.empty();) {
        // Whole components are compared, so "/a/../b" is refused while "/a..b" passes. For the
        // last component slash is npos, and substr then takes all that is left.
        auto slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return "--fault path must not contain '..', got '" + path + "'";
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // Requests are matched after "//" and "/./" are folded, so the fault is kept folded too.
    path = NormalisePath(path);
    // This has to follow the folding: "/a//b" and "/a/b" are the same key, and emplace below would
    // silently keep the first fault.
    if (options.faults.contains(path)) return "--fault given twice for " + path;
    Fault fault;
    long status = 0;
    if (kind == "truncate") {
        fault.kind = FaultKind::Truncate;
    } else if (kind == "stall") {
        fault.kind = FaultKind::Stall;
    } else if (ParseNumber(kind, 200, 599, status)) {
        // "404" arrives here as status 404, while "199" and "600" are out of range and fall
        // through to the error.
        fault.kind = FaultKind::Status;
        fault.status = static_cast<int>(status);
    } else {
        return "--fault kind must be a status from 200 to 599, truncate or stall, got '" + kind + "'";
    }
    options.faults.emplace(std::move(path), fault);
    return {};
}

}  // namespace

const char* UsageText() {
    return "usage: quillet-content-server --root DIR [--http-port N] [--https-port N]\n"
           "                              [--cert FILE --key FILE] [--fault PATH=STATUS|truncate|stall]...\n"
           "                              [--log FILE] [--idle-timeout SECONDS] [--head-timeout SECONDS]\n"
           "                              [--max-connections N] [--path-lookup auto|openat2|walk]\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    ServerOptions& options = result.options;
    bool haveRoot = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string flag = arguments[index];
        std::string value;
        bool valueInline = false;
        if (flag == "--help" || flag == "-h") {
            // Help wins over whatever follows it and over a missing --root, but a bad argument
            // before it has already returned its error.
            result.help = HelpRequest::Yes;
            return result;
        }
        // Both "--flag value" and "--flag=value".
        if (auto equals = flag.find('='); flag.starts_with("--") && equals != std::string::npos) {
            // The first '=' splits here, so "--fault=/a=b=404" leaves "/a=b=404" for ParseFault to
            // split again. The value must be copied before resize cuts it off the flag.
            value = flag.substr(equals + 1);
            flag.resize(equals);
            valueInline = true;
        }
        // Called only once a branch has recognised the flag. On false the error is already set, so
        // the branch just returns.
        auto takeValue = [&]() {
            if (valueInline) return true;
            if (index + 1 >= arguments.size()) {
                result.error = flag + " needs a value";
                return false;
            }
            // Advancing index makes the loop step over the value, which is taken even when it
            // begins with dashes.
            value = arguments[++index];
            return true;
        };

        if (flag == "--root") {
            if (!takeValue()) return result;
            // "--root=" gets this far, because an inline value counts as present even when it is
            // empty.
            if (value.empty()) {
                result.error = "--root must not be empty";
                return result;
            }
            options.root = value;
            haveRoot = true;
        } else if (flag == "--http-port" || flag == "--https-port") {
            if (!takeValue()) return result;
            // The reference selects the field to fill, so both flags share one check and one
            // message.
            std::uint16_t& port = flag == "--http-port" ? options.httpPort : options.httpsPort;
            if (!ParsePort(value, port)) {
                result.error = flag + " wants a port from 0 to 65535, got '" + value + "'";
                return result;
            }
        } else if (flag == "--cert" || flag == "--key") {
            if (!takeValue()) return result;
            // HttpsEnabled and the pairing check at the end read an empty name as a flag that was
            // not given, so an empty value must not be stored.
            if (value.empty()) {
                result.error = flag + " must not be empty";
                return result;
            }
            (flag == "--cert" ? options.certificateFile : options.keyFile) = value;
        } else if (flag == "--fault") {
            if (!takeValue()) return result;
            // Faults add up over repeated flags, whereas repeating another option replaces its
            // earlier value.
            result.error = ParseFault(value, options);
            if (!result.error.empty()) return result;
        } else if (flag == "--log") {
            if (!takeValue()) return result;
            if (value.empty()) {
                result.error = "--log must not be empty";
                return result;
            }
            options.logFile = value;
        } else if (flag == "--idle-timeout") {
            if (!takeValue()) return result;
            long seconds = 0;
            // Even counted in milliseconds, the upper bound of 86400 seconds still fits in an int.
            if (!ParseNumber(value, 1, 86400, seconds)) {
                result.error = "--idle-timeout wants seconds from 1 to 86400, got '" + value + "'";
                return result;
            }
            options.idleTimeoutSeconds = static_cast<int>(seconds);
        } else if (flag == "--head-timeout") {
            if (!takeValue()) return result;
            long seconds = 0;
            if (!ParseNumber(value, 1, 3600, seconds)) {
                result.error = "--head-timeout wants seconds from 1 to 3600, got '" + value + "'";
                return result;
            }
            options.headTimeoutSeconds = static_cast<int>(seconds);
        } else if (flag == "--max-connections") {
            if (!takeValue()) return result;
            long count = 0;
            if (!ParseNumber(value, 1, 100000, count)) {
                result.error = "--max-connections wants a number from 1 to 100000, got '" + value + "'";
                return result;
            }
            options.maxConnections = static_cast<int>(count);
        } else if (flag == "--path-lookup") {
            if (!takeValue()) return result;
            if (value == "auto") {
                options.pathLookup = PathLookup::Auto;
            } else if (value == "openat2") {
                options.pathLookup = PathLookup::Openat2;
            } else if (value == "walk") {
                options.pathLookup = PathLookup::Walk;
            } else {
                result.error = "--path-lookup wants auto, openat2 or walk, got '" + value + "'";
                return result;
            }
        } else {
            // Quotes the argument as typed, since flag may have lost its "=value" part.
            result.error = "unknown argument '" + arguments[index] + "'";
            return result;
        }
    }
    // A missing root is reported first. The second test is true when exactly one of the two names
    // is set.
    if (!haveRoot) {
        result.error = "--root DIR is required";
    } else if (options.certificateFile.empty() != options.keyFile.empty()) {
        result.error = "--cert and --key go together";
    }
    return result;
}

}  // namespace server
