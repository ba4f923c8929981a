/*
 * Writes and reads fixed-width integers, variable-length 32-bit integers and length-prefixed byte
 * strings. The writer appends to one buffer, which take() hands over. The reader moves a position
 * through a view it does not own and checks the remaining length before it reads. A compound read
 * that fails midway does not move the position back.
 */
#include "chain/crypto/binary.hpp"

namespace jox::chain::detail {

void BinaryWriter::little_endian(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Seven bits per byte, lowest group first, the high bit set while more follow: 300 becomes ac 02.
// Zero still writes one byte.
void BinaryWriter::varuint32(std::uint32_t v) {
    do {
        std::uint8_t byte = v & 0x7f;
        v >>= 7;
        if (v != 0) byte |= 0x80;
        u8(byte);
    } while (v != 0);
}

void BinaryWriter::bytes(std::string_view data) {
    varuint32(static_cast<std::uint32_t>(data.size()));
    out_.append(data);
}

Result<std::uint64_t> BinaryReader::little_endian(int size) {
    // pos_ never passes the end, so this subtraction cannot wrap, whereas adding a large size to
    // pos_ might.
    if (in_.size() - pos_ < static_cast<std::size_t>(size)) return make_error("unexpected end of data");
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in_[pos_ + i]);
    pos_ += size;
    return v;
}

Result<std::uint8_t> BinaryReader::u8() {
    auto v = little_endian(1);
    if (!v) return v.error();
    return static_cast<std::uint8_t>(v.value());
}

Result<std::uint16_t> BinaryReader::u16() {
    auto v = little_endian(2);
    if (!v) return v.error();
    return static_cast<std::uint16_t>(v.value());
}

Result<std::uint32_t> BinaryReader::u32() {
    auto v = little_endian(4);
    if (!v) return v.error();
    return static_cast<std::uint32_t>(v.value());
}

Result<std::uint64_t> BinaryReader::u64() { return little_endian(8); }

Result<std::uint32_t> BinaryReader::varuint32() {
    std::uint64_t v = 0;
    // At most five bytes are read. The fifth can set bits above 31, as in ff ff ff ff 1f, hence
    // the 64-bit accumulator and the range check.
    for (int shift = 0; shift < 35; shift += 7) {
        auto byte = u8();
        if (!byte) return byte.error();
        v |= static_cast<std::uint64_t>(byte.value() & 0x7f) << shift;
        if (!(byte.value() & 0x80)) {
            if (v > 0xffffffffULL) return make_error("varuint32 out of range");
            return static_cast<std::uint32_t>(v);
        }
    }
    return make_error("varuint32 too long");
}

Result<std::string> BinaryReader::bytes() {
    auto size = varuint32();
    if (!size) return size.error();
    if (in_.size() - pos_ < size.value()) return make_error("unexpected end of data");
    std::string out(in_.substr(pos_, size.value()));
    pos_ += size.value();
    return out;
}

Result<std::uint32_t> BinaryReader::count() {
    auto n = varuint32();
    if (!n) return n.error();
    if (n.value() > in_.size() - pos_) return make_error("list length exceeds the data");
    return n;
}

}  // namespace jox::chain::detail
