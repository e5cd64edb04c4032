#include "hmp/extract.h"

#include <cerrno>
#include <set>
#include <unordered_set>

#include "archive/filefold.h"
#include "hmp/appledouble.h"
#include "hmp/describe.h"
#include "hmp/patterns.h"
#include "mac/macbina.h"
#include "platform/hostfs.h"
#include "platform/interrupts.h"
#include "platform/status.h"

namespace {

const char* const kFinderInfoAttribute = "com.apple.FinderInfo";
const char* const kResourceForkAttribute = "com.apple.ResourceFork";

const char* forkWord(forkType fork) { return fork == dataFork ? "data fork" : "resource fork"; }

// Directory handles kept open besides the output directory's: deeper levels
// than this are reopened from their parents when needed, so that nesting
// costs no descriptors beyond a constant.
constexpr size_t kOpenLevels = 32;
// The largest attribute value Linux takes on any file system (XATTR_SIZE_MAX).
// A resource fork beyond it goes straight into the AppleDouble file, without
// ever being held whole.
constexpr uint32_t kAttributeLimit = 65536;

using BadForks = std::vector<std::pair<forkType, ForkResult>>;

// Closes the handle it holds when it goes.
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

// The words for a write that failed, where the system's own would mislead.
std::string writeErrorText(int err) {
    if (err == ENOSPC) return "no space left on the device";
    if (err == EFBIG) return "larger than the file size limit allows";
    if (err == EDQUOT) return "the disk quota is used up";
    return hostErrorText(err);
}

// One file of an item's unit (the file, its AppleDouble companion): written
// under a temporary name in its directory and renamed to `name` only when
// the whole unit is sound.
struct Output {
    std::string name;
    std::string temp;
    int fd = -1;
    int slot = -1; // registration for removal on an immediate end
};

class Extractor {
public:
    Extractor(HmpArchive& archive, const ExtractOptions& options, const ExtractEvents& events,
              ExtractReport& report)
        : archive_(archive), options_(options), events_(events), report_(report) {}
    ~Extractor();

    bool run(std::string& error);

private:
    struct Level {
        std::string name; // safe component
        HmpFile* folder;  // null for the output directory
        int fd = -1;      // open, or -1 (not made yet, or closed to save handles)
        bool made = false;
        bool broken = false; // could not be made: everything below is skipped
    };

    void problem(const std::string& text) {
        if (telling_) telling_->messages.push_back(text);
        if (events_.problem) events_.problem(text);
    }
    // Extracts the file and tells its outcome.
    void extractAndTell(const EntryRef& e);
    std::string pathOf(const std::string& name) const;
    std::string levelPath(size_t level) const;
    // The handle of level i, reopened from its nearest open ancestor when it
    // was closed; -1 (reported) when that fails.
    int dirAt(size_t i);
    void admit(size_t i, int fd);
    void closeLevel(size_t i);
    bool openLevels();
    void enterFolder(const EntryRef& e);
    void leaveFolder();
    // A folder's Finder information, on the folder at level i (open as `fd`)
    // in the xattr layout; true when a "._NAME" file must hold it and its
    // dates instead (the AppleDouble layout, or attributes refused).
    bool keepFolderInfo(int fd, size_t i);
    // That "._NAME" file, beside the folder just left.
    void writeFolderSidecar(const Level& folder);
    void extractFile(const EntryRef& e);
    bool supported(const EntryRef& e);

    // The names of the unit for a base name, the file's first.
    std::vector<std::string> unitNames(const std::string& base, const HmpfileHdr& h) const;
    bool takenByThisRun(const std::vector<std::string>& names) const;
    // Whether the unit is written, by what stands under its names and the
    // overwrite rule; reports and counts a refusal.
    bool decide(const std::vector<std::string>& names, uint32_t modifyDate);
    Output* begin(const std::string& name, const std::string& shown);
    bool commit(const std::string& shown);
    // Removes the temporary files; false (said) when one could not be.
    bool discard(const std::string& shown);

    bool writeDataFork(HmpFile* item, Output& out, BadForks& bad);
    bool writeAppleDouble(HmpFile* item, Output& out, const std::string* rsrcBytes, BadForks& bad);
    bool writeMacBinary(HmpFile* item, Output& out, BadForks& bad);
    bool keepAttributes(HmpFile* item, Output& file, const std::string& shown, BadForks& bad);
    // The companion of an xattr extraction the attributes could not take.
    bool fallBackToAppleDouble(HmpFile* item, const std::string& base, const std::string* rsrcBytes,
                               BadForks& bad);
    void advance(uint64_t bytes, const std::string& shown) {
        done_ += bytes;
        if (events_.progress) events_.progress(done_, shown);
    }

