#pragma once
// Runs a program that makes a test fixture (ffmpeg, qrencode …): true when
// it exited 0; otherwise the test fails with the command and what it said.
// Header-only, for test programs that link GoogleTest.
#include "foundation/ProcessRunner.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tolvane::testsupport {

inline bool runFixtureTool(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded()) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << " failed: "
                      << (result ? result->standardError.toStdString() : std::string("did not start"));
        return false;
    }
    return true;
}

} // namespace tolvane::testsupport
