#pragma once

#include "foundation/ProcessRunner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace papertest {

// Every test binary reads local times in one fixed zone, so the golden
// papers do not depend on the machine running them.
inline void useZone(const char* zone = "UTC")
{
    qputenv("TZ", zone);
    ::tzset();
}

inline QString dataPath(const QString& name)
{
    return QStringLiteral(TOLVANE_TEST_DATA) + QStringLiteral("/") + name;
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Golden comparison; TOLVANE_UPDATE_GOLDEN=1 rewrites the golden file.
inline void expectGolden(const QString& name, const QString& text)
{
    const QString path = dataPath(name);
    if (qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDEN"))
        writeBytes(path, text.toUtf8());
    const QByteArray expected = readBytes(path);
    EXPECT_EQ(expected.toStdString(), text.toUtf8().toStdString()) << "golden " << name.toStdString();
}

// xmllint's verdict on a file against a schema; empty when it is valid.
inline QString schemaProblems(const QString& file, const QString& schema)
{
    tolvane::ProcessRequest request;
    request.program = QStringLiteral("xmllint");
    request.arguments = {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"), schema, file};
    request.timeout = std::chrono::seconds(60);
    const auto result = tolvane::ProcessRunner::run(request);
    if (!result)
        return QStringLiteral("xmllint could not start: ") + result.error().message;
    if (result->succeeded())
        return {};
    return QString::fromUtf8(result->standardError + result->standardOutput);
}

inline QString ascSchema()
{
    return dataPath(QStringLiteral("ascmhl/ASCMHL.xsd"));
}

inline QString chainSchema()
{
    return dataPath(QStringLiteral("ascmhl/ASCMHLDirectory.xsd"));
}

// The outside ASC MHL reader in data/ascmhl-check.py, run by the
// distribution's own Python, where its pathspec package lives (a Python of
// the user's own on PATH may lack it). Its answer: the report it printed and
// whether it found the folder clean.
struct OutsideCheck {
    bool clean = false;
    QString report;
};

inline OutsideCheck outsideAscCheck(const QStringList& arguments, const QByteArray& input = {})
{
    tolvane::ProcessRequest request;
    request.program = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                           : QStringLiteral("python3");
    request.arguments = QStringList{dataPath(QStringLiteral("ascmhl-check.py"))} + arguments;
    request.standardInput = input;
    request.timeout = std::chrono::seconds(60);
    const auto result = tolvane::ProcessRunner::run(request);
    if (!result)
        return {false, QStringLiteral("python3 could not start: ") + result.error().message};
    return {result->succeeded(), QString::fromUtf8(result->standardOutput + result->standardError)};
}

// Names in a folder, hidden ones included, sorted.
inline QStringList allNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    return names;
}

} // namespace papertest
