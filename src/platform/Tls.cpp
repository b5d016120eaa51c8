#include "platform/Tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <functional>
#include <utility>

namespace kortel::platform {

UntrustedCertificateError::UntrustedCertificateError(std::string server, std::string fingerprint,
                                                     std::string reason)
    : Error("Сертификат FTP-сервера " + server + " не подтверждён: " + reason +
            ". Отпечаток SHA-256: " + fingerprint),
      server_(std::move(server)), fingerprint_(std::move(fingerprint)), reason_(std::move(reason)) {
}

struct TlsClientContext::State {
    SSL_CTX* ctx = nullptr;
    // Sessions the server gave that no data connection has offered yet, oldest first: under
    // TLS 1.3 a server may take each only once (vsftpd does), and gives a new one on every
    // connection that resumed one.
    std::deque<SSL_SESSION*> unused;
    SSL_SESSION* lastOffered = nullptr; // offered again when no unused one is left

    ~State() {
        for (SSL_SESSION* session : unused)
            SSL_SESSION_free(session);
        if (lastOffered)
            SSL_SESSION_free(lastOffered);
    }

    // The session a new data connection offers; its reference stays here.
    SSL_SESSION* TakeForOffer() {
        if (!unused.empty()) {
            if (lastOffered)
                SSL_SESSION_free(lastOffered);
            lastOffered = unused.back();
            unused.pop_back();
        }
        return lastOffered;
    }
};

namespace {

// Keeps every session the server gives, on the control connection and on the data
// connections alike, for the data connections to resume (servers such as vsftpd insist).
int KeepSession(SSL* ssl, SSL_SESSION* session) {
    auto* state = static_cast<TlsClientContext::State*>(SSL_get_app_data(ssl));
    constexpr size_t kMaxKept = 8;
    state->unused.push_back(session);
    if (state->unused.size() > kMaxKept) {
        SSL_SESSION_free(state->unused.front());
        state->unused.pop_front();
    }
    return 1; // the session is ours now
}

// What the socket BIO below reads and writes through.
struct BioTarget {
    SocketCalls* calls = nullptr;
    int fd = -1;
    int error = 0; // errno of the last failed call
};

int BioWrite(BIO* bio, const char* data, int size) {
    auto* target = static_cast<BioTarget*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t sent = target->calls->Send(target->fd, data, static_cast<size_t>(size));
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_write(bio);
    else
        target->error = errno;
    return -1;
}

int BioRead(BIO* bio, char* buffer, int size) {
    auto* target = static_cast<BioTarget*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t got = target->calls->Receive(target->fd, buffer, static_cast<size_t>(size));
    if (got >= 0)
        return static_cast<int>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_read(bio);
    else
        target->error = errno;
    return -1;
}

long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// A BIO whose bytes go through the SocketCalls seam, so that tests reach TLS connections
// too and a ticking caller gets its ticks while TLS reads and writes.
BIO_METHOD* SocketCallsMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kortel socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        return m;
    }();
    return method;
}

// The first error of OpenSSL's queue, for a message.
std::string OpenSslText() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "неизвестная ошибка";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "код " + std::to_string(code);
}

bool IsIpAddress(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string HexFingerprint(const unsigned char* digest, unsigned size) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        if (i)
            out += ':';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string ProblemText(long result) {
    switch (result) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return "сертификат подписан самим сервером";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "сертификат выдан неизвестным центром сертификации";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "сертификат выдан для другого имени сервера";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "срок действия сертификата истёк";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "срок действия сертификата ещё не начался";
    default:
        return std::string("сертификат не прошёл проверку: ") +
               X509_verify_cert_error_string(result);
    }
}

} // namespace

