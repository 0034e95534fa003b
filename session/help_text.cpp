/*
 * Prints the usage text as four fixed pieces, each handed to ConsolePrint as the single argument
 * of a "%s" format. MorePause is called after the first piece and not between the other three, and
 * the order of the pieces is the order on screen.
 */
#include "frame/console.h"
#include "session/options.h"

namespace {

// The pieces are not cut only where one option ends and the next begins: the /MBR= entry starts at
// the end of the second piece and its allowed-values line opens the third. Keep that in mind
// before reordering or merging pieces, and keep any new option line's piece within what one print
// holds.
constexpr const char* kHelpPieces[] = {
    "Usage: ORVEX [/1|/2.../8] [\"/NAME=xxx\"] [/SPEED=n|max]\r\n"
    "Example: ORVEX /1 \"/name=Dracula X (J)\" /speed=max\r\n"
    "\r\n"
    "Parameters:\r\n"
    "\r\n"
    "/1-8         - ID of CD-ROM drive to rip from\r\n"
    "/NAME=xxxx   - Alternative base filename for unknown CDs (Use quotes if spaced)\r\n"
    "/SPEED=n|max - Reading speed (default is 4x)\r\n"
    "/TRACK=n     - Only rip a specified data/audio track (1-99)\r\n"
    "/TOC         - Only save the TOC file\r\n"
    "/RAW         - Enable reading of raw (2352 byte) data sectors (default is 2048)\r\n"
    "/DEVICES     - Only display a list of installed CD-ROM devices\r\n"
    "/MP3         - Only rip audio tracks to MP3 (intended for music discs)\r\n"
    "/APE         - Rip an ISO/APE/CUE image for lossless 1:1 backup purposes\r\n"
    "/APELEVEL=xx - Adjust the APE compression level (default is normal)\r\n"
    "               Allowed: fast, normal, high, extrahigh, insane\r\n",

    "/PCEP        - Rip an ISO/MP3/TOC image for use with PCEP emulator on Sony PSP\r\n"
    "/HUGOX       - Rip an ISO/MP3/CUE image for use with HUGO-X emulator on X-BOX\r\n"
    "/RS=n        - Adjust the MP3 resampling rate (default is 44100 Hz)\r\n"
    "               Allowed: 8000,11025,12000,16000,22050,24000,32000,44100,48000\r\n"
    "/BR=n        - Adjust the MP3 [mininum with VBR] bitrate (default is 128 kbps)\r\n"
    "               Allowed: 32,48,64,80,96,112,128,160,192,224,256,320\r\n"
    "/MBR=n       - Adjust the maximum MP3 bitrate (default is encoder's choice)\r\n"
    "               Note: This will enable MP3 VBR mode with default quality rate\r\n",

    "               Allowed: 32,48,64,80,96,112,128,160,192,224,256,320\r\n"
    "/VBR=n       - This will enable MP3 VBR mode and set its quality rate (0-9)\r\n"
    "/READRETRY=n - # of times a drive will try its read-recovery algorithm (5-255)\r\n"
    "/SYSTEMASPI  - Use your system ASPI (WNASPI32.DLL) if available. Try this if\r\n"
    "               ORVEX's own ASPI included layer is unstable\r\n"
    "/FORCERIP    - Allow ripping despite lacking a drive that is capable of reading\r\n"
    "               CD-DA accurately. Using this option indicates your drive is very\r\n"
    "               old and ought to be replaced to ensure a higher quality rip\r\n"
    "/IMAGE=xxxx  - Rip from a disc image (cue sheet) instead of a drive\r\n",

    // A piece of its own: one print holds at most the console's format buffer.
    "/BIN         - Rip a BIN/CUE image in the preservation layout\r\n"
    "               (raw 2352-byte tracks with their gaps, as redump.org names them)\r\n"
    "/OFFSET=n    - Correct the drive's read offset by n samples (-2940 to 2940)\r\n"
    "/DAT=xxxx    - Verify the rip against a DAT file (Logiqx XML or clrmamepro)\r\n"
    "/RETRIES=n   - Re-read a failing sector up to n times (0-99, default is 5)\r\n"
    "/VERIFY      - Read every audio track twice and compare (test and copy)\r\n",
};

}  // namespace

// Reached from ParseOptionsWith when a non-prefix argument begins with /? or -?; the parser then
// returns HelpShown without reading any further arguments.
void PrintHelpText() {
    // The pieces go out as texts, never as formats: "%" in them must print as is.
    ConsolePrint("%s", kHelpPieces[0]);
    // The only pause, between the first piece (drive, name, speed, track and archive options) and
    // the three pieces after it, which print without a stop.
    MorePause();
    ConsolePrint("%s", kHelpPieces[1]);
    ConsolePrint("%s", kHelpPieces[2]);
    ConsolePrint("%s", kHelpPieces[3]);
}
