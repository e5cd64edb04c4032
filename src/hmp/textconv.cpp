#include "hmp/textconv.h"

#include <cstring>

#include "hmp/names.h"
#include "platform/hostfs.h"
#include "platform/hostread.h"

bool TextConverter::wanted(const HmpfileHdr& header, const std::string& path) {
    if (!options_.enabled) return false;
    // Asked first, so that a pattern that names a TEXT file counts as used.
    const bool named = !names_.empty() && names_.matches(path);
    return named || std::memcmp(header.fileType, "TEXT", 4) == 0;
}

std::string macTextToUtf8(std::string_view text, bool crlf, bool& pendingCR) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const char* lineEnd = crlf ? "\r\n" : "\n";
    size_t run = 0; // start of the bytes not yet converted
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            pendingCR = false;
            continue;
        }
        out += macRomanToUtf8(text.substr(run, i - run));
        run = i + 1;
        // The LF of a CR LF pair was given its line end with the CR.
        if (c == '\n' && pendingCR) {
            pendingCR = false;
            continue;
        }
        out += lineEnd;
        pendingCR = c == '\r';
    }
    out += macRomanToUtf8(text.substr(run));
    return out;
}

ForkResult TextConverter::decode(HmpArchive& archive, HmpFile* file, int handle) {
    int err = 0;
    const int scratch = hostScratchFile(err);
    ForkResult r;
    if (scratch < 0) {
        r.status = ForkStatus::failed;
        r.message = "no room for a scratch file (" + hostErrorText(err) + ")";
        return r;
    }
    {
        HandleSink sink(scratch);
        r = archive.decodeFork(file, dataFork, sink);
    }
    bool pendingCR = false;
    std::string buffer(64 * 1024, '\0');
    for (uint64_t at = 0;;) {
        const int64_t n = hostReadAt(scratch, at, buffer.data(), buffer.size(), err);
        if (n == 0) break;
        if (n > 0) {
            const std::string text = macTextToUtf8(
                std::string_view(buffer.data(), static_cast<size_t>(n)), options_.crlf, pendingCR);
            err = hostWriteAll(handle, text.data(), text.size());
        }
        if (n < 0 || err) {
            r.status = ForkStatus::failed;
            r.message = "the output could not be written";
            r.writeError = err;
            break;
        }
        at += static_cast<uint64_t>(n);
    }
    hostClose(scratch);
    return r;
}
