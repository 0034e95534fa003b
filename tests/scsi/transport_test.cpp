#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frame/abort.h"
#include "frame/heap.h"
#include "scsi/drive_traits.h"
#include "scsi/transport.h"
#include "scsi_test_support.h"

namespace {

const std::string kLayerDir = TEST_LAYER_DIR;

bool LibraryResident(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

void ExpectNothingBound() {
    EXPECT_EQ(aspiBinding.libraryHandle, nullptr);
    EXPECT_EQ(aspiBinding.supportInfo, nullptr);
    EXPECT_EQ(aspiBinding.sendCommand, nullptr);
    EXPECT_EQ(TransferBuffer(), nullptr);
}

struct LoaderCase {
    const char* name;
    const char* library;  // under the test layer folder
    const char* script;
    const char* expected;
};

class LoaderFailureTest : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderFailureTest, ReportsAndLeavesNothingBehind) {
    const LoaderCase& c = GetParam();
    ScratchDir folder;
    WriteFileText(folder.File("script"), c.script);
    setenv("ORVEX_TEST_LAYER_SCRIPT", folder.File("script").c_str(), 1);
    const std::string path = kLayerDir + c.library;
    std::strcpy(aspiBinding.libraryName, "libwnaspi32.so");
    std::strcpy(aspiBinding.loadPath, path.c_str());
    const std::size_t descriptors = OpenDescriptorCount();
    StdoutCapture out;
    const bool bound = BindAspiLayer();
    EXPECT_EQ(Unflowed(out.Finish()), c.expected);
    EXPECT_FALSE(bound);
    ExpectNothingBound();
    EXPECT_FALSE(LibraryResident(path));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    UnloadAspiManager();
    UnloadAspiManager();
    ExpectNothingBound();
    unsetenv("ORVEX_TEST_LAYER_SCRIPT");
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoaderFailureTest,
    ::testing::Values(LoaderCase{"LibraryMissing", "/missing/libwnaspi32.so", "",
                                 "Error: Loading ASPI Manager (libwnaspi32.so) failed : No such file or directory\r\n"},
                      LoaderCase{
                          "SupportInfoMissing", "/without-support/libwnaspi32.so", "",
                          "Error: Cannot load GetASPI32SupportInfo ASPI function : Function not implemented\r\n"},
                      LoaderCase{"SendMissing", "/without-send/libwnaspi32.so", "",
                                 "Error: Cannot load SendASPI32Command ASPI function : Function not implemented\r\n"},
                      LoaderCase{"ReadyWithoutAdapters", "/libwnaspi32.so", "support 0x0100\n",
                                 "Error: There are no host adapters to manage\r\n"},
                      LoaderCase{"UnlistedStatus", "/libwnaspi32.so", "support 0x0003\n",
                                 "Error: Failed to initialize ASPI Layer\r\n"},
                      LoaderCase{"ListedStatus", "/libwnaspi32.so", "support 0xE402\n",
                                 "Error: A general internal failure has occurred within ASPI\r\n"},
                      LoaderCase{"NoAdaptersStatus", "/libwnaspi32.so", "support 0xE800\n",
                                 "Error: There are no host adapters to manage\r\n"}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

TEST(Loader, SystemLayerIsFoundByBareNameAndReleasedCompletely) {
    ScratchDir folder;
    WriteFileText(folder.File("script"), "support 0x0103\n");
    setenv("ORVEX_TEST_LAYER_SCRIPT", folder.File("script").c_str(), 1);
    UnloadAspiManager();  // before any load: harmless
    const std::size_t descriptors = OpenDescriptorCount();
    StdoutCapture out;
    ASSERT_TRUE(LoadAspiManager(true));
    EXPECT_EQ(out.Finish(),
              "Initializing System ASPI Manager...\r\n"
              "ASPI Manager (libwnaspi32.so) successfully loaded...\r\n\r\n");
    EXPECT_STREQ(aspiBinding.loadPath, "libwnaspi32.so");
    EXPECT_EQ(aspiBinding.adapterCount, 3);
    EXPECT_NE(TransferBuffer(), nullptr);
    EXPECT_TRUE(LibraryResident(kLayerDir + "/libwnaspi32.so"));
    EXPECT_EQ(OpenDescriptorCount(), descriptors + 1);  // the completion notice
    UnloadAspiManager();
    ExpectNothingBound();
    EXPECT_FALSE(LibraryResident(kLayerDir + "/libwnaspi32.so"));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    UnloadAspiManager();
    unsetenv("ORVEX_TEST_LAYER_SCRIPT");
}

aspi::SRB_ExecSCSICmd TestUnitReadyBlock() {
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = 0x48;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = 6;
    return srb;
}

struct SenseRuleCase {
    const char* answer;
    bool checkedFirst;  // the form of the operations that test for success first
    std::uint8_t status;
    SenseInfo after;
};

class SenseRecordingTest : public ::testing::TestWithParam<SenseRuleCase> {
protected:
    void TearDown() override { UnbindTestLayer(); }
};

TEST_P(SenseRecordingTest, RecordsAsTheRuleSays) {
    const SenseRuleCase& c = GetParam();
    ScratchDir folder;
    ASSERT_NE(BindTestLayer(folder, std::string("answer ") + c.answer + "\n"), nullptr);
    senseInfo = {5, 0x55, 0x66};  // left by an earlier command
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    const std::uint8_t status = c.checkedFirst ? ExecuteRequestCheckedFirst(srb) : ExecuteRequest(srb);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(senseInfo.senseKey, c.after.senseKey);
    EXPECT_EQ(senseInfo.asc, c.after.asc);
    EXPECT_EQ(senseInfo.ascq, c.after.ascq);
}

INSTANTIATE_TEST_SUITE_P(Execute, SenseRecordingTest,
                         ::testing::Values(
                             // CHECK CONDITION: key (low four bits of byte 2), ASC, ASCQ.
                             SenseRuleCase{"status 4 target 2 sense 0x03 0x11 0x05", false, 4, {3, 0x11, 0x05}},
                             SenseRuleCase{"status 4 target 2 sense 0xE3 0x11 0x05", false, 4, {3, 0x11, 0x05}},
                             // SS_ERR without CHECK CONDITION: the key is cleared, ASC and ASCQ stay.
                             SenseRuleCase{"status 4 target 8 sense 0x03 0x11 0x05", false, 4, {0, 0x55, 0x66}},
                             SenseRuleCase{"status 1", false, 1, {0, 0x55, 0x66}},
                             SenseRuleCase{"status 0xE5 immediate", false, 0xE5, {0, 0x55, 0x66}},
                             // Success-first form: success leaves the sense untouched, failure records.
                             SenseRuleCase{"status 1", true, 1, {5, 0x55, 0x66}},
                             SenseRuleCase{"status 4 target 2 sense 0x02 0x3A 0x00", true, 4, {2, 0x3A, 0x00}},
                             SenseRuleCase{"status 4", true, 4, {0, 0x55, 0x66}}));

// A read that failed without sense because the layer moved fewer bytes than
// it asked for is recorded as such, with its opcode; a refused command's
// opcode is kept in the drive's traits.
TEST(SenseRecording, ShortTransfersAndRefusalsAreRecorded) {
    ScratchDir folder;
    ASSERT_NE(BindTestLayer(folder,
                            "answer opcode 0x28 times 1 status 4 host 0x12\n"
                            "answer opcode 0xBE times 1 status 4 target 2 sense 5 0x20 0\n"
                            "answer opcode 0x28 times 1 status 4 host 0x11\n"),
              nullptr);
    driveTraits = DriveTraits{};
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    srb.CDBByte[0] = 0x28;
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_ERR);
    EXPECT_TRUE(senseInfo.shortTransfer);
    EXPECT_EQ(senseInfo.senseKey, 0);
    EXPECT_EQ(senseInfo.opcode, 0x28);
    EXPECT_EQ(driveTraits.shortTransfers, 1u);
    srb = TestUnitReadyBlock();
    srb.CDBByte[0] = 0xBE;
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_ERR);
    EXPECT_FALSE(senseInfo.shortTransfer);
    EXPECT_TRUE(CommandRefused(0xBE));
    EXPECT_FALSE(CommandRefused(0x28));
    // Another host status is a failure, not a short transfer.
    srb = TestUnitReadyBlock();
    srb.CDBByte[0] = 0x28;
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_ERR);
    EXPECT_FALSE(senseInfo.shortTransfer);
    EXPECT_EQ(driveTraits.shortTransfers, 1u);
    UnbindTestLayer();
    driveTraits = DriveTraits{};
}

