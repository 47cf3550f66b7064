/*
 * Builds the OpenSSL server context that TLS connections are created from and turns OpenSSL's
 * queued errors into text. Load configures the context step by step and gives up at the first
 * failure with a message. SelectProtocol runs later, during handshakes, to settle the application
 * protocol.
 */
#include "server/Tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>

namespace server {
namespace {

// Offers http/1.1 to clients that ask for protocols; we speak nothing else.
int SelectProtocol(SSL*, const unsigned char** selected, unsigned char* selectedLength, const unsigned char* offered,
                   unsigned int offeredLength, void*) {
    // ALPN wire format: each name is preceded by its length, here 8. It is static because the
    // selected pointer may refer to it after the callback returns.
    static const unsigned char ours[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* chosen = nullptr;
    // Without a common protocol OpenSSL still fills chosen with a fallback, so it must not be
    // passed on; NOACK lets the handshake continue with no protocol agreed.
    if (SSL_select_next_proto(&chosen, selectedLength, ours, sizeof ours, offered, offeredLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *selected = chosen;
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

std::string TakeTlsErrors() {
    std::string text;
    // Each call removes the oldest entry, so causes appear in the order they were queued, joined
    // as "first; second".
    while (unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? "no details from OpenSSL" : text;
}

std::unique_ptr<TlsContext> TlsContext::Load(const std::string& certificateFile, const std::string& keyFile,
                                             std::string& error) {
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        error = "cannot create the TLS context: " + TakeTlsErrors();
        return nullptr;
    }
    // From here the result owns the context, so the early returns below free it.
    std::unique_ptr<TlsContext> result(new TlsContext(context));
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        error = "cannot require TLS 1.2: " + TakeTlsErrors();
        return nullptr;
    }
    // A client that drops the connection without close_notify is just a client going away.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Lets a blocked write be retried from a different address, provided the contents are the
    // same.
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
        error = "cannot load the certificate " + certificateFile + ": " + TakeTlsErrors();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot load the key " + keyFile + ": " + TakeTlsErrors();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        error = "the key " + keyFile + " does not match the certificate " + certificateFile + ": " + TakeTlsErrors();
        return nullptr;
    }
    SSL_CTX_set_alpn_select_cb(context, SelectProtocol, nullptr);
    return result;
}

// Contexts are reference-counted: sessions made from this one keep it alive until they are freed.
TlsContext::~TlsContext() { SSL_CTX_free(context_); }

}  // namespace server
