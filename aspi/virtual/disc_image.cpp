#include "aspi/virtual/disc_image.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "aspi/virtual/cd_text.h"
#include "aspi/virtual/regular_file.h"
#include "aspi/virtual/wave_file.h"

namespace vdrive {
namespace {

struct OpenFile {
    int fd = -1;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
    CueFileType type = CueFileType::Binary;
};

// Cue sheets made on Windows often differ from the folder in letter case: a
// plain name that is missing is looked for among the folder's own entries,
// and what is found is opened beneath the folder like any other name.
BeneathOpen OpenInFolder(int folder, const std::string& name, std::string& found, int& fd, std::string& error) {
    found = name;
    BeneathOpen result = OpenRegularFileBeneath(folder, name, fd, error);
    if (result != BeneathOpen::Missing || name.find('/') != std::string::npos) return result;
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (!dir) {
        if (listing >= 0) close(listing);
        return result;
    }
    bool matched = false;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            matched = true;
            break;
        }
    }
    closedir(dir);
    if (!matched) return result;
    return OpenRegularFileBeneath(folder, found, fd, error);
}

// Where a file already opened for the sheet is: by the name and type a FILE
// line gave, and by the file itself, so a sheet that names one file many
// times (or by several names) holds one descriptor for it.
struct OpenedFiles {
    std::map<std::pair<std::string, CueFileType>, OpenFile> byName;
    std::map<std::pair<dev_t, ino_t>, int> byIdentity;
};

bool OpenFiles(const CueSheet& sheet, const std::string& folder, DiscImage& image, std::vector<OpenFile>& files,
               std::string& error) {
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    OpenedFiles opened;
    bool ok = true;
    for (const CueFile& f : sheet.files) {
        auto known = opened.byName.find({f.name, f.type});
        if (known != opened.byName.end()) {
            files.push_back(known->second);
            continue;
        }
        std::string name;
        OpenFile of;
        of.type = f.type;
        BeneathOpen result = OpenInFolder(folderFd, f.name, name, of.fd, error);
        std::string path = folder + "/" + name;
        if (result == BeneathOpen::Outside) {
            error = "line " + DecimalText(f.line) + ": FILE names a file outside the cue sheet's folder";
            ok = false;
            break;
        }
        if (result != BeneathOpen::Opened) {
            error = path + ": " + error;
            ok = false;
            break;
        }
        struct stat st;
        if (fstat(of.fd, &st) != 0) {
            error = path + ": " + std::strerror(errno);
            close(of.fd);
            ok = false;
            break;
        }
        auto same = opened.byIdentity.find({st.st_dev, st.st_ino});
        if (same != opened.byIdentity.end()) {
            close(of.fd);
            of.fd = same->second;
        } else {
            opened.byIdentity[{st.st_dev, st.st_ino}] = of.fd;
            image.fds.push_back(of.fd);
        }
        of.dataBytes = std::uint64_t(st.st_size);
        if (f.type == CueFileType::Wave && !FindWaveData(of.fd, of.dataOffset, of.dataBytes, error)) {
            error = path + ": " + error;
            ok = false;
            break;
        }
        opened.byName[{f.name, f.type}] = of;
        files.push_back(of);
    }
    close(folderFd);
    return ok;
}

SectorStore StoreFor(CueTrackMode mode, CueFileType type) {
    switch (mode) {
    case CueTrackMode::Audio:
        return type == CueFileType::Motorola ? SectorStore::AudioBigEndian : SectorStore::AudioLittleEndian;
    case CueTrackMode::Mode1User: return SectorStore::Mode1User;
    case CueTrackMode::Mode2Formless: return SectorStore::Mode2Formless;
    default: return SectorStore::Raw;
    }
}

SectorStore BlankFor(CueTrackMode mode) {
    if (mode == CueTrackMode::Audio) return SectorStore::SilentAudio;
    if (mode == CueTrackMode::Mode1User || mode == CueTrackMode::Mode1Raw) return SectorStore::BlankMode1;
    return SectorStore::BlankMode2;
}

// Walks the sheet's index points in order, turning the file data between
// them and the declared gaps into extents.
struct Walker {
    const CueSheet& sheet;
    DiscImage& image;
    std::vector<OpenFile>& files;
    std::string& error;
    std::uint32_t lba = 0;
    int file = -1;
    std::uint32_t filePos = 0;  // in sectors
    std::uint64_t fileByte = 0;
    int owner = -1;  // track the file data before the next index point belongs to

