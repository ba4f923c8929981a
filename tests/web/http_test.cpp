// The router behind the real listener, driven by curl over HTTP/1.1 and HTTP/2.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "api/ping/ping_routes.hpp"
#include "net/server.hpp"
#include "web/answer.hpp"
#include "web/bind.hpp"
#include "web/middleware.hpp"
#include "web/refusal.hpp"
#include "web/response.hpp"
#include "web/router.hpp"
#include "web_support.hpp"

namespace jox::web {
namespace {

// Bound from the multipart form by the upload route; without rpc the answer is 400 "rpc is
// required".
struct Upload {
    std::string rpc;
    static auto binding() { return fields(field("rpc", &Upload::rpc).required()); }
};

// The length limits are a minimum and a maximum: the two-letter name "ro" falls below 3 and is
// refused, "root" passes.
struct Login {
    std::string username;
    std::string password;
    static auto binding() {
        return fields(field("username", &Login::username).required().length(3, 10),
                      field("password", &Login::password).required().length(6, 16));
    }
};

// Runs the command through the shell and returns its standard output. A pipe that cannot be opened
// gives an empty string, and the exit status is dropped, so callers must judge success by the
// output or the files written.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    pclose(pipe);
    return output;
}

// What curl saw: the status line and headers (lower-cased names), and the body.
struct Seen {
    // Stays 0 when no status line was read, so a request without an answer fails the status check.
    int status = 0;
    std::string http_version;
    // Keyed by lower-cased name because HTTP/2 sends names in lower case and HTTP/1.1 need not; a
    // repeated header keeps its last value.
    std::map<std::string, std::string> headers;
    std::string body;
};

// Gives each test its own router, listener and scratch directory, since gtest builds a new fixture
// object per test. Requests travel from curl through the listener to the router, and curl() turns
// the files curl wrote into a Seen.
class HttpTest : public ::testing::Test {
protected:
    static constexpr std::size_t kBodyLimit = 64 * 1024;

