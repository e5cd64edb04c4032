// Method 13: LZ77 over a 65535-byte ring with Huffman-coded literals, match
// lengths and distances.
//
// A fork is one header byte (preset number, same-code bit, distance symbol
// count), then, least significant bit first, the code lengths sent through a
// fixed pre-code (unless a preset set is named) and the symbols up to the end
// symbol. Two literal/length codes take turns: the first after a literal and
// at the start, the second after a match.
//
// One VexDecompress serves every method-13 fork of an archive: it is rebound
// with reInitialize, and its window keeps its contents from fork to fork. The
// tables of a preset set stay built while fork after fork names that set.
//
// Decoding runs over a linear buffer: the 65535 bytes of the ring in front
// of the fork's output, so that a match never wraps. The buffer is written
// out in whole rings (at the latest when it slides back, once per kChunk
// bytes, before the next block of the fork is asked for, and when the fork
// ends or is refused); at the fork's end its last 65535 bytes are put back
// in ring order for the next fork.
// Symbols are decoded by a fast loop far from both buffers' ends, with
// tables whose entries carry the length or distance base and its extra-bit
// count, and one step at a time by the careful loop elsewhere and for codes
// the fast tables leave to it (the end symbol, codes longer than
// kFastLitBits + kMaxSubBits bits, bits no code covers).
//
// A large fork is cut into segments of its compressed bytes, taken in turn by
// up to kSides side threads, each from where it is set on until this thread
// comes to it; this thread decodes the stretch before the first and the rest
// of each segment from where its side stopped. A side starts at a byte that
// need not begin a symbol: decoding from there falls in step with the fork's
// own symbols within a few, and it takes the state after kSyncSymbols of them
// (a bit position and a code) as its segment's start. Matches that reach back
// before that start, and matches whose source holds bytes that came from
// there, are listed and left for later. This thread, coming from the fork's
// start, looks for that state at each symbol it passes: where it finds it,
// everything the side decoded follows exactly, the listed matches are copied
// again from this thread's output, and it goes on from where the side stopped
// (the side stops when this thread comes to its segment, so neither waits
// long for the other), and the side is set on the segment after every other
// side's. A segment a side could not follow this thread decodes itself, and
// where it passes the state by, it decodes the rest of the fork alone. Either
// way the bytes, the CRC and the writes (whole rings, as above) are those of
// decoding the fork here alone.
//
// Untrusted: every byte of the fork. A stream this decoder cannot follow (no
// header byte, an unknown preset, code lengths that break the tables, a code
// that no table entry covers, a distance beyond the ring, data that end before
// the end symbol, output beyond the expected length) is refused by setting
// streamError and stopping; nothing is read or written outside its storage.
#pragma once

#include <cstdint>
#include <memory>

#include "decompress/hmpdec.h"
#include "decompress/preset.h"

// One entry of a decoding table, indexed by the next 12 stream bits.
struct DehufEntry {
    uint16_t value; // the symbol, or the tree node for a long code
    uint8_t length; // 1..12 a complete code, kLongCode a longer one, 0 none
    uint8_t unused;
};

// A node of the trees that decode codes longer than 12 bits.
struct TreeNode {
    int16_t value;     // the symbol, or -1 while the node is not a leaf
    uint16_t child[2]; // by the next bit; 0 is no node
};

// An entry of the fast tables (uint32_t). Bits 0-5 are the bits the entry
// takes in all; bits 6-7 count the literals it holds (0 for any other kind).
// A literal entry holds one or two literal bytes in bits 8-15 and 16-23;
// one literal may be followed by a match length (3-64, no extra bits) in
// bits 24-30, and the entry's bits then include the length's code. A
// length or distance entry holds its code's length in bits 8-12 (the extra
// bits follow the code) and the base in bits 16-31. A subtable link is
// marked by kLiteralLink or kDistanceLink and holds its width in bits 0-4 and
// its start in bits 8-23. An entry that takes no bits is left to the careful
// loop.
namespace vexfast {
constexpr uint32_t kTotalBits = 0x3F;
constexpr uint32_t kLiteralCount = 0xC0;
constexpr uint32_t kOneLiteral = 0x40;
constexpr unsigned kLengthShift = 24;
constexpr uint32_t kSlow = 1u << 13;
constexpr uint32_t kLiteralLink = 1u << 31; // above every literal and length base
constexpr uint32_t kDistanceLink = 1u << 14;
// Marks an 8-bit pattern that is not the whole code of a literal.
constexpr uint16_t kNotOctet = 0x100;
} // namespace vexfast

