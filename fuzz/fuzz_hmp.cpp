// The second front end's path on arbitrary input: the input opened as hmp
// opens it (wrappers taken off), the deep test of every fork, then
// extraction into a fresh directory in each fork layout, with and without
// keeping damaged files. Beyond the sanitizers, it aborts when
//  - anything outside the output directory changed, or anything but plain
//    files and folders was made inside it;
//  - a fork the test called sound does not come out with the length and CRC
//    its header records (checked on the extracted bytes, independently of
//    the decoders' own verdict);
//  - without keeping damaged files, a file with a fork the test found bad is
//    left in the output, or a file is left that extraction did not report.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "archive/filefold.h"
#include "fuzz_support.h"
#include "hmp/extract.h"
#include "hmp/facade.h"
#include "hmp/input.h"
#include "hmp/verify.h"
#include "mac/maclib.h"

namespace fs = std::filesystem;

namespace {

// Above this many expanded bytes in all the headers together, an input is
// only opened and tested: extracting it eight times would make the run slow
// without reaching new code.
constexpr uint64_t kExtractLimit = 1 << 20;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_hmp: %s\n", what.c_str());
    std::abort();
}

struct FileEntry {
    std::string path; // safe UTF-8 path, as the walk gives it
    const HmpfileHdr* header;
    bool dataBad = false; // the test found the fork not sound
    bool rsrcBad = false;
};

// Every regular file, folder and other entry below `root`, relative to it,
// with a fingerprint of what each is (kind, size, modification time).
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& skip) {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel == skip || rel.rfind(skip + "/", 0) == 0) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        seen[rel] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return seen;
}

