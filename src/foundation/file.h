// File: a Stream whose buffer is a 1024-byte window onto a file.
//
// Reads and writes go through the window, which is filled from and written
// back to the file as the position moves; moving within the window costs no
// OS call. The window holds the file bytes from bufStart to bufStart + count;
// the logical position is bufStart + pos. File assumes nothing else moves the
// OS position of its handle while it is used through the window (osPos is
// only updated by its own seeks, reads and writes); code that writes straight
// through `handle` (or a duplicate of it) leaves the window alone.
//
// Results, not errors: open yields 0 when the file cannot be opened, read a
// short count at the end (0 when nothing is left, -1 when the first refill
// failed), write -1 when nothing could be taken, at -1 when the OS seek
// failed. Standard input, output and error (handles 0 to 2) are never closed.
#pragma once

#include <cstdint>

#include "foundation/pathstr.h"
#include "foundation/strm.h"

enum fileMode {
    fmCreate = 0,    // create or truncate; written
    fmRead = 2,      // an existing file, read only
    fmWrite = 4,     // an existing file, write only
    fmReadWrite = 6, // an existing file, read and written
    fmPrinter = 7,   // the DOS printer handle: not provided here, open fails
    fmAux = 8,       // the DOS auxiliary handle: not provided here, open fails
    fmStdin = 9,
    fmStdout = 10,
    fmStderr = 11,
    fmTemp = 12, // a new temporary name, then created as fmCreate; read and written
};

class File : public Stream {
public:
    static constexpr int32_t kWindow = 1024;

    File();
    explicit File(const char* fileName);
    explicit File(fileMode mode);
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    Class* iam() override;
    int free() override;
    int32_t size() override;
    int32_t read(void* buffer, int32_t n) override;
    int32_t write(const void* buffer, int32_t n) override;
    int getch() override;
    int putch(int c) override;
    void ungetch(int c) override;
    // Bounded by the file size; positions below 0 are taken as 0.
    int32_t at(int32_t position) override;
    int32_t at() override;
    int eof() override;
    int empty() override;
    Stream* breakAt(int32_t position) override; // null: a file is not split
    using Stream::breakAt;
    int truncAt(int32_t position) override;
    int truncAt() override;

    // The operation File adds.
    virtual void close();

    int open(fileMode mode, const char* fileName);
    // 1 when the handle is valid afterwards.
    int open(fileMode mode);
    int16_t openIt(int access);
    // Takes a handle opened elsewhere as the file's own, used as `mode`
    // says (closed with the file). 1 when the handle is valid.
    int attach(int16_t opened, fileMode mode);
    int flush();
    int fill();
    // The size the OS reports; a file larger than 32-bit positions reach
    // yields 2^31 - 1, the part it can be read and positioned in.
    int32_t actualSize();

    // Parts of the name, held in scratch until the next such call.
    const char* nameOf();
    const char* driveOf();
    const char* directoryOf();
    const char* suffixOf();
    void suffix(const char* text);
    // The environment variable whose directories openIt searches; null: none.
    void environ(const char* text);
    uint32_t modifyTime();
    void cleanFile() { close(); }

    PathString name;
    int16_t handle = -1;
    int32_t osPos = 0;
    int32_t bufStart = 0;
    int32_t fileSize = -1;
    String* searchPath = nullptr;
    String scratch;

private:
    void prepare();
};
DECLARE_CLASS(File);

// The type of an output file: a File that adds nothing.
class ExtFile : public File {
public:
    ExtFile();
    explicit ExtFile(const char* name);
    Class* iam() override;
};
DECLARE_CLASS(ExtFile);
