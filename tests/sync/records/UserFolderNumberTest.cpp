// Which stored Paths name a numbered user folder.

#include "sync/records/UserFolders.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of path texts through the parser and compares each result with the expected number
// or no value. A path counts only as a positive decimal number without leading zero, sign or
// blank, closed by exactly one backslash; 99999999999 fails because it exceeds an int.
TEST(UserFolderNumberTest, OnlyANumberAndItsBackslash) {
    const struct {
        const char* path;
        std::optional<int> number;
    } cases[] = {
        {"1\\", 1},
        {"3\\", 3},
        {"12\\", 12},
        {"", std::nullopt},
        {"\\", std::nullopt},
        {"0\\", std::nullopt},
        {"03\\", std::nullopt},
        {"abc\\", std::nullopt},
        {"3", std::nullopt},
        {" 3\\", std::nullopt},
        {"3 \\", std::nullopt},
        {"-3\\", std::nullopt},
        {"+3\\", std::nullopt},
        {"3\\\\", std::nullopt},
        {"3/", std::nullopt},
        {"..\\", std::nullopt},
        {"3\\x\\", std::nullopt},
        {"99999999999\\", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserFolderNumber(QString::fromLatin1(c.path)), c.number) << c.path;
}

} // namespace
