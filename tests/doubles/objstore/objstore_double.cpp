/*
 * Runs the Python server as a child process tied to this object by two pipes. The child's output
 * carries the chosen port back once, and its input is held open for as long as the server should
 * live. After that, settings and counters travel over HTTP through control(). If the start fails
 * at any step the port stays 0, which is what running() reports.
 */
#include "doubles/objstore/objstore_double.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <curl/curl.h>

#include "source_paths.hpp"

extern char** environ;

namespace jox::test {
namespace {

// curl takes a return value other than the byte count it passed as a write error and aborts the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Reads the "PORT <n>" line the double prints once it listens.
uint16_t read_port(int fd) {
    // Blocks until a full line or end of file. A child that exits without printing its port gives
    // end of file, and the result is 0.
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    unsigned port = 0;
    if (std::sscanf(line.c_str(), "PORT %u", &port) != 1) return 0;
    return static_cast<uint16_t>(port);
}

}  // namespace

ObjstoreDouble::ObjstoreDouble() {
    int to_child[2];
    int from_child[2];
    // Close-on-exec: a later double must not inherit this one's input, or this one never sees it close.
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so the child keeps these two ends as its
    // standard input and output.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string script = JOX_SOURCE_DIR "/tests/doubles/objstore/objstore_double.py";
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), nullptr};
    const int rc = posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    // The parent must drop its copy of the write end, or read_port() would never see end of file
    // from a child that died early.
    close(from_child[1]);
    stdin_fd_ = to_child[1];
    if (rc != 0) {
        // Keeps the destructor from waiting for a process that was never started.
        pid_ = -1;
        close(from_child[0]);
        return;
    }
    port_ = read_port(from_child[0]);
    // Nobody reads the child's output from here on, so it must print nothing after the port line.
    close(from_child[0]);
}

ObjstoreDouble::~ObjstoreDouble() {
    // Has to come before waitpid(), which would otherwise wait for a child that is itself waiting
    // for its input to close.
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the double exits when its input closes
    if (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, 0) < 0) kill(pid_, SIGKILL);
    }
}

std::string ObjstoreDouble::host_port() const { return "127.0.0.1:" + std::to_string(port_); }
std::string ObjstoreDouble::base_url() const { return "http://" + host_port(); }

std::string ObjstoreDouble::control(const std::string& method, const std::string& path, const std::string& body) const {
    std::string answer;
    CURL* curl = curl_easy_init();
    const std::string url = base_url() + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Turns off any proxy named in the environment, so that loopback requests go straight to the
    // double.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST") {
        // curl does not copy these bytes; `body` has to live until the transfer is done.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Thrown after the cleanup, so the handle is released on failure too. Only a failed transfer
    // throws; an HTTP error status still returns its body.
    if (rc != CURLE_OK) throw std::runtime_error("object-storage double unreachable");
    return answer;
}

void ObjstoreDouble::configure(const nlohmann::json& behaviour) {
    control("POST", "/_double/config", behaviour.dump());
}

void ObjstoreDouble::reset() { control("POST", "/_double/reset", "{}"); }

nlohmann::json ObjstoreDouble::stats() const { return nlohmann::json::parse(control("GET", "/_double/stats", "")); }

}  // namespace jox::test
