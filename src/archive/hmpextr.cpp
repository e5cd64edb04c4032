// The extraction walk and selection by name patterns.
//
// The walks keep their own stack rather than recursing, so a catalogue
// nested arbitrarily deep costs heap, never the C++ stack.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "foundation/ordcllct.h"
#include "foundation/pathstr.h"
#include "mac/dospath.h"
#include "mac/maclib.h"
#include "platform/console.h"
#include "platform/dosio.h"
#include "platform/outtree.h"
#include "platform/status.h"

namespace {

// The DOS directory of the folder being extracted (each level adds its DOS
// name and a backslash) and the Mac path of the folder being marked (each
// level adds its name and a colon). Valid only while their walk runs.
std::string extractDir;
std::string matchPath;

bool discardHooked = false;
void discardAtExit() {
    discardHooked = false;
    discardUnfinishedOutput();
}

// Walks the subtree below `top` depth first in catalogue order, testing the
// abort flag before each item. For each child of a folder F: a file goes to
// onFile(F, file); a folder to onFolder(F, folder), which answers whether to
// walk into it, and after its children to onLeave(folder).
template <class OnFile, class OnFolder, class OnLeave>
void walkCatalogue(HmpFolder* top, OnFile onFile, OnFolder onFolder, OnLeave onLeave) {
    struct Level {
        HmpFolder* folder;
        int32_t next; // index of the next child to visit
    };
    std::vector<Level> stack{{top, 0}};
    while (!stack.empty()) {
        HmpFolder* folder = stack.back().folder;
        int32_t at = stack.back().next++;
        HmpFile* child = nullptr;
        if (!userAbort && folder->children && at < folder->children->count())
            child = static_cast<HmpFile*>(folder->children->idAt(at));
        if (!child) {
            stack.pop_back();
            if (!stack.empty()) onLeave(folder);
            continue;
        }
        if (isFolder(child)) {
            HmpFolder* sub = static_cast<HmpFolder*>(child);
            if (onFolder(folder, sub)) stack.push_back({sub, 0});
        } else {
            onFile(folder, child);
        }
    }
}

void dosNameOf(const char* macName, std::string& out) {
    char name[13];
    cvtMacFileToFile(name, macName);
    out = name;
}

// True when `path` names an entry directly inside the directory `dir` (both
// resolved and folded the same way) and no component of it climbs or stays:
// a name that comes out empty, or that folding turns into "." or "..", would
// otherwise put the file on the directory itself or beside it.
bool staysInside(const std::string& path, const std::string& dir) {
    size_t last = path.rfind('\\');
    if (last == std::string::npos) return false;
    std::string name = path.substr(last + 1);
    if (name.empty()) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        if (component == "." || component == "..") return false;
        start = end + 1;
    }
    auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == '\\') s.pop_back();
        return s;
    };
    return trimmed(path.substr(0, last)) == trimmed(dir);
}

} // namespace

void HamperFile::extract(ArchiveSettings* cl, HmpFolder* folder) {
    settings = cl;
    // Everything goes below the directory the user chose, or the current
    // one; nothing that stands below it is followed (platform/outtree.h).
    // The directory named after the archive is one of those below.
    std::string root;
    CreateOutputFileName("", cl->outDir.c_str(), root);
    dosOutSetRoot(cl->outDir.c_str(), root.c_str());
    // A fatal end removes the file being written (the exit functions run
    // once each, so the hook is put back for every run that lost it).
    if (!discardHooked) {
        conAtExit(discardAtExit);
        discardHooked = true;
    }
    if (!cl->patterns.empty()) {
        markNeededFiles(cl, folder);
    } else {
        markTree(folder, 1);
        if (cl->makeDirs && !cl->interactive && cl->outDir.empty() && topCount > 1) {
            // An archive whose name has nothing before its first full stop
            // (".x.hmp") names no directory; a lone backslash would be the root.
            std::string name = programNameOf(shownName.c_str());
            if (!name.empty()) cl->outDir = name + "\\";
        }
    }
    extractAsNeeded(cl, folder);
    dosOutClose();
}

void HamperFile::markTree(HmpFolder* folder, int16_t mark) {
    HmpFolder* top = folder ? folder : root;
    // The count only has to tell one item from several; held at its top, it
    // cannot wrap round to a value that says one item or none.
    auto countTop = [&](HmpFolder* parent) {
        if (parent == root && topCount < INT16_MAX) ++topCount;
    };
    walkCatalogue(
        top,
        [&](HmpFolder* parent, HmpFile* file) {
            countTop(parent);
            file->mark = mark;
        },
        [&](HmpFolder* parent, HmpFolder*) {
            countTop(parent);
            return true;
        },
        [](HmpFolder*) {});
}

void HamperFile::markNeededFiles(ArchiveSettings* cl, HmpFolder* folder) {
    settings = cl;
    HmpFolder* top = folder ? folder : root;
    if (!folder) {
        matchPath.clear();
    } else {
        matchPath += folder->header.fileName;
        matchPath += ':';
    }
    std::vector<size_t> cutBack;
    walkCatalogue(
        top,
        [&](HmpFolder*, HmpFile* file) {
            file->mark = matchFile(matchPath.c_str(), file->header.fileName, cl);
        },
        [&](HmpFolder*, HmpFolder* sub) {
            if (qMarkFolder(matchPath.c_str(), sub->header.fileName, cl)) {
                markTree(sub, 1);
                return false;
            }
            cutBack.push_back(matchPath.size());
            matchPath += sub->header.fileName;
            matchPath += ':';
            return true;
        },
        [&](HmpFolder*) {
            matchPath.resize(cutBack.back());
            cutBack.pop_back();
        });
}

