// The command line: the run's mode, the archive name, the name patterns, the
// output directory and the option flags. Parsed once, in construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/settings.h"
#include "foundation/object.h"
#include "mac/dospath.h"

enum {
    modeList = 0,
    modeVerboseList = 1,
    modeExtract = 2,
    modeHelp = 3,
    modeTest = 4,
    modeNone = 5,
};

// The command line is the DOS program's archive settings, and more.
class CmdLine : public Object, public ArchiveSettings {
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

    const char* pText = nullptr;
    char** argVector = nullptr;
    int16_t argCount = 0;
    char* archiveName = nullptr; // owned
    int16_t patternCount = 0;
    char* progName = nullptr; // owned
    int16_t mode = modeNone;
};
DECLARE_CLASS(CmdLine);
