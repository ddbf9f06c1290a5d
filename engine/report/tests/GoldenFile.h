#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// Papers compared with stored pages under tests/data. Run the tests with
// TOLVANE_UPDATE_GOLDEN=1 to write the pages anew, then review the diff.
namespace tolvane::golden {

inline void expectMatches(const QString& name, const QString& actual)
{
    const QString path = QStringLiteral(TOLVANE_TEST_DATA "/") + name;
    if (qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "missing golden page " << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(in.readAll()).toStdString(), actual.toStdString()) << name.toStdString();
}

} // namespace tolvane::golden
