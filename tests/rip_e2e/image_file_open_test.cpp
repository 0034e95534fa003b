// Opening a file of the image for writing: a file of its own is created or
// emptied; anything else at the name (a link, a second name of a file, a
// FIFO, a device, a folder) is refused with the system's reason and left as
// it was, and nothing is written through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/last_error.h"
#include "tests/support/scratch_files.h"

namespace {

using testsupport::PathExists;
using testsupport::ReadFileText;
using testsupport::ScratchDir;

enum class AtTheName : std::uint8_t {
    Nothing,
    OwnFile,       // a file of its own with old content
    Link,          // a symbolic link to the outside file
    DanglingLink,  // a symbolic link to a name outside that does not exist
    HardLink,      // a second name of the outside file
    Fifo,          // nobody reads it
    ReadFifo,      // a reader has it open
    Folder,
    Device,  // the name is /dev/null itself
};

struct OpenCase {
    const char* name;
    AtTheName at;
    int error;  // 0: opened
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const char kOutsideText[] = "Kept outside.\n";

class ImageFileOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(ImageFileOpen, OwnFileOrRefused) {
    const OpenCase& c = GetParam();
    ScratchDir image;
    ScratchDir outside;
    outside.Write("kept.bin", std::string(kOutsideText));
    std::string path = image.File("01 Game.wav");
    int reader = -1;
    switch (c.at) {
    case AtTheName::Nothing: break;
    case AtTheName::OwnFile: image.Write("01 Game.wav", std::string(5000, 'x')); break;
    case AtTheName::Link: ASSERT_EQ(symlink(outside.File("kept.bin").c_str(), path.c_str()), 0); break;
    case AtTheName::DanglingLink: ASSERT_EQ(symlink(outside.File("new.bin").c_str(), path.c_str()), 0); break;
    case AtTheName::HardLink: ASSERT_EQ(link(outside.File("kept.bin").c_str(), path.c_str()), 0); break;
    case AtTheName::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case AtTheName::ReadFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        break;
    case AtTheName::Folder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case AtTheName::Device: path = "/dev/null"; break;
    }
    struct stat before {};
    lstat(path.c_str(), &before);

    SetLastErrorCode(-1);
    const int fd = CreateFileForWriting(path.c_str());

    if (c.error == 0) {
        ASSERT_GE(fd, 0);
        EXPECT_EQ(GetLastErrorCode(), 0);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // writes wait as they do on any file
        EXPECT_TRUE(WriteToFile(fd, "new", 3));
        EXPECT_TRUE(CloseWrittenFile(fd));
        EXPECT_EQ(ReadFileText(path), "new");
    } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(GetLastErrorCode(), c.error) << std::strerror(GetLastErrorCode());
        if (fd >= 0) close(fd);
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    if (reader >= 0) {
        char byte;
        EXPECT_LE(read(reader, &byte, 1), 0);  // nothing was written into the FIFO
        close(reader);
    }
    EXPECT_EQ(ReadFileText(outside.File("kept.bin")), kOutsideText);
    EXPECT_FALSE(PathExists(outside.File("new.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Image, ImageFileOpen,
    testing::Values(OpenCase{"NewName", AtTheName::Nothing, 0}, OpenCase{"OwnFileIsEmptied", AtTheName::OwnFile, 0},
                    OpenCase{"Link", AtTheName::Link, ELOOP}, OpenCase{"DanglingLink", AtTheName::DanglingLink, ELOOP},
                    OpenCase{"SecondNameOfAFile", AtTheName::HardLink, EMLINK},
                    OpenCase{"FifoWithoutReader", AtTheName::Fifo, ENXIO},
                    OpenCase{"FifoWithReader", AtTheName::ReadFifo, EINVAL},
                    OpenCase{"Folder", AtTheName::Folder, EISDIR}, OpenCase{"Device", AtTheName::Device, EINVAL}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

}  // namespace
