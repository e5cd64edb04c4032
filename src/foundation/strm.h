// Stream: a byte buffer with a position. It is read and written byte by byte
// or in runs, positioned, cut and split; a plain stream grows in memory as it
// is written. The buffer is String's array, always one byte longer than
// capacity (room for a NUL). Invariant: 0 <= pos <= count <= capacity.
//
// File (foundation/file.h) makes the buffer a window onto a file.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class Stream : public String {
public:
    enum : uint16_t {
        expandable = 1,  // the buffer grows when written past capacity
        readAccess = 2,  // a File was opened for reading
        writeAccess = 4, // a File was opened for writing
        dirty = 8,       // a File's buffer holds bytes not yet in the file
        textMode = 32,   // numbers are archived as text
    };

    Stream();
    explicit Stream(int32_t size);
    Stream(const Stream& other);
    Stream& operator=(const Stream& other);

    Class* iam() override;
    void reset() override; // count and pos 0; the storage stays
    int copyFrom(Object* source) override;
    int isEqual(Object* other) override;
    int32_t hash() override;
    int free() override;
    // flags, position and the valid bytes.
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;

    int32_t size() override; // count
    // Both concat write at the position, as puts does.
    int32_t concat(String* other) override;
    int32_t concat(const char* text) override;
    using String::concat;
    // read into the buffer (which holds count + 1), then a NUL.
    int32_t gets(char* buffer, int32_t count) override;
    // The valid bytes with a NUL put after them; an empty text with no buffer.
    const char* gets() override;
    char* gets(char* buffer) override;
    int32_t puts(const char* text) override;
    int32_t puts(String* other) override;
    // Resizes the buffer to size + 1 bytes; capacity becomes size.
    int32_t expandTo(int32_t size) override;

    // The operations Stream adds, in their slot order.
    virtual int32_t atGet(int32_t position, void* buffer, int32_t n);
    virtual int32_t atPut(int32_t position, const void* buffer, int32_t n);
    virtual int32_t read(void* buffer, int32_t n);
    virtual int32_t write(const void* buffer, int32_t n);
    virtual int peekch();
    virtual int getch();
    virtual int putch(int c);
    virtual void ungetch(int c);
    // Positions below 0 are taken as 0; above count as count.
    virtual int32_t at(int32_t position);
    virtual int32_t at();
    virtual int eof();
    virtual int empty();
    virtual Stream* breakAt(int32_t position);
    virtual Stream* breakAt();
    virtual int truncAt(int32_t position);
    virtual int truncAt();

    void expand();
    int32_t putln(const char* text);
    // Reads up to count bytes, stopping after an LF; then a NUL (the buffer
    // holds count + 1).
    int32_t getln(char* buffer, int32_t count);
    int32_t gettrim(char* buffer, int32_t count);
    // Reads through the first c not escaped by a backslash.
    int skipTo(int c);
    // With the open character already read: reads through its matching close.
    int scanToMatching(int open, int close);

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t pos = 0;
    uint16_t flags = expandable;
};
DECLARE_CLASS(Stream);

// The formatted text, as printf formats it.
String format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A format and one destination for the extraction operator: "%c" stores one
// getch (as a char); any other format reads one word (leading white space
// skipped, then up to white space or the end) and converts it into dest.
struct _fmtstr {
    const char* format;
    void* dest;
};
_fmtstr scan(const char* fmt, void* dest);
Stream& operator>>(Stream& stream, const _fmtstr& item);
