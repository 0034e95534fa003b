// Runs copies of the reboot helper's test variant (never the shipped helper)
// on a pseudo-terminal or with no terminal at all, and observes what they did.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "tests/support/scratch_files.h"

namespace fs = std::filesystem;

// The question exactly as the terminal shows it, line ends as LF.
extern const std::string kExpectedQuestion;

using testsupport::FolderNames;
using testsupport::FolderTree;
using testsupport::ReadFileText;
using testsupport::ScratchDir;
using testsupport::WriteFileText;

// Copies the test variant to `where` with mode 0755. Refuses (false, with a
// test failure) if the binary could start the real restart command.
bool InstallTestVariant(const fs::path& where);

struct HelperRun {
    bool finished = false;   // the helper, and all it started, ended in time
    bool sawPrompt = false;  // the prompt reached the terminal
    int exitStatus = -1;     // -1 unless it ended through exit
    std::string output;      // what reached the terminal or standard output, CRs dropped
};

// Called once the prompt is on the terminal. May close `master` (then set it
// to -1) to hang the terminal up.
using PromptAction = std::function<void(int& master, pid_t helper)>;
PromptAction Answer(std::string keys);

// Both run the helper in its own folder, as orvex starts it, and the fake
// restart command records its calls in `restartLog`. `typeAhead` reaches the
// terminal before the helper starts.
HelperRun RunOnTerminal(const fs::path& exe, const fs::path& restartLog, std::string_view typeAhead,
                        const PromptAction& onPrompt);
// In a session of its own with no controlling terminal; standard input is
// /dev/null.
HelperRun RunWithoutTerminal(const fs::path& exe, const fs::path& restartLog);
