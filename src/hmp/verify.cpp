#include "hmp/verify.h"

#include "archive/filefold.h"
#include "platform/hostfs.h"
#include "platform/status.h"

bool verifyArchive(HmpArchive& archive, VerifyReport& report, std::string& error,
                   const std::function<void(const ForkCheck&)>& tested) {
    int err = 0;
    const int null = hostNullSink(err);
    if (null < 0) {
        error = "cannot open a null device: " + hostErrorText(err);
        return false;
    }
    HandleSink sink(null);
    archive.walk([&](const EntryRef& e, WalkEvent event) {
        if (userAbort) return false;
        if (event != WalkEvent::file) return true;
        ++report.files;
        const HmpfileHdr& h = e.item->header;
        for (forkType fork : {dataFork, rsrcFork}) {
            const uint32_t length = fork == dataFork ? h.dataLength.get() : h.rsrcLength.get();
            if (length == 0) continue;
            ForkCheck check{e.joinedPath(), fork,
                            (fork == dataFork ? h.dataMethod : h.rsrcMethod) & 0x0F,
                            static_cast<int64_t>(length), archive.decodeFork(e.item, fork, sink)};
            // A fork cut short by Ctrl-C says nothing about the archive.
            if (check.result.interrupted) return false;
            ++report.forksTested;
            if (check.result.status != ForkStatus::sound) ++report.damaged;
            if (tested) tested(check);
        }
        return true;
    });
    hostClose(null);
    return true;
}
