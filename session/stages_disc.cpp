#include <algorithm>
#include <cstddef>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "aspi/mmc_reply.h"
#include "disc/bin_plan.h"
#include "disc/cd_text.h"
#include "disc/gap_contents.h"
#include "disc/signature_database.h"
#include "disc/track_plan.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "frame/fault_report.h"
#include "frame/format.h"
#include "frame/heap.h"
#include "output/naming.h"
#include "output/output_names.h"
#include "output/rip_record.h"
#include "platform/files.h"
#include "scsi/drive_traits.h"
#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"
#include "scsi/transport.h"
#include "session/settings.h"
#include "session/stage_functions.h"

namespace {

// Drive preparation reads byte 5 of the page (the CD-DA bits).
constexpr std::uint16_t kCapabilitiesBytesUsed = 6;

// A drive refuses the full TOC of a medium other than a CD as an invalid field.
bool IsNonCdMedium() { return SenseRecorded(cd::kInvalidFieldInCdb); }

// After a failed analysis or plan: an abort request ends the run quietly.
StageResult StoppedOrFailed() { return abortRequested.load() != 0 ? StageResult::Aborted : StageResult::Failed; }

}  // namespace

StageResult ReadTocStage(SessionState& state) {
    std::uint32_t listingLength = 0;
    if (!ReadToc(state.toc, listingLength)) return StageResult::Failed;
    const auto* listing = reinterpret_cast<const char*>(TransferBuffer());
    state.listing.assign(listing, listing + listingLength);
    ConsolePrint("---------Table of Contents---------\r\n\r\n");
    ConsoleWrite(state.listing.data(), state.listing.size());
    ConsolePrint("-----------------------------------\r\n");
    return StageResult::Next;
}

StageResult DiscSummary(SessionState& state) {
    FillDiscSummary(state.toc, state.disc);
    // As many entries as the last track number, so a track number indexes the plan.
    state.disc.plan = static_cast<TrackEntry*>(AllocZeroed(state.disc.lastTrack, sizeof(TrackEntry)));
    if (state.disc.plan != nullptr) return StageResult::Next;
    ReportError("Error: Memory allocation failure");
    return StageResult::Failed;
}

StageResult Identification(SessionState& state) {
    const TocSignature* match = IdentifyDisc(state.toc);
    state.identified = match != nullptr;
    // A database match names the disc, whatever the command line said.
    if (match != nullptr) settings.baseName = AdoptBaseName(match->title);
    if (match != nullptr) SetRecordText(ripRecord.title, match->title);
    return StageResult::Next;
}

StageResult FullToc(SessionState& state) {
    if (state.identified) return StageResult::Next;
    const std::uint8_t status = ReadFullToc(state.fullToc, state.toc);
    if (status != aspi::SS_COMP) {
        if (status == aspi::SS_ERR && IsNonCdMedium()) {
            ConsolePrint(
                "Error: It appears you may be attempting to use Orvex with non-CD media,\r\n"
                "likely DVD. Orvex is designed for use only with CD-ROM discs.\r\n");
        } else if (const char* text = AspiStatusMessage(status, nullptr)) {
            ConsolePrint("Error: %s\r\n", text);
        }
        return StageResult::Failed;
    }
    state.disc.sessionCount = state.fullToc.lastSession;
    if (state.disc.sessionCount > 1)
        ConsolePrint("A multi-session disc consisting of %lu sessions was detected...\r\n", state.disc.sessionCount);
    return StageResult::Next;
}

StageResult CdText(SessionState& state) {
    if (state.identified) return StageResult::Next;
    switch (LoadCdText(state.disc)) {
    case CdTextOutcome::OutOfMemory: return StageResult::Failed;
    case CdTextOutcome::Present: state.cdTextPresent = true; break;
    case CdTextOutcome::Absent: break;
    }
    return StageResult::Next;
}

StageResult BaseName(SessionState& state) {
    // The track sizes the DAT is searched by follow the gaps.
    if (DatMayNameTheImage(state) && SearchGapsBeforeNaming(state) == GapSearchEnd::Aborted)
        return StageResult::Aborted;
    MatchDatBySizes(state);
    // None only when input ended at the name prompt.
    const char* name = SettleBaseName(settings.baseName, state.disc.cdText);
    if (name == nullptr) return StageResult::Failed;
    settings.baseName = name;
    return StageResult::Next;
}

StageResult NameRules(SessionState&) {
    return MakeBaseNameSafe(settings.hugoxOutput) ? StageResult::Next : StageResult::Failed;
}

StageResult ImageFolder(SessionState&) {
    return EnterImageFolder(settings.baseName) ? StageResult::Next : StageResult::Failed;
}

// Before the first file is created: a run that would overwrite a file of the
// source image (an image ripped into its own folder) creates nothing at all.
StageResult OutputNames(SessionState& state) {
    const OutputRun run{settings.tocOnly, settings.trackOnly};
    ChooseAudioExtension(settings);
    const TrackNaming naming{NameFlavourOf(settings), settings.baseName, audioExtension, state.disc.trackCount};
    const bool sideFilesFree = RefuseSourceSideFiles(settings.baseName, settings, run);
    const bool trackFilesFree = RefuseSourceTrackFiles(state.toc, state.disc, naming, settings, run);
    return sideFilesFree && trackFilesFree ? StageResult::Next : StageResult::Failed;
}

