// Finding the archive in its file and reading the catalogue.
#include "fixture.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/error.h"
#include "platform/dosio.h"

using hmpw::Entry;
using hmpw::makeFile;
using hmpw::makeFolder;

namespace {

const char kDamaged[] = "\nThe integrity of the archive \"test.hmp\" could not be verified."
                        "\nDehamper what you can and use the file with caution.";
const char kReadError[] =
    "\nA read error occurred while reading from test.hmp.\ndehamper could not continue.";

// Writes the tree as text: each entry's name and a space, with a folder's children in braces
// before that space, so A holding x and an empty B, followed by y, gives "A{x B{} } y ". It
// recurses once per folder level and so suits only shallow trees.
std::string names(HmpFolder* folder) {
    std::string s;
    for (HmpFile* e : childrenOf(folder)) {
        s += e->header.fileName;
        if (isFolder(e)) {
            s += "{" + names(static_cast<HmpFolder*>(e)) + "}";
        }
        s += " ";
    }
    return s;
}

// A{x, B{}}, y
std::vector<Entry> sampleTree() {
    std::vector<Entry> v;
    v.push_back(makeFolder("A", {makeFile("x", "1"), makeFolder("B")}));
    v.push_back(makeFile("y", "22"));
    return v;
}

} // namespace

TEST_F(ArchiveTest, SequentialAndLinkedTreesReadAlike) {
    for (int version : {1, 2}) {
        // Both layouts run with and without 128 bytes in front, since header positions are counted
        // from the start of the file, prefix included.
        for (size_t prefix : {0, 128}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", prefix " +
                         std::to_string(prefix));
            hmpw::Archive a;
            a.version = version;
            a.prefix = hmpw::Bytes(prefix, 0);
            a.entries = sampleTree();
            write(a);
            Opened o = open();
            ASSERT_TRUE(o.archive) << o.out;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(gHmpHdrOff, prefix);
            EXPECT_EQ(gHmpHdr.version, version);
            HmpFolder* root = o.archive->root;
            EXPECT_EQ(names(root), "A{x B{} } y ");
            EXPECT_EQ(root->parent, nullptr);
            EXPECT_STREQ(root->header.fileName, "");
            // The root has no header of its own in the file; it carries the position of the first
            // entry, the same as A's.
            EXPECT_EQ(root->headerPos, prefix + 22);

            std::vector<HmpFile*> top = childrenOf(root);
            ASSERT_EQ(top.size(), 2u);
            HmpFolder* A = static_cast<HmpFolder*>(top[0]);
            EXPECT_EQ(A->parent, root);
            EXPECT_EQ(A->headerPos, prefix + 22);
            std::vector<HmpFile*> inA = childrenOf(A);
            EXPECT_EQ(inA[0]->headerPos, prefix + 22 + 112);
            // A and x take 112 bytes of header each and x adds its one data byte, so without a
            // prefix B starts at 22 + 224 + 1 = 247. B's header and the two end headers add 336
            // more, which puts y at 583.
            EXPECT_EQ(inA[1]->headerPos, prefix + 22 + 224 + 1);
            EXPECT_EQ(static_cast<HmpFolder*>(inA[1])->parent, A);
            // Two folder ends stand between B's header and y.
            EXPECT_EQ(top[1]->headerPos, prefix + 22 + 224 + 1 + 336);
            EXPECT_EQ(top[1]->header.dataLength.get(), 2u);
            EXPECT_EQ(top[1]->mark, 0);
            EXPECT_EQ(top[1]->headerCRCSum, top[1]->header.headerCRC.get());
            EXPECT_FALSE(isFolder(top[1]));
            EXPECT_TRUE(A->isEqual(A));
            EXPECT_FALSE(A->isEqual(top[1]));
            EXPECT_EQ(A->compare(top[1]), -1);
            EXPECT_EQ(top[1]->compare(A), 1);
            EXPECT_EQ(A->compare(o.archive.get()), 0);
        }
    }
}

