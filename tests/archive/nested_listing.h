// A nested archive and its two listings, worked out by hand from the layout
// rules: cut names, percentages of 0, 58, 97, 99 and -100, an empty folder,
// one-item and four-item folders, dates of 1904, 1970 and after 2000, a type
// and creator with zero bytes, a resource fork.
#pragma once

#include <string>
#include <vector>

#include "hmparchive.h"

namespace nested {

using hmpw::Entry;
using hmpw::macDate;

// Builds a file entry whose data fork holds `data`. The method applies to that fork alone, and the
// default 0 stores it unpacked, so "Hello world" is listed as 11 and 11 bytes, 0% saved.
inline Entry file(const std::string& name, const std::string& data, int label, uint32_t date,
                  const std::string& type = "BINA", const std::string& creator = "????",
                  int method = 0) {
    Entry e = hmpw::makeFile(name, data, type, creator);
    // The label is a three-bit number above the lowest flag bit, so it must stay within 0 to 7:
    // label 7 gives 0x0E.
    e.finderFlags = static_cast<uint16_t>(label << 1);
    e.modifyDate = date;
    e.createDate = 12345; // never shown
    e.data.method = method;
    return e;
}

// The children are moved in, so a nested folder is built by passing another call's result among
// them.
inline Entry folder(const std::string& name, int label, uint32_t date,
                    std::vector<Entry> children) {
    Entry e = hmpw::makeFolder(name, std::move(children));
    e.finderFlags = static_cast<uint16_t>((label << 1) | 0x0100); // other flag bits do not matter
    e.modifyDate = date;
    return e;
}

// Both listings below must hold for version 1 and 2 alike. Any change to an entry here also
// changes its row, its folder's row and the totals in both.
inline hmpw::Archive nestedArchive(int version) {
    hmpw::Archive a;
    a.version = version;
    Entry withRsrc = file("withrsrc", "dd", 0, macDate(1984, 1, 24), "APPL", "MACA");
    withRsrc.rsrc.content = hmpw::Bytes(10, 'R');
    // The forks are packed separately but listed as one sum: 2 stored bytes plus ten equal bytes
    // run-packed into 3 make 12 down to 5, 58% saved.
    withRsrc.rsrc.method = 1;
    // The lone 0x90 is the run escape itself and packs to two bytes, hence -100%. Types with zero
    // bytes need the explicit length 4, or the string would end at the first zero.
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

// Percentages are padded to two places, so -100% starts where 97% does and runs past the column.
// The 45-character name just fills its field and stays uncut.
inline const char kBrief[] = "Name                                          Saved\n"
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

// A folder adds 224 bytes to its contents: Projects is 11 + 100 + 224 + 1 + 224 = 560. The total
// adds 224 once more: 560 + 225 + 12 + 224 = 1021. Percentages drop the fraction, so 1 of 225
// gives 99%. Years count from 1900, so 2040 prints as 140, and a type ends at its zero byte,
// right-aligned.
inline const char kVerbose[] =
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

} // namespace nested
