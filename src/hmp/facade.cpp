#include "hmp/facade.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "archive/filefold.h"
#include "driver/cmdline.h"
#include "driver/driver.h"
#include "driver/error.h"
#include "foundation/ordcllct.h"
#include "hmp/names.h"
#include "platform/console.h"
#include "platform/hostfs.h"

namespace {

char* copyText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Runs library code in embedded mode: a fatal end of the program becomes the
// exit code, and the console text it printed is handed back.
// The errno at the moment of the end is kept in `osError`: the last system
// call that failed is what ended a write.
template <class Fn>
bool runEmbedded(Fn&& fn, int& exitCode, std::string& text, int* osError = nullptr) {
    const bool was = conEmbedded();
    conSetEmbedded(true);
    bool finished = true;
    errno = 0;
    try {
        fn();
    } catch (const ProgramExit& e) {
        if (osError) *osError = errno;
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
    if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
        size_t cut = line.rfind(' ', line.size() - tail.size() - 1);
        line.erase(cut == std::string::npos ? 0 : cut);
        while (!line.empty() && (line.back() == ' ' || line.back() == ',')) line.pop_back();
    }
    return line;
}

// What a fatal end while decoding a fork means for that fork.
std::string forkFailure(const std::string& text) {
    if (errTrap && errTrap->type == etRead) return "the archive ends inside this fork";
    if (errTrap && errTrap->type == etWrite) return "the output could not be written";
    return libraryMessage(text);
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
    case ForkStatus::sound: return "sound";
    case ForkStatus::crcMismatch: return "CRC mismatch";
    case ForkStatus::damaged: return "damaged stream";
    case ForkStatus::unsupported: return "unsupported method";
    case ForkStatus::encrypted: return "encrypted or optimised";
    case ForkStatus::failed: return "unreadable";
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

HmpArchive::~HmpArchive() {
    delete archive_;
    if (userCmdLine == cmdLine_.get()) userCmdLine = nullptr;
}

std::unique_ptr<HmpArchive> HmpArchive::open(const std::string& path, std::string& error) {
    std::unique_ptr<HmpArchive> a(new HmpArchive());
    // The catalogue reader names the archive from the run's command line in
    // its messages.
    a->cmdLine_ = std::make_unique<CmdLine>();
    a->cmdLine_->archiveName = copyText(path.c_str());
    a->cmdLine_->progName = copyText("hmp");
    if (!userCmdLine) userCmdLine = a->cmdLine_.get();

    int code = 0;
    std::string text;
    HamperFile* opened = nullptr;
    if (runEmbedded([&] { opened = new HamperFile(path.c_str()); }, code, text)) {
        if (!opened) {
            error = "out of memory";
            return nullptr;
        }
        a->archive_ = opened;
        return a;
    }
    // The library ends with 0 only for an archive that holds no entries.
    if (code == 0) return a;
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
    ForkResult r;
    const HmpfileHdr& h = file->header;
    const bool data = fork == dataFork;
    const uint8_t methodByte = data ? h.dataMethod : h.rsrcMethod;
    const uint32_t packedField = data ? h.dataPacked.get() : h.rsrcPacked.get();
    const uint32_t expandedField = data ? h.dataLength.get() : h.rsrcLength.get();
    r.expected = data ? h.dataCRC.get() : h.rsrcCRC.get();
    if (expandedField == 0) return r;
    if ((h.dataMethod | h.rsrcMethod) & 0xF0) {
        r.status = ForkStatus::encrypted;
        return r;
    }
    // The library counts fork lengths and file positions in 32 signed bits;
    // no readable archive holds a fork beyond them, so the header lies.
    const uint64_t at = uint64_t{file->headerPos} + 112 + (data ? h.rsrcPacked.get() : 0);
    if (packedField > INT32_MAX || expandedField > INT32_MAX || at > INT32_MAX) {
        r.status = ForkStatus::damaged;
        return r;
    }
    const int32_t packed = static_cast<int32_t>(packedField);
    const int32_t expanded = static_cast<int32_t>(expandedField);

    if (!sink.usable()) {
        r.status = ForkStatus::failed;
        r.message = "too many files open for the library's handles";
        return r;
    }

    HmpDecompress* decoder = nullptr;
    bool ownDecoder = true;
    int code = 0;
    std::string text;
    int osError = 0;
    if (errTrap) errTrap->type = etInternal;
    // The forks follow the header: the resource fork first.
    if (archive_->at(static_cast<int32_t>(at)) != static_cast<int32_t>(at)) {
        r.status = ForkStatus::failed;
        r.message = "the archive ends before this fork";
        return r;
    }
    const int64_t start = hostTell(sink.file()->handle);
    const bool finished = runEmbedded(
        [&] {
            bool shared = false;
            decoder = archive_->decompressorFor(methodByte, sink.file(), packed, expanded, shared);
            ownDecoder = !shared;
            if (!decoder) return;
            decoder->decompress();
            decoder->flush();
        },
        code, text, &osError);
    const bool stopped = !finished && decodeStopRequested && decodeStopRequested();
    const bool writeFailed = !finished && !stopped && errTrap && errTrap->type == etWrite;

    if (!decoder) {
        if (finished) {
            r.status = ForkStatus::unsupported;
        } else {
            r.status = ForkStatus::failed;
            r.message = stopped ? "interrupted" : forkFailure(text);
            r.interrupted = stopped;
        }
        return r;
    }
    if (!finished) {
        r.status = ForkStatus::failed;
        r.message = stopped ? "interrupted" : forkFailure(text);
        r.interrupted = stopped;
        if (writeFailed) r.writeError = osError;
        // What waits in the buffer was decoded: it goes out too, unless the
        // output is what failed (or the user asked to stop).
        if (writeFailed || stopped || !runEmbedded([&] { decoder->flush(); }, code, text))
            decoder->outPos = 0;
    }
    r.crc = decoder->crc;
    r.length = decoder->bytesOut;
    if (finished && (decoder->streamError || r.length != expanded)) {
        r.status = ForkStatus::damaged;
    } else if (finished && r.crc != r.expected) {
        r.status = ForkStatus::crcMismatch;
    }
    // A stream longer than its fork leaves one byte beyond the recorded
    // length as the mark of it; that byte was never part of the fork.
    if (r.length > expanded && start >= 0) hostTruncate(sink.file()->handle, start + expanded);
    if (ownDecoder) delete decoder;
    return r;
}
