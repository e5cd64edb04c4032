/*
 * Reads the entry headers of an open archive into a tree of files and folders, and adds a sentence
 * to problems for damage it reports, going on where it finds a sound header. The archive header
 * must already be in gHmpHdr and its position in gHmpHdrOff. The version picks one of two walks,
 * by links or straight through; both fetch headers with load and hang them into the tree with add.
 * Fork data is passed over. Positions are kept in 64 bits until they are checked against what the
 * library can reach.
 */
#include "hmp/catalogue.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "foundation/ordcllct.h"
#include "mac/maclib.h"
#include "platform/dosio.h"

namespace {

constexpr uint32_t kHeaderSize = sizeof(HmpfileHdr);
constexpr uint32_t kArchiveHeaderSize = sizeof(ArchiveHdr);
constexpr int kChildCapacity = 20;
// The largest position the archive File can be moved to.
constexpr uint64_t kReachable = INT32_MAX;

std::string at(uint64_t position) { return "offset " + std::to_string(position); }

class Reader {
public:
    Reader(HamperFile& archive, std::vector<std::string>& problems)
        : f_(archive), problems_(problems), offset_(gHmpHdrOff),
          end_(uint64_t{gHmpHdrOff} + gHmpHdr.archiveLength.get()) {
        // The whole file, also past what positions reach: an entry there is
        // out of reach, not missing.
        const int64_t size = dosFileSize(f_.handle);
        // An unknown size counts as the reachable limit, leaving it to the reads themselves to
        // show where the file ends.
        fileEnd_ = size < 0 ? kReachable : static_cast<uint64_t>(size);
    }

    // Builds a new tree and gives it to the caller. A partly read tree is returned too, so
    // problems tells whether something was left out.
    HmpFolder* read() {
        root_ = new HmpFolder();
        root_->children = new OrdCollect(kChildCapacity);
        root_->headerPos = offset_ + kArchiveHeaderSize;
        const std::string cut = cutShortProblem(static_cast<int64_t>(fileEnd_));
        if (!cut.empty()) {
            problems_.push_back(cut);
            cutShort_ = true; // said once is enough
        }
        if (gHmpHdr.version > 1)
            readLinked();
        else
            readSequential();
        return root_;
    }

private:
    enum class Header { sound, damaged, missing };

    // The 112 bytes at `position`, and whether their CRC holds.
    Header load(uint64_t position, HmpfileHdr& h, uint16_t& crc) {
        // Both limits are checked first, so the casts to int32_t below cannot change the position.
        // h and crc are to be used only when the result is not missing.
        if (position + kHeaderSize > fileEnd_ || position + kHeaderSize > kReachable)
            return Header::missing;
        if (f_.at(static_cast<int32_t>(position)) != static_cast<int32_t>(position) ||
            f_.read(&h, kHeaderSize) != static_cast<int32_t>(kHeaderSize))
            return Header::missing;
        crc = 0;
        // The last two of the 112 bytes hold the CRC itself, so it is taken over the first 110.
        calcCRC16(h.bytes(), kHeaderSize - 2, &crc);
        return crc == h.headerCRC.get() ? Header::sound : Header::damaged;
    }

    // A header found by scanning must say something: a CRC holds for any run
    // of 112 zero bytes, and a name is at most 63 characters.
    static bool plausible(const HmpfileHdr& h) {
        if (static_cast<uint8_t>(h.fileName[0]) > 63) return false;
        static_assert(offsetof(HmpfileHdr, fileName) == 2, "the scan reads the length byte there");
        const uint8_t* b = h.bytes();
        for (uint32_t i = 0; i < kHeaderSize; ++i)
            if (b[i]) return true;
        return false;
    }

    bool soundAt(uint64_t position) {
        HmpfileHdr h;
        uint16_t crc = 0;
        return position < end_ && load(position, h, crc) == Header::sound && plausible(h);
    }

