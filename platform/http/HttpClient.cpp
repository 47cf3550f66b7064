#include "platform/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/http/Address.h"

namespace platform {
namespace {

// Used when this libcurl cannot name its own default bundle.
constexpr const char* kFallbackSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr long kMaxRedirects = 5;
// curl's own limits are a wall-clock backstop, well behind ours.
constexpr double kBackstopFactor = 4.0;

void EnsureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithIgnoringCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t index = 0; index < prefix.size(); ++index) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(text[index]) != lower(prefix[index])) return false;
    }
    return true;
}

// The bundle this libcurl trusts by default (the system's).
std::string SystemBundlePath() {
    std::string path = kFallbackSystemBundle;
    if (CURL* probe = curl_easy_init()) {
        char* builtIn = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn && *builtIn)
            path = builtIn;
        curl_easy_cleanup(probe);
    }
    return path;
}

std::string Seconds(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string LargerThan(uint64_t limit) { return "body larger than " + std::to_string(limit) + " bytes"; }

// A header line without its name and the spaces around its value.
std::string HeaderValue(const std::string& line, size_t nameLength) {
    size_t begin = nameLength;
    size_t end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ' ||
                           line[end - 1] == '\t'))
        --end;
    return line.substr(begin, end - begin);
}

// `location` made absolute against `base` the way curl follows it; `location` itself when either
// cannot be parsed. *scheme gets the target's scheme in lower case (empty when unknown).
std::string ResolveRedirect(const std::string& base, const std::string& location, std::string* scheme) {
    std::string target = location;
    scheme->clear();
    CURLU* url = curl_url();
    if (!url) return target;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) target = text;
        curl_free(text);
        text = nullptr;
        if (curl_url_get(url, CURLUPART_SCHEME, &text, 0) == CURLUE_OK) *scheme = text;
        curl_free(text);
    }
    curl_url_cleanup(url);
    for (char& c : *scheme) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return target;
}

// Makes a rename in the folder of `path` durable. Best effort: a folder that cannot be synced
// still holds the renamed file.
void SyncFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

// --- per-request transfer state (alive while the request runs) ---

struct HttpRequest::Transfer {
    enum class Sink { Memory, File };

