#pragma once
// The installation's root folder and bounded whole-file reads.
#include <cstddef>
#include <string>

#include "frame/result.hpp"

namespace jox::frame {

// Root directory of the installation: $JOX_MANAGE_ROOT, default "/opt/jox_manage".
std::string root_dir();
// `path` as messages name it: absolute, since a relative path is read from the working directory (unchanged
// when the working directory cannot be read).
std::string absolute_path(const std::string& path);
// The whole of a regular file of at most `max_bytes`; a directory, device, pipe or larger file is an
// error that says which.
inline constexpr std::size_t kMaxReadFileBytes = 1u << 20;
Result<std::string> read_whole_file(const std::string& path, std::size_t max_bytes = kMaxReadFileBytes);

}  // namespace jox::frame
