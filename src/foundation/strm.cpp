/*
 * Keeps a run of bytes in String's array and moves one position through it for both reading and
 * writing. read, write, getch and putch copy the bytes and move pos; the text, line and scanning
 * functions are built on them, so they too start at the current position and leave it behind what
 * they used. Storage is resized through expandTo, which also pulls count and pos back inside the
 * new capacity. To read back what was just written, a caller must first move pos back with at.
 */
#include "foundation/strm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/archiver.h"
#include "foundation/memry.h"

DEFINE_CLASS(Stream, String)

Stream::Stream() = default;

Stream::Stream(int32_t size) { expandTo(size); }

// The base starts as an empty String, so copyFrom finds null data and zero counts and allocates an
// array of this stream's own.
Stream::Stream(const Stream& other) : String() { copyFrom(const_cast<Stream*>(&other)); }

Stream& Stream::operator=(const Stream& other) {
    if (this != &other) copyFrom(const_cast<Stream*>(&other));
    return *this;
}

void Stream::reset() {
    count = 0;
    pos = 0;
}

int Stream::copyFrom(Object* source) {
    if (!source || source == this) return source ? 1 : 0;
    Class* c = source->iam();
    // Streams are tested first because they are Strings too; taken as text they would lose what
    // follows a NUL, and their position and flags.
    if (c && c->isa(StreamCls)) {
        Stream* other = static_cast<Stream*>(source);
        expandTo(other->capacity);
        if (other->count > 0) std::memcpy(data, other->data, static_cast<size_t>(other->count));
        count = other->count;
        pos = other->pos;
        flags = other->flags;
        return 1;
    }
    if (c && c->isa(StringCls)) {
        // puts writes at pos, so without the reset the text would land inside or behind the old
        // bytes.
        reset();
        puts(static_cast<String*>(source)->gets());
        return 1;
    }
    return 0;
}

int Stream::isEqual(Object* other) {
    if (!other || !other->iam() || !other->iam()->isa(StreamCls)) return 0;
    Stream* s = static_cast<Stream*>(other);
    if (s->count != count) return 0;
    // An empty stream may have null data, which must not reach memcmp. Position and flags do not
    // count for equality.
    return count == 0 || std::memcmp(data, s->data, static_cast<size_t>(count)) == 0;
}

int32_t Stream::hash() {
    uint32_t sum = 0;
    // Adds up the low seven bits of the bytes: "ab" gives 97 + 98 = 195, and so does "ba", since
    // order plays no part.
    for (int32_t i = 0; i < count; ++i) sum += static_cast<unsigned char>(data[i]) & 0x7Fu;
    return static_cast<int32_t>(sum & 0x7FFFFFFFu);
}

int Stream::putTo(Archiver& archive) {
    archive << static_cast<int32_t>(flags) << pos << count;
    archive.put(data, data ? count : 0);
    return 1;
}

int Stream::getFrom(Archiver& archive) {
    int32_t storedFlags = 0, storedPos = 0, n = 0;
    archive >> storedFlags >> storedPos >> n;
    if (n < 0) return 0;
    if (capacity < n || !data) expandTo(n);
    if (archive.get(data, n) != n) return 0;
    count = n;
    flags = static_cast<uint16_t>(storedFlags);
    // The stored position is clamped to 0..count, so 12 with n = 8 becomes 8 and later reads stay
    // inside the valid bytes.
    pos = storedPos < 0 ? 0 : (storedPos > count ? count : storedPos);
    return 1;
}

int Stream::free() {
    delete this;
    return 1;
}

int32_t Stream::size() { return count; }

int32_t Stream::concat(String* other) { return puts(other); }
int32_t Stream::concat(const char* text) { return puts(text); }

int32_t Stream::gets(char* buffer, int32_t n) {
    if (!buffer) return 0;
    int32_t got = read(buffer, n);
    if (got < 0) got = 0;
    buffer[got] = 0;
    return got;
}

const char* Stream::gets() {
    if (!data) return "";
    // The spare byte behind capacity gives the NUL a place even when count equals capacity.
    data[count] = 0;
    return data;
}

