#include "session/SpsParser.h"

#include <algorithm>
#include <iterator>
#include <vector>

std::uint32_t ReadBits(int count, const std::uint8_t* data, std::size_t length, std::uint64_t& bitPos,
                       bool& ok) {
    if (!ok || count < 0 || count > 32 || bitPos + static_cast<std::uint64_t>(count) > length * 8ull) {
        ok = false;
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = data[bitPos >> 3];
        value = (value << 1) | ((byte >> (7 - (bitPos & 7))) & 1u);
        ++bitPos;
    }
    return value;
}

std::uint32_t ReadExpGolomb(const std::uint8_t* data, std::size_t length, std::uint64_t& bitPos, bool& ok) {
    if (!ok)
        return 0;
    const std::uint64_t start = bitPos;
    int zeros = 0;
    while (ReadBits(1, data, length, bitPos, ok) == 0) {
        if (!ok || ++zeros > 31) {
            ok = false;
            bitPos = start;
            return 0;
        }
    }
    const std::uint32_t value = ReadBits(zeros, data, length, bitPos, ok);
    if (!ok) {
        bitPos = start;
        return 0;
    }
    return static_cast<std::uint32_t>((1ull << zeros) + value - 1);
}

std::int32_t ReadSignedExpGolomb(const std::uint8_t* data, std::size_t length, std::uint64_t& bitPos,
                                 bool& ok) {
    const std::int64_t k = ReadExpGolomb(data, length, bitPos, ok);
    return static_cast<std::int32_t>(k % 2 == 1 ? (k + 1) / 2 : -(k / 2));
}

namespace {

// scaling_list(): only the delta_scale values are in the way of the later fields.
void SkipScalingList(int size, const std::uint8_t* data, std::size_t length, std::uint64_t& pos, bool& ok) {
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size && ok; ++j) {
        if (nextScale != 0) {
            const std::int32_t delta = ReadSignedExpGolomb(data, length, pos, ok);
            nextScale = static_cast<int>(((static_cast<std::int64_t>(lastScale) + delta) % 256 + 256) % 256);
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
}

}  // namespace

bool ParseSpsSize(const std::uint8_t* data, std::size_t size, int& width, int& height) {
    if (data == nullptr)
        return false;
    // The fields are read from the payload: a 3 after two zero bytes was put there by the encoder so
    // that no start code shows inside the unit, and is not part of it.
    std::vector<std::uint8_t> payload;
    payload.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        payload.push_back(data[i]);
    }
    const std::uint8_t* sps = payload.data();
    const std::size_t length = payload.size();
    std::uint64_t pos = 0;
    bool ok = true;
    auto bits = [&](int n) { return ReadBits(n, sps, length, pos, ok); };
    auto ue = [&] { return ReadExpGolomb(sps, length, pos, ok); };
    auto se = [&] { return ReadSignedExpGolomb(sps, length, pos, ok); };

    bits(1);  // forbidden_zero_bit
    bits(2);  // nal_ref_idc
    if (bits(5) != 7 || !ok)
        return false;
    const std::uint32_t profile = bits(8);
    bits(4);  // constraint_set0..3
    bits(4);  // reserved
    bits(8);  // level_idc
    ue();     // seq_parameter_set_id
    // The high profiles carry the chroma and bit-depth fields. 144 is the old 4:4:4 profile; encoders
    // write 244 for today's, and the scalable and multiview profiles carry them as well.
    static constexpr std::uint32_t kHighProfiles[] = {100, 110, 122, 144, 244, 44,  83,
                                                      86,  118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
        const std::uint32_t chromaFormat = ue();
        if (chromaFormat == 3)
            bits(1);    // separate_colour_plane_flag
        ue();           // bit_depth_luma_minus8
        ue();           // bit_depth_chroma_minus8
        bits(1);        // qpprime_y_zero_transform_bypass_flag
        if (bits(1)) {  // seq_scaling_matrix_present_flag
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && ok; ++i) {
                if (bits(1))
                    SkipScalingList(i < 6 ? 16 : 64, sps, length, pos, ok);
            }
        }
    }
    ue();  // log2_max_frame_num_minus4
    const std::uint32_t pocType = ue();
    if (pocType == 0) {
        ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        bits(1);  // delta_pic_order_always_zero_flag
        se();     // offset_for_non_ref_pic
        se();     // offset_for_top_to_bottom_field
        const std::uint32_t cycle = ue();
        // Each se value takes at least one bit, so a count beyond the data ends at the first failed read.
        for (std::uint32_t i = 0; i < cycle && ok; ++i)
            se();
    }
    ue();     // max_num_ref_frames
    bits(1);  // gaps_in_frame_num_value_allowed_flag
    const std::uint64_t widthMbs = static_cast<std::uint64_t>(ue()) + 1;
    std::uint64_t heightMbs = static_cast<std::uint64_t>(ue()) + 1;
    if (!ok)
        return false;
    // An interlaced stream counts its height in field macroblock pairs: a map unit is two macroblock
    // rows. An SPS that ends before the flag keeps the plain count.
    const bool frameMbsOnly = bits(1) != 0 || !ok;
    if (!frameMbsOnly)
        heightMbs *= 2;
    if (widthMbs * 16 > kMaxVideoDimension || heightMbs * 16 > kMaxVideoDimension)
        return false;
    width = static_cast<int>(widthMbs * 16);
    height = static_cast<int>(heightMbs * 16);
    return true;
}
