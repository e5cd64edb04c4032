/*
 * Manages one NUL-terminated block from Memory, held in data and owned by the String; null data
 * reads as empty text through gets(). No length is stored, so it is measured with strlen when
 * needed. Text enters by puts(), concat() or, for a finished block, setData(). Formatting first
 * builds a separate block, so its arguments may point into the text being replaced.
 */
#include "foundation/str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/archiver.h"
#include "foundation/memry.h"

DEFINE_CLASS(String, Object)

namespace {

// Shared by all strings whose data is null, so it must never be written to.
char gEmpty[1] = {0};

int sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The formatted text in a fresh Memory block (NUL-terminated); its length in
// *length. Null when the format cannot be applied.
char* formatted(const char* format, va_list ap, int32_t* length) {
    va_list copy;
    // Measuring uses up a va_list, so it runs on a copy and ap stays usable for the real
    // formatting.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return nullptr;
    // The measured length leaves out the terminator: "%d" with 120 measures 3 and needs 4 bytes.
    char* text = static_cast<char*>(Memory::memory(nullptr, static_cast<size_t>(n) + 1));
    std::vsnprintf(text, static_cast<size_t>(n) + 1, format, ap);
    *length = n;
    return text;
}

} // namespace

String::String() = default;

String::String(const char* text) { puts(text); }

String::String(const String& other) : Object() { copyFrom(const_cast<String*>(&other)); }

String& String::operator=(const String& other) {
    if (this != &other) copyFrom(const_cast<String*>(&other));
    return *this;
}

String::~String() { data = static_cast<char*>(Memory::memory(data, 0)); }

void String::reset() { data = static_cast<char*>(Memory::memory(data, 0)); }

int String::copyFrom(Object* source) {
    if (!source || !source->iam() || !source->iam()->isa(StringCls)) return 0;
    if (source == this) return 1;
    puts(static_cast<String*>(source));
    return 1;
}

int String::isEqual(Object* other) {
    // Derived classes pass the check, so a PathString and a String with the same text are equal.
    if (!other || !other->iam() || !other->iam()->isa(StringCls)) return 0;
    return compare(other) == 0 ? 1 : 0;
}

int32_t String::hash() {
    uint32_t sum = 0;
    size_t length = data ? std::strlen(data) : 0;
    // Takes every second character: "abc" gives 97 + 99 = 196, and so does "axc". Equal texts have
    // equal hashes, but not the reverse.
    for (size_t i = 0; i < length; i += 2) sum += static_cast<unsigned char>(data[i]) & 0x7Fu;
    return static_cast<int32_t>(sum & 0x7FFFFFFFu);
}

int String::compare(Object* other) {
    // Null or an object that is no String ranks below any String.
    if (!other || !other->iam() || !other->iam()->isa(StringCls)) return 1;
    return compareCStr(static_cast<String*>(other)->gets());
}

int String::compareCStr(const char* text) {
    // strcmp compares as unsigned characters.
    return sign(std::strcmp(gets(), text ? text : ""));
}

int String::putTo(Archiver& archive) {
    // Null data is written as empty text, so the two cannot be told apart when read back.
    archive << (data ? data : "");
    return 1;
}

int String::getFrom(Archiver& archive) {
    archive >> *this;
    return 1;
}

int String::free() {
    delete this;
    return 1;
}

int32_t String::size() { return data ? static_cast<int32_t>(std::strlen(data)) : 0; }

int32_t String::concat(String* other) { return other ? concat(other->gets()) : 0; }

int32_t String::concat(const char* text) {
    if (!text || !*text) return 0;
    size_t have = data ? std::strlen(data) : 0;
    size_t add = std::strlen(text);
    // text may lie inside our own array, which the resize can move.
    char* copy = static_cast<char*>(Memory::memory(nullptr, add));
    std::memcpy(copy, text, add);
    data = static_cast<char*>(Memory::memory(data, have + add + 1));
    std::memcpy(data + have, copy, add);
    data[have + add] = 0;
    Memory::memory(copy, 0);
    // The answer is the number of characters added, not the new length.
    return static_cast<int32_t>(add);
}

int32_t String::concat(char c) {
    char text[2] = {c, 0};
    return concat(text);
}

