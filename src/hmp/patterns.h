// The shell patterns of hmp's command line, matched against the safe UTF-8
// paths of entries ("*" does not cross "/"; a leading "./" and trailing
// slashes are dropped, since they name the same entries). Each pattern
// remembers whether it matched anything, for the report of those that did
// not.
#pragma once

#include <string>
#include <vector>

class PatternSet {
public:
    PatternSet() = default;
    explicit PatternSet(const std::vector<std::string>& patterns);
    bool empty() const { return globs_.empty(); }
    // Whether any pattern matches; every one that does is marked as used.
    bool matches(const std::string& path);
    // The patterns as typed that never matched, in the order given.
    std::vector<std::string> unmatched() const;

private:
    std::vector<std::string> typed_, globs_;
    std::vector<bool> used_;
};
