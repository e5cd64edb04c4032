// String: the library's text object. It owns one NUL-terminated array from
// Memory::memory (null stands for the empty text); the array may be longer
// than the text. Stream (foundation/strm.h) builds its byte buffer on it.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/object.h"

class String : public Object {
public:
    String();
    String(const char* text);
    String(const String& other);
    String& operator=(const String& other);
    ~String() override;

    Class* iam() override;
    void reset() override;
    int copyFrom(Object* source) override;
    int isEqual(Object* other) override;
    int32_t hash() override;
    // Byte-wise over unsigned characters: -1, 0 or 1; 1 for a non-String.
    int compare(Object* other) override;
    int free() override;
    // The text as one text item of the archive.
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;

    // The operations String adds, in their slot order.
    virtual int32_t size();
    virtual int32_t concat(String* other);
    virtual int32_t concat(const char* text);
    // Copies at most count characters and a NUL (the buffer holds count + 1).
    virtual int32_t gets(char* buffer, int32_t count);
    // The text; never null.
    virtual const char* gets();
    virtual char* gets(char* buffer);
    // Replaces the text by a copy; a null text empties the String.
    virtual int32_t puts(const char* text);
    virtual int32_t puts(String* other);
    // Makes room for n characters and the NUL, never cutting the text.
    virtual int32_t expandTo(int32_t n);

    int32_t concat(char c);
    void concatTo(String& other);
    void init() { reset(); }
    // Takes over an array from Memory::memory as the text.
    void setData(char* owned);
    int compareCStr(const char* text);
    int charIn(char c);
    int32_t getTill(char* buffer, char c);
    String& toLower();
    String& toUpper();
    int32_t prints(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t println(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t concatPrints(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t vprints(const char* format, va_list ap);

    String operator+(const String& other) const;
    String operator+(char c) const;
    String& operator=(char c);

    char* data = nullptr;
};
DECLARE_CLASS(String);
