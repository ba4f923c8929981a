/*
 * Replaces a file by writing a hidden neighbour and renaming it over the target. The order carries
 * the guarantee: permissions, content, flush and close all come before the rename, and the folder
 * is flushed after it. Each failure up to the rename removes the temporary file and returns an
 * error naming the step.
 */
#include "frame/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace jox::frame {
namespace {

Error io_error(std::string what, const std::string& path, int code) {
    return make_error(what + " " + path + ": " + std::strerror(code));
}

Status write_all(int fd, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        // A write may take only part of the content: if 4 of 10 bytes go out, the next round sends
        // the other 6. A signal before any byte is written just repeats the call, and a result of
        // 0 becomes EIO so that the loop cannot spin.
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return io_error("write", path, n < 0 ? errno : EIO);
        content.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Makes the rename itself durable; a folder that cannot be opened for this is no failure of the write.
void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

mode_t file_mode_or(const std::string& path, mode_t fallback) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fallback;
    // The mask drops the file-type bits and keeps set-user-ID, set-group-ID and sticky beside the
    // usual nine.
    return info.st_mode & 07777;
}

Status replace_file(const std::string& path, std::string_view content, mode_t mode) {
    const std::filesystem::path target(path);
    std::string folder = target.parent_path().string();
    if (folder.empty()) folder = ".";
    // "/a/b.json" gives "/a/.b.json.XXXXXX". It has to be the same folder, because rename does not
    // work across file systems. mkostemp overwrites the X's in this string, which then holds the
    // real name.
    std::string temporary = folder + "/." + target.filename().string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return io_error("create a temporary file beside", path, errno);
    auto fail = [&](Error error) -> Status {
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    // mkostemp creates the file for its owner alone; fchmod then sets the mode unaffected by the
    // umask.
    if (::fchmod(fd, mode) != 0) return fail(io_error("set the permissions of", temporary, errno));
    if (auto written = write_all(fd, content, temporary); !written) return fail(written.error());
    // Without this flush, a crash after the rename could leave the new name with content that
    // never reached the disk.
    if (::fsync(fd) != 0) return fail(io_error("flush", temporary, errno));
    if (::close(fd) != 0) {
        // Saved first, since unlink may change errno. The fail helper is not used here because it
        // would close the descriptor a second time.
        int code = errno;
        ::unlink(temporary.c_str());
        return io_error("close", temporary, code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return io_error("rename into place", path, code);
    }
    sync_folder(folder);
    return {};
}

}  // namespace jox::frame
