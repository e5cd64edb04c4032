/*
 * Sends the program's text to standard output, reads keys and words from standard input, and ends
 * the process. Formatted printing funnels into conWrite, which masks control bytes and then either
 * appends to the captured string or writes to stdout and notes the last byte. Writes and flushes
 * keep the first output error in shared state, and programExit turns it into a message and a
 * nonzero code. Both input functions flush first, so a prompt is visible before the read blocks.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

bool gWroteSomething = false;
char gLastByte = 0;
std::vector<void (*)()> gExitFns;
bool gEmbedded = false;
std::string gCaptured;
int gOutputError = 0; // the first failure to write standard output

} // namespace

void conWrite(const char* bytes, size_t count) {
    if (count == 0) return;
    // Archived names reach the console as they are; their control bytes
    // (an ESC starting a terminal command, say) are shown as '?', while the
    // line ends and tabs of the program's own texts pass.
    std::string shown;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            // The copy is made at the first byte that needs masking, so ordinary text is written
            // straight from the caller's buffer. An empty `shown` means no copy yet, and one byte
            // replaces one byte, so `count` stays right.
            if (shown.empty()) shown.assign(bytes, count);
            shown[i] = '?';
        }
    }
    if (!shown.empty()) bytes = shown.data();
    if (gEmbedded) {
        gCaptured.append(bytes, count);
        return;
    }
    if (std::fwrite(bytes, 1, count, stdout) != count && !gOutputError) gOutputError = errno;
    gWroteSomething = true;
    gLastByte = bytes[count - 1];
}

int conVPrintf(const char* fmt, va_list ap) {
    char small[512];
    va_list copy;
    // The first vsnprintf uses up its argument list, so it gets the copy and `ap` stays fresh for
    // the second pass.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return n;
    // `n` leaves out the terminating NUL: 511 characters still fit in `small`, while 512 go to the
    // heap string.
    if (static_cast<size_t>(n) < sizeof small) {
        conWrite(small, static_cast<size_t>(n));
        return n;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    conWrite(big.data(), static_cast<size_t>(n));
    return n;
}

int conPrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = conVPrintf(fmt, ap);
    va_end(ap);
    return n;
}

void conFlush() {
    if (std::fflush(stdout) != 0 && !gOutputError) gOutputError = errno;
}

int conGetKey() {
    conFlush();
    unsigned char c = 0;
    if (isatty(STDIN_FILENO)) {
        termios saved{};
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios raw = saved;
            // Without canonical mode, read returns on a single byte instead of waiting for Enter.
            // The saved settings are put back before the function returns, even at end of input.
            raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
            raw.c_lflag |= ECHO;
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            ssize_t n;
            do {
                n = read(STDIN_FILENO, &c, 1);
            } while (n < 0 && errno == EINTR);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            return n == 1 ? c : -1;
        }
    }
    // Pipes and files come here, as does a terminal whose settings cannot be read.
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

bool conGetWord(std::string& word) {
    conFlush();
    word.clear();
    for (;;) {
        unsigned char c;
        ssize_t n;
        do {
            n = read(STDIN_FILENO, &c, 1);
        } while (n < 0 && errno == EINTR);
        // End of input or a read error also ends a word, so text without trailing white space
        // still counts.
        if (n != 1) return !word.empty();
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (space) {
            if (word.empty()) continue;
            return true;
        }
        word.push_back(static_cast<char>(c));
    }
}

void conAtExit(void (*fn)()) { gExitFns.push_back(fn); }

void programExit(int code) {
    while (!gExitFns.empty()) {
        void (*fn)() = gExitFns.back();
        // Each function leaves the list before it runs, so one that calls programExit itself is
        // not run a second time.
        gExitFns.pop_back();
        fn();
    }
    if (gEmbedded) throw ProgramExit{code};
    if (gWroteSomething && gLastByte != '\n') conWrite("\n", 1);
    // What was printed must have reached its destination: a full disk or a
    // failing device behind standard output ends the run as a failure.
    if (std::fflush(stdout) != 0 && !gOutputError) gOutputError = errno;
    // Catches a stream error for which no errno was recorded; EIO then serves as the reason shown.
    if (std::ferror(stdout) && !gOutputError) gOutputError = EIO;
    // A program that closed standard output itself has had its say.
    if (close(STDOUT_FILENO) != 0 && errno != EBADF && !gOutputError) gOutputError = errno;
    const int error = gOutputError;
    if (error) {
        std::fprintf(stderr, "Dehamper could not write to standard output: %s\n",
                     std::strerror(error));
        if (code == 0) code = 1;
    }
    std::exit(code);
}

void conSetEmbedded(bool embedded) { gEmbedded = embedded; }
bool conEmbedded() { return gEmbedded; }

std::string conTakeCaptured() {
    std::string out;
    out.swap(gCaptured);
    return out;
}
