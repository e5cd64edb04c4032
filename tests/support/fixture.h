// What the end-to-end tests share: archives from the writer saved to a
// directory, the built hmp run with closed input, the DOS form in which the
// programs print POSIX paths, and the small conversions between the writer's
// bytes and strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hmparchive.h"
#include "support/run.h"

// "C:" and the path with '/' turned into '\', letters kept as they are: the
// DOS text that names a POSIX path.
inline std::string dosForm(const std::string& posix) {
    std::string s = "C:" + posix;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The same, upper-cased: the form dehamper prints its output paths in.
inline std::string upperDosForm(const std::string& posix) {
    std::string s = dosForm(posix);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
