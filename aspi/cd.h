// The compact disc as the program and every device-command layer speak of
// it: addresses in minutes, seconds and frames (binary or BCD), sector sizes
// and the track modes of cue sheets, the sense codes and mode pages of MMC
// drives, the sector types READ CD tells apart, and the CD-TEXT genres.
// Header-only, so that a layer built apart from the program shares it
// without linking program code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cd {

// A second of a disc holds 75 frames (sectors). LBA 0 lies at 00:02:00,
// after the two seconds that open the program area.
constexpr std::uint32_t kFramesPerSecond = 75;
constexpr std::uint32_t kSecondsPerMinute = 60;
constexpr std::uint32_t kFramesPerMinute = kFramesPerSecond * kSecondsPerMinute;
constexpr std::uint32_t kLbaOffset = 2 * kFramesPerSecond;

// The last address a disc can have, 99:59:74: no track starts, and no
// lead-out lies, beyond it.
constexpr std::uint32_t kLastAddressableLba = 99 * kFramesPerMinute + 59 * kFramesPerSecond + 74 - kLbaOffset;
static_assert(kLastAddressableLba == 449849);

// Minutes, seconds and frames. The minutes are not cut to a byte: a count
// taken from outside input keeps all of them wherever it is printed.
struct Msf {
    std::uint32_t minutes;
    std::uint32_t seconds;
    std::uint32_t frames;
    friend constexpr bool operator==(const Msf&, const Msf&) = default;
};

// A count of frames (a length, or a place within a file).
constexpr Msf FramesToMsf(std::uint32_t frames) {
    return {frames / kFramesPerMinute, frames / kFramesPerSecond % kSecondsPerMinute, frames % kFramesPerSecond};
}

constexpr std::uint32_t MsfToFrames(const Msf& msf) {
    return (msf.minutes * kSecondsPerMinute + msf.seconds) * kFramesPerSecond + msf.frames;
}

// The address of a sector; the lead-in's sectors, from LBA -150 on, have one too.
constexpr Msf LbaToMsf(std::int32_t lba) { return FramesToMsf(static_cast<std::uint32_t>(lba) + kLbaOffset); }

constexpr std::int32_t MsfToLba(const Msf& msf) { return static_cast<std::int32_t>(MsfToFrames(msf) - kLbaOffset); }

