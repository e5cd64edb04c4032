#include "hmppack.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "hmp/appledouble.h"
#include "hmp/names.h"
#include "mac/macbina.h"
#include "mac/macbinread.h"
#include "platform/hostfs.h"

namespace hmpw {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAppleDoubleVersion1 = 0x00010000;

uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

const std::string kSidecarPrefix = "._";

bool endsWithNoCase(const std::string& name, const char* tail) {
    const size_t n = std::strlen(tail);
    if (name.size() < n) return false;
    return std::equal(name.end() - n, name.end(), tail, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

bool readsSidecars(ForkSource s) { return s == ForkSource::detect || s == ForkSource::appleDouble; }
bool readsAttributes(ForkSource s) { return s == ForkSource::detect || s == ForkSource::xattr; }

// Closes its descriptor when it goes.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Takes the attributes of the open file into `parts` where the sidecar left
// a gap. A Finder info attribute too short to hold the flags is passed over.
void readAttributes(int fd, const std::string& shown, AppleDoubleParts& parts,
                    std::vector<std::string>& warnings) {
    std::string value;
    if (!parts.hasFinderInfo && hostGetAttribute(fd, "com.apple.FinderInfo", value) == 0) {
        if (value.size() < 10) {
            warnings.push_back(shown + ": its Finder info attribute is too short, passed over");
        } else {
            value.resize(kFinderInfoSize, '\0');
            parts.finderInfo = value;
            parts.hasFinderInfo = true;
        }
    }
    if (!parts.hasResourceFork && hostGetAttribute(fd, "com.apple.ResourceFork", value) == 0) {
        parts.resourceFork = std::move(value);
        parts.hasResourceFork = true;
    }
}

// Type, creator, flags, fork and dates of an entry from what was found.
void applyMetadata(const AppleDoubleParts& parts, Entry& e) {
    if (parts.hasFinderInfo) {
        e.type = parts.finderInfo.substr(0, 4);
        e.creator = parts.finderInfo.substr(4, 4);
        e.finderFlags =
            static_cast<uint16_t>(uint8_t(parts.finderInfo[8]) << 8 | uint8_t(parts.finderInfo[9]));
    }
    if (parts.hasResourceFork) e.rsrc.content = toBytes(parts.resourceFork);
    if (parts.hasCreated) e.createDate = macDateFromPosix(parts.created);
}

// One item still to pack: a path, the list its entry goes into (null: the
// top level), the sidecar found for it; or the end of a directory's walk.
struct Pending {
    fs::path path;
    std::vector<Entry>* into = nullptr;
    bool hasSidecar = false;
    AppleDoubleParts sidecar;
    bool leave = false; // marks the end of the directory `id`
    std::pair<dev_t, ino_t> id{};
};

class Packer {
public:
    Packer(const PackOptions& options, std::string& err, std::vector<std::string>& warnings)
        : options_(options), err_(err), warnings_(warnings) {}

    bool run(const std::vector<std::string>& paths, std::vector<Entry>& out);

private:
    bool visit(Pending& item, std::vector<Entry>& into, bool topLevel);
    bool macName(const fs::path& path, std::string& name);
    // The sidecar of `path` in its directory, when one is to be read and is
    // there. One that cannot be read is warned of when it will not be met
    // again on its own (`alone`).
    bool sidecarOf(const fs::path& path, AppleDoubleParts& parts, bool alone);
    bool readFile(const fs::path& path, std::string& bytes, AppleDoubleParts& parts);
    // The file as the MacBinary file's forks, name, Finder info and dates,
    // when the run reads MacBinary files and this is one.
    bool unpackMacBinary(const fs::path& path, const std::string& bytes, Entry& file);
    void warn(const fs::path& p, const std::string& what) {
        warnings_.push_back(p.string() + ": " + what);
    }

    const PackOptions& options_;
    std::string& err_;
    std::vector<std::string>& warnings_;
    std::vector<Pending> work_;
    std::set<std::pair<dev_t, ino_t>> open_; // the directories being walked
};

bool Packer::macName(const fs::path& path, std::string& name) {
    const std::string component = path.filename().string();
    std::string why;
    if (!componentToMacName(component, name, why)) {
        err_ = path.string() + ": the name cannot be a Mac name: " + why;
        return false;
    }
    return true;
}

bool Packer::sidecarOf(const fs::path& path, AppleDoubleParts& parts, bool alone) {
    if (!readsSidecars(options_.forks)) return false;
    const fs::path side = path.parent_path() / (kSidecarPrefix + path.filename().string());
    int fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && alone)
            warn(side, std::string("cannot be read, passed over: ") + std::strerror(errno));
        return false;
    }
    Fd closer(fd);
    struct stat st {};
    std::string bytes, why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || hostReadAll(fd, bytes) != 0) return false;
    if (!parseAppleDouble(bytes, parts, why)) {
        if (options_.forks == ForkSource::appleDouble)
            warn(side, why + ", packed as a file of its own");
        return false;
    }
    return true;
}

