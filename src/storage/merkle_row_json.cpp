#include "storage/merkle_row_json.hpp"

#include "db/json.hpp"
#include "web/json.hpp"

namespace jox::storage {

// The row's own JSON form (its columns' keys in order, times in RFC 3339, no deletion time) written by
// the answers' writer, which escapes <, > and &.
std::string merkle_row_json(const models::MerkleEntity& row) { return web::dump(db::to_json(row)); }

}  // namespace jox::storage