void String::concatTo(String& other) { other.concat(gets()); }

int32_t String::gets(char* buffer, int32_t count) {
    if (!buffer) return 0;
    int32_t n = 0;
    const char* text = gets();
    // Up to count characters are copied and the terminator follows them, so the buffer needs count
    // + 1 bytes.
    while (n < count && text[n]) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}

const char* String::gets() { return data ? data : gEmpty; }

char* String::gets(char* buffer) {
    // There is no limit here: the buffer must hold size() + 1 bytes.
    if (buffer) std::strcpy(buffer, gets());
    return buffer;
}

int32_t String::puts(const char* text) {
    if (!text) {
        reset();
        return 0;
    }
    size_t n = std::strlen(text);
    // This test must come before the resize, which could move the block text points into. Storing
    // the tail from index 2 of "C:\A" leaves "\A" in the same block.
    if (text >= data && data && text <= data + std::strlen(data)) {
        // Our own text or a tail of it: move it down in place.
        std::memmove(data, text, n + 1);
        return static_cast<int32_t>(n);
    }
    data = static_cast<char*>(Memory::memory(data, n + 1));
    std::memcpy(data, text, n + 1);
    return static_cast<int32_t>(n);
}

int32_t String::puts(String* other) {
    if (!other) return 0;
    puts(other->gets());
    return other->size();
}

int32_t String::expandTo(int32_t n) {
    if (n < 0) return n;
    size_t have = data ? std::strlen(data) : 0;
    // Nothing happens when the request would cut the text: with 10 characters, n = 9 is ignored
    // and n = 10 gives a block of 11 bytes.
    if (static_cast<size_t>(n) + 1 > have) {
        bool fresh = data == nullptr;
        data = static_cast<char*>(Memory::memory(data, static_cast<size_t>(n) + 1));
        // A new block holds no text yet, so it needs a terminator before strlen can be used on it.
        if (fresh) data[0] = 0;
    }
    return n;
}

void String::setData(char* owned) {
    // Ownership of the block passes to the String, so it must come from Memory. Handing back the
    // current block has to do nothing, or it would be released while still in use.
    if (owned == data) return;
    Memory::memory(data, 0);
    data = owned;
}

// A zero character is refused first, because strchr would find the terminator.
int String::charIn(char c) { return c && std::strchr(gets(), c) ? 1 : 0; }

int32_t String::getTill(char* buffer, char c) {
    if (!buffer) return 0;
    const char* text = gets();
    int32_t n = 0;
    // When c does not occur, the whole text is copied, so the buffer must have room for that.
    // "C:\A" with a colon gives "C" and 1.
    while (text[n] && text[n] != c) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}

// Changes just the letters A to Z, in place and whatever the locale; other bytes stay.
String& String::toLower() {
    if (data)
        for (char* p = data; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return *this;
}

String& String::toUpper() {
    if (data)
        for (char* p = data; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return *this;
}

int32_t String::vprints(const char* format, va_list ap) {
    int32_t n = 0;
    char* text = formatted(format, ap, &n);
    if (!text) return 0;
    // The old text is released after formatting is done, so it can serve as an argument. If
    // formatting fails, it is kept and the answer is 0.
    setData(text);
    return n;
}

int32_t String::prints(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int32_t n = vprints(format, ap);
    va_end(ap);
    return n;
}

int32_t String::println(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int32_t n = vprints(format, ap);
    va_end(ap);
    // The two characters of the line end are counted: "ab" gives 4.
    return n + concat("\r\n");
}

int32_t String::concatPrints(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    String piece;
    piece.vprints(format, ap);
    va_end(ap);
    // A failed format leaves piece empty, so nothing is added and the answer is 0.
    return concat(piece.gets());
}

String String::operator+(const String& other) const {
    String result(*this);
    // The cast is needed because gets() is not const; other is not changed.
    result.concat(const_cast<String&>(other).gets());
    return result;
}

String String::operator+(char c) const {
    String result(*this);
    result.concat(c);
    return result;
}

String& String::operator=(char c) {
    // A zero character makes the text empty.
    char text[2] = {c, 0};
    puts(text);
    return *this;
}