// One entry of the length list.
struct SortabEntry {
    int8_t length; // 0 or -1: the symbol has no code
    uint16_t symbol;
};

class VexDecompress : public HmpDecompress {
public:
    static constexpr int kTableBits = 12;
    static constexpr int kTableSize = 1 << kTableBits;
    static constexpr uint8_t kLongCode = 31;
    static constexpr int kMaxTreeNodes = 1795;
    static constexpr int kNodeStorage = 1798;
    static constexpr int kSortabSize = 324;
    static constexpr uint32_t kRing = 65535;
    // The longest code length the decoder accepts; longer ones cannot belong
    // to a code of at most 321 symbols that anyone could have written.
    static constexpr int kMaxCodeLength = 32;

    // Fast tables: the first kFastLitBits (kFastDistBits) bits, and below
    // the entries of longer codes subtables of up to kMaxSubBits more bits,
    // within a budget; whatever does not fit decodes the careful way.
    static constexpr int kFastLitBits = 11;
    static constexpr int kFastDistBits = 8;
    static constexpr int kMaxSubBits = 6;
    static constexpr uint32_t kFastLitEntries = (1u << kFastLitBits) + 4096;
    static constexpr uint32_t kFastDistEntries = (1u << kFastDistBits) + 1024;
    // The linear buffer: the ring's 65535 bytes, kChunk bytes of output
    // between slides, room for the longest match and for copies that run up
    // to 31 bytes past their end.
    static constexpr uint32_t kChunk = 4 * kRing;
    static constexpr uint32_t kMaxMatch = 32832;
    static constexpr uint32_t kWindowBytes = kRing + kChunk + kMaxMatch + 64;
    static_assert(kWindowBytes - (kRing + kChunk + kMaxMatch) >= 2 + 31);

    // Forks with at least this many compressed bytes share their segments
    // with the side threads, where the writes are handed on and the archive
    // can be read at offsets.
    static constexpr int64_t kShareFrom = int64_t{4} << 20;
    // ... and whose distance code reaches at most this far back: within a
    // farther reach, the bytes that depend on the fork before a side's
    // start die out too slowly (text under codes sent, 32 KiB back, listed
    // 131,072 matches in 1 MiB), and the side gained nothing.
    static constexpr uint32_t kShareReach = 8192;
    // The stretch this thread decodes before the first side's segment:
    // about this much output, by the fork's two lengths. The sides' are
    // planned twice as long and end when this thread comes to them.
    static constexpr int64_t kSegmentOutput = int64_t{3} << 19;
    // kShareFrom and kSegmentOutput, or what a test sets to share small forks.
    static inline int64_t shareFrom = kShareFrom;
    static inline int64_t segmentOutput = kSegmentOutput;
    // Symbols the side decodes from its start before it takes the state it
    // is at as its segment's start.
    static constexpr int kSyncSymbols = 96;
    // False: every segment decoded here, for tests that compare.
    static inline bool useSide = true;
    // Segments taken over from the side, for tests that must know the way
    // was taken.
    static inline uint64_t segmentsTakenOver = 0;
    // The side threads a fork's segments are shared with, at most, and how
    // many a fork takes (fewer for tests of a machine with fewer threads).
    static constexpr int kSides = 2;
    static inline int sideLimit = kSides;
    struct Side;

