// The reboot helper: offers to restart the machine after the ASPI layer's
// driver was installed, then removes its own file. It takes no arguments.
#include "reboot/question.h"
#include "reboot/remove_self.h"
#include "reboot/restart.h"

int main() {
    if (AskRebootQuestion()) RequestRestart();
    return RemoveSelf();
}