    HttpRequest* request = nullptr;
    HttpClientCore* owner = nullptr;
    CURL* easy = nullptr;
    Sink sink = Sink::Memory;
    uint64_t maxBodyBytes = kDefaultMaxBodyBytes;  // for whatever of the body stays in memory
    bool syncToDisk = false;
    bool checkFreeSpace = false;
    uint64_t fileBytes = 0;      // written to the file so far (prefix included)
    uint64_t writeBackFrom = 0;  // where the disk has not been asked to write yet
    uint64_t droppedUpTo = 0;    // what the page cache has been told it may drop
    std::string scheme;                            // of the address asked for; redirects keep it
    std::string finalPath;
    std::string partPath;
    std::FILE* file = nullptr;
    std::optional<double> startSeconds;         // caller's clock at the first Poll that saw it
    std::optional<double> lastActivitySeconds;  // caller's clock when bytes last arrived
    bool responseBegan = false;                 // any header byte arrived
    bool bytesArrivedSincePoll = false;
    // Real time of the last bytes (or of the start), telling a moving transfer from a stalled one.
    std::chrono::steady_clock::time_point lastBytesRealTime = std::chrono::steady_clock::now();
    uint64_t* arrivals = nullptr;  // the client's count of arrivals, for Poll to see that bytes came
    std::string writeError;
    bool bodyTooLarge = false;     // writeError says so; a misbehaving server is worth a log line
    std::string location;          // Location of the response being read, if any
    std::string refusedRedirect;   // a redirect target of another scheme; curl will not follow it
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::optional<std::string> postBody;  // a POST sends these bytes; curl reads them in place
    curl_slist* headers = nullptr;        // extra request headers, freed with the transfer

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
    }

    long ResponseCode() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // Success responses of a file request go to the file; error bodies stay in memory for logging.
    bool WritesToFile() const {
        if (sink != Sink::File) return false;
        const long code = ResponseCode();
        return code >= 200 && code < 300;
    }

    // Whether the part file's file system can take `bodyBytes` more (plus the prefix, already
    // already written). Sets writeError when it cannot; a file system that cannot say counts as room.
    bool HasRoomFor(uint64_t bodyBytes) {
        struct statvfs info {};
        if (!file || ::fstatvfs(::fileno(file), &info) != 0) return true;
        const uint64_t freeBytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
        if (bodyBytes <= freeBytes) return true;
        writeError = "not enough space for " + finalPath + ": " + std::to_string(bodyBytes) +
                     " bytes needed, " + std::to_string(freeBytes) + " free";
        return false;
    }

    // A file that is synced at its end has its earlier parts sent to the disk while it arrives, so
    // that the final sync waits only for what the disk has not caught up with: each full window is
    // handed to the disk as soon as it is written (without waiting: waiting here would hold up the
    // frame loop and the transfer both), and the window before it, by now written out or on its
    // way, is dropped from the page cache, so that a 200 MB download does not push other files out.
    void StartWriteBack() {
        constexpr uint64_t kWindow = 8 * 1024 * 1024;
        if (fileBytes - writeBackFrom < kWindow || std::fflush(file) != 0) return;
        const int descriptor = ::fileno(file);
        ::sync_file_range(descriptor, off64_t(writeBackFrom), off64_t(fileBytes - writeBackFrom), SYNC_FILE_RANGE_WRITE);
        if (writeBackFrom > droppedUpTo) {
            ::posix_fadvise(descriptor, off64_t(droppedUpTo), off64_t(writeBackFrom - droppedUpTo), POSIX_FADV_DONTNEED);
            droppedUpTo = writeBackFrom;
        }
        writeBackFrom = fileBytes;
    }

    void NoteArrival() {
        bytesArrivedSincePoll = true;
        lastBytesRealTime = std::chrono::steady_clock::now();
        if (arrivals) ++*arrivals;
    }

    // At the end of a response's headers: a redirect is logged, and one to another scheme is
    // remembered so that the request can say why it failed (curl refuses to follow it).
    void NoteRedirect();

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        HttpRequest& request = *transfer.request;
        const size_t length = size * count;
        transfer.responseBegan = true;
        transfer.NoteArrival();
        const std::string line(data, length);
        if (StartsWithIgnoringCase(line, "HTTP/")) {
            // A new response (after a redirect or a 100 Continue): its length is not known yet.
            request.bytesExpected_.reset();
            transfer.location.clear();
        } else if (StartsWithIgnoringCase(line, "location:")) {
            transfer.location = HeaderValue(line, std::strlen("location:"));
        } else if (StartsWithIgnoringCase(line, "content-length:")) {
            const char* digits = line.c_str() + std::strlen("content-length:");
            while (*digits == ' ' || *digits == '\t') ++digits;
            char* end = nullptr;
            errno = 0;
            const unsigned long long value = std::strtoull(digits, &end, 10);
            if (end != digits && errno == 0) {
                request.bytesExpected_ = value;
                if (transfer.WritesToFile() && transfer.checkFreeSpace && !transfer.HasRoomFor(value))
                    return 0;  // writeError says why
                if (!transfer.WritesToFile()) {
                    // Refused before a byte of it is read.
                    if (value > transfer.maxBodyBytes) {
                        transfer.writeError =
                            LargerThan(transfer.maxBodyBytes) + " (announced " + std::to_string(value) + ")";
                        transfer.bodyTooLarge = true;
                        return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR
                    }
                    // Within the limit, the document's body is allocated once, at its size (the body
                    // of a redirect is never handed over, so it gets no room).
                    const long code = transfer.ResponseCode();
                    if (code >= 200 && code < 300) request.body_.reserve(size_t(value));
                }
            }
        } else if (line == "\r\n" || line == "\n") {
            transfer.NoteRedirect();
        }
        return length;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        HttpRequest& request = *transfer.request;
        const size_t length = size * count;
        transfer.NoteArrival();
        if (transfer.WritesToFile()) {
            if (std::fwrite(data, 1, length, transfer.file) != length) {
                transfer.writeError = "cannot write " + transfer.partPath + ": " + std::strerror(errno);
                return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR
            }
            transfer.fileBytes += length;
            if (transfer.syncToDisk) transfer.StartWriteBack();
        } else {
            // A body without a length (or longer than it said) stops at the limit, not at the end of memory.
            if (length > transfer.maxBodyBytes - request.body_.size()) {
                transfer.writeError = LargerThan(transfer.maxBodyBytes);
                transfer.bodyTooLarge = true;
                return 0;
            }
            request.body_.append(data, length);
        }
        request.bytesReceived_ += length;
        return length;
    }
};

