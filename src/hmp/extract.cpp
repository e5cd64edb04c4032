#include "hmp/extract.h"

#include <fnmatch.h>

#include "archive/filefold.h"
#include "hmp/appledouble.h"
#include "hmp/describe.h"
#include "platform/hostfs.h"
#include "platform/status.h"
#include "mac/macbina.h"

namespace {

const char* const kFinderInfoAttribute = "com.apple.FinderInfo";
const char* const kResourceForkAttribute = "com.apple.ResourceFork";

const char* forkWord(forkType fork) { return fork == dataFork ? "data fork" : "resource fork"; }

// A pattern as typed, less a leading "./" and trailing slashes, which name
// the same entries.
std::string normalisePattern(std::string p) {
    while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Closes the handles it holds when it goes.
struct Handle {
    int fd = -1;
    Handle() = default;
    explicit Handle(int f) : fd(f) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (fd >= 0) hostClose(fd);
    }
};

class Extractor {
public:
    Extractor(HmpArchive& archive, const ExtractOptions& options, const ExtractEvents& events,
              ExtractReport& report)
        : archive_(archive), options_(options), events_(events), report_(report) {}

    bool run(std::string& error);

private:
    struct Level {
        std::string name; // safe component
        HmpFile* folder;  // null for the output directory
        int fd = -1;
        bool broken = false; // could not be made: everything below is skipped
    };

    void problem(const std::string& text) {
        if (events_.problem) events_.problem(text);
    }
    std::string pathOf(const std::string& name) const;
    bool openLevels();
    void enterFolder(const EntryRef& e);
    void leaveFolder();
    void extractFile(const EntryRef& e);
    bool supported(const EntryRef& e);
    // Whether to write `name`, after removing what the overwrite rule lets go.
    bool makeRoom(const std::string& name, const std::string& shown, uint32_t modifyDate);
    bool writeDataFile(HmpFile* item, int fd, std::vector<std::pair<forkType, ForkResult>>& bad);
    bool writeAppleDouble(HmpFile* item, const std::string& name, const std::string* rsrcBytes,
                          std::vector<std::pair<forkType, ForkResult>>& bad);
    bool writeMacBinary(HmpFile* item, int fd, std::vector<std::pair<forkType, ForkResult>>& bad);
    bool keepAttributes(HmpFile* item, int fd, const std::string& name, const std::string& shown,
                        std::vector<std::pair<forkType, ForkResult>>& bad);
    void advance(uint64_t bytes, const std::string& shown) {
        done_ += bytes;
        if (events_.progress) events_.progress(done_, shown);
    }

