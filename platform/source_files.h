// The files a rip reads its disc from when the disc is an image: the cue
// sheet and every file it names. They are only read; no file of the image
// folder may be one of them, whatever its name.
#pragma once

#include <span>

#include "aspi/image_entry.h"

// Takes these files as the sources of the run (a copy); an empty span
// clears them.
void KeepSourceFiles(std::span<const ImageFileIdentity> files);
// Whether the file at path, not followed when a link, is one of the sources.
// A name where nothing stands is none.
bool IsSourceFile(const char* path);