    HmpArchive& archive_;
    const ExtractOptions& options_;
    const ExtractEvents& events_;
    ExtractReport& report_;
    std::vector<Level> levels_;
    std::set<size_t> open_; // the levels (1 and deeper) whose handles are open
    // Paths (relative to the output directory) of the files this run wrote:
    // never reused by a later entry.
    std::unordered_set<std::string> written_;
    std::vector<Output> outputs_; // the unit being written
    uint64_t done_ = 0;
    TextConverter text_{options_.text};
    std::string entryPath_;           // of the file being extracted
    EntryOutcome* telling_ = nullptr; // the outcome being gathered, if asked for
};

Extractor::~Extractor() {
    // A way out by exception (running out of memory) leaves no temporary file.
    if (!outputs_.empty() && !levels_.empty()) discard(outputs_.front().name);
    for (size_t i : open_)
        if (i < levels_.size()) hostClose(levels_[i].fd);
}

std::string Extractor::pathOf(const std::string& name) const {
    std::string out;
    for (size_t i = 1; i < levels_.size(); ++i) out += levels_[i].name + "/";
    return out + name;
}

std::string Extractor::levelPath(size_t level) const {
    std::string shown;
    for (size_t j = 1; j <= level; ++j) shown += (j > 1 ? "/" : "") + levels_[j].name;
    return shown;
}

void Extractor::admit(size_t i, int fd) {
    levels_[i].fd = fd;
    open_.insert(i);
    // The shallowest go first: the walk works at the deepest levels.
    while (open_.size() > kOpenLevels) {
        const size_t j = *open_.begin();
        hostClose(levels_[j].fd);
        levels_[j].fd = -1;
        open_.erase(open_.begin());
    }
}

void Extractor::closeLevel(size_t i) {
    if (levels_[i].fd < 0) return;
    hostClose(levels_[i].fd);
    levels_[i].fd = -1;
    open_.erase(i);
}

int Extractor::dirAt(size_t i) {
    if (levels_[i].fd >= 0 || i == 0) return levels_[i].fd;
    size_t from = i;
    while (from > 0 && levels_[from - 1].fd < 0) --from;
    for (size_t j = from; j <= i; ++j) {
        int err = 0;
        const int fd = hostOpenDirAt(levels_[j - 1].fd, levels_[j].name.c_str(), err);
        if (fd < 0) {
            levels_[j].broken = true;
            problem(levelPath(j) + ": cannot open the folder again: " + hostErrorText(err));
            return -1;
        }
        admit(j, fd);
    }
    return levels_[i].fd;
}

// Makes the directories down to the current level that are not made yet.
bool Extractor::openLevels() {
    for (size_t i = 1; i < levels_.size(); ++i) {
        Level& level = levels_[i];
        if (level.broken) return false;
        if (level.made) continue;
        const int parent = dirAt(i - 1);
        if (parent < 0) return false;
        int err = 0;
        const int fd = hostMakeDirAt(parent, level.name.c_str(), err);
        if (fd < 0) {
            level.broken = true;
            problem(levelPath(i) + ": cannot make the folder: " +
                    (err == ENOTDIR ? std::string("something else stands in its place")
                                    : hostErrorText(err)));
            ++report_.failed;
            return false;
        }
        level.made = true;
        admit(i, fd);
        ++report_.folders;
    }
    return dirAt(levels_.size() - 1) >= 0;
}

void Extractor::enterFolder(const EntryRef& e) {
    levels_.push_back(Level{e.path.back(), e.item});
    // A folder selected as a whole is made even when it holds nothing.
    if (e.item->mark) openLevels();
}

void Extractor::leaveFolder() {
    const size_t i = levels_.size() - 1;
    // The folder's outcome is told once its "._NAME" file (where it has one)
    // is in place, so that it names that file and the problems met on the
    // way.
    const bool tell = events_.entry && (levels_[i].made || levels_[i].broken);
    EntryOutcome o;
    EntryOutcome* const tellingBefore = telling_;
    if (tell) {
        o.path = levelPath(i);
        o.folder = true;
        o.status = levels_[i].broken ? EntryOutcome::Status::failed : EntryOutcome::Status::written;
        telling_ = &o;
    }
    bool sidecar = false;
    if (levels_[i].made && !levels_[i].broken) {
        const int fd = dirAt(i);
        if (fd >= 0) {
            sidecar = keepFolderInfo(fd, i);
            // Last, so that making its entries does not move the time again.
            hostSetTimes(fd, macDateInstant(levels_[i].folder->header.modifyDate.get()));
        }
    }
    const Level left = levels_[i];
    closeLevel(i);
    levels_.pop_back();
    if (sidecar) {
        const int failedBefore = report_.failed;
        writeFolderSidecar(left);
        if (report_.failed != failedBefore) o.status = EntryOutcome::Status::failed;
    }
    telling_ = tellingBefore;
    if (tell) events_.entry(o);
}

bool Extractor::keepFolderInfo(int fd, size_t i) {
    const HmpfileHdr& h = levels_[i].folder->header;
    switch (options_.forks) {
    case ForkMode::appleDouble:
        // A folder's creation date has no other place here.
        return h.finderFlags.get() != 0 || h.createDate.get() != 0;
    case ForkMode::xattr: {
        if (h.finderFlags.get() == 0) return false;
        const std::string info = folderFinderInfoOf(h);
        const int err = hostSetAttribute(fd, kFinderInfoAttribute, info.data(), info.size());
        if (err == 0) return false;
        problem(levelPath(i) + ": extended attributes not kept (" + hostErrorText(err) +
                "); wrote " + levelPath(i - 1) + (i > 1 ? "/" : "") +
                appleDoubleName(levels_[i].name) + " instead");
        return true;
    }
    case ForkMode::macBinary:
    case ForkMode::none:
        return false;
    }
    return false;
}

void Extractor::writeFolderSidecar(const Level& folder) {
    const HmpfileHdr& h = folder.folder->header;
    const std::vector<std::string> names{appleDoubleName(folder.name)};
    const std::string shown = pathOf(names[0]);
    if (dirAt(levels_.size() - 1) < 0 || takenByThisRun(names) ||
        !decide(names, h.modifyDate.get()))
        return;
    Output* out = begin(names[0], shown);
    if (!out) {
        ++report_.failed;
        return;
    }
    const std::string bytes = appleDoubleFolder(h);
    if (int err = hostWriteAll(out->fd, bytes.data(), bytes.size())) {
        problem(shown + ": cannot write it: " + writeErrorText(err));
        discard(shown);
        ++report_.failed;
        return;
    }
    hostSetTimes(out->fd, macDateInstant(h.modifyDate.get()));
    if (!commit(shown)) ++report_.failed;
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

std::vector<std::string> Extractor::unitNames(const std::string& base, const HmpfileHdr& h) const {
    switch (options_.forks) {
    case ForkMode::none:
        return {base};
    case ForkMode::macBinary:
        return {base + ".bin"};
    case ForkMode::appleDouble:
        if (h.rsrcLength.get() != 0 || hasFinderInfo(h)) return {base, appleDoubleName(base)};
        return {base};
    case ForkMode::xattr:
        if (h.rsrcLength.get() > kAttributeLimit) return {base, appleDoubleName(base)};
        return {base};
    }
    return {base};
}

bool Extractor::takenByThisRun(const std::vector<std::string>& names) const {
    for (const std::string& n : names)
        if (written_.count(pathOf(n))) return true;
    return false;
}

bool Extractor::decide(const std::vector<std::string>& names, uint32_t modifyDate) {
    const int dir = levels_.back().fd;
    const std::string* existing = nullptr; // the first name that is taken
    int64_t existingTime = 0;
    for (const std::string& n : names) {
        HostStat st;
        if (int err = hostStatAt(dir, n.c_str(), st)) {
            problem(pathOf(n) + ": " + hostErrorText(err));
            ++report_.failed;
            return false;
        }
        if (st.kind == HostKind::none) continue;
        if (st.kind == HostKind::directory) {
            problem(pathOf(n) + ": a folder stands in its place, skipped");
            ++report_.failed;
            return false;
        }
        if (!existing) {
            existing = &n;
            existingTime = st.modifyTime;
        }
    }
    if (!existing) return true;
    switch (options_.overwrite) {
    case Overwrite::never:
        problem(pathOf(*existing) + ": already exists, skipped (see --overwrite)");
        ++report_.skipped;
        return false;
    case Overwrite::newer:
        if (macDateInstant(modifyDate) <= existingTime) {
            problem(pathOf(*existing) + ": the existing file is as new or newer, skipped");
            ++report_.skipped;
            return false;
        }
        return true;
    case Overwrite::always:
        return true;
    }
    return true;
}

Output* Extractor::begin(const std::string& name, const std::string& shown) {
    const int dir = levels_.back().fd;
    Output out;
    out.name = name;
    int err = 0;
    out.fd = createPendingTemp(dir, out.temp, err, out.slot);
    if (out.fd < 0) {
        problem(shown + ": cannot create it: " + writeErrorText(err));
        return nullptr;
    }
    outputs_.push_back(std::move(out));
    return &outputs_.back();
}

bool Extractor::commit(const std::string& shown) {
    const int dir = levels_.back().fd;
    // The companion first: a file in place has its companion beside it.
    for (size_t k = outputs_.size(); k-- > 0;) {
        Output& o = outputs_[k];
        hostClose(o.fd);
        o.fd = -1;
        if (int err = hostRenameAt(dir, o.temp.c_str(), o.name.c_str())) {
            problem(pathOf(o.name) + ": cannot put it in place: " + hostErrorText(err));
            outputs_.resize(k + 1);
            discard(shown);
            return false;
        }
        unregisterPending(o.slot);
        written_.insert(pathOf(o.name));
        if (telling_) telling_->written.insert(telling_->written.begin(), pathOf(o.name));
    }
    outputs_.clear();
    return true;
}

bool Extractor::discard(const std::string& shown) {
    const int dir = levels_.back().fd;
    bool removed = true;
    for (Output& o : outputs_) {
        if (o.fd >= 0) hostClose(o.fd);
        if (int err = hostUnlinkAt(dir, o.temp.c_str())) {
            problem(shown + ": the partial output " + pathOf(o.temp) +
                    " could not be removed: " + hostErrorText(err));
            removed = false;
        }
        unregisterPending(o.slot);
    }
    outputs_.clear();
    return removed;
}

bool Extractor::writeDataFork(HmpFile* item, Output& out, BadForks& bad) {
    HandleSink sink(out.fd);
    ForkResult r = text_.wanted(item->header, entryPath_)
                       ? text_.decode(archive_, item, out.fd)
                       : archive_.decodeFork(item, dataFork, sink);
    if (r.status != ForkStatus::sound) bad.emplace_back(dataFork, r);
    return r.status == ForkStatus::sound;
}

// The AppleDouble file; its resource fork is decoded straight into it, or
// taken from rsrcBytes when the fork was decoded already.
bool Extractor::writeAppleDouble(HmpFile* item, Output& out, const std::string* rsrcBytes,
                                 BadForks& bad) {
    const std::string head = appleDoubleHeader(item->header);
    int err = hostWriteAll(out.fd, head.data(), head.size());
    if (!err && rsrcBytes) err = hostWriteAll(out.fd, rsrcBytes->data(), rsrcBytes->size());
    if (err) {
        problem(pathOf(out.name) + ": cannot write it: " + writeErrorText(err));
        return false;
    }
    if (rsrcBytes) return true;
    HandleSink sink(out.fd);
    ForkResult r = archive_.decodeFork(item, rsrcFork, sink);
    if (r.status == ForkStatus::sound) return true;
    bad.emplace_back(rsrcFork, r);
    return false;
}

bool Extractor::writeMacBinary(HmpFile* item, Output& out, BadForks& bad) {
    HandleSink sink(out.fd);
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

bool Extractor::fallBackToAppleDouble(HmpFile* item, const std::string& base,
                                      const std::string* rsrcBytes, BadForks& bad) {
    const std::string side = appleDoubleName(base);
    if (takenByThisRun({side})) {
        problem(pathOf(side) + ": another entry of the archive was written under this name; " +
                pathOf(base) + " not kept");
        ++report_.failed;
        return false;
    }
    if (!decide({side}, item->header.modifyDate.get())) return false;
    Output* out = begin(side, pathOf(side));
    return out && writeAppleDouble(item, *out, rsrcBytes, bad);
}

// Finder info and resource fork as attributes of the open file. Where the
// file system will not keep them, they go into the AppleDouble file instead,
// so that nothing is lost.
bool Extractor::keepAttributes(HmpFile* item, Output& file, const std::string& shown,
                               BadForks& bad) {
    const HmpfileHdr& h = item->header;
    const std::string base = file.name;
    const std::string side = pathOf(appleDoubleName(base));
    const uint32_t rsrcLength = h.rsrcLength.get();
    int refused = 0;
    if (hasFinderInfo(h)) {
        const std::string info = finderInfoOf(h);
        refused = hostSetAttribute(file.fd, kFinderInfoAttribute, info.data(), info.size());
    }
    auto tooLarge = [&] {
        problem(shown +
                ": the resource fork is larger than this file system's extended "
                "attributes allow: written as " +
                side);
    };
    auto notKept = [&](int err) {
        problem(shown + ": extended attributes not kept (" + hostErrorText(err) + "); wrote " +
                side + " instead");
    };
    if (rsrcLength > kAttributeLimit) {
        // Decided by the length alone: the companion was taken with the file
        // and the fork goes straight into it.
        tooLarge();
        for (Output& o : outputs_)
            if (o.name == appleDoubleName(base)) return writeAppleDouble(item, o, nullptr, bad);
        return false;
    }
    std::string rsrc;
    bool sound = true;
    if (rsrcLength != 0) {
        int err = 0;
        Handle scratch(hostScratchFile(err));
        if (scratch.fd < 0) {
            problem(shown + ": no room for the resource fork: " + writeErrorText(err));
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
        if (!refused) {
            const int err2 =
                hostSetAttribute(file.fd, kResourceForkAttribute, rsrc.data(), rsrc.size());
            if (err2 == E2BIG || err2 == ENOSPC || err2 == ERANGE) {
                tooLarge();
                BadForks none;
                return fallBackToAppleDouble(item, base, &rsrc, none) && sound;
            }
            refused = err2;
        }
    }
    if (!refused) return sound;
    notKept(refused);
    BadForks none;
    return fallBackToAppleDouble(item, base, &rsrc, none) && sound;
}

void Extractor::extractFile(const EntryRef& e) {
    HmpFile* item = e.item;
    if (!item->mark) return;
    if (!openLevels()) return; // the folder's failure is reported already
    const HmpfileHdr& h = item->header;
    const uint64_t bytes =
        h.dataLength.get() + (options_.forks == ForkMode::none ? 0 : uint64_t{h.rsrcLength.get()});
    std::vector<std::string> names = unitNames(e.path.back(), h);
    const std::string asArchived = pathOf(names.front());
    entryPath_ = e.joinedPath();
    if (!supported(e)) {
        ++report_.failed;
        advance(bytes, asArchived);
        return;
    }
    // A name this run has written is not written again: the later entry
    // takes the first free form "NAME (2)", "NAME (3)", ...
    std::string base = e.path.back();
    for (int n = 2; takenByThisRun(names); ++n) {
        base = e.path.back() + " (" + std::to_string(n) + ")";
        names = unitNames(base, h);
    }
    const std::string shown = pathOf(names.front());
    if (events_.begins) events_.begins(shown);
    if (shown != asArchived) {
        problem(asArchived +
                ": another entry of the archive was written under this name; written as " + shown);
        report_.renamed.push_back({asArchived, shown});
        if (telling_) telling_->writtenAs = shown;
        if (events_.renamed) events_.renamed(asArchived, shown);
    }
    if (!decide(names, h.modifyDate.get())) {
        advance(bytes, shown);
        return;
    }

    BadForks bad;
    bool ok = false;
    Output* file = begin(names.front(), shown);
    if (file) {
        switch (options_.forks) {
        case ForkMode::none:
            ok = writeDataFork(item, *file, bad);
            break;
        case ForkMode::appleDouble:
            ok = writeDataFork(item, *file, bad);
            if ((ok || options_.keepDamaged) && names.size() > 1) {
                Output* side = begin(names[1], pathOf(names[1]));
                ok = side && writeAppleDouble(item, *side, nullptr, bad) && ok;
            }
            break;
        case ForkMode::xattr:
            ok = writeDataFork(item, *file, bad);
            if (names.size() > 1 && !begin(names[1], pathOf(names[1])))
                ok = false;
            else if (ok || options_.keepDamaged)
                ok = keepAttributes(item, outputs_.front(), shown, bad) && ok;
            break;
        case ForkMode::macBinary:
            ok = writeMacBinary(item, *file, bad);
            break;
        }
    }
    for (Output& o : outputs_) hostSetTimes(o.fd, macDateInstant(h.modifyDate.get()));

    const bool keep = ok || (options_.keepDamaged && !bad.empty() && !outputs_.empty());
    bool removed = true;
    if (keep) {
        if (!commit(shown)) {
            ++report_.failed;
            advance(bytes, shown);
            return;
        }
    } else {
        removed = discard(shown);
    }
    const std::string end = keep ? ", kept as decoded" : removed ? ", not kept" : "";
    if (telling_ && !bad.empty()) {
        telling_->status = EntryOutcome::Status::damaged;
        telling_->kept = keep;
    }
    for (const auto& [fork, r] : bad) {
        std::string line = shown + ": " + forkWord(fork) + ": ";
        if (r.writeError)
            line += "cannot write it: " + writeErrorText(r.writeError);
        else if (r.interrupted)
            line += "interrupted";
        else {
            line += forkStatusText(r.status);
            if (!r.message.empty()) line += " (" + r.message + ")";
        }
        problem(line + end);
    }
    if (ok) {
        ++report_.files;
        if (events_.extracted) events_.extracted(shown);
    } else if (keep) {
        ++report_.failed;
        if (events_.extracted) events_.extracted(shown);
    } else {
        ++report_.failed;
        if (bad.empty() && removed) problem(shown + ": could not be written, not kept");
    }
    advance(bytes, shown);
}

void Extractor::extractAndTell(const EntryRef& e) {
    if (!events_.entry || !e.item->mark) return extractFile(e);
    EntryOutcome o;
    o.path = e.joinedPath();
    const int files = report_.files, skipped = report_.skipped;
    telling_ = &o;
    extractFile(e);
    telling_ = nullptr;
    if (o.status != EntryOutcome::Status::damaged)
        o.status = report_.files > files       ? EntryOutcome::Status::written
                   : report_.skipped > skipped ? EntryOutcome::Status::skipped
                                               : EntryOutcome::Status::failed;
    events_.entry(o);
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
    levels_.push_back(Level{"", nullptr, top, true});
    const uint64_t total = selectEntries(archive_, options_.patterns, options_.excludes,
                                         report_.unmatched, options_.forks != ForkMode::none);
    if (events_.start) events_.start(total);
    archive_.walk([&](const EntryRef& e, WalkEvent event) {
        switch (event) {
        case WalkEvent::enterFolder:
            // After Ctrl-C nothing more is started; the open folders are
            // still closed properly.
            if (userAbort) return false;
            enterFolder(e);
            break;
        case WalkEvent::leaveFolder:
            leaveFolder();
            break;
        case WalkEvent::file:
            if (!userAbort) extractAndTell(e);
            break;
        }
        return true;
    });
    levels_.clear();
    hostClose(top);
    for (const std::string& p : text_.unmatched()) report_.unmatched.push_back(p);
    return true;
}

} // namespace

std::string appleDoubleName(const std::string& name) { return "._" + name; }

uint64_t selectEntries(HmpArchive& archive, const std::vector<std::string>& patterns,
                       const std::vector<std::string>& excludes,
                       std::vector<std::string>& unmatched, bool withResourceForks) {
    PatternSet include(patterns), exclude(excludes);
    // Whether each open folder was selected whole (by a pattern or an
    // enclosing folder's), and whether it was excluded whole.
    std::vector<bool> whole{patterns.empty()};
    std::vector<bool> shut{false};
    uint64_t total = 0;
    archive.walk([&](const EntryRef& e, WalkEvent event) {
        if (event == WalkEvent::leaveFolder) {
            whole.pop_back();
            shut.pop_back();
            return true;
        }
        const std::string path = e.joinedPath();
        bool selected = whole.back();
        if (!include.empty() && include.matches(path)) selected = true;
        // An exclusion wins, for the entry and all it holds; it is asked even
        // for what is excluded already, so that it counts as used.
        const bool excluded = (!exclude.empty() && exclude.matches(path)) || shut.back();
        e.item->mark = selected && !excluded ? 1 : 0;
        if (event == WalkEvent::enterFolder) {
            whole.push_back(selected);
            shut.push_back(excluded);
        } else if (e.item->mark) {
            const HmpfileHdr& h = e.item->header;
            total += h.dataLength.get() + (withResourceForks ? uint64_t{h.rsrcLength.get()} : 0);
        }
        return true;
    });
    unmatched = include.unmatched();
    for (const std::string& p : exclude.unmatched()) unmatched.push_back(p);
    return total;
}

bool extractArchive(HmpArchive& archive, const ExtractOptions& options, const ExtractEvents& events,
                    ExtractReport& report, std::string& error) {
    Extractor x(archive, options, events, report);
    return x.run(error);
}