// --- the client's shared state ---

struct HttpClientCore {
    HttpOptions options;
    CURLM* multi = nullptr;
    std::string caBundle;  // system bundle + caFile; empty when caFile is not set
    std::string caError;   // why caFile could not be used; fails HTTPS requests
    std::vector<std::shared_ptr<HttpRequest>> active;
    uint64_t arrivals = 0;  // header and body callbacks so far, of every transfer
    uint64_t finished = 0;  // requests ended so far

    explicit HttpClientCore(HttpOptions opts) : options(std::move(opts)) {
        EnsureCurlGlobal();
        multi = curl_multi_init();
        if (!options.caFile.empty()) LoadCaBundle();
    }

    ~HttpClientCore() {
        CancelAll();
        if (multi) curl_multi_cleanup(multi);
    }

    // curl trusts a blob instead of its default bundle, so the blob carries both.
    void LoadCaBundle() {
        std::string reason;
        const auto extra = ReadFile(options.caFile, &reason);
        if (!extra) {
            caError = "cannot read CA file " + options.caFile + ": " + reason;
            return;
        }
        if (auto system = ReadFile(SystemBundlePath())) caBundle = std::move(*system);
        if (!caBundle.empty() && caBundle.back() != '\n') caBundle += '\n';
        caBundle += *extra;
    }

    void Log(HttpLogLevel level, const std::string& message) const {
        if (options.log) options.log(level, message);
    }

    std::shared_ptr<HttpRequest> Start(const std::string& url, HttpRequest::Transfer::Sink sink,
                                       const std::string& path, const RequestOptions& requestOptions,
                                       std::optional<std::string> postBody = std::nullopt,
                                       const std::vector<std::string>& headers = {}) {
        std::shared_ptr<HttpRequest> request(new HttpRequest(url));
        auto transfer = std::make_unique<HttpRequest::Transfer>();
        transfer->postBody = std::move(postBody);
        for (const std::string& header : headers) transfer->headers = curl_slist_append(transfer->headers, header.c_str());
        transfer->request = request.get();
        transfer->owner = this;
        transfer->sink = sink;
        transfer->maxBodyBytes = requestOptions.maxBodyBytes;
        transfer->syncToDisk = requestOptions.syncToDisk;
        transfer->checkFreeSpace = requestOptions.checkFreeSpace;
        transfer->arrivals = &arrivals;
        HttpRequest::Transfer& t = *transfer;
        request->transfer_ = std::move(transfer);
        active.push_back(request);

        const bool https = StartsWithIgnoringCase(url, "https://");
        t.scheme = https ? "https" : "http";
        if (https && !caError.empty()) {
            Finish(*request, HttpResult::NetworkError, caError);
            return request;
        }
        if (sink == HttpRequest::Transfer::Sink::File) {
            t.finalPath = path;
            t.partPath = path + ".part";
            t.file = std::fopen(t.partPath.c_str(), "wb");
            if (!t.file) {
                const std::string reason = std::strerror(errno);
                t.partPath.clear();  // nothing of ours to remove
                Finish(*request, HttpResult::NetworkError, "cannot write " + path + ".part: " + reason);
                return request;
            }
            const std::string& prefix = requestOptions.filePrefix;
            t.fileBytes = prefix.size();
            if (!prefix.empty() && std::fwrite(prefix.data(), 1, prefix.size(), t.file) != prefix.size()) {
                Finish(*request, HttpResult::NetworkError, "cannot write " + t.partPath + ": " + std::strerror(errno));
                return request;
            }
        }
        t.easy = multi ? curl_easy_init() : nullptr;
        if (!t.easy) {
            Finish(*request, HttpResult::NetworkError, "cannot start a transfer");
            return request;
        }
        Configure(t, url);
        if (curl_multi_add_handle(multi, t.easy) != CURLM_OK)
            Finish(*request, HttpResult::NetworkError, "cannot start a transfer");
        return request;
    }

