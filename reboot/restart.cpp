#include "reboot/restart.h"

#include <spawn.h>
#include <sys/types.h>
#include <array>
#include <csignal>

#ifndef ORVEX_RESTART_PROGRAM
#error "ORVEX_RESTART_PROGRAM must name the restart command's full path"
#endif

extern char** environ;

void RequestRestart() {
    static char program[] = ORVEX_RESTART_PROGRAM;
    static char verb[] = "reboot";
    char* const arguments[] = {program, verb, nullptr};

    // The question holds the interrupt signals back; the command must not
    // inherit that, nor handlers this program may have set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : std::array{SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A session of its own: this program ends at once, and when it led the
    // terminal's session its end would hang up everything left in its
    // foreground group, the restart command included.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t child = 0;
    posix_spawn(&child, program, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
}
