// The one conversion from a DOS text to a POSIX path, and the services that
// need to look into directories by folded name.
//
// Output naming produces upper-case 8.3 texts, while the directories they
// lead through were made by other programs in any case and with any bytes.
// So a component that does not exist as written is looked up by the same fold
// that output naming applies; only when nothing matches is it taken as
// written (a new file or directory keeps the name the program chose).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/dosio.h"

namespace {

unsigned char foldByte(unsigned char c) {
    c &= 0x7F;
    if (c < 0x20) c = static_cast<unsigned char>(c + 0x20);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return c;
}

// Names of a directory's entries except "." and "..", in byte order. Takes
// the stream and closes it.
std::vector<std::string> entryNames(DIR* d) {
    std::vector<std::string> names;
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    // std::string compares as unsigned bytes, which is the order we want.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> entryNames(const std::string& dir) {
    return entryNames(opendir(dir.empty() ? "." : dir.c_str()));
}

// The directory of a path text: the text without a trailing slash (the root
// stays "/", the current directory is "").
std::string dirKey(const std::string& dir) {
    std::string key = dir;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// A directory's entries by folded name, each fold naming the first entry in
// byte order that has it. Looking a name up by fold would otherwise read the
// whole directory each time, and extraction asks several times for every
// file it writes: a folder of ten thousand files took minutes. The index is
// used only while the directory is unchanged (same modification and change
// times); the program's own creations are added to it as they are made, so
// writing into a directory does not make it read again. Indexes are kept by
// the directory's identity, so a lookup by path and one through an open
// handle share them.
struct FoldIndex {
    timespec mtime{};
    timespec ctime{};
    std::unordered_map<std::string, std::string> byFold;
};

struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId&) const = default;
};
struct DirIdHash {
    size_t operator()(const DirId& id) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^
                                     static_cast<uint64_t>(id.dev));
    }
};

// Directories indexed so far; cleared when it holds many, so a deep tree
// cannot make it grow without bound.
std::unordered_map<DirId, FoldIndex, DirIdHash> gIndexes;
constexpr size_t kMaxIndexes = 64;

