/*
 * Lays an archive model out as bytes: prefix, archive header, entry headers with their packed
 * forks, trailer. buildArchive hands the model to a Builder, whose run() walks the tree depth
 * first and appends each entry as it meets it. A link is patched into an earlier header once the
 * position of its target is known, so header CRCs are computed after the walk. Positions count
 * from the start of the archive, not of `out`, so a prefix does not shift them. After a failure
 * `out` holds a partial archive.
 */
#include "hmparchive.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "mac/hmpfmt.h"
#include "mac/maclib.h"

namespace hmpw {

namespace {

constexpr size_t kArchiveHdrSize = sizeof(ArchiveHdr);
constexpr size_t kEntryHdrSize = sizeof(HmpfileHdr);
constexpr size_t kNameOffset = 2;
// Both link offsets are relative to an entry header. Name characters start at 3, so 51 of them end
// right before the next link at 54, and 63 end right before the type at 66; the two name limits in
// run() come from this.
constexpr size_t kNextLinkOffset = 54;
constexpr size_t kChildLinkOffset = 62;
constexpr size_t kNoHeader = std::numeric_limits<size_t>::max();

// Writes the low `width` bytes of v, most significant first: 0x1234 with width 2 at 10 gives b[10]
// = 0x12 and b[11] = 0x34. The bytes must already exist, since nothing here grows b.
void putBE(Bytes& b, size_t at, uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        b[at + i] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

// Days from 1904-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysSince1904(int year, int month, int day) {
    // Shift the year so it starts in March: the leap day then falls last.
    int64_t y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are moved down by 399 first to get the
    // floor: year -1 belongs to era -1, not 0.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // March becomes 0 and February 11. The next line turns that into the days before the month:
    // April is 1, and (153 + 2) / 5 = 31.
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1904-01-01, y is 1903, era 4 and doe 110973, so this gives
    // 584388 + 110973 - 719468 = -24107, and the function returns 0.
    int64_t fromEpoch1970 = era * 146097 + doe - 719468;
    return fromEpoch1970 + 24107; // 1904-01-01 is 24107 days before 1970-01-01
}

// Holds references, so the model, `out` and `err` must outlive it. buildArchive initializes it by
// position, so a field added or moved here changes that initializer too.
struct Builder {
    const Archive& model;
    Bytes& out;
    std::string& err;
    size_t base = 0; // archive offset within out
    bool linked = false;
    bool methodRefused = false;

    // Header positions (from the archive offset) whose CRC is filled in at the
    // end, once every link is patched; the flag asks for a damaged one.
    std::vector<std::pair<size_t, bool>> headers;

    size_t at() const { return out.size() - base; }

    // header() copies four bytes of type and creator without looking at their size, so this check
    // has to come first.
    bool checkFourBytes(const std::string& v, const char* what, const Entry& e) {
        if (v.size() == 4) return true;
        err = std::string(what) + " of \"" + e.name + "\" must be exactly four bytes";
        return false;
    }

    // Appends one entry header and returns its position.
    size_t header(const Entry& e, uint8_t rsrcMethod, uint8_t dataMethod) {
        size_t pos = at();
        // Zero filling matters: fields that are not set later, such as the next link of the last
        // entry in a folder, stay 0.
        out.resize(out.size() + kEntryHdrSize, 0);
        uint8_t* h = out.data() + base + pos;
        h[0] = rsrcMethod;
        h[1] = dataMethod;
        size_t n = e.name.size() > 63 ? 63 : e.name.size();
        // An overridden length byte changes this byte alone; the characters copied below still
        // follow the real name.
        h[kNameOffset] = e.nameLength ? *e.nameLength : static_cast<uint8_t>(n);
        std::memcpy(h + kNameOffset + 1, e.name.data(), n);
        std::memcpy(h + 66, e.type.data(), 4);
        std::memcpy(h + 70, e.creator.data(), 4);
        size_t p = base + pos;
        putBE(out, p + 74, e.finderFlags, 2);
        putBE(out, p + 76, e.createDate, 4);
        putBE(out, p + 80, e.modifyDate, 4);
        // Explicit links go in now and link() later leaves them alone. In a sequential archive
        // they are ignored, because a long name may occupy these bytes.
        if (linked && e.nextOffset) putBE(out, p + kNextLinkOffset, *e.nextOffset, 4);
        if (linked && e.childOffset) putBE(out, p + kChildLinkOffset, *e.childOffset, 4);
        headers.emplace_back(pos, e.badHeaderCRC);
        return pos;
    }

