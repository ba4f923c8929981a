/*
 * Answers one query from its tokens in three steps: the arguments are read into a JSON object,
 * each is checked against the one shape accepted here, and the records are filtered, sorted, paged
 * and cut down to the selected fields. One token index runs through the whole reading, so the
 * selection is looked for exactly where the arguments ended. The first check that fails ends the
 * request with a 400 answer.
 */
#include "doubles/indexer/order_assets.hpp"

#include <algorithm>
#include <set>

#include "frame/decimal.hpp"
#include "frame/json.hpp"

namespace jox::test {
namespace {

HttpReply refuse(const std::string& message) {
    SortedJson body{{"errors", {{{"message", message}}}}, {"data", nullptr}};
    return HttpReply{400, "application/json", body.dump(), {}};
}

// A GraphQL value from the tokens at `i`: numbers as {"number": text}, strings as texts, objects nested.
class ValueReader {
public:
    explicit ValueReader(const std::vector<GraphqlToken>& tokens) : tokens_(tokens) {}

    // False past the end of the tokens, so callers can look ahead without a bounds check of their
    // own.
    bool punct(size_t i, const char* p) const {
        return i < tokens_.size() && tokens_[i].kind == GraphqlToken::punctuator && tokens_[i].text == p;
    }

    // On success `i` is left after the value. Bare names, variables and lists give nothing, which
    // makes the whole argument list fail.
    std::optional<SortedJson> value(size_t& i) {
        if (i >= tokens_.size()) return std::nullopt;
        const auto& t = tokens_[i];
        if (t.kind == GraphqlToken::string) return ++i, SortedJson(t.text);
        if (t.kind == GraphqlToken::number) return ++i, SortedJson{{"number", t.text}};
        if (punct(i, "{")) return object(i, "}");
        return std::nullopt;
    }

    // name: value pairs up to `close`.
    std::optional<SortedJson> object(size_t& i, const char* close) {
        // Serves both the argument list, closed by ")", and nested objects, closed by "}". The
        // text (limit: 10, where: {order_id: "7"}) becomes {"limit": {"number": "10"}, "where":
        // {"order_id": "7"}}. A repeated name keeps its last value.
        SortedJson out = SortedJson::object();
        for (++i; !punct(i, close);) {
            if (i >= tokens_.size() || tokens_[i].kind != GraphqlToken::name || !punct(i + 1, ":")) return std::nullopt;
            std::string name = tokens_[i].text;
            i += 2;
            auto v = value(i);
            if (!v) return std::nullopt;
            out[name] = *v;
            if (punct(i, ",")) ++i;
        }
        ++i;
        return out;
    }

private:
    const std::vector<GraphqlToken>& tokens_;
};

// The wrapper keeps an unquoted 2 apart from the string "2", which the type checks below depend
// on.
bool is_number(const SortedJson& v) { return v.is_object() && v.contains("number"); }
bool is_int(const SortedJson& v) {
    return is_number(v) && v["number"].get<std::string>().find_first_not_of("-0123456789") == std::string::npos;
}
// Call only after is_int() has accepted the value.
int64_t int_of(const SortedJson& v) { return std::stoll(v["number"].get<std::string>()); }

// Strings come without quotes and numbers as their JSON text, so a record may hold 7 or "7" and
// compare the same. A missing field, read as null, gives empty text.
std::string text_of(const SortedJson& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return v.dump();
    return v.is_null() ? std::string() : v.dump();
}

// "-create_time,id": newest create_time first, then ascending id (ids compared by length, then text).
bool asked_order(const SortedJson& a, const SortedJson& b) {
    // Times are compared as text, so text order is time order only for values of the same width.
    const std::string ta = text_of(a.value("create_time", SortedJson())),
                      tb = text_of(b.value("create_time", SortedJson()));
    if (ta != tb) return ta > tb;
    const std::string ia = text_of(a.value("id", SortedJson())), ib = text_of(b.value("id", SortedJson()));
    // The shorter id goes first: "9" comes before "10", which plain text order would reverse.
    if (ia.size() != ib.size()) return ia.size() < ib.size();
    return ia < ib;
}

}  // namespace

HttpReply answer_order_assets(const std::vector<GraphqlToken>& tokens, const std::vector<SortedJson>& records) {
    ValueReader reader(tokens);
    size_t i = 0;
    while (i < tokens.size() && !(tokens[i].kind == GraphqlToken::name && tokens[i].text == "find_order_asset_record"))
        ++i;
    // Steps over the field name to its "(". If the name was not found, `i` is past the end and
    // punct() refuses.
    if (!reader.punct(++i, "(")) return refuse("find_order_asset_record needs arguments");
    auto args = reader.object(i, ")");
    if (!args) return refuse("Syntax Error: bad arguments");
    static const std::set<std::string> known{"limit", "skip", "order", "where"};
    for (auto& [name, v] : args->items())
        if (!known.count(name))
            return refuse("Unknown argument \"" + name + "\" on field \"find_order_asset_record\".");
    const SortedJson limit = args->value("limit", SortedJson()), skip = args->value("skip", SortedJson());
    // A missing argument is null here and fails the check, so the query must give both.
    if (!is_int(limit) || !is_int(skip)) return refuse("limit and skip must be Int");
    if (args->value("order", SortedJson()) != SortedJson("-create_time,id")) return refuse("unexpected order argument");
    const SortedJson where = args->value("where", SortedJson());
    // An unquoted order_id arrives as a number object and is refused, even if its digits match a
    // record.
    if (!where.is_object() || !where.value("order_id", SortedJson()).is_string())
        return refuse("Expected type String for where.order_id");
    if (!is_int(where.value("acc_type", SortedJson())) || int_of(where["acc_type"]) != 2)
        return refuse("Expected acc_type 2");
    const SortedJson ne = where.value("change_amount", SortedJson::object()).value("ne", SortedJson());
    if (!ne.is_string()) return refuse("Expected type String for where.change_amount.ne");
    const Decimal excluded = Decimal::parse(ne.get<std::string>()).value();

    std::vector<std::string> selected;
    if (!reader.punct(i, "{")) return refuse("Syntax Error: no selection");
    for (++i; i < tokens.size() && !reader.punct(i, "}"); ++i) selected.push_back(tokens[i].text);

    std::vector<SortedJson> matching;
    for (const auto& r : records) {
        if (text_of(r.value("order_id", SortedJson())) != where["order_id"].get<std::string>()) continue;
        auto amount = Decimal::parse(text_of(r.value("change_amount", SortedJson())));
        // The comparison is between Decimal values, not texts. A record whose amount does not
        // parse is kept.
        if (amount && *amount == excluded) continue;
        matching.push_back(r);
    }
    std::stable_sort(matching.begin(), matching.end(), asked_order);
    SortedJson page = SortedJson::array();
    // A negative skip counts as 0. With five matches, skip 2 and limit 2 give the third and
    // fourth; a skip past the end gives an empty page.
    const size_t from = static_cast<size_t>(std::max<int64_t>(0, int_of(skip)));
    for (size_t k = from; k < matching.size() && page.size() < static_cast<size_t>(int_of(limit)); ++k) {
        SortedJson out = SortedJson::object();
        for (const auto& field : selected)
            if (matching[k].contains(field)) out[field] = matching[k][field];
        page.push_back(out);
    }
    SortedJson body{{"data", {{"find_order_asset_record", page}}}};
    return HttpReply{200, "application/json", body.dump(), {}};
}

}  // namespace jox::test
