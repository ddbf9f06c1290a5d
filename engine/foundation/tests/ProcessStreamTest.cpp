// A child's standard output handed over piece by piece, for output larger
// than anyone should hold (decoded sound).

#include "foundation/ProcessRunner.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(ProcessStream, OutputGoesToTheHandlerInOrderAndIsNotKept)
{
    const auto head = ProcessRunner::findOnPath(QStringLiteral("head"));
    if (!head)
        GTEST_SKIP() << "head is needed";
    ProcessRequest request;
    request.program = *head;
    request.arguments = {QStringLiteral("-c"), QStringLiteral("3000000"), QStringLiteral("/dev/zero")};
    request.timeout = std::chrono::seconds(20);
    request.outputLimit = 1024; // what would be kept, were it kept
    qint64 handed = 0;
    int pieces = 0;
    bool allZero = true;
    request.onStandardOutput = [&](const char* data, qint64 size) {
        handed += size;
        ++pieces;
        for (qint64 i = 0; i < size; ++i)
            allZero = allZero && data[i] == 0;
    };
    const auto result = ProcessRunner::run(request);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded());
    EXPECT_EQ(handed, 3000000);
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(allZero);
    EXPECT_TRUE(result->standardOutput.isEmpty());
}
