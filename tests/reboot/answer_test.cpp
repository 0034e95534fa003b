// The question on the terminal and what each answer leads to.
#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <string>

#include "tests/reboot/helper_run.h"

namespace {

// Builds a scratch folder holding an empty run folder for the helper, plus a restart log that lies
// beside that folder rather than inside it.
struct Scene {
    ScratchDir temp;
    fs::path runDir;
    fs::path exe;
    fs::path restartLog;
    // The log sits outside runDir so that the emptiness check in ExpectEnded sees only what the
    // helper left behind.
    Scene() : runDir(temp.File("run")), exe(runDir / "REBOOT.EXE"), restartLog(temp.File("restart.log")) {
        fs::create_directory(runDir);
    }
};

// Every way the helper ends: exit status 1, its file gone, nothing else left
// in its folder; the restart requested once with "reboot", or not at all.
void ExpectEnded(const Scene& scene, const HelperRun& run, bool restarted) {
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(fs::exists(scene.exe));
    EXPECT_TRUE(FolderNames(scene.runDir).empty());
    if (restarted) {
        EXPECT_EQ(ReadFileText(scene.restartLog), "reboot\n");
    } else {
        EXPECT_FALSE(fs::exists(scene.restartLog)) << ReadFileText(scene.restartLog);
    }
}

// Holds one answer case. typeAhead is written to the terminal before the helper starts, keys are
// sent once the prompt shows, and restart is the expected outcome.
struct AnswerCase {
    const char* name;
    std::string typeAhead;
    std::string keys;
    bool restart;
};

class RebootAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(RebootAnswer, DecidesRestartAndRemovesItself) {
    const AnswerCase& c = GetParam();
    Scene scene;
    // Stops the test when the installed image could reach the real restart command.
    ASSERT_TRUE(InstallTestVariant(scene.exe));
    HelperRun run = RunOnTerminal(scene.exe, scene.restartLog, c.typeAhead, Answer(c.keys));
    // Without the prompt, the keys were never sent and the outcome says nothing.
    ASSERT_TRUE(run.sawPrompt) << run.output;
    ExpectEnded(scene, run, c.restart);
}

// Only y or yes, in any letter case and alone on the line, means restart. A leading space, a
// partial or overlong word, or an empty line means No. So does Ctrl-D (0x04): in "y\x04\x04" the
// first Ctrl-D hands over "y" with no line end and the second gives end of file, so the line never
// completes. The type-ahead cases show that input typed before the prompt is thrown away. The case
// names must be valid test names, which is why they use underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RebootAnswer,
                         testing::Values(AnswerCase{"y", "", "y\n", true}, AnswerCase{"Y", "", "Y\n", true},
                                         AnswerCase{"yes", "", "yes\n", true}, AnswerCase{"YeS", "", "YeS\n", true},
                                         AnswerCase{"n", "", "n\n", false}, AnswerCase{"N", "", "N\n", false},
                                         AnswerCase{"no", "", "no\n", false}, AnswerCase{"empty_line", "", "\n", false},
                                         AnswerCase{"leading_space", "", " y\n", false},
                                         AnswerCase{"yy", "", "yy\n", false}, AnswerCase{"ye", "", "ye\n", false},
                                         AnswerCase{"yesss", "", "yesss\n", false},
                                         AnswerCase{"long_line_of_y", "", std::string(300, 'y') + "\n", false},
                                         AnswerCase{"end_of_input", "", "\x04", false},
                                         AnswerCase{"y_then_end_of_input", "", "y\x04\x04", false},
                                         AnswerCase{"type_ahead_y_is_discarded", "y\n", "n\n", false},
                                         AnswerCase{"type_ahead_n_is_discarded", "n\n", "y\n", true}),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(RebootQuestion, ShowsCaptionTextAndPrompt) {
    Scene scene;
    ASSERT_TRUE(InstallTestVariant(scene.exe));
    HelperRun run = RunOnTerminal(scene.exe, scene.restartLog, "", Answer("n\n"));
    ASSERT_TRUE(run.sawPrompt) << run.output;
    // The terminal output has its carriage returns removed, so the question compares with plain \n
    // line ends.
    EXPECT_EQ(run.output.substr(0, kExpectedQuestion.size()), kExpectedQuestion);
    EXPECT_EQ(run.output.substr(kExpectedQuestion.size()), "n\n");  // the echo, nothing else
    ExpectEnded(scene, run, false);
}

TEST(RebootQuestion, NoTerminalMeansNo) {
    Scene scene;
    ASSERT_TRUE(InstallTestVariant(scene.exe));
    // The helper gets /dev/null as input, a file as output, and a new session with no controlling
    // terminal.
    HelperRun run = RunWithoutTerminal(scene.exe, scene.restartLog);
    EXPECT_EQ(run.output, "");  // quiet: the question has nowhere to go
    ExpectEnded(scene, run, false);
}

// The action runs once the prompt has shown. It receives the terminal master by reference and the
// helper's pid.
struct InterruptCase {
    const char* name;
    PromptAction action;
};

class RebootInterrupt : public testing::TestWithParam<InterruptCase> {};

// An interrupted question is a No, and the file is removed all the same.
TEST_P(RebootInterrupt, AnswersNoAndStillRemovesItself) {
    Scene scene;
    ASSERT_TRUE(InstallTestVariant(scene.exe));
    HelperRun run = RunOnTerminal(scene.exe, scene.restartLog, "", GetParam().action);
    ASSERT_TRUE(run.sawPrompt) << run.output;
    ExpectEnded(scene, run, false);
}

// The test fails if the signal cannot be delivered.
void SendSignal(pid_t helper, int signal) { EXPECT_EQ(kill(helper, signal), 0); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RebootInterrupt,
    testing::Values(InterruptCase{"ctrl_c", Answer("\x03")}, InterruptCase{"ctrl_backslash", Answer("\x1c")},
                    InterruptCase{"sigterm", [](int&, pid_t helper) { SendSignal(helper, SIGTERM); }},
                    InterruptCase{"sigterm_then_y",
                                  [](int& master, pid_t helper) {
                                      SendSignal(helper, SIGTERM);
                                      // Waits 50 ms so the signal arrives before the keys, which
                                      // must then count for nothing.
                                      usleep(50000);
                                      // Late keys may find the terminal already closed.
                                      [[maybe_unused]] ssize_t late = write(master, "y\n", 2);
                                  }},
                    InterruptCase{"hang_up",
                                  [](int& master, pid_t) {
                                      // Closing the master hangs up the terminal. Setting it to -1
                                      // tells the caller not to poll or close it again.
                                      close(master);
                                      master = -1;
                                  }}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

}  // namespace