std::string folded(const std::string& name) {
    std::string f = name;
    for (char& c : f) c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
    return f;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

DirId idOf(const struct stat& st) { return DirId{st.st_dev, st.st_ino}; }

bool statDir(const std::string& key, struct stat& st) {
    return stat(key.empty() ? "." : key.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool statDirAt(int dir, struct stat& st) { return fstat(dir, &st) == 0 && S_ISDIR(st.st_mode); }

bool indexIsCurrent(const FoldIndex& index, const struct stat& st) {
    return sameTime(index.mtime, st.st_mtim) && sameTime(index.ctime, st.st_ctim);
}

void stamp(FoldIndex& index, const struct stat& st) {
    index.mtime = st.st_mtim;
    index.ctime = st.st_ctim;
}

// The index of the directory `st` describes, read anew (through `read`)
// when the directory changed since it was made.
template <class Read>
const FoldIndex& foldIndexOf(const struct stat& st, Read read) {
    auto it = gIndexes.find(idOf(st));
    if (it != gIndexes.end() && indexIsCurrent(it->second, st)) return it->second;
    if (it == gIndexes.end() && gIndexes.size() >= kMaxIndexes) gIndexes.clear();
    FoldIndex& index = gIndexes[idOf(st)];
    index.byFold.clear();
    // Stamped before reading: a change made while it is read shows as a
    // newer time at the next look.
    stamp(index, st);
    for (const std::string& name : read()) index.byFold.emplace(folded(name), name);
    return index;
}

bool lookUp(const FoldIndex& index, const std::string& name, std::string& found) {
    auto it = index.byFold.find(folded(name));
    if (it == index.byFold.end()) return false;
    found = it->second;
    return true;
}

// The entry of `dir` whose folded name equals the folded `name`, first in
// byte order; false when there is none.
bool findFolded(const std::string& dir, const std::string& name, std::string& found) {
    const std::string key = dirKey(dir);
    struct stat st;
    if (!statDir(key, st)) return false;
    return lookUp(foldIndexOf(st, [&] { return entryNames(key); }), name, found);
}

// The index's part in a change to the directory: `wasCurrent` says whether
// the index held every entry before the change; the added name joins it
// (only then) and the index takes the directory's new times.
void noteAdded(const struct stat& st, const std::string& name, bool wasCurrent) {
    auto it = gIndexes.find(idOf(st));
    if (it == gIndexes.end()) return;
    if (!wasCurrent || name.empty()) {
        gIndexes.erase(it);
        return;
    }
    auto [slot, inserted] = it->second.byFold.emplace(folded(name), name);
    if (!inserted && name < slot->second) slot->second = name;
    stamp(it->second, st);
}

bool isCurrent(const struct stat& st) {
    auto it = gIndexes.find(idOf(st));
    return it != gIndexes.end() && indexIsCurrent(it->second, st);
}

bool entryExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Joins a directory (as built so far) and a name for a lookup.
std::string joined(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// DOS wildcard match of a name against a pattern under the output fold:
// * stands for any run of characters, ? for any one.
bool wildMatch(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && foldByte(static_cast<unsigned char>(*pattern)) ==
                                    foldByte(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

// The current directory as dosCurrentDir last named it, with its identity.
// Output paths are made absolute from that text and then upper-cased, so
// they reach the walk below as a name that no longer exists as written;
// folding each of its components would read every directory above the
// current one (a home or temporary directory of thousands of entries costs
// milliseconds). A text that begins, under the fold, with that name means
// the directory the program stands in, the one its relative writes go to.
struct CurrentDir {
    bool known = false;
    std::string host;
    std::string fold;
    DirId id{};
};
CurrentDir gCurrent;

void noteCurrentDir(const char* host) {
    struct stat st;
    gCurrent.known = host[0] == '/' && host[1] != 0 && stat(".", &st) == 0;
    if (!gCurrent.known) return;
    gCurrent.host = host;
    gCurrent.fold = folded(gCurrent.host);
    gCurrent.id = idOf(st);
}

// How much of text (a path with slashes) names the current directory
// dosCurrentDir last reported, which the process still stands in and which
// still has that name: 0 when none of it does.
size_t currentDirPrefix(const std::string& text) {
    if (!gCurrent.known) return 0;
    const std::string& f = gCurrent.fold;
    if (text.size() < f.size() || (text.size() > f.size() && text[f.size()] != '/')) return 0;
    for (size_t i = 0; i < f.size(); ++i)
        if (foldByte(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(f[i]))
            return 0;
    struct stat here, named;
    if (stat(".", &here) != 0 || !(idOf(here) == gCurrent.id)) return 0;
    if (stat(gCurrent.host.c_str(), &named) != 0 || !(idOf(named) == gCurrent.id)) return 0;
    return f.size();
}

} // namespace

std::string toPosixPath(const char* dosText) {
    if (!dosText) return std::string();
    std::string text(dosText);
    bool hadDrive = false;
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        text.erase(0, 2);
        hadDrive = true;
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty()) return hadDrive ? std::string(".") : std::string();

    // When the text's directory exists as written, the walk below would take
    // every component up to it as written; only the last one may need the
    // fold. Looking that up at once keeps a deep path from costing a lookup
    // per level every time it is converted (a hostile archive nests folders
    // thousands deep).
    size_t cut = text.find_last_of('/');
    if (cut != std::string::npos && cut + 1 < text.size() && text.find("//") == std::string::npos) {
        std::string dir = cut == 0 ? std::string("/") : text.substr(0, cut);
        std::string last = text.substr(cut + 1);
        struct stat st;
        bool dirExists = lstat(dir.c_str(), &st) == 0;
        // The fold keeps every length, so a text too long for the system
        // stays too long however its components are matched.
        if (!dirExists && errno == ENAMETOOLONG) return text;
        if (dirExists) {
            if (last != "." && last != ".." && !entryExists(joined(dir, last))) {
                std::string found;
                if (findFolded(dir, last, found)) last = found;
            }
            return joined(dir, last);
        }
    }

    std::string out;
    size_t i = 0;
    if (const size_t here = currentDirPrefix(text)) {
        out = gCurrent.host;
        i = here;
    } else if (text[0] == '/') {
        out.push_back('/');
        i = 1;
    }
    bool matching = true;
    while (i <= text.size()) {
        size_t slash = text.find('/', i);
        size_t end = slash == std::string::npos ? text.size() : slash;
        std::string comp = text.substr(i, end - i);
        if (!comp.empty()) {
            std::string taken = comp;
            if (matching && comp != "." && comp != "..") {
                if (!entryExists(joined(out, comp)) && !findFolded(out, comp, taken))
                    matching = false;
            }
            out += taken;
        }
        if (slash == std::string::npos) break;
        if (out.empty() || out.back() != '/') out += '/';
        i = slash + 1;
    }
    return out;
}

namespace {

// Splits a POSIX path into the key of its directory and its last name.
void splitPath(const std::string& path, std::string& dir, std::string& name) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) {
        dir.clear();
        name = p;
    } else {
        dir = cut == 0 ? std::string("/") : p.substr(0, cut);
        name = p.substr(cut + 1);
    }
}

} // namespace

bool foldIndexIsCurrentFor(const std::string& posixPath) {
    std::string dir, name;
    splitPath(posixPath, dir, name);
    struct stat st;
    return statDir(dirKey(dir), st) && isCurrent(st);
}

void foldIndexAdded(const std::string& posixPath, bool wasCurrent) {
    std::string dir, name;
    splitPath(posixPath, dir, name);
    struct stat st;
    if (statDir(dirKey(dir), st)) noteAdded(st, name, wasCurrent);
}

void foldIndexRemoved(const std::string& posixPath) {
    std::string dir, name;
    splitPath(posixPath, dir, name);
    struct stat st;
    if (statDir(dirKey(dir), st)) gIndexes.erase(idOf(st));
}

bool findFoldedAt(int dir, const std::string& name, std::string& found) {
    struct stat st;
    if (!statDirAt(dir, st)) return false;
    auto read = [dir] {
        // The stream needs a handle of its own; reading it moves the
        // position that the duplicate shares, which nothing else uses.
        int fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return std::vector<std::string>();
        DIR* d = fdopendir(fd);
        if (!d) {
            close(fd);
            return std::vector<std::string>();
        }
        rewinddir(d);
        return entryNames(d);
    };
    return lookUp(foldIndexOf(st, read), name, found);
}

bool foldIndexIsCurrentAt(int dir) {
    struct stat st;
    return statDirAt(dir, st) && isCurrent(st);
}

void foldIndexAddedAt(int dir, const std::string& name, bool wasCurrent) {
    struct stat st;
    if (statDirAt(dir, st)) noteAdded(st, name, wasCurrent);
}

void foldIndexRemovedAt(int dir) {
    struct stat st;
    if (statDirAt(dir, st)) gIndexes.erase(idOf(st));
}

std::string dosCurrentDir() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // A directory that cannot be named (removed while we stand in it) is
        // still "."; naming the root instead would send relative output there.
        if (errno != ERANGE) return std::string("C:.");
        buffer.resize(buffer.size() * 2);
    }
    noteCurrentDir(buffer.data());
    std::string dir = std::string("C:") + buffer.data();
    std::replace(dir.begin(), dir.end(), '/', '\\');
    return dir;
}

char dosCurrentDrive() { return 'C'; }

bool dosFindFirst(const char* pattern, std::string& name) {
    if (!pattern) return false;
    std::string text(pattern);
    size_t cut = text.find_last_of("\\/:");
    std::string dirText = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    std::string wild = cut == std::string::npos ? text : text.substr(cut + 1);
    if (wild.empty()) return false;
    std::string dir = dirText.empty() ? std::string() : toPosixPath(dirText.c_str());
    for (const std::string& entry : entryNames(dir)) {
        if (!wildMatch(wild.c_str(), entry.c_str())) continue;
        struct stat st;
        if (stat(joined(dir, entry).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        name = entry;
        return true;
    }
    return false;
}
