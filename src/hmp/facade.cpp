#include "hmp/facade.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "archive/filefold.h"
#include "archive/forkpipe.h"
#include "foundation/error.h"
#include "foundation/ordcllct.h"
#include "hmp/catalogue.h"
#include "hmp/names.h"
#include "platform/console.h"
#include "platform/dosio.h"
#include "platform/hostfs.h"

namespace {

// Runs library code in embedded mode: a fatal end of the program becomes the
// exit code, and the console text it printed is handed back.
template <class Fn>
bool runEmbedded(Fn&& fn, int& exitCode, std::string& text) {
    const bool was = conEmbedded();
    conSetEmbedded(true);
    bool finished = true;
    try {
        fn();
    } catch (const ProgramExit& e) {
        exitCode = e.code;
        finished = false;
    }
    text = conTakeCaptured();
    conSetEmbedded(was);
    return finished;
}

// The library's words for a fatal end, made one line and fit for a program
// that goes on: its closing "... could not continue." is dropped.
std::string libraryMessage(const std::string& text) {
    std::string line = oneLine(text);
    const std::string tail = " could not continue.";
    if (line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
        size_t cut = line.rfind(' ', line.size() - tail.size() - 1);
        line.erase(cut == std::string::npos ? 0 : cut);
        while (!line.empty() && (line.back() == ' ' || line.back() == ',')) line.pop_back();
    }
    return line;
}

} // namespace

std::string oneLine(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

HandleSink::HandleSink(int handle) {
    file_.handle = handle >= 0 && handle <= INT16_MAX ? static_cast<int16_t>(handle) : -1;
}

// The handle is the caller's: the File must not close it.
HandleSink::~HandleSink() { file_.handle = -1; }

const char* forkStatusText(ForkStatus status) {
    switch (status) {
    case ForkStatus::sound:
        return "sound";
    case ForkStatus::crcMismatch:
        return "CRC mismatch";
    case ForkStatus::damaged:
        return "damaged stream";
    case ForkStatus::unsupported:
        return "unsupported method";
    case ForkStatus::encrypted:
        return "encrypted or optimised";
    case ForkStatus::failed:
        return "unreadable";
    }
    return "unknown";
}

std::string EntryRef::joinedPath() const {
    std::string out;
    for (const std::string& c : path) {
        if (!out.empty()) out += '/';
        out += c;
    }
    return out;
}

HmpArchive::~HmpArchive() { delete archive_; }

std::unique_ptr<HmpArchive> HmpArchive::open(const std::string& path, std::string& error) {
    std::unique_ptr<HmpArchive> a(new HmpArchive());

    int code = 0;
    std::string text;
    HamperFile* opened = nullptr;
    // The library finds the archive; the catalogue is read here, so that a
    // damaged header costs only its own entry.
    if (runEmbedded([&] { opened = new HamperFile(path.c_str(), HamperFile::SearchOnly{}, "hmp"); },
                    code, text)) {
        if (!opened) {
            error = "out of memory";
            return nullptr;
        }
        a->archive_ = opened;
        a->fileSize_ = dosFileSize(opened->handle);
        opened->root = readCatalogue(*opened, a->problems_);
        return a;
    }
    // The library ends with 0 only for an archive that holds no entries.
    if (code == 0) {
        const std::string cut = cutShortProblem(hostFileSize(path.c_str()));
        if (!cut.empty()) a->problems_.push_back(cut);
        return a;
    }
    error = libraryMessage(text);
    if (error.empty()) error = "cannot be read";
    return nullptr;
}

HmpFolder* HmpArchive::root() const { return archive_ ? archive_->root : nullptr; }

void HmpArchive::walk(const std::function<bool(const EntryRef&, WalkEvent)>& visit) const {
    HmpFolder* top = root();
    if (!top || !top->children) return;
    struct Level {
        HmpFolder* folder;
        int32_t next;
    };
    std::vector<Level> stack{{top, 0}};
    std::vector<std::string> path;
    while (!stack.empty()) {
        Level& level = stack.back();
        OrdCollect* children = level.folder->children;
        if (!children || level.next >= children->count()) {
            stack.pop_back();
            if (!stack.empty()) {
                const int depth = static_cast<int>(stack.size()) - 1;
                visit(EntryRef{level.folder, true, depth, path}, WalkEvent::leaveFolder);
                path.pop_back();
            }
            continue;
        }
        HmpFile* item = static_cast<HmpFile*>(children->idAt(level.next++));
        if (!item) continue;
        const int depth = static_cast<int>(stack.size()) - 1;
        path.push_back(macNameToComponent(item->header.fileName));
        if (isFolder(item)) {
            if (visit(EntryRef{item, true, depth, path}, WalkEvent::enterFolder)) {
                stack.push_back(Level{static_cast<HmpFolder*>(item), 0});
                continue; // the path keeps the folder's name until it is left
            }
        } else {
            visit(EntryRef{item, false, depth, path}, WalkEvent::file);
        }
        path.pop_back();
    }
}

ForkResult HmpArchive::decodeFork(HmpFile* file, forkType fork, HandleSink& sink) {
    using Verdict = ForkOutcome::Verdict;
    ForkResult r;
    if (!sink.usable()) {
        r.status = ForkStatus::failed;
        r.message = "too many files open for the library's handles";
        return r;
    }
    ForkOutcome o;
    int code = 0;
    std::string text;
    ForkOptions options;
    // A fork that fails keeps what was decoded, for --keep-damaged.
    options.deliverOnFailure = true;
    const int64_t start = hostTell(sink.file()->handle);
    runEmbedded([&] { o = decodeEntryFork(*archive_, file, fork, sink.file(), options); }, code,
                text);
    r.expected = o.expectedCrc;
    r.crc = o.crc;
    r.length = o.length;
    switch (o.verdict) {
    case Verdict::empty:
        break;
    case Verdict::encrypted:
        r.status = ForkStatus::encrypted;
        break;
    // The library's file positions are 32 signed bits. In a file that is not
    // that long the header lies; in one that is, the fork is there but out
    // of reach, which is a limit, not damage.
    case Verdict::outOfRange:
        if (fileSize_ > INT32_MAX) {
            r.status = ForkStatus::failed;
            r.message = "starts more than 2 GiB into the file, which is not supported";
        } else {
            r.status = ForkStatus::damaged;
        }
        break;
    case Verdict::unreachable:
        r.status = ForkStatus::failed;
        r.message = "the archive ends before this fork";
        break;
    case Verdict::unsupported:
        r.status = ForkStatus::unsupported;
        break;
    case Verdict::refused:
        r.status = ForkStatus::damaged;
        break;
    case Verdict::decoded:
        if (o.length != o.expectedLength)
            r.status = ForkStatus::damaged;
        else if (o.crc != o.expectedCrc)
            r.status = ForkStatus::crcMismatch;
        break;
    case Verdict::failed:
        r.status = ForkStatus::failed;
        switch (o.failure) {
        case ForkOutcome::Failure::read:
            r.message = "the archive ends inside this fork";
            break;
        case ForkOutcome::Failure::write:
            r.message = "the output could not be written";
            r.writeError = o.writeError;
            break;
        case ForkOutcome::Failure::stopped:
            r.message = "interrupted";
            r.interrupted = true;
            break;
        default:
            r.message = libraryMessage(o.message);
            break;
        }
        break;
    }
    // A stream longer than its fork leaves one byte beyond the recorded
    // length as the mark of it; that byte was never part of the fork.
    if (o.length > o.expectedLength && start >= 0)
        hostTruncate(sink.file()->handle, start + o.expectedLength);
    return r;
}
