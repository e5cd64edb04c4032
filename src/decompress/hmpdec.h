// The decompressor framework.
//
// One decompressor object decodes one fork: it reads exactly the fork's
// compressed bytes from the archive (through a duplicate of the archive's
// handle, positioned at the archive's logical position), delivers the decoded
// bytes to the output file (through a duplicate of its handle), keeps a
// running CRC-16 of the delivered bytes, and can insert an LF after every CR.
// Method classes derive from HmpDecompress and only decode: readByte and
// writeByte are their byte source and sink, writeBlock their bulk sink.
//
// Untrusted: every compressed byte. The input side is bounded by the fork's
// compressed length; the output side drops bytes once more than one byte past
// the expected length has been delivered.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "foundation/file.h"
#include "platform/asyncwrite.h"
#include "platform/largemem.h"

// Moves n bytes for the short strings of the dictionary methods: a string of
// at most 16 bytes takes one fixed 16-byte move (one load and one store,
// where a call would cost more than the copy). Both ends need 16 bytes of
// room. The n bytes wanted must not overlap their destination, but the fixed
// move's tail may (a string copied from just behind a buffer's end), so the
// moves are memmove.
inline void moveShort(uint8_t* to, const uint8_t* from, uint32_t n) {
    // The constant size keeps the common case a move, not a call.
    if (n <= 16)
        std::memmove(to, from, 16);
    else
        std::memmove(to, from, n);
}

// An array a decoder owns: freed with the decoder however its constructor or
// its decode ends (the library's fatal end may unwind through both). It reads
// as the plain pointer it holds, so decoding code indexes it as before.
template <class T>
class OwnedArray {
    static_assert(std::is_trivially_copyable_v<T>, "held as raw storage");

public:
    // n elements, zeroed when asked; false, holding nothing, when memory is short.
    bool allocate(size_t n, bool zeroed = false) {
        p_.reset(static_cast<T*>(zeroed ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T))));
        return p_ != nullptr;
    }
    // n elements in memory the system may back with large pages
    // (allocLarge); false, holding nothing, when memory is short.
    bool allocateLarge(size_t n) {
        p_.reset(static_cast<T*>(allocLarge(n * sizeof(T))));
        return p_ != nullptr;
    }
    void reset() { p_.reset(); }
    operator T*() const { return p_.get(); }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> p_;
};

// A duplicated handle a decoder owns; closed with the decoder, or by close().
class OwnedHandle {
public:
    OwnedHandle() = default;
    ~OwnedHandle() { close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    void adopt(int16_t handle) {
        close();
        h_ = handle;
    }
    void close();
    operator int16_t() const { return h_; }

private:
    int16_t h_ = -1;
};

// Asked before every write of decoded bytes (one output buffer or piece, not
// one byte): a true answer ends the fork through the fatal-error reporter,
// so that a front end that lets the user stop in the middle of a large fork
// (hmp's Ctrl-C) is heard at once. Null, the default, never stops; the DOS
// program leaves it so and finishes the file being written.
extern bool (*decodeStopRequested)();
// Told after every write of decoded bytes how many were written, so that a
// front end can show progress within a large fork; for bytes handed to the
// writer thread, when they are handed on (on the decoding thread, like every
// call). Null, the default, for the DOS program.
extern void (*decodeWritten)(int64_t count);

class HmpDecompress {
public:
    // inBuf's size: a fork is read 8192 bytes at a time.
    static constexpr int32_t kBufSize = 8192;
    // outBuf's size. Only the number of write calls depends on it, never the
    // bytes written: 8 KiB made extraction spend more time in the kernel's
    // per-call work than in decoding for the faster methods.
    static constexpr int32_t kOutBufSize = 65536;
    static constexpr uint32_t kMaxWritePiece = 16384;
    // writeBytes writes a run at least this long straight from the caller's
    // memory.
    static constexpr int32_t kDirectRun = 16384;
    // The largest buffer of copyInput's reads and writes. Each write call
    // into a file costs the file system a fixed amount besides the copy, so
    // fewer, larger calls win even once the buffer no longer fits the cache
    // (a 16 MiB stored fork: 1 MiB blocks took 6-8 % less time than 256 KiB,
    // 2 MiB on a large page another 3-5 %).
    static constexpr int32_t kCopyChunk = 2 << 20;

