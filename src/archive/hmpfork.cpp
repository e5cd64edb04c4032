// Fork extraction: one output file per archived file, plain (the data fork)
// or MacBinary (header, both forks, padding), each fork decoded by the
// decompressor its method code names and checked against its CRC.
#include <cerrno>
#include <cstring>

#include "archive/filefold.h"
#include "archive/forkpipe.h"
#include "archive/hmpfile.h"
#include "foundation/error.h"
#include "mac/macbina.h"
#include "mac/maclib.h"
#include "platform/console.h"
#include "platform/outtree.h"

namespace {

void reportCRCFailure(ExtFile* output) {
    conPrintf("CRC compare failed on %s, Dehamper could not continue.\n", output->nameOf());
}

} // namespace

int16_t HamperFile::decompress(HmpFile* file, const char* path) {
    macBinaryHeader header;
    int16_t macBinary = settings->macBinary ? 1 : queryMacBinary(file);
    if (checkForDiskSpace(file, path, macBinary)) errTrap->Fatal(errMsgs[etDiskSpace], path);
    ExtFile* output = CreateOutputFile(file, path);
    if (!output) return 1;
    conPrintf("Dehampering \"%s\" to %s\n", file->header.fileName, path);

    const HmpfileHdr& h = file->header;
    int16_t result;
    if (macBinary) {
        header.setTo(h);
        header.write(output);
        result = decompressFORK(file, output, dataFork, h.dataCRC);
        if (result == 0) result = header.dataForkWritten(output);
        if (result == 0) result = decompressFORK(file, output, rsrcFork, h.rsrcCRC);
        if (result == 0) result = header.rsrcForkWritten(output);
    } else {
        result = decompressFORK(file, output, dataFork, h.dataCRC);
    }
    // Only a file complete and checked appears under its name (with its
    // date); a failed one never does. What has come to stand at the name
    // meanwhile and may not be replaced keeps it.
    if (result == 0) {
        setHandleDate(output->handle, h.modifyDate);
        const int placed = dosOutPlace();
        if (placed == EEXIST) {
            reportExistingFile(h.fileName);
            result = 1;
        } else if (placed != 0) {
            errTrap->Fatal(errMsgs[etCreate], path);
        }
    }
    if (result != 0) discardUnfinishedOutput();
    output->close();
    delete output;
    return result;
}

int16_t HamperFile::decompressFORK(HmpFile* file, ExtFile* output, forkType fork, uint16_t crc) {
    using Verdict = ForkOutcome::Verdict;
    const bool data = fork == dataFork;
    ForkOptions options;
    options.translateCR = data && !settings->macBinary && settings->textCRLF &&
                          memcmp(file->header.fileType, "TEXT", 4) == 0;
    const ForkOutcome o = decodeEntryFork(*this, file, fork, output, options);
    if (!o.positioned) errTrap->Fatal("bad seek in archive");
    switch (o.verdict) {
    case Verdict::empty:
        return 0;
    case Verdict::decoded:
        if (o.crc == crc) return 0;
        break;
    case Verdict::encrypted:
    case Verdict::unsupported:
        conPrintf("Error, can't decompress using this type of compression(%d).\n", o.method);
        return 1;
    case Verdict::outOfRange: // not reached: such a fork cannot be positioned
    case Verdict::refused:
    case Verdict::unreachable:
    case Verdict::failed:
        break;
    }
    reportCRCFailure(output);
    return 1;
}