// Two decimal digits in one byte, as sector headers and sub-channel Q carry numbers.
constexpr std::uint8_t ToBcd(std::uint32_t value) {
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

// The value of a BCD byte; false for a nibble above 9 (a byte no sub-channel
// or header field may carry).
constexpr bool FromBcd(std::uint8_t bcd, std::uint32_t& value) {
    if ((bcd >> 4) > 9 || (bcd & 0x0F) > 9) return false;
    value = (bcd >> 4) * 10u + (bcd & 0x0Fu);
    return true;
}

// Minutes, seconds and frames from three BCD bytes; false when a byte is not
// BCD or the seconds or frames lie beyond their range.
constexpr bool GetBcdMsf(const std::uint8_t* field, Msf& msf) {
    return FromBcd(field[0], msf.minutes) && FromBcd(field[1], msf.seconds) && FromBcd(field[2], msf.frames) &&
           msf.seconds < kSecondsPerMinute && msf.frames < kFramesPerSecond;
}

// The CRC of the Q sub-channel and of CD-TEXT packs: CRC-16/CCITT
// (x^16 + x^12 + x^5 + 1, initial value 0), stored inverted, high byte first.
constexpr std::uint16_t SubcodeCrc(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

// The EDC of a data sector (ECMA-130): a CRC-32 with the generator
// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), least significant bit first,
// preset 0, stored after the bytes it covers least significant byte first.
// Mode 1 covers bytes 0-2063 (sync, header, user data), Mode 2 Form 1 bytes
// 16-2071 (subheader and user data), Mode 2 Form 2 bytes 16-2347.
namespace detail {
constexpr std::array<std::uint32_t, 256> MakeEdcTable() {
    constexpr std::uint32_t kReflectedGenerator = 0xD8018001u;
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ kReflectedGenerator : r >> 1;
        table[i] = r;
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 256> kEdcTable = MakeEdcTable();
}  // namespace detail

constexpr std::uint32_t SectorEdc(const std::uint8_t* data, std::size_t length) {
    std::uint32_t edc = 0;
    for (std::size_t i = 0; i < length; ++i) edc = (edc >> 8) ^ detail::kEdcTable[(edc ^ data[i]) & 0xFF];
    return edc;
}

// The three address bytes of a TOC entry, a full TOC point or a READ HEADER reply.
inline void PutMsf(std::uint8_t* field, const Msf& msf) {
    field[0] = static_cast<std::uint8_t>(msf.minutes);
    field[1] = static_cast<std::uint8_t>(msf.seconds);
    field[2] = static_cast<std::uint8_t>(msf.frames);
}

// The same in BCD, as a sector header and the Q sub-channel carry them.
inline void PutBcdMsf(std::uint8_t* field, const Msf& msf) {
    field[0] = ToBcd(msf.minutes);
    field[1] = ToBcd(msf.seconds);
    field[2] = ToBcd(msf.frames);
}

constexpr std::uint32_t kRawSectorSize = 2352;      // a whole frame: CD-DA, or a data sector with sync and header
constexpr std::uint32_t kUserDataSize = 2048;       // the user data of Mode 1 and of Mode 2 Form 1
constexpr std::uint32_t kMode2FormlessSize = 2336;  // a Mode 2 sector after its sync and header

// How a track's sectors are kept: as CD-DA frames, as the user data of
// Mode 1, as whole frames, or as Mode 2 sectors without sync and header.
enum class TrackMode : std::uint8_t { Audio, Mode1User, Mode1Raw, Mode2Raw, Mode2Formless };

struct TrackModeRow {
    TrackMode mode;
    const char* cueName;  // the TRACK line's mode, read and written
    std::uint32_t sectorSize;
};

constexpr std::array<TrackModeRow, 5> kTrackModes = {{
    {TrackMode::Audio, "AUDIO", kRawSectorSize},
    {TrackMode::Mode1User, "MODE1/2048", kUserDataSize},
    {TrackMode::Mode1Raw, "MODE1/2352", kRawSectorSize},
    {TrackMode::Mode2Raw, "MODE2/2352", kRawSectorSize},
    {TrackMode::Mode2Formless, "MODE2/2336", kMode2FormlessSize},
}};

// Bytes a sector of the mode takes where it is stored or read; a value that
// names no mode counts as whole frames.
constexpr std::uint32_t SectorSize(TrackMode mode) {
    for (const TrackModeRow& row : kTrackModes)
        if (row.mode == mode) return row.sectorSize;
    return kRawSectorSize;
}

// The cue sheet name of the mode; a value that names no mode reads as audio.
constexpr const char* CueModeName(TrackMode mode) {
    for (const TrackModeRow& row : kTrackModes)
        if (row.mode == mode) return row.cueName;
    return kTrackModes[0].cueName;
}

// The sector types of READ CD's expected sector type field, which are also
// the kinds of sector a drive tells apart.
enum class SectorType : std::uint8_t { Any, Cdda, Mode1, Mode2Formless, Mode2Form1, Mode2Form2 };

// A sense key with its additional sense code and qualifier; a key of 0 is no sense.
struct SenseCode {
    std::uint8_t key = 0, asc = 0, ascq = 0;
    friend constexpr bool operator==(const SenseCode&, const SenseCode&) = default;
};

constexpr std::uint8_t kSenseNotReady = 0x02;
constexpr std::uint8_t kSenseMediumError = 0x03;
constexpr std::uint8_t kSenseIllegalRequest = 0x05;
constexpr std::uint8_t kSenseUnitAttention = 0x06;

constexpr SenseCode kBecomingReady{kSenseNotReady, 0x04, 0x01};
constexpr SenseCode kMediumNotPresent{kSenseNotReady, 0x3A, 0x00};
constexpr SenseCode kMediumNotPresentTrayOpen{kSenseNotReady, 0x3A, 0x02};
constexpr SenseCode kUnrecoveredReadError{kSenseMediumError, 0x11, 0x00};
constexpr SenseCode kParameterListLengthError{kSenseIllegalRequest, 0x1A, 0x00};
constexpr SenseCode kInvalidOperationCode{kSenseIllegalRequest, 0x20, 0x00};
constexpr SenseCode kLbaOutOfRange{kSenseIllegalRequest, 0x21, 0x00};
constexpr SenseCode kInvalidFieldInCdb{kSenseIllegalRequest, 0x24, 0x00};
constexpr SenseCode kInvalidFieldInParameterList{kSenseIllegalRequest, 0x26, 0x00};
constexpr SenseCode kSavingParametersNotSupported{kSenseIllegalRequest, 0x39, 0x00};
constexpr SenseCode kIllegalModeForTrack{kSenseIllegalRequest, 0x64, 0x00};
constexpr SenseCode kMediumMayHaveChanged{kSenseUnitAttention, 0x28, 0x00};

// Mode page codes (MODE SENSE and MODE SELECT).
constexpr std::uint8_t kErrorRecoveryPage = 0x01;  // Read/Write Error Recovery Parameters
constexpr std::uint8_t kCapabilitiesPage = 0x2A;   // CD Capabilities and Mechanical Status
constexpr std::uint8_t kAllPages = 0x3F;

// CD-TEXT genre codes 1 to 28; code 0 gives none.
constexpr std::array<const char*, 29> kGenreNames = {
    nullptr,
    "Not defined",
    "Adult Contemporary",
    "Alternative Rock",
    "Childrens' Music",
    "Classical",
    "Contemporary Christian",
    "Country",
    "Dance",
    "Easy Listening",
    "Erotic",
    "Folk",
    "Gospel",
    "Hip Hop",
    "Jazz",
    "Latin",
    "Musical",
    "New Age",
    "Opera",
    "Operetta",
    "Pop Music",
    "RAP",
    "Reggae",
    "Rock Music",
    "Rhythm & Blues",
    "Sound Effects",
    "Sound Track",
    "Spoken Word",
    "World Music",
};

// The name of a genre code, or nullptr for 0 and codes above 28.
constexpr const char* GenreName(std::uint32_t code) { return code < kGenreNames.size() ? kGenreNames[code] : nullptr; }

}  // namespace cd
