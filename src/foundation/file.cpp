/*
 * Moves bytes between callers and an OS file through one buffer that slides along the file. The
 * read and write loops let Stream work inside the buffer; at its edge they flush, advance bufStart
 * by count and, where file bytes are needed, fill again. The dirty flag marks bytes the file does
 * not have yet, and osPos tracks the handle so that flush and fill seek only when it stands
 * elsewhere. Every open or attach passes through prepare, which closes the previous file and
 * resets this state. Truncating either cuts the file in place or rebuilds it through a temporary
 * one.
 */
#include "foundation/file.h"

#include <climits>
#include <cstring>

#include "platform/dosio.h"

DEFINE_CLASS(File, Stream)
DEFINE_CLASS(ExtFile, File)

ExtFile::ExtFile() = default;
ExtFile::ExtFile(const char* name) : File(name) {}

namespace {

// These bits decide whether read and write do anything: a mode not listed gets 0, and both then
// return 0.
uint16_t accessBits(int mode) {
    switch (mode) {
    case fmCreate:
        return Stream::writeAccess;
    case fmRead:
        return Stream::readAccess;
    case fmWrite:
        return Stream::writeAccess;
    case fmReadWrite:
        return Stream::readAccess | Stream::writeAccess;
    case fmStdin:
        return Stream::readAccess;
    case fmStdout:
    case fmStderr:
        return Stream::writeAccess;
    case fmTemp:
        return Stream::readAccess | Stream::writeAccess;
    default:
        return 0;
    }
}

constexpr uint16_t kAccess = Stream::readAccess | Stream::writeAccess;

} // namespace

File::File() {
    flags = 0;
    expandTo(kWindow);
}

File::File(const char* fileName) : File() { name.puts(fileName); }

File::File(fileMode mode) : File() {
    // The DOS device names mean nothing here; opening them by name fails
    // unless the system has such devices.
    if (mode == fmPrinter) {
        open(fmWrite, "/dev/printer");
    } else if (mode == fmAux) {
        open(fmReadWrite, "/dev/aux");
    } else {
        open(mode);
    }
}

File::~File() {
    // Closing writes out pending bytes while the buffer still exists. In a destructor the virtual
    // call resolves to File::close, so an override in a derived class is not reached from here.
    close();
    delete searchPath;
    searchPath = nullptr;
}

int File::free() {
    delete this;
    return 1;
}

int File::open(fileMode mode, const char* fileName) {
    name.puts(fileName);
    return open(mode);
}

// Brings the object to the state of a file just opened at offset 0. A size of -1 means not yet
// known; size() asks for it on demand. A file still open is closed first, which flushes its
// window.
void File::prepare() {
    if (handle >= 0) close();
    fileSize = -1;
    osPos = 0;
    bufStart = 0;
    flags &= static_cast<uint16_t>(~expandable);
    if (capacity != kWindow || !data) expandTo(kWindow);
    Stream::reset();
}

int File::attach(int16_t opened, fileMode mode) {
    prepare();
    // The handle must stand at offset 0: prepare has set osPos to 0, and flush and fill skip the
    // seek when osPos equals bufStart. A handle standing at 100 would be read from there while
    // at() reports 0.
    handle = opened < 0 ? -1 : opened;
    flags = static_cast<uint16_t>((flags & ~kAccess & ~dirty) | accessBits(mode));
    return handle >= 0 ? 1 : 0;
}

int File::open(fileMode mode) {
    prepare();
    switch (mode) {
    case fmCreate:
        handle = dosCreate(name.gets());
        break;
    case fmRead:
        handle = openIt(0);
        break;
    case fmWrite:
        handle = openIt(1);
        break;
    case fmReadWrite:
        handle = openIt(2);
        break;
    case fmStdin:
        handle = 0;
        break;
    case fmStdout:
        handle = 1;
        break;
    case fmStderr:
        handle = 2;
        break;
    case fmTemp:
        // Never truncate a file that happens to carry the temporary name.
        handle = -1;
        // Each try takes a new name and creates it only if no such file exists. If a hundred names
        // in a row are taken, the handle stays -1 and open returns 0.
        for (int tries = 0; tries < 100; ++tries) {
            name.tempFile();
            if (!name.exists()) {
                handle = dosCreate(name.gets());
                break;
            }
        }
        break;
    default:
        handle = -1;
        break;
    }
    flags = static_cast<uint16_t>((flags & ~kAccess & ~dirty) | accessBits(mode));
    return handle >= 0 ? 1 : 0;
}

int16_t File::openIt(int access) {
    int16_t h = dosOpen(name.gets(), access);
    // The search runs only after the plain name has failed, and the second attempt uses the name
    // as find left it.
    if (h < 0 && searchPath && name.find(searchPath->gets(), 0)) h = dosOpen(name.gets(), access);
    return h;
}