    HmpArchive& archive_;
    const ExtractOptions& options_;
    const ExtractEvents& events_;
    ExtractReport& report_;
    std::vector<Level> levels_;
    uint64_t done_ = 0;
    bool sidecarMade_ = false; // by this item: only then is it removed with it
};

std::string Extractor::pathOf(const std::string& name) const {
    std::string out;
    for (size_t i = 1; i < levels_.size(); ++i) out += levels_[i].name + "/";
    return out + name;
}

// Makes the directories down to the current level that are not open yet.
bool Extractor::openLevels() {
    for (size_t i = 1; i < levels_.size(); ++i) {
        Level& level = levels_[i];
        if (level.broken) return false;
        if (level.fd >= 0) continue;
        int err = 0;
        level.fd = hostMakeDirAt(levels_[i - 1].fd, level.name.c_str(), err);
        if (level.fd < 0) {
            level.broken = true;
            std::string shown;
            for (size_t j = 1; j <= i; ++j) shown += (j > 1 ? "/" : "") + levels_[j].name;
            problem(shown + ": cannot make the folder: " +
                    (err == ENOTDIR ? std::string("something else stands in its place")
                                    : hostErrorText(err)));
            ++report_.failed;
            return false;
        }
        ++report_.folders;
    }
    return true;
}

void Extractor::enterFolder(const EntryRef& e) {
    levels_.push_back(Level{e.path.back(), e.item});
    // A folder selected as a whole is made even when it holds nothing.
    if (e.item->mark) openLevels();
}

void Extractor::leaveFolder() {
    Level& level = levels_.back();
    if (level.fd >= 0) {
        // Last, so that making its entries does not move the time again.
        hostSetTimes(level.fd, macDateInstant(level.folder->header.modifyDate.get()));
        hostClose(level.fd);
    }
    levels_.pop_back();
}

bool Extractor::supported(const EntryRef& e) {
    const HmpfileHdr& h = e.item->header;
    const std::string shown = e.joinedPath();
    if (isEncryptedOrOptimised(h)) {
        problem(shown + ": encrypted or optimised, skipped");
        return false;
    }
    struct {
        forkType fork;
        uint32_t length;
        int method;
    } forks[] = {{dataFork, h.dataLength.get(), h.dataMethod & 0x0F},
                 {rsrcFork, h.rsrcLength.get(), h.rsrcMethod & 0x0F}};
    for (const auto& f : forks) {
        if (f.length == 0) continue;
        if (f.fork == rsrcFork && options_.forks == ForkMode::none) continue;
        if (!methodSupported(f.method)) {
            problem(shown + ": " + forkWord(f.fork) + ": compression method " +
                    std::to_string(f.method) + " is not supported, skipped");
            return false;
        }
    }
    return true;
}

bool Extractor::makeRoom(const std::string& name, const std::string& shown, uint32_t modifyDate) {
    const int dir = levels_.back().fd;
    HostStat st;
    if (int err = hostStatAt(dir, name.c_str(), st)) {
        problem(shown + ": " + hostErrorText(err));
        ++report_.failed;
        return false;
    }
    if (st.kind == HostKind::none) return true;
    if (st.kind == HostKind::directory) {
        problem(shown + ": a folder stands in its place, skipped");
        ++report_.failed;
        return false;
    }
    switch (options_.overwrite) {
    case Overwrite::never:
        problem(shown + ": already exists, skipped (see --overwrite)");
        ++report_.skipped;
        return false;
    case Overwrite::newer:
        if (macDateInstant(modifyDate) <= st.modifyTime) {
            problem(shown + ": the existing file is as new or newer, skipped");
            ++report_.skipped;
            return false;
        }
        break;
    case Overwrite::always: break;
    }
    // A link in the way goes, not what it points to.
    if (int err = hostUnlinkAt(dir, name.c_str())) {
        problem(shown + ": cannot replace it: " + hostErrorText(err));
        ++report_.failed;
        return false;
    }
    return true;
}

bool Extractor::writeDataFile(HmpFile* item, int fd,
                              std::vector<std::pair<forkType, ForkResult>>& bad) {
    HandleSink sink(fd);
    ForkResult r = archive_.decodeFork(item, dataFork, sink);
    if (r.status != ForkStatus::sound) bad.emplace_back(dataFork, r);
    return r.status == ForkStatus::sound;
}

// The sidecar beside the file; its resource fork is decoded straight into it,
// or taken from rsrcBytes when the fork was decoded already.
bool Extractor::writeAppleDouble(HmpFile* item, const std::string& name,
                                 const std::string* rsrcBytes,
                                 std::vector<std::pair<forkType, ForkResult>>& bad) {
    const std::string sidecar = appleDoubleName(name);
    const std::string shown = pathOf(sidecar);
    const int dir = levels_.back().fd;
    // What stands under the sidecar's name may be another file of the
    // archive or of the user's: the overwrite rule decides, as for any file.
    if (!makeRoom(sidecar, shown, item->header.modifyDate.get())) return false;
    int err = 0;
    Handle fd(hostCreateAt(dir, sidecar.c_str(), err));
    if (fd.fd < 0) {
        problem(shown + ": cannot create it: " + hostErrorText(err));
        return false;
    }
    sidecarMade_ = true;
    const std::string head = appleDoubleHeader(item->header);
    if ((err = hostWriteAll(fd.fd, head.data(), head.size())) == 0 && rsrcBytes)
        err = hostWriteAll(fd.fd, rsrcBytes->data(), rsrcBytes->size());
    if (err) {
        problem(shown + ": cannot write it: " + hostErrorText(err));
        return false;
    }
    bool sound = true;
    if (!rsrcBytes) {
        HandleSink sink(fd.fd);
        ForkResult r = archive_.decodeFork(item, rsrcFork, sink);
        if (r.status != ForkStatus::sound) {
            bad.emplace_back(rsrcFork, r);
            sound = false;
        }
    }
    hostSetTimes(fd.fd, macDateInstant(item->header.modifyDate.get()));
    return sound;
}

bool Extractor::writeMacBinary(HmpFile* item, int fd,
                               std::vector<std::pair<forkType, ForkResult>>& bad) {
    HandleSink sink(fd);
    macBinaryHeader mb;
    mb.setTo(item->header);
    if (mb.write(sink.file()) != 0) return false;
    ForkResult r = archive_.decodeFork(item, dataFork, sink);
    if (r.status != ForkStatus::sound) {
        bad.emplace_back(dataFork, r);
        return false;
    }
    if (mb.dataForkWritten(sink.file()) != 0) return false;
    r = archive_.decodeFork(item, rsrcFork, sink);
    if (r.status != ForkStatus::sound) {
        bad.emplace_back(rsrcFork, r);
        return false;
    }
    return mb.rsrcForkWritten(sink.file()) == 0;
}

// Finder info and resource fork as attributes of the open file. Where the
// file system will not keep them, they go into the AppleDouble sidecar
// instead, so that nothing is lost.
bool Extractor::keepAttributes(HmpFile* item, int fd, const std::string& name,
                               const std::string& shown,
                               std::vector<std::pair<forkType, ForkResult>>& bad) {
    const HmpfileHdr& h = item->header;
    int refused = 0;
    if (hasFinderInfo(h)) {
        const std::string info = finderInfoOf(h);
        refused = hostSetAttribute(fd, kFinderInfoAttribute, info.data(), info.size());
    }
    std::string rsrc;
    bool sound = true;
    if (h.rsrcLength.get() != 0) {
        int err = 0;
        Handle scratch(hostScratchFile(err));
        if (scratch.fd < 0) {
            problem(shown + ": no room for the resource fork: " + hostErrorText(err));
            return false;
        }
        HandleSink sink(scratch.fd);
        ForkResult r = archive_.decodeFork(item, rsrcFork, sink);
        if (r.status != ForkStatus::sound) {
            bad.emplace_back(rsrcFork, r);
            sound = false;
            if (!options_.keepDamaged) return false;
        }
        if ((err = hostReadAll(scratch.fd, rsrc)) != 0) {
            problem(shown + ": cannot read back the resource fork: " + hostErrorText(err));
            return false;
        }
        if (!refused) refused = hostSetAttribute(fd, kResourceForkAttribute, rsrc.data(), rsrc.size());
    }
    if (!refused) return sound;
    problem(shown + ": extended attributes not kept (" + hostErrorText(refused) + "); wrote " +
            pathOf(appleDoubleName(name)) + " instead");
    std::vector<std::pair<forkType, ForkResult>> none;
    return writeAppleDouble(item, name, &rsrc, none) && sound;
}

void Extractor::extractFile(const EntryRef& e) {
    HmpFile* item = e.item;
    if (!item->mark) return;
    if (!openLevels()) return; // the folder's failure is reported already
    const HmpfileHdr& h = item->header;
    const uint64_t bytes =
        h.dataLength.get() + (options_.forks == ForkMode::none ? 0 : uint64_t{h.rsrcLength.get()});
    std::string name = e.path.back();
    if (options_.forks == ForkMode::macBinary) name += ".bin";
    const std::string shown = pathOf(name);
    if (!supported(e)) {
        ++report_.failed;
        advance(bytes, shown);
        return;
    }
    if (!makeRoom(name, shown, h.modifyDate.get())) {
        advance(bytes, shown);
        return;
    }
    const int dir = levels_.back().fd;
    int err = 0;
    Handle fd(hostCreateAt(dir, name.c_str(), err));
    if (fd.fd < 0) {
        problem(shown + ": cannot create it: " + hostErrorText(err));
        ++report_.failed;
        advance(bytes, shown);
        return;
    }

    std::vector<std::pair<forkType, ForkResult>> bad;
    sidecarMade_ = false;
    bool ok = true;
    switch (options_.forks) {
    case ForkMode::none: ok = writeDataFile(item, fd.fd, bad); break;
    case ForkMode::appleDouble:
        ok = writeDataFile(item, fd.fd, bad);
        if ((ok || options_.keepDamaged) && (h.rsrcLength.get() != 0 || hasFinderInfo(h)))
            ok = writeAppleDouble(item, name, nullptr, bad) && ok;
        break;
    case ForkMode::xattr:
        ok = writeDataFile(item, fd.fd, bad);
        if (ok || options_.keepDamaged) ok = keepAttributes(item, fd.fd, name, shown, bad) && ok;
        break;
    case ForkMode::macBinary: ok = writeMacBinary(item, fd.fd, bad); break;
    }
    hostSetTimes(fd.fd, macDateInstant(h.modifyDate.get()));

    for (const auto& [fork, r] : bad) {
        std::string line = shown + ": " + forkWord(fork) + ": " + forkStatusText(r.status);
        if (!r.message.empty()) line += " (" + r.message + ")";
        line += options_.keepDamaged ? ", kept as decoded" : ", not kept";
        problem(line);
    }
    if (ok) {
        ++report_.files;
        if (events_.extracted) events_.extracted(shown);
    } else if (options_.keepDamaged && !bad.empty()) {
        ++report_.failed;
        if (events_.extracted) events_.extracted(shown);
    } else {
        ++report_.failed;
        if (bad.empty()) problem(shown + ": could not be written, not kept");
        hostUnlinkAt(dir, name.c_str());
        if (sidecarMade_) hostUnlinkAt(dir, appleDoubleName(name).c_str());
    }
    advance(bytes, shown);
}

bool Extractor::run(std::string& error) {
    if (int err = hostMakeDirs(options_.dir.c_str())) {
        error = options_.dir + ": cannot make the output directory: " + hostErrorText(err);
        return false;
    }
    int err = 0;
    const int top = hostOpenDir(options_.dir.c_str(), err);
    if (top < 0) {
        error = options_.dir + ": " + hostErrorText(err);
        return false;
    }
    levels_.push_back(Level{"", nullptr, top});
    const uint64_t total = selectEntries(archive_, options_.patterns, report_.unmatched,
                                         options_.forks != ForkMode::none);
    if (events_.start) events_.start(total);
    archive_.walk([&](const EntryRef& e, WalkEvent event) {
        switch (event) {
        case WalkEvent::enterFolder:
            // After Ctrl-C the file being written is finished and nothing
            // more is started; the open folders are still closed properly.
            if (userAbort) return false;
            enterFolder(e);
            break;
        case WalkEvent::leaveFolder: leaveFolder(); break;
        case WalkEvent::file:
            if (!userAbort) extractFile(e);
            break;
        }
        return true;
    });
    hostClose(top);
    return true;
}

} // namespace

