/*
 * Takes path text apart by scanning for separators, colons and dots, and builds new text in a
 * separate buffer before storing it, so a result may be the path object itself. Splitting off a
 * name, suffix or drive uses the text alone, but baseOf() and directoryOf() first ask the platform
 * whether the path is a directory, so their answers depend on the disk. expand() and find() take
 * the current directory as a starting point and rewrite the object's own text.
 */
#include "foundation/pathstr.h"

#include <cstring>
#include <string>

#include "platform/dosio.h"

DEFINE_CLASS(PathString, String)

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

int32_t lastPos(const char* text) {
    // Empty text gives 0, which callers can still index: they find the terminator there.
    int32_t n = static_cast<int32_t>(std::strlen(text));
    return n > 0 ? n - 1 : 0;
}

// The position of the suffix dot, or -1.
int32_t suffixDot(const char* text) {
    // Stopping before index 0 means a leading dot starts no suffix: ".profile" gives -1, while
    // "a.b.txt" gives 3. In "a.b\c" the separator is met first, so the directory's dot is ignored.
    for (int32_t i = lastPos(text); i > 0; --i) {
        char c = text[i];
        if (isSep(c) || c == ':') return -1;
        if (c == '.') return text[i - 1] == '.' ? -1 : i;
    }
    return -1;
}

// Length of a leading "X:".
int32_t driveLength(const char* text) { return text[0] && text[1] == ':' ? 2 : 0; }

// Shared by all PathString objects, so successive tempFile() calls get different counters until it
// wraps at 100.
int gTempCount = 0;

} // namespace

int PathString::free() {
    delete this;
    return 1;
}

int PathString::nameOf(String& result) {
    const char* text = gets();
    if (!*text) return 0;
    int32_t i = lastPos(text);
    while (i > 0 && !isSep(text[i]) && text[i] != ':') --i;
    // For "C:\A\B.TXT" the scan stops at index 4 and the name is "B.TXT". A path ending in a
    // separator, such as "C:\A\", gives an empty name and still answers 1.
    const char* name = (isSep(text[i]) || text[i] == ':') && i > 0 ? text + i + 1 : text;
    std::string copy(name); // result may be this very object
    result.puts(copy.c_str());
    return 1;
}

int PathString::prefixOf(String& result) {
    String name;
    if (!nameOf(name)) return 0;
    std::string copy(name.gets());
    size_t dot = copy.find('.');
    // The first dot counts here, but the last one in suffixOf(): "a.b.txt" has prefix "a" and
    // suffix "txt".
    if (dot != std::string::npos) copy.erase(dot);
    result.puts(copy.c_str());
    return 1;
}

int PathString::suffixOf(String& result) {
    const char* text = gets();
    int32_t dot = suffixDot(text);
    if (dot < 0) {
        result.reset();
        return 0;
    }
    std::string copy(text + dot + 1);
    result.puts(copy.c_str());
    return 1;
}

void PathString::suffix(const char* text) {
    int32_t dot = suffixDot(gets());
    // A dot was found, so the text is not empty and data is not null. Cutting here lets concat()
    // add the new suffix: "A.TXT" with "BAK" becomes "A" and then "A.BAK".
    if (dot >= 0) data[dot] = 0;
    if (text) {
        std::string add = std::string(".") + text;
        concat(add.c_str());
    }
}

int PathString::driveOf(String& result) {
    const char* text = gets();
    if (!text[0] || text[1] != ':') return 0;
    char drive[3] = {text[0], ':', 0};
    result.puts(drive);
    return 1;
}

int PathString::baseOf(String& result) {
    const char* text = gets();
    if (!*text) return 0;
    std::string rest(text + driveLength(text));
    if (!isDirectory()) {
        size_t cut = rest.find_last_of("\\/");
        if (cut == std::string::npos) return 0;
        // A cut at 0 keeps the root separator: "C:\B.TXT" gives "\", while "C:\A\B.TXT" gives
        // "\A".
        rest.erase(cut == 0 ? 1 : cut);
    }
    result.puts(rest.c_str());
    return 1;
}

int PathString::directoryOf(String& result) {
    if (isDirectory()) {
        std::string copy(gets());
        result.puts(copy.c_str());
        return 1;
    }
    String drive, base;
    driveOf(drive);
    baseOf(base);
    // The results of both calls can be ignored, because a missing part leaves its local String
    // empty. "C:B.TXT" gives "C:" when it is not a directory.
    std::string joined = std::string(drive.gets()) + base.gets();
    result.puts(joined.c_str());
    return 1;
}

