// Names of the image: the base name and where it comes from, the two name
// rules, the image folder, the audio file extension and every track's file
// name in each output flavour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/disc_info.h"

struct CdTextAlbum;
struct OutputSettings;

// The longest file name the image folder's file system takes.
constexpr std::size_t kMaxFileNameLength = 255;
// A base name leaves room for its longest suffix, "-HUGOX.cue".
constexpr std::size_t kMaxBaseNameLength = kMaxFileNameLength - 10;
constexpr std::size_t kHugoxNameLength = 32;

// The settled base name: AdoptBaseName and SettleBaseName hand this out.
extern char imageBaseName[kFileNameCapacity];
// ".wav", ".mp3" or ".ape"; chosen just before the track plan.
extern const char* audioExtension;

// Each of \ / : | becomes "-", each of * ? " < > becomes "_"; in place, same length.
void SanitizeFileName(char* text);
// Keeps letters, digits, "-", "(" and ")"; "&" becomes "-"; drops every other
// byte; cuts the result to 32 characters.
void SanitizeHugoxName(char* text);

// A database match names the disc, whatever the command line said. Returns
// the settled name.
const char* AdoptBaseName(const char* title);
// The base name: nameOption (the /NAME= value, or the title adopted from the
// database), else the CD-TEXT album title, else the name typed at the
// prompt, cut to 245 bytes on a character boundary. Returns the settled name, or nullptr after its message when input
// ended at the prompt (the run ends through its cleanup).
const char* SettleBaseName(const char* nameOption, const CdTextAlbum* album);
// Applies the name rules to the settled base name, and makes a name that
// would mean the current or parent folder ("." or "..") an ordinary one.
// Names are UTF-8: each byte of the name that is no part of a valid UTF-8
// character (a name typed in another encoding), and each control character,
// first becomes "_". Longer names were cut on a character boundary when
// settled. False after its message when nothing of the name is left.
bool MakeBaseNameSafe(bool hugoxOutput);
// Makes the folder of that name current, creating it when it does not exist.
// A link at the name is not followed. False after "Error: Unable to create
// image folder" with the system's text.
bool EnterImageFolder(const char* name);

void ChooseAudioExtension(const OutputSettings& s);

enum class NameFlavour : std::uint8_t { Standard, Pcep, Hugox, Bin };
NameFlavour NameFlavourOf(const OutputSettings& s);

struct TrackNaming {
    NameFlavour flavour;
    const char* baseName;
    const char* audioExtension;
    std::uint8_t discTracks = 0;  // Bin: the tracks of the disc, which decide the number's width
};

// A track's file name: "NN.ext" (PCEP), "Base-NN.ext" (HUGO-X, the names its
// cue sheet gives) or "NN Text.ext" with the CD-TEXT title or the base name;
// ".iso" for data tracks. The preservation layout (Bin) names every track as
// redump.org does: "Base (Track N).bin", N two digits on a disc of 10 tracks or more, and "Base.bin" for the only
// track of a disc. The text is cut so the whole name
// fits the file system, keeping the track number and the extension; then the general name rule applies to the whole
// name.
void FormatTrackFileName(char (&out)[kFileNameCapacity], const TrackNaming& naming, std::uint8_t trackNumber,
                         bool audio, const char* cdTextTitle);
// Names the file of every entry the track plan filled, each with its CD-TEXT
// track title when the disc has one.
void NameTrackFiles(DiscInfo& disc, const TrackNaming& naming);
