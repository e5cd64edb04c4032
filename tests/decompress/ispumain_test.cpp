// The method-13 decoder over whole forks: every way of sending codes, the
// header byte, table switching, long matches and the ring, one decoder for
// several forks, and damaged streams refused without hang or overrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "enc_vex.h"
#include "mac/maclib.h"
#include "support/crc.h"
#include "support/decode_harness.h"
#include "vex_access.h"

using namespace hmpw;

namespace {

VexToken lit(uint8_t c) { return VexToken{0, c}; }
VexToken match(uint32_t length, uint32_t distance) { return VexToken{length, distance}; }

// What the tokens stand for, expanded the plain way (no ring).
std::string expand(const std::vector<VexToken>& tokens) {
    std::string out;
    for (const VexToken& t : tokens) {
        if (t.length == 0) {
            out += static_cast<char>(t.value);
            continue;
        }
        for (uint32_t i = 0; i < t.length; ++i) out += out[out.size() - t.value];
    }
    return out;
}

std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string streamOf(const VexCodes& codes, const std::vector<VexToken>& tokens,
                     bool withEnd = true) {
    BitWriter bw;
    vexWriteHeader(bw, codes);
    EXPECT_TRUE(vexWriteTokens(bw, codes, tokens, withEnd));
    return toString(bw.finish());
}

void expectDecodes(const std::string& stream, const std::string& want) {
    const DecodeResult r = decodeFork<VexDecompress>(stream, static_cast<int32_t>(want.size()));
    EXPECT_EQ(r.streamError, 0);
    ASSERT_EQ(r.out.size(), want.size());
    EXPECT_TRUE(r.out == want) << "first difference at "
                               << std::mismatch(r.out.begin(), r.out.end(), want.begin()).first -
                                      r.out.begin();
    EXPECT_EQ(r.crc, crcOf(want));
}

std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Bytes of a very uneven spread, so that fitted codes grow past 12 bits.
std::string skewedBytes(size_t n) {
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < n) {
        int k = 0;
        while (k < 40 && (rng() & 1)) ++k;
        s += static_cast<char>(k * 6 + 1);
    }
    return s;
}

std::string sourceText() {
    std::string text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(SOURCE_DIR "/src"))
        if (e.is_regular_file()) text += readFileBytes(e.path().string());
    return text;
}

std::vector<VexToken> literals(const std::string& s) {
    std::vector<VexToken> t;
    for (char c : s) t.push_back(lit(static_cast<uint8_t>(c)));
    return t;
}

} // namespace

TEST(VexDecoder, RoundTripsEveryWayOfSendingCodes) {
    const std::string skewed = skewedBytes(150000);
    {
        const VexCodes fitted = vexFitCodes(vexParse(toBytes(skewed), kVexMaxDistance), false);
        ASSERT_GT(*std::max_element(fitted.first.begin(), fitted.first.end()), 12)
            << "the skewed input should reach the long-code trees";
    }
    const std::pair<const char*, std::string> inputs[] = {
        {"text", sourceText()},
        {"random", randomBytes(70000, 1)},
        {"skewed", skewed},
        {"one byte", "A"},
    };
    struct Mode {
        int preset;
        bool sameCode;
    };
    const Mode modes[] = {{0, false}, {0, true},  {1, false}, {2, false},
                          {3, false}, {4, false}, {5, false}};
    for (const auto& [name, data] : inputs) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(name) + " preset " + std::to_string(m.preset) +
                         (m.sameCode ? " same code" : ""));
            EncodeOptions o;
            o.preset = m.preset;
            o.sameCode = m.sameCode;
            expectDecodes(toString(encodeVex(toBytes(data), o)), data);
        }
    }
}

TEST(VexDecoder, HeaderByteNamesPresetSameCodeAndDistanceCount) {
    // 40000 bytes back needs distance symbol 16, the 17th.
    std::vector<VexToken> far = literals(randomBytes(40000, 2));
    far.push_back(match(100, 40000));
    far.push_back(lit('!'));
    std::vector<VexToken> near = literals("abcdefgh");
    near.push_back(match(20, 8));
    near.push_back(lit('.'));
    near.push_back(match(5, 3));
    struct Case {
        uint8_t header;
        const std::vector<VexToken>* tokens;
        int preset;
        bool sameCode;
    };
    const Case cases[] = {
        {0x10, &near, 1, false}, {0x07, &far, 0, false},  {0x08, &near, 0, true},
        {0x0F, &far, 0, true},   {0x00, &near, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << std::hex << int(c.header));
        const VexCodes codes =
            c.preset ? vexPresetCodes(c.preset) : vexFitCodes(*c.tokens, c.sameCode);
        const std::string stream = streamOf(codes, *c.tokens);
        ASSERT_EQ(static_cast<uint8_t>(stream[0]), c.header);
        expectDecodes(stream, expand(*c.tokens));
    }
    // A preset fork holds nothing but the header byte before its symbols:
    // preset 1 codes the literal 'a' and the end in 5 bits each.
    const std::string tiny = streamOf(vexPresetCodes(1), {lit('a')});
    EXPECT_EQ(tiny.size(), 1u + 2u);
}