bool Packer::unpackMacBinary(const fs::path& path, const std::string& bytes, Entry& file) {
    // Only a version I header has no check of its own, so by default a file
    // must also be named as one.
    const bool asked = options_.forks == ForkSource::macBinary;
    if (!asked &&
        !(options_.forks == ForkSource::detect && endsWithNoCase(path.filename().string(), ".bin")))
        return false;
    MacBinaryInfo info;
    if (bytes.size() < macBinaryHeader::kSize ||
        !readMacBinaryHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info)) {
        if (asked) warn(path, "not a MacBinary file, packed as it is");
        return false;
    }
    file = makeFile(info.name, "", std::string(info.type, 4), std::string(info.creator, 4));
    file.finderFlags = info.finderFlags;
    file.createDate = info.created;
    file.modifyDate = info.modified;
    file.data.content = toBytes(bytes.substr(info.dataOffset, info.dataLength));
    file.rsrc.content = toBytes(bytes.substr(info.rsrcOffset, info.rsrcLength));
    return true;
}

// The file's bytes and, where the run reads them, its attributes. False
// (with a warning) when it cannot be read.
bool Packer::readFile(const fs::path& path, std::string& bytes, AppleDoubleParts& parts) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        warn(path, std::string("cannot be read, passed over: ") + std::strerror(errno));
        return false;
    }
    Fd closer(fd);
    if (int e = hostReadAll(fd, bytes)) {
        warn(path, "cannot be read, passed over: " + hostErrorText(e));
        return false;
    }
    if (readsAttributes(options_.forks)) readAttributes(fd, path.string(), parts, warnings_);
    return true;
}

bool Packer::visit(Pending& item, std::vector<Entry>& into, bool topLevel) {
    const fs::path& path = item.path;
    struct stat lst {
    }, st{};
    if (::lstat(path.c_str(), &lst) != 0) {
        if (topLevel) {
            err_ = path.string() + ": no such file or directory";
            return false;
        }
        warn(path, std::string("cannot be read, passed over: ") + std::strerror(errno));
        return true;
    }
    if (::stat(path.c_str(), &st) != 0) {
        warn(path, S_ISLNK(lst.st_mode) && errno == ENOENT
                       ? std::string("a symbolic link to nothing, passed over")
                       : std::string("cannot be read, passed over: ") + std::strerror(errno));
        return true;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        warn(path, "neither a file nor a directory, passed over");
        return true;
    }
    AppleDoubleParts parts = std::move(item.sidecar);
    if (!item.hasSidecar && topLevel) sidecarOf(path, parts, true);
    const uint32_t modified = macDateFromPosix(st.st_mtime);
    std::string name;

    if (S_ISREG(st.st_mode)) {
        std::string bytes;
        if (!readFile(path, bytes, parts)) return true;
        Entry file;
        if (!unpackMacBinary(path, bytes, file)) {
            if (!macName(path, name)) return false;
            file = makeFile(name, "", endsWithNoCase(name, ".txt") ? "TEXT" : "BINA");
            file.data.content = toBytes(bytes);
            file.createDate = file.modifyDate = modified;
            applyMetadata(parts, file);
        }
        file.data.method = file.rsrc.method = options_.method;
        file.data.options = file.rsrc.options = options_.encode;
        into.push_back(std::move(file));
        return true;
    }

    if (!macName(path, name)) return false;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (open_.count(id)) {
        err_ = path.string() + ": a directory loop (it leads back to a directory it lies in)";
        return false;
    }
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& d : fs::directory_iterator(path, ec))
        names.push_back(d.path().filename().string());
    if (ec) {
        warn(path, "cannot be read, passed over: " + ec.message());
        return true;
    }
    if (readsAttributes(options_.forks)) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Fd closer(fd);
        if (fd >= 0) readAttributes(fd, path.string(), parts, warnings_);
    }
    Entry folder = makeFolder(name);
    folder.createDate = folder.modifyDate = modified;
    applyMetadata(parts, folder);
    into.push_back(std::move(folder));
    std::vector<Entry>* children = &into.back().children;
    std::sort(names.begin(), names.end());

    // The sidecars of the entries beside them are read now, and are not
    // packed as files of their own.
    std::vector<Pending> items;
    std::set<std::string> taken;
    for (const std::string& n : names) {
        if (taken.count(n)) continue;
        Pending p;
        p.path = path / n;
        p.into = children;
        const std::string side = kSidecarPrefix + n;
        if (std::binary_search(names.begin(), names.end(), side) &&
            sidecarOf(p.path, p.sidecar, false)) {
            p.hasSidecar = true;
            taken.insert(side);
        }
        items.push_back(std::move(p));
    }
    // A sidecar met before the entry it belongs to ("._a" sorts before "a").
    items.erase(
        std::remove_if(items.begin(), items.end(),
                       [&](const Pending& p) { return taken.count(p.path.filename().string()); }),
        items.end());
    // Reserve so that pointers to the children's own lists stay put while
    // their siblings are added.
    children->reserve(items.size());
    Pending leave;
    leave.leave = true;
    leave.id = id;
    open_.insert(id);
    work_.push_back(std::move(leave));
    for (auto it = items.rbegin(); it != items.rend(); ++it) work_.push_back(std::move(*it));
    return true;
}