    HttpTest() : router_(RouterOptions{std::make_shared<jox::testing::MemorySink>()}) {
        use_default_middleware(router_);
        auto v1 = router_.group("/api/v1");
        api::ping::register_routes(v1);
        // Throws so that a test can see how an exception leaving a handler is answered.
        v1.GET("fault", {[](Context&) -> void { throw std::runtime_error("handler <fault>"); }});
        v1.POST("login", {[](Context& ctx) {
                    auto body = bind_json_body<Login>(ctx);
                    // The binding error's text becomes the message of a 400 answer.
                    if (!body) return respond(ctx, fail(body.message()));
                    respond(ctx, 200, kResponseSuccess, body->username);
                }});
        v1.POST("upload", {[](Context& ctx) {
                    auto fields = bind_body<Upload>(ctx);
                    if (!fields) return respond(ctx, fail(fields.message()));
                    auto form = ctx.multipart_form();
                    // Null both when the form cannot be read and when it has no keyfile part, so
                    // the one check below covers both.
                    const FormFile* file = form ? (*form)->file("keyfile") : nullptr;
                    if (!file) return respond(ctx, 400, "no file");
                    respond(ctx, 200, kResponseSuccess,
                            Json{{"rpc", fields->rpc}, {"name", file->filename}, {"size", file->data.size()}});
                }});
        net::ServerOptions options;
        options.host = "127.0.0.1";
        // Port 0 lets the system pick a free port, so parallel runs do not collide; listen()
        // returns the real number.
        options.port = 0;
        // Shapes the answers the listener gives itself when it turns a request away before a
        // handler runs.
        options.refusal_answer = refusal_answer;
        options.body_limit = [](const net::Request&) { return kBodyLimit; };
        server_ = std::make_unique<net::Server>(options, router_.handler());
        auto port = server_->listen();
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor. The conditional asks for message() only on failure.
        EXPECT_TRUE(port.ok()) << (port.ok() ? "" : port.message());
        if (port.ok()) port_ = *port;
        server_->start();
        // Process id and test name keep test processes running side by side out of each other's
        // head and body files.
        dir_ = std::filesystem::temp_directory_path() /
               ("jox_web_http_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    ~HttpTest() override {
        // The server stops first, while the router and the log it works with still exist.
        server_->stop();
        std::filesystem::remove_all(dir_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Sends one request and reads back what curl saved. The arguments reach the shell as they are,
    // so callers must quote values with spaces or special characters. Each call reuses the same
    // two files, which is why the results are copied into the returned Seen.
    Seen curl(const std::string& args) {
        auto head = dir_ / "head";
        auto body = dir_ / "body";
        run("curl -s -D " + head.string() + " -o " + body.string() + " " + args);
        Seen seen;
        std::ifstream head_in(head);
        std::string line;
        while (std::getline(head_in, line)) {
            // getline removes the line feed but leaves the carriage return that ends HTTP header
            // lines.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // curl saves one header block per response, so a redirect followed with -L or a
            // protocol upgrade gives several. Clearing at each status line keeps just the last
            // block: for 301 then 200, status ends as 200 and the redirect's location is gone.
            if (line.rfind("HTTP/", 0) == 0) {
                seen.http_version = line.substr(0, line.find(' '));
                // For "HTTP/1.1 200 OK" the space is at index 8, so the three characters from
                // index 9 give 200; the shorter "HTTP/2 200" works the same way.
                seen.status = std::stoi(line.substr(line.find(' ') + 1, 3));
                seen.headers.clear();
                continue;
            }
            auto colon = line.find(':');
            // Skips the blank line that closes a header block.
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            // The cast matters because tolower is undefined for negative char values.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            seen.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        std::ifstream body_in(body, std::ios::binary);
        seen.body.assign(std::istreambuf_iterator<char>(body_in), {});
        return seen;
    }

    static void expect_cors(const Seen& seen) {
        for (const auto& [name, value] : testing::cors_headers()) {
            std::string lower = name;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto it = seen.headers.find(lower);
            // A fatal failure here leaves this helper only; the calling test carries on.
            ASSERT_NE(it, seen.headers.end()) << name;
            EXPECT_EQ(it->second, value) << name;
        }
    }

    // Declared before the router and the server, so it is created ahead of them and destroyed
    // after them.
    testing::CapturedLog log_;
    Router router_;
    std::unique_ptr<net::Server> server_;
    unsigned short port_ = 0;
    std::filesystem::path dir_;
};

TEST_F(HttpTest, PingOverHttp1AndHttp2) {
    // Covers plain HTTP/1.1, HTTP/2 from the first byte, and HTTP/2 requested by upgrading an
    // HTTP/1.1 connection.
    for (std::string flag : {"--http1.1", "--http2-prior-knowledge", "--http2"}) {
        Seen seen = curl(flag + " " + url("/api/v1/ping"));
        EXPECT_EQ(seen.status, 200) << flag;
        EXPECT_EQ(seen.body, R"({"code":200,"message":"Response success","result":"pong success"})") << flag;
        EXPECT_EQ(seen.headers["content-type"], "application/json; charset=utf-8") << flag;
        expect_cors(seen);
    }
    EXPECT_EQ(curl("--http2-prior-knowledge " + url("/api/v1/ping")).http_version, "HTTP/2");
    auto logged = log_.request_entries();
    // Three requests from the loop plus the version check above; fatal because logged[0] is read
    // next.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], "status_code:200,client_ip:127.0.0.1,req_method:GET,req_uri:/api/v1/ping");
}

TEST_F(HttpTest, OptionsNotFoundRedirectAndFault) {
    // No such route is registered, yet OPTIONS gets an empty 200 with the CORS headers.
    Seen options = curl("-X OPTIONS " + url("/any/path"));
    EXPECT_EQ(options.status, 200);
    EXPECT_TRUE(options.body.empty());
    expect_cors(options);

    Seen missing = curl(url("/api/v1/nothing?x=1"));
    EXPECT_EQ(missing.status, 404);
    // An unknown path gets plain text, not the JSON envelope, even below /api/v1.
    EXPECT_EQ(missing.body, "404 page not found");
    expect_cors(missing);

    Seen redirect = curl(url("/api/v1/ping/"));
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.headers["location"], "/api/v1/ping");
    // The final 200 of this followed redirect is what logged[1] below records.
    Seen followed = curl("-L " + url("/api/v1/ping/"));
    EXPECT_EQ(followed.status, 200);

    Seen post_redirect = curl("-X POST -d '{}' -H 'Content-Type: application/json' " + url("/api/v1/login/"));
    // 307 makes the client repeat the POST with its body, whereas after a 301 many clients switch
    // to GET.
    EXPECT_EQ(post_redirect.status, 307);
    EXPECT_EQ(post_redirect.headers["location"], "/api/v1/login");

    Seen fault = curl(url("/api/v1/fault"));
    EXPECT_EQ(fault.status, 400);
    EXPECT_EQ(fault.body, R"({"code":400,"message":"handler \u003cfault\u003e","result":null})");

    // The connection itself comes from loopback, but the log entry for this request must name the
    // forwarded client.
    Seen forwarded = curl("-H 'X-Forwarded-For: 198.51.100.4, 127.0.0.1' " + url("/api/v1/ping"));
    EXPECT_EQ(forwarded.status, 200);

    auto logged = log_.request_entries();
    ASSERT_EQ(logged.size(), 4u);  // no entry for OPTIONS or the redirects
    EXPECT_EQ(logged[0], "status_code:404,client_ip:127.0.0.1,req_method:GET,req_uri:/api/v1/nothing?x=1");
    EXPECT_EQ(logged[1], "status_code:200,client_ip:127.0.0.1,req_method:GET,req_uri:/api/v1/ping");
    EXPECT_EQ(logged[2], "status_code:400,client_ip:127.0.0.1,req_method:GET,req_uri:/api/v1/fault");
    EXPECT_EQ(logged[3], "status_code:200,client_ip:198.51.100.4,req_method:GET,req_uri:/api/v1/ping");
}

TEST_F(HttpTest, JsonBodiesBindOrAnswer400) {
    Seen good = curl(
        "-H 'Content-Type: application/json' --data-binary '{\"username\":\"root\",\"password\":\"secret1\"}' " +
        url("/api/v1/login"));
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.body, R"({"code":200,"message":"Response success","result":"root"})");

    // The password is valid here, so the message can only be about the name.
    Seen short_name = curl(
        "--http2-prior-knowledge -H 'Content-Type: application/json' "
        "--data-binary '{\"username\":\"ro\",\"password\":\"secret1\"}' " +
        url("/api/v1/login"));
    EXPECT_EQ(short_name.status, 400);
    EXPECT_EQ(short_name.body, R"({"code":400,"message":"username must be at least 3 characters long","result":null})");

    Seen malformed = curl("-H 'Content-Type: application/json' --data-binary '{\"username\":' " + url("/api/v1/login"));
    EXPECT_EQ(malformed.status, 400);
    EXPECT_NE(malformed.body.find("request body is not valid JSON"), std::string::npos);
}

TEST_F(HttpTest, MultipartUploadReachesTheHandler) {
    // These 35 bytes, with no trailing newline, are the size expected in the answer below. The
    // temporary stream closes at the end of the statement, so curl reads a complete file.
    std::ofstream(dir_ / "key.json") << R"({"crypto":{"cipher":"aes-128-ctr"}})";
    // The client claims a file name with parent directories; the handler must see just its last
    // component.
    Seen seen = curl("-F rpc=203.0.113.5 -F 'keyfile=@" + (dir_ / "key.json").string() + ";filename=../../evil.json' " +
                     url("/api/v1/upload"));
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(
        seen.body,
        R"({"code":200,"message":"Response success","result":{"rpc":"203.0.113.5","name":"evil.json","size":35}})");

    Seen missing_field = curl("-F 'keyfile=@" + (dir_ / "key.json").string() + "' " + url("/api/v1/upload"));
    EXPECT_EQ(missing_field.status, 400);
    EXPECT_EQ(missing_field.body, R"({"code":400,"message":"rpc is required","result":null})");
}

TEST_F(HttpTest, HeadIsServedAsGetWithoutABody) {
    for (std::string flag : {"--http1.1", "--http2-prior-knowledge"}) {
        Seen head = curl(flag + " -I " + url("/api/v1/ping"));
        EXPECT_EQ(head.status, 200) << flag;
        // With -I curl writes the headers to the output file, so the body is not empty here and
        // the test looks for the missing payload instead.
        EXPECT_EQ(head.body.find("pong"), std::string::npos) << flag;
        EXPECT_EQ(head.headers["content-type"], "application/json; charset=utf-8") << flag;
        EXPECT_EQ(curl(flag + " -I " + url("/api/v1/login")).status, 404) << flag;  // a POST route only
    }
    // The ping JSON is 65 bytes long, and HEAD reports that length without sending the bytes.
    EXPECT_EQ(curl("--http1.1 -I " + url("/api/v1/ping")).headers["content-length"], "65");  // GET's length
}

TEST_F(HttpTest, ListenerRefusalsOnApiPathsAreInTheEnvelope) {
    // One byte over the limit: 64 * 1024 + 1 = 65537.
    std::ofstream(dir_ / "large", std::ios::binary) << std::string(kBodyLimit + 1, 'x');
    for (std::string flag : {"--http1.1", "--http2-prior-knowledge"}) {
        Seen api = curl(flag + " --data-binary @" + (dir_ / "large").string() + " " + url("/api/v1/login"));
        EXPECT_EQ(api.status, 413) << flag;
        EXPECT_EQ(api.body, R"({"code":413,"message":"Payload Too Large","result":null})") << flag;
        EXPECT_EQ(api.headers["content-type"], "application/json; charset=utf-8") << flag;
        // No route exists for this path, yet the answer is 413 and not 404, so the size check
        // comes before routing. Outside the API paths the refusal is plain text.
        Seen other = curl(flag + " --data-binary @" + (dir_ / "large").string() + " " + url("/other"));
        EXPECT_EQ(other.status, 413) << flag;
        EXPECT_EQ(other.body, "Payload Too Large\n") << flag;
    }
    // Pinned to HTTP/1.1 because HTTP/2 has no Transfer-Encoding header.
    Seen coding = curl("--http1.1 -H 'Transfer-Encoding: gzip, chunked' --data-binary x " + url("/api/v1/login"));
    EXPECT_EQ(coding.status, 501);
    EXPECT_EQ(coding.body, R"({"code":501,"message":"Transfer-Encoding other than chunked","result":null})");
    // A single 70000-character header value exceeds what the listener accepts, and the refusal
    // still arrives in the API envelope.
    Seen header = curl("--http1.1 -H 'X-Big: " + std::string(70000, 'h') + "' " + url("/api/v1/ping"));
    EXPECT_EQ(header.status, 431);
    EXPECT_EQ(header.body, R"({"code":431,"message":"Request Header Fields Too Large","result":null})");
}

}  // namespace
}  // namespace jox::web
