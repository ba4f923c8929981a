#pragma once
// Local time in one strftime pattern, formatted again only when the second changes: log lines come
// many to a second. One per thread (not safe to share).
#include <cstddef>
#include <ctime>
#include <string_view>

namespace jox::log {

class LocalTimeText {
public:
    explicit LocalTimeText(const char* pattern) : pattern_(pattern) {}

    std::string_view at(std::time_t second) {
        if (second != second_) {
            std::tm local{};
            localtime_r(&second, &local);
            size_ = std::strftime(text_, sizeof text_, pattern_, &local);
            second_ = second;
        }
        return {text_, size_};
    }

private:
    const char* pattern_;
    std::time_t second_ = -1;
    char text_[64] = {};
    std::size_t size_ = 0;
};

}  // namespace jox::log
