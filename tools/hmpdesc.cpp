/*
 * Turns a line-oriented text description into an Archive model. parseDescription cuts each line
 * into tokens, and Parser::statement acts on the keyword in the first one, applying the rest from
 * left to right. Two things carry over between lines: the stack of open folders, which decides
 * where a new entry goes, and the last file, which data and rsrc lines fill in. Helpers report
 * failure through `err`, to which parseDescription adds the line number. Parsing stops at the
 * first error, leaving in `out` what the earlier lines built.
 */
#include "hmpdesc.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hmpw {

namespace fs = std::filesystem;

namespace {

// One of three shapes: a bare word, key=value, or a quoted string, whose text is also kept in
// `key`.
struct Token {
    std::string key;   // the word before '=', or the whole bare word
    std::string value; // after '=' (quotes removed, escapes applied)
    // Tells `key=` with an empty value from a bare `key`; flags such as noend are accepted only
    // without a value.
    bool hasValue = false;
    bool quoted = false; // a bare quoted string (a name)
};

// Appends the decoded text to `out`. On success `i` stands just past the closing quote, where
// tokenize carries on.
bool unescape(const std::string& s, size_t& i, std::string& out, std::string& err) {
    // s[i] is the opening quote.
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash at the very end of the line leaves the loop here and is reported as
        // unterminated text.
        if (++i == s.size()) break;
        switch (s[i]) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '0':
            // Takes no further digits: \012 is a zero byte followed by the characters 12.
            out.push_back('\0');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '"':
            out.push_back('"');
            break;
        case 'x': {
            // `i` is at the x, so both digits must lie at i + 1 and i + 2. Checking them here also
            // keeps std::stoi from throwing. \x41 gives A.
            if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                err = "\\x needs two hex digits";
                return false;
            }
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            // Skips the two digits; the loop's own increment then steps past the last one.
            i += 2;
            break;
        }
        default:
            err = std::string("unknown escape \\") + s[i];
            return false;
        }
    }
    err = "unterminated quoted text";
    return false;
}

bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& err) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        // A # starts a comment only where a token could begin; within a word such as a#b it is an
        // ordinary character. A blank or comment line succeeds with no tokens.
        if (line[i] == '#') break;
        Token t;
        if (line[i] == '"') {
            t.quoted = true;
            if (!unescape(line, i, t.key, err)) return false;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) &&
                   line[i] != '=')
                t.key.push_back(line[i++]);
            if (i < line.size() && line[i] == '=') {
                t.hasValue = true;
                ++i;
                if (i < line.size() && line[i] == '"') {
                    if (!unescape(line, i, t.value, err)) return false;
                } else {
                    // An unquoted value runs to the next white space, so it may contain = and #,
                    // and its backslashes are kept as they are.
                    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                        t.value.push_back(line[i++]);
                }
            }
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

// Base 0 lets the prefix choose the notation: 16, 0x10 and 020 are all sixteen. `v` is set only on
// success.
bool number(const std::string& s, uint64_t max, uint64_t& v, std::string& err) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    // `*end` catches text after the digits. The minus sign needs its own test because strtoull
    // accepts it and negates the result as unsigned.
    if (s.empty() || *end || errno || s[0] == '-' || n > max) {
        err = "\"" + s + "\" is not a number from 0 to " + std::to_string(max);
        return false;
    }
    v = n;
    return true;
}

// An integer, or YYYY-MM-DD[THH:MM[:SS]] read as Mac wall-clock time.
bool date(const std::string& s, uint32_t& v, std::string& err) {
    int y, mo, d, h = 0, mi = 0, sec = 0;
    char tail = 0;
    // A dash selects the calendar form, so a negative number ends up here too and is refused as a
    // date.
    if (s.find('-') != std::string::npos) {
        int n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &sec, &tail);
        // The count of converted fields tells the form: 3 is a date alone, 5 adds hours and
        // minutes, 6 adds seconds. 4 would be an hour without minutes, and 7 means something
        // follows the seconds.
        if ((n != 3 && n != 5 && n != 6) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
            mi > 59 || sec > 59) {
            err = "\"" + s + "\" is not a date (YYYY-MM-DD[THH:MM[:SS]] or seconds since 1904)";
            return false;
        }
        v = macDate(y, mo, d, h, mi, sec);
        return true;
    }
    uint64_t n;
    if (!number(s, 0xFFFFFFFF, n, err)) return false;
    v = static_cast<uint32_t>(n);
    return true;
}