TlsClientContext::TlsClientContext() : state_(std::make_unique<State>()) {
    state_->ctx = SSL_CTX_new(TLS_client_method());
    if (!state_->ctx)
        throw Error("Не удалось подготовить TLS: " + OpenSslText());
    // The authorities of the system (SSL_CERT_FILE and SSL_CERT_DIR name others).
    SSL_CTX_set_default_verify_paths(state_->ctx);
    // A server that closes a data connection without closing TLS first is common; a whole
    // transfer is still known by the server's final reply on the protected control
    // connection.
    SSL_CTX_set_options(state_->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_session_cache_mode(state_->ctx,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(state_->ctx, KeepSession);
}

TlsClientContext::~TlsClientContext() {
    SSL_CTX_free(state_->ctx);
}

struct TlsStream::Impl {
    SocketCalls& calls;
    int fd; // the socket stays the caller's, and may move with it
    BioTarget target;
    SSL* ssl = nullptr;
    bool hostChecked = false; // the certificate is checked against the host

    Impl(SocketCalls& c, const Socket& socket) : calls(c), fd(socket.Fd()) {
        target.calls = &calls;
        target.fd = fd;
    }
    ~Impl() { SSL_free(ssl); }

    // Runs one OpenSSL operation until it gets on, waiting for the socket as it asks.
    // Returns its positive result, or 0 when the server closed the connection.
    int Drive(const std::function<int()>& operation, Deadline deadline, std::string_view label) {
        for (;;) {
            ERR_clear_error();
            target.error = 0;
            const int result = operation();
            if (result > 0)
                return result;
            switch (SSL_get_error(ssl, result)) {
            case SSL_ERROR_WANT_READ:
                if (!WaitReady(calls, fd, POLLIN, deadline, label))
                    throw TimedOutError(std::string(label) + ": время ожидания ответа истекло");
                continue;
            case SSL_ERROR_WANT_WRITE:
                if (!WaitReady(calls, fd, POLLOUT, deadline, label))
                    throw TimedOutError(std::string(label) + ": время ожидания истекло");
                continue;
            case SSL_ERROR_ZERO_RETURN:
                return 0;
            case SSL_ERROR_SYSCALL:
                if (target.error != 0)
                    throw Error(std::string(label) + ": " +
                                SystemErrorText("соединение потеряно", target.error));
                if (ERR_peek_error() == 0)
                    return 0; // the connection ended
                [[fallthrough]];
            default:
                throw Error(std::string(label) + ": ошибка TLS: " + OpenSslText());
            }
        }
    }
};

TlsStream::TlsStream(SocketCalls& calls, const Socket& socket, TlsClientContext& context,
                     TlsRole role, const std::string& host, Deadline deadline,
                     std::string_view label)
    : impl_(std::make_unique<Impl>(calls, socket)) {
    Impl& s = *impl_;
    s.ssl = SSL_new(context.Get().ctx);
    BIO* bio = s.ssl ? BIO_new(SocketCallsMethod()) : nullptr;
    if (!bio)
        throw Error(std::string(label) + ": ошибка TLS: " + OpenSslText());
    BIO_set_data(bio, &s.target);
    BIO_set_init(bio, 1);
    SSL_set_bio(s.ssl, bio, bio);
    // The certificate is judged after the handshake, so that the caller can weigh a
    // certificate the user trusts; nothing is sent over the connection before that.
    SSL_set_verify(s.ssl, SSL_VERIFY_NONE, nullptr);
    if (IsIpAddress(host)) {
        s.hostChecked = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), host.c_str()) == 1;
    } else {
        s.hostChecked = SSL_set1_host(s.ssl, host.c_str()) == 1;
        SSL_set_tlsext_host_name(s.ssl, host.c_str());
    }
    SSL_set_app_data(s.ssl, &context.Get());
    if (role == TlsRole::Data) {
        if (SSL_SESSION* session = context.Get().TakeForOffer())
            SSL_set_session(s.ssl, session);
    }
    if (s.Drive([&] { return SSL_connect(s.ssl); }, deadline, label) == 0)
        throw Error(std::string(label) + ": сервер закрыл соединение во время согласования TLS");

    X509* certificate = SSL_get1_peer_certificate(s.ssl);
    if (!certificate)
        throw Error(std::string(label) + ": сервер не предъявил сертификат");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    const bool digested = X509_digest(certificate, EVP_sha256(), digest, &size) == 1;
    X509_free(certificate);
    if (!digested)
        throw Error(std::string(label) + ": ошибка TLS: " + OpenSslText());
    fingerprint_ = HexFingerprint(digest, size);
}

TlsStream::~TlsStream() = default;

bool TlsStream::Verified() const {
    return impl_->hostChecked && SSL_get_verify_result(impl_->ssl) == X509_V_OK;
}

std::string TlsStream::Problem() const {
    if (Verified())
        return {};
    if (!impl_->hostChecked)
        return "имя сервера не удаётся сверить с сертификатом";
    return ProblemText(SSL_get_verify_result(impl_->ssl));
}

size_t TlsStream::ReceiveSome(char* buffer, size_t size, Deadline deadline,
                              std::string_view label) {
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    return static_cast<size_t>(
        impl_->Drive([&] { return SSL_read(impl_->ssl, buffer, chunk); }, deadline, label));
}

ptrdiff_t TlsStream::ReceiveWaiting(char* buffer, size_t size) {
    Impl& s = *impl_;
    ERR_clear_error();
    s.target.error = 0;
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int result = SSL_read(s.ssl, buffer, chunk);
    if (result > 0)
        return result;
    switch (SSL_get_error(s.ssl, result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    default:
        ERR_clear_error();
        return -2;
    }
}

bool TlsStream::HasPending() const {
    return SSL_pending(impl_->ssl) > 0;
}

void TlsStream::SendAll(std::string_view data, Deadline deadline, std::string_view label) {
    while (!data.empty()) {
        const int chunk = data.size() > INT_MAX ? INT_MAX : static_cast<int>(data.size());
        const int sent = impl_->Drive([&] { return SSL_write(impl_->ssl, data.data(), chunk); },
                                      deadline, label);
        if (sent == 0)
            throw Error(std::string(label) + ": сервер закрыл соединение");
        data.remove_prefix(static_cast<size_t>(sent));
    }
}

void TlsStream::Close(Deadline deadline) {
    try {
        // 0 means our close_notify is out; the server's answer is not waited for.
        impl_->Drive([&] { return SSL_shutdown(impl_->ssl) >= 0 ? 1 : -1; }, deadline, "TLS");
    } catch (const Error&) {
    }
}

} // namespace kortel::platform