TEST(VexDecoder, EndSymbolRightAfterTheTablesWritesNothing) {
    for (const VexCodes& codes :
         {vexFitCodes({}, false), vexFitCodes({}, true), vexPresetCodes(4)}) {
        const DecodeResult r = decodeFork<VexDecompress>(streamOf(codes, {}), 0);
        EXPECT_EQ(r.streamError, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.crc, 0);
    }
}

TEST(VexDecoder, LiteralAfterMatchUsesTheSecondCodeAndTheNextOneTheFirst) {
    const std::vector<VexToken> tokens = {lit('a'), match(3, 1), lit('b'),
                                          lit('c'), match(4, 2), lit('d')};
    const VexCodes codes = vexFitCodes(tokens, false);
    // Each literal is known to one code only, so a wrong turn cannot decode.
    ASSERT_EQ(codes.first['b'], 0);
    ASSERT_EQ(codes.first['d'], 0);
    ASSERT_EQ(codes.second['c'], 0);
    ASSERT_EQ(codes.second['a'], 0);
    expectDecodes(streamOf(codes, tokens), "aaaabcbcbcd");
}

TEST(VexDecoder, LongMatchesAndWholeRings) {
    struct Case {
        const char* name;
        std::vector<VexToken> tokens;
    };
    const Case cases[] = {
        {"distance 1 length 64", {lit('x'), match(64, 1)}},
        {"length 32832", {lit('y'), lit('z'), match(32832, 2)}},
        {"exactly one ring", {lit('z'), match(32832, 1), match(32702, 1)}},
        {"one ring and a byte", {lit('z'), match(32832, 1), match(32702, 1), lit('!')}},
        {"length 65 and 1088 (10 extra bits)", {lit('p'), lit('q'), match(65, 2), match(1088, 1)}},
        {"length 1089 (15 extra bits)", {lit('p'), lit('q'), match(1089, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes(streamOf(vexFitCodes(c.tokens, false), c.tokens), expand(c.tokens));
    }
}

TEST(VexDecoder, MatchesReachBackAcrossTheRingsEnd) {
    std::vector<VexToken> t = literals(randomBytes(65400, 4));
    t.push_back(match(300, 1000));  // the destination passes the ring's end
    t.push_back(match(1000, 3));    // a short period across the end
    t.push_back(lit('#'));          // ring position 1166
    t.push_back(match(1500, 2000)); // the source starts near the ring's end
    t.push_back(match(50, 65535));  // a whole ring back: the bytes in place
    t.push_back(match(70, 65534));
    t.push_back(match(32832, 40000));
    t.push_back(match(600, 64000));
    t.push_back(match(32832, 50000));
    const std::string want = expand(t);
    ASSERT_GT(want.size(), 2u * VexDecompress::kRing);
    expectDecodes(streamOf(vexFitCodes(t, false), t), want);
}

TEST(VexDecoder, LineEndsTranslatedFromTheWindowBlocks) {
    const std::vector<VexToken> t = {lit('A'), lit('\r'), lit('B'), match(6, 3)};
    const std::string plain = expand(t);
    const DecodeResult r = decodeFork<VexDecompress>(streamOf(vexFitCodes(t, false), t),
                                                     static_cast<int32_t>(plain.size()), true);
    EXPECT_EQ(r.out, "A\r\nBA\r\nBA\r\nB");
    EXPECT_EQ(r.crc, crcOf(plain));
}

TEST(VexDecoder, OneDecoderServesEveryForkOfAnArchive) {
    const std::string a = sourceText().substr(0, 90000);
    const std::string b = randomBytes(5000, 9) + std::string(3000, 'b');
    EncodeOptions sent;
    EncodeOptions preset;
    preset.preset = 2;
    const std::string forkA = toString(encodeVex(toBytes(a), sent));
    const std::string forkBroken = forkA.substr(0, forkA.size() / 2);
    const std::string forkB = toString(encodeVex(toBytes(b), preset));
    const std::string junk = "junk before the archive";

    TempDir dir;
    writeFileBytes(dir / "archive.bin", junk + forkA + forkBroken + forkB);
    File archive((dir / "archive.bin").c_str());
    archive.open(fmRead);
    struct Fork {
        const std::string* bytes;
        const std::string* want;
        int16_t error;
    };
    const Fork forks[] = {{&forkA, &a, 0}, {&forkBroken, &a, 1}, {&forkB, &b, 0}, {&forkA, &a, 0}};
    std::unique_ptr<VexDecompress> d;
    int32_t offset = static_cast<int32_t>(junk.size());
    for (size_t i = 0; i < std::size(forks); ++i) {
        SCOPED_TRACE(i);
        const Fork& f = forks[i];
        const int32_t at = i == 3 ? static_cast<int32_t>(junk.size()) : offset;
        archive.at(at);
        const std::string outPath = dir / ("out" + std::to_string(i));
        ExtFile out(outPath.c_str());
        out.open(fmCreate);
        const auto comp = static_cast<int32_t>(f.bytes->size());
        const auto exp = static_cast<int32_t>(f.want->size());
        VexDecompress* before = d.get();
        if (d)
            d->reInitialize(&archive, &out, comp, exp);
        else
            d = std::make_unique<VexDecompress>(&archive, &out, comp, exp);
        if (before) {
            EXPECT_EQ(d.get(), before);
        }
        d->decompress();
        d->finishOutput();
        out.close();
        EXPECT_EQ(d->streamError, f.error);
        if (!f.error) {
            EXPECT_EQ(d->crc, crcOf(*f.want));
            EXPECT_TRUE(readFileBytes(outPath) == *f.want);
        }
        offset = at + comp;
    }
    d.reset();
    archive.close();
}

TEST(VexDecoder, DamagedStreamsAreRefused) {
    const std::string text = sourceText().substr(0, 70000);
    const std::string good = toString(encodeVex(toBytes(text), EncodeOptions{}));
    const int32_t goodSize = static_cast<int32_t>(text.size());

    // The header and code lengths of `codes`, then raw bits (value, count).
    auto raw = [](const VexCodes& codes,
                  std::initializer_list<std::pair<uint32_t, unsigned>> bits) {
        BitWriter bw;
        vexWriteHeader(bw, codes);
        for (const auto& [value, count] : bits) bw.put(value, count);
        return toString(bw.finish());
    };
    // Only 'a' (00) and the end (01) have codes: 10 and 11 are uncovered.
    VexCodes holes;
    holes.sameCode = true;
    holes.first['a'] = 2;
    holes.first[kVexEndSymbol] = 2;
    holes.second = holes.first;
    const std::string uncovered = raw(holes, {{0b00, 2}, {0b11, 2}});
    // The end is 0, 'a' is 1 and twelve zero bits: a 13th bit of 1 has no node.
    VexCodes deep = holes;
    deep.first['a'] = 13;
    deep.first[kVexEndSymbol] = 1;
    deep.second = deep.first;
    const std::string noNode = raw(deep, {{1, 13}, {1, 12}, {1, 1}});

    std::vector<VexToken> beyond = {lit('q'), match(10, 65536)};
    VexCodes wide = vexFitCodes(beyond, true);
    ASSERT_EQ(wide.distCount, 17);

    std::vector<VexToken> noEnd = literals("never ends");

    // Header 00, then lengths 31, 32 and 33 for the first symbols.
    const std::string tooLong = std::string(1, '\0') + lsbBits("000110111000"
                                                               "10"
                                                               "10"
                                                               "00000000");

    // A refused fork leaves at most the whole rings decoded before the fault
    // (`written`), however much output its header promises.
    constexpr int32_t kLots = 50'000'000;
    const int32_t ring = static_cast<int32_t>(VexDecompress::kRing);
    struct Case {
        const char* name;
        std::string stream;
        int32_t expanded;
        int32_t written;
    };
    const Case cases[] = {
        {"no header byte", "", kLots, 0},
        {"preset 6", std::string("\x60") + good.substr(1), kLots, 0},
        {"preset 15", std::string("\xF0") + good.substr(1), kLots, 0},
        {"data end inside the tables", good.substr(0, 20), kLots, 0},
        {"data end before the end symbol", good.substr(0, good.size() - 40), kLots, ring},
        {"no end symbol at all", streamOf(vexFitCodes(noEnd, false), noEnd, false), kLots, 0},
        {"uncovered table entry", uncovered, kLots, 0},
        {"long code without a node", noNode, kLots, 0},
        {"distance 65536", streamOf(wide, beyond), kLots, 0},
        {"longer than expected at the end", good, goodSize - 1, ring},
        {"longer than expected at a full ring", good, 60000, 0},
        {"code length 33", tooLong, kLots, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = decodeFork<VexDecompress>(c.stream, c.expanded);
        EXPECT_EQ(r.streamError, 1);
        EXPECT_LE(r.out.size(), size_t(c.written));
    }
}

TEST(VexDecoder, RandomAndCorruptedStreamsEndWithinTheirBounds) {
    const std::string text = sourceText().substr(0, 20000);
    const std::string good = toString(encodeVex(toBytes(text), EncodeOptions{}));
    std::mt19937 rng(11);
    for (int round = 0; round < 150; ++round) {
        std::string stream;
        if (round % 2) {
            stream = randomBytes(rng() % 400, rng());
            if (!stream.empty()) stream[0] = static_cast<char>(rng() % 0x60);
        } else {
            stream = good;
            for (int k = 0; k < 3; ++k)
                stream[rng() % stream.size()] ^= static_cast<char>(1 + rng() % 255);
        }
        const auto expanded = static_cast<int32_t>(rng() % 300000);
        const DecodeResult r = decodeFork<VexDecompress>(stream, expanded);
        ASSERT_LE(r.out.size(), size_t(expanded)) << round;
        if (!r.streamError) {
            EXPECT_EQ(r.crc, crcOf(r.out)) << round;
        }
    }
}

namespace {

struct ForkResult {
    std::string out;
    std::string ring;
    uint16_t crc;
    int16_t error;
};

// Which loop decodes: the fast loop as chosen for this processor, the fast
// loop as built for any processor, or the careful loop alone.
enum class Loop { fast, plainFast, careful };

// Decodes the forks one after another with one decoder, as an archive's
// method-13 forks are, and keeps what each left behind.
std::vector<ForkResult> decodeForks(const std::vector<std::pair<std::string, int32_t>>& forks,
                                    Loop loop) {
    TempDir dir;
    std::string all;
    for (const auto& f : forks) all += f.first;
    writeFileBytes(dir / "archive.bin", all);
    File archive((dir / "archive.bin").c_str());
    archive.open(fmRead);
    std::unique_ptr<VexDecompress> d;
    std::vector<ForkResult> results;
    int32_t at = 0;
    for (size_t i = 0; i < forks.size(); ++i) {
        archive.at(at);
        const std::string outPath = dir / ("out" + std::to_string(i));
        ExtFile out(outPath.c_str());
        out.open(fmCreate);
        const auto comp = static_cast<int32_t>(forks[i].first.size());
        if (d)
            d->reInitialize(&archive, &out, comp, forks[i].second);
        else
            d = std::make_unique<VexDecompress>(&archive, &out, comp, forks[i].second);
        VexDecompressTestAccess::carefulOnly(*d, loop == Loop::careful);
        VexDecompressTestAccess::plainFastLoop(*d, loop == Loop::plainFast);
        d->decompress();
        d->finishOutput();
        out.close();
        results.push_back(
            {readFileBytes(outPath), VexDecompressTestAccess::ring(*d), d->crc, d->streamError});
        at += comp;
    }
    d.reset();
    archive.close();
    return results;
}

// The byte-by-byte rule over a ring that outlives the fork: the position
// restarts at 0 with every fork, the contents stay.
std::string ringExpand(std::string& ring, const std::vector<VexToken>& tokens) {
    std::string out;
    uint32_t pos = 0;
    auto put = [&](char c) {
        ring[pos] = c;
        out += c;
        pos = (pos + 1) % 65535;
    };
    for (const VexToken& t : tokens) {
        if (t.length == 0) {
            put(static_cast<char>(t.value));
            continue;
        }
        uint32_t from = (pos + 65535 - t.value % 65535) % 65535;
        for (uint32_t k = 0; k < t.length; ++k) {
            put(ring[from]);
            from = (from + 1) % 65535;
        }
    }
    return out;
}

} // namespace

// Preset forks after forks of the same set, of another set, of codes sent
// and after a refused fork, one decoder for all: each decodes as it would
// alone (none reaches before its own first byte).
TEST(VexDecoder, PresetTablesServeForkAfterFork) {
    struct Plan {
        int preset;
        bool sameCode;
        bool cut;
    };
    const Plan plan[] = {{1, false, false}, {1, false, false}, {1, false, true},
                         {1, false, false}, {0, false, false}, {1, false, false},
                         {2, false, false}, {0, true, false},  {2, true, false},
                         {5, false, false}, {2, false, true},  {1, false, false}};
    const std::string text = sourceText();
    std::vector<std::pair<std::string, int32_t>> forks;
    std::vector<std::string> wants;
    for (size_t i = 0; i < std::size(plan); ++i) {
        wants.push_back(text.substr(i * 9000, 3000 + i * 500));
        EncodeOptions o;
        o.preset = plan[i].preset;
        o.sameCode = plan[i].sameCode;
        std::string stream = toString(encodeVex(toBytes(wants.back()), o));
        if (plan[i].cut) stream.resize(stream.size() / 2);
        forks.push_back({stream, static_cast<int32_t>(wants.back().size())});
    }
    const std::vector<ForkResult> got = decodeForks(forks, Loop::fast);
    for (size_t i = 0; i < std::size(plan); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].error, plan[i].cut ? 1 : 0);
        if (!plan[i].cut) {
            EXPECT_TRUE(got[i].out == wants[i]);
        }
    }
}

// Forks whose matches reach back into the ring the previous forks left: the
// position restarts at 0, so a match at the start of a fork reads the ring's
// end, whatever was decoded last. Both loops must agree with the plain rule.
TEST(VexDecoder, MatchesIntoTheRingOfTheForksBefore) {
    std::mt19937 rng(5);
    std::string ring(65535, '\0');
    std::vector<std::pair<std::string, int32_t>> forks;
    std::vector<std::string> wants;
    for (const size_t size : {1000u, 70000u, 131070u, 300u, 400000u, 65535u, 5u, 90000u}) {
        std::vector<VexToken> t;
        // A few matches first, reaching back before the fork's own bytes.
        for (int k = 0; k < 3; ++k) t.push_back(match(3 + rng() % 200, 1 + rng() % 65535));
        std::string lits = randomBytes(size / 3, static_cast<uint32_t>(size));
        for (char c : lits) {
            t.push_back(lit(static_cast<uint8_t>(c)));
            if (rng() % 8 == 0) t.push_back(match(3 + rng() % 300, 1 + rng() % 65535));
        }
        t.push_back(match(32832, 65535 - rng() % 3)); // a whole ring back, or nearly
        wants.push_back(ringExpand(ring, t));
        forks.push_back(
            {streamOf(vexFitCodes(t, rng() % 2), t), static_cast<int32_t>(wants.back().size())});
    }
    for (const Loop loop : {Loop::fast, Loop::careful}) {
        SCOPED_TRACE(loop == Loop::careful ? "careful loop" : "fast loop");
        const std::vector<ForkResult> got = decodeForks(forks, loop);
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].error, 0);
            EXPECT_TRUE(got[i].out == wants[i]);
        }
    }
}

