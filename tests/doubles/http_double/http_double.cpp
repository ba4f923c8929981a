#include "doubles/http_double/http_double.hpp"

#include <algorithm>
#include <set>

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

HttpDouble::HttpDouble(HttpRoute route) : route_(std::move(route)), impl_(std::make_unique<Impl>()) { listen_on(0); }

void HttpDouble::listen_on(uint16_t port) {
    tcp::endpoint local(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(local.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(local);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    acceptor_thread_ = std::thread([this] { accept_loop(); });
}

void HttpDouble::take_down() {
    stop();
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

void HttpDouble::bring_back() {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ || impl_->acceptor.is_open()) return;  // serving, or stopped for good
        stopping_ = false;
    }
    listen_on(port_);
}

HttpDouble::~HttpDouble() { stop(); }

std::string HttpDouble::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpDouble::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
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
    } catch (...) {
    }
    if (acceptor_thread_.joinable()) acceptor_thread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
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
            if (stopping_) return;
            done = take_finished_workers();
            if (ec) continue;
            impl_->open.insert(socket);
            workers_.emplace_back([this, socket] { serve(socket); });
        }
        for (auto& worker : done) worker.join();
    }
}

// A long run (a benchmark) answers many thousands of requests: finished threads are let go as it goes.
std::vector<std::thread> HttpDouble::take_finished_workers() {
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
    stopped_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

// Requests on one connection are answered in turn while the client keeps it open, as a chain node does.
void HttpDouble::serve(std::shared_ptr<void> erased) {
    auto socket = std::static_pointer_cast<tcp::socket>(erased);
    try {
        boost::beast::flat_buffer buffer;
        for (bool keep_alive = true; keep_alive;) {
            http::request<http::string_body> request;
            http::read(*socket, buffer, request);
            keep_alive = request.keep_alive();
            HttpExchange exchange{std::string(request.method_string()), std::string(request.target()),
                                  std::string(request[http::field::content_type]), request.body()};
            HttpReply reply = route_(exchange);
            wait_delay(reply.delay);
            http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
            response.set(http::field::content_type, reply.content_type);
            response.keep_alive(keep_alive);
            response.body() = reply.body;
            response.prepare_payload();
            http::write(*socket, response);
        }
        boost::system::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
    } catch (...) {
        // A peer that went away or a stop in the middle: nothing to answer.
    }
    std::lock_guard lock(mutex_);
    impl_->open.erase(socket);
    finished_.push_back(std::this_thread::get_id());
}

}  // namespace jox::test
