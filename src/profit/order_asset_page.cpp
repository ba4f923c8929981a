/*
 * Writes the query for one page of an order's asset records and turns the answer into incomes. The
 * body is parsed through NumbersAsText into a tree whose numbers are strings, so an amount reaches
 * Decimal::parse without passing through a double. read_order_asset_page then walks the tree:
 * records it does not book are skipped but still counted, while a malformed one fails the whole
 * page.
 */
#include "profit/order_asset_page.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frame/json.hpp"
#include "frame/log.hpp"

namespace jox::profit {
namespace {

// Builds a DOM in which every number is kept as the text it was written with.
class NumbersAsText : public nlohmann::json_sax<SortedJson> {
public:
    bool null() override { return put(SortedJson()); }
    bool boolean(bool value) override { return put(SortedJson(value)); }
    // After this a JSON 4 and a JSON "4" look the same, so text_of reads either form.
    bool number_integer(number_integer_t value) override { return put(SortedJson(std::to_string(value))); }
    bool number_unsigned(number_unsigned_t value) override { return put(SortedJson(std::to_string(value))); }
    // The parsed double is ignored and the literal kept, so 0.10 stays "0.10". Integers too large
    // for 64 bits arrive here too, with all their digits.
    bool number_float(number_float_t, const string_t& text) override { return put(SortedJson(text)); }
    bool string(string_t& value) override { return put(SortedJson(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(SortedJson::object()); }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(SortedJson::array()); }
    bool end_array() override { return close(); }
    // Keeps the message, since sax_parse itself only answers false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    SortedJson& root() { return root_; }
    const std::string& error() const { return error_; }

private:
    // Stores a value in the innermost open container, or as the root when none is open, and
    // returns its address there. In an object it goes under the last key read, so a repeated key
    // replaces the earlier value.
    SortedJson* place(SortedJson value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        SortedJson& parent = *stack_.back();
        if (parent.is_object()) return &(parent[key_] = std::move(value));
        parent.push_back(std::move(value));
        return &parent.back();
    }
    bool put(SortedJson value) {
        place(std::move(value));
        return true;
    }
    bool open(SortedJson container) {
        // The empty container is placed first and then filled through the pointer. By the time its
        // own keys overwrite `key_`, it already sits under its name.
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    SortedJson root_;
    // The open containers, innermost last, as pointers into `root_`. They stay valid because a
    // container gains no further element until the child open inside it is closed, so growth never
    // moves anything still on the stack.
    std::vector<SortedJson*> stack_;
    std::string key_;
    std::string error_;
};

// A member that is missing, null or a container reads as empty text.
std::string text_of(const SortedJson& record, const char* name) {
    auto it = record.find(name);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Empty means a kind that is not booked.
std::string kind_of(const std::string& rec_type) {
    if (rec_type == "4") return "OrderIncome";
    if (rec_type == "5") return "OrderDividend";
    return {};
}

// "YYYY-MM-DDTHH:MM:SS[.f]Z" in UTC.
Result<db::Timestamp> record_time(const std::string& text) {
    // Twenty is the length of the form without a fraction; anything longer needs a '.' right after
    // the seconds, so an offset like "+00:00" is refused. The length is tested first, which keeps
    // the indexing in range.
    const bool shaped = text.size() >= 20 && text[10] == 'T' && text.back() == 'Z' &&
                        (text.size() == 20 || text[19] == '.');
    auto parsed = shaped ? db::Timestamp::parse(text) : Result<db::Timestamp>(make_error(""));
    if (!parsed) return make_error("parsing time \"" + text + "\" as \"YYYY-MM-DDTHH:MM:SSZ\" failed");
    return parsed;
}

}  // namespace

// Doubled braces are fmt's escape for single ones. Sorting by id after the time gives records of
// the same moment a fixed order, so that `skip` cuts pages consistently.
std::string order_asset_query(int64_t order_id, int64_t limit, int64_t skip) {
    return fmt::format(
        "{{ find_order_asset_record(limit: {}, skip: {}, order: \"-create_time,id\", "
        "where: {{order_id: \"{}\", acc_type: 2, change_amount: {{ne: \"0.0000\"}}}}) "
        "{{ change_amount change_symbol acc_type rec_type create_time createdAt updatedAt id }} }}",
        limit, skip, order_id);
}

Result<OrderAssetPage> read_order_asset_page(std::string_view body, int64_t order_id, int64_t bill_id) {
    NumbersAsText dom;
    if (!SortedJson::sax_parse(body, &dom)) return make_error("order asset answer is not JSON: " + dom.error());
    OrderAssetPage page;
    const SortedJson& root = dom.root();
    // The key is tested before it is read, because operator[] on a const object requires it to
    // exist.
    if (!root.is_object() || !root.contains("data") || !root["data"].is_object()) return page;
    const SortedJson& data = root["data"];
    auto records = data.find("find_order_asset_record");
    if (records == data.end() || records->is_null()) return page;
    if (!records->is_array()) return make_error("find_order_asset_record is not a list");
    for (const SortedJson& record : *records) {
        // Counted before any check, so the caller sees the true size of a page even when all its
        // records are skipped.
        ++page.received;
        if (!record.is_object()) return make_error("an order asset record is not an object");
        const std::string kind = kind_of(text_of(record, "rec_type"));
        // Skipped before amount and time are read, so a bad value in a record of another kind does
        // not fail the page.
        if (kind.empty()) continue;
        auto quantity = Decimal::parse(text_of(record, "change_amount"));
        // An error drops the incomes already collected from this page as well.
        if (!quantity) return quantity.error();
        const std::string created = text_of(record, "create_time");
        auto origin = record_time(created);
        if (!origin) return origin.error();
        const std::string id = text_of(record, "id");
        if (id.empty()) {
            // Without its id a record cannot be booked once and only once.
            log::warn("order asset record without id skipped", {{"orderId", std::to_string(order_id)}});
            continue;
        }
        Income income;
        income.bill_id = bill_id;
        income.order_id = order_id;
        income.quantity = *quantity;
        income.quantity_type = "QUV";
        income.i_type = kind;
        income.origin_create_time = *origin;
        income.fetch_type = 0;
        // IncomeService::book compares this id with those already booked for the order.
        income.asset_record_id = id;
        income.block_time = created;
        page.incomes.push_back(std::move(income));
    }
    return page;
}

}  // namespace jox::profit