char* Stream::gets(char* buffer) {
    if (buffer) std::strcpy(buffer, gets());
    return buffer;
}

int32_t Stream::puts(const char* text) {
    if (!text) return 0;
    return write(text, static_cast<int32_t>(std::strlen(text)));
}

int32_t Stream::puts(String* other) {
    if (!other) return 0;
    puts(other->gets());
    return other->size();
}

// Shrinks as well as grows: with count 10 and pos 9, expandTo(6) leaves both at 6. The array may
// move, so a pointer from gets() must not be kept across this call.
int32_t Stream::expandTo(int32_t size) {
    if (size < 0) size = 0;
    data = static_cast<char*>(Memory::memory(data, static_cast<size_t>(size) + 1));
    capacity = size;
    if (count > capacity) count = capacity;
    if (pos > count) pos = count;
    return size;
}

void Stream::expand() {
    if (!(flags & expandable)) return;
    // Grows by half: 50, 75, 112. Below 2 the half rounds down to 0 and the buffer would not grow,
    // hence the fixed first size.
    expandTo(capacity < 2 ? 50 : capacity + capacity / 2);
}

// Bounded by capacity, not count, and pos stays where it is.
int32_t Stream::atGet(int32_t position, void* buffer, int32_t n) {
    if (!data || !buffer || position < 0 || position >= capacity || n <= 0) return 0;
    if (n > capacity - position) n = capacity - position;
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    return n;
}

int32_t Stream::atPut(int32_t position, const void* buffer, int32_t n) {
    if (!data || !buffer || position < 0 || n <= 0) return 0;
    if (n > capacity - position) {
        if (flags & expandable)
            expandTo(position + n);
        else
            n = capacity - position;
    }
    if (n <= 0) return 0;
    std::memcpy(data + position, buffer, static_cast<size_t>(n));
    return n;
}

int32_t Stream::read(void* buffer, int32_t n) {
    if (!buffer || n <= 0 || pos >= count) return 0;
    if (n > count - pos) n = count - pos;
    std::memcpy(buffer, data + pos, static_cast<size_t>(n));
    pos += n;
    return n;
}

int32_t Stream::write(const void* buffer, int32_t n) {
    if (!buffer || n <= 0) return 0;
    // Grows to exactly pos + n, with no spare for the next write. A fixed buffer takes what fits,
    // so the result may be less than n.
    if (n >= capacity - pos) {
        if (flags & expandable)
            expandTo(pos + n);
        else
            n = capacity - pos;
    }
    if (n <= 0) return 0;
    std::memcpy(data + pos, buffer, static_cast<size_t>(n));
    pos += n;
    if (pos > count) count = pos;
    return n;
}

// A peek leaves the position where it was, also for the byte 255 that
// ungetch will not put back.
int Stream::peekch() {
    int c = getch();
    if (c >= 0) at(at() - 1);
    return c;
}

int Stream::getch() {
    if (pos >= count) return -1;
    // The unsigned cast keeps byte 255 apart from the -1 that means the end.
    return static_cast<unsigned char>(data[pos++]);
}

int Stream::putch(int c) {
    if (pos >= capacity) {
        expand();
        if (pos >= capacity) return 0;
    }
    data[pos++] = static_cast<char>(c);
    if (pos > count) count = pos;
    return 1;
}

void Stream::ungetch(int c) {
    if (pos <= 0 || c == -1 || (c & 0xFF) == 0xFF) return;
    data[--pos] = static_cast<char>(c);
}

int32_t Stream::at(int32_t position) {
    if (position < 0) position = 0;
    pos = position > count ? count : position;
    return pos;
}

int32_t Stream::at() { return pos; }
int Stream::eof() { return pos == count ? 1 : 0; }
int Stream::empty() { return count == 0 ? 1 : 0; }