class CompletionTest : public ::testing::Test {
protected:
    void TearDown() override { UnbindTestLayer(); }
    ScratchDir folder;
};

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST_F(CompletionTest, ImmediateAnswerNeedsNoWait) {
    ASSERT_NE(BindTestLayer(folder, "answer status 0xE5 immediate\n"), nullptr);
    requestWaitMilliseconds = 5000;
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExecuteRequest(srb), 0xE5);
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(CompletionTest, LateAnswerWithinTheWaitIsTaken) {
    testlayer::Control* control =
        BindTestLayer(folder, "answer status 4" + SenseLine(3, 0x11, 0x00) + " data 1 2 3 late 50\n");
    ASSERT_NE(control, nullptr);
    requestWaitMilliseconds = 5000;
    std::uint8_t buffer[8] = {};
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    srb.SRB_BufLen = sizeof buffer;
    srb.SRB_BufPointer = buffer;
    EXPECT_EQ(ExecuteRequest(srb), 4);
    EXPECT_EQ(control->lateCompletions, 1);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(senseInfo.senseKey, 3);
    EXPECT_EQ(senseInfo.asc, 0x11);
}

// The request outlives the wait: it is aborted, reads as never completed,
// and the layer never writes into the block or buffer afterwards. Both live
// on the heap and are freed at once, so the sanitizer build catches any
// late write.
TEST_F(CompletionTest, RequestStillPendingAfterTheWaitIsAbortedBeforeItsMemoryIsFreed) {
    testlayer::Control* control = BindTestLayer(folder, "answer status 1 fill 4096 0xAB late 300\n");
    ASSERT_NE(control, nullptr);
    requestWaitMilliseconds = 50;
    auto* buffer = static_cast<std::uint8_t*>(AllocBlock(4096));
    auto* srb = static_cast<aspi::SRB_ExecSCSICmd*>(AllocBlock(sizeof(aspi::SRB_ExecSCSICmd)));
    *srb = TestUnitReadyBlock();
    srb->SRB_BufLen = 4096;
    srb->SRB_BufPointer = buffer;
    senseInfo = {3, 1, 2};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExecuteRequest(*srb), aspi::SS_PENDING);
    EXPECT_LT(MillisecondsSince(start), 280);
    EXPECT_EQ(srb->SRB_Status, aspi::SS_PENDING);
    EXPECT_EQ(senseInfo.senseKey, 0);
    EXPECT_EQ(control->abortsHonoured, 1);
    FreeBlock(buffer);
    FreeBlock(srb);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    EXPECT_EQ(control->lateCompletions, 0);
}