namespace {

// Whole rings are on disk by the time the next block of the stream is asked
// for and when decoding stops.
constexpr int64_t kRing = 65535, kHandOn = kRing;

// A fork of 26 rings: a literal and a long match, then literals that all
// have 8-bit codes, so that the decoder has decoded c + lead bytes, within
// -8..+1, when it has taken c bytes of the stream. The match puts the
// hand-on points in the middle of the framework's blocks of the stream.
struct OctetFork {
    std::string data;
    std::vector<VexToken> tokens;
    std::string stream;
    int64_t lead;
};

const OctetFork& octetFork() {
    static const OctetFork fork = [] {
        OctetFork f;
        std::string rest = randomBytes(26 * kRing - 28833, 8);
        for (char& c : rest) c = static_cast<char>(static_cast<uint8_t>(c) % 254);
        f.tokens = {lit('x'), match(28832, 1), lit(static_cast<uint8_t>(rest[0]))};
        const size_t prefix = f.tokens.size();
        for (size_t i = 1; i < rest.size(); ++i)
            f.tokens.push_back(lit(static_cast<uint8_t>(rest[i])));
        VexCodes codes = vexFitCodes(f.tokens, false);
        codes.first.fill(0);
        for (int s = 0; s < 254; ++s) codes.first[s] = 8;
        codes.first[319] = 9; // the longest lengths
        codes.first[kVexEndSymbol] = 9;
        f.stream = streamOf(codes, f.tokens);
        f.data = expand(f.tokens);
        const std::vector<VexToken> lead(f.tokens.begin(), f.tokens.begin() + prefix);
        f.lead = static_cast<int64_t>(expand(lead).size()) -
                 static_cast<int64_t>(streamOf(codes, lead, false).size());
        return f;
    }();
    return fork;
}

} // namespace

