#include "decompress/hmpdec.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "foundation/class.h"
#include "foundation/error.h"
#include "mac/maclib.h"
#include "platform/console.h"
#include "platform/dosio.h"
#include "platform/status.h"

namespace {
const char* const kLocation = "Decompress 0";

void checkStop() {
    if (decodeStopRequested && decodeStopRequested()) errTrap->Fatal(etInternal, 0, kLocation, 0);
}
} // namespace

bool (*decodeStopRequested)() = nullptr;
void (*decodeWritten)(int64_t count) = nullptr;

HmpDecompress::HmpDecompress(File* archive, ExtFile* output, int64_t compLength,
                             int64_t expLength) {
    if (!inBuf.allocate(kBufSize) || !outBuf.allocate(kOutBufSize))
        errTrap->Fatal(etMemory, 3, kLocation, 104);
    initFailed = 0;
    bind(archive, output, compLength, expLength);
    if (!initFailed) readInput();
}

HmpDecompress::~HmpDecompress() = default;

void OwnedHandle::close() {
    if (h_ >= 0) dosClose(h_);
    h_ = -1;
}

void HmpDecompress::release() {
    outPos = 0;
    outCrcDone = 0;
    inHandle.close();
    outHandle.close();
}

void HmpDecompress::bind(File* archive, ExtFile* output, int64_t compLength, int64_t expLength) {
    translateCR = 0;
    compRead = 0;
    bytesOut = 0;
    inPos = 0;
    inCount = 0;
    outPos = 0;
    outCrcDone = 0;
    crc = 0;
    streamError = 0;
    compSize = compLeft = compLength;
    expandedSize = bytesLeft = expLength;
    outSize = kOutBufSize;
    inFile = archive;
    outFile = output;
    inHandle.adopt(dosDup(archive->handle));
    if (inHandle >= 0) dosSeek(inHandle, archive->at(), 0);
    outHandle.adopt(dosDup(output->handle));
}

void HmpDecompress::reInitialize(File* archive, ExtFile* output, int64_t compLength,
                                 int64_t expLength) {
    initFailed = 0;
    inHandle.close();
    outHandle.close();
    bind(archive, output, compLength, expLength);
    readInput();
}

int16_t HmpDecompress::readInput() {
    const int32_t got = readInto(inBuf, kBufSize);
    inCount = static_cast<int16_t>(got);
    inPos = 0;
    return static_cast<int16_t>(got);
}

int32_t HmpDecompress::readInto(uint8_t* buffer, int32_t capacity) {
    const int32_t want = compLeft < capacity ? static_cast<int32_t>(compLeft) : capacity;
    // A request for nothing succeeds without asking the system.
    int32_t got = want > 0 ? dosRead(inHandle, buffer, static_cast<uint32_t>(want)) : 0;
    if (got != want) failRead();
    compRead += got;
    compLeft -= got;
    return got;
}

void HmpDecompress::crcUpdate(const uint8_t* p, uint32_t n) { calcCRC16(p, n, &crc); }

void HmpDecompress::writeDirect(const uint8_t* p, int32_t n) {
    int32_t total = n;
    while (n > 0) {
        uint32_t piece =
            static_cast<uint32_t>(n) < kMaxWritePiece ? static_cast<uint32_t>(n) : kMaxWritePiece;
        checkStop();
        int32_t written = dosWrite(outHandle, p, piece);
        // A write that stores nothing (a full disk) fails like an error
        // rather than being retried for ever.
        if (written <= 0) {
            conPrintf("\nTried to write %ld bytes, wrote %ld", static_cast<long>(total),
                      static_cast<long>(written < 0 ? -1 : 0));
            errTrap->Fatal(etWrite, 6, kLocation, 195);
        }
        p += written;
        n -= written;
        outFile->flush();
        if (decodeWritten) decodeWritten(written);
        bytesLeft -= written;
        bytesOut += written;
    }
}