    bool encode(const Fork& f, const char* which, const Entry& e, Bytes& stored) {
        // Ready-made bytes bypass the encoder, so the method may be one that has none. The length
        // and CRC fields still come from `content` unless overridden too.
        if (f.stored) {
            stored = *f.stored;
            return true;
        }
        std::string why;
        if (!encodeFork(f.method, f.content, f.options, stored, why)) {
            err = std::string(which) + " fork of \"" + e.name + "\": " + why;
            methodRefused = true;
            return false;
        }
        return true;
    }

    bool file(const Entry& e, size_t& pos) {
        Bytes rsrc, data;
        // Both forks are encoded before the header is appended, so a refused method adds nothing
        // of this entry to `out`.
        if (!encode(e.rsrc, "resource", e, rsrc) || !encode(e.data, "data", e, data)) return false;
        auto methodByte = [](const Fork& f) {
            return f.methodByte ? *f.methodByte : static_cast<uint8_t>(f.method & 0x0F);
        };
        pos = header(e, methodByte(e.rsrc), methodByte(e.data));
        size_t p = base + pos;
        auto fields = [&](const Fork& f, const Bytes& stored, size_t lengthAt, size_t packedAt,
                          size_t crcAt) {
            uint16_t crc = 0;
            // The CRC covers the expanded bytes, not the packed ones.
            calcCRC16(f.content.data(), static_cast<uint32_t>(f.content.size()), &crc);
            putBE(out, p + lengthAt, f.length ? *f.length : static_cast<uint32_t>(f.content.size()),
                  4);
            putBE(out, p + packedAt, f.packed ? *f.packed : static_cast<uint32_t>(stored.size()),
                  4);
            putBE(out, p + crcAt, f.crc ? *f.crc : crc, 2);
        };
        // The two forks' fields are interleaved: lengths at 84 and 88, packed sizes at 92 and 96,
        // CRCs at 100 and 102, resource fork first each time. The packed bytes follow in the same
        // order.
        fields(e.rsrc, rsrc, 84, 92, 100);
        fields(e.data, data, 88, 96, 102);
        out.insert(out.end(), rsrc.begin(), rsrc.end());
        out.insert(out.end(), data.begin(), data.end());
        return true;
    }

    void link(size_t from, size_t linkOffset, size_t to, const Entry& fromEntry) {
        bool overridden = linkOffset == kNextLinkOffset ? fromEntry.nextOffset.has_value()
                                                        : fromEntry.childOffset.has_value();
        if (linked && !overridden)
            putBE(out, base + from + linkOffset, static_cast<uint32_t>(to), 4);
    }

