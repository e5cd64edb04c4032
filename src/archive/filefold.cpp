#include "archive/filefold.h"

#include <climits>
#include <new>
#include <unordered_set>
#include <vector>

#include "archive/hmpfile.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/iterator.h"
#include "foundation/ordcllct.h"
#include "mac/maclib.h"
#include "platform/console.h"

DEFINE_CLASS(HmpFile, Object)
DEFINE_CLASS(HmpFolder, HmpFile)

namespace {

constexpr uint32_t kHeaderSize = sizeof(HmpfileHdr);
constexpr uint32_t kArchiveHeaderSize = sizeof(ArchiveHdr);
constexpr int kChildCapacity = 20;

[[noreturn]] void readError(File* archive) { errTrap->Fatal(errMsgs[etRead], archive->nameOf()); }
[[noreturn]] void outOfMemory() { errTrap->Fatal(errMsgs[etMemory]); }

// A position the archive File can be moved to; larger ones lie beyond any
// file it can hold (and would otherwise be taken as 0).
bool reachable(uint32_t position) { return position <= static_cast<uint32_t>(INT32_MAX); }

} // namespace

HmpFile::HmpFile() = default;
HmpFile::~HmpFile() = default;

HmpFile::HmpFile(File* archive) {
    headerPos = static_cast<uint32_t>(archive->at());
    mark = 0;
    if (archive->read(&header, kHeaderSize) != static_cast<int32_t>(kHeaderSize))
        readError(archive);
    headerCRCSum = 0;
    calcCRC16(header.bytes(), kHeaderSize - 2, &headerCRCSum);
    if (headerCRCSum != header.headerCRC.get()) {
        const char* name = archive->iam()->isa(HamperFileCls)
                               ? static_cast<HamperFile*>(archive)->shownName.c_str()
                               : archive->nameOf();
        conPrintf("\nThe integrity of the archive \"%s\" could not be verified.", name);
        conPrintf("\nDehamper what you can and use the file with caution.");
        programExit(1);
    }
    cvtPascalToC(header.fileName);
}

int HmpFile::isEqual(Object* other) {
    if (!other || !other->iam()->isa(HmpFileCls)) return 0;
    return static_cast<HmpFile*>(other)->headerPos == headerPos ? 1 : 0;
}

int HmpFile::compare(Object* other) {
    if (!other || !other->iam()->isa(HmpFileCls)) return 0;
    uint32_t theirs = static_cast<HmpFile*>(other)->headerPos;
    return headerPos < theirs ? -1 : headerPos > theirs ? 1 : 0;
}

bool isFolder(HmpFile* entry) { return entry->iam()->isa(HmpFolderCls); }

HmpFolder::HmpFolder() = default;

HmpFolder::HmpFolder(File* archive, HmpFolder* parent, HeaderOnly)
    : HmpFile(archive), parent(parent) {
    children = new (std::nothrow) OrdCollect(kChildCapacity);
    if (!children) outOfMemory();
}

HmpFolder::HmpFolder(File* archive, HmpFolder* parent) : HmpFolder(archive, parent, HeaderOnly{}) {
    // An embedding program gets the program's end as an exception; what was
    // read by then must not be lost with it.
    try {
        readEntries(archive);
    } catch (...) {
        freeChildren();
        throw;
    }
}

HmpFolder::~HmpFolder() { freeChildren(); }

void HmpFolder::freeChildren() {
    // Each folder's collection is taken over before the folder goes, so the
    // tree comes down with this loop's own stack however deep it nests.
    std::vector<OrdCollect*> pending;
    if (children) pending.push_back(children);
    children = nullptr;
    while (!pending.empty()) {
        OrdCollect* list = pending.back();
        pending.pop_back();
        Iterator it(list);
        while (Object* o = list->next(it)) {
            HmpFile* entry = static_cast<HmpFile*>(o);
            if (isFolder(entry)) {
                HmpFolder* folder = static_cast<HmpFolder*>(entry);
                if (folder->children) pending.push_back(folder->children);
                folder->children = nullptr;
            }
            entry->free();
        }
        list->free();
    }
}

int16_t HmpFolder::readType(File* archive, HmpfileHdr& scratch, uint32_t& position) {
    int32_t p = archive->at();
    position = static_cast<uint32_t>(p);
    int32_t n = archive->read(&scratch, kHeaderSize);
    archive->at(p);
    if (n != static_cast<int32_t>(kHeaderSize)) return entryNone;
    if (isFolderStart(scratch.dataMethod)) return entryFolderStart;
    if (isFolderEnd(scratch.dataMethod)) return entryFolderEnd;
    return entryFile;
}

