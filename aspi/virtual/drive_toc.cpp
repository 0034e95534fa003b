// READ TOC/PMA/ATIP: formatted TOC (LBA or MSF), session information, full
// TOC per session, and CD-TEXT.
#include <cstring>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "aspi/mmc_reply.h"
#include "aspi/virtual/drive.h"

namespace vdrive {
namespace {

using aspi::SRB_ExecSCSICmd;

// Answers READ TOC/PMA/ATIP from the disc image's track and session tables. ReadToc works out the
// format and dispatches to one builder. Each builder fills a buffer with a 4-byte header and its
// descriptors, then passes it to SendReply, capped by the CDB's allocation length. This constant
// is the 4-byte header plus 8 bytes for each of up to 100 track descriptors (99 tracks and the
// lead-out).
constexpr std::size_t kTocReplyMax = 4 + 8 * 100;
// Full TOC descriptors are 11 bytes each: room for four extra points in each of up to 99 sessions
// plus 100 track points.
constexpr std::size_t kFullTocReplyMax = 4 + 11 * (4 * 99 + 100);

// The LBA form is a big-endian 32-bit value; the MSF form is a zero byte followed by minute,
// second and frame.
void PutAddress(std::uint8_t* p, std::uint32_t lba, bool msf) {
    if (!msf) {
        PutBigEndian32(p, lba);
        return;
    }
    p[0] = 0;
    cd::PutMsf(p + 1, cd::LbaToMsf(std::int32_t(lba)));
}

void PutTrackDescriptor(std::uint8_t* p, std::uint8_t control, std::uint8_t number, std::uint32_t lba, bool msf) {
    mmc::TocTrackDescriptor d{};
    // ADR 1 goes in the high nibble and the track's control in the low nibble.
    d.adrControl = std::uint8_t(0x10 | control);
    d.trackNumber = number;
    PutAddress(d.address, lba, msf);
    std::memcpy(p, &d, sizeof d);
}

Result FormattedToc(const DiscImage& disc, SRB_ExecSCSICmd& srb, const mmc::ReadTocPmaAtipCdb& cdb) {
    bool msf = cdb.msf & 0x02;
    std::uint8_t from = cdb.trackSessionNumber;
    const std::vector<DiscTrack>& tracks = disc.tracks;
    // A start of 0 lists every track. A start of 0xAA passes this check, skips every track and
    // returns the lead-out descriptor alone.
    if (from > tracks.back().number && from != 0xAA) return Check(cd::kInvalidFieldInCdb);
    std::uint8_t reply[kTocReplyMax] = {};
    std::size_t size = 4;
    for (const DiscTrack& t : tracks) {
        if (t.number < from) continue;
        PutTrackDescriptor(reply + size, t.control, t.number, t.start, msf);
        size += 8;
    }
    PutTrackDescriptor(reply + size, tracks.back().control, 0xAA, disc.leadout, msf);
    size += 8;
    // The length excludes its own two bytes: three tracks give 4 + 4 × 8 = 36 bytes, stored as 34.
    PutBigEndian16(reply, std::uint16_t(size - 2));
    reply[2] = tracks.front().number;
    reply[3] = tracks.back().number;
    return SendReply(srb, reply, size, GetBigEndian16(cdb.allocationLength));
}

Result SessionInfo(const DiscImage& disc, SRB_ExecSCSICmd& srb, const mmc::ReadTocPmaAtipCdb& cdb) {
    std::uint8_t reply[12] = {};
    // Only the last session is reported: its number and the start of its first track; byte 2, the
    // first session, is always 1.
    const DiscSession& last = disc.sessions.back();
    const DiscTrack& first = disc.tracks[last.firstTrack];
    PutBigEndian16(reply, 10);
    reply[2] = 1;
    reply[3] = last.number;
    PutTrackDescriptor(reply + 4, first.control, first.number, first.start, cdb.msf & 0x02);
    return SendReply(srb, reply, sizeof reply, GetBigEndian16(cdb.allocationLength));
}

void PutPoint(std::uint8_t* p, std::uint8_t session, std::uint8_t adrControl, std::uint8_t point, std::uint8_t pmin,
              std::uint8_t psec, std::uint8_t pframe) {
    mmc::FullTocDescriptor d{};
    d.sessionNumber = session;
    d.adrControl = adrControl;
    d.point = point;
    d.pmin = pmin;
    d.psec = psec;
    d.pframe = pframe;
    std::memcpy(p, &d, sizeof d);
}

void PutPointAt(std::uint8_t* p, std::uint8_t session, std::uint8_t adrControl, std::uint8_t point, std::uint32_t lba) {
    const cd::Msf at = cd::LbaToMsf(std::int32_t(lba));
    PutPoint(p, session, adrControl, point, std::uint8_t(at.minutes), std::uint8_t(at.seconds),
             std::uint8_t(at.frames));
}

// Writes this session's descriptors and returns how many: A0 (first track, with 0x20 as the disc
// type when XA), A1 (last track), A2 (the session's lead-out), one per track, and B0 when another
// session follows.
std::size_t PutSession(const DiscImage& disc, std::size_t s, std::uint8_t* p) {
    const DiscSession& ses = disc.sessions[s];
    const DiscTrack& first = disc.tracks[ses.firstTrack];
    const DiscTrack& last = disc.tracks[ses.lastTrack];
    std::size_t n = 0;
    PutPoint(p + 11 * n++, ses.number, std::uint8_t(0x10 | first.control), 0xA0, first.number, disc.xa ? 0x20 : 0x00,
             0);
    PutPoint(p + 11 * n++, ses.number, std::uint8_t(0x10 | last.control), 0xA1, last.number, 0, 0);
    PutPointAt(p + 11 * n++, ses.number, std::uint8_t(0x10 | last.control), 0xA2, ses.leadout);
    for (std::size_t t = ses.firstTrack; t <= ses.lastTrack; ++t)
        PutPointAt(p + 11 * n++, ses.number, std::uint8_t(0x10 | disc.tracks[t].control), disc.tracks[t].number,
                   disc.tracks[t].start);
    if (s + 1 < disc.sessions.size()) {
        // Mode 5 pointer: where the next session's program area starts, and
        // the outermost lead-out a disc of 80 minutes allows.
        std::uint8_t* b0 = p + 11 * n++;
        PutPointAt(b0, ses.number, 0x50, 0xB0, std::uint32_t(cd::MsfToLba({79, 59, 74})));
        // The next session is located by its first track's firstSector rather than its start.
        std::uint32_t next = disc.tracks[disc.sessions[s + 1].firstTrack].firstSector;
        cd::PutMsf(b0 + 4, cd::LbaToMsf(std::int32_t(next)));
        b0[7] = 1;
    }
    return n;
}

Result FullToc(const DiscImage& disc, SRB_ExecSCSICmd& srb, const mmc::ReadTocPmaAtipCdb& cdb) {
    // Session 0 is treated as session 1; sessions numbered below the start are skipped.
    std::uint8_t from = cdb.trackSessionNumber ? cdb.trackSessionNumber : 1;
    if (from > disc.sessions.back().number) return Check(cd::kInvalidFieldInCdb);
    // thread_local gives each thread its own buffer; the memset clears the previous call's reply.
    static thread_local std::uint8_t reply[kFullTocReplyMax];
    std::memset(reply, 0, sizeof reply);
    std::size_t count = 0;
    for (std::size_t s = 0; s < disc.sessions.size(); ++s)
        if (disc.sessions[s].number >= from) count += PutSession(disc, s, reply + 4 + 11 * count);
    // Two sessions of three tracks each, with B0 only after the first, give 7 + 6 = 13 descriptors
    // and a length of 2 + 143 = 145.
    PutBigEndian16(reply, std::uint16_t(2 + 11 * count));
    reply[2] = disc.sessions.front().number;
    reply[3] = disc.sessions.back().number;
    return SendReply(srb, reply, 4 + 11 * count, GetBigEndian16(cdb.allocationLength));
}

// The CRC of pack k as the profile has the drive serve it.
void ServePackCrc(const DriveProfile& profile, std::size_t k, std::uint8_t* pack) {
    // NoCrc zeroes both CRC bytes. Otherwise, packs inside a profile error range get their low CRC
    // byte flipped so the check fails; overlapping ranges flip it again.
    if (profile.cdText == CdTextSupport::NoCrc) {
        pack[16] = pack[17] = 0;
        return;
    }
    for (const PackRange& r : profile.cdTextCrcErrors)
        if (k >= r.first && k <= r.last) pack[17] = std::uint8_t(pack[17] ^ 0x5A);
}

Result CdText(const VirtualDrive& drive, SRB_ExecSCSICmd& srb, const mmc::ReadTocPmaAtipCdb& cdb) {
    const DriveProfile& profile = *drive.profile;
    if (profile.cdText == CdTextSupport::Unsupported) return Check(cd::kInvalidFieldInCdb);
    const std::vector<std::uint8_t>& packs = drive.disc->cdTextPacks;
    bool none = profile.cdText == CdTextSupport::None || packs.empty();
    std::vector<std::uint8_t> reply(4, 0);
    if (!none) reply.insert(reply.end(), packs.begin(), packs.end());
    std::size_t size = reply.size();
    // Only whole 18-byte packs after the header get the CRC rule: 36 bytes of packs make a size of
    // 40 and k of 0 and 1.
    for (std::size_t k = 0; 4 + 18 * (k + 1) <= size; ++k) ServePackCrc(profile, k, reply.data() + 4 + 18 * k);
    // Seven bytes into the last pack.
    if (!none && profile.cdText == CdTextSupport::Cut) size -= 18 - 7;
    PutBigEndian16(reply.data(), std::uint16_t(size - 2));
    return SendReply(srb, reply.data(), size, GetBigEndian16(cdb.allocationLength));
}

}  // namespace

Result ReadToc(VirtualDrive& drive, SRB_ExecSCSICmd& srb) {
    const auto cdb = CdbFrom<mmc::ReadTocPmaAtipCdb>(srb.CDBByte);
    // A profile with tocFormatInByte9 ignores the format field. The top two bits of the control
    // byte then supply the format when it is still 0.
    std::uint8_t format = drive.profile->tocFormatInByte9 ? 0 : cdb.format & 0x0F;
    if (format == 0 && (cdb.control & 0xC0)) format = std::uint8_t(cdb.control >> 6);
    const DiscImage& disc = *drive.disc;
    switch (format) {
    case 0: return FormattedToc(disc, srb, cdb);
    case 1: return SessionInfo(disc, srb, cdb);
    // Full TOC and CD-TEXT are refused unless the profile reports CD media.
    case 2: return drive.profile->cdMedium ? FullToc(disc, srb, cdb) : Check(cd::kInvalidFieldInCdb);
    case 5: return drive.profile->cdMedium ? CdText(drive, srb, cdb) : Check(cd::kInvalidFieldInCdb);
    default: return Check(cd::kInvalidFieldInCdb);
    }
}

}  // namespace vdrive
