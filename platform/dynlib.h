// Shared libraries loaded at run time (the ASPI layer, the encoders).
#pragma once

// Loads by bare name (the loader's search order applies) or by path. Returns
// nullptr on failure with the last error set (the system's code when the
// loader gives one) and the loader's own text kept for LastLoaderText.
void* LoadLibraryFile(const char* name);
// Loads the library open at fd, through /proc/self/fd/N: the loader maps the
// very file that was opened and checked, whatever its name has come to hold
// since. Takes the descriptor: it is closed when the load fails, and kept
// while the loader knows the library by that name otherwise. Returns as
// LoadLibraryFile does.
void* LoadLibraryFromDescriptor(int fd);
// An exported symbol, or nullptr with the last error set to ENOSYS.
void* FindLibraryExport(void* library, const char* name);
// The file of the loaded library that holds an exported symbol, as the
// loader knows it, or nullptr when it names none.
const char* LibraryFileOfExport(const void* symbol);
// Releases a library (and the descriptors no loaded library needs any
// more); nullptr is ignored.
void FreeLibraryFile(void* library);
// The loader's description of the last failed load or lookup ("" when none).
const char* LastLoaderText();
