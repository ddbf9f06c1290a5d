/*
 * Checks what a renamer model writes to the settings store and what it makes of a record found
 * there. Tests either let one model save and a second one load, or plant a hand-built JSON record
 * before building the model, because loading happens during construction. On load the main model
 * may move to the next letter, drop an old date and mend the scheme, while a record that fails to
 * decode is ignored whole. The folder model uses a separate key and takes over just part of its
 * record.
 */
#include "RenamerFixture.h"

#include <nlohmann/json.hpp>

using namespace tolvane;
using tolvane::test::RenamerFixture;
using nlohmann::json;

namespace {

class RenamerPersistenceTest : public RenamerFixture {
protected:
    // A stored record as an older or other launch would have left it.
    json record(const QString& alpha = QStringLiteral("C"))
    {
        json scheme = json::array();
        for (const SchemeItem& item : RenamerModel::defaultScheme())
            scheme.push_back(item.toJson());
        // These settings differ from a new model's, such as pad 4 against 3 and start 14 against
        // 1, so a test can tell a restored value from a default. The date, the save stamp and the
        // used reel are left out for tests to add.
        return json{{"scheme", scheme},       {"renameOn", false},      {"startNumber", 14},
                    {"pad", 4},               {"alpha", alpha.toStdString()}, {"client", "Harbor"},
                    {"project", "Spring Spot"}, {"dateFormatIndex", 2}};
    }

    static double seconds(const QDateTime& moment)
    {
        // Stored moments are seconds as a double, counted from 978307200 seconds after the Unix
        // epoch. Dividing by 1000.0 keeps the milliseconds as a fraction.
        return double(moment.toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    }

    void storeRaw(const json& object, const char* key = "renamerConfig_v2")
    {
        const std::string text = object.dump();
        // Stored as bytes, the type the model expects; the same JSON set as a string would be
        // passed over.
        store->set(QString::fromLatin1(key), QByteArray(text.data(), qsizetype(text.size())));
    }

    json stored(const char* key = "renamerConfig_v2")
    {
        const auto bytes = store->data(QString::fromLatin1(key));
        EXPECT_TRUE(bytes.has_value());
        return json::parse(bytes->toStdString());
    }
};

} // namespace

TEST_F(RenamerPersistenceTest, SchemeAndSettingsRoundTripThroughTheStore)
{
    // Copied out of the inner scope, which ends the first model before the second is built. What
    // the second one knows can then come only from the store.
    std::vector<SchemeItem> scheme;
    {
        const auto model = mainModel();
        model->setClient(QStringLiteral("Harbor"));
        model->setProject(QString::fromUtf16(u"Spring Spot · 東京"));
        model->setPad(4);
        model->setStartNumber(-3);
        model->setDateFormatIndex(2);
        model->setAlpha(QStringLiteral("D"));
        // The 250 ms check that fractions of a second survive. Clock does not move between save
        // and load, so this earlier date still counts as chosen today and is kept.
        model->setDate(utc(2026, 5, 1, 9, 15, 30).addMSecs(250));
        model->setRenameOn(false);
        model->addCustomPill(QStringLiteral("Day 2"), model->scheme()[2].id());
        model->addSeparator(QStringLiteral("-"));
        model->togglePill(model->scheme()[9].id());
        scheme = model->scheme();
    }
    const auto back = mainModel();
    EXPECT_EQ(back->scheme(), scheme);
    EXPECT_EQ(back->client(), QStringLiteral("Harbor"));
    EXPECT_EQ(back->project(), QString::fromUtf16(u"Spring Spot · 東京"));
    EXPECT_EQ(back->pad(), 4);
    EXPECT_EQ(back->startNumber(), -3);
    EXPECT_EQ(back->dateFormatIndex(), 2);
    EXPECT_EQ(back->alpha(), QStringLiteral("D"));
    EXPECT_EQ(back->date(), utc(2026, 5, 1, 9, 15, 30).addMSecs(250));
    EXPECT_FALSE(back->renameOn());
}

TEST_F(RenamerPersistenceTest, SavedRecordForm)
{
    const auto model = mainModel();
    model->setClient(QStringLiteral("X"));
    json saved = stored();
    // An unset reel leaves its key out instead of writing null.
    EXPECT_FALSE(saved.contains("reelUsed"));
    ASSERT_TRUE(saved.contains("date") && saved.contains("dateSavedOn"));
    EXPECT_DOUBLE_EQ(saved["dateSavedOn"].get<double>(), seconds(clock));
    EXPECT_TRUE(saved["startNumber"].is_number_integer());
    const auto raw = store->data(QStringLiteral("renamerConfig_v2"));
    // The values saved here contain no blanks, so a blank could come only from the JSON layout.
    EXPECT_FALSE(raw->contains(' ') || raw->contains('\n')); // compact

    // Records the current letter as used and saves at once, with no separate save call.
    model->markReelUsed();
    EXPECT_EQ(stored()["reelUsed"], "A");

    const auto decoded = RenamerModel::Snapshot::decode(*store->data(QStringLiteral("renamerConfig_v2")));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->reelUsed, QStringLiteral("A"));
    EXPECT_EQ(decoded->dateSavedOn, clock);
}

