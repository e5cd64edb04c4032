/*
 * Writes and reads object graphs as tagged records, over a file or a growing memory stream.
 * putObject and getObject are mirror images: '0' stands for null, 'O' and a number for an object
 * met before, 'c' and a name or 'C' and a number for the class, then 'o' and the body, which the
 * object itself writes or reads. The numbers are positions in classList and objectList, so the
 * order in which both sides add entries is part of the format. A mode tag, 'A' for text or 'B' for
 * binary, decides how numbers and characters are coded.
 */
#include "foundation/archiver.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/iterator.h"
#include "foundation/memry.h"
#include "foundation/str.h"

DEFINE_CLASS(Archiver, File)

Archiver::Archiver() { flags |= expandable; }

Archiver::Archiver(const char* fileName) : File(fileName) {}

Archiver::~Archiver() { close(); }

// The archiver must have been made with new and must not be used after this call.
int Archiver::free() {
    delete this;
    return 1;
}

// With no file the archive is a plain growing stream, not a window.
int32_t Archiver::read(void* buffer, int32_t n) {
    return inMemory() ? Stream::read(buffer, n) : File::read(buffer, n);
}

int32_t Archiver::write(const void* buffer, int32_t n) {
    return inMemory() ? Stream::write(buffer, n) : File::write(buffer, n);
}

// The names in classList were allocated here and go with it; objectList only refers to objects
// that others hold. Clearing the pointers lets the destructor close again after an explicit close,
// and numbering then starts afresh.
void Archiver::close() {
    if (classList) classList->freeAll();
    if (objectList) objectList->free();
    classList = nullptr;
    objectList = nullptr;
    classCount = 0;
    objectCount = 0;
    File::close();
}

void Archiver::tables() {
    if (!classList) classList = new (std::nothrow) OrdCollect();
    if (!objectList) objectList = new (std::nothrow) OrdCollect();
}

int Archiver::putObject(Object* object, int asNew) {
    if (!object) {
        putch('0');
        return 1;
    }
    tables();
    putch((flags & textMode) ? 'A' : 'B');
    if (!asNew) {
        // By identity: two equal objects are still two objects.
        int32_t seen = objectList->indexOfSame(object);
        if (seen >= 0) {
            putch('O');
            *this << seen;
            return 1;
        }
        // Recorded before its body is written, so a member pointing back to this object becomes an
        // 'O' reference instead of an endless recursion.
        objectList->add(object);
        ++objectCount;
    }
    Class* cls = object->iam();
    const char* name = cls && cls->name ? cls->name : "";
    String probe(name);
    // The probe is a fresh String, so this search goes by content, unlike the search for objects
    // above.
    int32_t number = classList->indexOf(&probe);
    if (number >= 0) {
        putch('C');
        *this << number;
    } else {
        classList->add(new (std::nothrow) String(name));
        ++classCount;
        putch('c');
        puts(name);
        // The name has no length in front, so the line end closes it in binary mode too.
        write("\r\n", 2);
    }
    putch('o');
    object->putTo(*this);
    return 1;
}

// Null answers a stored null as well as a failure. Callers must use the returned pointer even when
// they pass a target, because an 'O' record answers the earlier object and leaves the target
// untouched.
Object* Archiver::getObject(Object* target) {
    tables();
    Class* cls = nullptr;
    // Mode tags change the flag and go round again, so the numbers that follow are read the way
    // they were written; any other tag ends the loop or the call.
    for (;;) {
        int tag = getch();
        if (tag == 'A') {
            flags |= textMode;
        } else if (tag == 'B') {
            flags &= static_cast<uint16_t>(~textMode);
        } else if (tag == '0') {
            return nullptr;
        } else if (tag == 'O') {
            return objectList->idAt(getNumber());
        } else if (tag == 'c') {
            char name[51];
            gettrim(name, 50);
            // Listed even if no such class is known, or later 'C' numbers would point at the wrong
            // names.
            classList->add(new (std::nothrow) String(name));
            cls = Class::of(name);
            break;
        } else if (tag == 'C') {
            Object* name = classList->idAt(getNumber());
            cls = name ? Class::of(static_cast<String*>(name)->gets()) : nullptr;
            break;
        } else {
            error("Archiver expected an object definition");
            return nullptr;
        }
    }
    if (getch() != 'o') {
        error("Archiver expected an object definition");
        return nullptr;
    }
    // A body carries no length, so that of an unknown class cannot be skipped; the stream is left
    // at its start.
    if (!cls) return nullptr;
    Object* object = target;
    if (!object) {
        if (!cls->creator) return nullptr;
        object = static_cast<Object*>(cls->creator());
        if (!object) return nullptr;
    }
    // Added before the body is read, so that references back to this object from inside it
    // resolve. On failure the entry is taken out again, and the object is freed only if it was
    // created here.
    objectList->add(object);
    if (!object->getFrom(*this)) {
        objectList->removeSame(object);
        if (object != target) object->free();
        return nullptr;
    }
    return object;
}

Archiver& Archiver::operator<<(int32_t v) {
    if (flags & textMode) {
        char line[24];
        int n = std::snprintf(line, sizeof line, "%ld\r\n", static_cast<long>(v));
        write(line, n);
    } else {
        // Low byte first on every machine: 258 becomes 02 01 00 00, where text mode writes the
        // digits and a line end.
        uint8_t b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        write(b, 4);
    }
    return *this;
}