    // The first position after `from`, below the archive's end, holding a
    // header whose CRC holds; 0 when there is none. Reads the rest of the
    // archive once, a block at a time.
    uint64_t scan(uint64_t from) {
        const uint64_t stop = std::min(end_, fileEnd_);
        std::vector<uint8_t> block;
        constexpr uint64_t kBlock = 1 << 20;
        for (uint64_t base = from + 1; base + kHeaderSize <= stop && base <= kReachable;) {
            const uint64_t n = std::min(kBlock + kHeaderSize, stop - base);
            block.resize(n);
            if (f_.at(static_cast<int32_t>(base)) != static_cast<int32_t>(base) ||
                f_.read(block.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n))
                return 0;
            for (uint64_t i = 0; i + kHeaderSize <= n; ++i) {
                const uint8_t* b = block.data() + i;
                // The name's length byte (offset 2) first: it rules out most
                // places without a CRC.
                if (b[2] > 63) continue;
                uint16_t crc = 0;
                calcCRC16(b, kHeaderSize - 2, &crc);
                // The stored CRC has its high byte first: the bytes 12 34 (hex) are compared as
                // 0x1234.
                if (crc != ((b[kHeaderSize - 2] << 8) | b[kHeaderSize - 1])) continue;
                HmpfileHdr h;
                std::memcpy(&h, b, kHeaderSize);
                if (plausible(h)) return base + i;
            }
            // Starts 0 to n - 112 have been tried, so the next block begins at n - 111. A full
            // block of 1048688 bytes moves base on by 1048577; its last 111 bytes are read again,
            // so that a header across the edge is seen whole.
            base += n - kHeaderSize + 1;
        }
        return 0;
    }

    // Hangs a copy of the header into parent. The name is converted in that copy, so headerCRCSum
    // is the CRC of the stored bytes, not of the copy. stored itself stays as read, for the fork
    // check here and for the caller's links and lengths.
    HmpFile* add(HmpFolder* parent, const HmpfileHdr& stored, uint64_t position, uint16_t crc) {
        const bool folder = isFolderStart(stored.dataMethod);
        HmpFile* e = folder ? new HmpFolder() : new HmpFile();
        e->header = stored;
        e->headerPos = static_cast<uint32_t>(position);
        e->headerCRCSum = crc;
        cvtPascalToC(e->header.fileName);
        if (folder) {
            HmpFolder* g = static_cast<HmpFolder*>(e);
            g->parent = parent;
            g->children = new OrdCollect(kChildCapacity);
        }
        parent->children->add(e);
        if (!folder) checkForks(stored, position);
        return e;
    }

    void checkForks(const HmpfileHdr& h, uint64_t position) {
        // Summed in 64 bits, as two lengths near 4 GiB would wrap in 32. An entry whose forks run
        // past the end stays in the tree, since its header is whole.
        const uint64_t forksEnd =
            position + kHeaderSize + h.rsrcPacked.get() + uint64_t{h.dataPacked.get()};
        if (forksEnd > fileEnd_) cutShort(position);
    }

    void cutShort(uint64_t position) {
        // One message covers the cut; later entries that run into it add none.
        if (cutShort_) return;
        cutShort_ = true;
        if (position + kHeaderSize > kReachable && position + kHeaderSize <= fileEnd_) {
            // The file holds it; the positions of the library do not reach it.
            problems_.push_back("the entry at " + at(position) +
                                " lies more than 2 GiB into the file, which is not supported: "
                                "it and the entries after it are not read");
            return;
        }
        problems_.push_back("the archive is cut short: the file ends inside the entry at " +
                            at(position));
    }

    void damaged(uint64_t position, const std::string& outcome) {
        problems_.push_back("the entry header at " + at(position) +
                            " is damaged (its CRC does not match): " + outcome);
    }

    // Version 1 and below: entries one after the other, folders closed by
    // their end headers.
    void readSequential() {
        // The last element is the folder that takes new entries; the root stays at the bottom.
        std::vector<HmpFolder*> open{root_};
        uint64_t p = offset_ + kArchiveHeaderSize;
        bool recovered = false;
        while (p < end_) {
            HmpfileHdr h;
            uint16_t crc = 0;
            const Header got = load(p, h, crc);
            if (got == Header::missing) {
                cutShort(p);
                return;
            }
            if (got == Header::damaged) {
                // The lengths in a damaged header may still be right, so the place they lead to is
                // tried first, but taken only with a sound header there. Otherwise the scan starts
                // one byte after p. Either way next lies beyond p, so the loop moves forward.
                uint64_t next = p + kHeaderSize + h.rsrcPacked.get() + uint64_t{h.dataPacked.get()};
                if (!soundAt(next)) next = scan(p);
                if (next == 0) {
                    damaged(p, "no sound entry header follows it");
                    return;
                }
                damaged(p, "skipped, reading goes on at " + at(next));
                recovered = true;
                p = next;
                continue;
            }
            if (isFolderEnd(h.dataMethod)) {
                // At the top level an end header ends the archive, unless a
                // damaged folder header before it was skipped.
                if (open.size() > 1)
                    open.pop_back();
                else if (!recovered)
                    return;
                p += kHeaderSize;
                continue;
            }
            HmpFile* e = add(open.back(), h, p, crc);
            if (isFolderStart(h.dataMethod)) {
                open.push_back(static_cast<HmpFolder*>(e));
                p += kHeaderSize;
            } else {
                // The forks lie between this header and the next: p = 1000 with packed lengths 300
                // and 50 gives 1000 + 112 + 300 + 50 = 1462.
                p += kHeaderSize + h.rsrcPacked.get() + uint64_t{h.dataPacked.get()};
            }
        }
    }