// Two rules meet here. If the used reel equals the letter, the letter moves on and numbering
// restarts at 1; otherwise both stay. A chosen date is kept if the record was saved on the current
// day, and without a date or a save stamp the clock's moment is used.
TEST_F(RenamerPersistenceTest, RollOverOnLoad)
{
    const QDateTime yesterday = clock.addDays(-1);
    const QDateTime threeDaysAgo = clock.addDays(-3);
    const QDateTime weekAgo = clock.addDays(-7);
    // Clock stands at 15:30, so an hour earlier is still the same day.
    const QDateTime earlierToday = clock.addSecs(-3600);

    // An empty optional leaves its key out of the planted record, which is how the rows without a
    // date or stamp are made.
    struct Row {
        const char* what;
        const char* alpha;
        std::optional<const char*> reelUsed;
        std::optional<QDateTime> savedOn;
        std::optional<QDateTime> date;
        const char* expectedAlpha;
        qint64 expectedStart;
        QDateTime expectedDate;
    };
    const Row rows[] = {
        {"used letter, yesterday", "C", "C", yesterday, threeDaysAgo, "D", 1, clock},
        {"other letter used", "C", "B", earlierToday, weekAgo, "C", 14, weekAgo},
        {"Z stays Z", "Z", "Z", earlierToday, std::nullopt, "Z", 1, clock},
        {"a used lower-case letter rolls over to Z", "m", "m", earlierToday, std::nullopt, "Z", 1, clock},
        {"today without date", "C", std::nullopt, earlierToday, std::nullopt, "C", 14, clock},
        {"no save stamp", "C", std::nullopt, std::nullopt, weekAgo, "C", 14, clock},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        json r = record(QString::fromLatin1(row.alpha));
        if (row.reelUsed)
            r["reelUsed"] = *row.reelUsed;
        if (row.savedOn)
            r["dateSavedOn"] = seconds(*row.savedOn);
        if (row.date)
            r["date"] = seconds(*row.date);
        storeRaw(r);
        // Taken after storeRaw, whose own write is counted too.
        const int before = writesOf("renamerConfig_v2");

        const auto model = mainModel();
        EXPECT_EQ(model->alpha(), QString::fromLatin1(row.expectedAlpha));
        EXPECT_EQ(model->startNumber(), row.expectedStart);
        EXPECT_EQ(model->date(), row.expectedDate);
        // The mark is cleared on load even when it named another letter, as in the row with C and
        // B.
        EXPECT_FALSE(model->reelUsed().has_value());
        EXPECT_FALSE(model->renameOn());
        EXPECT_EQ(model->pad(), 4);
        EXPECT_EQ(model->client(), QStringLiteral("Harbor"));
        EXPECT_EQ(model->dateFormatIndex(), 2);
        // Restoring writes nothing back.
        EXPECT_EQ(writesOf("renamerConfig_v2"), before);
    }
}