// Moves the bytes from position on into a new object of this stream's own class, made by its
// creator, and hands it to the caller. Null means none was made and this stream is unchanged.
Stream* Stream::breakAt(int32_t position) {
    if (position < 0) position = 0;
    if (position > count) position = count;
    Class* c = iam();
    if (!c || !c->creator) return nullptr;
    Object* made = static_cast<Object*>(c->creator());
    if (!made) return nullptr;
    Stream* tail = static_cast<Stream*>(made);
    int32_t n = count - position;
    tail->expandTo(n);
    if (n > 0) std::memcpy(tail->data, data + position, static_cast<size_t>(n));
    tail->count = n;
    tail->pos = 0;
    tail->flags = flags;
    // The position goes with the part that holds it: count 10 split at 4 with pos 7 gives the tail
    // pos 3 and leaves this stream at 4, its new end.
    if (pos > position) {
        tail->pos = pos - position;
        pos = position;
    }
    // Comes last, since it gives up the storage that the copy above reads from.
    truncAt(position);
    return tail;
}

Stream* Stream::breakAt() { return breakAt(pos); }

int Stream::truncAt(int32_t position) {
    if (position < 0) position = 0;
    if (position > count) position = count;
    count = position;
    if (pos > count) pos = count;
    expandTo(position);
    return 1;
}

int Stream::truncAt() { return truncAt(pos); }

int32_t Stream::putln(const char* text) {
    int32_t n = puts(text);
    // A null or empty text still gets a line end; a text already ending in LF or CR gets no second
    // one.
    size_t length = text ? std::strlen(text) : 0;
    if (length == 0 || (text[length - 1] != '\n' && text[length - 1] != '\r'))
        n += write("\r\n", 2);
    return n;
}

int32_t Stream::getln(char* buffer, int32_t n) {
    if (!buffer) return 0;
    int32_t got = 0;
    while (got < n) {
        int c = getch();
        if (c < 0) break;
        buffer[got++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[got] = 0;
    return got;
}

// Strips the CR and LF that getln keeps, so "ab\r\n" gives 2. An empty line and the end of the
// stream both give 0.
int32_t Stream::gettrim(char* buffer, int32_t n) {
    int32_t got = getln(buffer, n);
    while (got > 0 && (buffer[got - 1] == '\n' || buffer[got - 1] == '\r')) buffer[--got] = 0;
    return got;
}

int Stream::skipTo(int c) {
    for (;;) {
        int ch = getch();
        if (ch < 0) return 0;
        // The backslash is tested before c, so an escaped c is passed over, and a search for the
        // backslash itself runs to the end and gives 0.
        if (ch == '\\') {
            if (getch() < 0) return 0;
            continue;
        }
        if (ch == c) return 1;
    }
}

int Stream::scanToMatching(int open, int close) {
    int depth = 1;
    for (;;) {
        int ch = getch();
        if (ch < 0) return 0;
        // Testing close first lets one character serve as both: the first one met ends the scan.
        // In "a(b)c)" depth goes 2, 1, 0 and reading stops after the last parenthesis.
        if (ch == close) {
            if (--depth == 0) return 1;
        } else if (ch == open) {
            ++depth;
        }
    }
}

String format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    String result;
    result.vprints(fmt, ap);
    va_end(ap);
    return result;
}

_fmtstr scan(const char* fmt, void* dest) { return _fmtstr{fmt, dest}; }

static bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

Stream& operator>>(Stream& stream, const _fmtstr& item) {
    if (!item.format || !item.dest) return stream;
    if (std::strcmp(item.format, "%c") == 0) {
        int c = stream.getch();
        if (c >= 0) *static_cast<char*>(item.dest) = static_cast<char>(c);
        return stream;
    }
    std::string word;
    int c = stream.getch();
    while (c >= 0 && isBlank(c)) c = stream.getch();
    while (c >= 0 && !isBlank(c)) {
        word += static_cast<char>(c);
        c = stream.getch();
    }
    // The blank that ended the word goes back, so a following "%c" reads it. With no word before
    // the end, dest keeps its value.
    if (c >= 0) stream.ungetch(c);
    if (!word.empty()) std::sscanf(word.c_str(), item.format, item.dest);
    return stream;
}
