// Reads the picture size out of an H.264 sequence parameter set. Pure: bytes in, numbers out.
#pragma once

#include <cstddef>
#include <cstdint>

// Bit readers over data[0, length). The bit position counts from the first bit of data. A read that
// would pass the end clears ok, leaves the position where it was and returns 0; a cleared ok stays
// cleared, so a caller can read a run of fields and test ok once.
std::uint32_t ReadBits(int count, const std::uint8_t* data, std::size_t length, std::uint64_t& bitPos,
                       bool& ok);
// ue(v). At most 31 leading zero bits: more cannot come from a valid stream and would overflow.
std::uint32_t ReadExpGolomb(const std::uint8_t* data, std::size_t length, std::uint64_t& bitPos, bool& ok);
// se(v): 0, 1, -1, 2, -2, ...
std::int32_t ReadSignedExpGolomb(const std::uint8_t* data, std::size_t length, std::uint64_t& bitPos,
                                 bool& ok);

// The largest width or height taken from a stream; a larger one is refused like an unreadable SPS.
constexpr std::uint32_t kMaxVideoDimension = 8192;

// The SPS starts with its NAL header byte; emulation-prevention bytes are skipped. The size counts
// whole macroblocks, two rows of them per map unit in an interlaced stream (cropping is not applied).
// False, outputs untouched, when the NAL type is not 7, a read passes the end, or the size is beyond
// kMaxVideoDimension.
bool ParseSpsSize(const std::uint8_t* sps, std::size_t length, int& width, int& height);
