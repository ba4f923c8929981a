#pragma once
// Little-endian binary writer and bounds-checked reader of the chain's serialization.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain::detail {

class BinaryWriter {
public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) { little_endian(v, 2); }
    void u32(std::uint32_t v) { little_endian(v, 4); }
    void u64(std::uint64_t v) { little_endian(v, 8); }
    void varuint32(std::uint32_t v);
    void bytes(std::string_view data);  // varuint32 length, then the bytes
    std::string take() { return std::move(out_); }

private:
    void little_endian(std::uint64_t v, int size);
    std::string out_;
};

class BinaryReader {
public:
    explicit BinaryReader(std::string_view in) : in_(in) {}
    Result<std::uint8_t> u8();
    Result<std::uint16_t> u16();
    Result<std::uint32_t> u32();
    Result<std::uint64_t> u64();
    Result<std::uint32_t> varuint32();
    Result<std::string> bytes();
    // A list length, refused when even one byte per entry could not follow.
    Result<std::uint32_t> count();
    bool at_end() const { return pos_ == in_.size(); }

private:
    Result<std::uint64_t> little_endian(int size);
    std::string_view in_;
    std::size_t pos_ = 0;
};

}  // namespace jox::chain::detail
