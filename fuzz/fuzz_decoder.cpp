// One decompressor on arbitrary fork bytes and expected lengths.
//
// Built once per method (FUZZ_METHOD). Input: three bytes of expected length
// (16 bits, shifted left by the third byte modulo 3, so a fork can pass the
// method-13 ring several times while most lengths stay small), a flag
// byte (bit 0: line-end translation; bit 1, method 13: the rest is two forks
// decoded by one rebound object, split where the fourth byte says; bit 2:
// the writes go to the writer thread, however short the fork), then the
// fork's compressed bytes. Output goes to /dev/null: what is checked is that
// decoding stays inside its storage, ends, and keeps the framework's bound on
// what it delivers.
#include <cstdint>
#include <cstdlib>

#include "decompress/hmpdec.h"
#include "decompress/hmpdeh1.h"
#include "decompress/hmplzah.h"
#include "decompress/hmplzw.h"
#include "decompress/hmpmw.h"
#include "decompress/hmpnone.h"
#include "decompress/hmprle.h"
#include "decompress/ispumain.h"
#include "fuzz_support.h"

#ifndef FUZZ_METHOD
#error "FUZZ_METHOD names the method code to fuzz"
#endif

namespace {

#if FUZZ_METHOD == 0
using Decoder = HmpNoCompression;
#elif FUZZ_METHOD == 1
using Decoder = HmpRLE;
#elif FUZZ_METHOD == 2
using Decoder = HmpLZWDecompress;
#elif FUZZ_METHOD == 3
using Decoder = HmpDecompressHuffman;
#elif FUZZ_METHOD == 5
using Decoder = HmpDecompressLZAH;
#elif FUZZ_METHOD == 8
using Decoder = HmpMWDecompress;
#elif FUZZ_METHOD == 13
using Decoder = VexDecompress;
#else
#error "no decoder for this method"
#endif

constexpr size_t kHead = 5;

// What reached the output may exceed the promise by the one byte the
// framework lets through; method 13 refuses anything beyond it.
void checkBound(const HmpDecompress& d) {
    const int32_t slack = FUZZ_METHOD == 13 ? 0 : 1;
    if (d.bytesOut < 0 || d.bytesOut > d.expandedSize + slack) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    if (size < kHead) return 0;
    fuzz::resetLibraryState();
    const int32_t expanded = static_cast<int32_t>((data[0] | data[1] << 8) << (data[2] % 3));
    const bool translate = data[3] & 1;
    const bool twoForks = FUZZ_METHOD == 13 && (data[3] & 2);
    HmpDecompress::behindFrom = (data[3] & 4) ? 0 : HmpDecompress::kBehindFrom;
    const size_t forkBytes = size - kHead;
    size_t firstLength = forkBytes;
    if (twoForks) firstLength = forkBytes * data[4] / 255;

    const std::string inPath = fuzz::writeScratch("fork.bin", data + kHead, forkBytes);
    File in(inPath.c_str());
    if (!in.open(fmRead)) std::abort();
    ExtFile out("/dev/null");
    if (!out.open(fmCreate)) std::abort();

    fuzz::runGuarded([&] {
        Decoder d(&in, &out, static_cast<int32_t>(firstLength), expanded);
        d.translateCR = translate;
        d.decompress();
        d.finishOutput();
        checkBound(d);
#if FUZZ_METHOD == 13
        if (twoForks) {
            // The second fork starts where the first one's bytes end, as the
            // next method-13 fork of an archive would.
            in.at(static_cast<int32_t>(firstLength));
            d.reInitialize(&in, &out, static_cast<int32_t>(forkBytes - firstLength), expanded);
            d.translateCR = translate;
            d.decompress();
            d.finishOutput();
            checkBound(d);
        }
#endif
    });
    out.close();
    in.close();
    return 0;
}
