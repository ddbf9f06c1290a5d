/*
 * Gives each test a private world on disk and points the global Ledger, Outbox, SupportFolder and
 * TPLog at it. The fixture owns the store and the settings and lends them out as raw pointers, so
 * TearDown finishes background work and withdraws the pointers before anything is destroyed. A
 * subclass with its own SetUp must call this one first.
 */
#pragma once

#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "records/Outbox.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Google Test finds these by argument type, so they stay in the global namespace beside the Qt
// types. They make failures show readable text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

namespace tolvane::testing {

// Each test gets its own support folder (journal, ledger folder, outbox),
// its own card-history file and its own settings file.
class RecordsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SupportFolder::setPath(dir.path());
        store = std::make_unique<FileLedger>(dir.path() + QStringLiteral("/ledger.sqlite"));
        Ledger::setStore(store.get());
        Ledger::forgetFingerprints();
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        Outbox::setDefaults(defaults.get());
    }

    void TearDown() override
    {
        // Queued work may still use the store, so it has to finish before the pointers are
        // cleared.
        Ledger::queue().drain();
        TPLog::drain();
        Outbox::setDefaults(nullptr);
        Ledger::setStore(nullptr);
        Ledger::forgetFingerprints();
        store.reset();
    }

    QString dbPath() const { return dir.path() + QStringLiteral("/ledger.sqlite"); }

    // The journal's lines without their time stamps.
    QStringList journalLines()
    {
        Ledger::queue().drain();
        TPLog::drain();
        QFile f(TPLog::journalPath());
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QString text = QString::fromUtf8(line);
            // Drops everything up to the first space; a line without one is kept whole.
            const qsizetype space = text.indexOf(QLatin1Char(' '));
            out << (space >= 0 ? text.mid(space + 1) : text);
        }
        return out;
    }

    // Declared first and so destroyed last, after the objects whose files lie in it.
    QTemporaryDir dir;
    std::unique_ptr<FileLedger> store;
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace tolvane::testing
