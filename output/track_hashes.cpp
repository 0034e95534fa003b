/*
 * Keeps the CRC32, MD5 and SHA-1 of a track file running as its bytes are added, along with a
 * second CRC32 over the audio bytes only. InitTrackHashes must come first. AddToTrackHashes then
 * takes the file's bytes in order, and FinishTrackHashes turns the state into hex text and frees
 * the digest contexts. DropTrackHashes frees them without a result; it nulls the pointers, so it
 * can run again. HashFileBack runs the same sequence over a file read back from disk.
 */
#include "output/track_hashes.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>

#include "frame/console.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kReadBackChunk = 64 * 1024;

// zlib takes at most a uInt at a time.
std::uint32_t AddCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    uLong value = crc;
    while (!bytes.empty()) {
        // Each zlib call takes at most 1 GiB (0x40000000), which fits in a uInt. A 3 GiB span
        // takes three calls, each continuing from the CRC the last one returned.
        const std::size_t n = bytes.size() < 0x40000000u ? bytes.size() : 0x40000000u;
        value = crc32(value, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(value);
}

void HexInto(char* out, const unsigned char* bytes, unsigned count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned i = 0; i < count; ++i) {
        // The high nibble comes first, so the byte 0xA5 becomes "a5". The output needs room for 2
        // × count digits plus the terminator.
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    out[2 * count] = '\0';
}

void CrcInto(char (&out)[9], std::uint32_t crc) {
    // The most significant byte comes first, so the text reads as the number: 0x0000ABCD gives
    // "0000abcd".
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                    static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    HexInto(out, bytes, 4);
}

void DigestInto(EVP_MD_CTX* context, char* out, unsigned expected) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // A missing context, a failed finish or an unexpected digest length leaves the text empty
    // rather than partial.
    if (context == nullptr || EVP_DigestFinal_ex(context, digest, &length) != 1 || length != expected) {
        out[0] = '\0';
        return;
    }
    HexInto(out, digest, length);
}

EVP_MD_CTX* StartDigest(const EVP_MD* kind) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context != nullptr && EVP_DigestInit_ex(context, kind, nullptr) == 1) return context;
    EVP_MD_CTX_free(context);
    return nullptr;
}

}  // namespace

bool InitTrackHashes(TrackHashes& h) {
    // Contexts left over from an earlier track are freed first, so initialising again does not
    // strand them.
    DropTrackHashes(h);
    h.crc32 = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    h.audioCrc32 = h.crc32;
    h.bytes = 0;
    h.md5 = StartDigest(EVP_md5());
    h.sha1 = StartDigest(EVP_sha1());
    if (h.md5 != nullptr && h.sha1 != nullptr) return true;
    DropTrackHashes(h);
    ConsolePrint("\r\nError: The track hashes cannot be computed (MD5 and SHA-1 are not available)\r\n");
    return false;
}

void AddToTrackHashes(TrackHashes& h, std::span<const std::uint8_t> bytes, bool audioData) {
    if (bytes.empty()) return;
    h.crc32 = AddCrc(h.crc32, bytes);
    if (audioData) h.audioCrc32 = AddCrc(h.audioCrc32, bytes);
    if (h.md5 != nullptr) EVP_DigestUpdate(h.md5, bytes.data(), bytes.size());
    if (h.sha1 != nullptr) EVP_DigestUpdate(h.sha1, bytes.data(), bytes.size());
    h.bytes += bytes.size();
}

void FinishTrackHashes(TrackHashes& h, TrackHashText& out, bool withAudio) {
    CrcInto(out.crc32, h.crc32);
    DigestInto(h.md5, out.md5, 16);
    DigestInto(h.sha1, out.sha1, 20);
    if (withAudio) {
        CrcInto(out.audioCrc32, h.audioCrc32);
    } else {
        out.audioCrc32[0] = '\0';
    }
    DropTrackHashes(h);
}

void DropTrackHashes(TrackHashes& h) {
    EVP_MD_CTX_free(h.md5);
    EVP_MD_CTX_free(h.sha1);
    h.md5 = nullptr;
    h.sha1 = nullptr;
}

bool HashFileBack(const char* name, TrackHashes& h, std::int64_t audioFrom) {
    if (!InitTrackHashes(h)) return false;
    const int file = OpenFileForReading(name);
    bool read = file >= 0;
    static std::array<std::uint8_t, kReadBackChunk> chunk;
    while (read) {
        const long long got = ReadFromFile(file, chunk.data(), chunk.size());
        if (got < 0) read = false;
        // A zero-byte read is the end of the file and leaves read true. Only a negative read marks
        // a failure.
        if (got <= 0) break;
        std::span<const std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(got));
        // The part before the audio data (a header) counts for the file only.
        if (audioFrom >= 0 && h.bytes < static_cast<std::uint64_t>(audioFrom)) {
            const std::uint64_t header = static_cast<std::uint64_t>(audioFrom) - h.bytes;
            const std::size_t lead = header < bytes.size() ? static_cast<std::size_t>(header) : bytes.size();
            AddToTrackHashes(h, bytes.first(lead), false);
            bytes = bytes.subspan(lead);
        }
        AddToTrackHashes(h, bytes, audioFrom >= 0);
    }
    CloseReadFile(file);
    // On success the contexts stay open for FinishTrackHashes.
    if (read) return true;
    DropTrackHashes(h);
    ReportError("\r\nError: Cannot read file (%s) for its hashes", name);
    return false;
}
