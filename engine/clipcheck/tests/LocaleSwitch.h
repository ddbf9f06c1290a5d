#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>

// Puts the C library into de_DE.UTF-8 (decimal comma) for one test. The
// locale is compiled into a private folder when the machine has none, so
// the test never depends on what is installed.
namespace tolvane::cliptest {

class GermanLocale {
public:
    GermanLocale()
    {
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
            return;
        ::setenv("LOCPATH", compiledFolder().toLocal8Bit().constData(), 1);
        usedPath_ = true;
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, previous_.c_str());
        if (usedPath_)
            ::unsetenv("LOCPATH");
    }
    // True when numbers are now written with a decimal comma.
    bool active() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 0.25);
        return QString::fromLatin1(text) == QStringLiteral("0,25");
    }

private:
    // Compiled once per test program.
    static QString compiledFolder()
    {
        static QTemporaryDir dir;
        static const bool made = [] {
            const QString target = dir.path() + QStringLiteral("/de_DE.UTF-8");
            QProcess::execute(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"),
                                                            QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
            return true;
        }();
        (void)made;
        return dir.path();
    }

    std::string previous_;
    bool usedPath_ = false;
};

} // namespace tolvane::cliptest
