// Listing layouts byte for byte, the totals, Ctrl-C, and the cost of a large
// catalogue.
#include "fixture.h"

#include <cstring>

#include "archive/nested_listing.h"
#include "platform/dosio.h"
#include "platform/status.h"

using hmpw::Entry;
using hmpw::macDate;
using hmpw::makeFile;
using hmpw::makeFolder;

namespace {

using nested::kBrief;
using nested::kVerbose;
using nested::nestedArchive;

std::string listed(HamperFile& archive, int16_t verbose) {
    return captureRun([&] { archive.list(verbose); }).first;
}

} // namespace

TEST_F(ArchiveTest, BothLayoutsOfANestedArchive) {
    for (int version : {1, 2}) {
        write(nestedArchive(version));
        Opened o = open();
        ASSERT_TRUE(o.archive) << o.out;
        EXPECT_EQ(listed(*o.archive, 0), kBrief) << "version " << version;
        EXPECT_EQ(listed(*o.archive, 1), kVerbose) << "version " << version;
    }
}

TEST_F(ArchiveTest, TotalsSayItemForExactlyOne) {
    // An end marker with a sound CRC as the first entry: no items at all.
    Entry nothing = makeFolder("end");
    nothing.marker = 0x21;
    nothing.noEnd = true;
    struct Case {
        Entry entry;
        const char* brief;
        const char* verbose;
    } cases[] = {
        {makeFile("a", ""), "  1 Item                                         0%\n",
         "                        1 Item                               224        0    0%\n"},
        {makeFolder("f"), "  1 Item                                         0%\n",
         "                        1 Item                               448        0    0%\n"},
        {nothing, "  0 Items                                        0%\n",
         "                        0 Items                              224        0    0%\n"},
    };
    for (const Case& c : cases) {
        hmpw::Archive a;
        a.entries = {c.entry};
        write(a);
        Opened o = open();
        ASSERT_TRUE(o.archive) << o.out;
        std::string brief = listed(*o.archive, 0), verbose = listed(*o.archive, 1);
        EXPECT_EQ(brief.substr(brief.rfind('\n', brief.size() - 2) + 1), c.brief);
        EXPECT_EQ(verbose.substr(verbose.rfind('\n', verbose.size() - 2) + 1), c.verbose);
    }
}

TEST_F(ArchiveTest, CtrlCStopsTheListingWithoutTotals) {
    write(nestedArchive(1));
    Opened o = open();
    ASSERT_TRUE(o.archive) << o.out;
    userAbort = 1;
    std::string out = listed(*o.archive, 0);
    userAbort = 0;
    EXPECT_EQ(out, "Name                                          Saved\n"
                   "--------------------------------------------- -----\n");
}

TEST_F(ArchiveTest, IntegrityVerdictNamesTheArchiveAsGiven) {
    write(nestedArchive(2));
    Opened o = open();
    ASSERT_TRUE(o.archive) << o.out;
    EXPECT_EQ(captureRun([&] { o.archive->checkIntegrity(nullptr); }).first,
              "The integrity of the archive \"test.hmp\" was verified successfully.\n");
}

// The work of opening and listing grows with the archive, not faster: the
// archive is read in windows, each about once for the headers in it and once
// more after a seek past a fork, so the reads stay within three per window
// (100 folders of 99 files; rereading per entry or per folder would take
// tens of thousands).
TEST_F(ArchiveTest, TenThousandEntriesOpenAndListInReadsProportionalToThem) {
    for (int version : {1, 2}) {
        hmpw::Archive a;
        a.version = version;
        for (int f = 0; f < 100; ++f) {
            Entry dir = makeFolder("folder " + std::to_string(f));
            for (int i = 0; i < 99; ++i)
                dir.children.push_back(makeFile("file " + std::to_string(i), "data"));
            a.entries.push_back(std::move(dir));
        }
        write(a);
        const uint64_t before = dosReadCalls();
        Opened o = open();
        ASSERT_TRUE(o.archive) << o.out;
        std::string out = listed(*o.archive, 1);
        const uint64_t reads = dosReadCalls() - before;
        EXPECT_NE(out.find("10000 Items"), std::string::npos);
        const uint64_t windows = readFileBytes("test.hmp").size() / File::kWindow + 1;
        EXPECT_LE(reads, 3 * windows) << "version " << version << ": " << reads << " reads";
    }
}

TEST_F(ArchiveTest, NamesInFieldsNarrowedByNesting) {
    // Folders nested 24 deep: the verbose name field of a folder at depth N
    // is 24 - N wide, so it shrinks below the three places of the cut mark.
    hmpw::Archive a;
    a.entries.push_back(hmpw::nestInFolders(makeFile("xyz123", ""), 24, "abcdef"));
    write(a);
    Opened o = open();
    ASSERT_TRUE(o.archive) << o.out;
    std::string out = listed(*o.archive, 1);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 2u + 24 + 1 + 2);
    struct Case {
        int depth;
        const char* lead;
    } cases[] = {{18, "abcdef "}, {19, "ab... "}, {21, "... "}, {22, ".. "}, {23, ". "}, {24, " "}};
    for (const Case& c : cases) {
        EXPECT_EQ(lines[1 + c.depth].substr(0, c.depth - 1 + std::strlen(c.lead)),
                  std::string(c.depth - 1, ' ') + c.lead)
            << c.depth;
    }
    // The file inside the deepest folder has no room for its name at all.
    EXPECT_EQ(lines[26].substr(0, 26), std::string(25, ' ') + "B");
}
