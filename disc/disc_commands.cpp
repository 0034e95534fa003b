/*
 * Binds the shared command table to the SCSI layer's MMC commands, status text and transfer
 * buffer.
 */
#include "disc/disc_commands.h"

#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"

DiscCommands discCommands{ReadTocCommand,    ReadHeader,     ReadCdAnyRaw,   ReadCdSubchannelOnly,
                          AspiStatusMessage, TransferBuffer, ReadSectors2048};
