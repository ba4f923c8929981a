#pragma once
// A handler that describes the request it got, so tests can see what the listener delivered.
#include <chrono>
#include <future>
#include <stdexcept>

#include "net/http_message.hpp"

namespace jox::net::testing {

inline Response describe_request(Request& request) {
    Response response;
    response.headers.add("Content-Type", "text/plain");
    response.headers.add("X-Http-Version", std::to_string(request.version_major));
    response.body = "version=" + std::to_string(request.version_major) + "\nmethod=" + request.method +
                    "\ntarget=" + request.target + "\nauthority=" + request.authority +
                    "\ncontent-type=" + std::string(request.headers.value_or("Content-Type", "-")) +
                    "\nremote=" + request.remote_address + "\nbody=" + request.body + "\n";
    return response;
}

// "/throw" throws; "/wait" blocks until `release` is set; "/big" answers 3 MiB; everything else is
// described.
struct TestHandler {
    std::shared_future<void> release;

    Response operator()(Request& request) const {
        if (request.path() == "/throw") throw std::runtime_error("handler failed");
        if (request.path() == "/big") {
            Response response;
            response.body.assign(3u << 20, 'x');
            return response;
        }
        if (request.path() == "/wait" && release.valid()) {
            release.wait();
            Response response;
            response.body = "released\n";
            return response;
        }
        return describe_request(request);
    }
};

}  // namespace jox::net::testing
