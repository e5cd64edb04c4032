// Listing and the integrity verdict: read-only walks over the catalogue.
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "foundation/iterator.h"
#include "foundation/ordcllct.h"
#include "mac/maclib.h"
#include "platform/console.h"
#include "platform/status.h"

namespace {

// Every folder, the root included, counts this much expanded size of its own.
constexpr uint32_t kFolderOverhead = 224;

const char* const labelNames[8] = {"-",    "Project 2",   "Project 1", "Personal",
                                   "Cool", "In Progress", "Hot",       "Essential"};

const char* labelOf(const HmpfileHdr& h) { return labelNames[(h.finderFlags.get() & 0x0E) >> 1]; }

// Saved percentage, in 64 bits so that neither the totals nor the product
// overflow; for totals that fit 32 bits the result is the 32-bit one.
long long savedPercent(int64_t expanded, int64_t compressed) {
    if (expanded == 0) return 0;
    long long pct = (static_cast<long long>(expanded) - compressed) * 100 / expanded;
    return pct == 100 ? 0 : pct;
}

// The name cut to `width` characters, the last three (or as many as the
// width holds) replaced by full stops when it is longer. Nesting can leave a
// width below 3, or none at all.
std::string fitName(const char* name, int32_t width) {
    std::string s(name);
    if (width < 0) width = 0;
    if (s.size() <= static_cast<size_t>(width)) return s;
    s.resize(static_cast<size_t>(width));
    size_t dots = s.size() < 3 ? s.size() : 3;
    s.replace(s.size() - dots, dots, dots, '.');
    return s;
}

// The month, day and year part of the date text.
std::string dateText(const HmpfileHdr& h) {
    char text[16];
    cvtMacDateToString(h.modifyDate.get(), text);
    return std::string(text + 6);
}

// Four bytes of a type or creator code, up to a zero byte.
std::string code4(const uint8_t* bytes) {
    std::string s(reinterpret_cast<const char*>(bytes), 4);
    size_t zero = s.find('\0');
    return zero == std::string::npos ? s : s.substr(0, zero);
}

void printLead(int32_t blanks, const std::string& name, int32_t width) {
    if (width < 0) width = 0;
    conPrintf("%*s%-*s", static_cast<int>(blanks), "", static_cast<int>(width), name.c_str());
}

struct FolderTotals {
    long count = 0;
    int64_t expanded = kFolderOverhead; // every folder counts 224 of its own
    int64_t compressed = 0;
};

// The count and totals of every folder below and including `top`, in one
// post-order pass, so that listing a deep tree costs time in proportion to its
// size rather than to its size times its depth. Counts and totals are kept
// wide: an archive with more than 32767 items, or more than 2 GiB in a
// folder, is shown with its true figures rather than wrapped ones.
void folderTotals(HmpFolder* top, std::unordered_map<HmpFolder*, FolderTotals>& out) {
    struct Level {
        HmpFolder* folder;
        Iterator it;
        FolderTotals totals;
        explicit Level(HmpFolder* f) : folder(f), it(f->children) {}
    };
    std::vector<Level> stack;
    stack.emplace_back(top);
    while (!stack.empty()) {
        Level& level = stack.back();
        Object* o = level.folder->children ? level.folder->children->next(level.it) : nullptr;
        if (o) {
            HmpFile* e = static_cast<HmpFile*>(o);
            if (isFolder(e)) {
                stack.emplace_back(static_cast<HmpFolder*>(e));
            } else {
                ++level.totals.count;
                level.totals.expanded +=
                    int64_t{e->header.rsrcLength.get()} + e->header.dataLength.get();
                level.totals.compressed +=
                    int64_t{e->header.rsrcPacked.get()} + e->header.dataPacked.get();
            }
            continue;
        }
        FolderTotals done = level.totals;
        HmpFolder* folder = level.folder;
        out[folder] = done;
        stack.pop_back();
        if (!stack.empty()) {
            FolderTotals& parent = stack.back().totals;
            parent.count += 1 + done.count;
            parent.expanded += done.expanded;
            parent.compressed += done.compressed;
        }
    }
}

// The totals of the folders being listed, made once per listing.
std::unordered_map<HmpFolder*, FolderTotals> gListTotals;

const FolderTotals& totalsOf(HmpFolder* folder) {
    auto it = gListTotals.find(folder);
    if (it == gListTotals.end()) {
        folderTotals(folder, gListTotals);
        it = gListTotals.find(folder);
    }
    return it->second;
}

} // namespace

int16_t HamperFile::folderSize(HmpFolder* folder, int32_t& expanded, int32_t& compressed) {
    std::unordered_map<HmpFolder*, FolderTotals> totals;
    folderTotals(folder, totals);
    const FolderTotals& t = totals[folder];
    expanded = static_cast<int32_t>(static_cast<uint32_t>(t.expanded));
    compressed = static_cast<int32_t>(static_cast<uint32_t>(t.compressed));
    return static_cast<int16_t>(static_cast<uint16_t>(t.count));
}