void File::close() {
    // Makes a repeated close harmless, as when the destructor follows an explicit close.
    if (handle == -1) return;
    flush();
    if (handle > 2) dosClose(handle);
    handle = -1;
}

int File::flush() {
    if (!(flags & dirty) || count == 0 || !data || handle < 0) return 1;
    // After fill has read 1024 bytes at offset 0, osPos is 1024 while bufStart is 0, so a changed
    // window needs a seek back before it is written. In purely sequential writing the two agree
    // and no seek is made.
    if (osPos != bufStart) {
        int32_t landed = dosSeek(handle, bufStart, 0);
        if (landed != bufStart) return 0;
        osPos = landed;
    }
    int32_t written = dosWrite(handle, data, static_cast<uint32_t>(count));
    if (written < 0) return 0;
    osPos += written;
    if (fileSize < osPos) fileSize = osPos;
    flags &= static_cast<uint16_t>(~dirty);
    return 1;
}

// Loads the window from bufStart, which the caller must have set; pos is left alone. At the end of
// the file it succeeds with count 0. Without a buffer or handle it also returns 1 and changes
// nothing.
int File::fill() {
    if (!data || handle < 0) return 1;
    // Refilling over bytes that could not be written out would lose them.
    if (!flush()) return 0;
    if (bufStart != osPos) {
        int32_t landed = dosSeek(handle, bufStart, 0);
        if (landed != bufStart) return 0;
        osPos = landed;
    }
    int32_t got = dosRead(handle, data, static_cast<uint32_t>(capacity));
    if (got < 0) return 0;
    flags &= static_cast<uint16_t>(~dirty);
    // The handle now stands just past the window, where the next sequential fill begins, so that
    // one needs no seek.
    osPos += got;
    count = got;
    return 1;
}

int32_t File::read(void* buffer, int32_t n) {
    if (!(flags & readAccess) || n <= 0 || !buffer) return 0;
    char* out = static_cast<char*>(buffer);
    int32_t delivered = 0;
    while (delivered < n) {
        // Reading 1500 bytes from the start of a 3000-byte file delivers 1024 from the first
        // window, moves bufStart to 1024, fills again and delivers 476, which leaves at() at 1500.
        // The flush must come before count is cleared, since it writes count bytes.
        if (pos >= count) {
            if (!flush()) return delivered ? delivered : -1;
            bufStart += count;
            count = 0;
            pos = 0;
            if (!fill()) return delivered ? delivered : -1;
        }
        int32_t got = Stream::read(out + delivered, n - delivered);
        if (got == 0) break;
        delivered += got;
    }
    return delivered;
}

int32_t File::write(const void* buffer, int32_t n) {
    if (!(flags & writeAccess) || n <= 0 || !buffer) return 0;
    // The size must be known before the window grows it, or a file opened for
    // reading and writing would seem to end at its first written window.
    if (fileSize < 0) size();
    const char* in = static_cast<const char*>(buffer);
    int32_t taken = 0;
    while (taken < n) {
        // The full window is written out before it moves on. A failure here leaves the window and
        // its dirty flag as they were, so the bytes are not lost.
        if (pos >= capacity) {
            if (!flush()) return taken ? taken : -1;
            bufStart += count;
            count = 0;
            pos = 0;
        }
        // Keep the file's bytes beyond those written in the window.
        if ((flags & kAccess) == kAccess && pos == 0 && count == 0 && !fill())
            return taken ? taken : -1;
        // Writing 10 bytes at the start of a 5000-byte file opened for reading and writing first
        // loads 1024 bytes and then overwrites 10 of them. With write access alone nothing is
        // loaded and the window holds just what was written.
        int32_t put = Stream::write(in + taken, n - taken);
        if (put <= 0) break;
        flags |= dirty;
        taken += put;
    }
    if (fileSize < 0 || bufStart + count > fileSize) fileSize = bufStart + count;
    return taken;
}

int File::getch() {
    // The cast keeps byte 255 apart from the -1 that reports the end or a failure.
    if (pos < count) return static_cast<unsigned char>(data[pos++]);
    unsigned char b;
    return read(&b, 1) == 1 ? b : -1;
}

int File::putch(int c) {
    char b = static_cast<char>(c);
    return write(&b, 1) == 1 ? 1 : 0;
}

void File::ungetch(int c) {
    // Nothing before the window can be reached, so at pos 0 the call does nothing. After a
    // successful getch pos is at least 1, which leaves room to put one character back.
    if (pos > 0) Stream::ungetch(c);
}

