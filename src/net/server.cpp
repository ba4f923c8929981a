#include "net/server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "frame/log.hpp"
#include "frame/text_clip.hpp"
#include "frame/thread_role.hpp"
#include "net/sessions.hpp"
#include "net/worker_pool.hpp"

namespace jox::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Pause of the acceptor when the process is out of descriptors or memory: accepting again at once would
// fail again at once and spin. The pause doubles up to the longest.
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(50);
constexpr auto kLongestAcceptPause = std::chrono::seconds(1);
// Connections taken from the backlog in one turn of the accepting loop. One a turn left a new connection
// waiting behind a flood of others for seconds while the loop's turns were long.
constexpr unsigned kAcceptBatch = 1024;

bool is_descriptor_shortage(const error_code& error) {
    return error == asio::error::no_descriptors || error.value() == ENFILE;
}

bool is_resource_shortage(const error_code& error) {
    return is_descriptor_shortage(error) || error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

// One descriptor kept in reserve. When accepting fails for want of descriptors, the reserve is given
// up for a moment to take the waiting connection and close it at once: its peer learns there is no room
// instead of waiting in the backlog, and the acceptor is not woken again and again by a connection it
// cannot take. The next connection is taken as soon as descriptors come free. (Linux fails accept()
// for want of a descriptor even with no connection waiting, so the listener then waits for one to
// arrive before it tries again.)
class SpareDescriptor {
public:
    SpareDescriptor() { open(); }
    ~SpareDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    SpareDescriptor(const SpareDescriptor&) = delete;
    SpareDescriptor& operator=(const SpareDescriptor&) = delete;

    bool held() const { return fd_ >= 0; }
    void open() {
        if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // Accepts one waiting connection of `listener` with the reserve and closes it (nothing when none
    // waits); false without a reserve, or when the freed descriptor went elsewhere.
    bool shed_one(int listener) {
        if (fd_ < 0) return false;
        ::close(fd_);
        fd_ = -1;
        int taken = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        bool shed = taken >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;  // else the slot went elsewhere
        if (taken >= 0) ::close(taken);
        open();
        return shed;
    }

private:
    int fd_ = -1;
};

// One event loop per network thread, each serving the connections handed to it: a connection's steps
// never wait on another thread's loop, and no loop wakes another to run a completion. Each loop is run by
// exactly one thread, so the steps of a connection (its socket's executor is its loop) never run at once
// and need no strand.
std::vector<std::unique_ptr<asio::io_context>> make_loops(unsigned count) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (unsigned i = 0; i < std::max(1u, count); ++i) loops.push_back(std::make_unique<asio::io_context>(1));
    return loops;
}

// Member order matters for destruction: the worker pool goes first (its queued jobs hold connections,
// whose sockets need their event loop), then the event loops, then the handler they all call.
struct Server::Impl {
    Impl(ServerOptions options, Handler handler)
        : loops(make_loops(options.io_threads)),
          workers(std::max(1u, options.worker_threads), options.max_queued_requests),
          acceptor(*loops.front()),
          accept_pause_timer(*loops.front()) {
        if (!options.header_budget) options.header_budget = std::make_shared<HeaderBudget>(kDefaultHeaderBudget);
        if (!options.body_budget) options.body_budget = std::make_shared<BodyBudget>(kDefaultBodyBudget);
        context = std::make_shared<SessionContext>(SessionContext{std::move(options), std::move(handler), &workers});
    }

    Result<unsigned short> listen();
    void accept_next();
    bool take_accepted(const error_code& error, tcp::socket socket);
    void pause_accepting();
    bool shed_connection();
    void accept_when_waiting();
    void start_threads(size_t first_loop);
    void serve_io(asio::io_context& loop);
    void stop();
    void close_acceptor();

    std::vector<std::unique_ptr<asio::io_context>> loops;  // the first also accepts
    size_t next_loop = 0;  // the loop of the next accepted connection (accepting runs on the first loop only)
    std::shared_ptr<const SessionContext> context;
    WorkerPool workers;
    tcp::acceptor acceptor;
    asio::steady_timer accept_pause_timer;
    SpareDescriptor spare;
    bool shedding = false;  // connections are being shed for want of descriptors
    std::chrono::milliseconds accept_pause{kFirstAcceptPause};
    std::mutex acceptor_mutex;  // stop() and the end of run() may both close the acceptor
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::mutex threads_mutex;
    std::vector<std::thread> threads;
    std::atomic<bool> caller_running{false};  // run() serves on its caller's thread
};

Result<unsigned short> Server::Impl::listen() {
    const auto& options = context->options;
    error_code error;
    tcp::resolver resolver(*loops.front());
    auto endpoints = resolver.resolve(options.host, std::to_string(options.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || endpoints.empty())
        return make_error("cannot resolve listen address " + options.host + ": " + error.message());
    tcp::endpoint endpoint = endpoints.begin()->endpoint();
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) acceptor.non_blocking(true, error);  // a turn takes what waits and no more
    if (error) {
        error_code ignored;
        acceptor.close(ignored);
        return make_error("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                          error.message());
    }
    auto bound = acceptor.local_endpoint(error);
    if (error) return make_error("cannot read the bound port: " + error.message());
    accept_next();
    return bound.port();
}

// Waits for a connection, then takes it and those waiting behind it, up to a batch, each dealt to the next
// loop in turn.
void Server::Impl::accept_next() {
    asio::io_context& loop = *loops[next_loop];
    next_loop = (next_loop + 1) % loops.size();
    acceptor.async_accept(loop, [this](error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        for (unsigned taken = 1; take_accepted(error, std::move(socket)); ++taken) {
            if (taken == kAcceptBatch) return accept_next();
            socket = acceptor.accept(*loops[next_loop], error);
            if (error == asio::error::would_block) return accept_next();
            if (!error) next_loop = (next_loop + 1) % loops.size();
        }
    });
}

// One accept's outcome: the connection started, or a fault passed over; false when accepting waits
// instead (descriptors or memory short).
bool Server::Impl::take_accepted(const error_code& error, tcp::socket socket) {
    if (is_descriptor_shortage(error) && shed_connection()) {
        accept_when_waiting();
        return false;
    }
    if (is_resource_shortage(error)) {
        pause_accepting();
        return false;
    }
    accept_pause = kFirstAcceptPause;
    if (shedding) {
        shedding = false;
        log::warn("listener has descriptors again");
    }
    spare.open();  // given up when it could not be opened again at once
    if (error) return true;
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // The connection starts on its own loop's thread, where all its later steps run: started here its
    // first read could still be under way when that thread runs its first completion.
    auto executor = socket.get_executor();
    asio::post(executor, [socket = std::move(socket), context = context]() mutable {
        start_connection(std::move(socket), std::move(context));
    });
    return true;
}

// Accepts again once a connection waits: with no descriptor to spare, trying at once would only fail
// at once again.
void Server::Impl::accept_when_waiting() {
    acceptor.async_wait(tcp::acceptor::wait_read, [this](error_code error) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        accept_next();
    });
}

bool Server::Impl::shed_connection() {
    if (!spare.shed_one(acceptor.native_handle())) return false;
    if (!shedding) {
        shedding = true;
        log::warn("listener out of descriptors; new connections are closed until some come free");
    }
    return true;
}

void Server::Impl::pause_accepting() {
    log::warn("listener out of descriptors or memory; accepting again in " + std::to_string(accept_pause.count()) +
              " ms");
    accept_pause_timer.expires_after(accept_pause);
    accept_pause = std::min<std::chrono::milliseconds>(accept_pause * 2, kLongestAcceptPause);
    accept_pause_timer.async_wait([this](error_code error) {
        if (!error) accept_next();
    });
}

void Server::Impl::close_acceptor() {
    std::lock_guard lock(acceptor_mutex);
    error_code ignored;
    accept_pause_timer.cancel();
    acceptor.close(ignored);
}

// Threads for the loops from `first_loop` on (run() serves the first loop on its caller's thread).
void Server::Impl::start_threads(size_t first_loop) {
    std::lock_guard lock(threads_mutex);
    if (work.empty())
        for (auto& loop : loops) work.push_back(asio::make_work_guard(*loop));
    for (size_t i = first_loop; i < loops.size(); ++i)
        threads.emplace_back([this, loop = loops[i].get()] { serve_io(*loop); });
}

// The sessions catch what their own steps throw; this is the last line behind them. A completion that
// throws leaves io_context::run() having unwound only that completion, and the thread serves on.
void Server::Impl::serve_io(asio::io_context& loop) {
    frame::NetworkThreadScope network_thread;
    for (;;) {
        try {
            loop.run();
            return;
        } catch (const std::exception& fault) {
            log::error("network thread caught a fault: " + frame::clip_text(fault.what()));
        } catch (...) {
            log::error("network thread caught an unknown fault");
        }
    }
}

void Server::Impl::stop() {
    std::vector<std::thread> joinable;
    {
        std::lock_guard lock(threads_mutex);
        work.clear();
        joinable.swap(threads);
    }
    for (auto& loop : loops) loop->stop();
    bool on_io_thread = false;
    for (auto& thread : joinable) {
        if (thread.get_id() == std::this_thread::get_id()) {
            on_io_thread = true;
            thread.detach();
        } else {
            thread.join();
        }
    }
    // With no io thread left the acceptor can be closed here; it frees the port at once.
    if (!on_io_thread && !caller_running) close_acceptor();
}

Server::Server(ServerOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

Server::~Server() {
    stop();
    impl_->workers.stop();
    impl_->workers.join();
}

Result<unsigned short> Server::listen() { return impl_->listen(); }

void Server::run() {
    impl_->caller_running = true;
    impl_->start_threads(1);
    impl_->serve_io(*impl_->loops.front());
    impl_->caller_running = false;
    impl_->close_acceptor();
}

void Server::start() { impl_->start_threads(0); }

void Server::stop() { impl_->stop(); }

}  // namespace jox::net