int16_t HamperFile::qMarkFolder(const char* parentPath, const char* name, ArchiveSettings* cl) {
    std::string subject = std::string(parentPath) + name;
    for (const char* pattern : cl->patterns)
        if (matchFolder(subject.c_str(), pattern)) return 1;
    return 0;
}

int16_t HamperFile::matchFile(const char* parentPath, const char* name, ArchiveSettings* cl) {
    std::string subject(parentPath);
    if (!subject.empty() && subject.back() != ':') subject += ':';
    subject += name;
    for (const char* pattern : cl->patterns)
        if (matchFolder(subject.c_str(), pattern)) return 1;
    return 0;
}

int16_t HamperFile::matchFolder(const char* subject, const char* pattern) {
    std::string p;
    cvtSlashes(pattern, p);
    std::string s(subject);
    toUpperAscii(p);
    toUpperAscii(s);
    return matchString(s.c_str(), p.c_str());
}

// Patterns are written with the DOS separator (or "/"); the Mac path joins
// levels with a colon. A doubled backslash stands for a backslash that is
// part of a Mac name.
void HamperFile::cvtSlashes(const char* pattern, std::string& converted) {
    converted.clear();
    for (const char* p = pattern; *p; ++p) {
        if (*p == '\\' && p[1] == '\\') {
            converted += '\\';
            ++p;
        } else if (*p == '\\' || *p == '/') {
            converted += ':';
        } else {
            converted += *p;
        }
    }
}

// No backtracking: a "*" stretches to the last occurrence of the character
// after it, which is taken literally even when it is "?" or "*".
int16_t HamperFile::matchString(const char* s, const char* p) {
    while (*s && *p) {
        if (*p == '*') {
            if (p[1] == '\0') return 1;
            const char* last = strrchr(s, p[1]);
            if (!last) return 0;
            s = last + 1;
            p += 2;
        } else if (*p == '?' || *p == *s) {
            ++s;
            ++p;
        } else {
            return 0;
        }
    }
    return (*s == '\0' && *p == '\0') ? 1 : 0;
}

void HamperFile::extractAsNeeded(ArchiveSettings* cl, HmpFolder* folder) {
    settings = cl;
    HmpFolder* top = folder ? folder : root;
    auto enterDir = [&](HmpFolder* f) {
        // Directories are made with the upper-case name that paths use.
        std::string name;
        dosNameOf(f->header.fileName, name);
        stripToASC(name.data());
        toUpperAscii(name);
        // A folder whose name gives no usable DOS name adds no level of its
        // own: its contents go into the enclosing directory. Otherwise a lone
        // separator would be appended, and at the top of a run without an
        // output directory that names the root of the file system.
        if (name.empty() || name == ".") return;
        extractDir += name;
        extractDir += '\\';
    };
    auto makeDir = [&](HmpFolder* f) {
        if (!settings->makeDirs) return;
        // Each level is made once, from its parent (the output tree keeps the
        // levels last walked open), so depth costs no walk from the root.
        std::string resolved;
        CreateOutputFileName("", extractDir.c_str(), resolved);
        if (dosOutMakeDirs(resolved.c_str()) != 0 && !extractDir.empty())
            conPrintf("\tHamperFile::extractAsNeeded() Warning! Unable to DOSMakeDirs(\"%s\");\n",
                      extractDir.c_str());
        if (f->children && f->children->count() == 0) {
            std::string dir = extractDir;
            for (char& c : dir)
                if (c == '/') c = '\\';
            PathString absolute(dir.c_str());
            absolute.expand();
            std::string shown = absolute.gets();
            if (!shown.empty()) shown.pop_back();
            toUpperAscii(shown);
            conPrintf("Dehampering Folder \"%s\" to Directory %s\n", f->header.fileName,
                      shown.c_str());
        }
    };
    auto extractFile = [&](HmpFile* file) {
        setStatus(4);
        std::string dosName, path, dir;
        dosNameOf(file->header.fileName, dosName);
        CreateOutputFileName(dosName.c_str(), extractDir.c_str(), path);
        setFileExt(&file->header, path);
        if (file->mark) {
            CreateOutputFileName("", extractDir.c_str(), dir);
            if (!staysInside(path, dir)) {
                conPrintf("The name \"%s\" gives no usable DOS name, file skipped.\n",
                          file->header.fileName);
                return;
            }
        }
        if (!qDecompress(file, path)) return;
        // A file written and checked is placed with its date; one that
        // failed was never placed under its name, so nothing is deleted.
        decompress(file, path.c_str());
        setStatus(0x8004);
    };

    if (!folder)
        extractDir = cl->outDir;
    else
        enterDir(folder);
    makeDir(top);
    std::vector<size_t> cutBack;
    walkCatalogue(
        top, [&](HmpFolder*, HmpFile* file) { extractFile(file); },
        [&](HmpFolder*, HmpFolder* sub) {
            cutBack.push_back(extractDir.size());
            enterDir(sub);
            makeDir(sub);
            return true;
        },
        [&](HmpFolder*) {
            extractDir.resize(cutBack.back());
            cutBack.pop_back();
        });
}