void HmpDecompress::writeBytes(const uint8_t* p, int32_t n) {
    if (translateCR) {
        while (n-- > 0) writeByte(*p++);
        return;
    }
    if (n >= kDirectRun) {
        // A long run goes out from where it is, after what waits in outBuf,
        // instead of through it: the same bytes, the same cut.
        const int64_t kept = static_cast<int64_t>(expandedSize) - bytesOut + 1;
        if (kept <= 0) return;
        if (n > kept) n = static_cast<int32_t>(kept);
        flush();
        crcUpdate(p, static_cast<uint32_t>(n));
        emit(p, n);
        bytesOut += n;
        return;
    }
    while (n > 0) {
        if (bytesOut > expandedSize) return;
        if (outPos == outSize) flush();
        // writeByte keeps each byte until bytesOut has passed expandedSize.
        const int64_t kept = static_cast<int64_t>(expandedSize) - bytesOut + 1;
        int32_t run = outSize - outPos;
        if (run > n) run = n;
        if (run > kept) run = static_cast<int32_t>(kept);
        std::memcpy(outBuf + outPos, p, static_cast<size_t>(run));
        outPos += run;
        bytesOut += run;
        p += run;
        n -= run;
    }
}

void HmpDecompress::writeBlock(const uint8_t* p, int32_t n) {
    setStatus(6);
    if (bytesOut > expandedSize) return;
    if (!translateCR) {
        flush();
        crcUpdate(p, static_cast<uint32_t>(n));
        writeDirect(p, n);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            if (outPos == outSize) flush();
            uint8_t b = p[i];
            outBuf[outPos++] = b;
            crcUpdate(&b, 1);
            if (b == 13) {
                if (outPos == outSize) flush();
                outBuf[outPos++] = 10;
            }
            ++bytesOut;
        }
    }
    setStatus(0x8006);
}

void HmpDecompress::widenOutBuf(int32_t size) {
    if (outPos != 0 || size <= outSize) return;
    OwnedArray<uint8_t> wider;
    if (!wider.allocateLarge(static_cast<size_t>(size))) return;
    outBuf = std::move(wider);
    outSize = size;
}

void HmpDecompress::crcOutBuf() {
    if (translateCR) return;
    crcUpdate(outBuf + outCrcDone, static_cast<uint32_t>(outPos - outCrcDone));
    outCrcDone = outPos;
}

int32_t HmpDecompress::flush() {
    if (outPos == 0) return 0;
    crcOutBuf();
    const int32_t written = emit(outBuf, outPos);
    outPos = 0;
    outCrcDone = 0;
    return written;
}

int32_t HmpDecompress::emit(const uint8_t* p, int32_t n) {
    checkStop();
    int32_t written = dosWrite(outHandle, p, static_cast<uint32_t>(n));
    outFile->flush();
    if (written != n) errTrap->Fatal(etWrite, 6, kLocation, 293);
    if (decodeWritten) decodeWritten(written);
    bytesLeft -= written;
    return written;
}

int32_t HmpDecompress::readChunk(uint8_t* buffer, int32_t capacity, bool& shortRead) {
    const int32_t want = compLeft < capacity ? static_cast<int32_t>(compLeft) : capacity;
    int32_t got = want > 0 ? dosRead(inHandle, buffer, static_cast<uint32_t>(want)) : 0;
    if (got < 0) got = 0;
    compRead += got;
    compLeft -= got;
    shortRead = got != want;
    return got;
}

void HmpDecompress::failRead() { errTrap->Fatal(etRead, 1, kLocation, 147); }

void HmpDecompress::copyInput() {
    writeBytes(inBuf + inPos, inCount - inPos);
    inPos = inCount;
    if (compLeft == 0) return; // a further read would read nothing
    // Reads and writes of 8192 bytes cost a stored fork about twice the time
    // the same bytes take in large ones, so without translation the rest
    // goes through a larger buffer of its own. The result is the same: every
    // byte is read, the length test keeps the same bytes, the CRC covers them.
    const int32_t size = compLeft < kCopyChunk ? static_cast<int32_t>(compLeft) : kCopyChunk;
    OwnedArray<uint8_t> chunk;
    if (translateCR || !chunk.allocateLarge(static_cast<size_t>(size))) {
        while (readInput() > 0) {
            writeBytes(inBuf, inCount);
            inPos = inCount;
        }
        return;
    }
    flush();
    while (compLeft > 0) {
        bool shortRead = false;
        const int32_t got = readChunk(chunk, size, shortRead);
        // What a short read (a truncated archive) did bring is delivered
        // before the fork fails, so that it is there for whoever keeps it.
        const int64_t kept = static_cast<int64_t>(expandedSize) - bytesOut + 1;
        if (kept > 0) {
            const int32_t n = got < kept ? got : static_cast<int32_t>(kept);
            crcUpdate(static_cast<uint8_t*>(chunk), static_cast<uint32_t>(n));
            emit(static_cast<uint8_t*>(chunk), n);
            bytesOut += n;
        }
        if (shortRead) failRead();
    }
    inPos = inCount = 0;
}
