#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "foundation/error.h"

namespace {

// Makes a reporter with another program name for one test, then restores the
// program's own (and its message texts).
struct TrapScope {
    ErrorTrap* saved = errTrap;
    explicit TrapScope(const char* name) { errTrap = new ErrorTrap(name); }
    ~TrapScope() {
        delete errTrap;
        errTrap = new ErrorTrap(saved && saved->name ? saved->name : "dehamper");
        delete saved;
    }
};

TEST(ErrorTrapTest, ProgramNameReplacesPlaceholder) {
    {
        TrapScope scope("X");
        EXPECT_EQ(std::string(errMsgs[etMemory]),
                  "\nInsufficient memory to complete Dehamper operation.\nX could not continue.");
    }
    {
        TrapScope scope("");
        EXPECT_EQ(std::string(errMsgs[etMemory]),
                  "\nInsufficient memory to complete Dehamper operation.\n could not continue.");
    }
    {
        // A name holding the placeholder itself is inserted once, not searched again.
        TrapScope scope("Hamprex-Hamprex");
        EXPECT_EQ(std::string(errMsgs[etNotFound]),
                  "\nFile \"%s\" cannot be found. Hamprex-Hamprex could not continue.");
        EXPECT_EQ(std::string(errMsgs[etInternal]),
                  "\nAn internal error occurred in Hamprex-Hamprex, (%s)\nin file %s, line %d. "
                  "Hamprex-Hamprex could not continue.");
    }
}

TEST(ErrorTrapTest, NoNameKeepsPlaceholder) {
    TrapScope scope(nullptr);
    EXPECT_EQ(errTrap->name, nullptr);
    EXPECT_NE(std::string(errMsgs[etCreate]).find("Hamprex could not continue"), std::string::npos);
}

void inChild(void (*fn)()) {
    dup2(2, 1);
    fn();
}

TEST(ErrorTrapDeathTest, FormsPrintTheirMessagesAndExitWithOne) {
    EXPECT_EXIT(inChild([] { errTrap->Fatal(etMemory, 3); }), ::testing::ExitedWithCode(1),
                "^\nA fatal Error occured!\nA memory allocation error occured\\. - 3\n$");
    EXPECT_EXIT(inChild([] { errTrap->Fatal(etRead, 1, "Decompress 0", 147); }),
                ::testing::ExitedWithCode(1),
                "^\nFatal Error occured in file\\(Decompress 0\\) at line\\(147\\)\n$");
    EXPECT_EXIT(inChild([] { errTrap->Fatal(errMsgs[etCreate], "OUT.TXT", 3, "x", 1); }),
                ::testing::ExitedWithCode(1),
                "^\nUnable to create file OUT.TXT, dehamper could not continue\\.\n$");
    EXPECT_EXIT(inChild([] { errTrap->Fatal(static_cast<ErrorType>(11), 3); }),
                ::testing::ExitedWithCode(1), "An unexpected error has occured!!!");
    EXPECT_EXIT(inChild([] { errTrap->Fatal(etMethod5Code, 3); }), ::testing::ExitedWithCode(1),
                "Method 5 produced bad code value\\.\n$");
    // The program name is text, not format: a name holding conversions is
    // printed as it stands rather than taken for arguments that are not there.
    EXPECT_EXIT(inChild([] {
                    errTrap = new ErrorTrap("x%s%n%d");
                    errTrap->Fatal(errMsgs[etNotFound], "ARC.hmp");
                }),
                ::testing::ExitedWithCode(1),
                "^\nFile \"ARC\\.hmp\" cannot be found\\. x%s%n%d could not continue\\.\n$");
}

} // namespace
