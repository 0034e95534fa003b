#include "disc/disc_commands.h"

DiscCommands discCommands{};
