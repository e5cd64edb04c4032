#include "hmp/progress.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

std::string amount(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

int percentOf(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) return 100;
    return static_cast<int>(done * 100 / total);
}

// The last `width` characters of a UTF-8 text, with "..." in front when cut.
std::string tailColumns(const std::string& text, int width) {
    if (width <= 0) return "";
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (static_cast<int>(starts.size()) <= width) return text;
    if (width <= 3) return std::string(static_cast<size_t>(width), '.');
    return "..." + text.substr(starts[starts.size() - static_cast<size_t>(width - 3)]);
}

} // namespace

bool progressWanted(bool asked, bool stderrIsTerminal, uint64_t totalBytes) {
    return asked && stderrIsTerminal && totalBytes >= kProgressThreshold;
}

// "12.5 MiB/s, 1:05 left  ": the rate so far, and the rest at that rate.
std::string rateText(uint64_t done, uint64_t total, double seconds) {
    if (seconds < kRateAfterSeconds) return "";
    const double rate = static_cast<double>(done) / seconds;
    char text[64];
    if (rate <= 0) {
        std::snprintf(text, sizeof text, "0.0 MiB/s  ");
        return text;
    }
    const uint64_t left =
        static_cast<uint64_t>(static_cast<double>(total > done ? total - done : 0) / rate + 0.5);
    if (left >= 3600)
        std::snprintf(text, sizeof text, "%.1f MiB/s, %llu:%02llu:%02llu left  ",
                      rate / (1024.0 * 1024.0), static_cast<unsigned long long>(left / 3600),
                      static_cast<unsigned long long>(left / 60 % 60),
                      static_cast<unsigned long long>(left % 60));
    else
        std::snprintf(text, sizeof text, "%.1f MiB/s, %llu:%02llu left  ", rate / (1024.0 * 1024.0),
                      static_cast<unsigned long long>(left / 60),
                      static_cast<unsigned long long>(left % 60));
    return text;
}

std::string progressLine(uint64_t done, uint64_t total, const std::string& path, int columns,
                         double seconds) {
    constexpr int kBarWidth = 30;
    const int percent = percentOf(done, total);
    const int filled = percent * kBarWidth / 100;
    std::string line = "\r[";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarWidth - filled), '-');
    char tail[96];
    std::snprintf(tail, sizeof tail, "] %3d%%  %s of %s  ", percent, amount(done).c_str(),
                  amount(total).c_str());
    line += tail;
    line += rateText(done, total, seconds);
    // The carriage return takes no column; one column stays free so that the
    // terminal does not wrap.
    const int used = static_cast<int>(line.size()) - 1;
    line += tailColumns(path, columns - 1 - used);
    line += "\x1b[K";
    return line;
}

ProgressBar::ProgressBar(std::function<void(const std::string&)> write, int columns,
                         std::function<double()> clock)
    : write_(std::move(write)), columns_(columns), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
}

void ProgressBar::start(uint64_t total) {
    total_ = total;
    done_ = 0;
    shown_ = -1;
    started_ = clock_();
}

void ProgressBar::draw() {
    const double now = clock_();
    shown_ = percentOf(done_, total_);
    drawnAt_ = now;
    write_(progressLine(done_, total_, path_, columns_, now - started_));
}

void ProgressBar::update(uint64_t done, const std::string& path) {
    done_ = done;
    path_ = path;
    if (percentOf(done, total_) != shown_) return draw();
    // The rate and the time left change while the percentage stands still.
    const double now = clock_();
    if (now - started_ >= kRateAfterSeconds && now - drawnAt_ >= 1.0) draw();
}

void ProgressBar::above(const std::function<void()>& print) {
    const bool drawn = shown_ >= 0;
    if (drawn) write_("\r\x1b[K");
    print();
    if (drawn) draw();
}

void ProgressBar::finish() {
    if (shown_ >= 0) write_("\r\x1b[K");
    shown_ = -1;
}
