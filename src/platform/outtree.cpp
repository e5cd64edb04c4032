#include "platform/outtree.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "platform/dosio.h"
#include "platform/hostfs.h"
#include "platform/interrupts.h"

namespace {

// Handles kept open below the root, however deep the tree: the deepest
// levels walked. A level whose handle was closed is opened again from its
// child ("..", checked to be the same directory) when the walk climbs back.
constexpr size_t kOpenLevels = 16;

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};
struct IdentityHash {
    size_t operator()(const Identity& id) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^
                                     static_cast<uint64_t>(id.dev));
    }
};

Identity identityOf(const struct stat& st) { return Identity{st.st_dev, st.st_ino}; }

bool identityAt(int fd, Identity& id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    id = identityOf(st);
    return true;
}

// One directory of the chain from the root: the component of the DOS text
// that led to it, the entry that component found, the handle (-1 while
// closed) and the directory's identity, which a handle opened again must
// match.
struct Level {
    std::string text;
    std::string name;
    int fd = -1;
    Identity id;
};

struct Tree {
    bool hasRoot = false;
    std::string rootPath; // the POSIX path of the root, as the user's text converts
    std::string resolved; // the DOS text that output paths below the root begin with
    // levels[0] is the root once it is open; levels[firstOpen] and all after
    // it are open, those between 1 and firstOpen are closed.
    std::vector<Level> levels;
    size_t firstOpen = 1;
    // The files this run has placed.
    std::unordered_set<Identity, IdentityHash> written;
};
Tree gTree;

// The output file in the making.
struct Pending {
    bool active = false;
    int16_t handle = -1;
    int dir = -1;        // a handle of its directory of our own
    std::string temp;    // its temporary name there
    std::string name;    // the name it is to have
    std::string dirText; // the directory as the output path gives it
    int slot = -1;       // its registration for the signal handlers
};
Pending gPending;

void closeLevels() {
    for (Level& level : gTree.levels)
        if (level.fd >= 0) close(level.fd);
    gTree.levels.clear();
    gTree.firstOpen = 1;
}

// Opens the root, making it first (with its missing parents, as the user's
// path) when `make` is set and it is missing. 0 or the errno.
int openRoot(bool make) {
    if (!gTree.levels.empty()) return 0;
    const char* path = gTree.rootPath.empty() ? "." : gTree.rootPath.c_str();
    int err = 0;
    int fd = hostOpenDir(path, err);
    if (fd < 0 && make && err == ENOENT) {
        err = hostMakeDirs(path);
        if (!err) fd = hostOpenDir(path, err);
    }
    if (fd < 0) return err;
    Level root;
    root.fd = fd;
    identityAt(fd, root.id);
    gTree.levels.push_back(std::move(root));
    gTree.firstOpen = 1;
    return 0;
}