void PathString::expand() {
    std::string text(gets());
    size_t start = static_cast<size_t>(driveLength(text.c_str()));
    // A path that already starts at the root is left exactly as it is, including any ".." in it.
    if (start < text.size() && isSep(text[start])) return;

    PathString current;
    // asCurrent() lowers the case of the directory put in front; the rest of the text keeps its
    // own case.
    current.asCurrent();
    std::string buffer(current.gets());
    if (buffer.empty() || !isSep(buffer.back())) buffer += '\\';
    // The part of the buffer that ".." never climbs out of: "c:\".
    size_t root = static_cast<size_t>(driveLength(buffer.c_str())) + 1;

    // A drive letter on a relative text (D:OUT) names the current drive's
    // directory here: there is one drive, so the letter is dropped.
    for (size_t i = start; i < text.size();) {
        // Dots have a special meaning just at the start of a component, so those inside a name
        // like "a..b" are copied.
        bool atComponent = buffer.empty() || isSep(buffer.back()) || buffer.back() == ':';
        if (isSep(text[i]) && i + 1 < text.size() && isSep(text[i + 1])) {
            ++i;
        } else if (atComponent && text[i] == '.' && i + 1 < text.size() && isSep(text[i + 1])) {
            i += 2;
        } else if (atComponent && text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') {
            i += 2;
            if (i < text.size() && isSep(text[i])) ++i;
            // Removes the last component but keeps the separator before it. From "c:\work\src",
            // the text "..\lib\x.c" first cuts the buffer to "c:\work\" and ends as
            // "c:\work\lib\x.c".
            size_t end = buffer.size();
            if (end > 0 && isSep(buffer[end - 1])) --end;
            while (end > 0 && !isSep(buffer[end - 1]) && buffer[end - 1] != ':') --end;
            if (end < root) end = root;
            buffer.erase(end);
        } else {
            buffer += text[i++];
        }
    }
    puts(buffer.c_str());
}

int PathString::asCurrent() {
    std::string dir = dosCurrentDir();
    puts(dir.c_str());
    toLower();
    return 1;
}

int PathString::isDirectory() {
    if (isWild(gets())) return 0;
    DosStat st;
    if (dosStat(gets(), &st) != 0) return 0;
    return st.isDirectory ? 1 : 0;
}

int PathString::isFile() {
    if (isWild(gets())) return 0;
    DosStat st;
    if (dosStat(gets(), &st) != 0) return 0;
    return st.isRegular ? 1 : 0;
}

int PathString::exists() { return dosExists(gets()) ? 1 : 0; }

int PathString::environ(const char* name, String& result) {
    if (!name) return 0;
    std::string value;
    if (!dosGetEnv(name, value)) return 0;
    result.puts(value.c_str());
    return 1;
}

int PathString::find(const char* variable, int flag) {
    std::string list;
    if (flag) list = dosCurrentDir();
    String value;
    if (variable && environ(variable, value)) {
        // The current directory stands first, so it wins over the variable's directories. With
        // flag clear the list begins with a semicolon, and the empty entry this makes is skipped
        // below.
        list += ';';
        list += value.gets();
    }
    String text(gets());
    bool wild = isWild(text.gets());
    if (wild) {
        text.toLower();
        String lowered(list.c_str());
        list = lowered.toLower().gets();
    }
    size_t from = 0;
    while (from <= list.size()) {
        size_t semi = list.find(';', from);
        std::string dir =
            list.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        // Going one past the size ends the loop after the last entry: "a;b" is cut at 0 and 2,
        // then from becomes 4.
        from = semi == std::string::npos ? list.size() + 1 : semi + 1;
        if (dir.empty()) continue;
        if (!isSep(dir.back())) dir += '\\';
        PathString formed((dir + text.gets()).c_str());
        if (wild) {
            std::string found;
            if (!dosFindFirst(formed.gets(), found)) continue;
            // The matched name takes the place of the pattern, so the text no longer holds the
            // wildcard.
            puts((dir + found).c_str());
        } else {
            if (!formed.exists()) continue;
            puts(formed.gets());
        }
        toLower();
        return 1;
    }
    // Without a hit the object's text has not been touched.
    return 0;
}

uint32_t PathString::modifyTime() {
    const char* text = gets();
    // Wildcards and drive roots give 0 without asking the platform, the same answer as a failed
    // query.
    if (isWild(text) || isBase(text)) return 0;
    DosStat st;
    if (dosStat(text, &st) != 0) return 0;
    return static_cast<uint32_t>(st.modifyTime);
}

int PathString::move(PathString& destination) {
    // The result is ignored because the destination need not exist. It is deleted before the
    // rename is tried, so a failed rename does not bring it back.
    dosUnlink(destination.gets());
    return dosRename(gets(), destination.gets()) == 0 ? 1 : 0;
}

void PathString::tempFile() {
    int seconds = static_cast<int>(dosClock() % 100);
    int counter = gTempCount++ % 100;
    // Both numbers are padded to two digits: a clock value of 1207 on the fourth call gives
    // "0703.tmp".
    prints("%2.2d%2.2d.tmp", seconds, counter);
}

int isWild(const char* text) { return text && std::strchr(text, '*') ? 1 : 0; }

int isBase(const char* text) {
    return text && std::strlen(text) == 3 && text[1] == ':' && text[2] == '\\' ? 1 : 0;
}