// White space is dropped before the digits are paired, so grouping does not matter: "1 23 4" gives
// 0x12 0x34. Bytes are appended to `out`, and only after the whole string has passed.
bool hexBytes(const std::string& s, Bytes& out, std::string& err) {
    std::string digits;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            err = "\"" + s + "\" is not hexadecimal";
            return false;
        }
        digits.push_back(c);
    }
    if (digits.size() % 2) {
        err = "hexadecimal \"" + s + "\" has an odd number of digits";
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

bool readWholeFile(const std::string& path, Bytes& out, std::string& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = "cannot read " + path;
        return false;
    }
    // Stream buffer iterators deliver each byte as it is; formatted extraction would skip white
    // space.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

struct Parser {
    const std::string& baseDir;
    Archive& archive;
    std::string& err;

    // These point into the vectors that own the folders. They stay valid because new entries go
    // only into the innermost open folder, so a vector holding an open folder does not grow until
    // that folder is closed.
    std::vector<Entry*> open;  // folders being filled, innermost last
    // Points at the newest entry of the current level. Each statement that adds an entry or closes
    // a folder resets it, since a push may move the entry.
    Entry* lastFile = nullptr; // the file that data and rsrc lines describe

    std::vector<Entry>& level() { return open.empty() ? archive.entries : open.back()->children; }

    // Content attributes; returns true when `t` was one (and `ok` says whether
    // it was well formed).
    bool content(const Token& t, Bytes& bytes, bool& ok) {
        // The attributes append to `bytes` in the order given, so several can be combined on one
        // line.
        ok = true;
        if (t.key == "text") {
            bytes.insert(bytes.end(), t.value.begin(), t.value.end());
        } else if (t.key == "hex") {
            ok = hexBytes(t.value, bytes, err);
        } else if (t.key == "file") {
            Bytes b;
            fs::path p(t.value);
            // Relative paths start from baseDir, not from the working directory of the process.
            if (p.is_relative()) p = fs::path(baseDir) / p;
            ok = readWholeFile(p.string(), b, err);
            bytes.insert(bytes.end(), b.begin(), b.end());
        } else if (t.key == "zeros") {
            uint64_t n;
            ok = number(t.value, 1u << 30, n, err);
            if (ok) bytes.resize(bytes.size() + n, 0);
        } else if (t.key == "random") {
            uint64_t n;
            ok = number(t.value, 1u << 30, n, err);
            // A fixed generator, so a description always makes the same bytes.
            uint32_t x = 0x2545F491u;
            // `ok` is tested first because `n` has no value when number() failed.
            for (uint64_t i = 0; ok && i < n; ++i) {
                // A xorshift step, whose state must not be 0 or it would stay 0. Each random
                // attribute starts from the same seed, so a shorter run is the beginning of a
                // longer one.
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                bytes.push_back(static_cast<uint8_t>(x >> 24));
            }
        } else if (t.key == "repeat") {
            uint64_t n;
            ok = number(t.value, 1u << 30, n, err);
            // `n` is at most 2^30, so the 64-bit product cannot overflow while `bytes` is below
            // 2^34 long.
            if (ok && bytes.size() * n > (1u << 30)) {
                err = "repeat makes more than 1 GiB";
                ok = false;
            }
            if (ok) {
                // Repeats everything collected so far, not just the attribute before it: text=ab
                // zeros=1 repeat=3 makes nine bytes. The copy is needed because a vector cannot
                // insert a range of itself. repeat=0 empties the content, repeat=1 leaves it
                // alone.
                Bytes once = bytes;
                bytes.clear();
                for (uint64_t i = 0; i < n; ++i)
                    bytes.insert(bytes.end(), once.begin(), once.end());
            }
        } else {
            // Not a content attribute. `err` stays untouched, so the caller can try other keys or
            // word its own message.
            return false;
        }
        return true;
    }

    bool needValue(const Token& t) {
        if (t.hasValue) return true;
        err = t.key + " needs a value (" + t.key + "=...)";
        return false;
    }

    // The field is set only on success. An explicit 0 is a set value and is written as such,
    // whereas an absent one lets the builder compute its own.
    bool u32(const Token& t, std::optional<uint32_t>& field) {
        uint64_t v;
        if (!needValue(t) || !number(t.value, 0xFFFFFFFF, v, err)) return false;
        field = static_cast<uint32_t>(v);
        return true;
    }

    bool u8(const Token& t, std::optional<uint8_t>& field) {
        uint64_t v;
        if (!needValue(t) || !number(t.value, 0xFF, v, err)) return false;
        field = static_cast<uint8_t>(v);
        return true;
    }

    bool fourBytes(const Token& t, std::string& field) {
        if (!needValue(t)) return false;
        // Counted after escapes are applied, so "\0\0\0\0" is a valid type of four zero bytes.
        if (t.value.size() != 4) {
            err = t.key + " must be four bytes, not \"" + t.value + "\"";
            return false;
        }
        field = t.value;
        return true;
    }

    // Attributes take effect in order, and a later one overwrites an earlier one.
    bool entryAttr(const Token& t, Entry& e) {
        uint64_t v;
        if (t.key == "type") return fourBytes(t, e.type);
        if (t.key == "creator") return fourBytes(t, e.creator);
        if (t.key == "flags") {
            if (!needValue(t) || !number(t.value, 0xFFFF, v, err)) return false;
            e.finderFlags = static_cast<uint16_t>(v);
            return true;
        }
        if (t.key == "label") {
            if (!needValue(t) || !number(t.value, 7, v, err)) return false;
            // The label occupies bits 1 to 3: label=5 sets 0x0A and keeps the other flags. Because
            // flags= replaces the whole word, it must come before label= for both to count.
            e.finderFlags = static_cast<uint16_t>((e.finderFlags & ~0x0E) | (v << 1));
            return true;
        }
        if (t.key == "created") return needValue(t) && date(t.value, e.createDate, err);
        if (t.key == "modified") return needValue(t) && date(t.value, e.modifyDate, err);
        if (t.key == "date") {
            if (!needValue(t) || !date(t.value, e.modifyDate, err)) return false;
            e.createDate = e.modifyDate;
            return true;
        }
        // The assignment yields true, so this sets the flag and reports success in one step.
        // badcrc=1 does not match and ends as an unknown attribute.
        if (t.key == "badcrc" && !t.hasValue) return e.badHeaderCRC = true;
        if (t.key == "namelen") return u8(t, e.nameLength);
        if (t.key == "next") return u32(t, e.nextOffset);
        // On a file these keys fall through to the error below.
        if (e.kind == Entry::Kind::Folder) {
            if (t.key == "child") return u32(t, e.childOffset);
            if (t.key == "marker") return u8(t, e.marker);
            if (t.key == "endmarker") return u8(t, e.endMarker);
            if (t.key == "noend" && !t.hasValue) return e.noEnd = true;
        }
        err = "unknown " + std::string(e.kind == Entry::Kind::Folder ? "folder" : "file") +
              " attribute \"" + t.key + "\"";
        return false;
    }

    bool forkAttrs(const std::vector<Token>& tokens, Fork& f) {
        // Token 0 is the data or rsrc keyword itself. Content is appended to the fork, so several
        // data lines after one file line add up.
        for (size_t i = 1; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            bool ok;
            if (content(t, f.content, ok)) {
                if (!ok) return false;
                continue;
            }
            uint64_t v;
            if (t.key == "method") {
                // Accepts the full range of the method nibble. Whether an encoder exists shows
                // only when the archive is built.
                if (!needValue(t) || !number(t.value, 15, v, err)) return false;
                f.method = static_cast<int>(v);
            } else if (t.key == "preset") {
                if (!needValue(t) || !number(t.value, 5, v, err)) return false;
                f.options.preset = static_cast<int>(v);
            } else if (t.key == "samecode" && !t.hasValue) {
                f.options.sameCode = true;
            } else if (t.key == "stored") {
                Bytes b;
                if (!needValue(t) || !hexBytes(t.value, b, err)) return false;
                // Replaces earlier stored bytes instead of appending. Content given alongside is
                // not encoded but still supplies the length and CRC fields.
                f.stored = b;
            } else if (t.key == "methodbyte") {
                if (!u8(t, f.methodByte)) return false;
            } else if (t.key == "length") {
                if (!u32(t, f.length)) return false;
            } else if (t.key == "packed") {
                if (!u32(t, f.packed)) return false;
            } else if (t.key == "crc") {
                if (!needValue(t) || !number(t.value, 0xFFFF, v, err)) return false;
                f.crc = static_cast<uint16_t>(v);
            } else {
                err = "unknown fork attribute \"" + t.key + "\"";
                return false;
            }
        }
        return true;
    }

    // `tokens` must not be empty; parseDescription skips blank lines for that reason.
    bool statement(const std::vector<Token>& tokens) {
        const Token& head = tokens[0];
        const std::string& w = head.key;
        if (head.quoted || head.hasValue) {
            err = "a line begins with a keyword";
            return false;
        }
        if (w == "version") {
            uint64_t v;
            if (tokens.size() != 2 || !number(tokens[1].key, 255, v, err)) {
                // With the wrong number of tokens number() never ran and `err` is still empty, as
                // it is cleared before each line. Otherwise its more exact message is kept.
                if (err.empty()) err = "version takes one number";
                return false;
            }
            archive.version = static_cast<int>(v);
            return true;
        }
        if (w == "length" || w == "firstentry") {
            uint64_t v;
            if (tokens.size() != 2 || !number(tokens[1].key, 0xFFFFFFFF, v, err)) {
                if (err.empty()) err = w + " takes one number";
                return false;
            }
            (w == "length" ? archive.archiveLength : archive.firstEntryOffset) =
                static_cast<uint32_t>(v);
            return true;
        }
        if (w == "prefix" || w == "trailer" || w == "raw") {
            Bytes b;
            for (size_t i = 1; i < tokens.size(); ++i) {
                bool ok;
                if (!content(tokens[i], b, ok)) {
                    err = "unknown content \"" + tokens[i].key + "\"";
                    return false;
                }
                if (!ok) return false;
            }
            if (w == "prefix") {
                // Repeated prefix or trailer lines extend the same bytes, whereas each raw line
                // makes an entry of its own at the current level.
                archive.prefix.insert(archive.prefix.end(), b.begin(), b.end());
            } else if (w == "trailer") {
                archive.trailer.insert(archive.trailer.end(), b.begin(), b.end());
            } else {
                Entry e;
                e.kind = Entry::Kind::Raw;
                e.raw = std::move(b);
                level().push_back(std::move(e));
                lastFile = nullptr;
            }
            return true;
        }
        if (w == "file" || w == "folder") {
            // An unquoted name containing = is split into key and value and refused here; in
            // quotes it is taken whole.
            if (tokens.size() < 2 || tokens[1].hasValue) {
                err = w + " needs a name";
                return false;
            }
            Entry e = w == "file" ? makeFile(tokens[1].key, "") : makeFolder(tokens[1].key);
            // The entry is completed before it is added, so a bad attribute leaves no
            // half-described entry in the model.
            for (size_t i = 2; i < tokens.size(); ++i)
                if (!entryAttr(tokens[i], e)) return false;
            std::vector<Entry>& lv = level();
            lv.push_back(std::move(e));
            lastFile = nullptr;
            if (w == "file")
                lastFile = &lv.back();
            else
                open.push_back(&lv.back());
            return true;
        }
        if (w == "data" || w == "rsrc") {
            if (!lastFile) {
                err = w + " must follow a file line";
                return false;
            }
            return forkAttrs(tokens, w == "data" ? lastFile->data : lastFile->rsrc);
        }
        if (w == "end") {
            if (open.empty() || tokens.size() != 1) {
                err = open.empty() ? "end without an open folder" : "end takes nothing";
                return false;
            }
            // Drops just the pointer; the folder already sits in its parent's list. Later entries
            // go to that parent again.
            open.pop_back();
            lastFile = nullptr;
            return true;
        }
        err = "unknown keyword \"" + w + "\"";
        return false;
    }
};

} // namespace

bool parseDescription(const std::string& text, const std::string& baseDir, Archive& out,
                      std::string& err) {
    // `p.err` is the caller's `err` itself, while tokenizer messages are collected separately in
    // `why`.
    Parser p{baseDir, out, err, {}, nullptr};
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<Token> tokens;
        std::string why;
        p.err.clear();
        if (!tokenize(line, tokens, why) || (!tokens.empty() && !p.statement(tokens))) {
            // The right side is complete before the assignment, so reading `p.err`, the same
            // string as `err`, is fine here.
            err = "line " + std::to_string(lineNo) + ": " + (why.empty() ? p.err : why);
            return false;
        }
    }
    // Seen only at the end of the text, so this message carries no line number.
    if (!p.open.empty()) {
        err = "a folder is not closed with end";
        return false;
    }
    return true;
}

} // namespace hmpw
