// Listing layouts byte for byte, the totals, Ctrl-C, and the cost of a large
// catalogue.
#include "fixture.h"

#include <chrono>
#include <cstring>

#include "platform/status.h"

using hmpw::Entry;
using hmpw::macDate;
using hmpw::makeFile;
using hmpw::makeFolder;

namespace {

Entry file(const std::string& name, const std::string& data, int label, uint32_t date,
           const std::string& type = "BINA", const std::string& creator = "????", int method = 0) {
    Entry e = makeFile(name, data, type, creator);
    e.finderFlags = static_cast<uint16_t>(label << 1);
    e.modifyDate = date;
    e.createDate = 12345; // never shown
    e.data.method = method;
    return e;
}

Entry folder(const std::string& name, int label, uint32_t date, std::vector<Entry> children) {
    Entry e = makeFolder(name, std::move(children));
    e.finderFlags = static_cast<uint16_t>((label << 1) | 0x0100); // other flag bits do not matter
    e.modifyDate = date;
    return e;
}

// Cut names, percentages of 0, 97, 99 and -100, an empty folder, one-item and
// four-item folders, dates of 1904, 1970 and after 2000, a type and creator
// with zero bytes, a resource fork.
hmpw::Archive nestedArchive(int version) {
    hmpw::Archive a;
    a.version = version;
    Entry withRsrc = file("withrsrc", "dd", 0, macDate(1984, 1, 24), "APPL", "MACA");
    withRsrc.rsrc.content = hmpw::Bytes(10, 'R');
    withRsrc.rsrc.method = 1;
    a.entries = {
        folder("Projects", 2, 0,
               {file("Read Me", "Hello world", 0, macDate(1993, 6, 15, 9, 5), "TEXT", "ttxt"),
                file("An exceedingly long file name here", std::string(100, 'A'), 7,
                     macDate(2000, 2, 29, 23, 59), "BINA", "????", 1),
                folder("Empty", 0, macDate(2040, 2, 6, 6, 28), {}),
                file("Bigger", "\x90", 5, macDate(1999, 12, 31, 12, 0), std::string("TE\0T", 4),
                     std::string("ab\0\0", 4), 1)}),
        folder("One", 3, macDate(1970, 1, 1), {file("solo", "s", 0, macDate(1970, 1, 1))}),
        file("zero", "", 1, macDate(2001, 2, 3, 4, 5, 6)),
        withRsrc,
        file("Exactly forty-five characters long, this one!", "", 6, macDate(1904, 1, 1, 0, 1)),
    };
    return a;
}

const char kBrief[] =
    "Name                                          Saved\n"
    "--------------------------------------------- -----\n"
    "Projects                                        97%\n"
    " Read Me                                         0%\n"
    " An exceedingly long file name here             97%\n"
    " Empty                                          0%\n"
    " Bigger                                         -100%\n"
    "One                                             99%\n"
    " solo                                            0%\n"
    "zero                                             0%\n"
    "withrsrc                                        58%\n"
    "Exactly forty-five characters long, this one!    0%\n"
    "---------------------------------------------------\n"
    " 10 Items                                       97%\n";

const char kVerbose[] =
    "Name                    Type Crea Label           Date  Expanded  Crammed Saved\n"
    "----------------------- ---- ---- -----       --------  --------  ------- -----\n"
    "Projects                  4 Items Project 1    1/ 1/04       560       16   97%\n"
    " Read Me                TEXT ttxt -            6/15/93        11       11    0%\n"
    " An exceedingly long... BINA ???? Essential    2/29/100       100        3   97%\n"
    " Empty                    0 Items -            2/ 6/140       224        0    0%\n"
    " Bigger                   TE   ab In Progress 12/31/99         1        2   -100%\n"
    "One                       1 Item  Personal     1/ 1/70       225        1   99%\n"
    " solo                   BINA ???? -            1/ 1/70         1        1    0%\n"
    "zero                    BINA ???? Project 2    2/ 3/101         0        0    0%\n"
    "withrsrc                APPL MACA -            1/24/84        12        5   58%\n"
    "Exactly forty-five c... BINA ???? Hot          1/ 1/04         0        0    0%\n"
    "                        -------------------------------------------------------\n"
    "                       10 Items                             1021       22   97%\n";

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

TEST_F(ArchiveTest, TenThousandEntriesOpenAndListQuickly) {
    for (int version : {1, 2}) {
        hmpw::Archive a;
        a.version = version;
        for (int f = 0; f < 100; ++f) {
            Entry dir = makeFolder("folder " + std::to_string(f));
            for (int i = 0; i < 99; ++i) dir.children.push_back(makeFile("file " + std::to_string(i), "data"));
            a.entries.push_back(std::move(dir));
        }
        write(a);
        auto start = std::chrono::steady_clock::now();
        Opened o = open();
        ASSERT_TRUE(o.archive) << o.out;
        std::string out = listed(*o.archive, 1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(out.find("10000 Items"), std::string::npos);
        EXPECT_LT(seconds, 1.0) << "version " << version;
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
