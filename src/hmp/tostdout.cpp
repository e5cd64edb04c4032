#include "hmp/tostdout.h"

#include "archive/filefold.h"
#include "platform/hostfs.h"
#include "platform/hostread.h"
#include "platform/status.h"

namespace {

// Copies the scratch file to standard output; false when it cannot be read.
bool copyOut(int scratch) {
    std::string buffer(64 * 1024, '\0');
    int err = 0;
    for (uint64_t at = 0;;) {
        const int64_t n = hostReadAt(scratch, at, buffer.data(), buffer.size(), err);
        if (n < 0) return false;
        if (n == 0) return true;
        hostWriteStream(1, buffer.substr(0, static_cast<size_t>(n)));
        at += static_cast<uint64_t>(n);
    }
}

} // namespace

bool writeDataForks(HmpArchive& archive, const ExtractOptions& options, const ExtractEvents& events,
                    ExtractReport& report, std::string& error) {
    auto problem = [&](const std::string& line) {
        if (events.problem) events.problem(line);
    };
    const uint64_t total =
        selectEntries(archive, options.patterns, options.excludes, report.unmatched, false);
    if (events.start) events.start(total);
    int err = 0;
    const int scratch = hostScratchFile(err);
    if (scratch < 0) {
        error = "no room for a scratch file (" + hostErrorText(err) + ")";
        return false;
    }
    TextConverter text(options.text);
    uint64_t done = 0;
    archive.walk([&](const EntryRef& e, WalkEvent event) {
        if (userAbort) return false;
        if (event != WalkEvent::file || !e.item->mark) return true;
        const std::string path = e.joinedPath();
        const HmpfileHdr& h = e.item->header;
        if (events.begins) events.begins(path);
        ForkResult r;
        if (isEncryptedOrOptimised(h)) {
            r.status = ForkStatus::encrypted;
        } else if (int e2 = hostRewind(scratch)) {
            r.status = ForkStatus::failed;
            r.message = "the scratch file cannot be emptied (" + hostErrorText(e2) + ")";
        } else if (text.wanted(h, path)) {
            r = text.decode(archive, e.item, scratch);
        } else {
            HandleSink sink(scratch);
            r = archive.decodeFork(e.item, dataFork, sink);
        }
        const bool sound = r.status == ForkStatus::sound;
        const bool keep = sound || (options.keepDamaged && r.status != ForkStatus::encrypted &&
                                    r.status != ForkStatus::unsupported);
        if (keep && !copyOut(scratch)) {
            problem(path + ": the scratch file cannot be read back");
            ++report.failed;
        } else if (!sound) {
            std::string line = path + ": data fork: " + forkStatusText(r.status);
            if (!r.message.empty()) line += " (" + r.message + ")";
            problem(line + (keep ? ", written as decoded" : ", not written"));
            ++report.failed;
        } else {
            ++report.files;
        }
        done += h.dataLength.get();
        if (events.progress) events.progress(done, path);
        return true;
    });
    hostClose(scratch);
    for (const std::string& p : text.unmatched()) report.unmatched.push_back(p);
    return true;
}