// Reads the folder's entries depth first, in archive order, keeping the open
// folders on a stack of its own rather than recursing.
//
// The links are taken from the header bytes as stored (the scratch copy that
// readType fills), not from `header`, whose name has been rewritten in place.
//
// Loops: every entry header position read is remembered. Reading literally,
// a catalogue can only go on for ever by coming back to a header it has read
// (a link to an earlier entry or an ancestor, a length sum that wraps), and a
// header met twice would at best put the same entry into the tree twice (and
// a chain of such links doubles the work at each step). So meeting a
// position a second time ends the run with the read-error message.
void HmpFolder::readEntries(File* f) {
    const bool linked = gHmpHdr.version > 1;
    // The end of the archive, compared unsigned as the format says.
    const uint32_t end = gHmpHdrOff + gHmpHdr.archiveLength.get();
    HmpfileHdr scratch;
    std::unordered_set<uint32_t> seen;

    // Moves f to the folder's first entry; false when it has none.
    auto enter = [&](HmpFolder* g, const HmpfileHdr& stored) {
        if (!g->parent) {
            g->header.fileName[0] = '\0';
            g->headerPos = gHmpHdrOff + kArchiveHeaderSize;
            f->at(static_cast<int32_t>(g->headerPos));
            return true;
        }
        if (!linked) return true; // f stands just behind the folder's header
        uint32_t child = stored.childOffset();
        if (child == 0) return false;
        uint32_t at = gHmpHdrOff + child;
        // Beyond any file: no complete header there, so the folder is empty.
        if (!reachable(at)) return false;
        f->at(static_cast<int32_t>(at));
        return true;
    };

    if (parent) {
        seen.insert(headerPos);
        uint32_t p;
        f->at(static_cast<int32_t>(headerPos));
        readType(f, scratch, p);
        f->at(static_cast<int32_t>(headerPos + kHeaderSize));
    }
    if (!enter(this, scratch)) return;

    struct Open {
        HmpFolder* folder;
        uint32_t nextLink; // linked archives: the folder's own next-entry link
    };
    std::vector<Open> open{{this, 0}};
    while (!open.empty()) {
        HmpFolder* folder = open.back().folder;
        uint32_t pos = 0;
        const int16_t kind = readType(f, scratch, pos);
        if ((kind == entryFile || kind == entryFolderStart) && !seen.insert(pos).second)
            readError(f);

        bool complete = false; // the innermost open folder is complete
        bool byMarker = false; // ... because its end header was met
        bool haveNext = false; // otherwise: where its next entry is, if anywhere
        uint32_t next = 0;
        switch (kind) {
        case entryFile: {
            HmpFile* file = new (std::nothrow) HmpFile(f);
            if (!file) outOfMemory();
            folder->children->add(file);
            if (linked) {
                haveNext = scratch.nextOffset() != 0;
                next = gHmpHdrOff + scratch.nextOffset();
            } else {
                haveNext = true;
                next = pos + kHeaderSize + file->header.rsrcPacked.get() +
                       file->header.dataPacked.get();
            }
            break;
        }
        case entryFolderStart: {
            HmpFolder* sub = new (std::nothrow) HmpFolder(f, folder, HeaderOnly{});
            if (!sub) outOfMemory();
            folder->children->add(sub);
            const uint32_t link = scratch.nextOffset();
            if (enter(sub, scratch)) {
                open.push_back({sub, link});
                continue;
            }
            // Only a linked folder can be empty at once; its level goes on.
            haveNext = link != 0;
            next = gHmpHdrOff + link;
            break;
        }
        case entryFolderEnd:
            if (!linked) f->at(static_cast<int32_t>(pos + kHeaderSize));
            complete = true;
            byMarker = true;
            break;
        default:
            complete = true;
            break;
        }

        // Either move on within the innermost folder, or close it and go on in
        // the folder around it, as often as folders complete.
        for (;;) {
            if (!complete) {
                if (haveNext && next < end && reachable(next)) {
                    f->at(static_cast<int32_t>(next));
                    break;
                }
                complete = true;
                byMarker = false;
            }
            const Open done = open.back();
            open.pop_back();
            if (open.empty()) break;
            if (linked) {
                haveNext = done.nextLink != 0;
                next = gHmpHdrOff + done.nextLink;
            } else {
                // Sequential: the level goes on behind the end header; a
                // folder that ran out of entries ends its ancestors too.
                haveNext = byMarker;
                next = static_cast<uint32_t>(f->at());
            }
            complete = false;
        }
    }
}
