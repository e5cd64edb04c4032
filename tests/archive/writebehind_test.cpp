// Writes handed to the writer thread against writes made where the bytes are
// decoded: the same fork, decoded both ways through the fork pipeline, must
// leave the same bytes on disk and end the same way (verdict, failure, the
// printed report, the CRC and count of bytes delivered, the write's errno),
// for every method, when the output fills up (the file-size limit, SIGXFSZ
// ignored, so a write stops short or fails), when the archive ends inside
// the fork, when the stream is damaged, and when a stop is asked for.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "archive/fixture.h"
#include "archive/forkpipe.h"
#include "decompress/codec_support.h"
#include "decompress/hmpdec.h"
#include "decompress/hmprle.h"
#include "decompress/ispumain.h"
#include "platform/asyncwrite.h"

namespace {

struct Outcome {
    std::string onDisk;
    std::string printed;
    ForkOutcome fork;
};

std::string differenceOf(const Outcome& a, const Outcome& b) {
    if (a.onDisk != b.onDisk) {
        size_t i = 0;
        while (i < a.onDisk.size() && i < b.onDisk.size() && a.onDisk[i] == b.onDisk[i]) ++i;
        return "on disk differs at byte " + std::to_string(i) + " (" +
               std::to_string(a.onDisk.size()) + " and " + std::to_string(b.onDisk.size()) + ")";
    }
    if (a.printed != b.printed) return "printed differs: [" + a.printed + "] [" + b.printed + "]";
    if (a.fork.verdict != b.fork.verdict) return "verdict differs";
    if (a.fork.failure != b.fork.failure) return "failure differs";
    if (a.fork.crc != b.fork.crc) return "CRC differs";
    if (a.fork.length != b.fork.length)
        return "length differs: " + std::to_string(a.fork.length) + " and " +
               std::to_string(b.fork.length);
    if (a.fork.writeError != b.fork.writeError) return "write errno differs";
    if (a.fork.message != b.fork.message)
        return "message differs: [" + a.fork.message + "] [" + b.fork.message + "]";
    return "";
}

// Stops once this many decoded bytes were reported (0: never).
int64_t gStopAfter = 0;
int64_t gReported = 0;
bool stopAfterReported() { return gStopAfter > 0 && gReported >= gStopAfter; }
void countReported(int64_t n) { gReported += n; }

class WriteBehindTest : public ArchiveTest {
protected:
    void TearDown() override {
        HmpDecompress::behindFrom = HmpDecompress::kBehindFrom;
        decodeStopRequested = nullptr;
        decodeWritten = nullptr;
    }

    // Decodes the data fork of the archive's one file into a fresh file, on
    // the writer thread or not, with at most `limit` bytes allowed in a file
    // (-1: no limit).
    Outcome decode(const std::string& archive, bool behind, long limit, const ForkOptions& options,
                   int64_t stopAfter = 0) {
        HmpDecompress::behindFrom = behind ? 0 : INT64_MAX;
        gStopAfter = stopAfter;
        gReported = 0;
        decodeStopRequested = stopAfterReported;
        decodeWritten = countReported;
        Outcome r;
        Opened opened = open(archive);
        EXPECT_TRUE(opened.archive) << opened.out;
        if (!opened.archive) return r;
        HmpFile* file = childrenOf(opened.archive->root).at(0);
        const std::string path = dir / "out.bin";
        ExtFile out(path.c_str());
        EXPECT_TRUE(out.open(fmCreate));

        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        void (*xfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (limit >= 0) {
            rlimit lowered = before;
            lowered.rlim_cur = static_cast<rlim_t>(limit);
            setrlimit(RLIMIT_FSIZE, &lowered);
        }
        const uint64_t jobsBefore = writeBehind().jobsRun();
        conSetEmbedded(true);
        r.fork = decodeEntryFork(*opened.archive, file, dataFork, &out, options);
        r.printed = conTakeCaptured();
        conSetEmbedded(false);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, xfsz);
        out.close();
        r.onDisk = readFileBytes(path);
        // The room set aside for the fork and not used is given back, also
        // where the fork ended early.
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512, (st.st_size + 65535) / 65536 * 65536)
            << "size " << st.st_size;
        // A fork that wrote anything took the path asked for.
        if (!r.onDisk.empty()) {
            EXPECT_EQ(writeBehind().jobsRun() > jobsBefore, behind);
        }
        return r;
    }

