/*
 * Finds the installation root, makes paths absolute for messages and reads bounded files into
 * memory. A read opens the path first and then examines the open descriptor, so the type and size
 * checks apply to the same file whose bytes are read. Failures come back as error results that
 * name the path.
 */
#include "frame/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace jox::frame {

std::string root_dir() {
    const char* root = std::getenv("JOX_MANAGE_ROOT");
    // A variable that is set but empty counts as unset.
    return root && *root ? root : "/opt/jox_manage";
}

std::string absolute_path(const std::string& path) {
    // The error_code overload reports failure through ec instead of throwing, which lets the path
    // fall back to its original text.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

namespace {

// Closes the descriptor on every way out.
struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// Called once S_ISREG has failed, so the last line covers whatever kind the tests above leave.
std::string_view file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

Result<std::string> read_whole_file(const std::string& path, std::size_t max_bytes) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer; a regular file ignores the flag.
    FileHandle file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return make_error("open " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return make_error("stat " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return make_error("open " + path + ": is " + std::string(file_kind(info.st_mode)));
    // A file of exactly max_bytes passes; one byte more fails before anything is read.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return make_error("open " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
    std::string content;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        // A signal interrupted the call before any byte arrived, so repeating it loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error("read " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
        // The file may grow after the size check.
        if (content.size() > max_bytes)
            return make_error("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
    }
    return content;
}

}  // namespace jox::frame
