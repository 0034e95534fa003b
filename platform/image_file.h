// The one way a file of an image (track files, cue sheets, the TOC listing)
// is opened: whatever is left at the name is looked at before anything of it
// changes, so no link is followed and no file outside the image is touched.
#pragma once

// Opens the file for writing from its start: creates it, or empties it when
// it is a regular file of its own (one name). A link at the name (followed
// or dangling), a second name of a file, a FIFO, a device or a folder is
// refused and left as it is. Returns the descriptor (blocking, close-on-exec),
// or -1 with errno set: ELOOP for a link, EMLINK for a file with more than one
// name, EINVAL for anything that is not a regular file, or the open's reason.
// Free of every other part of the program, so the APE library uses it too.
int OpenImageFile(const char* path);