    void Configure(HttpRequest::Transfer& t, const std::string& url) {
        CURL* easy = t.easy;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.request);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::Transfer::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpRequest::Transfer::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        // Other threads of the app (audio, video) must not get curl's signals.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects stay within the scheme asked for, so HTTPS never drops to plain HTTP.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, t.scheme.c_str());
        // curl refuses an announced length over the limit itself; OnBody catches bodies without one.
        // A file request's body may be as long as it is; only its error body would stay in memory.
        if (t.sink == HttpRequest::Transfer::Sink::Memory)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::min<uint64_t>(
                                                                  t.maxBodyBytes, uint64_t(INT64_MAX))));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caBundle.empty()) {
            curl_blob blob{};
            blob.data = caBundle.data();
            blob.len = caBundle.size();
            blob.flags = CURL_BLOB_COPY;
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (options.connectTimeoutSeconds > 0) {
            const double backstop = options.connectTimeoutSeconds * kBackstopFactor * 1000.0;
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::ceil(backstop)));
        }
        if (options.lowSpeedSeconds > 0) {
            const double backstop = options.lowSpeedSeconds * kBackstopFactor;
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(std::ceil(backstop))));
        }
        if (t.postBody) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.postBody->data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.postBody->size()));
            // No "Expect: 100-continue" round trip before the body: the caller waits for the answer anyway.
            t.headers = curl_slist_append(t.headers, "Expect:");
        }
        if (t.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
    }

    // Ends a request however it ended: releases its handle and file, settles the file on disk.
    void Finish(HttpRequest& request, HttpResult result, std::string error) {
        ++finished;
        std::shared_ptr<HttpRequest> keepAlive;
        const auto found = std::find_if(active.begin(), active.end(),
                                        [&](const auto& entry) { return entry.get() == &request; });
        if (found != active.end()) {
            keepAlive = std::move(*found);
            active.erase(found);
        }
        HttpRequest::Transfer& t = *request.transfer_;
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.headers) {
            curl_slist_free_all(t.headers);
            t.headers = nullptr;
        }
        if (t.file) {
            bool flushed = std::fflush(t.file) == 0;
            // Only a complete body is worth the wait for the disk.
            if (flushed && t.syncToDisk && result == HttpResult::Success) flushed = ::fsync(::fileno(t.file)) == 0;
            const int flushError = errno;
            flushed = std::fclose(t.file) == 0 && flushed;
            t.file = nullptr;
            if (!flushed && result == HttpResult::Success) {
                result = HttpResult::NetworkError;
                error = "cannot write " + t.partPath + ": " + std::strerror(flushError ? flushError : errno);
            }
        }
        if (!t.partPath.empty()) {
            std::error_code ignored;
            if (result == HttpResult::Success) {
                std::error_code renameError;
                std::filesystem::rename(t.partPath, t.finalPath, renameError);
                if (renameError) {
                    result = HttpResult::NetworkError;
                    error = "cannot save " + t.finalPath + ": " + renameError.message();
                } else if (t.syncToDisk) {
                    SyncFolderOf(t.finalPath);
                }
            }
            if (result != HttpResult::Success) std::filesystem::remove(t.partPath, ignored);
        }
        request.result_ = result;
        request.error_ = result == HttpResult::Success ? std::string() : std::move(error);
        request.transfer_.reset();
    }

    std::string ShorterThanAnnounced(const HttpRequest& request) const {
        return "body shorter than announced (" + std::to_string(request.bytesReceived_) + " of " +
               std::to_string(request.bytesExpected_.value_or(0)) + " bytes)";
    }

    // Settles a transfer that curl reports as done.
    void Complete(HttpRequest& request, CURLcode code) {
        HttpRequest::Transfer& t = *request.transfer_;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        request.status_ = status;
        const bool shortBody =
            request.bytesExpected_ && request.bytesReceived_ < *request.bytesExpected_;
        if (code == CURLE_PARTIAL_FILE || (code == CURLE_OK && shortBody)) {
            Finish(request, HttpResult::NetworkError, ShorterThanAnnounced(request));
        } else if (code == CURLE_WRITE_ERROR && !t.writeError.empty()) {
            if (t.bodyTooLarge) Log(HttpLogLevel::Warning, MaskUrlPassword(request.url_) + ": " + t.writeError);
            Finish(request, HttpResult::NetworkError, t.writeError);
        } else if (code == CURLE_FILESIZE_EXCEEDED) {
            curl_off_t announced = -1;
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            std::string message = LargerThan(t.maxBodyBytes);
            if (announced >= 0) message += " (announced " + std::to_string(announced) + ")";
            Log(HttpLogLevel::Warning, MaskUrlPassword(request.url_) + ": " + message);
            Finish(request, HttpResult::NetworkError, message);
        } else if (code != CURLE_OK && !t.refusedRedirect.empty()) {
            Finish(request, HttpResult::NetworkError, "refused a redirect to another scheme: " + t.refusedRedirect);
        } else if (code != CURLE_OK) {
            const std::string message = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
            Finish(request, HttpResult::NetworkError, message);
        } else if (status < 200 || status >= 300) {
            // Only 2xx is a body worth keeping; a 3xx left unfollowed is not the document asked for.
            Finish(request, HttpResult::HttpError, "HTTP " + std::to_string(status));
        } else {
            Finish(request, HttpResult::Success, {});
        }
    }

    void DrainFinished() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;  // message dies once the handle is removed
            char* privateData = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateData);
            if (auto* request = reinterpret_cast<HttpRequest*>(privateData)) Complete(*request, code);
        }
    }

    // Caller-clock timeouts; bytes that arrived during this Poll count as activity now.
    void EnforceTimeouts(double nowSeconds) {
        std::vector<std::shared_ptr<HttpRequest>> running = active;  // Finish edits `active`
        for (const auto& request : running) {
            HttpRequest::Transfer& t = *request->transfer_;
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            request->status_ = status;
            if (t.bytesArrivedSincePoll) {
                t.lastActivitySeconds = nowSeconds;
                t.bytesArrivedSincePoll = false;
            }
            if (!t.responseBegan) {
                if (options.connectTimeoutSeconds > 0 &&
                    nowSeconds - *t.startSeconds > options.connectTimeoutSeconds)
                    Finish(*request, HttpResult::NetworkError,
                           "timed out: no response within " + Seconds(options.connectTimeoutSeconds) + " s");
            } else if (options.lowSpeedSeconds > 0 && t.lastActivitySeconds &&
                       nowSeconds - *t.lastActivitySeconds > options.lowSpeedSeconds) {
                Finish(*request, HttpResult::NetworkError,
                       "timed out: no data for " + Seconds(options.lowSpeedSeconds) + " s");
            }
        }
    }

    // The latest real time up to which a moving transfer may hold this Poll; none when no transfer
    // moved bytes within the window.
    std::optional<std::chrono::steady_clock::time_point> FlowingUntil(const PollWait& wait,
                                                                      std::chrono::steady_clock::time_point start) const {
        using std::chrono::milliseconds;
        std::optional<std::chrono::steady_clock::time_point> until;
        for (const auto& request : active) {
            const auto windowEnd = request->transfer_->lastBytesRealTime + milliseconds(wait.flowingWindowMilliseconds);
            if (windowEnd <= start) continue;
            const auto end = std::min(windowEnd, start + milliseconds(wait.flowingMilliseconds));
            if (!until || end > *until) until = end;
        }
        return until;
    }

    void Perform() {
        int running = 0;
        curl_multi_perform(multi, &running);
        DrainFinished();
    }

    void Poll(double nowSeconds, const PollWait& wait) {
        if (active.empty() || !multi) return;
        for (const auto& request : active)
            if (!request->transfer_->startSeconds) request->transfer_->startSeconds = nowSeconds;
        const auto start = std::chrono::steady_clock::now();
        const uint64_t arrivalsBefore = arrivals;
        const uint64_t finishedBefore = finished;
        Perform();
        if (wait.idleMilliseconds > 0 && !active.empty()) {
            curl_multi_poll(multi, nullptr, 0, wait.idleMilliseconds, nullptr);
            Perform();
        }
        // Nothing came in the short wait: a transfer that was moving is given until its next bytes.
        if (wait.flowingMilliseconds > 0) {
            const auto until = FlowingUntil(wait, start);
            while (until && !active.empty() && arrivals == arrivalsBefore && finished == finishedBefore) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                curl_multi_poll(multi, nullptr, 0, int(left.count()), nullptr);
                Perform();
            }
        }
        EnforceTimeouts(nowSeconds);
    }

    void CancelAll() {
        while (!active.empty()) Finish(*active.back(), HttpResult::Cancelled, "cancelled");
    }
};

