#include "decompress/hmpdec.h"

#include <cerrno>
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
} // namespace

bool (*decodeStopRequested)() = nullptr;
void (*decodeWritten)(int64_t count) = nullptr;

HmpDecompress::HmpDecompress(File* archive, ExtFile* output, int64_t compLength,
                             int64_t expLength) {
    if (!inBuf.allocate(kBufSize) || !ownOutBuf_.allocate(kOutBufSize))
        errTrap->Fatal(etMemory, 3, kLocation, 104);
    outBuf = ownOutBuf_;
    initFailed = 0;
    bind(archive, output, compLength, expLength);
    if (!initFailed) readInput();
}

HmpDecompress::~HmpDecompress() { endOutput(false); }

void HmpDecompress::endOutput(bool report) {
    leaveBehind(report);
    if (reservedTo_ < 0) return;
    dosUnreserve(outHandle, reservedTo_);
    reservedTo_ = -1;
}

void OwnedHandle::close() {
    if (h_ >= 0) dosClose(h_);
    h_ = -1;
}

void HmpDecompress::release() {
    endOutput(false);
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
    behindDecided_ = false;
    compSize = compLeft = compLength;
    expandedSize = bytesLeft = expLength;
    outSize = kOutBufSize;
    inFile = archive;
    outFile = output;
    inHandle.adopt(dosDup(archive->handle));
    if (inHandle >= 0) dosSeek(inHandle, archive->at(), 0);
    outHandle.adopt(dosDup(output->handle));
    reservedTo_ = -1;
    if (expLength >= kReserveFrom && outHandle >= 0)
        reservedTo_ = dosReserve(outHandle, expLength < kReserveMost ? expLength : kReserveMost);
}