    // Every step of the layout moves the next LBA on through here, so a file
    // or gap of any size is measured in 64 bits and refused before the
    // address could wrap.
    bool Advance(std::uint64_t count) {
        if (count > kLastAddressableLba - lba) {
            error = "the disc is longer than 99:59:74";
            return false;
        }
        lba += std::uint32_t(count);
        return true;
    }

    bool Synthesise(std::uint32_t count, int track) {
        if (count == 0) return true;
        Extent e;
        e.lba = lba;
        e.count = count;
        e.store = BlankFor(sheet.tracks[track].mode);
        e.track = std::uint8_t(track);
        if (!Advance(count)) return false;
        image.extents.push_back(e);
        return true;
    }

    // Stored sectors of the current file up to sector `to` (or its end).
    bool Store(bool toEnd, std::uint32_t to) {
        const OpenFile& f = files[file];
        std::uint32_t size = cd::SectorSize(sheet.tracks[owner].mode);
        if (fileByte > f.dataBytes) {
            error = "INDEX lies beyond the end of " + sheet.files[file].name;
            return false;
        }
        std::uint64_t left = f.dataBytes - fileByte;
        if (!toEnd && to < filePos) {
            error = "INDEX goes backwards in " + sheet.files[file].name;
            return false;
        }
        std::uint64_t count = toEnd ? (left + size - 1) / size : to - filePos;
        if (!toEnd && count > 0 && (count - 1) * size >= left) {
            error = "INDEX lies beyond the end of " + sheet.files[file].name;
            return false;
        }
        std::uint32_t first = lba;
        if (!Advance(count)) return false;
        if (count > 0) {
            Extent e;
            e.lba = first;
            e.count = std::uint32_t(count);
            e.fd = f.fd;
            e.offset = f.dataOffset + fileByte;
            e.storedBytes = left;
            e.store = StoreFor(sheet.tracks[owner].mode, f.type);
            e.track = std::uint8_t(owner);
            image.extents.push_back(e);
        }
        filePos += std::uint32_t(count);
        fileByte += count * size;
        return true;
    }

    bool StartTrack(int t) {
        const CueTrack& track = sheet.tracks[t];
        if (t > 0 && !Synthesise(sheet.tracks[t - 1].postgap, t - 1)) return false;
        if (t > 0 && track.session != sheet.tracks[t - 1].session) {
            image.sessions.back().leadout = lba;
            image.sessions.push_back(DiscSession{track.session, std::uint8_t(t), std::uint8_t(t), 0});
            bool declaresGap = track.pregap > 0 || track.indexes[0].number == 0;
            if (!Advance(declaresGap ? kSessionGap - 150 : kSessionGap)) return false;
        }
        image.tracks[t].firstSector = lba;
        image.sessions.back().lastTrack = std::uint8_t(t);
        return Synthesise(track.pregap, t);
    }

    bool Walk() {
        image.sessions.push_back(DiscSession{sheet.tracks[0].session, 0, 0, 0});
        for (int t = 0; t < int(sheet.tracks.size()); ++t) {
            for (std::size_t k = 0; k < sheet.tracks[t].indexes.size(); ++k) {
                const CueIndex& x = sheet.tracks[t].indexes[k];
                if (int(x.file) != file) {
                    if (file >= 0 && !Store(true, 0)) return false;
                    file = int(x.file);
                    filePos = 0;
                    fileByte = 0;
                    if (k == 0 && !StartTrack(t)) return false;
                    owner = t;
                } else if (k == 0) {
                    if (!Store(false, x.frames) || !StartTrack(t)) return false;
                }
                owner = t;
                if (!Store(false, x.frames)) return false;
                if (x.number == 1) image.tracks[t].start = lba;
                if (x.number >= 2) image.tracks[t].laterIndexes.emplace_back(x.number, lba);
            }
        }
        if (!Store(true, 0) || !Synthesise(sheet.tracks.back().postgap, int(sheet.tracks.size()) - 1)) return false;
        image.sessions.back().leadout = lba;
        image.leadout = lba;
        return true;
    }
};

