/*
 * Checks the JSON text of protobuf messages: declared names and order, defaults left out, bytes in
 * base64, 64-bit integers as plain numbers.
 */
#include "storage/message_json.hpp"

#include <gtest/gtest.h>

#include "storage_miner.pb.h"

namespace jox::storage {
namespace {

TEST(StorageMessageJson, StorageInfoUsesDeclaredNamesAndOrderAndLeavesZerosOut) {
    proto::StorageInfo info;
    info.set_job_id("job-1");
    info.set_size(5000000000LL);  // declared before hot/cold/id although numbered 7
    info.set_pin(true);
    info.set_id("s1");
    auto* store = info.mutable_cold()->add_store_info();
    store->set_etag("e1");
    store->mutable_proposals()->set_addr("10.0.0.1");
    info.mutable_hot();  // present but empty: written as {}
    EXPECT_EQ(message_json(info).dump(),
              R"({"job_id":"job-1","size":5000000000,"Pin":true,"hot":{},"cold":{"store_info":[{"etag":"e1",)"
              R"("proposals":{"Addr":"10.0.0.1"}}]},"id":"s1"})");
    EXPECT_EQ(message_json(proto::StorageInfo{}).dump(), "{}");
}

TEST(StorageMessageJson, BytesAsStandardBase64AndUnsignedAsNumbers) {
    proto::MerkleInfo m;
    // The bytes 00 fb ff give APv/, whose slash belongs to the standard alphabet; the URL-safe one
    // would write an underscore.
    m.set_normalroot(std::string("\x00\xfb\xff", 3));
    m.set_blocks(-1);
    EXPECT_EQ(message_json(m).dump(), R"({"blocks":-1,"normalRoot":"APv/"})");
    proto::IDRequest id;
    // This is 2^64-1: a signed conversion would print -1, and a double would lose digits.
    id.set_typ(18446744073709551615ULL);
    EXPECT_EQ(message_json(id).dump(), R"({"typ":18446744073709551615})");
}

}  // namespace
}  // namespace jox::storage
