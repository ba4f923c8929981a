/*
 * Turns any protobuf message into JSON by walking its descriptor, so a field added to a message
 * shows up without a change here. message_json decides field by field what to write and scalar
 * reads the value. For a nested message scalar calls message_json again, so the output nests as
 * deep as the message does.
 */
#include "storage/message_json.hpp"

#include <google/protobuf/descriptor.h>

#include "frame/base64.hpp"
#include "frame/json.hpp"

namespace jox::storage {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The index counts for repeated fields only; reflection has separate getters for those and rejects
// the wrong kind.
Json scalar(const Message& m, const Reflection& r, const FieldDescriptor& f, int index) {
    const bool rep = f.is_repeated();
    switch (f.cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: return rep ? r.GetRepeatedInt32(m, &f, index) : r.GetInt32(m, &f);
        case FieldDescriptor::CPPTYPE_INT64: return rep ? r.GetRepeatedInt64(m, &f, index) : r.GetInt64(m, &f);
        case FieldDescriptor::CPPTYPE_UINT32: return rep ? r.GetRepeatedUInt32(m, &f, index) : r.GetUInt32(m, &f);
        case FieldDescriptor::CPPTYPE_UINT64: return rep ? r.GetRepeatedUInt64(m, &f, index) : r.GetUInt64(m, &f);
        case FieldDescriptor::CPPTYPE_DOUBLE: return rep ? r.GetRepeatedDouble(m, &f, index) : r.GetDouble(m, &f);
        case FieldDescriptor::CPPTYPE_FLOAT: return rep ? r.GetRepeatedFloat(m, &f, index) : r.GetFloat(m, &f);
        case FieldDescriptor::CPPTYPE_BOOL: return rep ? r.GetRepeatedBool(m, &f, index) : r.GetBool(m, &f);
        // Enums go out as numbers, so a value without a name in the schema still comes through.
        case FieldDescriptor::CPPTYPE_ENUM: return rep ? r.GetRepeatedEnumValue(m, &f, index) : r.GetEnumValue(m, &f);
        case FieldDescriptor::CPPTYPE_STRING: {
            const std::string s = rep ? r.GetRepeatedString(m, &f, index) : r.GetString(m, &f);
            // Text and bytes share one C++ type; only the declared type tells them apart, and raw
            // bytes need not be valid UTF-8.
            return f.type() == FieldDescriptor::TYPE_BYTES ? Json(base64_encode(s)) : Json(s);
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            return message_json(rep ? r.GetRepeatedMessage(m, &f, index) : r.GetMessage(m, &f));
    }
    return nullptr;
}

bool is_zero(const Json& v) {
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v == 0;
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    return false;
}

}  // namespace

Json message_json(const Message& message) {
    Json out = Json::object();
    const auto* d = message.GetDescriptor();
    const auto* r = message.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor& f = *d->field(i);
        if (f.is_repeated()) {
            const int n = r->FieldSize(message, &f);
            if (n == 0) continue;
            auto list = Json::array();
            // Elements are not tested for zero: 0, 5, 0 stays three long. A map field counts as
            // repeated and becomes a list of key and value objects.
            for (int k = 0; k < n; ++k) list.push_back(scalar(message, *r, f, k));
            out[f.name()] = std::move(list);
        } else if (f.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (r->HasField(message, &f)) out[f.name()] = scalar(message, *r, f, 0);
        } else {
            // Presence is not asked here, so an optional field explicitly set to 0 is left out
            // too.
            auto v = scalar(message, *r, f, 0);
            if (!is_zero(v)) out[f.name()] = std::move(v);
        }
    }
    return out;
}

}  // namespace jox::storage
