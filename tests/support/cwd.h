// Runs a test body inside a directory and returns to the former one after.
#pragma once

#include <string>
#include <unistd.h>
#include <vector>

class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) {
        std::vector<char> buffer(4096);
        if (getcwd(buffer.data(), buffer.size())) saved_ = buffer.data();
        ok_ = chdir(dir.c_str()) == 0;
    }
    ~ScopedCwd() {
        if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
        }
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};