TEST_F(ArchiveTest, WhereFoldersAndLevelsEnd) {
    // A folder-end header standing at the top level ends the whole archive.
    Entry topEnd;
    // One header's worth of bytes, zero but for the marker in the second; the entry b behind it
    // must not appear in the tree.
    topEnd.kind = Entry::Kind::Raw;
    topEnd.raw = hmpw::Bytes(112, 0);
    topEnd.raw[1] = 0x31;

    Entry markers = makeFolder("M", {makeFile("m", "")});
    markers.marker = 0x30;
    markers.endMarker = 0x31;

    Entry farJump = makeFile("far", "abc");
    // With far at 22, the next header would be sought at 22 + 112 + 1000 = 1134. The list ends
    // there without an error, and the entry behind far is not reached.
    farJump.data.packed = 1000; // the next position lies beyond the archive

    Entry unnamed = makeFile("dropped", "");
    // The entry stays in the tree with an empty name, so the expected text " b " begins with the
    // space that names() puts after it.
    unnamed.nameLength = 0;

    struct Case {
        const char* what;
        int version;
        std::vector<Entry> entries;
        const char* tree;
    } cases[] = {
        {"empty sequential folder", 1, {makeFolder("E"), makeFile("z", "")}, "E{} z "},
        {"empty linked folder", 2, {makeFolder("E"), makeFile("z", "")}, "E{} z "},
        {"end header at the top", 1, {makeFile("a", ""), topEnd, makeFile("b", "")}, "a "},
        {"0x30 and 0x31 markers", 1, {markers, makeFile("n", "")}, "M{m } n "},
        {"length past the end", 1, {farJump, makeFile("lost", "")}, "far "},
        {"name of length 0", 1, {unnamed, makeFile("b", "")}, " b "},
    };
    for (const Case& c : cases) {
        hmpw::Archive a;
        a.version = c.version;
        a.entries = c.entries;
        write(a);
        Opened o = open();
        ASSERT_TRUE(o.archive) << c.what << ": " << o.out;
        EXPECT_EQ(names(o.archive->root), c.tree) << c.what;
    }
}

TEST_F(ArchiveTest, DamagedHeaderEndsTheRunBeforeAnyOutput) {
    for (int version : {1, 2}) {
        for (int damaged : {0, 2}) {
            hmpw::Archive a;
            a.version = version;
            a.entries = sampleTree();
            // Entry order in the file: A, x, B, ..., y.
            Entry& target = damaged == 0 ? a.entries[0] : a.entries[0].children[1];
            target.badHeaderCRC = true;
            write(a);
            Opened o = open();
            EXPECT_EQ(o.exitCode, 1);
            EXPECT_EQ(o.out, kDamaged) << "version " << version << ", entry " << damaged;
        }
    }
}

TEST_F(ArchiveTest, CatalogueThatWouldNeverEndIsAReadError) {
    // Positions (version 2, no prefix): A 22, x 134, B 247, y 583.
    struct Case {
        const char* what;
        int version;
        // Edits the tree before it is written: t[0] is A, t[0].children[0] is x, t[0].children[1]
        // is B and t[1] is y. The case of two links has no loop in it: y already follows A, and B
        // naming it as a child as well must still be refused, because an entry belongs at one
        // place in the tree.
        void (*damage)(std::vector<Entry>&);
    } cases[] = {
        {"link back to an earlier entry", 2, [](std::vector<Entry>& t) { t[1].nextOffset = 22; }},
        {"link from inside a folder to its ancestor", 2,
         [](std::vector<Entry>& t) { t[0].children[1].nextOffset = 22; }},
        {"folder whose first child is itself", 2,
         [](std::vector<Entry>& t) { t[0].childOffset = 22; }},
        {"link to itself", 2, [](std::vector<Entry>& t) { t[1].nextOffset = 583; }},
        {"two links to one entry", 2,
         [](std::vector<Entry>& t) { t[0].children[1].childOffset = 583; }},
        {"sequential lengths that wrap to the start", 1,
         [](std::vector<Entry>& t) {
             // x at 134: 134 + 112 + packed wraps to 22, A's header.
             t[0].children[0].rsrc.packed = static_cast<uint32_t>(22 - 134 - 112);
             // rsrc.packed is now 4294967072, and 134 + 112 + 4294967072 = 2^32 + 22, which is 22
             // in 32 bits. With data.packed at zero nothing else shifts the sum.
             t[0].children[0].data.packed = 0;
         }},
    };
    for (const Case& c : cases) {
        hmpw::Archive a;
        a.version = c.version;
        a.entries = sampleTree();
        c.damage(a.entries);
        write(a);
        Opened o = open();
        EXPECT_EQ(o.exitCode, 1) << c.what;
        EXPECT_EQ(o.out, kReadError) << c.what;
    }
}

