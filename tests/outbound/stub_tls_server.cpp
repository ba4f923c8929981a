/*
 * Serves one fixed body over TLS from a single thread. The constructor makes a self-signed
 * certificate, loads it, opens a loopback port and only then starts the thread. An early return
 * leaves ready() false, so callers must check it before connecting. Connections are handled one
 * after another.
 */
#include "outbound/stub_tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <openssl/ssl.h>

namespace jox::test {

StubTlsServer::StubTlsServer(std::string body) : body_(std::move(body)) {
    std::random_device rd;
    dir_ = (std::filesystem::temp_directory_path() / ("jox_tls_" + std::to_string(rd()) + std::to_string(::getpid())))
               .string();
    std::filesystem::create_directories(dir_);
    cert_file_ = dir_ + "/cert.pem";
    std::string key_file = dir_ + "/key.pem";
    // Clients compare an address in the URL with the certificate's IP entries, hence the
    // subjectAltName. -nodes leaves the key unencrypted, so it loads without a passphrase.
    std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key_file + " -out " + cert_file_ + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return;

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx, cert_file_.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listen_fd_, 16);
    // Set only once everything has worked, since it doubles as the ready flag, and before the
    // thread that uses it starts.
    ctx_ = ctx;
    thread_ = std::thread([this] { serve(); });
}

StubTlsServer::~StubTlsServer() {
    stopping_ = true;
    // Not joinable if the constructor returned early.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    std::error_code ec;
    // The error_code overload does not throw on file errors, which would end the process from a
    // destructor.
    std::filesystem::remove_all(dir_, ec);
}

void StubTlsServer::serve() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Stops a silent client from holding the only thread, and with it the destructor's join.
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        SSL_set_fd(ssl, fd);
        // A client that rejects the certificate fails here; the loop cleans up and takes the next
        // connection.
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buf[4096];
            // Reads up to the end of the headers; the answer does not depend on them.
            while (request.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body_;
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
}

}  // namespace jox::test
