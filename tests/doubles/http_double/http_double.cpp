/*
 * A small HTTP/1.1 server on loopback: one thread accepts connections, and each connection gets
 * its own thread that reads requests, records them, asks the route function for a reply and writes
 * it. The mutex guards the stop flag, the records, the open sockets and the lists of threads.
 * stop() raises the flag, shuts the open sockets, wakes the threads that wait and joins them.
 * take_down() also closes the listening socket, which is what allows bring_back() to serve again
 * on the same port.
 */
#include "doubles/http_double/http_double.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace jox::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpDouble::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::set<std::shared_ptr<tcp::socket>> open;  // shut down on stop so that no read blocks
};

HttpReply bare_reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    HttpReply reply;
    reply.status = status;
    // An empty content type makes response_of leave the header out.
    reply.content_type.clear();
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

uint16_t unused_port() {
    asio::io_context io;
    // The acceptor closes when the function returns, which frees the port again.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

HttpDouble::HttpDouble(HttpRoute route, ConnectionUse use)
    : route_(std::move(route)), use_(use), impl_(std::make_unique<Impl>()) {
    listen_on(0);
}

void HttpDouble::listen_on(uint16_t port) {
    tcp::endpoint local(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(local.protocol());
    // Lets bring_back() bind the old port while connections from before are still in TIME_WAIT.
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(local);
    impl_->acceptor.listen();
    // With port 0 the system chooses, so the real number is read back before the accept thread
    // starts.
    port_ = impl_->acceptor.local_endpoint().port();
    acceptor_thread_ = std::thread([this] { accept_loop(); });
}

void HttpDouble::take_down() {
    // stop() joins the accept thread first, so the acceptor is not closed while that thread uses
    // it.
    stop();
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

void HttpDouble::bring_back() {
    {
        std::lock_guard lock(mutex_);
        // An open acceptor tells a plain stop(), which leaves it open, from take_down(), which
        // closes it.
        if (!stopping_ || impl_->acceptor.is_open()) return;  // serving, or stopped for good
        stopping_ = false;
    }
    listen_on(port_);
}

HttpDouble::~HttpDouble() { stop(); }

std::string HttpDouble::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpExchange> HttpDouble::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpDouble::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void HttpDouble::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // Shutting down rather than closing ends a blocked read in the worker while the socket
        // object stays valid for it.
        for (const auto& socket : impl_->open) {
            boost::system::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
        }
    }
    stopped_cv_.notify_all();
    // Wake the blocking accept with one last connection.
    try {
        asio::io_context io;
        tcp::socket wake(io);
        wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    } catch (...) {}
    if (acceptor_thread_.joinable()) acceptor_thread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out under the lock but joined without it: each worker takes the
        // mutex as its last step, so joining with the lock held would deadlock.
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
}

void HttpDouble::accept_loop() {
    while (true) {
        auto socket = std::make_shared<tcp::socket>(impl_->io);
        boost::system::error_code ec;
        impl_->acceptor.accept(*socket, ec);
        std::vector<std::thread> done;
        {
            std::lock_guard lock(mutex_);
            // Checked under the same lock that adds sockets and workers, so none can be added once
            // stop() has gone through the open sockets.
            if (stopping_) return;
            done = take_finished_workers();
            if (ec) continue;
            impl_->open.insert(socket);
            ++connections_;
            // The thread starts while the lock is held, so it cannot report itself in finished_
            // before workers_ contains it.
            workers_.emplace_back([this, socket] { serve(socket); });
        }
        for (auto& worker : done) worker.join();
    }
}

// A long run (a benchmark) answers many thousands of requests: finished threads are let go as it goes.
std::vector<std::thread> HttpDouble::take_finished_workers() {
    // Runs with mutex_ held by the caller. An id without a matching thread in workers_ is skipped.
    std::vector<std::thread> done;
    for (auto id : finished_) {
        auto found = std::find_if(workers_.begin(), workers_.end(), [id](const auto& w) { return w.get_id() == id; });
        if (found == workers_.end()) continue;
        done.push_back(std::move(*found));
        workers_.erase(found);
    }
    finished_.clear();
    return done;
}

void HttpDouble::wait_delay(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return;
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, and stop() cuts it short through the flag and the condition
    // variable. The predicate keeps a spurious wakeup from ending the delay early.
    stopped_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

namespace {

// The header fields as the client wrote them (names in lower case, values without their leading
// blanks but with any trailing ones), so that tests see exactly what went on the wire.
std::map<std::string, std::string> raw_fields(std::string_view head) {
    std::map<std::string, std::string> fields;
    // Starting at the first line break skips the request line. The blank line that ends the head
    // has no colon and is passed over.
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        std::size_t start = at + 2;
        at = head.find("\r\n", start);
        std::string_view line = head.substr(start, (at == std::string_view::npos ? head.size() : at) - start);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string_view value = line.substr(colon + 1);
        // For a value of blanks only, find_first_not_of gives npos; the min clamps it to the
        // length and leaves an empty value.
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        // When a field name comes twice, the last value stays.
        fields[name] = std::string(value);
    }
    return fields;
}

HttpExchange exchange_of(const http::request<http::string_body>& request, std::string_view head) {
    return HttpExchange{std::string(request.method_string()), std::string(request.target()),
                        std::string(request[http::field::content_type]), request.body(), raw_fields(head)};
}

http::response<http::string_body> response_of(const HttpReply& reply, bool keep_alive) {
    http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    // insert keeps repeated names as separate fields, where set would replace the earlier one.
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
    response.keep_alive(keep_alive);
    response.body() = reply.body;
    // Works out the Content-Length from the body, so it has to follow the body's assignment.
    response.prepare_payload();
    return response;
}

}  // namespace

// Requests on one connection are answered in turn while the client keeps it open, as a chain node does.
void HttpDouble::serve(std::shared_ptr<void> erased) {
    // accept_loop passed a shared pointer to a tcp::socket, so the cast gives back its true type
    // and shares ownership.
    auto socket = std::static_pointer_cast<tcp::socket>(erased);
    try {
        boost::beast::flat_buffer buffer;
        for (bool keep_alive = true; keep_alive;) {
            // The head is read first to keep its raw text; the parser then reads it from the buffer.
            std::string received(static_cast<const char*>(buffer.data().data()), buffer.size());
            // Bytes that arrived beyond the last request were just copied into received and start
            // the next one; without this they would be parsed twice.
            buffer.consume(buffer.size());
            // Returns the length up to and including the blank line. received may hold more than
            // that, such as the start of the body.
            std::size_t head_size = asio::read_until(*socket, asio::dynamic_buffer(received), "\r\n\r\n");
            std::string head = received.substr(0, head_size);
            // Everything received goes back into the buffer, so the parser sees the request from
            // its first byte and reads only the missing rest from the socket.
            buffer.commit(asio::buffer_copy(buffer.prepare(received.size()), asio::buffer(received)));
            http::request<http::string_body> request;
            http::read(*socket, buffer, request);
            keep_alive = request.keep_alive() && use_ == ConnectionUse::keep_alive;
            HttpExchange exchange = exchange_of(request, head);
            {
                // Recorded before the route runs, so a request whose reply is delayed or dropped
                // still shows up in requests().
                std::lock_guard lock(mutex_);
                requests_.push_back(exchange);
            }
            // Called without the lock and from several connection threads at once, so the route
            // must guard its own state.
            HttpReply reply = route_(exchange);
            wait_delay(reply.delay);
            // The client sees the connection close without a single byte of an answer, after any
            // delay has passed.
            if (reply.drop) break;
            http::write(*socket, response_of(reply, keep_alive));
        }
        boost::system::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
    } catch (...) {
        // A peer that went away or a stop in the middle: nothing to answer.
    }
    // Reached after an exception too, so each worker gives up its socket and reports itself as
    // finished.
    std::lock_guard lock(mutex_);
    impl_->open.erase(socket);
    finished_.push_back(std::this_thread::get_id());
}

}  // namespace jox::test