// A refused fork leaves on disk every whole ring it decoded before the
// fault, whichever way decoding went (the buffer slides, the side thread's
// segments). Literals of 8 bits
// each, so that a fork cut at byte c has decoded c - (its header's bytes)
// literals within one when it is refused (cuts whose hand-on is not plain
// from that are left out), and forks whose expected length stops them at a
// given ring. One decoder for all, so each fork also starts over the ring
// the one before left, matched by every loop.
TEST(VexDecoder, RefusedForksLeaveTheRingsOfTheirLastHandOn) {
    const OctetFork& f = octetFork();
    const std::string& data = f.data;
    const std::string& whole = f.stream;
    const auto all = static_cast<int32_t>(data.size());

    std::vector<std::pair<std::string, int32_t>> forks;
    std::vector<int64_t> kept; // the bytes each fork leaves
    // Cut at c: c + lead bytes decoded, within -8..+1; the fast loop passes
    // a hand-on point by up to 6 bytes (a group of 7 literals) each time.
    std::mt19937 rng(9);
    std::vector<int64_t> cuts;
    for (int64_t at = kHandOn; at < all; at += kHandOn)
        for (const int64_t off : {-300, -2, 0, 1, 2, 9, 200, 5000})
            cuts.push_back(at - f.lead + off);
    for (int k = 0; k < 10; ++k) cuts.push_back(rng() % whole.size());
    for (const int64_t c : cuts) {
        const int64_t low = c + f.lead - 8 - 64, high = c + f.lead + 1;
        if (low < 0 || low / kHandOn != high / kHandOn) continue;
        forks.push_back({whole.substr(0, static_cast<size_t>(c)), all});
        kept.push_back(high / kHandOn * kHandOn);
    }
    // Stopped by the expected length at the first whole ring past it, which
    // is not written (nothing past the expected length is), and whole.
    for (const int64_t rings : {4, 5, 8, 13, 16, 17, 20}) {
        forks.push_back({whole, static_cast<int32_t>(rings * kRing - 1)});
        kept.push_back((rings - 1) * kRing);
    }
    forks.push_back({whole, all});
    kept.push_back(all);
    ASSERT_GT(forks.size(), 30u);

    const std::vector<ForkResult> careful = decodeForks(forks, Loop::careful);
    for (const Loop loop : {Loop::careful, Loop::fast, Loop::plainFast}) {
        SCOPED_TRACE(loop == Loop::careful ? "careful"
                     : loop == Loop::fast  ? "fast"
                                           : "plain fast");
        const std::vector<ForkResult> got =
            loop == Loop::careful ? careful : decodeForks(forks, loop);
        for (size_t i = 0; i < forks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].error, kept[i] == all ? 0 : 1);
            ASSERT_EQ(got[i].out.size(), size_t(kept[i]));
            EXPECT_TRUE(got[i].out == data.substr(0, got[i].out.size()));
            EXPECT_TRUE(got[i].ring == careful[i].ring);
        }
    }
    // The whole fork leaves its last 65535 bytes in ring order.
    std::string ring(kRing, '\0');
    ringExpand(ring, f.tokens);
    EXPECT_TRUE(careful.back().ring == ring);
}

