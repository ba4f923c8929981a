#pragma once
// Rewrites of config.json: the file read as a generic JSON object, changed in place and written back
// whole in one fixed form, through a temporary file and a rename.
//
// The fixed form: the keys of every object in ascending byte order, each nesting level indented by four
// blanks, ": " between key and value, no line feed after the last brace; every number passes through
// double precision and is written in its shortest form (an integral value below 1e21 without fraction
// or exponent); <, > and & inside strings are written as \u003c, \u003e and \u0026.
#include <functional>
#include <string>
#include <string_view>

#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::config {

// The document in the fixed form; a number without a finite double value is refused (invalid_input).
Result<std::string> format_config_text(const SortedJson& document);

// Sets `key` of the object under `section` (created when absent or null) to `value`; a `section` that
// holds any other kind of value is refused (invalid_input) and the document stays as it was.
Status set_in_section(SortedJson& document, std::string_view section, std::string_view key, SortedJson value);

// Changes the document in place; an error stops the rewrite and leaves the file as it was.
using ConfigEdit = std::function<Status(SortedJson& document)>;

// Reads the file at `path` (a link is followed to its file), applies `edit` and writes the result back
// in the fixed form with the file's own permissions. Rewrites in this process run one at a time.
// Errors by kind: not_found, the file is missing; invalid_input, the file is not readable as a JSON
// object, `edit` refused, or the result has no fixed form or would no longer read as settings;
// internal, the new file could not be written (the old one stays).
Status rewrite_config_file(const std::string& path, const ConfigEdit& edit);

}  // namespace jox::config
