/*
 * Digs the new bill's id out of a push trace by scanning the inline traces of the first action
 * trace for one whose action data holds a bill_info object, with 0 standing for no id found.
 */
#include "chain/bill_trace.hpp"

#include "chain/json_read.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

const SortedJson* bill_info_of(const SortedJson& inline_trace) {
    if (!inline_trace.is_object()) return nullptr;
    const auto& data = member(member(inline_trace, "act"), "data");
    const auto& info = member(data, "bill_info");
    return info.is_object() ? &info : nullptr;
}

}  // namespace

int64_t bill_id_from_trace(const SortedJson& processed) {
    const auto& traces = member(processed, "action_traces");
    if (!traces.is_array() || traces.empty()) return 0;
    const auto& inline_traces = member(traces.front(), "inline_traces");
    if (!inline_traces.is_array()) return 0;
    for (const auto& inline_trace : inline_traces) {
        const auto* info = bill_info_of(inline_trace);
        if (!info) continue;
        try {
            return read_int64(*info, "bill_id", IntForm::number_or_text);
        } catch (const DecodeError&) {
            // The first bill_info decides: if its id cannot be read, the search ends here and
            // later inline traces are not tried.
            return 0;
        }
    }
    return 0;
}

}  // namespace jox::chain
