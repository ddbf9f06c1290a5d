/*
 * Checks how an installation ID is made, saved and reused, how it is joined with a host name into
 * a machine label, and how a label is judged to name this machine. The fixture gives each test its
 * own defaults file in a temporary folder, so an ID saved by one test cannot reach another. The
 * tests plant and read back values under the key memora.installID, beside the calls to
 * MacIdentity.
 */
#include "foundation/UserDefaults.h"
#include "history/MacIdentity.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class MacIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
    }
    // Declared before defaults and so destroyed after it: the folder outlives the store whose file
    // lies in it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST_F(MacIdentityTest, InstallIDIsMadeOnceAndKeptWhenEightCharacters)
{
    const QString made = MacIdentity::installID(*defaults);
    EXPECT_EQ(made.size(), 8);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(made).hasMatch()) << made.toStdString();
    EXPECT_EQ(MacIdentity::installID(*defaults), made);
    EXPECT_EQ(defaults->string(QStringLiteral("memora.installID")), made);

    // A stored value is kept for its length alone. None of these fits the pattern of a generated
    // ID, and the last one has eight characters but nine UTF-8 bytes.
    for (const char* stored : {"abcdefgh", "zz zz zz", "é1234567"}) {
        defaults->set(QStringLiteral("memora.installID"), QString::fromUtf8(stored));
        EXPECT_EQ(MacIdentity::installID(*defaults), QString::fromUtf8(stored));
    }
    // An accent written as two code points is still one character.
    const QString decomposed = QStringLiteral("e\u03011234567");
    // This string holds nine UTF-16 units, so a check on QString::size() would wrongly replace it.
    defaults->set(QStringLiteral("memora.installID"), decomposed);
    EXPECT_EQ(MacIdentity::installID(*defaults), decomposed);

    // Seven, nine and no characters: each is replaced by a new ID, which is also saved.
    for (const char* wrong : {"1234567", "123456789", ""}) {
        defaults->set(QStringLiteral("memora.installID"), QString::fromUtf8(wrong));
        const QString fresh = MacIdentity::installID(*defaults);
        EXPECT_EQ(fresh.size(), 8) << wrong;
        EXPECT_EQ(defaults->string(QStringLiteral("memora.installID")), fresh);
    }
}

TEST_F(MacIdentityTest, LabelsAndWhetherOneNamesThisMachine)
{
    defaults->set(QStringLiteral("memora.installID"), QStringLiteral("3F9A01C2"));
    EXPECT_EQ(MacIdentity::machineLabel(*defaults, QStringLiteral("Edit Bay 2")), QStringLiteral("Edit Bay 2 · 3F9A01C2"));
    EXPECT_EQ(MacIdentity::machineName(QStringLiteral("Edit Bay 2 · 3F9A01C2")), QStringLiteral("Edit Bay 2"));
    EXPECT_EQ(MacIdentity::machineName(QStringLiteral("\t Edit Bay 2 ")), QStringLiteral("Edit Bay 2"));
    EXPECT_FALSE(MacIdentity::hostName().isEmpty());

    const QString host = QStringLiteral("Edit Bay 2");
    // A matching ID is enough even under an old host name, and so is a matching host name under
    // another ID. The last row matches neither and is the one refused.
    const struct {
        std::optional<QString> label;
        QString other;
        bool mine;
    } cases[] = {
        {std::nullopt, {}, true},
        {QString(), {}, true},
        {QStringLiteral("Edit Bay 2 · 3F9A01C2"), {}, true},
        {QStringLiteral("Old Name · 3F9A01C2"), {}, true},
        {QStringLiteral("studio-7"), QStringLiteral("studio-7"), true},
        {QStringLiteral("Edit Bay 2 · 11111111"), {}, true}, // same name, another installation
        {QStringLiteral("Grading · 11111111"), {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MacIdentity::isThisMac(c.label, c.other, *defaults, host), c.mine) << c.label.value_or("(none)").toStdString();
}