void HmpDecompress::reInitialize(File* archive, ExtFile* output, int64_t compLength,
                                 int64_t expLength) {
    initFailed = 0;
    endOutput(false);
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

void HmpDecompress::checkStop() {
    if (!decodeStopRequested || !decodeStopRequested()) return;
    // What was handed on before the stop was asked for is written, as it
    // was made before it.
    settleBehind();
    errTrap->Fatal(etInternal, 0, kLocation, 0);
}

void HmpDecompress::writeDirect(const uint8_t* p, int32_t n) {
    int32_t total = n;
    while (n > 0) {
        uint32_t piece =
            static_cast<uint32_t>(n) < kMaxWritePiece ? static_cast<uint32_t>(n) : kMaxWritePiece;
        checkStop();
        int32_t written = dosWrite(outHandle, p, piece);
        // A write that stores nothing (a full disk) fails like an error
        // rather than being retried for ever.
        if (written <= 0) failWrite(true, total, written);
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
        if (!handOffCopy(p, n, false)) emit(p, n);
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
        if (handOffCopy(p, n, true))
            bytesOut += n;
        else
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
    // Where the fork's writes are handed on, the writer's buffer is outBuf
    // from the start, as the first flush would make it: nothing is decoded
    // into a buffer of its own (fresh memory, a large page to clear) only to
    // be copied over then.
    if (behind() && static_cast<size_t>(size) <= WriteBehind::kBufferBytes) {
        // The writer's buffers are this large already.
        roomFor(static_cast<uint32_t>(size));
        outSize = size;
        return;
    }
    leaveBehind(true);
    OwnedArray<uint8_t> wider;
    if (!wider.allocateLarge(static_cast<size_t>(size))) return;
    ownOutBuf_ = std::move(wider);
    outBuf = ownOutBuf_;
    outSize = ownOutSize_ = size;
}

void HmpDecompress::crcOutBuf() {
    if (translateCR) return;
    crcUpdate(outBuf + outCrcDone, static_cast<uint32_t>(outPos - outCrcDone));
    outCrcDone = outPos;
}

int32_t HmpDecompress::flush() {
    if (outPos == 0) return 0;
    crcOutBuf();
    if (behind()) {
        const int32_t n = outPos;
        outPos = 0;
        outCrcDone = 0;
        handOff(n, false, bytesOut);
        return n;
    }
    const int32_t written = emit(outBuf, outPos);
    outPos = 0;
    outCrcDone = 0;
    return written;
}

int32_t HmpDecompress::emit(const uint8_t* p, int32_t n) {
    checkStop();
    int32_t written = dosWrite(outHandle, p, static_cast<uint32_t>(n));
    outFile->flush();
    if (written != n) failWrite(false, n, written);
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

void HmpDecompress::failRead() {
    // A write that failed before the read did is the error the user hears.
    settleBehind();
    errTrap->Fatal(etRead, 1, kLocation, 147);
}

void HmpDecompress::copyInput() {
    writeBytes(inBuf + inPos, inCount - inPos);
    inPos = inCount;
    if (compLeft == 0) return; // a further read would read nothing
    // Reads and writes of 8192 bytes cost a stored fork about twice the time
    // the same bytes take in large ones, so without translation the rest
    // goes through a larger buffer of its own. The result is the same: every
    // byte is read, the length test keeps the same bytes, the CRC covers them.
    const int32_t size = compLeft < kCopyChunk ? static_cast<int32_t>(compLeft) : kCopyChunk;
    static_assert(kCopyChunk <= WriteBehind::kBufferBytes);
    // Handed on, the blocks are read straight into the writer's buffers.
    const bool handing = !translateCR && behind();
    OwnedArray<uint8_t> chunk;
    if (!handing && (translateCR || !chunk.allocateLarge(static_cast<size_t>(size)))) {
        while (readInput() > 0) {
            writeBytes(inBuf, inCount);
            inPos = inCount;
        }
        return;
    }
    flush();
    while (compLeft > 0) {
        if (handing) roomFor(static_cast<uint32_t>(size));
        uint8_t* const block = handing ? outBuf : static_cast<uint8_t*>(chunk);
        bool shortRead = false;
        const int32_t got = readChunk(block, size, shortRead);
        // What a short read (a truncated archive) did bring is delivered
        // before the fork fails, so that it is there for whoever keeps it.
        const int64_t kept = static_cast<int64_t>(expandedSize) - bytesOut + 1;
        if (kept > 0) {
            const int32_t n = got < kept ? got : static_cast<int32_t>(kept);
            crcUpdate(block, static_cast<uint32_t>(n));
            if (handing)
                handOff(n, false, bytesOut);
            else
                emit(block, n);
            bytesOut += n;
        }
        if (shortRead) failRead();
    }
    inPos = inCount = 0;
}

int HmpDecompress::takeSpare() {
    if (!behind()) return -1;
    return writeBehind().take();
}

uint8_t* HmpDecompress::spareData(int index) const { return writeBehind().buffer(index); }

void HmpDecompress::giveBackSpare(int index) { writeBehind().giveBack(index); }

bool HmpDecompress::adoptSpare(int& index, int32_t n, uint16_t crcOfThem) {
    if (behindBuffer_ < 0 || outPos != 0 || batchFill_ != 0 || n < 0 || n >= outSize ||
        bytesOut + n > expandedSize + 1)
        return false;
    std::swap(index, behindBuffer_);
    batches_[behindBuffer_].count = 0;
    outBuf = writeBehind().buffer(behindBuffer_);
    outPos = outCrcDone = n;
    crc = crc16Join(crc, crcOfThem, static_cast<uint64_t>(n));
    bytesOut += n;
    return true;
}

bool HmpDecompress::handOnSpare(int& index, uint32_t from, uint32_t n, uint32_t piece) {
    if (behindBuffer_ < 0 || translateCR || outPos != 0 || index < 0 || piece == 0 ||
        n % piece != 0 || n / piece > static_cast<uint32_t>(kBatchWrites) ||
        static_cast<size_t>(from) + n > WriteBehind::kBufferBytes ||
        (n > 0 && bytesOut + n - piece > expandedSize))
        return false;
    if (n == 0) return true;
    // What was handed on before is written first.
    sendBatch();
    uint8_t* const data = writeBehind().buffer(index);
    Batch& batch = batches_[index];
    batch.count = 0;
    batch.failed = -1;
    {
        // The pieces taken go to the writer however this ends (a stop ends
        // the fork here), as a batch of handOff's would.
        uint32_t at = from;
        struct Send {
            HmpDecompress& d;
            int& index;
            const uint32_t& at;
            ~Send() {
                if (d.batches_[index].count == 0) return;
                writeBehind().submit(index, at, runBatch, &d);
                index = -1;
            }
        } send{*this, index, at};
        for (; at < from + n; at += piece) {
            // As writeBlock and handOff take each piece.
            crcUpdate(data + at, piece);
            checkStop();
            if (decodeWritten) decodeWritten(piece);
            bytesLeft -= piece;
            batch.writes[batch.count++] =
                Handoff{at, static_cast<int32_t>(piece), true, crc, bytesOut, 0, 0, 0};
            bytesOut += piece;
        }
    }
    index = writeBehind().take();
    return true;
}

int64_t HmpDecompress::inputBase() {
    const int32_t at = dosSeek(inHandle, 0, 1);
    return at < 0 ? -1 : at - compRead;
}

bool HmpDecompress::seekInput(int64_t offset) {
    if (offset < 0 || offset > compSize) return false;
    const int64_t delta = offset - compRead;
    if (delta < INT32_MIN || delta > INT32_MAX) return false;
    if (delta != 0 && dosSeek(inHandle, static_cast<int32_t>(delta), 1) < 0) return false;
    compRead = offset;
    compLeft = compSize - offset;
    inPos = inCount = 0;
    return true;
}

void HmpDecompress::finishOutput() {
    flush();
    endOutput(true);
}

bool HmpDecompress::behind() {
    if (behindBuffer_ >= 0) return true;
    if (behindDecided_) return false;
    behindDecided_ = true;
    // Below this a fork's writes take less time than the hand-offs would.
    if (expandedSize < behindFrom) return false;
    WriteBehind& writer = writeBehind();
    if (!writer.open()) return false;
    const int index = writer.take();
    if (index < 0) return false;
    behindBuffer_ = index;
    behindUsed_ = true;
    batchFill_ = 0;
    batches_[index].count = 0;
    std::memcpy(writer.buffer(index), outBuf, static_cast<size_t>(outPos));
    outBuf = writer.buffer(index);
    return true;
}

bool HmpDecompress::runBatch(WriteBehind::Job& job) {
    HmpDecompress& d = *static_cast<HmpDecompress*>(job.context);
    Batch& batch = d.batches_[job.buffer];
    for (int i = 0; i < batch.count; ++i) {
        Handoff& h = batch.writes[i];
        const uint8_t* p = job.data + h.offset;
        int32_t n = h.size;
        if (!h.pieces) {
            // emit's call.
            const int32_t written = dosWrite(d.outHandle, p, static_cast<uint32_t>(n));
            const int error = errno;
            d.outFile->flush();
            if (written != n) {
                h.written = written;
                h.error = error;
                batch.failed = i;
                return false;
            }
            continue;
        }
        // writeDirect's pieces.
        while (n > 0) {
            const uint32_t piece = static_cast<uint32_t>(n) < kMaxWritePiece
                                       ? static_cast<uint32_t>(n)
                                       : kMaxWritePiece;
            const int32_t written = dosWrite(d.outHandle, p, piece);
            if (written <= 0) {
                h.written = written;
                h.error = errno;
                batch.failed = i;
                return false;
            }
            p += written;
            n -= written;
            d.outFile->flush();
            h.piecesWritten += written;
        }
    }
    return true;
}

void HmpDecompress::handOff(int32_t n, bool pieces, int64_t bytesOutThen) {
    checkStop();
    // Progress counts bytes as they are handed on, on this thread: the
    // writer is at most its few buffers behind.
    if (decodeWritten) decodeWritten(n);
    bytesLeft -= n;
    Batch& batch = batches_[behindBuffer_];
    batch.writes[batch.count++] = Handoff{batchFill_, n, pieces, crc, bytesOutThen, 0, 0, 0};
    batchFill_ += static_cast<uint32_t>(n);
    outBuf += n;
    if (batchFill_ >= kBatchBytes || batch.count == kBatchWrites ||
        WriteBehind::kBufferBytes - batchFill_ < static_cast<uint32_t>(outSize))
        sendBatch();
}

void HmpDecompress::roomFor(uint32_t n) {
    if (WriteBehind::kBufferBytes - batchFill_ < n) sendBatch();
}

void HmpDecompress::sendBatch() {
    if (batchFill_ == 0) return;
    WriteBehind& writer = writeBehind();
    batches_[behindBuffer_].failed = -1;
    const uint8_t* const waiting = outBuf;
    writer.submit(behindBuffer_, batchFill_, runBatch, this);
    behindBuffer_ = -1;
    const int index = writer.take();
    if (index < 0) reportBehindFailure();
    behindBuffer_ = index;
    batchFill_ = 0;
    batches_[index].count = 0;
    // What outBuf holds beyond the batch comes along (only the holder of a
    // buffer writes it, so the bytes are there even if the fresh buffer is
    // the one just sent).
    std::memmove(writer.buffer(index), waiting, static_cast<size_t>(outPos));
    outBuf = writer.buffer(index);
}

bool HmpDecompress::handOffCopy(const uint8_t* p, int32_t n, bool pieces) {
    if (static_cast<size_t>(n) > WriteBehind::kBufferBytes || !behind()) {
        settleBehind();
        return false;
    }
    roomFor(static_cast<uint32_t>(n));
    std::memcpy(outBuf, p, static_cast<size_t>(n));
    handOff(n, pieces, bytesOut);
    return true;
}

void HmpDecompress::settleBehind() {
    if (!behindUsed_) return;
    // What was handed on is written before anything else is decided.
    if (behindBuffer_ >= 0) sendBatch();
    WriteBehind& writer = writeBehind();
    writer.settle();
    if (writer.failedJob()) reportBehindFailure();
}

void HmpDecompress::leaveBehind(bool report) {
    if (!behindUsed_) return;
    WriteBehind& writer = writeBehind();
    if (report) settleBehind();
    // A batch not sent yet holds writes made before this point: they go
    // out, as they would have been made already.
    if (behindBuffer_ >= 0 && batchFill_ > 0 && !writer.failedJob()) {
        batches_[behindBuffer_].failed = -1;
        writer.submit(behindBuffer_, batchFill_, runBatch, this);
        behindBuffer_ = -1;
    }
    writer.settle();
    // A failure not reported by now belongs to a fork that has failed
    // already; it must not stop the next one.
    if (writer.failedJob()) writer.clearFailure();
    if (behindBuffer_ >= 0) writer.giveBack(behindBuffer_);
    behindBuffer_ = -1;
    batchFill_ = 0;
    behindUsed_ = false;
    outBuf = ownOutBuf_;
    if (outSize > ownOutSize_) outSize = ownOutSize_;
}

void HmpDecompress::reportBehindFailure() {
    WriteBehind& writer = writeBehind();
    writer.settle();
    const WriteBehind::Job job = *writer.failedJob();
    const Batch& batch = batches_[job.buffer];
    const Handoff h = batch.writes[batch.failed];
    leaveBehind(false);
    // Nothing decoded after the failed write goes out.
    outPos = 0;
    outCrcDone = 0;
    crc = h.crc;
    bytesOut = h.bytesOut + h.piecesWritten;
    errno = h.error;
    failWrite(h.pieces, h.size, h.written);
}

void HmpDecompress::failWrite(bool pieces, int32_t total, int32_t written) {
    // emit's single call fails without a word of its own.
    if (!pieces) errTrap->Fatal(etWrite, 6, kLocation, 293);
    conPrintf("\nTried to write %ld bytes, wrote %ld", static_cast<long>(total),
              static_cast<long>(written < 0 ? -1 : 0));
    errTrap->Fatal(etWrite, 6, kLocation, 195);
}
