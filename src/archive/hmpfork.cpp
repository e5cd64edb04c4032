// Fork extraction: one output file per archived file, plain (the data fork)
// or MacBinary (header, both forks, padding), each fork decoded by the
// decompressor its method code names and checked against its CRC.
#include <cstring>
#include <new>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "decompress/hmpdeh1.h"
#include "decompress/hmplzah.h"
#include "decompress/hmplzw.h"
#include "decompress/hmpmw.h"
#include "decompress/hmpnone.h"
#include "decompress/hmprle.h"
#include "decompress/ispumain.h"
#include "driver/cmdline.h"
#include "driver/error.h"
#include "mac/macbina.h"
#include "platform/console.h"
#include "platform/status.h"

namespace {

void reportCRCFailure(ExtFile* output) {
    conPrintf("CRC compare failed on %s, Dehamper could not continue.\n", output->nameOf());
}

} // namespace

int16_t HamperFile::decompress(HmpFile* file, const char* path) {
    macBinaryHeader header;
    int16_t macBinary = cmdLine->macBinary ? 1 : queryMacBinary(file);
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
    output->close();
    delete output;
    return result;
}

int16_t HamperFile::decompressFORK(HmpFile* file, ExtFile* output, forkType fork, uint16_t crc) {
    const HmpfileHdr& h = file->header;
    const bool data = (fork == dataFork);
    const uint8_t method = data ? h.dataMethod : h.rsrcMethod;
    const uint32_t compLength = data ? h.dataPacked : h.rsrcPacked;
    const uint32_t expLength = data ? h.dataLength : h.rsrcLength;
    const uint32_t offset = data ? h.rsrcPacked.get() : 0;

    // Lengths and positions come from the archive: a fork placed beyond what a
    // file position can reach cannot be read, which is what a failed seek says.
    const uint64_t position = static_cast<uint64_t>(file->headerPos) + sizeof(HmpfileHdr) + offset;
    if (position > INT32_MAX || at(static_cast<int32_t>(position)) != static_cast<int32_t>(position))
        errTrap->Fatal("bad seek in archive");
    if (expLength == 0) return 0;

    if (compLength > INT32_MAX || expLength > INT32_MAX) {
        // No fork of a readable archive is this long: the header lies, and the
        // fork fails as a damaged one does.
        reportCRCFailure(output);
        return 1;
    }
    const int32_t comp = static_cast<int32_t>(compLength);
    const int32_t exp = static_cast<int32_t>(expLength);

    bool shared = false;
    HmpDecompress* decoder = decompressorFor(method, output, comp, exp, shared);
    if (!decoder) {
        conPrintf("Error, can't decompress using this type of compression(%d).\n", method);
        return 1;
    }

    if (data && !cmdLine->macBinary && memcmp(h.fileType, "TEXT", 4) == 0 && cmdLine->textCRLF)
        decoder->translateCR = 1;
    setStatus(5);
    decoder->decompress();
    setStatus(0x8005);
    decoder->flush();

    int16_t result = 0;
    if (decoder->crc != crc || decoder->streamError) {
        reportCRCFailure(output);
        result = 1;
    }
    if (!shared) delete decoder;
    return result;
}

HmpDecompress* HamperFile::decompressorFor(uint8_t method, ExtFile* output, int32_t comp,
                                           int32_t exp, bool& shared) {
    // The method table. The method-13 object is the archive's own, rebound
    // for each fork and kept afterwards (`shared`).
    HmpDecompress* decoder = nullptr;
    shared = false;
    switch (method) {
    case 0:
        decoder = new (std::nothrow) HmpNoCompression(this, output, comp, exp);
        break;
    case 1:
        decoder = new (std::nothrow) HmpRLE(this, output, comp, exp);
        break;
    case 2:
        decoder = new (std::nothrow) HmpLZWDecompress(this, output, comp, exp);
        break;
    case 3:
        decoder = new (std::nothrow) HmpDecompressHuffman(this, output, comp, exp);
        break;
    case 5:
        decoder = new (std::nothrow) HmpDecompressLZAH(this, output, comp, exp);
        break;
    case 8:
        decoder = new (std::nothrow) HmpMWDecompress(this, output, comp, exp);
        break;
    case 13:
        setStatus(2);
        // The slot only ever holds a VexDecompress; its own reInitialize also
        // resets the bit reader, which the framework's does not know about.
        if (vexDecompressor)
            static_cast<VexDecompress*>(vexDecompressor)->reInitialize(this, output, comp, exp);
        else vexDecompressor = new (std::nothrow) VexDecompress(this, output, comp, exp);
        setStatus(0x8002);
        decoder = vexDecompressor;
        shared = true;
        break;
    default:
        return nullptr;
    }
    if (!decoder) errTrap->Fatal(errMsgs[etMemory]);
    return decoder;
}