TEST_F(RenamerPersistenceTest, TheDayIsTheDayInTheUsersZone)
{
    // 23:30 in Tokyo on 7 May is 14:30 UTC; saved at 00:30 Tokyo the same day.
    zone = QTimeZone(QByteArrayLiteral("Asia/Tokyo"));
    ASSERT_TRUE(zone.isValid());
    clock = QDateTime(QDate(2026, 5, 7), QTime(23, 30), zone).toUTC();
    // Far enough from clock that keeping the date and replacing it give different results.
    const QDateTime chosen = clock.addDays(-10);
    json r = record();
    r["dateSavedOn"] = seconds(QDateTime(QDate(2026, 5, 7), QTime(0, 30), zone));
    r["date"] = seconds(chosen);
    storeRaw(r);
    EXPECT_EQ(mainModel()->date(), chosen);

    // The same instants seen from UTC fall on two days.
    zone = QTimeZone::utc();
    // In UTC the save falls at 15:30 on 6 May and the clock at 14:30 on 7 May, so the chosen date
    // gives way to the clock. The first load wrote nothing back, so the same record is read again.
    EXPECT_EQ(mainModel()->date(), clock);
}

// One bad field discards the whole record. Apart from the array, the cases are good records with a
// single fault, so seeing A, 3 and true below proves that none of the sound fields were taken
// either.
TEST_F(RenamerPersistenceTest, DamagedRecordsAreIgnoredWhole)
{
    std::vector<std::pair<const char*, json>> cases;
    json noPad = record();
    noPad.erase("pad");
    cases.emplace_back("no pad", noPad);
    json fractional = record();
    // A fraction is refused, while a whole number written as 14.0 is accepted.
    fractional["startNumber"] = 14.5;
    cases.emplace_back("fractional number", fractional);
    json huge = record();
    // This is 2^63, one more than a qint64 can hold, given as a double. The next case sends the
    // same value through JSON's unsigned integer type, which needs its own range check.
    huge["startNumber"] = 9223372036854775808.0;
    cases.emplace_back("beyond 64 bits", huge);
    json unsignedHuge = record();
    unsignedHuge["pad"] = std::uint64_t(9223372036854775808ull);
    cases.emplace_back("unsigned beyond 64 bits", unsignedHuge);
    json badToken = record();
    // Entry 3 is a token, as the default separators sit at 2, 4 and 6. The key path has to match
    // what toJson writes, because indexing a missing key would add it and leave the real word
    // unchanged.
    badToken["scheme"][3]["kind"]["token"]["_0"] = "Capdate";
    cases.emplace_back("unknown token word", badToken);
    json wrongType = record();
    wrongType["alpha"] = 3;
    cases.emplace_back("wrong type", wrongType);
    json badDate = record();
    badDate["date"] = "yesterday";
    cases.emplace_back("date not a number", badDate);
    cases.emplace_back("not an object", json::array({1, 2}));

    for (const auto& [what, r] : cases) {
        SCOPED_TRACE(what);
        storeRaw(r);
        const auto model = mainModel();
        EXPECT_EQ(model->alpha(), QStringLiteral("A"));
        EXPECT_EQ(model->pad(), 3);
        EXPECT_TRUE(model->renameOn());
        EXPECT_EQ(model->scheme().size(), 15u);
    }

    // The earlier cases are valid JSON with the wrong content; this one fails in the parser.
    store->set(QStringLiteral("renamerConfig_v2"), QByteArray("{not json"));
    EXPECT_TRUE(mainModel()->renameOn());
    // An entry that is not data counts as none.
    store->set(QStringLiteral("renamerConfig_v2"), QStringLiteral("text"));
    EXPECT_EQ(mainModel()->alpha(), QStringLiteral("A"));
}