std::string readAll(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

uint32_t be32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// A fork the test called sound must carry its header's length and CRC.
void checkSoundFork(const std::string& bytes, uint32_t length, uint16_t crc,
                    const std::string& what) {
    if (bytes.size() != length)
        finding(what + ": sound, but " + std::to_string(bytes.size()) + " bytes came out where " +
                std::to_string(length) + " were recorded");
    if (length == 0) return;
    uint16_t computed = 0;
    calcCRC16(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
              &computed);
    if (computed != crc) finding(what + ": sound, but the bytes that came out fail their CRC");
}

const char* modeName(ForkMode m) {
    switch (m) {
    case ForkMode::appleDouble:
        return "appledouble";
    case ForkMode::xattr:
        return "xattr";
    case ForkMode::macBinary:
        return "macbinary";
    case ForkMode::none:
        return "none";
    }
    return "?";
}

void extractAndCheck(HmpArchive& archive, const std::vector<FileEntry>& files,
                     const std::string& work, ForkMode mode, bool keepDamaged) {
    const std::string out = work + "/out";
    std::error_code ec;
    fs::remove_all(out, ec);
    const auto before = snapshot(work, "out");

    // What extraction says it wrote, as (written, entry index). Each entry
    // it takes up ends with a progress event naming it (under the name it
    // was written as) after the events for what it wrote.
    std::map<std::string, std::string> renamedFrom; // written -> as archived
    std::vector<std::pair<std::string, size_t>> written;
    std::string wrote; // the file the entry in hand was written as
    size_t next = 0;   // entries are taken up in catalogue order
    uint64_t doneBefore = 0;
    const std::string label = std::string(modeName(mode)) + (keepDamaged ? " --keep-damaged" : "");
    ExtractEvents events;
    events.renamed = [&](const std::string& asArchived, const std::string& shown) {
        renamedFrom[shown] = asArchived;
    };
    events.extracted = [&](const std::string& shown) { wrote = shown; };
    // A folder's Finder information goes into "._NAME" beside it, which its
    // outcome names.
    std::set<std::string> folderFiles;
    events.entry = [&](const EntryOutcome& o) {
        if (o.folder) folderFiles.insert(o.written.begin(), o.written.end());
    };
    events.progress = [&](uint64_t done, const std::string& shown) {
        const uint64_t bytes = done - doneBefore;
        doneBefore = done;
        std::string asArchived = renamedFrom.count(shown) ? renamedFrom[shown] : shown;
        if (mode == ForkMode::macBinary) {
            if (asArchived.size() < 4 || asArchived.compare(asArchived.size() - 4, 4, ".bin") != 0)
                finding(label + ": " + shown + " taken up without the MacBinary name");
            asArchived.resize(asArchived.size() - 4);
        }
        // Files in a folder that could not be made are passed over unnamed.
        auto sizeOf = [&](const FileEntry& f) {
            return uint64_t{f.header->dataLength.get()} +
                   (mode == ForkMode::none ? 0 : f.header->rsrcLength.get());
        };
        while (next < files.size() &&
               (files[next].path != asArchived || sizeOf(files[next]) != bytes))
            ++next;
        if (next == files.size()) finding(label + ": " + shown + " is no entry of the archive");
        if (!wrote.empty()) {
            if (wrote != shown) finding(label + ": " + wrote + " written for " + shown);
            written.emplace_back(wrote, next);
        }
        wrote.clear();
        ++next;
    };

    ExtractOptions options;
    options.dir = out;
    options.forks = mode;
    options.keepDamaged = keepDamaged;
    ExtractReport report;
    std::string error;
    if (fuzz::runGuarded([&] { extractArchive(archive, options, events, report, error); }) != -1)
        finding(label + ": extraction ended the program");

    if (snapshot(work, "out") != before) finding(label + ": something outside the output changed");

    // What stands in the output: plain files and folders only, each file one
    // that extraction reported (or the AppleDouble companion of one).
    std::map<std::string, bool> reported;
    for (const auto& [shown, index] : written) {
        reported[shown] = true;
        const fs::path p(shown);
        const std::string side = (p.parent_path() / ("._" + p.filename().string())).string();
        if (mode == ForkMode::appleDouble || mode == ForkMode::xattr) reported[side] = true;
    }
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), out).string();
        if (it->is_symlink()) finding(label + ": a link was made: " + rel);
        if (it->is_directory()) continue;
        if (!it->is_regular_file()) finding(label + ": not a plain file: " + rel);
        if (reported.count(rel)) continue;
        if (!folderFiles.count(rel)) finding(label + ": " + rel + " left but not reported");
        const fs::path p(rel);
        const std::string name = p.filename().string();
        if (mode == ForkMode::none || mode == ForkMode::macBinary || name.size() <= 2 ||
            name.compare(0, 2, "._") != 0 ||
            !fs::is_directory(fs::path(out) / p.parent_path() / name.substr(2), ec))
            finding(label + ": " + rel + " reported for a folder, but no folder stands beside it");
    }

    for (const auto& [shown, index] : written) {
        const FileEntry& f = files[index];
        const HmpfileHdr& h = *f.header;
        const bool withRsrc = mode != ForkMode::none;
        if (!keepDamaged && (f.dataBad || (withRsrc && f.rsrcBad)))
            finding(label + ": " + shown + " kept though a fork of it is damaged");
        const std::string bytes = readAll(out + "/" + shown);
        if (mode != ForkMode::macBinary) {
            if (!f.dataBad)
                checkSoundFork(bytes, h.dataLength.get(), h.dataCRC.get(), label + ": " + shown);
            continue;
        }
        // MacBinary: a 128-byte header, the data fork padded to 128 bytes,
        // then the resource fork. A damaged fork kept as decoded may be cut
        // short, and what follows it is then not where the header says.
        if (bytes.size() < 128) finding(label + ": " + shown + " has no MacBinary header");
        if (f.dataBad) continue;
        const uint32_t dataLength = be32At(bytes, 83);
        const uint32_t rsrcLength = be32At(bytes, 87);
        const uint64_t rsrcAt = 128 + (uint64_t{dataLength} + 127) / 128 * 128;
        if (128 + uint64_t{dataLength} > bytes.size() ||
            (!f.rsrcBad && rsrcLength && rsrcAt + rsrcLength > bytes.size()))
            finding(label + ": " + shown + " is shorter than its MacBinary header says");
        checkSoundFork(bytes.substr(128, dataLength), h.dataLength.get(), h.dataCRC.get(),
                       label + ": " + shown + " (data fork)");
        if (!f.rsrcBad)
            checkSoundFork(rsrcLength ? bytes.substr(rsrcAt, rsrcLength) : std::string(),
                           h.rsrcLength.get(), h.rsrcCRC.get(),
                           label + ": " + shown + " (resource fork)");
    }
    fs::remove_all(out, ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    fuzz::resetLibraryState();
    const std::string work = fuzz::scratchDir() + "/hmp";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);
    const std::string path = work + "/a.hmp";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }

    std::string error;
    std::unique_ptr<ArchiveInput> input = ArchiveInput::open(path, error);
    if (!input) return 0;
    std::unique_ptr<HmpArchive> archive = HmpArchive::open(input->path(), error);
    if (!archive) return 0;

    std::vector<FileEntry> files;
    uint64_t expanded = 0;
    archive->walk([&](const EntryRef& e, WalkEvent event) {
        if (event != WalkEvent::file) return true;
        files.push_back({e.joinedPath(), &e.item->header});
        expanded += uint64_t{e.item->header.dataLength.get()} + e.item->header.rsrcLength.get();
        return true;
    });

    // The facade turns the library's fatal ends into results; one that
    // escapes would end hmp in the middle of its work.
    VerifyReport report;
    std::vector<ForkCheck> checks;
    if (fuzz::runGuarded([&] {
            verifyArchive(*archive, report, error,
                          [&](const ForkCheck& check) { checks.push_back(check); });
        }) != -1)
        finding("the test ended the program");
    // The forks come in catalogue order, data before resource, and only
    // those that hold bytes.
    size_t at = 0;
    for (FileEntry& f : files) {
        for (forkType fork : {dataFork, rsrcFork}) {
            if ((fork == dataFork ? f.header->dataLength : f.header->rsrcLength).get() == 0)
                continue;
            if (at == checks.size() || checks[at].path != f.path || checks[at].fork != fork)
                finding("the test did not check every fork of " + f.path);
            (fork == dataFork ? f.dataBad : f.rsrcBad) =
                checks[at++].result.status != ForkStatus::sound;
        }
    }

    if (expanded <= kExtractLimit) {
        for (ForkMode mode :
             {ForkMode::none, ForkMode::appleDouble, ForkMode::xattr, ForkMode::macBinary})
            for (bool keep : {false, true}) extractAndCheck(*archive, files, work, mode, keep);
    }
    archive.reset();
    input.reset();
    fs::remove_all(work, ec);
    fuzz::resetLibraryState();
    return 0;
}
