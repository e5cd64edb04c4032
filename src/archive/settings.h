// What the archive's operations take from the run: how extraction makes its
// files and which entries it selects. The DOS program's command line is one
// (CmdLine derives from it); any other caller fills one of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveSettings {
    int16_t textCRLF = 0;    // an LF after each CR of TEXT files' data forks
    int16_t makeDirs = 1;    // recreate the archive's folders
    int16_t interactive = 0; // ask before each file
    int16_t macBinary = 0;   // every file as MacBinary
    int16_t newerOnly = 0;   // replace only older files
    int16_t replace = 0;     // replace existing files
    // The name patterns that select entries; none selects all. Paths and
    // patterns grow as needed: no DOS length limit applies here.
    std::vector<const char*> patterns;
    std::string outDir; // where extraction writes, a DOS path; empty: here
};
