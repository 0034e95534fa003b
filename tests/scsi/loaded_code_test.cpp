// The code the program loads from its private folder is only ever code it
// wrote and checked. Whatever someone else could have put at a library's name
// (a link, a second name of a file, a file of another user's) is replaced,
// and a file swapped in between the check and the load is never what gets
// loaded. The planted library leaves a marker file the moment its code runs;
// the genuine ones are the scriptable test layer (standing in as the ASPI
// layer) and the MAC APE library the program carries.
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "output/ape_encoding.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"
#include "platform/private_folder.h"
#include "platform/resources.h"
#include "scsi/provisioning.h"
#include "scsi/transport.h"
#include "scsi_test_support.h"
#include "tests/support/scratch_mount.h"

namespace {

using testsupport::MountKind;
using testsupport::PathExists;
using testsupport::ScratchMount;

const std::string kTestLayer = std::string(TEST_LAYER_DIR) + "/libwnaspi32.so";
const std::string kTestLayerWithoutSend = std::string(TEST_LAYER_DIR) + "/without-send/libwnaspi32.so";
constexpr uid_t kOtherUser = 65534;    // nobody
constexpr uid_t kRunningUser = 65533;  // a user of no name, for runs that must not be root

enum class Library { AspiLayer, ApeLibrary };

void PrintTo(Library library, std::ostream* out) {
    *out << (library == Library::AspiLayer ? "AspiLayer" : "ApeLibrary");
}

// One run of a loader with its own private folder, the planted library's
// bytes at hand and the marker file it would leave.
class Scene {
public:
    // cacheParent: where the private folder's parent is made; empty: the temporary folder.
    explicit Scene(Library library, const std::string& cacheParent = "") : root(cacheParent), library_(library) {
        setenv("XDG_CACHE_HOME", root.path().c_str(), 1);
        setenv("ORVEX_MARKER_FILE", marker.c_str(), 1);
        setenv("ORVEX_TEST_LAYER_SCRIPT", root.File("layer.script").c_str(), 1);
        WriteFileText(root.File("layer.script"), "support 0x0103\n");
        mkdir(elsewhere.c_str(), 0755);
        if (library == Library::AspiLayer) {
            genuine = ReadFileText(kTestLayer);
            table = {{"#103", "BIN", reinterpret_cast<const std::uint8_t*>(genuine.data()), genuine.size()}};
            ReplaceResourceTable(table);
        } else {
            const EmbeddedResource* carried = FindEmbeddedResource(kApeLibraryResource, "BIN");
            if (carried != nullptr) genuine.assign(reinterpret_cast<const char*>(carried->data), carried->size);
        }
    }
    ~Scene() {
        SetCheckedFileHook(nullptr);
        UnloadAspiManager();
        ReplaceResourceTable({});
        if (heldByOther >= 0) close(heldByOther);
        for (const char* name : {"XDG_CACHE_HOME", "ORVEX_MARKER_FILE", "ORVEX_TEST_LAYER_SCRIPT"}) unsetenv(name);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::string FileName() const { return library_ == Library::AspiLayer ? "libaspi-sg.so" : kApeLibraryFile; }
    std::string Kept() const { return folder + "/" + FileName(); }
    std::string NotPresent() const {
        if (library_ == Library::AspiLayer)
            return "Error: The required ASPI Library (libaspi-sg.so) is not present\r\nExtract: " + Kept() + "\r\n";
        return "Error: The required MAC APE Library '" + Kept() + "' is not present\nExtract: " + Kept() + "\n";
    }
    std::string Verifying() const {
        return library_ == Library::AspiLayer ? "Initializing Internal ASPI Manager...\r\nVerifying ASPI Support...\r\n"
                                              : "Verifying APE Encoding Support...\n";
    }
    // What a successful load prints after the verification (and any notice).
    std::string Loaded() const {
        return library_ == Library::AspiLayer ? "\r\nASPI Manager (libaspi-sg.so) successfully loaded...\r\n\r\n"
                                              : "MAC APE Library version 3990 has been loaded...\r\n\r\n";
    }
    // The loader of the program for this library, its output captured.
    bool Load(std::string& output) {
        StdoutCapture out;
        const bool loaded = library_ == Library::AspiLayer ? LoadAspiManager(false) : LoadApeEncoder();
        output = out.Finish();
        return loaded;
    }

    ScratchDir root;
    const std::string folder = root.File("orvex");
    const std::string elsewhere = root.File("elsewhere");
    const std::string marker = root.File("marker");
    const std::string planted = ReadFileText(MARKER_LIBRARY);
    std::string genuine;
    // A descriptor "the other user" opened for writing while planting.
    int heldByOther = -1;
    int hookCalls = 0;

private:
    Library library_;
    std::vector<EmbeddedResource> table;
};

bool WriteWhole(int fd, const std::string& bytes) {
    return ftruncate(fd, 0) == 0 && pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

// What is at the library's name before the run, and what someone else does
// once the file there has passed the checks, before it is loaded.
struct Planting {
    const char* name;
    bool needsRoot;
    bool replaced;  // the run must find the file unfit and write its own
    void (*plant)(Scene& s);
    void (*afterCheck)(Scene& s);
};

const Planting kPlantings[] = {
    // A link to a genuine copy, whose target is then replaced.
    {"LinkToGenuineCopy", false, true,
     [](Scene& s) {
         WriteFileText(s.elsewhere + "/copy", s.genuine);
         if (symlink((s.elsewhere + "/copy").c_str(), s.Kept().c_str()) != 0) ADD_FAILURE() << "no link";
     },
     [](Scene& s) {
         WriteFileText(s.elsewhere + "/planted", s.planted);
         rename((s.elsewhere + "/planted").c_str(), (s.elsewhere + "/copy").c_str());
     }},
    // A second name of a genuine copy that its owner rewrites in place.
    {"HardLinkToGenuineCopy", false, true,
     [](Scene& s) {
         WriteFileText(s.elsewhere + "/copy", s.genuine);
         if (link((s.elsewhere + "/copy").c_str(), s.Kept().c_str()) != 0) ADD_FAILURE() << "no hard link";
         s.heldByOther = open((s.elsewhere + "/copy").c_str(), O_WRONLY | O_CLOEXEC);
     },
     [](Scene& s) { WriteWhole(s.heldByOther, s.planted); }},
    // A genuine copy that belongs to another user, who rewrites it in place.
    {"OtherUsersGenuineCopy", true, true,
     [](Scene& s) {
         WriteFileText(s.Kept(), s.genuine);
         if (chown(s.Kept().c_str(), kOtherUser, kOtherUser) != 0) ADD_FAILURE() << "not given away";
         s.heldByOther = open(s.Kept().c_str(), O_WRONLY | O_CLOEXEC);
     },
     [](Scene& s) { WriteWhole(s.heldByOther, s.planted); }},
    // A genuine copy of this user's that anyone may write to.
    {"GenuineCopyWritableByAll", false, true,
     [](Scene& s) {
         WriteFileText(s.Kept(), s.genuine);
         chmod(s.Kept().c_str(), 0666);
         s.heldByOther = open(s.Kept().c_str(), O_WRONLY | O_CLOEXEC);
     },
     [](Scene& s) { WriteWhole(s.heldByOther, s.planted); }},
    // The program's own file, which passes; another file is renamed over it.
    {"SwappedAfterTheCheck", false, false,
     [](Scene& s) {
         WriteFileText(s.Kept(), s.genuine);
         chmod(s.Kept().c_str(), 0600);
     },
     [](Scene& s) {
         WriteFileText(s.folder + "/planted", s.planted);
         rename((s.folder + "/planted").c_str(), s.Kept().c_str());
     }},
};

// The scene and planting of the running test, for the hook.
Scene* activeScene = nullptr;
const Planting* activePlanting = nullptr;

void AfterCheck(const char* path) {
    EXPECT_EQ(path, activeScene->Kept());
    ++activeScene->hookCalls;
    activePlanting->afterCheck(*activeScene);
}

void PrintTo(const Planting& p, std::ostream* out) { *out << p.name; }

class PlantedLibraryTest : public ::testing::TestWithParam<std::tuple<Planting, Library>> {};

TEST_P(PlantedLibraryTest, IsNeverLoaded) {
    const auto& [planting, library] = GetParam();
    if (planting.needsRoot && geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Scene s(library);
    ASSERT_FALSE(s.genuine.empty());
    ASSERT_FALSE(s.planted.empty());
    ASSERT_EQ(mkdir(s.folder.c_str(), 0700), 0);
    planting.plant(s);
    activeScene = &s;
    activePlanting = &planting;
    SetCheckedFileHook(AfterCheck);

    std::string output;
    const bool loaded = s.Load(output);

    EXPECT_EQ(s.hookCalls, 1);
    EXPECT_FALSE(PathExists(s.marker)) << "the planted library ran";
    EXPECT_TRUE(loaded) << output;
    EXPECT_EQ(output, s.Verifying() + (planting.replaced ? s.NotPresent() : "") + s.Loaded());
    if (planting.replaced) {
        // In its place a file of the program's own, with no other name.
        struct stat info {};
        ASSERT_EQ(lstat(s.Kept().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(info.st_mode & 077, 0u);
        EXPECT_EQ(ReadFileText(s.Kept()), s.genuine);
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, PlantedLibraryTest,
                         ::testing::Combine(::testing::ValuesIn(kPlantings),
                                            ::testing::Values(Library::AspiLayer, Library::ApeLibrary)),
                         [](const ::testing::TestParamInfo<std::tuple<Planting, Library>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Library::AspiLayer ? "_AspiLayer" : "_ApeLibrary");
                         });

// A private folder that someone else has or could have filled is refused as
// it is, never repaired and used: nothing in it is written or loaded.
struct FolderCase {
    const char* name;
    mode_t mode;
    bool otherOwner;
    const char* refusal;  // after the folder's path
};

const FolderCase kFolderCases[] = {
    {"WritableByAll", 0777, false, "' may be written by other users\r\n"},
    {"WritableByTheGroup", 0770, false, "' may be written by other users\r\n"},
    {"OtherUsers", 0700, true, "' belongs to another user\r\n"},
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class RefusedFolderTest : public ::testing::TestWithParam<std::tuple<FolderCase, Library>> {};

TEST_P(RefusedFolderTest, EndsTheLoadWithItsMessage) {
    const auto& [folderCase, library] = GetParam();
    if (folderCase.otherOwner && geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    Scene s(library);
    ASSERT_EQ(mkdir(s.folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(s.folder.c_str(), folderCase.mode), 0);
    if (folderCase.otherOwner) {
        ASSERT_EQ(chown(s.folder.c_str(), kOtherUser, kOtherUser), 0);
    }
    // A genuine copy is there too: the folder alone decides.
    WriteFileText(s.Kept(), s.genuine);

    std::string output;
    EXPECT_FALSE(s.Load(output));
    EXPECT_EQ(output, s.Verifying() + "Error: The private folder '" + s.folder + folderCase.refusal);
    EXPECT_FALSE(PathExists(s.marker));
    struct stat info {};
    ASSERT_EQ(stat(s.folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, folderCase.mode);
    EXPECT_EQ(info.st_uid, folderCase.otherOwner ? kOtherUser : geteuid());
    EXPECT_EQ(aspiBinding.libraryHandle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Private, RefusedFolderTest,
                         ::testing::Combine(::testing::ValuesIn(kFolderCases),
                                            ::testing::Values(Library::AspiLayer, Library::ApeLibrary)),
                         [](const ::testing::TestParamInfo<std::tuple<FolderCase, Library>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Library::AspiLayer ? "_AspiLayer" : "_ApeLibrary");
                         });

// Run by a user who is neither its owner nor root, another user's 0700
// folder cannot even be opened; the refusal still says whose it is rather
// than the system's "Permission denied".
class UnopenableForeignFolderTest : public ::testing::TestWithParam<Library> {};

TEST_P(UnopenableForeignFolderTest, IsRefusedAsAnotherUsersFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as two other users needs root";
    Scene s(GetParam());
    ASSERT_EQ(chmod(s.root.path().c_str(), 0755), 0);  // the running user may pass through to it
    ASSERT_EQ(mkdir(s.folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(s.folder.c_str(), kOtherUser, kOtherUser), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        std::string output = "the child could not become the running user";
        if (setgroups(0, nullptr) == 0 && setresgid(kRunningUser, kRunningUser, kRunningUser) == 0 &&
            setresuid(kRunningUser, kRunningUser, kRunningUser) == 0)
            s.Load(output);
        const ssize_t ignored = write(pipeEnds[1], output.data(), output.size());
        (void)ignored;
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string output;
    char chunk[1024];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, std::size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(output, s.Verifying() + "Error: The private folder '" + s.folder + "' belongs to another user\r\n");
    EXPECT_FALSE(PathExists(s.marker));
}

INSTANTIATE_TEST_SUITE_P(Private, UnopenableForeignFolderTest,
                         ::testing::Values(Library::AspiLayer, Library::ApeLibrary),
                         [](const ::testing::TestParamInfo<Library>& info) {
                             return std::string(info.param == Library::AspiLayer ? "AspiLayer" : "ApeLibrary");
                         });

// The loader knows a library loaded from a descriptor by the descriptor's
// number. Two libraries loaded that way stay apart while both are loaded,
// and every descriptor is let go once nothing loaded needs it.
TEST(DescriptorLoading, LibrariesNeverStandInForEachOther) {
    const std::size_t before = OpenDescriptorCount();
    const int fullFile = open(kTestLayer.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fullFile, 0);
    void* full = LoadLibraryFromDescriptor(fullFile);
    ASSERT_NE(full, nullptr) << LastLoaderText();
    const int partFile = open(kTestLayerWithoutSend.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(partFile, 0);
    void* part = LoadLibraryFromDescriptor(partFile);
    ASSERT_NE(part, nullptr) << LastLoaderText();
    EXPECT_NE(part, full);
    EXPECT_NE(FindLibraryExport(full, "SendASPI32Command"), nullptr);
    EXPECT_EQ(FindLibraryExport(part, "SendASPI32Command"), nullptr);
    FreeLibraryFile(part);
    FreeLibraryFile(full);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// Whether a file of this name mapped into the process is a memory file.
bool MappedFromMemoryFile(const std::string& fileName) {
    return ReadFileText("/proc/self/maps").find("/memfd:" + fileName) != std::string::npos;
}

class NoexecFolderTest : public ::testing::TestWithParam<Library> {};

// A private folder on a file system mounted noexec: the kept file is written
// and checked as anywhere else, and the code is loaded from a sealed memory
// file of the same bytes instead, which is checked in turn.
TEST_P(NoexecFolderTest, LoadsTheCarriedCodeFromASealedMemoryFile) {
    ScratchMount noexec(MountKind::Noexec);
    if (!noexec.failure().empty()) GTEST_SKIP() << noexec.failure();
    Scene s(GetParam(), noexec.path());
    ASSERT_FALSE(s.genuine.empty());
    std::string output;
    EXPECT_TRUE(s.Load(output)) << output;
    EXPECT_EQ(output, s.Verifying() + s.NotPresent() + s.Loaded());
    EXPECT_EQ(ReadFileText(s.Kept()), s.genuine);
    EXPECT_TRUE(MappedFromMemoryFile(s.FileName()));
    EXPECT_FALSE(PathExists(s.marker));
}

// Neither the folder nor a memory file can hold code: the message names the
// cause and the way out, and nothing is loaded.
TEST_P(NoexecFolderTest, WithoutMemoryFilesTheMessageNamesTheMount) {
    ScratchMount noexec(MountKind::Noexec);
    if (!noexec.failure().empty()) GTEST_SKIP() << noexec.failure();
    Scene s(GetParam(), noexec.path());
    RefuseMemoryFiles(true);
    std::string output;
    const bool loaded = s.Load(output);
    RefuseMemoryFiles(false);
    EXPECT_FALSE(loaded) << output;
    const std::string cause = "Error: The private folder '" + s.folder +
                              "' is on a filesystem mounted noexec; set XDG_CACHE_HOME to another place\r\n";
    EXPECT_EQ(output.rfind(s.Verifying() + s.NotPresent() + cause, 0), 0u) << output;
    EXPECT_EQ(output.find("loaded"), std::string::npos) << output;
    EXPECT_FALSE(MappedFromMemoryFile(s.FileName()));
    EXPECT_EQ(aspiBinding.libraryHandle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Private, NoexecFolderTest, ::testing::Values(Library::AspiLayer, Library::ApeLibrary),
                         [](const ::testing::TestParamInfo<Library>& info) {
                             return std::string(info.param == Library::AspiLayer ? "AspiLayer" : "ApeLibrary");
                         });

// A memory file stands for the kept file only sealed, with exactly its bytes.
TEST(SealedMemoryFile, HoldsOnlyWhenSealedAndExact) {
    const std::string bytes = "library bytes";
    const auto memoryFile = [&](const std::string& content, unsigned seals) {
        const int fd = memfd_create("check", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        if (seals != 0) {
            EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
        }
        return fd;
    };
    constexpr unsigned kAll = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
    const struct {
        const char* what;
        std::string content;
        unsigned seals;
        bool holds;
    } cases[] = {
        {"sealed and exact", bytes, kAll, true},
        {"not sealed", bytes, 0, false},
        {"open to writes", bytes, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL, false},
        {"able to grow", bytes, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_SEAL, false},
        {"other bytes", "library bytez", kAll, false},
        {"more bytes", bytes + "!", kAll, false},
    };
    for (const auto& c : cases) {
        const int fd = memoryFile(c.content, c.seals);
        EXPECT_EQ(SealedFileHolds(fd, bytes.data(), bytes.size()), c.holds) << c.what;
        close(fd);
    }
    // A file of a folder has no seals at all.
    ScratchDir folder;
    WriteFileText(folder.File("plain"), bytes);
    const int plain = open(folder.File("plain").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(SealedFileHolds(plain, bytes.data(), bytes.size()));
    close(plain);
}

TEST(DescriptorLoading, FileThatIsNoLibraryFailsAndItsDescriptorIsClosed) {
    ScratchDir folder;
    WriteFileText(folder.File("text"), "not a library\n");
    const std::size_t before = OpenDescriptorCount();
    const int file = open(folder.File("text").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(LoadLibraryFromDescriptor(file), nullptr);
    EXPECT_EQ(GetLastErrorCode(), ELIBBAD);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