    bool run() {
        linked = model.version > 1;
        out.assign(model.prefix.begin(), model.prefix.end());
        base = out.size();
        // Reserves the archive header, which is filled in after the walk because its length field
        // needs the final size.
        out.resize(base + kArchiveHdrSize, 0);

        // Depth-first over the model with an explicit stack. Each level
        // remembers the header of its previous entry (to link it to the next)
        // or, before its first entry, the folder whose child link waits.
        struct Level {
            const std::vector<Entry>* entries;
            size_t index;
            const Entry* folder;   // null for the top level
            size_t folderHeader;   // position of the folder's start header
            const Entry* previous; // previous entry of this level, or null
            size_t previousHeader;
        };
        std::vector<Level> stack;
        stack.push_back({&model.entries, 0, nullptr, kNoHeader, nullptr, kNoHeader});
        while (!stack.empty()) {
            Level& lv = stack.back();
            if (lv.index == lv.entries->size()) {
                // Copied out before the pop, which destroys the level that `lv` refers to.
                const Entry* folder = lv.folder;
                stack.pop_back();
                if (folder && !folder->noEnd) {
                    // The end header is an entry with zero type, creator and dates and an empty
                    // name; its data method byte marks it. The top level has no folder and so gets
                    // none.
                    Entry end;
                    end.type = end.creator = std::string(4, '\0');
                    end.name.clear();
                    header(end, 0, folder->endMarker ? *folder->endMarker : 0x21);
                }
                continue;
            }
            const Entry& e = (*lv.entries)[lv.index++];
            // Raw bytes take no part in linking: `previous` stays as it is, so the entry before
            // them links straight to the one after.
            if (e.kind == Entry::Kind::Raw) {
                out.insert(out.end(), e.raw.begin(), e.raw.end());
                continue;
            }
            if (!checkFourBytes(e.type, "type", e) || !checkFourBytes(e.creator, "creator", e))
                return false;
            if (e.name.size() > (linked ? 51u : 63u)) {
                err = "name \"" + e.name + "\" is longer than " + (linked ? "51" : "63") +
                      " characters, the most " + (linked ? "a linked" : "an") + " archive holds";
                return false;
            }
            size_t pos = kNoHeader;
            if (e.kind == Entry::Kind::File) {
                if (!file(e, pos)) return false;
            } else {
                pos = header(e, 0, e.marker ? *e.marker : 0x20);
            }
            // With folder A holding B and C and followed by D, A's child link gets B, B's next
            // link gets C, and A's next link gets D.
            if (lv.previous)
                link(lv.previousHeader, kNextLinkOffset, pos, *lv.previous);
            else if (lv.folder)
                link(lv.folderHeader, kChildLinkOffset, pos, *lv.folder);
            lv.previous = &e;
            lv.previousHeader = pos;
            // Must stay the last step of the loop: the push may move the stack's storage and leave
            // `lv` dangling. `e` lives in the model and is not affected.
            if (e.kind == Entry::Kind::Folder)
                stack.push_back({&e.children, 0, &e, pos, nullptr, kNoHeader});
        }

        size_t length = at();
        // Links were cut to 32 bits on the way. This one check covers them, as no entry position
        // exceeds the length.
        if (length > std::numeric_limits<uint32_t>::max()) {
            err = "the archive would be larger than 4 GiB";
            return false;
        }
        // Taken only now, since growing `out` could have moved its storage.
        uint8_t* a = out.data() + base;
        std::memcpy(a, "HMP!", 4);
        std::memcpy(a + 10, "vOrn", 4);
        a[14] = static_cast<uint8_t>(model.version);
        putBE(out, base + 6,
              model.archiveLength ? *model.archiveLength : static_cast<uint32_t>(length), 4);
        putBE(out, base + 16, model.firstEntryOffset ? *model.firstEntryOffset : kArchiveHdrSize,
              4);

        for (auto [pos, damaged] : headers) {
            uint16_t crc = 0;
            // The CRC covers the first 110 bytes, links included, and is stored right behind them.
            calcCRC16(out.data() + base + pos, 110, &crc);
            // XOR with a nonzero constant always changes the value, so the stored CRC is sure to
            // mismatch.
            if (damaged) crc ^= 0x5A5A;
            putBE(out, base + pos + 110, crc, 2);
        }
        // Appended after the length was taken, so the trailer is not counted in it.
        out.insert(out.end(), model.trailer.begin(), model.trailer.end());
        return true;
    }
};

} // namespace

// 1904-01-02 00:00:01 gives 86401. The count fits 32 bits until February 2040; beyond its range
// the cast reduces it modulo 2^32.
uint32_t macDate(int year, int month, int day, int hour, int minute, int second) {
    int64_t s = daysSince1904(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<uint32_t>(s);
}

Entry::~Entry() {
    // A folder chain nested thousands deep would otherwise be destroyed by
    // one recursive destructor call per level.
    if (children.empty()) return;
    std::vector<Entry> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        Entry e = std::move(pending.back());
        pending.pop_back();
        // Grandchildren move to the flat list before `e` dies, so its own destructor finds no
        // children and returns at once. Moving an Entry empties its children vector, so the clear
        // below destroys mere shells.
        for (Entry& c : e.children) pending.push_back(std::move(c));
        e.children.clear();
    }
}

Entry makeFile(const std::string& name, const std::string& data, const std::string& type,
               const std::string& creator) {
    Entry e;
    e.kind = Entry::Kind::File;
    e.name = name;
    e.data.content = toBytes(data);
    e.type = type;
    e.creator = creator;
    return e;
}

Entry makeFolder(const std::string& name, std::vector<Entry> children) {
    Entry e;
    e.kind = Entry::Kind::Folder;
    e.name = name;
    // Four zero bytes, so that a folder passes the four-byte check in run().
    e.type = e.creator = std::string(4, '\0');
    e.children = std::move(children);
    return e;
}

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds from the inside out, moving the growing chain into a new folder each round. Depth 0
// returns `inner` unchanged.
Entry nestInFolders(Entry inner, int depth, const std::string& name) {
    for (int i = 0; i < depth; ++i) {
        Entry outer = makeFolder(name);
        outer.children.push_back(std::move(inner));
        inner = std::move(outer);
    }
    return inner;
}

bool buildArchive(const Archive& archive, Bytes& out, std::string& err, bool* methodRefused) {
    Builder b{archive, out, err, 0, false, false, {}};
    bool ok = b.run();
    if (methodRefused) *methodRefused = b.methodRefused;
    return ok;
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector's data() may be null, which fwrite must not be given.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its result also
    // reports data that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

} // namespace hmpw
