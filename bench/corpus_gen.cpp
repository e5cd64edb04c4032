// The generators of the benchmark corpus (see corpus.h).
//
//   english.txt  English-like prose: a Zipf-distributed vocabulary, sentences
//                and paragraphs ending in CR as Mac text does
//   source.txt   C-like source code with CR line ends
//   records.bin  structured binary: fixed-size big-endian records whose fields
//                drift slowly, with runs of zero padding, as in a database file
//   random.bin   incompressible bytes
//
// The output depends only on the size asked for: every generator is seeded
// with a constant, so each run writes the same bytes and measurements compare.
#include "corpus.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and fully determined by its seed.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    // The state steps by an odd constant modulo 2^64, so it takes every 64-bit value before
    // repeating; the shifts and multiplications below then spread each step over the whole result.
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Scales the upper 32 bits of a draw by n and keeps the top half of the 64-bit product, so the
    // result is below n, and 0 when n is 0. With upper bits 0x80000000 and n = 6 the result is 3.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
    // Keeps 53 bits, as many as a double holds exactly, and divides by 2^53, so the result can be
    // 0 but stays below 1.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    // Each draw advances this, so adding, dropping or reordering a draw in a generator changes the
    // bytes that follow it.
    uint64_t s_;
};

// Picks ranks 0..n-1 with probability proportional to 1 / (rank + 1)^s, by a
// cumulative table and binary search.
class Zipf {
public:
    // n must be at least 1, since pick() searches up to index size - 1.
    Zipf(size_t n, double s) : cum_(n) {
        double total = 0;
        for (size_t i = 0; i < n; ++i)
            cum_[i] = total += 1.0 / std::pow(static_cast<double>(i + 1), s);
        // The last entry is the total divided by itself, exactly 1, so a u below 1 finds an entry
        // in pick().
        for (double& c : cum_) c /= total;
    }
    // Finds the first entry that is not below u. With n = 3 and s = 1 the table is about 0.545,
    // 0.818, 1; u = 0.6 narrows the range to 0..1, then to 1, and returns rank 1.
    size_t pick(Rng& r) const {
        double u = r.unit();
        size_t lo = 0, hi = cum_.size() - 1;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (cum_[mid] < u)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

private:
    std::vector<double> cum_;
};

// Position is rank: the earlier a word stands here, the more often Zipf picks it. Words must start
// with a lower-case letter, because english() capitalizes by arithmetic.
const char* const kFunctionWords[] = {
    "the",  "of",   "and",  "to",   "a",    "in",    "is",    "that",  "it",    "was",
    "for",  "on",   "with", "as",   "he",   "be",    "at",    "by",    "this",  "had",
    "not",  "are",  "but",  "from", "or",   "have",  "an",    "they",  "which", "one",
    "you",  "were", "her",  "all",  "she",  "there", "would", "their", "we",    "him",
    "been", "has",  "when", "who",  "will", "more",  "no",    "if",    "out",   "so"};

// Pronounceable made-up words from syllables; the same seed gives the same list.
std::vector<std::string> makeVocabulary(Rng& r, size_t n) {
    static const char* const onset[] = {"b",  "c",  "d",  "f",  "g",  "h",  "l",  "m",
                                        "n",  "p",  "r",  "s",  "t",  "v",  "w",  "st",
                                        "tr", "pl", "ch", "sh", "th", "br", "gr", ""};
    // No vowel is empty, so a word has at least one letter even when its onset and coda are both
    // "".
    static const char* const vowel[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "io", "ee"};
    static const char* const coda[] = {"",   "",   "n",  "r",  "s", "t",  "l",
                                       "nd", "st", "ng", "ck", "m", "rt", "ss"};
    // The function words take the lowest ranks and are kept in full even if n is smaller than
    // their number. Made-up words are not checked for duplicates.
    std::vector<std::string> words(std::begin(kFunctionWords), std::end(kFunctionWords));
    while (words.size() < n) {
        std::string w;
        // One to three syllables, with one more a quarter of the time, so four at most.
        unsigned syllables = 1 + r.below(3) + (r.below(4) == 0);
        for (unsigned i = 0; i < syllables; ++i) {
            w += onset[r.below(std::size(onset))];
            w += vowel[r.below(std::size(vowel))];
            // The last syllable always draws a coda, though the draw may be empty; earlier ones do
            // so a third of the time.
            if (i + 1 == syllables || r.below(3) == 0) w += coda[r.below(std::size(coda))];
        }
        words.push_back(w);
    }
    return words;
}

void english(std::string& out, size_t size) {
    // One generator serves both vocabulary and text, so a change to the word lists also changes
    // the choice of words and sentence lengths.
    Rng r(0x656E676C697368ull);
    const std::vector<std::string> vocab = makeVocabulary(r, 12000);
    const Zipf zipf(vocab.size(), 1.05);
    while (out.size() < size) {
        unsigned sentences = 2 + r.below(7);
        for (unsigned s = 0; s < sentences; ++s) {
            unsigned words = 4 + r.below(22);
            for (unsigned w = 0; w < words; ++w) {
                // A copy, so that the capital below does not reach the vocabulary.
                std::string word = vocab[zipf.pick(r)];
                if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
                out += word;
                if (w + 1 < words) out += r.below(9) == 0 ? ", " : " ";
            }
            static const char* const ends[] = {". ", ". ", ". ", "? ", "! ", "; "};
            out += ends[r.below(std::size(ends))];
        }
        // Each sentence ending finishes with a space; the paragraph's last one becomes the CR.
        out.back() = '\r';
        if (r.below(3) == 0) out += '\r';
    }
}

void source(std::string& out, size_t size) {
    Rng r(0x736F75726365ull);
    static const char* const parts[] = {
        "buf",   "len",    "count", "index", "node",  "next",   "prev",  "file", "name",
        "size",  "offset", "table", "entry", "value", "key",    "hash",  "list", "item",
        "state", "flag",   "mode",  "pos",   "data",  "header", "block", "chunk"};
    static const char* const types[] = {"int",    "long",  "short",   "char *", "unsigned",
                                        "Handle", "OSErr", "Boolean", "Ptr",    "struct entry *"};
    // Joins pieces in camel case: two pieces may give "bufLen". The capital relies on every part
    // starting in lower case.
    auto ident = [&](unsigned pieces) {
        std::string s = parts[r.below(std::size(parts))];
        for (unsigned i = 1; i < pieces; ++i) {
            std::string p = parts[r.below(std::size(parts))];
            p[0] = static_cast<char>(p[0] - 'a' + 'A');
            s += p;
        }
        return s;
    };
    auto line = [&](int depth, const std::string& text) {
        out.append(static_cast<size_t>(depth) * 4, ' ');
        out += text;
        out += '\r';
    };
    while (out.size() < size) {
        std::string fn = ident(2 + r.below(2));
        line(0,
             "/* " + fn + ": " + ident(1) + " the " + ident(2) + " of each " + ident(1) + ". */");
        line(0, std::string("static ") + types[r.below(std::size(types))] + " " + fn + "(" +
                    types[r.below(std::size(types))] + " " + ident(1) + ", " +
                    types[r.below(std::size(types))] + " " + ident(2) + ")");
        line(0, "{");
        unsigned locals = 1 + r.below(4);
        // Half of the initial values are below 16, the others below 65536.
        for (unsigned i = 0; i < locals; ++i)
            line(1, std::string(types[r.below(std::size(types))]) + " " + ident(1 + r.below(2)) +
                        " = " + std::to_string(r.below(r.below(2) ? 16 : 65536)) + ";");
        unsigned stmts = 3 + r.below(10);
        // Counts the open braces, the function's own included, so the loop after the statements
        // can close what is still open down to 1.
        int depth = 1;
        for (unsigned i = 0; i < stmts; ++i) {
            switch (r.below(6)) {
            case 0:
                line(depth, "if (" + ident(1) + " == " + ident(2) + ") {");
                ++depth;
                break;
            case 1:
                line(depth, "for (" + ident(1) + " = 0; " + ident(1) + " < " + ident(2) + "; ++" +
                                ident(1) + ") {");
                ++depth;
                break;
            case 2:
                // At depth 1 only the function's own brace is open, and closing it here would end
                // the body early, so an assignment is written instead.
                if (depth > 1) {
                    --depth;
                    line(depth, "}");
                    break;
                }
                [[fallthrough]];
            case 3:
                line(depth, ident(1) + "->" + ident(2) + " = " + ident(1) + "[" + ident(1) + "];");
                break;
            case 4:
                line(depth, ident(2) + " += " + fn + "(" + ident(1) + ", " +
                                std::to_string(r.below(256)) + ");");
                break;
            default:
                line(depth, "// " + ident(1) + " may be " + ident(2) + " here");
                break;
            }
        }
        while (depth > 1) line(--depth, "}");
        line(1, "return " + ident(1) + ";");
        line(0, "}");
        line(0, "");
    }
}

void put32(std::string& out, uint32_t v) {
    // Most significant byte first: 0x0001E240 gives 00 01 E2 40.
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s);
}

