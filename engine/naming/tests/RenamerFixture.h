/*
 * Gives a test its own settings store in a temporary folder and builds models over an environment
 * whose clock, zone and capture stamps the test controls. SetUp opens the store and starts
 * counting writes by key. It has to run before environment(), which hands out a raw pointer to
 * that store.
 */
#pragma once

#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tolvane::test {

// A renamer world of its own: a settings file in a fresh temporary folder, a
// clock the test sets, a fixed zone and capture stamps the test hands out.
class RenamerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        writes = store->observe(QString(), [this](const QString& key) { ++writeCount[key]; });
    }

    RenamerEnvironment environment()
    {
        RenamerEnvironment env;
        env.defaults = store.get();
        // Reads the member on each call, so moving clock also moves time for a model already
        // built.
        env.now = [this] { return clock; };
        env.zone = zone;
        env.captureStamp = [this](const std::optional<QString>& url, const std::optional<QDateTime>& fallback)
            -> std::optional<CaptureStamp> {
            // A stamp filed under the URL wins over the fallback date, which is passed on as file
            // time.
            if (url) {
                const auto it = stamps.find(*url);
                if (it != stamps.end())
                    return it->second;
            }
            if (fallback)
                return CaptureStamp{*fallback, CaptureSource::fileTime, std::nullopt};
            return std::nullopt;
        };
        return env;
    }

    std::unique_ptr<RenamerModel> mainModel() { return std::make_unique<RenamerModel>(environment()); }

    // Asking about an unwritten key adds a zero entry, so a test that checks writeCount.size()
    // must not call this first.
    int writesOf(const char* key) { return writeCount[QString::fromLatin1(key)]; }

    static QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
    }

    static MediaClip clip(const QString& name, std::optional<QString> url = std::nullopt,
                          std::optional<QDateTime> date = std::nullopt)
    {
        MediaClip c;
        c.id = QUuid::createUuid();
        c.name = name;
        c.sizeGB = 1;
        c.sourceURL = std::move(url);
        c.date = std::move(date);
        return c;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    // Declared after store, so the observation is released before the store goes.
    std::shared_ptr<void> writes;
    std::map<QString, int> writeCount;
    QDateTime clock = utc(2026, 5, 7, 15, 30, 0);
    QTimeZone zone = QTimeZone::utc();
    std::map<QString, CaptureStamp> stamps;
};

} // namespace tolvane::test
