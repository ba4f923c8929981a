#pragma once
// Stand-in history indexer on loopback: takes POSTed GraphQL text ("application/graphql"), refuses
// what does not tokenize, and answers {"data": {<top-level field>: <fixture>}}. Records every query.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "doubles/http_double/http_double.hpp"
#include "frame/json.hpp"

namespace jox::test {

struct ReceivedQuery {
    std::string content_type;
    std::string text;
    std::string field;                 // top-level field
    std::vector<std::string> strings;  // decoded string literals, in order
};

class IndexerDouble {
public:
    IndexerDouble();
    ~IndexerDouble();

    // The search endpoint.
    std::string url() const { return server_.base_url() + "/graphql"; }
    // The answer's value for one top-level field (fields without a fixture answer null).
    void set_field(const std::string& field, SortedJson value);
    // The same, the value made when a query asks for the field (what the chain holds by then).
    void set_field_source(const std::string& field, std::function<SortedJson()> source);
    // Every later request gets this reply instead.
    void override_reply(HttpReply reply);
    // The order-asset records that find_order_asset_record answers from (each with "order_id" as text);
    // the query's filter, order and page are applied to them.
    void set_order_assets(std::vector<SortedJson> records);
    void add_order_asset(SortedJson record);
    // The next requests get these replies in turn (nothing: the normal answer), then normal answers.
    void queue_replies(std::vector<std::optional<HttpReply>> replies);
    std::vector<ReceivedQuery> queries() const;
    // An outage: connections are refused until bring_back() listens on the same port again.
    void take_down() { server_.take_down(); }
    void bring_back() { server_.bring_back(); }

private:
    HttpReply handle(const HttpExchange& exchange);

    mutable std::mutex mutex_;
    std::map<std::string, SortedJson> fields_;
    std::map<std::string, std::function<SortedJson()>> sources_;
    std::optional<HttpReply> override_;
    std::vector<SortedJson> order_assets_;
    std::deque<std::optional<HttpReply>> queued_;
    std::vector<ReceivedQuery> queries_;
    HttpDouble server_;
};

}  // namespace jox::test
