#pragma once
// The JSON value types of the service. They differ only in the order an object's keys are kept and
// written: `Json` keeps them in the order they were set (answers, records, tokens); `SortedJson` keeps
// them sorted (documents read from other services and files, the requests sent to those services and the
// config file written back), so a change of type changes the bytes written.
#include <nlohmann/json.hpp>

namespace jox {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

}  // namespace jox