// The components below the root of a path that begins with the root's text;
// false when it does not. Empty components (a doubled backslash) name no level.
bool belowRoot(std::string_view path, std::vector<std::string_view>& components) {
    components.clear();
    if (!gTree.hasRoot) return false;
    const std::string& root = gTree.resolved;
    if (path.substr(0, root.size()) != root) return false;
    size_t at = root.size();
    if (at < path.size() && !root.empty() && root.back() != '\\' && path[at] != '\\') return false;
    while (at < path.size()) {
        size_t end = path.find('\\', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) components.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// A component that could step out of its directory or into another level.
bool unusable(std::string_view text) {
    return text.empty() || text == "." || text == ".." || text.find('/') != std::string_view::npos;
}

// The entry a component names in `dir`: the component itself when an entry
// has exactly that name, else the first whose folded name equals its folded
// form, else the component as written (a new entry).
std::string entryFor(int dir, std::string_view text) {
    std::string name(text);
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    std::string found;
    if (findFoldedAt(dir, name, found)) return found;
    return name;
}

void push(Level level) {
    gTree.levels.push_back(std::move(level));
    if (gTree.levels.size() - gTree.firstOpen > kOpenLevels) {
        Level& shallowest = gTree.levels[gTree.firstOpen++];
        close(shallowest.fd);
        shallowest.fd = -1;
    }
}

// Leaves the deepest level. When its parent's handle was closed it is
// opened again through "..", which is the parent itself unless the tree was
// moved meanwhile: the identity tells.
void pop() {
    std::vector<Level>& levels = gTree.levels;
    Level child = std::move(levels.back());
    levels.pop_back();
    const size_t parent = levels.size() - 1;
    if (parent >= 1 && levels[parent].fd < 0 && child.fd >= 0) {
        int fd = openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Identity id;
        if (fd >= 0 && identityAt(fd, id) && id == levels[parent].id) {
            levels[parent].fd = fd;
            gTree.firstOpen = parent;
        } else if (fd >= 0) {
            close(fd);
        }
    }
    if (child.fd >= 0) close(child.fd);
    // Below a closed parent no level is open any more.
    if (parent == 0 || levels[parent].fd < 0) gTree.firstOpen = levels.size();
}

// Gives the deepest level a handle again when it has none: from the root,
// name by name, each checked to be the directory it was. What is no longer
// the same is forgotten; the walk then finds it anew.
void reopenDeepest() {
    std::vector<Level>& levels = gTree.levels;
    const size_t deepest = levels.size() - 1;
    if (deepest == 0 || levels[deepest].fd >= 0) return;
    int fd = levels[0].fd;
    size_t at = 0; // fd is the handle of levels[at]
    while (at < deepest) {
        int next = openat(fd, levels[at + 1].name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        Identity id;
        if (next >= 0 && !(identityAt(next, id) && id == levels[at + 1].id)) {
            close(next);
            next = -1;
        }
        if (next < 0) break;
        if (at > 0) close(fd);
        fd = next;
        ++at;
    }
    levels.resize(at + 1);
    if (at > 0) {
        levels[at].fd = fd;
        gTree.firstOpen = at;
    } else {
        gTree.firstOpen = 1;
    }
}

// Walks from the root to the directory that the first `count` components
// name, making each missing level when `make` is set. The handle of that
// directory (the tree's own; valid until the next walk) goes to `fd`.
// 0 or the errno; ENOTDIR when a link or a non-directory stands on the way.
int walk(const std::vector<std::string_view>& components, size_t count, bool make, int& fd) {
    if (int err = openRoot(make)) return err;
    std::vector<Level>& levels = gTree.levels;
    size_t common = 0;
    while (common < count && common + 1 < levels.size() &&
           levels[common + 1].text == components[common])
        ++common;
    while (levels.size() > common + 1) pop();
    reopenDeepest();
    for (size_t i = levels.size() - 1; i < count; ++i) {
        if (unusable(components[i])) return EINVAL;
        const int parent = levels.back().fd;
        Level level;
        level.text = components[i];
        level.name = entryFor(parent, components[i]);
        int err = 0;
        if (make) {
            const bool current = foldIndexIsCurrentAt(parent);
            level.fd = hostMakeDirAt(parent, level.name.c_str(), err);
            if (level.fd >= 0) foldIndexAddedAt(parent, level.name, current);
        } else {
            level.fd = hostOpenDirAt(parent, level.name.c_str(), err);
        }
        if (level.fd < 0) return err;
        identityAt(level.fd, level.id);
        push(std::move(level));
    }
    fd = levels.back().fd;
    return 0;
}

// The directory that holds a path's last component, and the entry that
// component names there.
struct Place {
    int dir = -1;
    bool owned = false; // a handle of its own, not the tree's
    std::string name;
    std::string dirText;
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
        if (owned && dir >= 0) close(dir);
    }
};

int placeOf(std::string_view path, Place& place) {
    const size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) return EINVAL;
    const std::string_view last = path.substr(cut + 1);
    if (unusable(last)) return EINVAL;
    place.dirText = std::string(path.substr(0, cut + 1));
    std::vector<std::string_view> components;
    if (belowRoot(path, components)) {
        if (components.empty()) return EINVAL;
        if (int err = walk(components, components.size() - 1, false, place.dir)) return err;
    } else {
        // The user's own path up to its directory.
        const std::string dir = toPosixPath(place.dirText.c_str());
        int err = 0;
        place.dir = hostOpenDir(dir.empty() ? "." : dir.c_str(), err);
        if (place.dir < 0) return err;
        place.owned = true;
    }
    place.name = entryFor(place.dir, last);
    return 0;
}

void forgetPending() {
    unregisterPending(gPending.slot);
    if (gPending.dir >= 0) close(gPending.dir);
    gPending = Pending{};
}

} // namespace

