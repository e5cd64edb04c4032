// The command line: the run's mode, the archive name, the name patterns, the
// output directory and the option flags. Parsed once, in construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object.h"

enum {
    modeList = 0,
    modeVerboseList = 1,
    modeExtract = 2,
    modeHelp = 3,
    modeTest = 4,
    modeNone = 5,
};

// The file-name part of a command (the text after its last backslash, slash or
// colon), cut at its first full stop: "./build/dehamper" gives "dehamper".
std::string programNameOf(const char* command);

class CmdLine : public Object {
public:
    CmdLine(int16_t count, char** vector);
    CmdLine();
    ~CmdLine();
    CmdLine(const CmdLine&) = delete;
    CmdLine& operator=(const CmdLine&) = delete;

    Class* iam() override;
    // A member-wise copy: the growable members cannot be copied byte by byte.
    int copyFrom(Object* source) override;

    void init();
    void parse();
    // The option text without its leading "-". Answers expectOutDir.
    int16_t doOpt(const char* text, int16_t length);
    void displayHelp();

    int16_t textCRLF = 0;
    int16_t makeDirs = 1;
    int16_t interactive = 0;
    int16_t macBinary = 0;
    int16_t newerOnly = 0;
    const char* pText = nullptr;
    int16_t replace = 0;
    char** argVector = nullptr;
    int16_t argCount = 0;
    char* archiveName = nullptr; // owned
    int16_t patternCount = 0;
    // Paths and patterns grow as needed: no DOS length limit applies here.
    std::vector<const char*> patterns;
    std::string outDir;
    char* progName = nullptr; // owned
    int16_t mode = modeNone;
};
DECLARE_CLASS(CmdLine);
