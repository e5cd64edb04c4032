#include "archive/forkpipe.h"

#include <cerrno>
#include <climits>
#include <memory>

#include "archive/filefold.h"
#include "decompress/ispumain.h"
#include "decompress/methods.h"
#include "foundation/error.h"
#include "platform/console.h"
#include "platform/status.h"

namespace {

// The decoder for a supported method, bound to one fork (the archive
// positioned at its first byte): a new object held in `own`, or the
// archive's kept one, rebound. Running out of memory is fatal.
HmpDecompress* decompressorFor(HamperFile& archive, const MethodInfo& method, ExtFile* output,
                               int64_t comp, int64_t exp, std::unique_ptr<HmpDecompress>& own) {
    if (!method.keptByArchive) {
        own = method.make(&archive, output, comp, exp);
        if (!own) errTrap->Fatal(errMsgs[etMemory]);
        return own.get();
    }
    std::unique_ptr<HmpDecompress>& kept = archive.vexDecompressor;
    setStatus(2);
    // The slot only ever holds a VexDecompress; its own reInitialize also
    // resets the bit reader, which the framework's does not know about.
    if (kept)
        static_cast<VexDecompress*>(kept.get())->reInitialize(&archive, output, comp, exp);
    else
        kept = method.make(&archive, output, comp, exp);
    setStatus(0x8002);
    if (!kept) errTrap->Fatal(errMsgs[etMemory]);
    return kept.get();
}

ForkOutcome::Failure failureOf(const ErrorTrap* trap) {
    if (!trap) return ForkOutcome::Failure::other;
    switch (trap->type) {
    case etRead:
        return ForkOutcome::Failure::read;
    case etWrite:
        return ForkOutcome::Failure::write;
    default:
        return ForkOutcome::Failure::other;
    }
}

} // namespace

ForkOutcome decodeEntryFork(HamperFile& archive, HmpFile* file, forkType fork, ExtFile* output,
                            const ForkOptions& options) {
    using Verdict = ForkOutcome::Verdict;
    ForkOutcome o;
    const HmpfileHdr& h = file->header;
    const bool data = fork == dataFork;
    o.method = data ? h.dataMethod : h.rsrcMethod;
    o.expectedCrc = data ? h.dataCRC.get() : h.rsrcCRC.get();
    const uint32_t compLength = data ? h.dataPacked.get() : h.rsrcPacked.get();
    const uint32_t expLength = data ? h.dataLength.get() : h.rsrcLength.get();
    o.expectedLength = expLength;

    // Lengths and positions come from the archive: a fork placed beyond what
    // a file position can reach cannot be read.
    const uint64_t position =
        uint64_t{file->headerPos} + sizeof(HmpfileHdr) + (data ? h.rsrcPacked.get() : 0);
    o.positioned = position <= INT32_MAX &&
                   archive.at(static_cast<int32_t>(position)) == static_cast<int32_t>(position);

    if (expLength == 0) return o;
    if (isEncryptedOrOptimised(h)) {
        o.verdict = Verdict::encrypted;
        return o;
    }
    if (position > INT32_MAX) {
        o.verdict = Verdict::outOfRange;
        return o;
    }
    if (!o.positioned) {
        o.verdict = Verdict::unreachable;
        return o;
    }
    const MethodInfo& method = methodInfo(o.method);
    if (!method.make) {
        o.verdict = Verdict::unsupported;
        return o;
    }

    std::unique_ptr<HmpDecompress> own;
    HmpDecompress* decoder = nullptr;
    if (errTrap) errTrap->type = etInternal;
    errno = 0;
    try {
        decoder = decompressorFor(archive, method, output, compLength, expLength, own);
        decoder->translateCR = options.translateCR ? 1 : 0;
        setStatus(5);
        decoder->decompress();
        setStatus(0x8005);
        decoder->finishOutput();
        o.verdict = decoder->streamError ? Verdict::refused : Verdict::decoded;
    } catch (const ProgramExit&) {
        // Only in embedded mode: the DOS program has ended by now.
        const int err = errno; // of the last call that failed
        o.verdict = Verdict::failed;
        o.failure = decodeStopRequested && decodeStopRequested() ? ForkOutcome::Failure::stopped
                                                                 : failureOf(errTrap);
        if (o.failure == ForkOutcome::Failure::write) o.writeError = err;
        o.message = conTakeCaptured();
        if (options.deliverOnFailure && decoder && o.failure != ForkOutcome::Failure::write &&
            o.failure != ForkOutcome::Failure::stopped) {
            try {
                decoder->finishOutput();
            } catch (const ProgramExit&) {
                conTakeCaptured();
            }
        }
    }
    if (decoder) {
        o.crc = decoder->crc;
        o.length = decoder->bytesOut;
    }
    // What still waits in a failed decoder's buffer is dropped, and the kept
    // decoder holds no handles between forks (also when rebinding it failed).
    if (own) own->release();
    if (method.keptByArchive && archive.vexDecompressor) archive.vexDecompressor->release();
    return o;
}