void DescribeTracks(const CueSheet& sheet, DiscImage& image) {
    image.tracks.resize(sheet.tracks.size());
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& c = sheet.tracks[i];
        DiscTrack& d = image.tracks[i];
        d.number = c.number;
        d.session = c.session;
        d.mode = c.mode;
        d.control = std::uint8_t((IsDataMode(c.mode) ? 0x04 : 0x00) | c.flags);
        if (c.mode == CueTrackMode::Mode2Raw || c.mode == CueTrackMode::Mode2Formless) image.xa = true;
    }
}

bool CheckTypes(const CueSheet& sheet, std::string& error) {
    for (const CueTrack& t : sheet.tracks) {
        for (const CueIndex& x : t.indexes) {
            if (sheet.files[x.file].type != CueFileType::Binary && IsDataMode(t.mode)) {
                error = "data track " + DecimalText(t.number) + " in a WAVE or MOTOROLA file";
                return false;
            }
        }
    }
    return true;
}

// In the TOC a track runs from its INDEX 01 to the next track's INDEX 01 in
// its session, or to the session's lead-out; a drive never reports a track
// whose address equals the next one's or the lead-out. A track whose sectors
// after its INDEX 01 are all the next track's pregap is a real layout (a
// track cut to nothing by that pregap) and is served.
bool CheckTracksHoldSectors(const DiscImage& image, std::string& error) {
    for (std::size_t t = 0; t < image.tracks.size(); ++t) {
        const DiscTrack& track = image.tracks[t];
        std::uint32_t end = image.leadout;
        for (const DiscSession& s : image.sessions)
            if (s.number == track.session) end = s.leadout;
        if (t + 1 < image.tracks.size() && image.tracks[t + 1].session == track.session)
            end = image.tracks[t + 1].start;
        if (track.start >= end) {
            error = "track " + DecimalText(track.number) + " has no sector from its INDEX 01 on";
            return false;
        }
    }
    return true;
}

bool LayOut(const CueSheet& sheet, const std::string& folder, DiscImage& image, std::string& error) {
    std::vector<OpenFile> files;
    if (!CheckTypes(sheet, error) || !OpenFiles(sheet, folder, image, files, error)) return false;
    DescribeTracks(sheet, image);
    Walker walker{sheet, image, files, error};
    if (!walker.Walk() || !CheckTracksHoldSectors(image, error)) return false;
    if (image.leadout > kLastAddressableLba) {
        error = "the disc is longer than 99:59:74";
        return false;
    }
    if (!BuildCdTextPacks(sheet, image.cdTextPacks)) {
        error = "the CD-TEXT does not fit in one block of 256 packs";
        return false;
    }
    return true;
}

// A disc that cannot be served keeps nothing open: the layer may be asked
// for many discs, and each failed one would otherwise hold its files.
bool Refuse(DiscImage& image) {
    std::string cuePath = image.cuePath;
    CloseDiscImage(image);
    image = DiscImage{};
    image.cuePath = cuePath;
    return false;
}

}  // namespace

bool BuildDiscImage(const CueSheet& sheet, const std::string& folder, DiscImage& image, std::string& error) {
    if (LayOut(sheet, folder, image, error)) return true;
    return Refuse(image);
}

bool LoadDiscImage(const std::string& cuePath, DiscImage& image, std::string& error) {
    image.cuePath = cuePath;
    std::string text;
    if (!ReadTextFile(cuePath, text, error)) return false;
    CueSheet sheet;
    if (!ParseCueSheet(text, sheet, error)) return false;
    std::size_t slash = cuePath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : cuePath.substr(0, slash == 0 ? 1 : slash);
    return BuildDiscImage(sheet, folder, image, error);
}

void CloseDiscImage(DiscImage& image) {
    for (int fd : image.fds) close(fd);
    image.fds.clear();
    image.extents.clear();
}

const Extent* FindExtent(const DiscImage& image, std::uint32_t lba) {
    auto it = std::upper_bound(image.extents.begin(), image.extents.end(), lba,
                               [](std::uint32_t v, const Extent& e) { return v < e.lba; });
    if (it == image.extents.begin()) return nullptr;
    --it;
    return lba - it->lba < it->count ? &*it : nullptr;
}

}  // namespace vdrive
