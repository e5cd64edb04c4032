// A small facade over the archive library for front ends other than the DOS
// program: open an archive, walk its entries, decode a fork into a sink.
//
// Contract:
// - The library reports fatal problems by printing and ending the program.
//   Every call here runs it in the console's embedded mode, so such an end
//   becomes a result: open() yields null with the library's message made one
//   line, and decodeFork() yields ForkStatus::failed with the message; the
//   caller goes on with the next fork.
// - One archive is open at a time (the library keeps the archive offset and
//   header in process-wide globals).
// - Untrusted: everything in the archive. Names are given both as stored (Mac
//   Roman) and as safe UTF-8 path components (hmp/names.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/hmpfile.h"
#include "decompress/hmpdec.h"

class HmpFile;
class HmpFolder;

// Where decoded bytes go: an open handle, from its current position on. The
// handle stays the caller's; the sink only lends it to the decoders in the
// form they write through. The library's handles are 16-bit: a descriptor
// beyond that range is refused (usable() false, and every decode into the
// sink fails), never cut to another descriptor.
class HandleSink {
public:
    explicit HandleSink(int handle);
    ~HandleSink();
    HandleSink(const HandleSink&) = delete;
    HandleSink& operator=(const HandleSink&) = delete;
    ExtFile* file() { return &file_; }
    bool usable() const { return file_.handle >= 0; }

private:
    ExtFile file_;
};

enum class ForkStatus {
    sound,       // decoded, length and CRC as the header says (or empty)
    crcMismatch, // decoded, but the CRC differs
    damaged,     // the decoder refused the stream, or its length is wrong
    unsupported, // no decoder for the method code
    encrypted,   // encrypted or optimised: the library does not decode it
    failed,      // the library stopped (a truncated archive, a failed write)
};
const char* forkStatusText(ForkStatus status);

struct ForkResult {
    ForkStatus status = ForkStatus::sound;
    uint16_t crc = 0;         // computed
    uint16_t expected = 0;    // from the header
    int64_t length = 0;       // bytes decoded
    std::string message;      // for failed: the library's words, on one line
    int writeError = 0;       // for failed: the errno of a write that failed, if known
    bool interrupted = false; // for failed: stopped by decodeStopRequested
};

// One step of a walk over the catalogue.
struct EntryRef {
    HmpFile* item;
    bool folder;
    int depth; // 0 for the archive's top level
    // Safe UTF-8 components from the top level down to this entry.
    const std::vector<std::string>& path;
    std::string joinedPath() const; // the components joined with "/"
};
enum class WalkEvent { file, enterFolder, leaveFolder };

class HmpArchive {
public:
    ~HmpArchive();
    HmpArchive(const HmpArchive&) = delete;
    HmpArchive& operator=(const HmpArchive&) = delete;

    // Opens the archive at `path` (a path of this system) and reads its
    // catalogue (hmp/catalogue.h: damage is skipped and told in problems()).
    // Null when no archive can be read at all, with one line of explanation
    // in `error`.
    static std::unique_ptr<HmpArchive> open(const std::string& path, std::string& error);

    // The catalogue's root, or null for an archive without entries.
    HmpFolder* root() const;

    // What was found wrong with the archive while its catalogue was read (a
    // damaged entry header skipped, the archive cut short), one line each;
    // the entries that could be read are in the catalogue all the same.
    const std::vector<std::string>& problems() const { return problems_; }

    // Depth first, in catalogue order. For a folder the visitor is called
    // with enterFolder (answer false to skip what it holds) and, when it was
    // entered, with leaveFolder after its entries. Nesting costs heap, not
    // stack. The visitor's answer is ignored for the other events.
    void walk(const std::function<bool(const EntryRef&, WalkEvent)>& visit) const;

    // Decodes one fork of a file into the sink. Whatever fails, the sink then
    // holds exactly the bytes decoded, at most the fork's recorded length
    // (nothing, when the output itself failed).
    ForkResult decodeFork(HmpFile* file, forkType fork, HandleSink& sink);

private:
    HmpArchive() = default;
    HamperFile* archive_ = nullptr;
    std::vector<std::string> problems_;
    int64_t fileSize_ = -1; // of the archive's file, -1 when unknown
};

// The library's console text as one line: line ends and runs of blanks
// become single blanks, and the ends are trimmed.
std::string oneLine(const std::string& text);