    HmpDecompress(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    virtual ~HmpDecompress();
    HmpDecompress(const HmpDecompress&) = delete;
    HmpDecompress& operator=(const HmpDecompress&) = delete;

    // Decodes the whole fork; each method overrides it.
    virtual void decompress() {}

    // Rebinds the object to the next fork, keeping its buffers.
    void reInitialize(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    // Lets go of the fork: drops what waits in outBuf unwritten, waits for
    // what was handed to the writer thread (see finishOutput) and closes the
    // duplicated handles. For a decode that failed, and for an object kept
    // for later forks.
    void release();

    // Refills inBuf with up to 8192 of the fork's remaining compressed bytes.
    // A short read (a truncated archive) is fatal.
    int16_t readInput();

    // The next compressed byte, 0..255, or -1 when the fork's bytes are used up.
    inline int16_t readByte() {
        if (inPos == inCount) {
            readInput();
            if (inPos == inCount) return -1;
        }
        return inBuf[inPos++];
    }

    // Delivers one decoded byte.
    inline void writeByte(int16_t c) {
        if (bytesOut > expandedSize) return;
        if (outPos == outSize) flush();
        outBuf[outPos++] = static_cast<uint8_t>(c);
        if (translateCR) {
            uint8_t b = static_cast<uint8_t>(c);
            crcUpdate(&b, 1);
            if (b == 13) {
                if (outPos == outSize) flush();
                outBuf[outPos++] = 10;
            }
        }
        ++bytesOut;
    }

    // Delivers n decoded bytes exactly as n calls of writeByte would (the same
    // length test, CRC and line-end translation), copying them into outBuf a
    // run at a time instead of one store per call.
    void writeBytes(const uint8_t* p, int32_t n);

    // writeBytes for the short strings of the dictionary methods: a string of
    // at most 16 bytes that fits in outBuf and is kept whole takes one fixed
    // 16-byte move. p must have 16 readable bytes.
    inline void writeShort(const uint8_t* p, uint32_t n) {
        if (n <= 16 && !translateCR && outPos + 16 <= outSize && bytesOut + n <= expandedSize + 1) {
            std::memcpy(outBuf + outPos, p, 16);
            outPos += static_cast<int32_t>(n);
            bytesOut += n;
        } else {
            writeBytes(p, static_cast<int32_t>(n));
        }
    }

    // Delivers a block of decoded bytes (written straight from p unless line
    // ends are translated).
    void writeBlock(const uint8_t* p, int32_t n);

    // For a method that fills outBuf faster than writes of its usual size
    // take it away: gives outBuf `size` bytes while it holds nothing, when
    // memory allows (otherwise it stays as it is). Only the number of write
    // calls depends on it; rebinding the object goes back to kOutBufSize.
    void widenOutBuf(int32_t size);

    // Takes what waits in outBuf into the CRC now, while it is still in the
    // cache, rather than when outBuf is flushed (no effect while line ends
    // are translated: writeByte takes each byte then).
    void crcOutBuf();

    // Writes out what waits in outBuf (or hands it to the writer thread);
    // returns the count.
    int32_t flush();

    // Ends the fork's output: flushes, then waits until everything handed to
    // the writer thread is written. A write that failed there is reported
    // now, as it would have been when it was made: the same message, the
    // same fatal end, the CRC and byte count as they stood then. Whoever
    // reads the output file or the fork's CRC verdict calls this first.
    //
    // A fork whose expected length is at least kBehindFrom has its writes
    // made by a second thread (platform/asyncwrite.h) while it goes on
    // decoding: the same calls, of the same sizes, in the same order, on
    // the same handle. A stop or any fatal end the framework raises first
    // waits for what was handed on; nothing after a failed write is written.
    void finishOutput();
    static constexpr int64_t kBehindFrom = int64_t{1} << 20;
    // The expected length from which a fork hands its writes on: kBehindFrom,
    // or what a test sets to take either path with the same fork.
    static inline int64_t behindFrom = kBehindFrom;
    // A fork whose expected length is at least kReserveFrom has the room for
    // it (up to kReserveMost bytes, however long a damaged header says it
    // is) set aside in the file system before its first write (dosReserve);
    // what it leaves unused past the file's end is given back when its
    // output ends. The stored method's writes of 16 MiB took 5.4-7.3 ms
    // without, 3.4 ms with.
    static constexpr int64_t kReserveFrom = int64_t{1} << 20;
    static constexpr int64_t kReserveMost = int64_t{64} << 20;

    // For a method that has a second thread decode ahead, into a spare
    // buffer of the writer's, the part of the fork that comes after the one
    // it decodes itself. Only while the fork's writes are handed on.
    // A free buffer of the writer's (its index), or -1.
    int takeSpare();
    uint8_t* spareData(int index) const;
    void giveBackSpare(int index);
    // Takes the n bytes decoded into spare buffer `index` (their CRC from 0
    // is crcOfThem) as delivered and waiting in outBuf, exactly as
    // writeBytes would have left them: outBuf must hold nothing, no write
    // may be gathered ahead of them, and the kept length must take them
    // whole. Afterwards outBuf is that buffer and `index` the one it gave
    // up. False, with nothing changed, where that cannot be done.
    bool adoptSpare(int& index, int32_t n, uint16_t crcOfThem);
    // Delivers the n bytes at `from` in spare buffer `index` exactly as
    // writeBlock would deliver them `piece` bytes at a time (the same CRC,
    // counts and writes), the writes made by the writer after everything
    // handed on before, straight from that buffer. outBuf must hold nothing
    // and the kept length take every piece. Afterwards `index` is a fresh
    // spare (-1 when none can be had). False, with nothing changed, where
    // that cannot be done.
    bool handOnSpare(int& index, uint32_t from, uint32_t n, uint32_t piece);
    // The archive's offset of the fork's first byte, or -1.
    int64_t inputBase();
    // Goes on reading the fork at its byte `offset`, as if those before it
    // had been read (inBuf holds nothing then). False where the archive's
    // position cannot be moved.
    bool seekInput(int64_t offset);

    // Delivers every compressed byte not yet read, exactly as handing each
    // readByte result to writeByte until -1 would.
    void copyInput();

    // For a method that reads its whole fork in order and wants larger
    // blocks than inBuf's: reads up to `capacity` of the fork's remaining
    // bytes into `buffer`, past inBuf, and counts them as read. Returns the
    // count; `shortRead` is set when the archive gave fewer than asked (a
    // truncated archive), and the caller, having used what did come, ends
    // the run with failRead.
    int32_t readChunk(uint8_t* buffer, int32_t capacity, bool& shortRead);
    // The fatal error of a short read.
    [[noreturn]] void failRead();

    OwnedArray<uint8_t> inBuf;
    // Where decoded bytes gather: the object's own buffer, or, while writes
    // are handed to the writer thread, one of that thread's buffers.
    uint8_t* outBuf = nullptr;
    int16_t initFailed = 0;
    // Counts of the fork's bytes: the format's lengths are unsigned 32-bit,
    // so a fork may pass 2 GiB.
    int64_t compSize = 0;
    int64_t compRead = 0;
    int64_t compLeft = 0;
    int64_t expandedSize = 0;
    int64_t bytesOut = 0;
    int64_t bytesLeft = 0;
    File* inFile = nullptr;
    ExtFile* outFile = nullptr;
    OwnedHandle inHandle;
    OwnedHandle outHandle;
    int16_t translateCR = 0;
    int16_t inPos = 0;
    int16_t inCount = 0;
    int32_t outPos = 0;
    int32_t outSize = kOutBufSize;
    // How much of outBuf the CRC has taken (crcOutBuf).
    int32_t outCrcDone = 0;
    uint16_t crc = 0;
    // Set by a decoder that refused its stream as damaged (a table it cannot
    // build, a code that cannot occur, an expansion past its storage). The
    // fork then fails exactly as a CRC mismatch does.
    int16_t streamError = 0;

private:
    // One write handed to the writer thread, and what it needs to be
    // reported as it would have been: the kind of call, and the CRC and
    // count of bytes delivered as they stood when it was made.
    struct Handoff {
        uint32_t offset = 0; // in the writer's buffer
        int32_t size = 0;
        bool pieces = false; // writeDirect's pieces, else emit's single call
        uint16_t crc = 0;
        int64_t bytesOut = 0;
        // Set on the writer thread: what the pieces wrote, and for a failed
        // write its result and errno.
        int64_t piecesWritten = 0;
        int32_t written = 0;
        int error = 0;
    };
    // The writes gathered in one of the writer's buffers, handed to it as
    // one job (a wake-up of the writer per write cost more than the write's
    // copy): a batch goes once it holds kBatchBytes, kBatchWrites writes, or
    // no room for another outBuf.
    static constexpr uint32_t kBatchBytes = 512u << 10;
    static constexpr int kBatchWrites = 64;
    struct Batch {
        Handoff writes[kBatchWrites];
        int count = 0;
        int failed = -1; // the write that failed, set on the writer thread
    };
    static bool runBatch(WriteBehind::Job& job);
    // Whether this fork's writes go to the writer thread; the first time it
    // is asked in a fork it decides, and on yes moves outBuf's bytes into a
    // buffer of the writer's.
    bool behind();
    // Hands outBuf's first n bytes to the writer (into the batch being
    // gathered) and moves outBuf past them. bytesOutThen is the count a
    // failure of this write reports.
    void handOff(int32_t n, bool pieces, int64_t bytesOutThen);
    // Makes room for n bytes at outBuf, sending the batch when it has less.
    void roomFor(uint32_t n);
    // Sends the batch gathered so far (if any) and takes a fresh buffer.
    void sendBatch();
    // handOff of a copy of n bytes at p (outBuf holds nothing); false when
    // they are to be written here instead (what was handed on before is then
    // written already).
    bool handOffCopy(const uint8_t* p, int32_t n, bool pieces);
    // Waits for the writer; a failed write is reported (fatal) here.
    void settleBehind();
    // Stops handing on: waits for the writer (reporting a failure only when
    // asked) and gives outBuf back to the object's own buffer. Only where
    // outBuf holds nothing or what it holds is dropped.
    void leaveBehind(bool report);
    // Ends the fork's output: leaveBehind(report), then gives back the room
    // set aside for the fork that it left unused.
    void endOutput(bool report);
    [[noreturn]] void reportBehindFailure();
    // Reports a write that stored less than asked, as writeDirect's pieces
    // (a message first) or emit's single call do.
    [[noreturn]] void failWrite(bool pieces, int32_t total, int32_t written);
    void checkStop();

    OwnedArray<uint8_t> ownOutBuf_;
    int32_t ownOutSize_ = kOutBufSize;
    int behindBuffer_ = -1;      // the writer's buffer outBuf is in, while handing on
    uint32_t batchFill_ = 0;     // its bytes handed on so far; outBuf starts there
    int64_t reservedTo_ = -1;    // the end of the fork's room set aside, or -1
    bool behindDecided_ = false; // asked in this fork
    bool behindUsed_ = false;    // handing on in this fork
    Batch batches_[WriteBehind::kBuffers];

    // Reads up to `capacity` of the fork's remaining bytes into `buffer`; a
    // short read is fatal. Returns the count read.
    int32_t readInto(uint8_t* buffer, int32_t capacity);
    // Writes n bytes to the output; a short write is fatal.
    int32_t emit(const uint8_t* p, int32_t n);
    void crcUpdate(const uint8_t* p, uint32_t n);
    void bind(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    void writeDirect(const uint8_t* p, int32_t n);
};