std::string appleDoubleName(const std::string& name) { return "._" + name; }

uint64_t selectEntries(HmpArchive& archive, const std::vector<std::string>& patterns,
                       std::vector<std::string>& unmatched, bool withResourceForks) {
    std::vector<std::string> globs;
    for (const std::string& p : patterns) globs.push_back(normalisePattern(p));
    std::vector<bool> used(globs.size(), false);
    // Whether each open folder was selected whole (by a pattern or an
    // enclosing folder's).
    std::vector<bool> whole{patterns.empty()};
    uint64_t total = 0;
    archive.walk([&](const EntryRef& e, WalkEvent event) {
        if (event == WalkEvent::leaveFolder) {
            whole.pop_back();
            return true;
        }
        bool selected = whole.back();
        if (!globs.empty()) {
            const std::string path = e.joinedPath();
            for (size_t i = 0; i < globs.size(); ++i) {
                if (fnmatch(globs[i].c_str(), path.c_str(), FNM_PATHNAME) == 0) {
                    used[i] = true;
                    selected = true;
                }
            }
        }
        e.item->mark = selected ? 1 : 0;
        if (event == WalkEvent::enterFolder) {
            whole.push_back(selected);
        } else if (selected) {
            const HmpfileHdr& h = e.item->header;
            total += h.dataLength.get() + (withResourceForks ? uint64_t{h.rsrcLength.get()} : 0);
        }
        return true;
    });
    for (size_t i = 0; i < globs.size(); ++i)
        if (!used[i]) unmatched.push_back(patterns[i]);
    return total;
}

bool extractArchive(HmpArchive& archive, const ExtractOptions& options,
                    const ExtractEvents& events, ExtractReport& report, std::string& error) {
    Extractor x(archive, options, events, report);
    return x.run(error);
}