    // Above version 1: each level a chain of next links, each folder's
    // entries behind its child link.
    void readLinked() {
        struct Level {
            HmpFolder* folder;
            uint64_t next; // 0: the chain has ended
        };
        // A stack of its own in place of recursion, so deeply nested folders do not use up the
        // call stack. A folder's contents are read before the entry that follows the folder.
        std::vector<Level> open{{root_, offset_ + kArchiveHeaderSize}};
        // Holds the positions visited in the whole walk, not just in one chain: a child link back
        // to an outer folder would otherwise lead down without end.
        std::unordered_set<uint64_t> seen;
        // Links count from the archive's start, and 0 means none: 500 in an archive that starts at
        // 128 leads to 628.
        auto link = [&](uint32_t field) { return field ? offset_ + field : 0; };
        while (!open.empty()) {
            const uint64_t p = open.back().next;
            // A link of 0 or one past the archive's end closes this level without a message, and
            // the folder above goes on from its own saved link.
            if (p == 0 || p >= end_) {
                open.pop_back();
                continue;
            }
            if (!seen.insert(p).second) {
                problems_.push_back("the link to " + at(p) +
                                    " leads back to an entry already read: that chain ends there");
                open.pop_back();
                continue;
            }
            HmpfileHdr h;
            uint16_t crc = 0;
            const Header got = load(p, h, crc);
            if (got == Header::missing) {
                cutShort(p);
                open.pop_back();
                continue;
            }
            if (got == Header::damaged) {
                // Its own links are only worth following where they lead to
                // a header that holds.
                const uint64_t next = link(h.nextOffset());
                // p is already in seen, so a damaged header that links to itself is refused here
                // too.
                if (next && !seen.count(next) && soundAt(next)) {
                    damaged(p, "skipped, reading goes on at " + at(next));
                    open.back().next = next;
                } else {
                    damaged(p, "skipped with the entries that follow it in its folder");
                    open.pop_back();
                }
                continue;
            }
            if (isFolderEnd(h.dataMethod)) {
                open.pop_back();
                continue;
            }
            HmpFile* e = add(open.back().folder, h, p, crc);
            // Saved before the child level is pushed, since open.back() is the child after that. A
            // child link of 0 makes a level that is popped at once, leaving the folder empty.
            open.back().next = link(h.nextOffset());
            if (isFolderStart(h.dataMethod))
                open.push_back({static_cast<HmpFolder*>(e), link(h.childOffset())});
        }
    }

    HamperFile& f_;
    std::vector<std::string>& problems_;
    const uint64_t offset_;
    const uint64_t end_;
    uint64_t fileEnd_ = 0;
    HmpFolder* root_ = nullptr;
    bool cutShort_ = false;
};

} // namespace

HmpFolder* readCatalogue(HamperFile& archive, std::vector<std::string>& problems) {
    return Reader(archive, problems).read();
}

// Gives an empty text when the file holds at least the recorded length, so extra bytes behind the
// archive are no problem. A file ending before the archive's start, or a negative size, counts as
// holding 0. With 5000 recorded, the archive at 128 and a file of 4128 bytes, 4000 are held and
// the message is returned.
std::string cutShortProblem(int64_t fileSize) {
    const uint64_t recorded = gHmpHdr.archiveLength.get();
    const uint64_t held = fileSize > gHmpHdrOff ? static_cast<uint64_t>(fileSize) - gHmpHdrOff : 0;
    if (recorded <= held) return "";
    return "the archive is cut short: its header records " + std::to_string(recorded) +
           " bytes, the file holds " + std::to_string(held) + " from where the archive starts";
}
