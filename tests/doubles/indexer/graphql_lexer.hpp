#pragma once
// The lexical part of GraphQL that the stand-in indexer needs: it refuses a query that a GraphQL server
// could not tokenize (unterminated or badly escaped strings, unbalanced brackets) and gives the
// top-level field and the decoded string literals.
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.hpp"

namespace jox::test {

struct GraphqlToken {
    enum Kind { punctuator, name, number, string } kind;
    std::string text;  // strings: the decoded value
};

Result<std::vector<GraphqlToken>> lex_graphql(std::string_view query);

// The first field of the operation's selection ("find_bill" in "{ find_bill(...) { id } }").
std::string top_level_field(const std::vector<GraphqlToken>& tokens);

}  // namespace jox::test
