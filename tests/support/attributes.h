// Whether a test may use extended attributes where it works.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/run.h"

// Whether the file system under `dir` keeps user attributes; when it does
// not, `why` says so, for the test to skip with.
inline bool userAttributesWork(const std::string& dir, std::string& why) {
    const std::string probe = dir + "/probe";
    writeFileBytes(probe, "");
    int rc = setxattr(probe.c_str(), "user.hmp.probe", "1", 1, 0);
    why =
        rc == 0
            ? ""
            : std::string("the file system of the temporary directory keeps no user attributes: ") +
                  std::strerror(errno);
    unlink(probe.c_str());
    return rc == 0;
}
