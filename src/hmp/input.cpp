/*
 * Turns a named file or standard input into an open handle on the archive itself, with any
 * MacBinary or BinHex wrapping removed. open() obtains a handle, copying a pipe into a scratch
 * file first, and unwrap() then looks at the head of the current handle, decodes the data fork
 * into a new scratch file and goes on with that. Once the bytes no longer come from the file the
 * user named, path_ is taken from the open handle, and inUserTerms() puts the user's name back
 * into messages. looksLikeArchive() applies the same content test without unwrapping anything.
 */
#include "hmp/input.h"

#include <algorithm>
#include <cstring>

#include "mac/binhex.h"
#include "mac/macbinread.h"
#include "platform/hostfs.h"
#include "platform/hostread.h"

namespace {

// A wrapper inside a wrapper is common (.bin.hqx); more than this is a loop
// of someone's making.
constexpr int kMaxWrappers = 8;
// How far into a text its BinHex data may begin (mail headers, a notice).
constexpr size_t kBinHexLookahead = 64 * 1024;
constexpr size_t kChunk = 64 * 1024;

// The length test must come first: the second mark fills bytes 10 to 13, so fewer than 14 bytes
// would be read past their end.
bool startsWithArchive(const uint8_t* p, size_t n) {
    return n >= 14 && std::memcmp(p, "HMP!", 4) == 0 && std::memcmp(p + 10, "vOrn", 4) == 0;
}

// Serves both for a scratch file that cannot be made and for one that cannot be written.
std::string scratchError(int error) {
    return "no room for a scratch file (" + hostErrorText(error) + ")";
}

// What the first bytes of a file say it is.
enum class Content { archive, macBinary, binHex, other };
// The tests run from the strictest to the loosest, since BinHex may begin anywhere in the text.
// `size` is the whole file's, not the head's. When an earlier test matches, textStart and marked
// stay as the caller set them, so callers must initialise both.
Content contentOf(const std::string& head, uint64_t size, MacBinaryInfo& mac, size_t& textStart,
                  bool& marked) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(head.data());
    if (startsWithArchive(bytes, head.size())) return Content::archive;
    if (head.size() >= 128 && readMacBinaryHeader(bytes, size, mac)) return Content::macBinary;
    textStart = findBinHexStart(head, &marked);
    return textStart == std::string::npos ? Content::other : Content::binHex;
}

} // namespace

// False also for a file that cannot be opened or read, or is not a regular one. A wrapper is
// enough for true; what it holds is not examined.
bool looksLikeArchive(const std::string& path) {
    int e = 0;
    const int fd = hostOpenRead(path.c_str(), e);
    if (fd < 0) return false;
    const int64_t size = hostRegularSize(fd);
    // A negative size is clamped to 0 before the cast, which would otherwise ask for an enormous
    // string; the read below is then left out.
    std::string head(static_cast<size_t>(std::clamp<int64_t>(size, 0, kBinHexLookahead)), '\0');
    const int64_t got = size < 0 ? -1 : hostReadAt(fd, 0, head.data(), head.size(), e);
    hostClose(fd);
    if (got < 0) return false;
    head.resize(static_cast<size_t>(got));
    MacBinaryInfo mac{};
    size_t textStart = 0;
    bool marked = false;
    // A text that merely has a line like BinHex's must announce itself here.
    const Content c = contentOf(head, static_cast<uint64_t>(size), mac, textStart, marked);
    return c == Content::archive || c == Content::macBinary || (c == Content::binHex && marked);
}

ArchiveInput::~ArchiveInput() {
    if (owned_) hostClose(handle_);
}

std::string ArchiveInput::inUserTerms(std::string message) const {
    if (path_ == name_) return message;
    // The search resumes behind the inserted name, so a shown_ that itself contains path_ is not
    // replaced again without end.
    for (size_t at = message.find(path_); at != std::string::npos;
         at = message.find(path_, at + shown_.size()))
        message.replace(at, path_.size(), shown_);
    return message;
}

// Takes over the handle, so the caller must not close it afterwards. Standard input's handle 0 is
// not owned and stays open when it is replaced.
void ArchiveInput::adopt(int handle) {
    if (owned_) hostClose(handle_);
    handle_ = handle;
    owned_ = true;
}