Archiver& Archiver::operator<<(double v) {
    if (flags & textMode) {
        // Enough digits that the value reads back exactly.
        char line[40];
        int n = std::snprintf(line, sizeof line, "%.17g\r\n", v);
        write(line, n);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
        write(b, 8);
    }
    return *this;
}

// In text mode printable ASCII stands for itself and any other byte becomes a backslash and three
// octal digits: a line feed is \012, a backslash \134, and the largest byte \377 still fits.
void Archiver::putChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(flags & textMode)) {
        putch(u);
        return;
    }
    // A backslash is escaped too, or the reader would take it for an escape.
    if (u < 0x80 && (std::isalnum(u) || std::ispunct(u) || u == ' ') && u != '\\') {
        putch(u);
    } else {
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\%03o", u);
        write(esc, 4);
    }
}

// Undoes putChar: \101 builds up 1, 8, 65 and gives 'A'. A negative result means that no character
// could be had, which includes an escape with a wrong digit.
int Archiver::getChar() {
    int c = getch();
    if (c != '\\' || !(flags & textMode)) return c;
    int v = 0;
    for (int i = 0; i < 3; ++i) {
        int d = getch();
        if (d < '0' || d > '7') return -1;
        v = v * 8 + (d - '0');
    }
    return v & 0xFF;
}

Archiver& Archiver::operator<<(char c) {
    putChar(c);
    return *this;
}

Archiver& Archiver::operator<<(const char* text) {
    // Length -1 marks a null text, which reading back keeps apart from an empty one of length 0.
    put(text, text ? static_cast<int32_t>(std::strlen(text)) : -1);
    return *this;
}

int32_t Archiver::getNumber() {
    int32_t v = 0;
    *this >> v;
    return v;
}

Archiver& Archiver::operator>>(int32_t& v) {
    if (flags & textMode) {
        char line[24];
        gettrim(line, sizeof line - 1);
        v = static_cast<int32_t>(std::strtol(line, nullptr, 10));
    } else {
        uint8_t b[4] = {};
        read(b, 4);
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[i]) << (8 * i);
        v = static_cast<int32_t>(u);
    }
    return *this;
}

Archiver& Archiver::operator>>(double& v) {
    if (flags & textMode) {
        char line[40];
        gettrim(line, sizeof line - 1);
        v = std::strtod(line, nullptr);
    } else {
        uint8_t b[8] = {};
        read(b, 8);
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(b[i]) << (8 * i);
        std::memcpy(&v, &bits, sizeof v);
    }
    return *this;
}

Archiver& Archiver::operator>>(char& c) {
    c = static_cast<char>(getChar());
    return *this;
}

Archiver& Archiver::operator>>(String& text) {
    int32_t n = getNumber();
    if (n < 0) {
        text.reset();
        return *this;
    }
    char* buffer = static_cast<char*>(Memory::memory(nullptr, static_cast<size_t>(n) + 1));
    int32_t got = 0;
    while (got < n) {
        int c = getChar();
        if (c < 0) break;
        buffer[got++] = static_cast<char>(c);
    }
    // If the characters run out early, the string is ended after those that arrived and no error
    // is raised.
    buffer[got] = 0;
    text.setData(buffer);
    return *this;
}

// The count is of bytes before escaping: a line feed in text mode counts 1 but takes four
// characters.
int Archiver::put(const void* bytes, int32_t n) {
    *this << n;
    const char* p = static_cast<const char*>(bytes);
    for (int32_t i = 0; p && i < n; ++i) putChar(p[i]);
    return 1;
}

// Answers the number of bytes, with no terminator added, or -1. A count above max leaves the bytes
// unread in the stream; a failure midway leaves the buffer partly filled.
int32_t Archiver::get(void* bytes, int32_t max) {
    int32_t n = getNumber();
    if (n < 0 || n > max) return -1;
    char* p = static_cast<char*>(bytes);
    for (int32_t i = 0; i < n; ++i) {
        int c = getChar();
        if (c < 0) return -1;
        p[i] = static_cast<char>(c);
    }
    return n;
}

// Ten slots of 4 bytes are written as 4, 10, the block's own count 40, and the 40 bytes as they
// lie in memory.
int Archiver::put(Container& container) {
    *this << static_cast<int32_t>(container.elementSize) << container.slotCount;
    return put(container.data, container.data ? container.slotCount * container.elementSize : 0);
}

int Archiver::get(Container& container) {
    int32_t elementSize = 0, slots = 0;
    *this >> elementSize >> slots;
    // elementSize is kept in 16 bits, so 40000 would turn negative. Refusing here, before the
    // reset, leaves the container as it was; a later failure does not.
    if (elementSize < 0 || elementSize > INT16_MAX || slots < 0) return 0;
    container.reset();
    container.elementSize = static_cast<int16_t>(elementSize);
    container.expandTo(slots);
    int32_t bytes = slots * elementSize;
    // An empty block still has its count in the stream, which must be consumed for the next read
    // to start in the right place.
    if (bytes == 0) return getNumber() == 0;
    return get(container.data, bytes) == bytes ? 1 : 0;
}