    void expectSameBothWays(const std::string& archive, long limit, const ForkOptions& options,
                            int64_t stopAfter = 0) {
        const Outcome plain = decode(archive, false, limit, options, stopAfter);
        const Outcome behind = decode(archive, true, limit, options, stopAfter);
        EXPECT_EQ(differenceOf(plain, behind), "");
        last = plain;
    }

    // The archive `whole` cut at the share `at` of its bytes (a read failure),
    // and 64 bytes damaged there: the same both ways.
    void expectCutAndDamagedSameBothWays(const std::string& whole, double at,
                                         const ForkOptions& options) {
        const size_t cut = static_cast<size_t>(static_cast<double>(whole.size()) * at);
        writeFileBytes(dir / "cut.hmp", whole.substr(0, cut));
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expectSameBothWays("cut.hmp", -1, options);
        EXPECT_EQ(last.fork.verdict, ForkOutcome::Verdict::failed);
        EXPECT_EQ(last.fork.failure, ForkOutcome::Failure::read);

        std::string damaged = whole;
        for (size_t i = 0; i < 64; ++i) damaged[cut + i] = static_cast<char>(0xFF - i);
        writeFileBytes(dir / "damaged.hmp", damaged);
        SCOPED_TRACE("damaged at " + std::to_string(cut));
        expectSameBothWays("damaged.hmp", -1, options);
    }

    Outcome last;
};

const int kMethods[] = {0, 1, 2, 3, 5, 8, 13};

// Large enough that methods 0 and 1 (2 MiB writes) queue jobs behind the one
// that fails; the others write 64 KiB at a time, so a megabyte does.
size_t forkSizeFor(int method) { return method <= 1 ? (size_t{9} << 19) + 123 : (1u << 20) + 4321; }

// Text with runs in it (method 1 has something to shorten) and CRs (for the
// line-end translation). Method 1's has short runs every 60 bytes, escapes
// dense enough for its fork to be shared with a side thread.
hmpw::Bytes contentFor(int method) {
    const size_t size = forkSizeFor(method);
    hmpw::Bytes b = testText(size);
    for (size_t at = 1000; at + 300 < size; at += 70001)
        for (size_t i = 0; i < 300; ++i) b[at + i] = 'z';
    if (method == 1)
        for (size_t at = 0; at + 6 < size; at += 60)
            for (size_t i = 0; i < 6; ++i) b[at + i] = 'q';
    return b;
}

hmpw::Archive archiveOf(int method, const hmpw::Bytes& content) {
    hmpw::Entry e = hmpw::makeFile("big", toString(content));
    e.data.method = method;
    hmpw::Archive a;
    a.entries = {e};
    return a;
}

TEST_F(WriteBehindTest, FullOutputEndsTheForkAsWhenWrittenInPlace) {
    for (int method : kMethods) {
        SCOPED_TRACE("method " + std::to_string(method));
        const hmpw::Bytes content = contentFor(method);
        const std::string archive = "a.hmp";
        write(archiveOf(method, content), archive);
        const long size = static_cast<long>(content.size());
        // No limit; nothing fits; the first write stops short; a later one
        // fails with writes queued behind it; the last one stops short.
        for (long limit : {-1L, 0L, 20000L, size / 2 + 1, size - 100}) {
            for (bool translate : {false, true}) {
                SCOPED_TRACE("limit " + std::to_string(limit) + (translate ? " CR LF" : ""));
                ForkOptions options;
                options.translateCR = translate;
                options.deliverOnFailure = true;
                const uint64_t takenBefore = HmpRLE::segmentsTakenOver;
                expectSameBothWays(archive, limit, options);
                // Method 1's segments were decoded on the side (where no
                // write failed first).
                if (method == 1 && !translate && limit < 0) {
                    EXPECT_GT(HmpRLE::segmentsTakenOver, takenBefore);
                }
                if (limit < 0) {
                    EXPECT_EQ(last.fork.verdict, ForkOutcome::Verdict::decoded);
                    if (!translate) {
                        EXPECT_TRUE(last.onDisk == toString(content));
                    }
                } else {
                    EXPECT_EQ(last.fork.failure, ForkOutcome::Failure::write);
                    EXPECT_NE(last.fork.message, "");
                }
            }
        }
    }
}

