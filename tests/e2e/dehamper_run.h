// The setting of dehamper's end-to-end tests: a scratch directory holding
// the archive the test builds, and an empty directory `work` beside it, in
// which the program runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hmparchive.h"
#include "support/fixture.h"
#include "support/run.h"

class DehamperRun : public ::testing::Test {
protected:
    void SetUp() override {
        work = dir / "work";
        std::filesystem::create_directories(work);
        workDos = upperDosForm(work);
    }
    void build(const hmpw::Archive& a, const std::string& name = "ARC.hmp") {
        writeArchive(dir, a, name);
    }
    void build(std::vector<hmpw::Entry> entries, const std::string& name = "ARC.hmp") {
        hmpw::Archive a;
        a.entries = std::move(entries);
        build(a, name);
    }
    // The program on ARC.hmp (then the patterns), in `work`, with standard
    // input that ends after `input`; a file-size limit (SIGXFSZ ignored)
    // when `sizeLimit` is set.
    RunResult dehamper(std::vector<std::string> args, long sizeLimit = -1,
                       const std::string& input = "",
                       const std::vector<std::string>& patterns = {}) {
        args.push_back(dir / "ARC.hmp");
        args.insert(args.end(), patterns.begin(), patterns.end());
        RunOptions o;
        o.cwd = work;
        o.stdinData = input;
        o.closeStdin = true;
        o.fileSizeLimit = sizeLimit;
        o.timeoutSeconds = 30;
        return runProgram(dehamperPath(), args, o);
    }
    // The line the program prints for a file it writes to `rel` (in DOS
    // form) below `work`.
    std::string wrote(const std::string& name, const std::string& rel) {
        return "Dehampering \"" + name + "\" to " + workDos + "\\" + rel + "\n";
    }

    TempDir dir;
    std::string work, workDos;
};
