// Opening archives in-process: the writer makes the file in a temporary
// directory (which is also the working directory, so names print short), and
// the program's console runs embedded, so its output is captured and its
// exits arrive as ProgramExit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "foundation/ordcllct.h"
#include "hmparchive.h"
#include "platform/console.h"
#include "support/cwd.h"
#include "support/fixture.h"
#include "support/run.h"

struct Opened {
    std::unique_ptr<HamperFile> archive; // null when the program ended
    std::string out;
    int exitCode = -1; // the exit code when the program ended
};

// Runs `body` with the console embedded; returns what it printed and the
// exit code, if it ended the program.
template <class Body>
std::pair<std::string, int> captureRun(Body body) {
    conSetEmbedded(true);
    int code = -1;
    try {
        body();
    } catch (const ProgramExit& e) {
        code = e.code;
    }
    std::string out = conTakeCaptured();
    conSetEmbedded(false);
    return {out, code};
}

class ArchiveTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path()};

    void write(const hmpw::Archive& a, const std::string& name = "test.hmp") {
        writeArchive(dir, a, name);
    }

    Opened open(const std::string& name = "test.hmp") {
        Opened r;
        auto [out, code] =
            captureRun([&] { r.archive = std::make_unique<HamperFile>(name.c_str(), "dehamper"); });
        r.out = out;
        r.exitCode = code;
        return r;
    }
};

inline std::vector<HmpFile*> childrenOf(HmpFolder* folder) {
    std::vector<HmpFile*> v;
    for (int32_t i = 0; i < folder->children->count(); ++i)
        v.push_back(static_cast<HmpFile*>(folder->children->idAt(i)));
    return v;
}
