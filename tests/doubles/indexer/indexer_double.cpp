/*
 * Each request passes through handle(), which records it and then takes the first answer that
 * applies: the override, a queued reply, a refusal, the order-asset query, a source, a fixed
 * value. The setters and handle() share one mutex, so a test can change the answers while the
 * server runs.
 */
#include "doubles/indexer/indexer_double.hpp"

#include "doubles/indexer/graphql_lexer.hpp"
#include "doubles/indexer/order_assets.hpp"
#include "frame/json.hpp"

namespace jox::test {
namespace {

HttpReply graphql_error(int status, const std::string& message) {
    SortedJson body{{"errors", {{{"message", message}}}}, {"data", nullptr}};
    return HttpReply{status, "application/json", body.dump(), {}};
}

}  // namespace

// server_ is the last member declared, so the mutex and the fixtures exist before a request can
// reach handle() through `this`.
IndexerDouble::IndexerDouble() : server_([this](const HttpExchange& exchange) { return handle(exchange); }) {}

// Stops the server while the members that handle() uses still exist.
IndexerDouble::~IndexerDouble() { server_.stop(); }

void IndexerDouble::set_field(const std::string& field, SortedJson value) {
    std::lock_guard lock(mutex_);
    fields_[field] = std::move(value);
}

// A source wins over a set_field() value for the same field, whichever was set last. It runs with
// mutex_ held, so it must not call this object's setters or queries().
void IndexerDouble::set_field_source(const std::string& field, std::function<SortedJson()> source) {
    std::lock_guard lock(mutex_);
    sources_[field] = std::move(source);
}

// While an override is set, queued replies stay in the queue unused.
void IndexerDouble::override_reply(HttpReply reply) {
    std::lock_guard lock(mutex_);
    override_ = std::move(reply);
}

void IndexerDouble::set_order_assets(std::vector<SortedJson> records) {
    std::lock_guard lock(mutex_);
    order_assets_ = std::move(records);
}

void IndexerDouble::add_order_asset(SortedJson record) {
    std::lock_guard lock(mutex_);
    order_assets_.push_back(std::move(record));
}

void IndexerDouble::queue_replies(std::vector<std::optional<HttpReply>> replies) {
    std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), replies.begin(), replies.end());
}

std::vector<ReceivedQuery> IndexerDouble::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

HttpReply IndexerDouble::handle(const HttpExchange& exchange) {
    std::lock_guard lock(mutex_);
    ReceivedQuery received{exchange.content_type, exchange.body, {}, {}};
    auto tokens = lex_graphql(exchange.body);
    if (tokens) {
        received.field = top_level_field(*tokens);
        for (const auto& t : *tokens)
            if (t.kind == GraphqlToken::string) received.strings.push_back(t.text);
    }
    // Recorded before an answer is chosen, so refused and overridden requests show up in queries()
    // too. If the text did not tokenize, field and strings stay empty.
    queries_.push_back(received);
    if (override_) return *override_;
    if (!queued_.empty()) {
        auto next = std::move(queued_.front());
        queued_.pop_front();
        // An empty entry uses up its turn and falls through to the normal answer.
        if (next) return *next;
    }
    if (exchange.method != "POST") return HttpReply{405, "text/plain", "method not allowed", {}};
    if (exchange.content_type != "application/graphql") return graphql_error(415, "Unsupported content type");
    if (!tokens) return graphql_error(400, tokens.message());
    if (received.field.empty()) return graphql_error(400, "Syntax Error: no field selected.");
    // Comes before the fixtures, so set_field() has no effect for this name.
    if (received.field == "find_order_asset_record") return answer_order_assets(*tokens, order_assets_);
    SortedJson value;
    if (auto source = sources_.find(received.field); source != sources_.end()) value = source->second();
    else if (auto it = fields_.find(received.field); it != fields_.end()) value = it->second;
    SortedJson data{{received.field, value}};
    return HttpReply{200, "application/json", SortedJson{{"data", data}}.dump(), {}};
}

}  // namespace jox::test
