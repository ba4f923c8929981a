#include "frame/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/json.hpp"

namespace jox::frame {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

const FieldDescriptor* find_field(const Descriptor* message, const std::string& key) {
    if (!message) return nullptr;
    for (int i = 0; i < message->field_count(); ++i) {
        const FieldDescriptor* field = message->field(i);
        if (field->name() == key || field->json_name() == key) return field;
    }
    return nullptr;
}

const Descriptor* message_of(const FieldDescriptor* field) {
    return field && field->type() == FieldDescriptor::TYPE_MESSAGE ? field->message_type() : nullptr;
}

// One open object or array while walking the text.
struct Frame {
    bool is_object = false;
    const Descriptor* message = nullptr;     // schema of this object, when known
    const FieldDescriptor* field = nullptr;  // object: field of the current key; array: the repeated field
    std::set<std::string> seen;              // keys met so far, schema fields under one name
};

class StrictSax : public nlohmann::json_sax<SortedJson> {
public:
    explicit StrictSax(const Descriptor* schema) : schema_(schema) {}

    std::string error;

    bool null() override { return true; }
    bool boolean(bool) override { return expect(Kind::boolean); }
    bool number_integer(number_integer_t) override { return expect(Kind::number); }
    bool number_unsigned(number_unsigned_t) override { return expect(Kind::number); }
    bool number_float(number_float_t, const string_t&) override { return expect(Kind::number); }
    bool string(string_t&) override { return expect(Kind::string); }
    bool binary(binary_t&) override { return true; }

    bool start_object(std::size_t) override {
        if (!expect(Kind::object) || !room_to_nest()) return false;
        Frame frame;
        frame.is_object = true;
        frame.message = stack_.empty() ? schema_ : message_of(stack_.back().field);
        stack_.push_back(std::move(frame));
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (!expect(Kind::array) || !room_to_nest()) return false;
        Frame frame;
        // Elements of a repeated message field are messages of that type; anything else is unknown.
        if (!stack_.empty() && stack_.back().is_object && stack_.back().field && stack_.back().field->is_repeated())
            frame.field = stack_.back().field;
        stack_.push_back(std::move(frame));
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool key(string_t& key) override {
        Frame& frame = stack_.back();
        frame.field = find_field(frame.message, key);
        std::string identity = frame.field ? "#" + std::to_string(frame.field->number()) : "=" + key;
        if (!frame.seen.insert(identity).second) {
            error = "duplicated key \"" + key + "\" in JSON object";
            return false;
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        // The parser's own text quotes the token it stopped at, which may be as long as the input.
        error = "malformed JSON at byte " + std::to_string(position);
        return false;
    }

private:
    enum class Kind { boolean, number, string, object, array };

    // The schema field the next value belongs to: the current key's field, or the element type of
    // the repeated field whose array is open. Nothing for unknown keys.
    const FieldDescriptor* pending_field(bool& as_element) const {
        as_element = false;
        if (stack_.empty()) return nullptr;
        const Frame& top = stack_.back();
        as_element = !top.is_object;
        return top.field;
    }

    // Refuses a value whose JSON kind the schema field can never take (a text for a boolean, a
    // number for a text). Finer checks (ranges, fractions) are the protobuf decoder's.
    bool expect(Kind kind) {
        bool as_element = false;
        const FieldDescriptor* field = pending_field(as_element);
        if (!field) return true;
        if (field->is_repeated() && !as_element) return kind == Kind::array || fail_type(field);
        bool ok = true;
        switch (field->cpp_type()) {
            case FieldDescriptor::CPPTYPE_BOOL: ok = kind == Kind::boolean; break;
            case FieldDescriptor::CPPTYPE_STRING: ok = kind == Kind::string; break;
            case FieldDescriptor::CPPTYPE_MESSAGE: ok = kind == Kind::object; break;
            case FieldDescriptor::CPPTYPE_ENUM: ok = kind == Kind::string || kind == Kind::number; break;
            default: ok = kind == Kind::number || kind == Kind::string; break;  // numbers may be quoted
        }
        return ok || fail_type(field);
    }

    bool room_to_nest() {
        if (stack_.size() < kMaxJsonDepth) return true;
        error = "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }

    bool fail_type(const FieldDescriptor* field) {
        error = "wrong JSON type for field \"" + field->json_name() + "\"";
        return false;
    }

    const Descriptor* schema_;
    std::vector<Frame> stack_;
};

}  // namespace

Status check_json_limits(std::string_view text, std::size_t max_depth, std::size_t max_bytes) {
    if (text.size() > max_bytes) return make_error("JSON text is longer than " + std::to_string(max_bytes) + " bytes");
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;  // the escaped character cannot end the text
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth)
                return make_error("JSON nests deeper than " + std::to_string(max_depth) + " levels");
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return {};
}

Status check_strict_json(std::string_view text, const Descriptor* schema) {
    if (auto limits = check_json_limits(text, kMaxJsonDepth, text.size()); !limits) return limits;
    StrictSax sax(schema);
    bool ok = false;
    try {
        ok = SortedJson::sax_parse(text.begin(), text.end(), &sax, SortedJson::input_format_t::json,
                                   /*strict=*/true);
    } catch (const SortedJson::exception&) {  // a number out of range
        return make_error("malformed JSON: a number is out of range");
    }
    if (!ok) return make_error(sax.error.empty() ? "malformed JSON" : sax.error);
    return {};
}

}  // namespace jox::frame
