#include "mac/dospath.h"

#include "platform/dosio.h"

namespace {

constexpr char kSep = '\\';

// A "/" separates levels wherever a backslash does: paths here carry texts
// the user typed (the output directory, the rename answer).
bool isSep(char c) { return c == kSep || c == '/'; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void upperAndBackslash(std::string& s) {
    for (char& c : s) c = (c == '/') ? kSep : upperAscii(c);
}

size_t lastSep(const std::string& s) {
    for (size_t i = s.size(); i-- > 0;)
        if (isSep(s[i])) return i;
    return std::string::npos;
}

// The current directory of drive X. Every drive names the one root, so the
// text is the platform's current directory carrying the drive's own letter.
std::string currentDirOf(char drive) {
    std::string k = dosCurrentDir();
    if (k.size() >= 2 && k[1] == ':') k[0] = drive;
    return k;
}

bool isRoot(const std::string& r) { return r.size() == 3 && r[1] == ':' && r[2] == kSep; }

// Cuts r just behind its second backslash from the end (removing the last
// component and the ".." behind it), or to the root when there is no such
// backslash or it is the root's own.
void climb(std::string& r, bool keepTrailing) {
    size_t last = r.rfind(kSep);
    size_t second =
        (last == std::string::npos || last == 0) ? std::string::npos : r.rfind(kSep, last - 1);
    if (second == std::string::npos || second <= 2) {
        // Nothing above the root: stay there.
        r.resize(r.size() >= 2 && r[1] == ':' ? 2 : 0);
        r += kSep;
        return;
    }
    r.resize(keepTrailing ? second + 1 : second);
}

// Collapses "." and ".." components of an absolute text "X:\...".
std::string normalise(const std::string& w) {
    enum { inName, afterSep, afterDot, afterDots } state = inName;
    std::string r;
    r.reserve(w.size());
    for (char c : w) {
        if (c == '.') {
            r += c;
            if (state == afterSep)
                state = afterDot;
            else if (state == afterDot)
                state = afterDots;
        } else if (c == kSep) {
            switch (state) {
            case inName:
            case afterSep: // a doubled backslash is kept
                r += c;
                state = afterSep;
                break;
            case afterDot: // "\.\" becomes "\"
                r.pop_back();
                state = afterSep;
                break;
            case afterDots:
                climb(r, true);
                state = afterSep;
                break;
            }
        } else {
            r += c;
            state = inName;
        }
    }
    switch (state) {
    case afterSep:
        if (!isRoot(r)) r.pop_back();
        break;
    case afterDot:
        r.pop_back();
        break;
    case afterDots:
        climb(r, false);
        break;
    case inName:
        break;
    }
    return r;
}

// True for the dot forms that name the current directory or its parent:
// ".", "..", and either followed by a backslash. A name that merely begins
// with a dot (".LOG") is an ordinary relative name.
bool isDotForm(const std::string& w, size_t at) {
    size_t n = 0;
    while (n < 2 && at + n < w.size() && w[at + n] == '.') ++n;
    return n > 0 && (at + n == w.size() || w[at + n] == kSep);
}

} // namespace

void toUpperAscii(std::string& text) {
    for (char& c : text) c = upperAscii(c);
}

int16_t DOSDirExists(const char* path) {
    std::string b(path);
    if (!b.empty() && isSep(b.back())) b.pop_back();
    if (!b.empty() && b.back() == ':') b += kSep;
    if (b.empty()) return 0;
    DosStat st;
    return dosStat(b.c_str(), &st) == 0 ? 1 : 0;
}

int16_t DOSFileExists(const char* path) {
    uint16_t attributes = 0;
    // Only a query that succeeds tells that a file is there: a path too long
    // for the system, a loop of links or an unreadable directory say nothing
    // about it.
    if (dosGetAttributes(path, &attributes) != 0) return 0;
    return (attributes & 0x18) ? 0 : 1;
}

int16_t DOSGetPath(std::string& out, const char* path) {
    std::string p(path);
    size_t last = lastSep(p);
    if (last == std::string::npos) {
        out.clear();
        return 1;
    }
    out = p.substr(0, last + 1);
    return 0;
}

int16_t DOSMakeDirs(const char* path) {
    std::string b(path);
    if (!b.empty() && isSep(b.back())) b.pop_back();
    if (DOSDirExists(b.c_str())) return 0;
    if (dosMkdir(b.c_str()) == 0) return 0;
    for (size_t k = b.size(); k-- > 0;) {
        if (b[k] == ':') return 1;
        if (isSep(b[k])) {
            if (DOSMakeDirs(b.substr(0, k).c_str())) return 1;
            return dosMkdir(b.c_str()) == 0 ? 0 : 1;
        }
    }
    return 1;
}

void DOSResolveRelativePath(const char* text, std::string& out) {
    const std::string t(text);
    std::string w = t;
    upperAndBackslash(w);
    const char current = dosCurrentDrive();

    if (w.empty() || w == ".") {
        out = currentDirOf(current);
        return;
    }
    if (w.size() == 2 && w[1] == ':') {
        out = currentDirOf(w[0]);
        return;
    }
    if (t.size() < 2 || t[1] != ':')
        w = std::string(1, current) + ":" + t;
    else
        w = t;
    upperAndBackslash(w);

    const char drive = w[0];
    if (w.size() > 2 && w[2] == kSep) {
        // already absolute
    } else if (isDotForm(w, 2)) {
        std::string k = currentDirOf(drive);
        size_t rest = 3;
        if (w.size() > 3 && w[3] == '.') {
            rest = 4;
            size_t last = k.rfind(kSep);
            if (last == 2 && w.size() == 4)
                k.resize(3);
            else if (last != std::string::npos)
                k.resize(last);
        }
        std::string tail = w.substr(rest);
        if (!k.empty() && k.back() == kSep && !tail.empty() && tail[0] == kSep) tail.erase(0, 1);
        w = k + tail;
    } else {
        std::string k = currentDirOf(drive);
        if (k.empty() || k.back() != kSep) k += kSep;
        w = k + w.substr(2);
    }
    out = normalise(w);
}

std::string programNameOf(const char* command) {
    const char* start = command;
    for (const char* p = command; *p; ++p)
        if (isSep(*p) || *p == ':') start = p + 1;
    std::string name = start;
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}
