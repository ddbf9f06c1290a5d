/*
 * Checks the text form of ids and the words that stand for file roles. Fixed ids are compared with
 * known text or with Qt's own formatting, fresh ones are checked for version, variant and repeats,
 * and role words go to text and back. The tests share no state.
 */
#include "foundation/FileRole.h"
#include "foundation/UuidText.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace tolvane;

TEST(UuidText, UpperCaseWithoutBraces)
{
    const QUuid id(QStringLiteral("{a1b2c3d4-e5f6-4711-8899-aabbccddeeff}"));
    EXPECT_EQ(uuidText(id), QStringLiteral("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF"));
    // 36 characters are 32 hexadecimal digits and 4 hyphens; braces would make it 38.
    const QString fresh = newUuidText();
    EXPECT_EQ(fresh.size(), 36);
    EXPECT_EQ(fresh, fresh.toUpper());
    EXPECT_EQ(QUuid(fresh).version(), QUuid::Random);
    EXPECT_NE(fresh, newUuidText());
}

// Ids from several threads at once, each with its own generator: random
// UUIDs by their version and variant bits, and never one twice.
TEST(UuidText, NewIdsAreRandomUuidsNeverRepeated)
{
    constexpr int perThread = 20000;
    std::vector<std::vector<QUuid>> made(4);
    {
        // The inner block matters: std::jthread joins in its destructor, so all four threads have
        // finished before `made` is read below. Each appends to its own vector, so no lock is
        // needed.
        std::vector<std::jthread> threads;
        for (auto& ids : made)
            threads.emplace_back([&ids] {
                for (int i = 0; i < perThread; ++i)
                    ids.push_back(newUuid());
            });
    }
    std::set<QUuid> seen;
    for (const auto& ids : made)
        for (const QUuid& id : ids) {
            ASSERT_EQ(id.version(), QUuid::Random);
            ASSERT_EQ(id.variant(), QUuid::DCE);
            seen.insert(id);
        }
    // The set drops duplicates, so a single repeat among the 4 * 20000 = 80000 ids would leave
    // 79999.
    EXPECT_EQ(seen.size(), made.size() * perThread);
}

TEST(UuidText, EveryDigitInItsPlace)
{
    // Each field's first and last digit and every hexadecimal letter.
    const char* const cases[] = {
        "{00000000-0000-0000-0000-000000000000}", "{ffffffff-ffff-ffff-ffff-ffffffffffff}",
        "{01234567-89ab-cdef-0123-456789abcdef}", "{f0000000-000f-f00f-f00f-f0000000000f}",
        "{fedcba98-7654-3210-fedc-ba9876543210}",
    };
    for (const char* text : cases) {
        const QUuid id(QString::fromLatin1(text));
        EXPECT_EQ(uuidText(id), id.toString(QUuid::WithoutBraces).toUpper()) << text;
    }
}

TEST(FileRole, RawWordsRoundTrip)
{
    const std::pair<FileRole, const char*> words[] = {
        {FileRole::video, "video"},       {FileRole::image, "image"},       {FileRole::audio, "audio"},
        {FileRole::sidecar, "sidecar"},   {FileRole::metadata, "metadata"}, {FileRole::other, "other"},
    };
    for (const auto& [role, word] : words) {
        EXPECT_EQ(FileRoles::raw(role), QString::fromLatin1(word));
        EXPECT_EQ(FileRoles::fromRaw(QString::fromLatin1(word)), role);
    }
    // Matching is exact: case, a plural or a leading blank is enough to give no role.
    for (const char* bad : {"", "Video", "VIDEO", "videos", " video"})
        EXPECT_FALSE(FileRoles::fromRaw(QString::fromLatin1(bad)).has_value()) << bad;
}
