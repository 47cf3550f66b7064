/*
 * Runs HTTP requests through one client kept in the engine state. Get and GetToFile hand the
 * address to the client at once, before Send, and wrap the handle they get back in a WebRequest.
 * Web::Poll drives the transfers, and Send just gives a sequence something to wait on until the
 * handle reports done, so polling has to go on for a wait to end. The accessors read from the
 * handle and fall back to fixed values when there is none.
 */
#include "engine/Web.h"

#include "engine/EngineState.h"
#include "engine/Log.h"
#include "platform/http/Address.h"
#include "platform/http/HttpClient.h"

namespace engine {
namespace {
std::unique_ptr<platform::HttpClient>& Client() { return CurrentState().http; }
const std::string kEmpty;
}  // namespace

void Web::Start(const platform::HttpOptions& options) {
    platform::HttpOptions withLog = options;
    // A hook given by the caller is kept; a missing one is filled in on a copy, because options is
    // const.
    if (!withLog.log) {
        withLog.log = [](platform::HttpLogLevel level, const std::string& message) {
            Log::Write(level == platform::HttpLogLevel::Warning ? LogLevel::Warning : LogLevel::Info, message);
        };
    }
    Client() = std::make_unique<platform::HttpClient>(std::move(withLog));
}

void Web::Stop() { Client().reset(); }

void Web::Poll(double nowSeconds, const platform::PollWait& wait) {
    // The caller's wait is passed on only while requests are active; an idle client gets a default
    // PollWait.
    if (Client()) Client()->Poll(nowSeconds, Client()->activeCount() > 0 ? wait : platform::PollWait{});
}

platform::HttpClient* Web::client() { return Client().get(); }

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url) {
    return Get(url, platform::kDefaultMaxBodyBytes);
}

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url, uint64_t maxBodyBytes) {
    auto request = std::make_shared<WebRequest>();
    request->url_ = url;
    // A request made before Start creates a client with default options; a later Start would
    // replace it.
    if (!Client()) Web::Start({});
    request->request_ = Client()->Get(url, {.maxBodyBytes = maxBodyBytes});
    return request;
}

std::shared_ptr<WebRequest> WebRequest::GetToFile(const std::string& url, const std::string& path) {
    return GetToFile(url, path, FileOptions{});
}

std::shared_ptr<WebRequest> WebRequest::GetToFile(const std::string& url, const std::string& path,
                                                  const FileOptions& options) {
    auto request = std::make_shared<WebRequest>();
    request->url_ = url;
    if (!Client()) Web::Start({});
    platform::RequestOptions requestOptions;
    requestOptions.filePrefix = options.prefix;
    requestOptions.syncToDisk = options.syncToDisk;
    requestOptions.checkFreeSpace = options.checkFreeSpace;
    request->request_ = Client()->GetToFile(url, path, requestOptions);
    return request;
}

WebRequest::~WebRequest() { Abort(); }

detail::WaitAwaiter WebRequest::Send() {
    // The lambda shares the handle rather than capturing this, so the wait stays valid if the
    // WebRequest is dropped meanwhile.
    auto request = request_;
    // Made here, not in the caller's co_await expression, so it may own the request.
    return detail::WaitUntilFunction([request] { return !request || request->isDone(); });
}

bool WebRequest::isDone() const { return !request_ || request_->isDone(); }

bool WebRequest::succeeded() const { return request_ && request_->result() == platform::HttpResult::Success; }

// A Cancelled result counts here too, so this flag alone doesn't tell it from a failed connection.
bool WebRequest::isNetworkError() const {
    return request_ && (request_->result() == platform::HttpResult::NetworkError ||
                        request_->result() == platform::HttpResult::Cancelled);
}

bool WebRequest::isHttpError() const { return request_ && request_->result() == platform::HttpResult::HttpError; }

long WebRequest::responseCode() const { return request_ ? request_->status() : 0; }

std::string WebRequest::error() const {
    if (!request_) return "no request";
    std::string text = request_->error();
    // Errors go to the log: a password in the address stays out of it.
    return text.empty() ? text : text + " (" + platform::MaskUrlPassword(request_->url()) + ")";
}

const std::string& WebRequest::text() const { return request_ ? request_->body() : kEmpty; }

float WebRequest::downloadProgress() const { return request_ ? request_->progress() : 0.f; }

uint64_t WebRequest::downloadedBytes() const { return request_ ? request_->bytesReceived() : 0; }

int64_t WebRequest::expectedBytes() const {
    // An announced length of zero is returned as 0, distinct from -1 for unknown.
    if (!request_ || !request_->bytesExpected()) return -1;
    return int64_t(*request_->bytesExpected());
}

void WebRequest::Abort() {
    // A finished request is not cancelled, so the destructor's call leaves a completed result
    // alone.
    if (request_ && !request_->isDone()) request_->Cancel();
}

}  // namespace engine