void HttpRequest::Transfer::NoteRedirect() {
    const long code = ResponseCode();
    if (code < 300 || code >= 400 || location.empty()) return;
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    const std::string from = current ? current : request->url_;
    std::string targetScheme;
    const std::string target = MaskUrlPassword(ResolveRedirect(from, location, &targetScheme));
    if (targetScheme != scheme) {
        refusedRedirect = target;
        owner->Log(HttpLogLevel::Warning, "refused redirect " + std::to_string(code) + " from " +
                                              MaskUrlPassword(from) + " to " + target + ": it leaves " + scheme);
        return;
    }
    owner->Log(HttpLogLevel::Info, "redirect " + std::to_string(code) + " from " + MaskUrlPassword(from) + " to " + target);
}

// --- HttpRequest ---

HttpRequest::HttpRequest(std::string url) : url_(std::move(url)) {}

HttpRequest::~HttpRequest() = default;

float HttpRequest::progress() const {
    if (result_ == HttpResult::Success) return 1.0f;
    if (!bytesExpected_ || *bytesExpected_ == 0) return 0.0f;
    const double fraction = double(bytesReceived_) / double(*bytesExpected_);
    return float(std::min(1.0, fraction));
}

void HttpRequest::Cancel() {
    if (isDone()) return;
    if (transfer_ && transfer_->owner) {
        transfer_->owner->Finish(*this, HttpResult::Cancelled, "cancelled");
        return;
    }
    result_ = HttpResult::Cancelled;
    error_ = "cancelled";
}