int32_t File::at(int32_t position) {
    if (position < 0) position = 0;
    if (fileSize < 0) size();
    if (fileSize >= 0 && position > fileSize) position = fileSize;
    // With bufStart 1024 and count 500, position 1100 only sets pos to 76. Position 1524 is
    // already outside and takes the seek below. Without a handle the position is bounded to the
    // bytes in the buffer.
    if ((position >= bufStart && position < bufStart + count) || handle < 0) {
        int32_t inWindow = position - bufStart;
        pos = inWindow < 0 ? 0 : (inWindow > count ? count : inWindow);
        return bufStart + pos;
    }
    // Keep the window when its bytes cannot be written out.
    if (!flush()) return -1;
    // An empty window makes the next read fill from the new bufStart.
    count = 0;
    pos = 0;
    int32_t landed = dosSeek(handle, position, 0);
    if (landed < 0) return -1;
    osPos = landed;
    bufStart = landed;
    return position;
}

int32_t File::at() { return bufStart + pos; }

int32_t File::size() {
    if (fileSize >= 0) return fileSize;
    if (handle < 0) return count;
    // Pending bytes may lie past the file's present end, so they go out before the OS is asked for
    // the length.
    flush();
    fileSize = actualSize();
    return fileSize;
}

int32_t File::actualSize() {
    if (handle < 0) return -1;
    // This moves the handle to the end of the file; recording that in osPos makes the next flush
    // or fill seek back to its window.
    int32_t end = dosSeek(handle, 0, 2);
    if (end >= 0) osPos = end;
    // Of a file larger than positions reach, the part they reach.
    else if (dosFileSize(handle) > INT32_MAX)
        end = INT32_MAX;
    return end;
}

int File::eof() { return size() == at() ? 1 : 0; }
int File::empty() { return size() == 0 ? 1 : 0; }

Stream* File::breakAt(int32_t) { return nullptr; }

int File::truncAt(int32_t position) {
    if (handle < 0) return 0;
    if (position < 0) position = 0;
    int32_t current = size();
    if (position > current) position = current;
    int32_t osLength = actualSize();
    if (osLength < 0) return 0;
    // When the file ends inside or at the end of the window, it can be cut in place. With bufStart
    // 2048 and count 500, cutting at 2100 leaves count 52, and cutting at 1000 empties the window
    // and drops its pending bytes, which lie past the new end. Pending bytes before the cut stay
    // dirty for a later flush.
    if (osLength <= bufStart + count) {
        if (position < bufStart) {
            // The window lies wholly past the new end: start it afresh there.
            count = 0;
            pos = 0;
            bufStart = position;
        } else {
            count = position - bufStart;
            if (pos > count) pos = count;
        }
        if (dosTruncate(handle, position) != 0) return 0;
        fileSize = position;
        return 1;
    }

    // The file reaches beyond the window: copy its first bytes to a new file
    // and put that in its place.
    uint16_t access = flags & kAccess;
    // Taken now because open(fmRead) below replaces the access bits. A file made with fmCreate
    // comes back as fmWrite, since creating it again would empty it.
    fileMode reopenMode =
        access == kAccess ? fmReadWrite : (access == readAccess ? fmRead : fmWrite);
    close();
    File temp;
    // The first open finds a free name; the second creates that name again with write access
    // alone, so that temp.write does not try to fill its window from the file.
    if (!temp.open(fmTemp) || !temp.open(fmCreate)) {
        open(reopenMode);
        return 0;
    }
    bool copied = open(fmRead) == 1;
    char piece[kWindow];
    for (int32_t left = position; copied && left > 0;) {
        int32_t want = left < kWindow ? left : kWindow;
        int32_t got = read(piece, want);
        if (got <= 0 || temp.write(piece, got) != got) copied = false;
        left -= got > 0 ? got : 0;
    }
    // Closing flushes the last partial window of the copy, so this must come before the name is
    // moved. Up to that move, the file being cut is only read.
    temp.close();
    close();
    if (!copied || !temp.name.move(name)) {
        dosUnlink(temp.name.gets());
        open(reopenMode);
        return 0;
    }
    if (!open(reopenMode)) return 0;
    // Reopening started at offset 0; the position is set to the new end.
    at(position);
    return 1;
}

int File::truncAt() { return truncAt(at()); }

// Each name part lands in scratch, valid until the next such call.
static const char* namePart(File& f, int (PathString::*part)(String&)) {
    f.scratch.reset();
    (f.name.*part)(f.scratch);
    return f.scratch.gets();
}

const char* File::nameOf() { return namePart(*this, &PathString::nameOf); }
const char* File::driveOf() { return namePart(*this, &PathString::driveOf); }
const char* File::directoryOf() { return namePart(*this, &PathString::directoryOf); }
const char* File::suffixOf() { return namePart(*this, &PathString::suffixOf); }

void File::suffix(const char* text) { name.suffix(text); }

void File::environ(const char* text) {
    delete searchPath;
    // The File owns this String and deletes it here or in the destructor. If the allocation fails,
    // openIt simply does no search.
    searchPath = text ? new (std::nothrow) String(text) : nullptr;
}

uint32_t File::modifyTime() { return name.modifyTime(); }
