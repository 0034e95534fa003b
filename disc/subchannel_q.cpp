/*
 * Converts between the 96-byte raw P-W subchannel, which carries one bit of each subchannel per
 * byte, and the 12 packed Q bytes, and parses a Q frame in position mode (ADR 1). Q bits come from
 * bit 6 of the raw bytes taken in order, most significant first, so raw bytes 0-7 form Q byte 0.
 * ParsePositionQ checks the CRC first, then ADR, BCD fields and address, and writes the position
 * only on success.
 */
#include "disc/subchannel_q.h"

namespace {

constexpr std::uint8_t kPBit = 0x80;
constexpr std::uint8_t kQBit = 0x40;
constexpr std::uint8_t kAdrPosition = 1;
constexpr std::uint32_t kLastTrackNumber = 99;

}  // namespace

QBytes DeinterleaveQ(std::span<const std::uint8_t, kRawSubchannelSize> pw) {
    QBytes q{};
    for (std::size_t i = 0; i < kRawSubchannelSize; ++i)
        if (pw[i] & kQBit) q[i / 8] = static_cast<std::uint8_t>(q[i / 8] | (0x80 >> (i % 8)));
    return q;
}

void InterleaveQ(const QBytes& q, bool pause, std::span<std::uint8_t, kRawSubchannelSize> pw) {
    for (std::size_t i = 0; i < kRawSubchannelSize; ++i) {
        const bool bit = (q[i / 8] >> (7 - i % 8)) & 1;
        // Every byte gets the same P value, and the R-W bits are written as zero.
        pw[i] = static_cast<std::uint8_t>((pause ? kPBit : 0) | (bit ? kQBit : 0));
    }
}

bool PauseFlag(std::span<const std::uint8_t, kRawSubchannelSize> pw) {
    std::size_t set = 0;
    for (std::uint8_t b : pw) set += (b & kPBit) ? 1 : 0;
    // A majority vote: 49 or more of the 96 P bits must be set.
    return set * 2 > kRawSubchannelSize;
}

QVerdict ParsePositionQ(const QBytes& q, std::uint32_t lba, QPosition& position) {
    // The CRC sits big-endian in bytes 10-11 and covers bytes 0-9.
    const std::uint16_t stored = static_cast<std::uint16_t>((q[10] << 8) | q[11]);
    if (cd::SubcodeCrc(q.data(), 10) != stored) return QVerdict::BadCrc;
    // Byte 6, between the relative and absolute times, must be zero.
    if ((q[0] & 0x0F) != kAdrPosition || q[6] != 0) return QVerdict::NotPosition;
    std::uint32_t track = 0;
    std::uint32_t index = 0;
    cd::Msf relative{};
    cd::Msf absolute{};
    if (!cd::FromBcd(q[1], track) || !cd::FromBcd(q[2], index) || !cd::GetBcdMsf(q.data() + 3, relative) ||
        !cd::GetBcdMsf(q.data() + 7, absolute) || track == 0 || track > kLastTrackNumber)
        return QVerdict::BadBcd;
    // The absolute time must name this very sector, so a frame from a neighbouring sector is
    // rejected as WrongAddress.
    if (cd::MsfToFrames(absolute) != lba + cd::kLbaOffset) return QVerdict::WrongAddress;
    position.control = static_cast<std::uint8_t>(q[0] >> 4);
    position.track = static_cast<std::uint8_t>(track);
    position.index = static_cast<std::uint8_t>(index);
    // The relative time is kept as a frame count, not as MSF.
    position.relative = cd::MsfToFrames(relative);
    position.lba = static_cast<std::int32_t>(lba);
    return QVerdict::Good;
}