// A fork the decoder refuses or cannot finish: the archive cut inside it, its
// stream damaged in the middle. Whatever it leaves, both ways leave the same.
TEST_F(WriteBehindTest, FailedForkLeavesWhatItLeavesWhenWrittenInPlace) {
    for (int method : kMethods) {
        SCOPED_TRACE("method " + std::to_string(method));
        const hmpw::Bytes content = contentFor(method);
        const std::string archive = "a.hmp";
        write(archiveOf(method, content), archive);
        const std::string whole = readFileBytes(dir / archive);
        for (bool deliver : {false, true}) {
            ForkOptions options;
            options.deliverOnFailure = deliver;
            SCOPED_TRACE(deliver ? "damaged output kept" : "damaged output dropped");
            for (double at : {0.3, 0.8}) expectCutAndDamagedSameBothWays(whole, at, options);
        }
    }
}

// A method-13 fork under a preset set, large enough (for the thresholds this
// test sets) that its segments are shared with the side thread where its
// writes are handed on: a full output at several points, the archive cut
// inside it and its stream damaged leave what decoding it all in place
// leaves, and end the same way.
TEST_F(WriteBehindTest, SharedMethod13ForkEndsAsWhenWrittenInPlace) {
    VexDecompress::shareFrom = 1 << 18;
    VexDecompress::segmentOutput = 1 << 18;
    struct Restore {
        ~Restore() {
            VexDecompress::shareFrom = VexDecompress::kShareFrom;
            VexDecompress::segmentOutput = VexDecompress::kSegmentOutput;
        }
    } restore;
    const hmpw::Bytes content = testText(size_t{3} << 20);
    hmpw::Archive a = archiveOf(13, content);
    a.entries[0].data.options.preset = 1;
    write(a, "a.hmp");
    const std::string whole = readFileBytes(dir / "a.hmp");
    const long size = static_cast<long>(content.size());
    ForkOptions options;
    options.deliverOnFailure = true;
    // Limits every 150,000 bytes: the segments' places depend on when the
    // decoding thread comes to the side's, so these fall in the side's
    // rings, in this thread's and in the ring completed between them.
    std::vector<long> limits = {-1L, 0L, 20000L, size - 100};
    for (long at = 100000; at < size; at += 150000) limits.push_back(at);
    for (long limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const uint64_t takenBefore = VexDecompress::segmentsTakenOver;
        expectSameBothWays("a.hmp", limit, options);
        if (limit < 0) {
            EXPECT_GT(VexDecompress::segmentsTakenOver, takenBefore);
            EXPECT_EQ(last.fork.verdict, ForkOutcome::Verdict::decoded);
            EXPECT_TRUE(last.onDisk == toString(content));
        } else {
            EXPECT_EQ(last.fork.failure, ForkOutcome::Failure::write);
        }
    }
    for (double at : {0.3, 0.55, 0.8}) expectCutAndDamagedSameBothWays(whole, at, options);
}

// A stop asked for between writes: what was handed on before it is written,
// nothing after it. (Method 13 is left out: it hands on its blocks whole,
// where the writes in place ask before each 16 KiB piece of them.)
TEST_F(WriteBehindTest, StopLeavesWhatWasWrittenBeforeIt) {
    for (int method : kMethods) {
        if (method == 13) continue;
        SCOPED_TRACE("method " + std::to_string(method));
        const hmpw::Bytes content = contentFor(method);
        const std::string archive = "a.hmp";
        write(archiveOf(method, content), archive);
        for (int64_t after : {int64_t{1}, static_cast<int64_t>(content.size() / 2)}) {
            SCOPED_TRACE("stop after " + std::to_string(after));
            expectSameBothWays(archive, -1, ForkOptions{}, after);
            EXPECT_EQ(last.fork.failure, ForkOutcome::Failure::stopped);
            EXPECT_LT(last.onDisk.size(), content.size());
        }
    }
}

} // namespace
