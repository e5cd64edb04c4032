#include "driver/cmdline.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/class.h"
#include "foundation/error.h"
#include "platform/console.h"

namespace {

// In texts the user typed, the forward slash separates levels like the
// backslash.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

char* copyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// An archive name has an extension when, searching back from its end, a full
// stop comes before any separator or colon, is not the first character, and
// does not follow another full stop.
bool hasExtension(const char* name) {
    for (size_t i = std::strlen(name); i-- > 0;) {
        char c = name[i];
        if (isSeparator(c) || c == ':') return false;
        if (c == '.') return i > 0 && name[i - 1] != '.';
    }
    return false;
}

// outDir for -oDIR: the text with a separator appended unless it ends in one.
std::string withTrailingSeparator(const char* text) {
    std::string dir = text;
    if (dir.empty() || !isSeparator(dir.back())) dir.push_back('\\');
    return dir;
}

// The parser's memory between calls of doOpt: a bare -o makes the next
// argument the output directory.
int16_t expectOutDir = 0;

} // namespace

// The file-name part of a command (after its last separator or colon), cut
// at its first full stop.
DEFINE_CLASS(CmdLine, Object)

int CmdLine::copyFrom(Object* source) {
    if (!source || !source->iam() || !source->iam()->isa(CmdLineCls)) return 0;
    const CmdLine& other = *static_cast<CmdLine*>(source);
    textCRLF = other.textCRLF;
    makeDirs = other.makeDirs;
    interactive = other.interactive;
    macBinary = other.macBinary;
    newerOnly = other.newerOnly;
    pText = other.pText;
    replace = other.replace;
    argVector = other.argVector;
    argCount = other.argCount;
    std::free(archiveName);
    archiveName =
        other.archiveName ? copyText(other.archiveName, std::strlen(other.archiveName)) : nullptr;
    patternCount = other.patternCount;
    patterns = other.patterns;
    outDir = other.outDir;
    std::free(progName);
    progName = other.progName ? copyText(other.progName, std::strlen(other.progName)) : nullptr;
    mode = other.mode;
    return 1;
}

CmdLine::CmdLine(int16_t count, char** vector) : argVector(vector), argCount(count) {
    init();
    parse();
}

CmdLine::CmdLine() { progName = nullptr; }

CmdLine::~CmdLine() {
    std::free(progName);
    std::free(archiveName);
}

void CmdLine::init() {
    textCRLF = 0;
    makeDirs = 1;
    interactive = 0;
    macBinary = 0;
    newerOnly = 0;
    pText = nullptr;
    replace = 0;
    std::free(archiveName);
    archiveName = nullptr;
    patternCount = 0;
    patterns.clear();
    outDir.clear();
    std::free(progName);
    progName = nullptr;
    mode = modeNone;
}

void CmdLine::parse() {
    expectOutDir = 0;
    if (argCount > 0 && argVector[0] && argVector[0][0]) {
        std::string name = programNameOf(argVector[0]);
        progName = copyText(name.c_str(), name.size());
    }
    if (argCount <= 1) {
        std::free(archiveName);
        archiveName = nullptr;
        textCRLF = 0;
        mode = modeHelp;
        return;
    }
    for (int i = 1; i < argCount; ++i) {
        const char* arg = argVector[i];
        if (arg[0] == '-') {
            if (doOpt(arg + 1, static_cast<int16_t>(std::strlen(arg + 1))) && i + 1 < argCount) {
                ++i;
                doOpt(argVector[i], static_cast<int16_t>(std::strlen(argVector[i])));
            }
        } else if (!archiveName) {
            size_t length = std::strlen(arg);
            bool addSuffix = !hasExtension(arg);
            archiveName = static_cast<char*>(std::malloc(length + (addSuffix ? 5 : 1)));
            if (!archiveName) errTrap->Fatal(etMemory, 3, "Cmd Line", 181);
            std::memcpy(archiveName, arg, length + 1);
            if (addSuffix) std::strcat(archiveName, ".hmp");
            if (mode == modeHelp || mode == modeNone) mode = modeExtract;
        } else {
            patterns.push_back(arg);
            ++patternCount;
        }
    }
}

int16_t CmdLine::doOpt(const char* text, int16_t length) {
    if (expectOutDir) {
        // An empty directory argument means the current directory, not the
        // root that a lone appended separator would name. Any other name gets
        // its separator, one-character names too: without it the directory's
        // name would be glued onto every output name ("-o X" writing XNAME
        // into the current directory).
        outDir.assign(text, static_cast<size_t>(length));
        if (length > 0 && !isSeparator(outDir.back())) outDir.push_back('\\');
        expectOutDir = 0;
        return 0;
    }
    char first = text[0];
    switch (std::tolower(static_cast<unsigned char>(first))) {
    case 'c':
        textCRLF = 1;
        mode = modeExtract;
        break;
    case 'd':
        makeDirs = 0;
        mode = modeExtract;
        break;
    case 'h':
    case '?':
        mode = modeHelp;
        break;
    case 'i':
        interactive = 1;
        mode = modeExtract;
        break;
    case 'l':
        if (length == 1 || text[1] == '\0')
            mode = modeList;
        else if (text[1] == 'v' || text[1] == 'V')
            mode = modeVerboseList;
        break;
    case 'm':
        if (text[1] == 'b' || text[1] == 'B') macBinary = 1;
        mode = modeExtract;
        break;
    case 'n':
        newerOnly = 1;
        mode = modeExtract;
        break;
    case 'p':
        pText = text + 1;
        break;
    case 'r':
        replace = 1;
        mode = modeExtract;
        break;
    case 't':
        mode = modeTest;
        break;
    case 'o':
        if (text[1] != '\0')
            outDir = withTrailingSeparator(text + 1);
        else
            expectOutDir = 1;
        mode = modeExtract;
        break;
    default:
        // A lone "-" has no letter to show; print none rather than a NUL byte.
        if (first)
            conPrintf("\nUnknown option \"-%c\" was used. %s could not continue.", first,
                      progName ? progName : "");
        else
            conPrintf("\nUnknown option \"-\" was used. %s could not continue.",
                      progName ? progName : "");
        programExit(1);
    }
    return expectOutDir;
}

void CmdLine::displayHelp() {
    conPrintf("%s (tm) version %s  Freeware utility that decompresses Hamper archives\n"
              "Free to copy and to pass on, unchanged and free of charge.\n"
              "Extracts archives of format versions 1 and 2 with every compression method.\n"
              "\n"
              "Usage: %s [options] [archivename[.hmp]]\n"
              "Options:\n"
              "{none}   = display help\n"
              "-c[rlf]  = do CR -> CR LF translation on Mac text files\n"
              "-d       = don't create directories\n"
              "-h OR -? = display help\n"
              "-i       = interactive. Prompt to Dehamper each archived item\n"
              "-l       = list archive contents\n"
              "-lv      = verbose (more detailed) listing\n"
              "-mb      = Dehamper each file into MacBinary format\n"
              "-n       = Dehamper files from archive that are newer than existing files\n"
              "           Any files in the archive that are not on disk will also be Dehampered\n"
              "-o<dir>  = output, Dehamper to this directory\n"
              "-r       = replace existing files/directories without asking\n"
              "-t       = test the integrity of the archive\n"
              "\n"
              "This program comes with no warranty of any kind.",
              progName ? progName : "", "1.1  ", progName ? progName : "");
}
