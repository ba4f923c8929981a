/*
 * Splits query text into tokens in one left-to-right pass, with a shared index that each branch
 * moves past what it consumed. String literals are decoded on the way, so later readers see values
 * rather than escapes. Once the whole text is tokenized, a second pass checks that the brackets
 * pair up, and the first error from either pass is returned in place of the tokens. The field
 * lookup works on the finished list and needs no parser.
 */
#include "doubles/indexer/graphql_lexer.hpp"

#include <cctype>

namespace jox::test {
namespace {

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Code points below 0x80 take one byte, below 0x800 two, the rest three. For 0xe9 the two-byte
// case gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Reads the string starting at query[i] == '"'; leaves i after the closing quote.
Result<std::string> read_string(std::string_view query, size_t& i) {
    std::string value;
    for (++i; i < query.size(); ++i) {
        char c = query[i];
        if (c == '"') {
            ++i;
            return value;
        }
        if (c == '\n' || c == '\r') return make_error("Syntax Error: Unterminated string.");
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return make_error("Syntax Error: Invalid character within String.");
        if (c != '\\') {
            value += c;
            continue;
        }
        // A backslash as the last character leaves the loop, not the switch, and ends as an
        // unterminated string.
        if (++i >= query.size()) break;
        switch (query[i]) {
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            case '/': value += '/'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'u': {
                if (i + 4 >= query.size()) return make_error("Syntax Error: Invalid Unicode escape sequence.");
                unsigned code = std::stoul(std::string(query.substr(i + 1, 4)), nullptr, 16);
                append_utf8(value, code);
                // Stops on the last hex digit; the loop's own ++i then steps past it.
                i += 4;
                break;
            }
            default: return make_error("Syntax Error: Invalid character escape sequence.");
        }
    }
    return make_error("Syntax Error: Unterminated string.");
}

// `open` is a stack of the brackets not yet closed. For "{ a(b: [1) }" it holds "{([" when ")"
// arrives; the top is "[" and not "(", so ")" is refused. Brackets inside string literals do not
// count, because they belong to string tokens.
Status check_balance(const std::vector<GraphqlToken>& tokens) {
    std::string open;
    for (const auto& t : tokens) {
        if (t.kind != GraphqlToken::punctuator) continue;
        char c = t.text[0];
        if (c == '{' || c == '(' || c == '[') open += c;
        if (c == '}' || c == ')' || c == ']') {
            char want = c == '}' ? '{' : c == ')' ? '(' : '[';
            if (open.empty() || open.back() != want) return make_error("Syntax Error: Unexpected \"" + t.text + "\".");
            open.pop_back();
        }
    }
    if (!open.empty()) return make_error("Syntax Error: Expected \"}\", found <EOF>.");
    return {};
}

}  // namespace

Result<std::vector<GraphqlToken>> lex_graphql(std::string_view query) {
    std::vector<GraphqlToken> tokens;
    size_t i = 0;
    while (i < query.size()) {
        char c = query[i];
        // Commas are dropped like white space, so the token list never holds one and readers must
        // not rely on separators.
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
        } else if (c == '"') {
            auto value = read_string(query, i);
            if (!value) return value.error();
            tokens.push_back({GraphqlToken::string, *value});
        } else if (name_start(c)) {
            size_t start = i;
            while (i < query.size() && name_char(query[i])) ++i;
            tokens.push_back({GraphqlToken::name, std::string(query.substr(start, i - start))});
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            // The sign is taken with the digits, so -12.5 is one token with its text kept as
            // written.
            size_t start = i++;
            while (i < query.size() && (std::isdigit(static_cast<unsigned char>(query[i])) || query[i] == '.')) ++i;
            tokens.push_back({GraphqlToken::number, std::string(query.substr(start, i - start))});
        } else if (std::string_view("{}()[]:!$@=|&").find(c) != std::string_view::npos) {
            tokens.push_back({GraphqlToken::punctuator, std::string(1, c)});
            ++i;
        } else {
            return make_error(std::string("Syntax Error: Unexpected character \"") + c + "\".");
        }
    }
    auto balanced = check_balance(tokens);
    if (!balanced) return balanced.error();
    return tokens;
}

// Takes the first "{" that a name directly follows, so "query Q { find_bill(where: {id: 1}) }"
// gives find_bill. An empty result means that no field was found, also for an empty list, where i
// + 1 keeps the bound from wrapping.
std::string top_level_field(const std::vector<GraphqlToken>& tokens) {
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i].kind == GraphqlToken::punctuator && tokens[i].text == "{" &&
            tokens[i + 1].kind == GraphqlToken::name)
            return tokens[i + 1].text;
    return {};
}

}  // namespace jox::test
