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
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dosio.h"

namespace {

unsigned char foldByte(unsigned char c) {
    c &= 0x7F;
    if (c < 0x20) c = static_cast<unsigned char>(c + 0x20);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return c;
}

bool foldEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldByte(static_cast<unsigned char>(a[i])) !=
            foldByte(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Names of a directory's entries except "." and "..", in byte order.
class DirEntries {
public:
    explicit DirEntries(const std::string& dir) {
        DIR* d = opendir(dir.empty() ? "." : dir.c_str());
        if (!d) return;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names_.emplace_back(e->d_name);
        }
        closedir(d);
        // std::string compares as unsigned bytes, which is the order we want.
        std::sort(names_.begin(), names_.end());
    }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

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
                DirEntries entries(dir);
                for (const std::string& name : entries.names()) {
                    if (foldEqual(name, last)) {
                        last = name;
                        break;
                    }
                }
            }
            return joined(dir, last);
        }
    }

    std::string out;
    size_t i = 0;
    if (text[0] == '/') {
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
                if (!entryExists(joined(out, comp))) {
                    DirEntries entries(out);
                    bool found = false;
                    for (const std::string& name : entries.names()) {
                        if (foldEqual(name, comp)) {
                            taken = name;
                            found = true;
                            break;
                        }
                    }
                    if (!found) matching = false;
                }
            }
            out += taken;
        }
        if (slash == std::string::npos) break;
        if (out.empty() || out.back() != '/') out += '/';
        i = slash + 1;
    }
    return out;
}

std::string dosCurrentDir() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // A directory that cannot be named (removed while we stand in it) is
        // still "."; naming the root instead would send relative output there.
        if (errno != ERANGE) return std::string("C:.");
        buffer.resize(buffer.size() * 2);
    }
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
    DirEntries entries(dir);
    for (const std::string& entry : entries.names()) {
        if (!wildMatch(wild.c_str(), entry.c_str())) continue;
        struct stat st;
        if (stat(joined(dir, entry).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        name = entry;
        return true;
    }
    return false;
}
