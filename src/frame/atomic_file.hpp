#pragma once
// Whole-file replacement that a reader never sees half done: the new content goes to a temporary file
// in the same folder, reaches the disk, and is renamed over the old file.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::frame {

// Replaces the file at `path` with `content`. The temporary file is created new (never through a link)
// with permissions exactly `mode`, written, flushed to disk and renamed into place; on any failure it
// is removed and the old file stays as it was. A link at `path` itself is replaced, not followed.
Status replace_file(const std::string& path, std::string_view content, mode_t mode);

// The permission bits of the file at `path`, or `fallback` when it does not exist.
mode_t file_mode_or(const std::string& path, mode_t fallback);

}  // namespace jox::frame
