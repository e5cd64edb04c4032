/*
 * Takes one run from start to exit: sets up error reporting and signal handling, parses the
 * arguments, then prints help, lists, tests or extracts. The error trap must exist before parsing,
 * which reports a memory shortage through it. Ctrl-C only sets userAbort, so an interrupted
 * operation still comes back to the closing message.
 */
#include "driver/driver.h"

#include <new>
#include <string>

#include "archive/hmpfile.h"
#include "driver/cmdline.h"
#include "foundation/error.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/signals.h"
#include "platform/status.h"

CmdLine* userCmdLine = nullptr;

void controlCHandler() { userAbort = 1; }

void doDecompress(CmdLine* cmdLine) {
    HamperFile* archive = new (std::nothrow) HamperFile(cmdLine->archiveName, cmdLine->progName);
    // Tested ahead of the null check, so Ctrl-C while the archive opens leads to the abort
    // message, not a memory error.
    if (userAbort) return;
    if (!archive) errTrap->Fatal(etMemory, 3, "Main", 149);
    archive->extract(cmdLine, nullptr);
    delete archive;
}

void dehamperMain(int argc, char** argv) {
    const char* command = argc > 0 && argv[0] ? argv[0] : "";
    setStatus(1);
    std::string progName = programNameOf(command);
    errTrap = new ErrorTrap(progName.c_str());

    // From here on every way out restores the previous Ctrl-C handling.
    catchCtrlC(controlCHandler);
    conAtExit(restoreCtrlC);
    // SIGTERM and SIGHUP end the run at once, removing the file being
    // written; a write past the file size limit fails like any other.
    catchTerminations();
    conAtExit(restoreTerminations);

    // CmdLine counts in 16 bits: 40000 arguments would wrap to -25536 and be taken for an empty
    // command line.
    int16_t count = static_cast<int16_t>(argc > 0x7FFF ? 0x7FFF : argc);
    CmdLine* cmdLine = new CmdLine(count, argv);
    userCmdLine = cmdLine;

    switch (cmdLine->mode) {
    // Reached when the options chose no mode, as with a lone -pX, which only sets pText.
    // programExit does not return, so no case runs into the next.
    case modeNone:
        programExit(0);
    case modeHelp:
        cmdLine->displayHelp();
        programExit(0);
    default:
        break;
    }
    if (!cmdLine->archiveName) {
        conPrintf("A Hamper archive was not specified. Dehamper could not continue.\n");
        programExit(0);
    }
    if (cmdLine->mode == modeList || cmdLine->mode == modeVerboseList ||
        cmdLine->mode == modeTest) {
        HamperFile* archive =
            new (std::nothrow) HamperFile(cmdLine->archiveName, cmdLine->progName);
        if (!userAbort) {
            if (!archive) errTrap->Fatal(etMemory, 3);
            if (cmdLine->mode == modeTest)
                archive->checkIntegrity(nullptr);
            else
                archive->list(cmdLine->mode == modeVerboseList ? 1 : 0);
            delete archive;
        }
    } else if (cmdLine->mode == modeExtract) {
        doDecompress(cmdLine);
    }

    restoreCtrlC();
    if (userAbort) conPrintf("\n^C - operation aborted\n");
    setStatus(0x8001);
    programExit(0);
}
