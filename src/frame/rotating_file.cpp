#include "frame/rotating_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>

namespace jox::log {
namespace {

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<base>.<ten digits>": a file of this writer's pattern.
bool matches_pattern(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + 11 || name.substr(0, base.size()) != base || name[base.size()] != '.')
        return false;
    for (char c : name.substr(base.size() + 1))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

Result<std::unique_ptr<RotatingFile>> RotatingFile::create(RotationOptions options) {
    if (options.path.empty()) return make_error("log file path is empty");
    if (options.period.count() <= 0) return make_error("log rotation period must be positive");
    struct stat info {};
    std::string dir = directory_of(options.path);
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return make_error("log directory " + dir + " does not exist");
    std::unique_ptr<RotatingFile> file(new RotatingFile(std::move(options)));
    // The first period's file and its link exist from the start, so that another writer that opens the
    // plain path (the start-up log) appends through the link instead of creating a plain file that the
    // first rotation would then rename away. Nothing was handed to the writer thread yet.
    if (!file->open_period(file->period_start(file->options_.clock())))
        return make_error("log file " + file->file_name_for(file->options_.clock()) + " cannot be opened");
    return file;
}

RotatingFile::RotatingFile(RotationOptions options)
    : options_(std::move(options)), output_(options_.path, options_.clock) {
    start_writer(
        options_.path, [this](std::string_view batch) { write_batch(batch); }, [this] { return sync_file(); });
}

RotatingFile::~RotatingFile() {
    stop_writer();
    if (fd_ >= 0) ::close(fd_);
}

TimePoint RotatingFile::period_start(TimePoint time) const {
    auto since_epoch = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch());
    auto periods = since_epoch / options_.period;
    if (since_epoch.count() < 0 && since_epoch % options_.period != std::chrono::seconds(0)) --periods;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(periods * options_.period));
}

std::string RotatingFile::file_name_for(TimePoint time) const {
    std::time_t start = std::chrono::system_clock::to_time_t(period_start(time));
    std::tm local{};
    localtime_r(&start, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H", &local);
    return options_.path + "." + stamp;
}

void RotatingFile::point_link_at(const std::string& target) const {
    // A new link under a temporary name, then renamed over the old one: readers never see no link.
    std::string temporary = options_.path + ".link-tmp";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return;
    if (::rename(temporary.c_str(), options_.path.c_str()) != 0) ::unlink(temporary.c_str());
}

void RotatingFile::remove_expired(TimePoint now, const std::string& current) const {
    std::string dir = directory_of(options_.path);
    std::string base = base_of(options_.path);
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    std::time_t cutoff = std::chrono::system_clock::to_time_t(now - options_.retention);
    while (dirent* item = ::readdir(listing)) {
        std::string name = item->d_name;
        if (!matches_pattern(name, base)) continue;
        std::string full = dir + "/" + name;
        if (full == current) continue;
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (info.st_mtime < cutoff) ::unlink(full.c_str());
    }
    ::closedir(listing);
}

bool RotatingFile::open_period(TimePoint start) {
    std::string name = file_name_for(start);
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    current_start_ = start;
    point_link_at(name);
    remove_expired(options_.clock(), name);
    return true;
}

// Entries that arrive together go to the file of the period current when they are written.
void RotatingFile::write_batch(std::string_view line) {
    TimePoint start = period_start(options_.clock());
    if ((fd_ < 0 || start != current_start_) && !open_period(start)) return output_.lose(line, errno);
    output_.write(fd_, line);
}

bool RotatingFile::sync_file() { return fd_ >= 0 && !output_.failing() && ::fdatasync(fd_) == 0; }

}  // namespace jox::log