TEST_F(RenamerPersistenceTest, OlderAndLooserRecordsRead)
{
    // Whole numbers written as 14.0, nulls for the optional keys, unknown keys.
    json r = record();
    r["startNumber"] = 14.0;
    r["date"] = nullptr;
    r["reelUsed"] = nullptr;
    // Saved on the current day, so the clock's date expected below comes from the null date, not
    // from an old stamp.
    r["dateSavedOn"] = seconds(clock.addSecs(-60));
    r["futureKey"] = json{{"x", 1}};
    storeRaw(r);
    const auto model = mainModel();
    EXPECT_EQ(model->startNumber(), 14);
    EXPECT_EQ(model->date(), clock);
    // A null used reel matches no letter, so C does not roll over.
    EXPECT_EQ(model->alpha(), QStringLiteral("C"));
}

// Loading drops a custom pill that has no text at all but keeps one whose text is empty, and
// leaves the order of the rest alone. Missing kinds are then added at the end, switched off.
TEST_F(RenamerPersistenceTest, StoredSchemesAreMendedOnLoad)
{
    // An older scheme: no reel, capdate or captime pill; a custom pill
    // without text, another with an empty text; reel present off elsewhere.
    const auto alpha = SchemeItem::makeToken(TokenKind::alpha, true);
    const auto textless = SchemeItem::makeToken(TokenKind::custom, true);
    const auto empty = SchemeItem::makeToken(TokenKind::custom, true, QString());
    const auto sep = SchemeItem::makeSeparator(QStringLiteral("_"));
    const auto cam = SchemeItem::makeToken(TokenKind::cam, false);
    json r = record();
    r["scheme"] = json::array({alpha.toJson(), textless.toJson(), sep.toJson(), empty.toJson(), cam.toJson()});
    storeRaw(r);

    const auto model = mainModel();
    const auto& scheme = model->scheme();
    ASSERT_GE(scheme.size(), 4u);
    EXPECT_EQ(scheme[0], alpha);
    EXPECT_EQ(scheme[1], sep);
    EXPECT_EQ(scheme[2], empty);
    EXPECT_EQ(scheme[3], cam);
    std::vector<TokenKind> appended;
    for (size_t i = 4; i < scheme.size(); ++i) {
        EXPECT_FALSE(scheme[i].isOn);
        EXPECT_FALSE(scheme[i].customText.has_value());
        appended.push_back(*scheme[i].token());
    }
    // Alpha and cam were stored, so ten of the twelve built-in kinds are added, in a fixed order
    // that differs from the default scheme's.
    EXPECT_EQ(appended, (std::vector{TokenKind::counter, TokenKind::date, TokenKind::client, TokenKind::project,
                                     TokenKind::reel, TokenKind::orig, TokenKind::scene, TokenKind::take,
                                     TokenKind::capdate, TokenKind::captime}));

    // A scheme that holds reel off keeps it where it was.
    const auto reel = SchemeItem::makeToken(TokenKind::reel, false);
    std::vector<SchemeItem> full{reel};
    full = RenamerModel::addMissingTokens(full, TokenKinds::all());
    EXPECT_EQ(full.front(), reel);
    EXPECT_EQ(std::count_if(full.begin(), full.end(), [](const SchemeItem& i) { return i.isToken(TokenKind::reel); }),
              1);
    // Reel plus the eleven other built-in kinds. No custom pill is added, even when all kinds are
    // asked for.
    EXPECT_EQ(full.size(), 12u);
}

