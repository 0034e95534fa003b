#include "output/naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disc/cd_text.h"
#include "frame/console.h"
#include "frame/format.h"
#include "frame/text.h"
#include "output/output_settings.h"
#include "platform/last_error.h"

char imageBaseName[kFileNameCapacity];
const char* audioExtension = ".wav";

namespace {

struct Replacement {
    char from;
    char to;
};

// Characters that cannot stand in a file name on the systems images travel to.
constexpr Replacement kFileNameReplacements[] = {
    {'\\', '-'}, {'/', '-'}, {':', '-'}, {'|', '-'}, {'*', '_'}, {'?', '_'}, {'"', '_'}, {'<', '_'}, {'>', '_'},
};

bool IsHugoxCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '(' ||
           c == ')';
}

// The answer typed at the name prompt; a line of at most 259 bytes.
constexpr std::size_t kAnswerCapacity = 260;

bool AskForBaseName(char* answer) {
    ConsolePrint(
        "No base filename for the image was specified at the prompt and the disc could\r\n"
        "not be identified as a valid PC Engine/TurboGrafx-16 CD-ROM game.\r\n\r\n"
        "Enter a filename now:> ");
    // Noted after the prompt text: a terminal's saved position is a screen
    // position, and printing the prompt may have scrolled the screen.
    NotePromptCursor();
    for (;;) {
        switch (ReadPromptLine(answer, kAnswerCapacity)) {
        case PromptLine::Text: return true;
        case PromptLine::EndOfInput:
            // Input ended without a line: the answer is missing, and the prompt's line is ended here.
            ConsolePrint("\r\nError: No filename was entered\r\n");
            return false;
        case PromptLine::Empty: ReturnToPromptCursor(); break;
        }
    }
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// The folder itself, never what a link at its name points to.
int OpenImageFolder(const char* name) {
    const int fd = open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link at the name is refused as "not a folder"; it is reported as the link it is.
    struct stat info {};
    if (fd < 0 && errno == ENOTDIR && lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) errno = ELOOP;
    return fd;
}

}  // namespace

void SanitizeFileName(char* text) {
    for (; *text != '\0'; ++text)
        for (const Replacement& r : kFileNameReplacements)
            if (*text == r.from) {
                *text = r.to;
                break;
            }
}

void SanitizeHugoxName(char* text) {
    std::size_t kept = 0;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] == '&') text[kept++] = '-';
        else if (IsHugoxCharacter(text[i])) text[kept++] = text[i];
    }
    if (kept > kHugoxNameLength) kept = kHugoxNameLength;
    text[kept] = '\0';
}

const char* AdoptBaseName(const char* title) {
    CopyUtf8Text(imageBaseName, kMaxBaseNameLength + 1, title);
    return imageBaseName;
}

const char* SettleBaseName(const char* nameOption, const CdTextAlbum* album) {
    // An empty /NAME= names nothing, so the next source is asked.
    const char* source = nameOption;
    char answer[kAnswerCapacity];
    if (!HasText(source) && album != nullptr && HasText(album->title)) source = album->title;
    if (!HasText(source)) {
        if (!AskForBaseName(answer)) return nullptr;
        source = answer;
    }
    if (source != imageBaseName) CopyUtf8Text(imageBaseName, kMaxBaseNameLength + 1, source);
    return imageBaseName;
}

bool MakeBaseNameSafe(bool hugoxOutput) {
    // A typed name is taken as typed, but a file name is UTF-8: what is not is replaced.
    MaskUtf8Text(std::span<char>(imageBaseName, std::strlen(imageBaseName)));
    SanitizeFileName(imageBaseName);
    if (hugoxOutput) SanitizeHugoxName(imageBaseName);
    if (std::strcmp(imageBaseName, ".") == 0 || std::strcmp(imageBaseName, "..") == 0)
        for (char* c = imageBaseName; *c != '\0'; ++c) *c = '_';
    // The general rule keeps every byte; only the HUGO-X rule can leave nothing.
    if (imageBaseName[0] != '\0') return true;
    ConsolePrint("Error: Nothing of the name is left for HUGO-X; choose one with /NAME=\r\n");
    return false;
}

bool EnterImageFolder(const char* name) {
    int folder = OpenImageFolder(name);
    // A folder that cannot be entered is created; whatever else holds the name
    // makes the creation fail with the system's reason. A link is reported as such.
    if (folder < 0 && errno != ELOOP && mkdir(name, 0777) == 0) folder = OpenImageFolder(name);
    const bool entered = folder >= 0 && fchdir(folder) == 0;
    if (!entered) FailWithErrno();
    if (folder >= 0) close(folder);
    if (!entered) {
        ReportError("Error: Unable to create image folder");
        return false;
    }
    SetLastErrorCode(0);
    return true;
}

void ChooseAudioExtension(const OutputSettings& s) {
    audioExtension = s.mp3Output ? ".mp3" : s.apeOutput ? ".ape" : ".wav";
}

NameFlavour NameFlavourOf(const OutputSettings& s) {
    if (s.binOutput) return NameFlavour::Bin;
    if (s.pcepOutput) return NameFlavour::Pcep;
    if (s.hugoxOutput) return NameFlavour::Hugox;
    return NameFlavour::Standard;
}

void FormatTrackFileName(char (&out)[kFileNameCapacity], const TrackNaming& naming, std::uint8_t trackNumber,
                         bool audio, const char* cdTextTitle) {
    const char* extension = naming.flavour == NameFlavour::Bin ? ".bin" : audio ? naming.audioExtension : ".iso";
    // redump.org names the file of a disc's only track after the disc alone.
    const bool onlyTrack = naming.flavour == NameFlavour::Bin && naming.discTracks == 1;
    // Room for the text beside "NN " (or "-NN", or " (Track NN)") and the extension.
    const std::size_t fixed = (naming.flavour != NameFlavour::Bin ? 3 : onlyTrack ? 0 : 11) + std::strlen(extension);
    const std::size_t room = fixed < kMaxFileNameLength ? kMaxFileNameLength - fixed : 0;
    char text[kFileNameCapacity];
    switch (naming.flavour) {
    case NameFlavour::Pcep: FormatInto(out, "%02d%s", trackNumber, extension); break;
    case NameFlavour::Hugox:
        CopyUtf8Text(text, room + 1, naming.baseName);
        FormatInto(out, "%s-%02lu%s", text, trackNumber, extension);
        break;
    case NameFlavour::Bin:
        CopyUtf8Text(text, room + 1, naming.baseName);
        if (onlyTrack) FormatInto(out, "%s%s", text, extension);
        else
            FormatInto(out, naming.discTracks < 10 ? "%s (Track %lu)%s" : "%s (Track %02lu)%s", text, trackNumber,
                       extension);
        break;
    case NameFlavour::Standard:
        CopyUtf8Text(text, room + 1, HasText(cdTextTitle) ? cdTextTitle : naming.baseName);
        FormatInto(out, "%02d %s%s", trackNumber, text, extension);
        break;
    }
    SanitizeFileName(out);
}

void NameTrackFiles(DiscInfo& disc, const TrackNaming& naming) {
    const CdTextTrack* titles = disc.cdText != nullptr ? disc.cdText->tracks : nullptr;
    for (std::size_t k = 0; k < disc.plannedTracks; ++k) {
        TrackEntry& e = disc.plan[k];
        const char* title = titles != nullptr && titles[k].title[0] != '\0' ? titles[k].title : nullptr;
        FormatTrackFileName(e.fileName, naming, e.trackNumber, e.modeCode == kModeAudio, title);
    }
}