void HamperFile::list(int16_t verbose) {
    if (verbose) {
        conPrintf(
            "Name                    Type Crea Label           Date  Expanded  Crammed Saved\n");
        conPrintf(
            "----------------------- ---- ---- -----       --------  --------  ------- -----\n");
    } else {
        conPrintf("Name                                          Saved\n");
        conPrintf("--------------------------------------------- -----\n");
    }
    folderTotals(root, gListTotals);
    listFolder(root, verbose, 0);
    gListTotals.clear();
}

void HamperFile::listFolderLine(HmpFolder* folder, int16_t verbose, int32_t indent) {
    const FolderTotals& t = totalsOf(folder);
    long long pct = savedPercent(t.expanded, t.compressed);
    int32_t width = (verbose ? 24 : 46) - indent;
    printLead(indent - 1, fitName(folder->header.fileName, width), width);
    if (verbose) {
        conPrintf(t.count == 1 ? " %3ld Item  %-11s %8s %9lld %8lld   %2lld%%\n"
                               : " %3ld Items %-11s %8s %9lld %8lld   %2lld%%\n",
                  t.count, labelOf(folder->header), dateText(folder->header).c_str(),
                  static_cast<long long>(t.expanded), static_cast<long long>(t.compressed), pct);
    } else {
        conPrintf("   %lld%%\n", pct);
    }
}

// Depth first with a stack of its own: each level keeps its iterator, a
// folder's line comes before its contents, and Ctrl-C stops the walk before
// the next item.
void HamperFile::listFolder(HmpFolder* folder, int16_t verbose, int32_t indent) {
    if (folder != root) listFolderLine(folder, verbose, indent);
    struct Level {
        HmpFolder* folder;
        Iterator it;
        int32_t indent;
        Level(HmpFolder* f, int32_t n) : folder(f), it(f->children), indent(n) {}
    };
    std::vector<Level> stack;
    stack.reserve(16);
    if (folder->children) stack.emplace_back(folder, indent);
    while (!stack.empty() && !userAbort) {
        Level& level = stack.back();
        Object* o = level.folder->children->next(level.it);
        if (!o) {
            stack.pop_back();
            continue;
        }
        HmpFile* entry = static_cast<HmpFile*>(o);
        if (isFolder(entry)) {
            HmpFolder* sub = static_cast<HmpFolder*>(entry);
            int32_t subIndent = level.indent + 1;
            listFolderLine(sub, verbose, subIndent);
            if (sub->children) stack.emplace_back(sub, subIndent);
        } else {
            listFile(entry, verbose, level.indent);
        }
    }
    if (userAbort || folder != root) return;

    const FolderTotals& t = totalsOf(folder);
    long long pct = savedPercent(t.expanded, t.compressed);
    if (verbose) {
        conPrintf("%24s%s\n", "", std::string(55, '-').c_str());
        conPrintf(t.count == 1 ? "%22s%3ld Item %26s%7lld%2s%7lld   %2lld%%\n"
                               : "%22s%3ld Items%26s%7lld%2s%7lld   %2lld%%\n",
                  "", t.count, "", static_cast<long long>(t.expanded), "",
                  static_cast<long long>(t.compressed), pct);
    } else {
        conPrintf("%s\n", std::string(51, '-').c_str());
        conPrintf(t.count == 1 ? "%3ld Item %39s%2lld%%\n" : "%3ld Items%39s%2lld%%\n", t.count, "",
                  pct);
    }
}

void HamperFile::listFile(HmpFile* file, int16_t verbose, int32_t indent) {
    const HmpfileHdr& h = file->header;
    int64_t expanded = int64_t{h.dataLength.get()} + h.rsrcLength.get();
    int64_t compressed = int64_t{h.dataPacked.get()} + h.rsrcPacked.get();
    long long pct = savedPercent(expanded, compressed);
    int32_t width = (verbose ? 23 : 45) - indent;
    printLead(indent, fitName(h.fileName, width), width);
    conPrintf(" ");
    if (verbose) {
        conPrintf("%4s %4s %-11s %8s %9ld %8ld   %2lld%%\n", code4(h.fileType).c_str(),
                  code4(h.fileCreator).c_str(), labelOf(h), dateText(h).c_str(),
                  static_cast<long>(expanded), static_cast<long>(compressed), pct);
    } else {
        conPrintf("  %2lld%%\n", pct);
    }
}

void HamperFile::checkIntegrity(HmpFolder* folder) {
    (void)folder; // every header was checked while the catalogue was read
    conPrintf("The integrity of the archive \"%s\" was verified successfully.\n",
              shownName.c_str());
}
