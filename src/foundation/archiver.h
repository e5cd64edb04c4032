// Archiver: the persistence stream. It writes objects with their classes
// into a file, or into a growing in-memory buffer when it has no file, and
// reads them back, keeping object identity within one archive.
//
// Each object is introduced by tags: "0" null; "A"/"B" an object follows,
// its numbers as text / in machine form (4 or 8 bytes, least significant
// first); then "O" and the number of an object already in the archive, or
// the class ("c" and its name and CR LF when new, "C" and its number when
// seen before) and "o" with the contents written by the object's putTo.
// Texts and byte runs are framed as a length followed by their characters;
// in text mode a character that is not a letter, digit, punctuation or blank
// (and a backslash) is written as a backslash and three octal digits.
#pragma once

#include <cstdint>

#include "foundation/containr.h"
#include "foundation/file.h"
#include "foundation/ordcllct.h"

class Archiver : public File {
public:
    Archiver();                              // no file: the buffer grows in memory
    explicit Archiver(const char* fileName); // named, not opened
    ~Archiver() override;

    Class* iam() override;
    int free() override;
    int32_t read(void* buffer, int32_t n) override;
    int32_t write(const void* buffer, int32_t n) override;
    // Frees both tables, resets the counters and closes the file.
    void close() override;

    // asNew: written without looking the object up or numbering it.
    int putObject(Object* object, int asNew = 0);
    // Reads into target, or into a new instance; null on a malformed
    // archive or a class that is not registered.
    Object* getObject(Object* target = nullptr);

    Archiver& operator<<(int32_t v);
    Archiver& operator<<(double v);
    Archiver& operator<<(char c);
    Archiver& operator<<(const char* text);
    Archiver& operator>>(int32_t& v);
    Archiver& operator>>(double& v);
    Archiver& operator>>(char& c);
    Archiver& operator>>(String& text);
    int put(const void* bytes, int32_t n);
    // Reads a run of at most max bytes; the count read, or -1.
    int32_t get(void* bytes, int32_t max);
    int put(Container& container);
    int get(Container& container);

    // Class names (owned Strings) and objects, in order of appearance.
    OrdCollect* classList = nullptr;
    OrdCollect* objectList = nullptr;
    int16_t classCount = 0;
    int16_t objectCount = 0;

private:
    bool inMemory() const { return handle < 0; }
    void tables();
    void putChar(char c);
    int getChar();
    int32_t getNumber();
};
DECLARE_CLASS(Archiver);
