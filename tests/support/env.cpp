// Every test program gets the program's error reporter, as the driver makes
// it at start-up, so library code that reports fatal errors can run in-process.
#include <gtest/gtest.h>

#include "foundation/error.h"

namespace {

class ErrorTrapEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!errTrap) errTrap = new ErrorTrap("dehamper");
    }
};

const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new ErrorTrapEnvironment);

} // namespace