std::unique_ptr<ArchiveInput> ArchiveInput::open(const std::string& name, std::string& error) {
    std::unique_ptr<ArchiveInput> in(new ArchiveInput());
    in->name_ = name;
    in->shown_ = name == "-" ? "standard input" : name;
    in->path_ = name;
    int e = 0;
    if (name == "-") {
        in->handle_ = 0;
        if (hostRegularSize(0) < 0) {
            // A pipe or a terminal: the library must be able to seek.
            int scratch = hostScratchFile(e);
            if (scratch < 0) {
                error = "standard input: " + scratchError(e);
                return nullptr;
            }
            // Adopted before the copy begins, so that the early returns below close it through the
            // destructor.
            in->adopt(scratch);
            char buffer[kChunk];
            for (;;) {
                int64_t n = hostRead(0, buffer, sizeof buffer, e);
                if (n < 0) {
                    error = "standard input: " + hostErrorText(e);
                    return nullptr;
                }
                if (n == 0) break;
                if ((e = hostWriteAll(scratch, buffer, static_cast<size_t>(n))) != 0) {
                    error = "standard input: " + scratchError(e);
                    return nullptr;
                }
            }
        }
    } else {
        in->handle_ = hostOpenRead(name.c_str(), e);
        // The library tells what is wrong with a file it cannot open.
        if (in->handle_ < 0) return in;
        in->owned_ = true;
        // Nor is there anything to unwrap in what is not a regular file.
        if (hostRegularSize(in->handle_) < 0) return in;
    }
    if (!in->unwrap(error)) return nullptr;
    // Must follow unwrap(), which may have replaced handle_. A named file without wrappers keeps
    // its own name as path_.
    if (in->name_ != "-" && in->wrappers_.empty()) return in;
    in->path_ = hostHandlePath(in->handle_);
    if (in->path_.empty()) {
        error = in->shown_ + ": this system cannot open it again by a path";
        return nullptr;
    }
    return in;
}

// True means that nothing is left to unwrap, not that an archive was found; false comes with
// `error` set.
bool ArchiveInput::unwrap(std::string& error) {
    std::string head;
    for (int depth = 0;; ++depth) {
        const int64_t size = hostRegularSize(handle_);
        if (size < 0) return true;
        int e = 0;
        head.resize(static_cast<size_t>(std::min<int64_t>(size, kBinHexLookahead)));
        const int64_t got = hostReadAt(handle_, 0, head.data(), head.size(), e);
        if (got < 0) {
            error = shown_ + ": " + hostErrorText(e);
            return false;
        }
        head.resize(static_cast<size_t>(got));
        MacBinaryInfo mac{};
        bool marked = false;
        size_t textStart = std::string::npos;
        const Content content =
            contentOf(head, static_cast<uint64_t>(size), mac, textStart, marked);
        if (content == Content::archive || content == Content::other) return true;
        const bool macBinary = content == Content::macBinary;
        // `depth` counts the wrappers already removed. Content that is no wrapper has returned
        // above, so eight layers pass and a ninth is refused.
        if (depth == kMaxWrappers) {
            error = shown_ + ": wrapped more than " + std::to_string(kMaxWrappers) + " times";
            return false;
        }

        int scratch = hostScratchFile(e);
        if (scratch < 0) {
            error = shown_ + ": " + scratchError(e);
            return false;
        }
        std::string buffer(kChunk, '\0');
        if (macBinary) {
            static const char* const kVersions[] = {"", "I", "II", "III"};
            // Copies the data fork alone, in chunks: 150000 bytes go as 65536, 65536 and 18928.
            for (uint64_t done = 0; done < mac.dataLength;) {
                const size_t want =
                    static_cast<size_t>(std::min<uint64_t>(kChunk, mac.dataLength - done));
                int64_t n = hostReadAt(handle_, mac.dataOffset + done, buffer.data(), want, e);
                // A read of 0 bytes leaves no error code, hence its own wording; otherwise `e`
                // holds the error of the read or of the write, whichever failed.
                if (n <= 0 ||
                    (e = hostWriteAll(scratch, buffer.data(), static_cast<size_t>(n))) != 0) {
                    error = shown_ + ": cannot unpack its MacBinary (" +
                            (n == 0 ? std::string("the file is shorter than its header says")
                                    : hostErrorText(e)) +
                            ")";
                    hostClose(scratch);
                    return false;
                }
                done += static_cast<uint64_t>(n);
            }
            wrappers_.push_back(std::string("MacBinary ") + kVersions[mac.version]);
        } else {
            // Kept apart from the decoder's own error, so that a full disk is not reported as
            // damaged BinHex.
            int writeError = 0;
            BinHexDecoder decoder([&](bool rsrc, const uint8_t* p, size_t n) {
                if (rsrc) return true; // checked by its CRC, but not wanted
                writeError = hostWriteAll(scratch, p, n);
                return writeError == 0;
            });
            uint64_t at = textStart;
            for (;;) {
                int64_t n = hostReadAt(handle_, at, buffer.data(), buffer.size(), e);
                if (n < 0) {
                    error = shown_ + ": " + hostErrorText(e);
                    hostClose(scratch);
                    return false;
                }
                if (n == 0) break;
                at += static_cast<uint64_t>(n);
                // Stops as soon as the decoder is done, so text after the BinHex data is not read
                // on.
                if (decoder.feed(buffer.data(), static_cast<size_t>(n)) ==
                        BinHexDecoder::State::failed ||
                    decoder.state() == BinHexDecoder::State::done)
                    break;
            }
            if (decoder.finish() != BinHexDecoder::State::done) {
                hostClose(scratch);
                // Something that only looked like BinHex for a line is the
                // library's to judge.
                if (!marked && decoder.name().empty()) return true;
                error = shown_ + ": " + (writeError ? scratchError(writeError) : decoder.error());
                return false;
            }
            wrappers_.push_back("BinHex 4.0");
        }
        // Only a complete layer gets here; the failures above close the scratch file themselves.
        // The previous handle is closed if owned, and the next round examines the new content.
        adopt(scratch);
    }
}