TEST_F(RenamerPersistenceTest, FolderModelKeepsItsOwnRecord)
{
    {
        const auto fresh = RenamerModel::makeFolderModel(environment());
        EXPECT_FALSE(fresh->renameOn());
        // Nothing stored: the given scheme as it is.
        ASSERT_EQ(fresh->scheme().size(), 7u);
        EXPECT_TRUE(fresh->scheme().back().isToken(TokenKind::cam));
        // With nothing stored, the date is the only part that yields text: 7 May 2026, month
        // first.
        EXPECT_EQ(fresh->schemeFolderName({}), QStringLiteral("05-07-2026"));
        EXPECT_EQ(writesOf("folderMatrix_v1"), 0);
    }

    const auto scene = SchemeItem::makeToken(TokenKind::scene, true);
    const auto custom = SchemeItem::makeToken(TokenKind::custom, true, QStringLiteral("Dailies"));
    const auto project = SchemeItem::makeToken(TokenKind::project, true);
    // The two records carry different letters, F here and Q under the main key, so reading the
    // wrong one would show.
    json r = record(QStringLiteral("F"));
    r["renameOn"] = true;
    r["scheme"] = json::array({project.toJson(), scene.toJson(), custom.toJson()});
    storeRaw(r, "folderMatrix_v1");
    storeRaw(record(QStringLiteral("Q")), "renamerConfig_v2");

    const auto folder = RenamerModel::makeFolderModel(environment());
    EXPECT_TRUE(folder->renameOn());
    EXPECT_EQ(folder->alpha(), QStringLiteral("F"));
    EXPECT_EQ(folder->dateFormatIndex(), 2);
    // No roll-over and nothing else taken from the record.
    EXPECT_EQ(folder->startNumber(), 1);
    EXPECT_EQ(folder->pad(), 3);
    EXPECT_TRUE(folder->client().isEmpty());
    EXPECT_EQ(folder->date(), clock);

    const auto& scheme = folder->scheme();
    // Scene is not among the folder model's kinds and is dropped. Project and custom stay in
    // front, and the five missing kinds follow, which makes seven.
    ASSERT_EQ(scheme.size(), 7u);
    EXPECT_EQ(scheme[0], project);
    EXPECT_EQ(scheme[1], custom);
    std::vector<TokenKind> appended;
    for (size_t i = 2; i < scheme.size(); ++i)
        appended.push_back(*scheme[i].token());
    EXPECT_EQ(appended,
              (std::vector{TokenKind::alpha, TokenKind::date, TokenKind::client, TokenKind::cam, TokenKind::reel}));

    // Its saves go under its own key only.
    const auto mainBefore = store->data(QStringLiteral("renamerConfig_v2"));
    folder->setClient(QStringLiteral("Other"));
    EXPECT_EQ(store->data(QStringLiteral("renamerConfig_v2")), mainBefore);
    // The client is saved with the record even though a folder model does not take it back on
    // load.
    EXPECT_EQ(stored("folderMatrix_v1")["client"], "Other");
}

// Uses values at the edges of what the stored form must carry, without a store or a model in
// between.
TEST(RenamerSnapshot, EncodeDecodeRoundTrip)
{
    RenamerModel::Snapshot s;
    s.scheme = RenamerModel::defaultScheme();
    s.renameOn = true;
    s.startNumber = std::numeric_limits<qint64>::min();
    // A double would round this to 2^63, so the number has to stay an integer all the way through.
    s.pad = std::numeric_limits<qint64>::max();
    s.alpha = QStringLiteral("B");
    // The quotes need escaping in JSON, and the accented letter has to survive UTF-8.
    s.client = QString::fromUtf16(u"Cl\u00E9ent \"q\"");
    s.project = QStringLiteral("P");
    s.dateFormatIndex = 7;
    // In stored seconds this is 799852800.123, which a double cannot hold exactly, so decoding has
    // to round to the nearest millisecond to get 123 back.
    s.date = QDateTime::fromMSecsSinceEpoch(1778160000123, QTimeZone::utc());
    // A moment before the Unix epoch, so negative values must pass as well.
    s.dateSavedOn = QDateTime::fromMSecsSinceEpoch(-5000, QTimeZone::utc());
    s.reelUsed = QStringLiteral("B");
    const auto back = RenamerModel::Snapshot::decode(s.encode());
    ASSERT_TRUE(back) << back.error().message.toStdString();
    EXPECT_EQ(*back, s);
}
