// Micro-benchmarks: each decoder over each kind of corpus, and calcCRC16.
//
// A decoder runs exactly as fork extraction runs it (construct over the
// archive positioned at the fork, decompress, flush, read the CRC), with the
// fork's bytes in a file on a memory file system and the output going to
// /dev/null, so what is measured is the decoder and the framework's buffered
// I/O, not a disk. Every iteration checks the CRC against the original bytes:
// a decoder that produces wrong output is reported as an error, not timed.
//
// Decoders and encoders land one by one; a method whose decoder header or
// encoder is not there yet is simply not registered (or skipped with a
// message naming what is missing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "corpus.h"
#include "decompress/hmpdec.h"
#include "encode.h"
#include "foundation/error.h"
#include "mac/maclib.h"

#if __has_include("decompress/hmpnone.h")
#include "decompress/hmpnone.h"
#define HAVE_M0 1
#endif
#if __has_include("decompress/hmprle.h")
#include "decompress/hmprle.h"
#define HAVE_M1 1
#endif
#if __has_include("decompress/hmplzw.h")
#include "decompress/hmplzw.h"
#define HAVE_M2 1
#endif
#if __has_include("decompress/hmpdeh1.h")
#include "decompress/hmpdeh1.h"
#define HAVE_M3 1
#endif
#if __has_include("decompress/hmplzah.h")
#include "decompress/hmplzah.h"
#define HAVE_M5 1
#endif
#if __has_include("decompress/hmpmw.h")
#include "decompress/hmpmw.h"
#define HAVE_M8 1
#endif
#if __has_include("decompress/ispumain.h")
#include "decompress/ispumain.h"
#define HAVE_M13 1
#endif

namespace {

// Bytes per corpus kind; large enough that a fork spans many buffers and the
// method-13 window wraps several times, small enough to encode quickly.
size_t corpusBytes() {
    const char* s = std::getenv("MICRO_MIB");
    long mib = s ? std::strtol(s, nullptr, 10) : 4;
    return static_cast<size_t>(mib > 0 ? mib : 4) << 20;
}

std::string scratchDir() {
    static std::string dir = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string templ = base + "/dehamper-micro-XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        return templ;
    }();
    return dir;
}

// The original bytes of each kind, made once.
const hmpw::Bytes& original(size_t kind) {
    static std::map<size_t, hmpw::Bytes> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) {
        std::string s = makeCorpus(corpusKinds()[kind], corpusBytes());
        it = cache.emplace(kind, hmpw::Bytes(s.begin(), s.end())).first;
    }
    return it->second;
}

struct Fork {
    std::string path; // the compressed bytes, on the memory file system
    int32_t compressed = 0;
    int32_t expanded = 0;
    uint16_t crc = 0;
    std::string error; // why there is no fork
};

// Encodes one kind with one method once and keeps it as a file.
const Fork& fork(int method, int preset, size_t kind) {
    static std::map<std::tuple<int, int, size_t>, Fork> cache;
    auto key = std::make_tuple(method, preset, kind);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Fork f;
    const hmpw::Bytes& in = original(kind);
    hmpw::EncodeOptions options;
    options.preset = preset;
    hmpw::Bytes out;
    if (!hmpw::encodeFork(method, in, options, out, f.error)) return cache[key] = f;
    f.path = scratchDir() + "/m" + std::to_string(method) + "p" + std::to_string(preset) + "-" +
             corpusKinds()[kind].name;
    FILE* fp = std::fopen(f.path.c_str(), "wb");
    if (!fp || std::fwrite(out.data(), 1, out.size(), fp) != out.size() || std::fclose(fp) != 0) {
        f.error = "cannot write " + f.path;
        return cache[key] = f;
    }
    f.compressed = static_cast<int32_t>(out.size());
    f.expanded = static_cast<int32_t>(in.size());
    calcCRC16(in.data(), static_cast<uint32_t>(in.size()), &f.crc);
    return cache[key] = f;
}

template <class Decoder>
void decodeBench(benchmark::State& state, int method, int preset, size_t kind) {
    const Fork& f = fork(method, preset, kind);
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    File in(f.path.c_str());
    if (in.open(fmRead) != 1) {
        state.SkipWithError("cannot open the fork");
        return;
    }
    for (auto _ : state) {
        ExtFile out("/dev/null");
        out.open(fmCreate);
        in.at(0);
        uint16_t crc;
        {
            Decoder d(&in, &out, f.compressed, f.expanded);
            d.decompress();
            d.finishOutput();
            crc = d.crc;
        }
        out.close();
        if (crc != f.crc) {
            state.SkipWithError("decoded bytes differ from the original (CRC)");
            break;
        }
    }
    in.close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.expanded);
    state.counters["ratio"] = static_cast<double>(f.expanded) / f.compressed;
}

template <class Decoder>
void registerMethod(const char* name, int method, int preset = 0) {
    for (size_t k = 0; k < corpusKinds().size(); ++k) {
        std::string label = std::string("decode/") + name + "/" + corpusKinds()[k].name;
        benchmark::RegisterBenchmark(label.c_str(), [=](benchmark::State& s) {
            decodeBench<Decoder>(s, method, preset, k);
        })->Unit(benchmark::kMillisecond);
    }
}

void crcBench(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> buf(n);
    uint32_t x = 12345;
    for (uint8_t& b : buf) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    uint16_t crc = 0;
    for (auto _ : state) {
        calcCRC16(buf.data(), static_cast<uint32_t>(n), &crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

} // namespace

// The framework passes whole output buffers (8192), method-13 windows (65535)
// and large caller blocks to the CRC; 64 covers the short tail of a fork.
BENCHMARK(crcBench)->Name("calcCRC16")->Arg(64)->Arg(8192)->Arg(65535)->Arg(1 << 20);

int main(int argc, char** argv) {
    errTrap = new ErrorTrap("dehamper");
#ifdef HAVE_M0
    registerMethod<HmpNoCompression>("0-stored", 0);
#endif
#ifdef HAVE_M1
    registerMethod<HmpRLE>("1-rle", 1);
#endif
#ifdef HAVE_M2
    registerMethod<HmpLZWDecompress>("2-lzw", 2);
#endif
#ifdef HAVE_M3
    registerMethod<HmpDecompressHuffman>("3-huffman", 3);
#endif
#ifdef HAVE_M5
    registerMethod<HmpDecompressLZAH>("5-lzah", 5);
#endif
#ifdef HAVE_M8
    registerMethod<HmpMWDecompress>("8-mw", 8);
#endif
#ifdef HAVE_M13
    registerMethod<VexDecompress>("13-sent", 13, 0);
    registerMethod<VexDecompress>("13-preset1", 13, 1);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Leave nothing behind on the memory file system.
    std::error_code ec;
    std::filesystem::remove_all(scratchDir(), ec);
    return 0;
}