    VexDecompress(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    ~VexDecompress() override;

    void reInitialize(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    void decompress() override;

    uint16_t bitCount = 0;
    uint32_t bitBuf = 0;
    uint16_t nextTreeNode = 1;

private:
    friend struct VexDecompressTestAccess;

    void unisp_init();
    void unisp_decode();
    bool build_tables(int preset, bool sameCode, int distCount);
    void unisp_decompress_loop();
    // The next byte of the fork, or -1 past its end. The fork's bytes after
    // the block the framework reads first are read kReadAhead at a time and
    // handed on in blocks of the framework's size, as its reads would deliver
    // them: the same bytes in the same blocks (so the loops stop where they
    // would), a short read failing where it would, and fewer read calls.
    int16_t M_unisp_getc() {
        if (inPos == inCount) {
            nextBlock();
            if (inPos == inCount) return -1;
        }
        return block[inPos++];
    }
    void nextBlock();
    // The fork's offset of block's first byte.
    int64_t blockOffset() const;
    // Whether this fork shares its segments; on yes the sides are set on the
    // first.
    bool shareFork();
    // Sets `side` on the segment after every segment posted, twice the first
    // stretch long, when the fork has room for it (true).
    bool postSegment(Side& side);
    // The side with a segment posted that starts first, or null.
    Side* nextSide() const;
    // Stops the sides, waits for them and gives back their buffers.
    void endSides();
    void unisp_flush(const uint8_t* from, int32_t count);
    static void BlockMove(const void* source, void* destination, uint32_t count);

    // Code tables (bit reader of the set-up, table building).
    void init_minitree();
    static uint32_t reversebits(uint32_t value);
    bool populate_harray(DehufEntry* table, uint32_t code, int length, uint16_t symbol);
    static void sortab_qsort(SortabEntry* list, int count);
    bool lenarray_to_dehufftab(DehufEntry* table, int count, SortabEntry* list);
    void make_huff_dehuff();
    bool preset_dehuff(DehufEntry* table, int count, const uint8_t* lengths);
    bool make_dehuff(DehufEntry* table, int count);
    static void clear_mem_8(void* storage, uint32_t count);
    // The fast table of `table` (and its trees), `bits` wide; false when the
    // table's symbols are distances.
    void build_fast(uint32_t* fast, uint32_t entries, const DehufEntry* table, int bits,
                    bool literals) const;
    void join_literals();

    void fillBits(int need);
    uint32_t getBits(int count);

    // The decoding loop's bit buffer; passed by value so that the loop keeps
    // it in registers.
    struct WideBits {
        uint64_t bits;
        unsigned count;
    };
    WideBits refillByBytes(WideBits b);

    static constexpr int32_t kReadAhead = 8 * kBufSize;
    OwnedArray<uint8_t> ahead;
    const uint8_t* block = nullptr; // the block inPos and inCount count in: inBuf or in ahead
    int32_t aheadPos = 0;
    int32_t aheadCount = 0;  // the whole blocks read into ahead
    bool aheadShort = false; // the archive ended before the block after them
    // The linear buffer; its first kRing bytes are the ring between forks.
    OwnedArray<uint8_t> window;
    OwnedArray<DehufEntry> litTable1;
    OwnedArray<DehufEntry> litTable2;
    OwnedArray<DehufEntry> preTable;
    OwnedArray<DehufEntry> distTable;
    OwnedArray<TreeNode> treeNodes;
    OwnedArray<SortabEntry> sortab;
    OwnedArray<uint32_t> fastLit1;
    OwnedArray<uint32_t> fastLit2;
    OwnedArray<uint32_t> fastDist;
    // The second code's fast table: fastLit2, or fastLit1 when both codes
    // are one.
    const uint32_t* fastSecond = nullptr;
    bool firstIsPrefixCode = false; // the first code's lengths overfill nothing
    bool octets = false;            // the first code's literals are nearly all 8 bits
    bool shortFirst = false;        // no first-code or distance entry links to a subtable
    // By the next 8 bits: the literal whose first-code code they are, or
    // vexfast::kNotOctet.
    uint16_t octetLiterals[256] = {};
    int builtPreset = 0; // the preset set the tables hold, or 0
    // Tests: decode every symbol the careful way; run the fast loop built
    // for any processor even where a faster build of it would be chosen.
    bool carefulOnly = false;
    bool plainFastLoop = false;
    // Bytes of all one bits added to the bit buffer after the fork's data
    // ran out; decoding may not start a symbol in them.
    uint32_t pastEndBytes = 0;
    // The farthest back the fork's distance code reaches.
    uint32_t reach_ = 0;
    // Sharing: the sides (kept from fork to fork), how many this fork has,
    // the compressed bytes of the first stretch (a side's segment is twice
    // as long), and where the last segment posted stops.
    std::unique_ptr<Side> sides_[kSides];
    int sideCount_ = 0;
    int64_t segBytes_ = 0;
    int64_t planEnd_ = 0;
};