bool Packer::run(const std::vector<std::string>& paths, std::vector<Entry>& out) {
    // Depth first with its own stack: a directory's items are pushed in
    // reverse so they come out in order, above the mark that ends its walk,
    // and each subtree is finished before its next sibling is added, so a
    // pending pointer into a list stays valid.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        // A path as typed, named by its last component: "dir/" is "dir"
        // (and its sidecar "._dir" beside it), "." the current directory.
        std::string typed = *it;
        while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
        Pending p;
        p.path = fs::path(typed);
        if (p.path.filename() == "." || p.path.filename() == "..") {
            std::error_code ec;
            fs::path full = fs::weakly_canonical(p.path, ec);
            if (!ec) p.path = full;
        }
        work_.push_back(std::move(p));
    }
    while (!work_.empty()) {
        Pending item = std::move(work_.back());
        work_.pop_back();
        if (item.leave) {
            open_.erase(item.id);
            continue;
        }
        // Top-level entries keep command-line order: they are appended as taken.
        const bool topLevel = item.into == nullptr;
        if (!visit(item, topLevel ? out : *item.into, topLevel)) return false;
    }
    return true;
}

} // namespace

uint32_t macDateFromPosix(long long seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return macDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool parseAppleDouble(const std::string& b, AppleDoubleParts& parts, std::string& why) {
    parts = AppleDoubleParts{};
    why = "not an AppleDouble file";
    if (b.size() < kAppleDoubleDescriptorsAt || be32(b, 0) != kAppleDoubleMagic) return false;
    const uint32_t version = be32(b, 4);
    if (version != kAppleDoubleVersion && version != kAppleDoubleVersion1) return false;
    const size_t count = uint8_t(b[24]) << 8 | uint8_t(b[25]);
    if (kAppleDoubleDescriptorsAt + count * kAppleDoubleDescriptorSize > b.size()) {
        why = "a damaged AppleDouble file (its entries run past its end)";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t d = kAppleDoubleDescriptorsAt + i * kAppleDoubleDescriptorSize;
        const uint32_t id = be32(b, d), offset = be32(b, d + 4), length = be32(b, d + 8);
        if (uint64_t{offset} + length > b.size()) {
            why = "a damaged AppleDouble file (entry " + std::to_string(id) + " runs past its end)";
            return false;
        }
        const std::string value = b.substr(offset, length);
        if (id == kEntryFinderInfo && length >= 10) {
            // Today's Macs append more behind the 32 bytes.
            parts.finderInfo = value.substr(0, std::min<size_t>(length, kFinderInfoSize));
            parts.finderInfo.resize(kFinderInfoSize, '\0');
            parts.hasFinderInfo = true;
        } else if (id == kEntryResourceFork) {
            parts.resourceFork = value;
            parts.hasResourceFork = true;
        } else if (id == kEntryFileDates && length >= 4) {
            const int32_t created = static_cast<int32_t>(be32(value, 0));
            if (created != kAppleDoubleUnknownDate) {
                parts.created = kAppleDoubleEpoch + created;
                parts.hasCreated = true;
            }
        }
    }
    return true;
}

bool packPaths(const std::vector<std::string>& paths, const PackOptions& options,
               std::vector<Entry>& out, std::string& err, std::vector<std::string>& warnings) {
    Packer p(options, err, warnings);
    return p.run(paths, out);
}

} // namespace hmpw
