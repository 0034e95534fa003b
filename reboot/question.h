// The yes/no question that offers the restart, asked on the controlling terminal.
#pragma once

#include <string_view>

inline constexpr std::string_view kRebootCaption = "ORVEX";
inline constexpr std::string_view kRebootText =
    "ORVEX has installed the necessary virtual device driver for the ASPI\n"
    "layer to function. However, you MUST reboot for it to be loaded! Will\n"
    "you reboot now? Choose 'Yes' to reboot now. Choose 'No' to reboot later,\n"
    "but if you do, please do not run ORVEX until you do reboot your PC!";
// Stands for the Yes and No buttons; the capital N shows that No is the default.
inline constexpr std::string_view kRebootPrompt = "[y/N] ";

// Shows caption, text and prompt on /dev/tty and reads one line. Only "y" or
// "yes" in any case (with its line end dropped) is a yes. No terminal, end of
// input, a read error, a line too long to be an answer and an interrupt
// (SIGINT, SIGQUIT, SIGHUP, SIGTERM) all answer No. Those four signals stay
// held back after the return, so the rest of the run (the self-removal) is
// never cut short; they are discarded when the program ends.
bool AskRebootQuestion();