TEST_F(ArchiveTest, DeepNestingCostsNoStack) {
    // Far deeper than a reader that recursed once per level could survive
    // on a default stack.
    const int depth = 150000;
    for (int version : {1, 2}) {
        hmpw::Archive a;
        a.version = version;
        a.entries.push_back(hmpw::nestInFolders(makeFile("leaf", "x"), depth));
        write(a);
        Opened o = open();
        ASSERT_TRUE(o.archive) << o.out;
        // Walks down in a loop rather than with names(), whose own recursion could run out of
        // stack at this depth.
        HmpFolder* f = o.archive->root;
        int levels = 0;
        while (isFolder(childrenOf(f)[0])) {
            f = static_cast<HmpFolder*>(childrenOf(f)[0]);
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        EXPECT_STREQ(childrenOf(f)[0]->header.fileName, "leaf");
        int32_t expanded, compressed;
        // The 150000 folders and the leaf make 150001 items, more than a 16-bit result can hold;
        // the expected value is 150001 - 2 * 65536 = 18929.
        EXPECT_EQ(o.archive->folderSize(o.archive->root, expanded, compressed),
                  static_cast<int16_t>(depth + 1));
        o.archive.reset(); // and the tree comes down the same way
    }
}

TEST_F(ArchiveTest, FindsTheArchiveInsideItsFile) {
    auto withPrefix = [](const std::string& prefix) {
        hmpw::Archive a;
        a.prefix = hmpw::toBytes(prefix);
        a.entries.push_back(makeFile("only", "z"));
        return a;
    };
    struct Case {
        const char* what;
        // Where an archive is found, the length of the prefix is its offset. With the false
        // signature 22 bytes ahead, the candidate at 0 is rejected and the search, going on past
        // its 22 bytes, lands exactly on the real one.
        std::string prefix;
        int found; // archive offset, or -1 for "not an archive"
    } cases[] = {
        {"at the start", "", 0},
        {"behind a MacBinary header", std::string(128, '\x01'), 128},
        {"at an odd place", std::string(45, 'p'), 45},
        {"false signature 22 bytes ahead", "HMP!" + std::string(18, 'f'), 22},
        // The rejected candidate's 22 bytes are passed over whole, and with
        // them the real signature 10 bytes on.
        {"false signature 10 bytes ahead", "HMP!" + std::string(6, 'f'), -1},
    };
    for (const Case& c : cases) {
        write(withPrefix(c.prefix));
        Opened o = open();
        if (c.found < 0) {
            EXPECT_EQ(o.exitCode, 1) << c.what;
            EXPECT_EQ(o.out,
                      "File \"test.hmp\" isn't a Hamper archive! dehamper could not continue.\n")
                << c.what;
        } else {
            ASSERT_TRUE(o.archive) << c.what << ": " << o.out;
            EXPECT_EQ(gHmpHdrOff, static_cast<uint32_t>(c.found)) << c.what;
            EXPECT_EQ(names(o.archive->root), "only ") << c.what;
        }
    }
}

// The search moves 22 bytes at a time through 44-byte windows; it must not
// go back to the system for each step, so a file that holds no archive costs
// at most a read per kilobyte.
TEST_F(ArchiveTest, SearchReadsAFileThatIsNoArchiveOnce) {
    const size_t size = 1 << 20;
    writeFileBytes("test.hmp", std::string(size, 'n'));
    // Taken after the file is written, so that the difference counts only the reads made by
    // opening it.
    const uint64_t before = dosReadCalls();
    Opened o = open();
    const uint64_t reads = dosReadCalls() - before;
    EXPECT_EQ(o.exitCode, 1);
    // Guards the upper limit below, which a counter that stood still would meet trivially.
    EXPECT_GE(reads, 1u);
    // The limit is 1048576 / 1024 + 2 = 1026 reads, where one read for each 22-byte step would
    // take over 47000.
    EXPECT_LE(reads, size / 1024 + 2);
}

// Files larger than file positions reach (sparse, so they cost no disk): an
// archive at the front reads whole; one that starts past 2 GiB cannot be
// reached, and the run says so rather than calling the file no archive.
TEST_F(ArchiveTest, FilesLargerThanPositionsReach) {
    hmpw::Archive a;
    for (int i = 0; i < 40; ++i) a.entries.push_back(makeFile("f" + std::to_string(i), "x"));
    hmpw::Bytes bytes;
    std::string err;
    ASSERT_TRUE(hmpw::buildArchive(a, bytes, err)) << err;
    // An ASSERT inside a lambda leaves only the lambda, so after a failure here the test still
    // goes on to open the file.
    auto place = [&](const char* name, off_t at, off_t size) {
        // The :: is needed because ArchiveTest::open hides the system call.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    // A size of 5 GiB cut to 32 bits would look like 1 GiB. The shift is done in off_t because 5
    // << 30 does not fit an int.
    place("front.hmp", 0, off_t{5} << 30);
    Opened front = open("front.hmp");
    ASSERT_TRUE(front.archive) << front.out;
    EXPECT_EQ(childrenOf(front.archive->root).size(), 40u);

    // The header lies at 2^31 + 100, just past the largest signed 32-bit position, and the file
    // ends with the archive's last byte.
    place("behind.hmp", (off_t{1} << 31) + 100, (off_t{1} << 31) + 100 + bytes.size());
    Opened behind = open("behind.hmp");
    EXPECT_EQ(behind.exitCode, 1);
    EXPECT_EQ(behind.out, "File \"behind.hmp\" holds no Hamper archive in its first 2 GiB, and an "
                          "archive that starts beyond them lies past what dehamper can address. "
                          "dehamper could not continue.\n");
}

TEST_F(ArchiveTest, FilesThatHoldNoEntries) {
    hmpw::Archive header22; // the 22 bytes of an archive header and nothing else
    write(header22, "empty.hmp");
    std::string bytes = readFileBytes("empty.hmp");
    ASSERT_EQ(bytes.size(), 22u);
    writeFileBytes("short.hmp", bytes.substr(0, 21));
    writeFileBytes("zero.hmp", "");
    hmpw::Archive linked;
    linked.version = 2;
    // Still positive as a signed 32-bit value, so only the file's length shows that nothing is
    // there. The file does contain an entry, yet it counts as empty rather than damaged.
    linked.firstEntryOffset = 0x7FFFFFF0; // far beyond the file
    linked.entries.push_back(makeFile("unreached", "z"));
    write(linked, "beyond.hmp");
    // A directory exists under this name but cannot be opened as an archive, which gives a
    // different message from a missing file.
    ASSERT_EQ(mkdir("folder.hmp", 0777), 0);

    struct Case {
        const char* name;
        int exitCode;
        std::string out;
    } cases[] = {
        {"empty.hmp", 0,
         "\"empty.hmp\" is an empty Hamper archive. There is nothing to Dehamper.\n"},
        {"beyond.hmp", 0,
         "\"beyond.hmp\" is an empty Hamper archive. There is nothing to Dehamper.\n"},
        {"short.hmp", 1,
         "File \"short.hmp\" isn't a Hamper archive! dehamper could not continue.\n"},
        {"zero.hmp", 1, "File \"zero.hmp\" isn't a Hamper archive! dehamper could not continue.\n"},
        {"missing.hmp", 1, "\nFile \"missing.hmp\" cannot be found. dehamper could not continue."},
        {"folder.hmp", 1, "\nFile \"folder.hmp\" cannot be opened. dehamper could not continue."},
    };
    for (const Case& c : cases) {
        Opened o = open(c.name);
        // The archive stays null even with exit code 0, because ending the run throws ProgramExit
        // out of the constructor. Had the constructor returned, exitCode would be -1.
        EXPECT_FALSE(o.archive) << c.name;
        EXPECT_EQ(o.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(o.out, c.out) << c.name;
    }
}

TEST(Memmem, FindsOnlyWholeOccurrences) {
    const uint8_t* needle = reinterpret_cast<const uint8_t*>("HMP!");
    uint8_t w[44] = {};
    EXPECT_EQ(memmem(w, 44, needle, 4), nullptr);
    std::memcpy(w + 41, "HMP", 3); // first byte only in the last three bytes
    EXPECT_EQ(memmem(w, 44, needle, 4), nullptr);
    std::memcpy(w + 40, "HMP!", 4);
    EXPECT_EQ(memmem(w, 44, needle, 4), w + 40);
    std::memcpy(w + 3, "HMPx", 4); // a partial match before the real one
    std::memcpy(w + 7, "HMP!", 4);
    // Two whole matches now exist, at 7 and at 40, and the earlier one must win.
    EXPECT_EQ(memmem(w, 44, needle, 4), w + 7);
    EXPECT_EQ(memmem(w, 10, needle, 4), nullptr); // the match would cross the end
    // The length minus the needle's length is negative here, and would wrap to a huge bound if
    // computed unsigned.
    EXPECT_EQ(memmem(w, 3, needle, 4), nullptr);
}

TEST(StripToASC, FoldsEveryByteIntoPrintableRange) {
    std::string s = "ABC.123";
    stripToASC(s.data());
    EXPECT_EQ(s, "ABC.123");
    std::string all;
    // Zero is left out because it would end the string; byte c therefore stands at index c - 1.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    stripToASC(all.data());
    for (int c = 1; c < 256; ++c) {
        int expect = c & 0x7F;
        if (expect < 0x20) expect += 0x20;
        EXPECT_EQ(static_cast<unsigned char>(all[c - 1]), expect) << c;
    }
    // Fixed values that do not depend on the formula above: 0xE9 becomes 0x69, and 0x80 becomes 0,
    // which moves up to the space.
    EXPECT_EQ(static_cast<unsigned char>(all[0xE9 - 1]), 0x69);
    EXPECT_EQ(all[0x80 - 1], ' ');
}