StageResult TocFile(SessionState& state) {
    char path[271];
    FormatInto(path, "%s.toc", settings.baseName);
    if (RefuseSourceFile(path)) return StageResult::Failed;
    // A listing that cannot be saved is reported; the rip itself goes on,
    // and its end says the listing is missing.
    state.tocSaved = ReportFault(WriteImageFile(path, state.listing.data(), state.listing.size()), path);
    if (state.tocSaved) ConsolePrint("Save TOC: %s\r\n\r\n", path);
    // The listing is the program's own text, kept with its line ends for the dump log.
    const std::size_t kept = std::min<std::size_t>(state.listing.size(), sizeof ripRecord.tocListing - 1);
    std::memcpy(ripRecord.tocListing, state.listing.data(), kept);
    ripRecord.tocListing[kept] = '\0';
    return StageResult::Next;
}

// The listing is all a TOC-only run is asked for.
StageResult TocOnlyMode(SessionState& state) {
    if (!settings.tocOnly) return StageResult::Next;
    return state.tocSaved ? StageResult::Done : StageResult::Failed;
}

bool ReadCapabilitiesPage(SessionState& state) {
    state.capabilitiesPage = ModeSensePageWhole(cd::kCapabilitiesPage, state.modePage, sizeof state.modePage,
                                                kCapabilitiesPageLength, kCapabilitiesBytesUsed);
    WithdrawRefusedCapabilities(state);
    return state.capabilitiesPage != nullptr;
}

void WithdrawRefusedCapabilities(SessionState& state) {
    if (state.capabilitiesPage == nullptr || !CommandRefused(mmc::READ_CD)) return;
    std::uint8_t& bits =
        state.modePage[(state.capabilitiesPage - state.modePage) + offsetof(mmc::CdCapabilitiesPage, cddaCapabilities)];
    const std::uint8_t claimed = bits & mmc::kReadCdCapabilities;
    if (claimed == 0) return;
    bits = static_cast<std::uint8_t>(bits & ~claimed);
    if (driveTraits.withdrawnCapabilities == 0)
        ConsolePrint(
            "Notice: The drive refuses READ CD (BEh), which its capabilities page claims;\r\n"
            "its CD-DA, sub-channel and C2 reading are taken as absent\r\n");
    driveTraits.withdrawnCapabilities = static_cast<std::uint8_t>(driveTraits.withdrawnCapabilities | claimed);
}

StageResult RawReads(SessionState& state) {
    if (!settings.rawData && !settings.binOutput) return StageResult::Next;
    // /BIN reads every track raw, /RAW only the data tracks.
    const TocDescriptor* probe = nullptr;
    for (std::size_t k = 0; k < kTocDescriptorCapacity && probe == nullptr; ++k) {
        const TocDescriptor& d = state.toc.descriptors[k];
        if (d.trackNumber == kLeadOutTrackNumber || d.trackNumber > state.toc.lastTrack) break;
        if (settings.binOutput || IsDataTrack(d)) probe = &d;
    }
    if (probe == nullptr || ReadCdAnyRaw(probe->startAddress, 1) == aspi::SS_COMP || !CommandRefused(mmc::READ_CD))
        return StageResult::Next;
    ConsolePrint("Error: This drive cannot read raw sectors (READ CD refused)\r\n");
    return StageResult::Failed;
}

StageResult MmcCheck(SessionState& state) {
    // A gap search for the DAT may have read the page already.
    if (state.capabilitiesPage != nullptr || ReadCapabilitiesPage(state)) return StageResult::Next;
    ConsolePrint("Fatal Error: This drive doesn't appear to be MMC-1 compliant. Aborting...\r\n");
    return StageResult::Failed;
}

StageResult TrackModeAnalysis(SessionState& state) {
    abortAllowed.store(1);
    if (!AnalyseTrackModes(state.toc, settings.rawData != 0)) {
        if (abortRequested.load() != 0) return StageResult::Aborted;
        ConsolePrint("Fatal Error: This analysis phase has failed. Aborting...\r\n");
        return StageResult::Failed;
    }
    return abortRequested.load() != 0 ? StageResult::Aborted : StageResult::Next;
}

StageResult AudioExtension(SessionState&) {
    ChooseAudioExtension(settings);
    return StageResult::Next;
}

StageResult TrackPlan(SessionState& state) {
    if (!BuildTrackPlan(state.toc, state.fullToc, state.disc)) return StoppedOrFailed();
    if (settings.binOutput && !LayOutBinFiles(state.disc)) return StageResult::Failed;
    // The preservation layout cuts nothing. The flavours of one file per
    // track keep the sound of a cut with its audio track; HUGO-X and PCEP
    // keep their layouts and only say what is left out. A drive that stopped
    // answering ends the run after this stage with its own message.
    const bool keepSound = !settings.hugoxOutput && !settings.pcepOutput;
    if (!settings.binOutput && !LookIntoCuts(state.disc, keepSound) && abortRequested.load() != 0)
        return StageResult::Aborted;
    NameTrackFiles(state.disc,
                   TrackNaming{NameFlavourOf(settings), settings.baseName, audioExtension, state.disc.trackCount});
    return StageResult::Next;
}
