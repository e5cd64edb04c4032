#include "hmp/patterns.h"

#include <fnmatch.h>

namespace {

std::string normalisePattern(std::string p) {
    while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

} // namespace

PatternSet::PatternSet(const std::vector<std::string>& patterns)
    : typed_(patterns), used_(patterns.size(), false) {
    for (const std::string& p : patterns) globs_.push_back(normalisePattern(p));
}

bool PatternSet::matches(const std::string& path) {
    bool any = false;
    for (size_t i = 0; i < globs_.size(); ++i) {
        if (fnmatch(globs_[i].c_str(), path.c_str(), FNM_PATHNAME) == 0) {
            used_[i] = true;
            any = true;
        }
    }
    return any;
}

std::vector<std::string> PatternSet::unmatched() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < typed_.size(); ++i)
        if (!used_[i]) out.push_back(typed_[i]);
    return out;
}
