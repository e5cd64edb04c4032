// The progress bar of an extraction, drawn on standard error.
//
// It is drawn only when asked for, when standard error is a terminal (a log
// or a pipe gets no carriage-return art) and when the archive is large
// enough that a user would wait for it; the caller decides with
// progressWanted. The line is redrawn when the shown percentage moves, and
// once a second while the rate and the time left are shown: from
// kRateAfterSeconds on, when a run is long enough for them to mean something.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Below this many expanded bytes an extraction is over before a bar helps.
constexpr uint64_t kProgressThreshold = uint64_t{1} << 20;

bool progressWanted(bool asked, bool stderrIsTerminal, uint64_t totalBytes);

constexpr double kRateAfterSeconds = 3.0;

// One frame: a carriage return, the bar, the percentage, the amounts, the
// rate and time left when `seconds` (since the start) is kRateAfterSeconds or
// more, and as much of the current path as fits in `columns` (counted in
// characters).
std::string progressLine(uint64_t done, uint64_t total, const std::string& path, int columns,
                         double seconds = 0);

class ProgressBar {
public:
    // `clock` gives seconds on any steady scale (the steady clock if empty).
    ProgressBar(std::function<void(const std::string&)> write, int columns,
                std::function<double()> clock = {});
    void start(uint64_t total);
    void update(uint64_t done, const std::string& path);
    // Runs `print` (which writes whole lines to the same terminal) with the
    // bar cleared, then draws it again below what was printed.
    void above(const std::function<void()>& print);
    // Clears the line, when anything was drawn.
    void finish();

private:
    void draw();
    std::function<void(const std::string&)> write_;
    int columns_;
    std::function<double()> clock_;
    uint64_t total_ = 0, done_ = 0;
    std::string path_;
    double started_ = 0, drawnAt_ = 0;
    int shown_ = -1; // percentage last drawn
};