TEST_F(CompletionTest, RequestThatNeverCompletesIsAborted) {
    testlayer::Control* control = BindTestLayer(folder, "answer opcode 0 times 1 never\n");
    ASSERT_NE(control, nullptr);
    requestWaitMilliseconds = 50;
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_PENDING);
    EXPECT_EQ(control->abortsHonoured, 1);
    // The next request starts from a clear notice and completes normally.
    aspi::SRB_ExecSCSICmd next = TestUnitReadyBlock();
    EXPECT_EQ(ExecuteRequest(next), aspi::SS_COMP);
}

// A layer that cannot abort keeps the block and buffer until it is done, so
// the request is waited for once more rather than handed back early.
TEST_F(CompletionTest, LayerThatRefusesTheAbortIsWaitedForUntilItCompletes) {
    testlayer::Control* control = BindTestLayer(folder, "refuse-aborts\nanswer status 1 data 9 9 late 300\n");
    ASSERT_NE(control, nullptr);
    requestWaitMilliseconds = 50;
    auto* buffer = static_cast<std::uint8_t*>(AllocBlock(16));
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    srb.SRB_BufLen = 16;
    srb.SRB_BufPointer = buffer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_COMP);
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_EQ(control->abortsRefused, 1);
    EXPECT_EQ(control->lateCompletions, 1);
    EXPECT_EQ(buffer[1], 9);
    FreeBlock(buffer);
}