// --- HttpClient ---

HttpClient::HttpClient(HttpOptions options) : core_(std::make_unique<HttpClientCore>(std::move(options))) {}

HttpClient::~HttpClient() = default;

std::shared_ptr<HttpRequest> HttpClient::Get(const std::string& url, RequestOptions options) {
    return core_->Start(url, HttpRequest::Transfer::Sink::Memory, {}, options);
}

std::shared_ptr<HttpRequest> HttpClient::Post(const std::string& url, std::string body,
                                              const std::vector<std::string>& headers, RequestOptions options) {
    return core_->Start(url, HttpRequest::Transfer::Sink::Memory, {}, options, std::move(body), headers);
}

std::shared_ptr<HttpRequest> HttpClient::GetToFile(const std::string& url, const std::string& path,
                                                   RequestOptions options) {
    return core_->Start(url, HttpRequest::Transfer::Sink::File, path, options);
}

void HttpClient::Poll(double nowSeconds, int waitMilliseconds) {
    core_->Poll(nowSeconds, PollWait{.idleMilliseconds = waitMilliseconds});
}

void HttpClient::Poll(double nowSeconds, const PollWait& wait) { core_->Poll(nowSeconds, wait); }

size_t HttpClient::activeCount() const { return core_->active.size(); }

void HttpClient::CancelAll() { core_->CancelAll(); }

}  // namespace platform
