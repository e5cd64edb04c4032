// The archive catalogue: one HmpFile per archived file, one HmpFolder per
// archived folder and one more for the archive's top level (the root).
//
// Contract:
// - Construction reads entry headers from the archive File at its current
//   position. Every header is checked against its own CRC while it is read; a
//   mismatch ends the run with the two integrity lines (exit 1), a short header
//   with the read-error message. A catalogue built has therefore passed.
// - An HmpFolder constructed from a folder-start header (or, with no parent,
//   as the root) reads its whole subtree. Nesting depth costs heap, not C++
//   stack: the reader, the tree's destruction and the walks over it keep their
//   own stacks. A chain that would revisit a header already read (so would
//   never end, or would read entries twice) ends the run with the read-error
//   message.
// - A folder owns its children; destroying the root destroys the tree.
// - Walkers tell folders from files with isFolder (the class record's isa).
#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "mac/hmpfmt.h"

class File;
class OrdCollect;

// Kinds answered by HmpFolder::readType.
enum : int16_t {
    entryFile = 0,
    entryFolderStart = 1,
    entryFolderEnd = 2,
    entryNone = 3, // fewer than 112 bytes at the position
};

class HmpFile : public Object {
public:
    // Reads and checks the header at the archive's position; the archive is
    // left just behind the 112 header bytes.
    explicit HmpFile(File* archive);
    // The registry's default instance: every header field 0.
    HmpFile();
    ~HmpFile() override;
    Class* iam() override;
    // Entries are the same when their headers stand at the same position.
    int isEqual(Object* other) override;
    int compare(Object* other) override;

    HmpfileHdr header{};
    int16_t mark = 0;
    uint32_t headerPos = 0;
    uint16_t headerCRCSum = 0;
};
DECLARE_CLASS(HmpFile);

class HmpFolder : public HmpFile {
public:
    // Reads the folder's header and all entries inside it. With no parent it
    // is the root: its header is the first entry's, its name empty, and the
    // top level is read from archive offset + 22.
    HmpFolder(File* archive, HmpFolder* parent);
    // The registry's default instance: no parent, no children collection.
    HmpFolder();
    ~HmpFolder() override;
    Class* iam() override;

    // The kind of the header at the archive's position, which is stored in
    // `position`; the archive is left there. Only dataMethod is examined.
    static int16_t readType(File* archive, HmpfileHdr& scratch, uint32_t& position);

    HmpFolder* parent = nullptr;
    OrdCollect* children = nullptr;

private:
    struct HeaderOnly {};
    HmpFolder(File* archive, HmpFolder* parent, HeaderOnly);
    void readEntries(File* archive);
    void freeChildren();
};
DECLARE_CLASS(HmpFolder);

// True when the entry is a folder (its class is, or derives from, HmpFolder).
bool isFolder(HmpFile* entry);