void dosOutSetRoot(const char* typed, const char* resolved) {
    closeLevels();
    gTree.written.clear();
    gTree.hasRoot = true;
    gTree.rootPath = toPosixPath(typed);
    gTree.resolved = resolved;
}

void dosOutClose() { closeLevels(); }

DosOutEntry dosOutLookup(const char* path) {
    DosOutEntry entry;
    Place place;
    if (placeOf(path, place) != 0) return entry;
    struct stat st;
    if (fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    if (S_ISREG(st.st_mode)) {
        entry.kind = DosOutKind::file;
        entry.writtenThisRun = gTree.written.count(identityOf(st)) != 0;
        dosWallTime(st.st_mtime, &entry.wallTime);
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = DosOutKind::directory;
    } else {
        entry.kind = DosOutKind::other;
    }
    return entry;
}

int dosOutMakeDirs(const char* dir) {
    std::vector<std::string_view> components;
    if (belowRoot(dir, components)) {
        int fd = -1;
        return walk(components, components.size(), true, fd);
    }
    const std::string path = toPosixPath(dir);
    return hostMakeDirs(path.empty() ? "." : path.c_str());
}

int16_t dosOutCreate(const char* path, int& error) {
    if (gPending.active) dosOutDiscard();
    Place place;
    if ((error = placeOf(path, place)) != 0) return -1;
    struct stat st;
    if (fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        error = EISDIR;
        return -1;
    }
    const bool current = foldIndexIsCurrentAt(place.dir);
    std::string temp;
    int slot = -1;
    const int made = createPendingTemp(place.dir, temp, error, slot);
    const int16_t handle = dosHandleOf(made);
    if (handle < 0) {
        if (!error) error = errno;
        unregisterPending(slot);
        // Only a file this call made is removed: when no name was free, the
        // last one tried belongs to someone else.
        if (made >= 0) unlinkat(place.dir, temp.c_str(), 0);
        return -1;
    }
    foldIndexAddedAt(place.dir, temp, current);
    const int dir = fcntl(place.dir, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) {
        error = errno;
        unregisterPending(slot);
        unlinkat(place.dir, temp.c_str(), 0);
        close(handle);
        return -1;
    }
    gPending.active = true;
    gPending.handle = handle;
    gPending.dir = dir;
    gPending.temp = temp;
    gPending.name = place.name;
    gPending.dirText = place.dirText;
    gPending.slot = slot;
    return handle;
}

int dosOutPlace() {
    if (!gPending.active) return EBADF;
    struct stat st;
    if (fstatat(gPending.dir, gPending.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
        return EEXIST;
    Identity own;
    if (!identityAt(gPending.handle, own)) return errno;
    const bool current = foldIndexIsCurrentAt(gPending.dir);
    if (int err = hostRenameAt(gPending.dir, gPending.temp.c_str(), gPending.name.c_str()))
        return err;
    foldIndexAddedAt(gPending.dir, gPending.name, current);
    gTree.written.insert(own);
    forgetPending();
    return 0;
}

int dosOutDiscard() {
    if (!gPending.active) return 0;
    const bool current = foldIndexIsCurrentAt(gPending.dir);
    const int err = hostUnlinkAt(gPending.dir, gPending.temp.c_str());
    // The index keeps the name; no lookup can want it.
    if (!err) foldIndexAddedAt(gPending.dir, gPending.temp, current);
    forgetPending();
    return err;
}

std::string dosOutTemporaryText() {
    return gPending.active ? gPending.dirText + gPending.temp : std::string();
}
