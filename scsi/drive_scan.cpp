#include "scsi/drive_scan.h"

#include <cstddef>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/mmc_reply.h"
#include "frame/console.h"
#include "frame/text.h"
#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"
#include "scsi/transport.h"

DriveAddress driveAddress{};
DriveIdentity driveIdentity{};

namespace {

struct DriveList {
    DriveAddress entries[kMaxListedDrives];
    DriveIdentity identities[kMaxListedDrives];
    int count;
};

// The device-type query completes before the call returns; only the block tells.
bool IsCdromDevice(const DriveAddress& address, char& letter) {
    aspi::SRB_GDEVBlock query{};
    query.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    query.SRB_HaId = address.adapter;
    query.SRB_Target = address.target;
    query.SRB_Lun = address.lun;
    aspiBinding.sendCommand(&query);
    letter = query.SRB_Rsvd1 != 0 ? static_cast<char>(query.SRB_Rsvd1) : '?';
    // The letter comes from the layer, not from this program: shown, never obeyed.
    MaskControlBytes(std::span<char>(&letter, 1));
    return query.SRB_Status == aspi::SS_COMP && query.SRB_DeviceType == aspi::DTYPE_CDROM;
}

// One field of the INQUIRY reply, its padding spaces dropped.
template <std::size_t N>
void TakeField(char (&out)[N], const char* field) {
    std::size_t length = N - 1;
    std::memcpy(out, field, length);
    while (length > 0 && (out[length - 1] == ' ' || out[length - 1] == '\0')) --length;
    out[length] = '\0';
    MaskControlBytes(std::span<char>(out, std::strlen(out)));
}

// Lists the drive at number n; true when its INQUIRY answered. identity
// receives its vendor, product and revision.
bool ListDrive(int n, const DriveAddress& address, char letter, DriveIdentity& identity) {
    std::uint8_t reply[kInquiryReplyLength + 1] = {};
    const std::uint8_t status = InquiryDevice(address, reply);
    if (status == aspi::SS_COMP) {
        reply[kInquiryReplyLength] = 0;
        const auto* data = reinterpret_cast<const mmc::StandardInquiryData*>(reply);
        TakeField(identity.vendor, data->vendor);
        TakeField(identity.product, data->product);
        TakeField(identity.revision, data->revision);
        // Vendor, product and revision stand together, up to the end of the reply
        // (or a zero byte before it). The drive's words are shown, never obeyed.
        char* identity = reinterpret_cast<char*>(reply + offsetof(mmc::StandardInquiryData, vendor));
        MaskControlBytes(std::span<char>(identity, std::strlen(identity)));
        ConsolePrint("  %d) [%c:] %s - %d:%d:%d (Use /%d for this drive)\r\n", n, letter, identity, address.adapter,
                     address.target, address.lun, n);
        return true;
    }
    ConsolePrint("  %d) Timeout or error scanning drive %d:%d:%d\r\n", n, address.adapter, address.target, address.lun);
    // A CHECK CONDITION has its sense recorded by now and is worded from it;
    // any other failure is worded from its status alone.
    const char* text = AspiStatusMessage(status, nullptr);
    if (text != nullptr) ConsolePrint("Error: %s\r\n", text);
    senseInfo.senseKey = 0;
    return false;
}

// ParseInteger keeps 32 bits, so a number of ten digits or more could wrap
// into the list; such a number is too large for any list anyway.
bool NumberTooLong(const char* text) {
    const char* p = text;
    while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
    while (*p == '0') ++p;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    return digits > 9;
}

// The number typed is checked against the list as typed, before any cut to
// 8 bits, so "257" is refused rather than taken as drive 1.
bool PromptForDrive(const DriveList& list, int& chosen) {
    ConsolePrint("\r\nNo CD-ROM drive ID was specified.\r\n\r\nPlease select one from the list above:> ");
    NotePromptCursor();
    char line[31];
    PromptLine kind = ReadPromptLine(line, sizeof line);
    while (kind == PromptLine::Empty) {
        ReturnToPromptCursor();
        kind = ReadPromptLine(line, sizeof line);
    }
    const std::int32_t value = kind == PromptLine::Text && !NumberTooLong(line) ? ParseInteger(line) : 0;
    if (value <= 0 || value > list.count) {
        ConsolePrint("\r\nError: An invalid drive ID was entered\r\n");
        return false;
    }
    chosen = value;
    return true;
}

}  // namespace

bool ScanAndSelectDrive(std::int8_t requested, int& listedCount) {
    ConsolePrint("Scanning for installed CD-ROM Devices...\r\n\r\n");
    DriveList list{};
    int selected = 0;
    listedCount = 0;
    for (int adapter = 0; adapter < aspiBinding.adapterCount; ++adapter) {
        for (int target = 0; target < 8; ++target) {
            for (int lun = 0; lun < 8; ++lun) {
                const DriveAddress address{static_cast<std::uint8_t>(adapter), static_cast<std::uint8_t>(target),
                                           static_cast<std::uint8_t>(lun)};
                char letter = '?';
                if (!IsCdromDevice(address, letter)) continue;
                list.entries[list.count] = address;
                DriveIdentity& identity = list.identities[list.count++];
                listedCount = list.count;
                if (ListDrive(list.count, address, letter, identity) && list.count == requested) {
                    driveAddress = address;
                    driveIdentity = identity;
                    selected = list.count;
                }
                if (list.count == kMaxListedDrives) {
                    ConsolePrint("Notice: Drive scan limit was reached. Aborting...\r\n");
                    return selected != 0;
                }
            }
        }
    }
    if (selected == 0) {
        if (requested == 0 && list.count > 0) {
            if (PromptForDrive(list, selected)) {
                driveAddress = list.entries[selected - 1];
                driveIdentity = list.identities[selected - 1];
            }
        } else if (requested > 0) {
            ConsolePrint("\r\nError: Drive %d does not exist or could not be selected\r\n", requested);
        } else if (list.count == 0) {
            ConsolePrint("Error: No CD-ROM devices found\r\n");
        }
    }
    if (selected != 0) ConsolePrint("\r\nDrive ID #%d was selected... Continuing...\r\n", selected);
    return selected != 0;
}
