// The way back to a Mac: what hmp extracts, in each of its fork layouts,
// hmpwrite packs into the very archive it came from, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "hmparchive.h"
#include "support/attributes.h"
#include "support/fixture.h"
#include "support/run.h"

using namespace hmpw;

namespace {

// Every entry, breadth first.
template <class Visit>
void forEachEntry(std::vector<Entry>& entries, Visit visit) {
    std::vector<Entry*> all;
    for (Entry& e : entries) all.push_back(&e);
    for (size_t i = 0; i < all.size(); ++i) {
        visit(*all[i]);
        for (Entry& c : all[i]->children) all.push_back(&c);
    }
}

// What a layout keeps beyond the forks, the files' Finder info and the
// modification dates.
struct Layout {
    const char* name;
    bool fileCreation, folderCreation, folderFlags;
};
const Layout kLayouts[] = {
    {"appledouble", true, true, true},
    {"xattr", false, false, true},
    {"macbinary", true, false, false},
    {"none", false, false, false},
};

// Every fork stored (the writer packs with -m 0), every file with Finder
// info (one without any comes back with the writer's guess), and names that
// need converting both ways. Entries are created a year before they were
// last changed, and folders have Finder flags, where the layout keeps them.
Archive original(const Layout& layout) {
    Entry letter = makeFile("Letter \x8e", "Dear Bob,\rhello.\r", "TEXT", "ttxt");
    letter.rsrc.content = toBytes(std::string(300, 'r') + "end");
    letter.finderFlags = 0x2104;
    Entry app = makeFile("a/b", "", "APPL", "Doug"); // a resource fork alone
    app.rsrc.content = toBytes("CODE");
    app.finderFlags = 0x2000;
    Entry icon = makeFile("Icon\r", "", "icon", "MACS");
    Entry old = makeFolder("Old", {makeFile("\xa5 list", "1\r2\r", "TEXT", "ttxt")});
    if (layout.folderFlags) old.finderFlags = 0x4000;
    Entry letters = makeFolder("Letters", {icon, letter, old, app});
    if (layout.folderFlags) letters.finderFlags = 0x0100; // its sidecar beside the PATH
    Entry top = makeFile("Zebra", std::string(1000, 'z'), "BINA", "????");
    Archive a;
    a.entries = {letters, top};
    // Dates away from any change of the clock, seconds included.
    uint32_t date = macDate(1993, 6, 15, 9, 5, 7);
    forEachEntry(a.entries, [&](Entry& e) {
        e.createDate = e.modifyDate = date;
        if (e.kind == Entry::Kind::File ? layout.fileCreation : layout.folderCreation)
            e.createDate -= 365 * 86400;
        date += 86400 + 61;
    });
    return a;
}

std::vector<std::string> topLevel(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n.compare(0, 2, "._") != 0) names.push_back(dir + "/" + n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

class RoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(RoundTrip, ExtractedThenPackedIsTheSameArchive) {
    TempDir t;
    const std::string layout = GetParam().name;
    std::string why;
    if (layout == "xattr" && !userAttributesWork(t.path(), why)) GTEST_SKIP() << why;
    Archive a = original(GetParam());
    if (layout == "none") {
        // Data forks alone: the types are the writer's guess, and no flags.
        forEachEntry(a.entries, [](Entry& e) {
            if (e.kind != Entry::Kind::File) return;
            e.rsrc.content.clear();
            e.type = "BINA", e.creator = "????", e.finderFlags = 0;
        });
    }
    const Bytes bytes = archiveBytes(a);
    ASSERT_TRUE(writeBytes(t / "a.hmp", bytes));

    RunOptions o;
    o.closeStdin = true;
    RunResult x =
        runProgram(HMP_BIN, {"extract", "--forks=" + layout, "-C", t / "out", t / "a.hmp"}, o);
    ASSERT_EQ(x.exitCode, 0) << x.err;
    std::vector<std::string> args{"-o", t / "back.hmp"};
    for (const std::string& p : topLevel(t / "out")) args.push_back(p);
    RunResult w = runProgram(hmpwritePath(), args);
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(w.err, "");
    EXPECT_TRUE(readFileBytes(t / "back.hmp") == std::string(bytes.begin(), bytes.end()))
        << "hmp list shows where they differ";
}

INSTANTIATE_TEST_SUITE_P(EachForkLayout, RoundTrip, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
