#include "platform/resources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/last_error.h"

// The table generated at build time, ended by an entry without a name.
extern const EmbeddedResource kProgramResources[];

namespace {

std::span<const EmbeddedResource> replacedTable;

const EmbeddedResource* FindIn(const EmbeddedResource* entry, std::size_t count, const char* name, const char* type) {
    for (std::size_t i = 0; i < count && entry[i].name != nullptr; ++i)
        if (std::strcmp(entry[i].name, name) == 0 && std::strcmp(entry[i].type, type) == 0) return &entry[i];
    return nullptr;
}

// A program gets a file of its own rather than an old one rewritten in
// place: that would fail while an earlier copy still runs, and would follow a
// link left at the name. Its mode is set on the open file, whatever the umask.
int CreateProgramFile(const char* path) {
    if (!RemoveFileIfPresent(path)) return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0700);
    if (fd < 0) {
        FailWithErrno();
        return -1;
    }
    if (fchmod(fd, 0755) != 0) {
        FailWithErrno();
        close(fd);
        return -1;
    }
    return fd;
}

Fault WriteProgramFile(const char* path, const std::uint8_t* bytes, std::size_t length) {
    return FillCreatedFile(CreateProgramFile(path), bytes, length);
}

}  // namespace

const EmbeddedResource* FindEmbeddedResource(const char* name, const char* type) {
    if (!replacedTable.empty()) return FindIn(replacedTable.data(), replacedTable.size(), name, type);
    return FindIn(kProgramResources, static_cast<std::size_t>(-1), name, type);
}

void ReplaceResourceTable(std::span<const EmbeddedResource> table) { replacedTable = table; }

void ReleaseResourcePages(const EmbeddedResource& resource) {
    // Only the program's own bytes are a mapping of its file, which the
    // system reads again; released heap memory would read back as zeros.
    if (!replacedTable.empty() || resource.size == 0) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(resource.data);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + resource.size) / page * page;
    // A page shared with other data keeps it; a failure only keeps the pages.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

const EmbeddedResource* ResourceToWrite(const char* name, const char* type, Fault& fault) {
    const EmbeddedResource* resource = FindEmbeddedResource(name, type);
    if (resource == nullptr) {
        SetLastErrorCode(ENOENT);
        fault = Fault::ResourceMissing;
        return nullptr;
    }
    // Loading and locking cannot fail for bytes that are part of the program image.
    if (resource->size == 0) {
        SetLastErrorCode(ENODATA);
        fault = Fault::ResourceEmpty;
        return nullptr;
    }
    fault = Fault::None;
    return resource;
}

Fault WriteResourceFile(const char* module, const char* path, const char* name, const char* type) {
    if (module != nullptr) {
        // Resources are linked into this program only; no other module has a table.
        SetLastErrorCode(ENOENT);
        return Fault::OtherModule;
    }
    Fault fault = Fault::None;
    const EmbeddedResource* resource = ResourceToWrite(name, type, fault);
    if (resource == nullptr) return fault;
    if (resource->program) return WriteProgramFile(path, resource->data, resource->size);
    return WriteWholeFile(path, resource->data, resource->size);
}
