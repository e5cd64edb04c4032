// The catalogue reader on arbitrary archive files: the search for the
// archive, reading every entry header into the tree, both listings, the
// integrity verdict, and the naming the extraction walk does for every entry
// (DOS names, output paths and extensions, selection by patterns). Nothing is
// extracted; the decoders have targets of their own.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "foundation/iterator.h"
#include "foundation/ordcllct.h"
#include "fuzz_support.h"
#include "mac/maclib.h"

struct HamperFileTestAccess {
    // Naming and selection for every entry below the root, as the walk does
    // them, without creating anything.
    static void nameEverything(HamperFile& h) {
        h.markNeededFiles(h.settings, nullptr);
        h.markTree(nullptr, 1);
        struct Level {
            HmpFolder* folder;
            std::string macPath;
            std::string dosDir;
        };
        std::vector<Level> pending{{h.root, "", ""}};
        while (!pending.empty()) {
            Level level = pending.back();
            pending.pop_back();
            if (!level.folder->children) continue;
            Iterator it(level.folder->children);
            while (Object* o = level.folder->children->next(it)) {
                HmpFile* entry = static_cast<HmpFile*>(o);
                const char* name = entry->header.fileName;
                char dosName[16];
                if (isFolder(entry)) {
                    cvtMacFolderToPath(dosName, name);
                    h.qMarkFolder(level.macPath.c_str(), name, h.settings);
                    std::string mac = level.macPath.empty() ? name : level.macPath + ":" + name;
                    pending.push_back(
                        {static_cast<HmpFolder*>(entry), mac, level.dosDir + dosName + "\\"});
                    continue;
                }
                cvtMacFileToFile(dosName, name);
                std::string path;
                h.CreateOutputFileName(dosName, level.dosDir.c_str(), path);
                h.setFileExt(&entry->header, path);
                h.matchFile(level.macPath.c_str(), name, h.settings);
                h.queryMacBinary(entry);
            }
        }
    }
};

namespace {

// The settings of a listing run, with patterns so that selection runs too.
ArchiveSettings& listingSettings() {
    static ArchiveSettings settings = [] {
        ArchiveSettings s;
        s.patterns = {"*.TXT", "A*\\?B*"};
        return s;
    }();
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    fuzz::resetLibraryState();
    gHmpHdrOff = 0;
    gHmpHdr = ArchiveHdr{};
    const std::string path = fuzz::writeScratch("a.hmp", data, size);

    HamperFile* archive = nullptr;
    fuzz::runGuarded([&] {
        archive = new HamperFile(path.c_str(), "dehamper");
        archive->settings = &listingSettings();
        archive->list(0);
        archive->list(1);
        archive->checkIntegrity(nullptr);
        HamperFileTestAccess::nameEverything(*archive);
    });
    // A constructor that ended the run leaves no object (its parts are the
    // library's to leak, the fuzz run ignores leaks); a finished one is freed.
    if (archive) {
        archive->close();
        delete archive;
    }
    fuzz::resetLibraryState();
    return 0;
}
