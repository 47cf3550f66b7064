#pragma once
// The HTTPS side's OpenSSL context: TLS 1.2 and later, our certificate and key.
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace server {

class TlsContext {
public:
    // Loads the certificate chain and private key; null with a message in error when that fails.
    static std::unique_ptr<TlsContext> Load(const std::string& certificateFile, const std::string& keyFile,
                                            std::string& error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // The context new connections are made from (safe to share between threads).
    SSL_CTX* Get() const { return context_; }

private:
    explicit TlsContext(SSL_CTX* context) : context_(context) {}
    SSL_CTX* context_ = nullptr;
};

// Empties this thread's OpenSSL error queue into one readable line.
std::string TakeTlsErrors();

}  // namespace server