// An archive that ends inside a fork is a fatal read error when the decoder
// asks for the block of the fork the archive cannot give whole, as the
// fork's bytes are read in blocks of the framework's size: the blocks
// before it are decoded, its bytes are not, and the file holds the whole
// rings of the last hand-on before. Cuts on either side of hand-on points,
// in their block and a few blocks on, and within the first block.
void decodeCut(const std::string& archive, int32_t comp, int32_t expanded,
               const std::string& outPath) {
    dup2(2, 1);
    TempDir dir;
    writeFileBytes(dir / "a", archive);
    File in((dir / "a").c_str());
    in.open(fmRead);
    in.at(0);
    ExtFile out(outPath.c_str());
    out.open(fmCreate);
    VexDecompress d(&in, &out, comp, expanded);
    d.decompress();
}

TEST(VexDecoderDeathTest, ArchiveEndingInsideForkFailsAtTheBlockItCannotGive) {
    const OctetFork& f = octetFork();
    const auto all = static_cast<int32_t>(f.data.size());
    constexpr int64_t kBlock = HmpDecompress::kBufSize;
    std::vector<int64_t> cuts = {5000, kBlock, 3 * kBlock, 3 * kBlock + 1};
    for (int64_t at = kHandOn; at < all - 5 * kBlock; at += kHandOn)
        for (const int64_t off : {int64_t(-5000), int64_t(100), 3 * kBlock + 50})
            cuts.push_back(at - f.lead + off);
    int checked = 0;
    for (const int64_t cut : cuts) {
        SCOPED_TRACE(cut);
        // The literals decoded when block `cut / kBlock` is asked for: its
        // bytes less the header's, less the bit buffer's count below 56.
        const int64_t asked = cut / kBlock * kBlock;
        const int64_t low = asked + f.lead - 8 - 7 - 64,
                      high = std::max<int64_t>(asked + f.lead + 1, 0);
        if (low >= 0 && low / kHandOn != high / kHandOn) continue;
        TempDir dir;
        const std::string outPath = dir / "out";
        EXPECT_EXIT(decodeCut(f.stream.substr(0, static_cast<size_t>(cut)),
                              static_cast<int32_t>(f.stream.size()), all, outPath),
                    ::testing::ExitedWithCode(1), "line\\(147\\)");
        const std::string got = readFileBytes(outPath);
        ASSERT_EQ(got.size(), size_t(high / kHandOn * kHandOn));
        EXPECT_TRUE(got == f.data.substr(0, got.size()));
        ++checked;
    }
    EXPECT_GT(checked, 12);
}

