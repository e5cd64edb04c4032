#include "hmp/progress.h"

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

std::string progressLine(uint64_t done, uint64_t total, const std::string& path, int columns) {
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
    // The carriage return takes no column; one column stays free so that the
    // terminal does not wrap.
    const int used = static_cast<int>(line.size()) - 1;
    line += tailColumns(path, columns - 1 - used);
    line += "\x1b[K";
    return line;
}

void ProgressBar::start(uint64_t total) {
    total_ = total;
    shown_ = -1;
}

void ProgressBar::update(uint64_t done, const std::string& path) {
    const int percent = percentOf(done, total_);
    if (percent == shown_) return;
    shown_ = percent;
    write_(progressLine(done, total_, path, columns_));
}

void ProgressBar::finish() {
    if (shown_ >= 0) write_("\r\x1b[K");
    shown_ = -1;
}
