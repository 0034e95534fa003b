#include "session/read_forms.h"

#include <algorithm>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "disc/subchannel_q.h"
#include "frame/console.h"
#include "output/rip_record.h"
#include "scsi/drive_traits.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "session/settings.h"

namespace {

constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

struct Form {
    bool c2;
    bool subchannel;
    std::uint32_t Stride() const {
        return cd::kRawSectorSize + (c2 ? mmc::kC2PointerBytes : 0) + (subchannel ? mmc::kRawSubchannelBytes : 0);
    }
    std::uint32_t SubchannelAt() const { return cd::kRawSectorSize + (c2 ? mmc::kC2PointerBytes : 0); }
};

// Where two sectors are read for the check. A data sector shows its sync
// pattern, so the first data track's first sector is taken for the forms
// with sub-channel when the disc has one; the form with C2 pointers alone
// is the audio reads', and is tried on audio, in the middle of the first
// audio track, where silence is least likely.
struct Probe {
    std::uint32_t lba = 0;
    bool data = false;
    bool found = false;
};

Probe FindProbe(const DiscInfo& disc, bool dataAllowed) {
    Probe audio;
    for (std::uint32_t i = 0; i < disc.plannedTracks; ++i) {
        const TrackEntry& e = disc.plan[i];
        if (e.sectorCount < 2) continue;
        // The plan's first sector of a /BIN track is its pregap's; the TOC's is its INDEX 01.
        const std::uint32_t first = i < disc.gaps.trackCount ? disc.gaps.tracks[i].index1 : e.firstSector;
        if (dataAllowed && e.modeCode != kModeAudio && first + 1 <= e.lastSector) return Probe{first, true, true};
        if (e.modeCode == kModeAudio && !audio.found) audio = Probe{e.firstSector + e.sectorCount / 2, false, true};
    }
    return audio;
}

std::uint8_t SendForm(const Form& form, const Probe& probe, std::uint32_t lba, std::uint8_t count) {
    if (form.c2 && form.subchannel) return ReadCdRawWithC2AndSubchannel(!probe.data, lba, count);
    if (form.subchannel) return ReadCdRawWithSubchannel(!probe.data, lba, count);
    return probe.data ? ReadCdAnyRawWithC2(lba, count) : ReadCdAudioWithC2(lba, count);
}

bool QCrcHolds(const std::uint8_t* pw) {
    const QBytes q = DeinterleaveQ(std::span<const std::uint8_t, kRawSubchannelSize>(pw, kRawSubchannelSize));
    return cd::SubcodeCrc(q.data(), 10) == static_cast<std::uint16_t>(q[10] << 8 | q[11]);
}

FormCheck CheckForm(const Form& form, const Probe& probe) {
    if (SendForm(form, probe, probe.lba, 2) != aspi::SS_COMP) return FormCheck::Failed;
    const std::uint8_t* buffer = TransferBuffer();
    const std::uint32_t stride = form.Stride();
    // The bytes are kept: the read below reuses the transfer buffer.
    std::uint8_t two[2 * (cd::kRawSectorSize + mmc::kC2PointerBytes + mmc::kRawSubchannelBytes)];
    std::memcpy(two, buffer, 2 * stride);
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::uint8_t* sector = two + k * stride;
        if (probe.data && std::memcmp(sector, kSync, sizeof kSync) != 0) return FormCheck::Misplaced;
        if (form.subchannel && !QCrcHolds(sector + form.SubchannelAt())) return FormCheck::Misplaced;
    }
    if (probe.data || form.subchannel) return FormCheck::Holds;
    // Audio carries no mark of its own: the second sector must be the one
    // the same form gives when it is read alone, at the start of the
    // transfer, which tells nothing when it is silence.
    if (SendForm(form, probe, probe.lba + 1, 1) != aspi::SS_COMP) return FormCheck::Failed;
    const std::uint8_t* alone = TransferBuffer();
    if (std::all_of(alone, alone + cd::kRawSectorSize, [](std::uint8_t b) { return b == 0; })) return FormCheck::Silent;
    return std::memcmp(alone, two + stride, cd::kRawSectorSize) == 0 ? FormCheck::Holds : FormCheck::Misplaced;
}

const char* Reason(FormCheck check) {
    switch (check) {
    case FormCheck::Misplaced: return "the second sector's parts lie elsewhere";
    case FormCheck::Failed: return "the read failed";
    case FormCheck::Silent: return "only silence to check it by";
    case FormCheck::NotChecked:
    case FormCheck::Holds: break;
    }
    return "";
}

bool InRange(const TrackRange& range, bool audio) {
    for (std::uint32_t i = 0; i < range.count; ++i)
        if ((range.first[i].modeCode == kModeAudio) == audio) return true;
    return false;
}

}  // namespace

bool CheckReadForms(SessionState& state) {
    const bool audio = InRange(state.range, true);
    const bool bin = settings.binOutput != 0;
    bool c2 = ripRecord.c2Pointers && audio;
    if (c2) {
        const Form form{true, bin};
        const Probe probe = FindProbe(state.disc, bin);
        FormCheck& verdict = bin ? driveTraits.c2SubchannelForm : driveTraits.c2Form;
        verdict = probe.found ? CheckForm(form, probe) : FormCheck::Silent;
        if (verdict != FormCheck::Holds) {
            ConsolePrint(
                "Notice: The drive's READ CD with C2 pointers%s does not hold (%s);\r\n"
                "C2 pointers are not used\r\n",
                bin ? " and sub-channel data" : "", Reason(verdict));
            ripRecord.c2Pointers = false;
            c2 = false;
        }
    }
    // The frames with their sub-channel alone: the data tracks', and the
    // audio's without C2 pointers.
    if (!bin || (!InRange(state.range, false) && (!audio || c2))) return true;
    const Probe probe = FindProbe(state.disc, true);
    if (!probe.found) return true;
    driveTraits.subchannelForm = CheckForm(Form{false, true}, probe);
    if (driveTraits.subchannelForm == FormCheck::Holds) return true;
    ConsolePrint("Notice: The drive's READ CD with sub-channel data does not hold (%s)\r\n",
                 Reason(driveTraits.subchannelForm));
    ConsolePrint("Error: /BIN needs a drive that reads sub-channel data\r\n");
    return false;
}
