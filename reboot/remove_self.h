// Removal of the program's own file, so nothing of it is left behind.
#pragma once

// Unlinks the running executable by the path the kernel resolves for it.
// Returns 1 when the file is gone (also when something else removed it
// first), 0 when it is still there or its path cannot be settled. A file that
// has taken the executable's place under that path is left alone.
int RemoveSelf();