// The fast loop against the careful one over streams of every sort, sound
// and damaged, one decoder for the lot: the same output, CRC, refusal and
// ring left for the next fork, fork after fork. Random header and code bytes
// give tables with holes, collisions and long codes.
TEST(VexDecoder, FastLoopDecodesAsTheCarefulLoop) {
    std::mt19937 rng(17);
    const std::string text = sourceText().substr(0, 300000);
    std::vector<std::pair<std::string, int32_t>> forks;
    // Random bytes under codes sent: nearly every literal 8 bits long.
    for (const bool same : {false, true}) {
        const std::string data = randomBytes(150000, same);
        EncodeOptions o;
        o.sameCode = same;
        forks.push_back({toString(encodeVex(toBytes(data), o)), 150000});
    }
    for (int round = 0; round < 160; ++round) {
        std::string stream;
        int32_t expanded = 0;
        switch (round % 4) {
        case 0: { // sound, from text, skewed or random bytes, any mode
            const size_t n = 1 + rng() % 200000;
            const std::string data = round % 3 == 0   ? randomBytes(n, rng())
                                     : round % 3 == 1 ? skewedBytes(n)
                                                      : text.substr(rng() % 100000, n);
            EncodeOptions o;
            o.preset = static_cast<int>(rng() % 6);
            o.sameCode = rng() % 2;
            stream = toString(encodeVex(toBytes(data), o));
            // Sometimes shorter than the data: refused at a whole ring.
            expanded = static_cast<int32_t>(rng() % 4 ? data.size() : rng() % data.size());
            break;
        }
        case 1: { // sound, corrupted
            stream = toString(encodeVex(toBytes(text.substr(0, 100000 + rng() % 100000)), {}));
            for (int k = 0; k < 4; ++k)
                stream[rng() % stream.size()] ^= static_cast<char>(1 + rng() % 255);
            expanded = static_cast<int32_t>(rng() % 400000);
            break;
        }
        default: // random bytes after a header of codes sent or a preset
            stream = randomBytes(1 + rng() % 3000, rng());
            stream[0] = static_cast<char>(rng() % 0x60);
            expanded = static_cast<int32_t>(rng() % 300000);
            break;
        }
        forks.push_back({stream, expanded});
    }
    // Codes of 14 and 15 bits for a few literals that come once each, for the
    // longest matches, which follow them, and for their distances (all other
    // matches are one back): a literal and a length can take so many bits
    // that the distance is looked up in bits beyond the bit buffer's count,
    // and a refill must come before its extra bits. Sound, then cut short.
    for (int round = 0; round < 6; ++round) {
        std::vector<VexToken> t;
        for (int k = 0; k < 17; ++k)
            for (int n = 0; n < (1 << k); ++n) t.push_back(lit(static_cast<uint8_t>('a' + k)));
        // Distance symbol s (distances up to 2^s) 4^(8 - s) times.
        for (uint32_t s = 0; s <= 8; ++s)
            for (int n = 0; n < (1 << 2 * (8 - s)); ++n)
                t.push_back(match(3 + rng() % 8, s == 0 ? 1 : (1u << s) - rng() % (1u << (s - 1))));
        // The first 1024 tokens stay literals, so that every distance reaches
        // into the fork.
        std::shuffle(t.begin() + 1024, t.end(), rng);
        for (int k = 0; k < 8; ++k) {
            const size_t at = 1024 + rng() % (t.size() - 1024);
            t.insert(t.begin() + static_cast<std::ptrdiff_t>(at),
                     {lit(static_cast<uint8_t>('A' + k)),
                      match(1100 + rng() % 31000, 513 + rng() % 512)});
        }
        std::string stream = streamOf(vexFitCodes(t, round % 2), t);
        const auto size = static_cast<int32_t>(expand(t).size());
        if (round >= 4) stream.resize(stream.size() / 2);
        forks.push_back({stream, size});
    }
    // Overfull first codes: every literal 8 bits and then a length symbol of
    // 8 or 10 bits, whose code wraps onto the first literal's and replaces it
    // in all or some of the entries that start with those 8 bits. Random
    // literals: whole and cut short.
    for (int round = 0; round < 4; ++round) {
        const std::vector<VexToken> t = literals(randomBytes(60000, 40 + round));
        VexCodes c = vexFitCodes(t, round % 2);
        c.first.fill(0);
        for (int s = 0; s < 256; ++s) c.first[s] = 8;
        c.first[256 + round] = round % 2 ? 10 : 8;
        c.first[kVexEndSymbol] = 10;
        if (c.sameCode) c.second = c.first;
        std::string stream = streamOf(c, t);
        if (round >= 2) stream.resize(stream.size() / 2);
        forks.push_back({stream, 60000});
    }
    // Preset forks: runs of one to four literals, most of them of the longest
    // codes, before lengths of no, 10 and 15 extra bits; and random literals
    // alone. Whole, cut short at many places, and with an expected length
    // shorter than the data.
    for (int preset = 1; preset <= kVexPresetCount; ++preset) {
        const VexCodes c = vexPresetCodes(preset);
        const uint32_t far = std::min<uint32_t>(vexMaxDistance(c), 2000);
        std::vector<VexToken> t = literals(randomBytes(2000, preset));
        for (size_t size = 2000; size < 250000;) {
            for (int k = 1 + rng() % 4; k > 0; --k)
                t.push_back(lit(static_cast<uint8_t>(rng() % 4 ? 128 + rng() % 128 : rng())));
            const uint32_t kind = rng() % 8;
            const uint32_t length = kind < 6    ? 3 + rng() % 62
                                    : kind == 6 ? 65 + rng() % 1024
                                                : 1089 + rng() % 200;
            t.push_back(match(length, 1 + rng() % far));
            size += length;
        }
        const std::pair<std::string, int32_t> whole[] = {
            {streamOf(c, t), static_cast<int32_t>(expand(t).size())},
            {streamOf(c, literals(randomBytes(50000, 60 + preset))), 50000}};
        for (const auto& [stream, size] : whole) {
            forks.push_back({stream, size});
            forks.push_back({stream, size / 3});
            for (int cut = 0; cut < 6; ++cut)
                forks.push_back({stream.substr(0, 1 + rng() % stream.size()), size});
        }
    }
    const std::vector<ForkResult> careful = decodeForks(forks, Loop::careful);
    int refused = 0;
    for (const Loop loop : {Loop::fast, Loop::plainFast}) {
        SCOPED_TRACE(loop == Loop::fast ? "fast loop" : "fast loop for any processor");
        const std::vector<ForkResult> fast = decodeForks(forks, loop);
        for (size_t i = 0; i < forks.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(fast[i].error, careful[i].error);
            ASSERT_TRUE(fast[i].out == careful[i].out);
            ASSERT_EQ(fast[i].crc, careful[i].crc);
            ASSERT_TRUE(fast[i].ring == careful[i].ring);
            if (loop == Loop::fast) refused += fast[i].error;
        }
    }
    // Both kinds of ending are in the mix.
    EXPECT_GT(refused, 20);
    EXPECT_LT(refused, static_cast<int>(forks.size()) - 20);
}