// The layer works on a block and buffer of the transport's own: what it
// writes reaches the caller's buffer only once the request is done, and
// bytes it leaves alone keep what the caller had there.
TEST_F(CompletionTest, CallersDataPassesThroughTheTransportsOwnBuffer) {
    testlayer::Control* control = BindTestLayer(folder, "answer data 5 6 7\n");
    ASSERT_NE(control, nullptr);
    std::uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    srb.SRB_BufLen = sizeof buffer;
    srb.SRB_BufPointer = buffer;
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_COMP);
    const std::uint8_t* handedBack = srb.SRB_BufPointer;
    EXPECT_EQ(handedBack, buffer);
    ASSERT_EQ(control->recordCount, 1);
    // Fields of the packed block are read by value, never bound to a reference.
    const std::uint8_t* seenByTheLayer = control->records[0].block.SRB_BufPointer;
    EXPECT_NE(seenByTheLayer, buffer);
    EXPECT_NE(seenByTheLayer, nullptr);
    const std::uint8_t expected[8] = {5, 6, 7, 9, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    // Reads into the transfer buffer go there directly.
    aspi::SRB_ExecSCSICmd read = TestUnitReadyBlock();
    read.SRB_BufLen = 16;
    read.SRB_BufPointer = TransferBuffer() + 100;
    EXPECT_EQ(ExecuteRequest(read), aspi::SS_COMP);
    const std::uint8_t* readInto = control->records[1].block.SRB_BufPointer;
    EXPECT_EQ(readInto, TransferBuffer() + 100);
    EXPECT_EQ(TransferBuffer()[101], 6);
}

// A request given up on leaves the transport so for the rest of the process,
// so each such test runs in a child process of its own. The child checks
// with the usual assertions; its exit status says whether any failed, and
// its messages come back with the parent's report.
[[noreturn]] void RunInChild(void (*check)(const std::string& folder), const std::string& folder) {
    check(folder);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

testlayer::Control* BindInChild(const std::string& folder, const std::string& script) {
    WriteFileText(folder + "/layer.script", script);
    setenv("ORVEX_TEST_LAYER_SCRIPT", (folder + "/layer.script").c_str(), 1);
    StdoutCapture discarded;
    if (!LoadAspiManager(true)) return nullptr;
    auto control = reinterpret_cast<TestLayerControlFn>(dlsym(aspiBinding.libraryHandle, "TestLayerControl"));
    return control != nullptr ? control() : nullptr;
}

// A request that never completes on a layer that refuses the abort: waited
// for once more, then given up on as not completed. No command follows, and
// the layer, the transfer buffer and the notice stay, since the layer may
// still write into them.
void NeverCompletingRequestIsGivenUp(const std::string& folder) {
    testlayer::Control* control = BindInChild(folder, "refuse-aborts\nanswer opcode 0 never\n");
    ASSERT_NE(control, nullptr);
    requestWaitMilliseconds = 50;
    abandonWaitMilliseconds = 300;
    senseInfo = {3, 1, 2};
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_PENDING);
    const long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 340);
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_PENDING);
    EXPECT_EQ(senseInfo.senseKey, 0);
    EXPECT_EQ(control->abortsRefused, 1);
    EXPECT_TRUE(DriveCommandAbandoned());
    const int sent = control->recordCount;
    aspi::SRB_ExecSCSICmd next = TestUnitReadyBlock();
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(ExecuteRequest(next), aspi::SS_PENDING);
    EXPECT_LT(MillisecondsSince(again), 20);
    EXPECT_EQ(control->recordCount, sent);
    const std::uint8_t* buffer = TransferBuffer();
    ASSERT_NE(buffer, nullptr);
    const std::size_t descriptors = OpenDescriptorCount();
    UnloadAspiManager();
    EXPECT_NE(aspiBinding.libraryHandle, nullptr);
    EXPECT_TRUE(LibraryResident(kLayerDir + "/libwnaspi32.so"));
    EXPECT_EQ(TransferBuffer(), buffer);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(AbandonedRequest, NeverCompletingRequestIsGivenUp) {
    ScratchDir folder;
    EXPECT_EXIT(RunInChild(NeverCompletingRequestIsGivenUp, folder.path()), ::testing::ExitedWithCode(0), "");
}

