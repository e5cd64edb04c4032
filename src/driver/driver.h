// The program driver: start-up, dispatch to one operation, the end of the run.
#pragma once

class CmdLine;

// The parsed command line of the run, set as soon as parsing returns.
extern CmdLine* userCmdLine;

// The whole program: start-up, one operation, the end. Does not return.
[[noreturn]] void dehamperMain(int argc, char** argv);

// The Ctrl-C handler: stores 1 into userAbort and nothing else.
void controlCHandler();

// Opens the archive and runs the extraction.
void doDecompress(CmdLine* cmdLine);
