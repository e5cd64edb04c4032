// The progress bar of an extraction, drawn on standard error.
//
// It is drawn only when asked for, when standard error is a terminal (a log
// or a pipe gets no carriage-return art) and when the archive is large
// enough that a user would wait for it; the caller decides with
// progressWanted. The line is redrawn only when the shown percentage moves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Below this many expanded bytes an extraction is over before a bar helps.
constexpr uint64_t kProgressThreshold = uint64_t{1} << 20;

bool progressWanted(bool asked, bool stderrIsTerminal, uint64_t totalBytes);

// One frame: a carriage return, the bar, the percentage, the amounts and as
// much of the current path as fits in `columns` (counted in characters).
std::string progressLine(uint64_t done, uint64_t total, const std::string& path, int columns);

class ProgressBar {
public:
    ProgressBar(std::function<void(const std::string&)> write, int columns)
        : write_(std::move(write)), columns_(columns) {}
    void start(uint64_t total);
    void update(uint64_t done, const std::string& path);
    // Clears the line, when anything was drawn.
    void finish();

private:
    std::function<void(const std::string&)> write_;
    int columns_;
    uint64_t total_ = 0;
    int shown_ = -1; // percentage last drawn
};