void records(std::string& out, size_t size) {
    Rng r(0x7265636F726473ull);
    static const char* const tags[] = {"ACCT", "INVC", "ORDR", "CUST", "ITEM", "SHIP"};
    // These live outside the block loop, so ids, times and levels carry on from one block to the
    // next.
    uint32_t id = 1000, when = 0xA1B2C3D4;
    double level = 500.0;
    while (out.size() < size) {
        // A block header, then a run of 48-byte records.
        unsigned n = 64 + r.below(192);
        // The header takes 16 bytes: tag, record count and 8 zeros.
        out += "BLK ";
        put32(out, n);
        out.append(8, '\0');
        for (unsigned i = 0; i < n; ++i) {
            put32(out, id++);
            out += tags[r.below(std::size(tags))];
            when += r.below(600);
            put32(out, when);
            // Zero in seven records of eight, otherwise 0x80 to 0x83, so the high byte written
            // below is always 0.
            uint32_t flags = r.below(8) == 0 ? 0x80u | r.below(4) : 0;
            out += static_cast<char>(flags >> 8);
            out += static_cast<char>(flags);
            uint16_t qty = static_cast<uint16_t>(1 + r.below(r.below(4) ? 12 : 500));
            out += static_cast<char>(qty >> 8);
            out += static_cast<char>(qty);
            level += (r.unit() - 0.5) * 8.0;
            // The cast goes through int32_t because level can drift below zero: -1.5 becomes -150,
            // stored as FF FF FF 6A.
            put32(out, static_cast<uint32_t>(static_cast<int32_t>(level * 100)));
            put32(out, static_cast<uint32_t>(r.below(1u << 20)));
            // The fields before this padding take 24 bytes and the last one 4, which makes 48; a
            // changed field must be balanced here.
            out.append(20, '\0');
            // id has already been incremented, so the record with id 1000 ends in 1001 * 7 = 7007.
            put32(out, id * 7u);
        }
    }
}

void randomBytes(std::string& out, size_t size) {
    Rng r(0x72616E646F6Dull);
    while (out.size() < size) {
        uint64_t v = r.next();
        for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
    }
}

} // namespace

const std::vector<CorpusKind>& corpusKinds() {
    // Callers may use an entry's index as the kind's key, and the reference returned stays valid
    // because the table is static.
    static const std::vector<CorpusKind> kinds = {{"english", "english.txt", english},
                                                  {"source", "source.txt", source},
                                                  {"records", "records.bin", records},
                                                  {"random", "random.bin", randomBytes}};
    return kinds;
}

std::string makeCorpus(const CorpusKind& kind, size_t size) {
    std::string bytes;
    // The generators stop only after a whole paragraph, function, block or 8-byte draw, so they
    // usually overshoot; the spare room saves a reallocation when the excess is small.
    bytes.reserve(size + 4096);
    kind.make(bytes, size);
    // Cuts the overshoot, so the last word, line or record may be incomplete.
    bytes.resize(size);
    return bytes;
}