// An abort request ends the second wait at once (the first runs its course:
// a slow drive is no reason to give a request up).
void AbortRequestEndsTheSecondWait(const std::string& folder) {
    testlayer::Control* control = BindInChild(folder, "refuse-aborts\nanswer never\n");
    ASSERT_NE(control, nullptr);
    requestWaitMilliseconds = 300;
    abandonWaitMilliseconds = 60000;
    std::thread handler([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        abortRequested.store(1);
    });
    aspi::SRB_ExecSCSICmd srb = TestUnitReadyBlock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExecuteRequest(srb), aspi::SS_PENDING);
    const long waited = MillisecondsSince(start);
    handler.join();
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 1500);
    EXPECT_EQ(control->abortsRefused, 1);
    EXPECT_TRUE(DriveCommandAbandoned());
}

TEST(AbandonedRequest, AbortRequestEndsTheSecondWait) {
    ScratchDir folder;
    EXPECT_EXIT(RunInChild(AbortRequestEndsTheSecondWait, folder.path()), ::testing::ExitedWithCode(0), "");
}

// The layer answers long after the request was given up on: it writes into
// the transport's block and buffer, which are never freed, while the
// caller's block and buffer, freed at once, are never touched (the sanitizer
// build catches a write into freed memory).
void LateAnswerAfterGivingUpLandsInTheTransportsOwnMemory(const std::string& folder) {
    testlayer::Control* control = BindInChild(folder, "refuse-aborts\nanswer status 1 fill 4096 0xAB late 600\n");
    ASSERT_NE(control, nullptr);
    requestWaitMilliseconds = 50;
    abandonWaitMilliseconds = 100;
    auto* buffer = static_cast<std::uint8_t*>(AllocBlock(4096));
    auto* srb = static_cast<aspi::SRB_ExecSCSICmd*>(AllocBlock(sizeof(aspi::SRB_ExecSCSICmd)));
    *srb = TestUnitReadyBlock();
    srb->SRB_BufLen = 4096;
    srb->SRB_BufPointer = buffer;
    EXPECT_EQ(ExecuteRequest(*srb), aspi::SS_PENDING);
    EXPECT_TRUE(DriveCommandAbandoned());
    FreeBlock(buffer);
    FreeBlock(srb);
    UnloadAspiManager();
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(control->lateCompletions, 1);
}

TEST(AbandonedRequest, LateAnswerAfterGivingUpLandsInTheTransportsOwnMemory) {
    ScratchDir folder;
    EXPECT_EXIT(RunInChild(LateAnswerAfterGivingUpLandsInTheTransportsOwnMemory, folder.path()),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
