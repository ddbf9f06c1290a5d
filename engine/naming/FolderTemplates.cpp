/*
 * Holds the fixed tables of sections and presets, and turns counts per key into folder names,
 * without making a folder itself. A preset's index becomes counts in countsForPreset(),
 * activeSections() sorts those counts into the table's sections, and the folder map build calls
 * names() on each row to get the folders. The word bank takes a second path: bankFolders() plans
 * relative paths from its counts and custom words, and keysPresent() then looks for those paths on
 * disk. The tables are the only shared state and do not change once built, so the calls need no
 * set-up or order beyond passing one result to the next.
 */
#include "naming/FolderTemplates.h"

#include "naming/RenamerModel.h"

#include <QFileInfo>

#include <algorithm>

namespace tolvane::FolderTemplates {

// The two tables are constants, built once on first use.
const std::vector<Section>& sections()
{
    // The order here is the order of the folders: activeSections() walks it from top to bottom,
    // and the map build numbers the sections and bins by it. A key belongs in one section only,
    // since sectionOf() stops at the first match while activeSections() would list the key under
    // both. The table lives until the program ends, which is what lets other functions hand out
    // pointers to its rows.
    static const std::vector<Section> table = {
        {QStringLiteral("Camera"),
         {QStringLiteral("Camera"), QStringLiteral("Drone"), QStringLiteral("Gimbal"), QStringLiteral("Crane_or_Jib"), QStringLiteral("Macro_Camera"), QStringLiteral("Screen_Recordings"), QStringLiteral("BTS_Footage")}},
        {QStringLiteral("Audio"),
         {QStringLiteral("Audio_Recorder"), QStringLiteral("Lavalier_Mics"), QStringLiteral("Boom_Mic"), QStringLiteral("Plant_Mic"), QStringLiteral("Multitrack_Audio"), QStringLiteral("DJ_Audio_Feed"), QStringLiteral("PA_Feed"), QStringLiteral("Stage_Audio"), QStringLiteral("Audience_Audio"), QStringLiteral("Playback_Audio"), QStringLiteral("Ceremony_Audio"), QStringLiteral("Reception_Audio"), QStringLiteral("Property_Audio"), QStringLiteral("Remixed_Audio_Versions"), QStringLiteral("Performance_Takes"), QStringLiteral("ISO_Tracks"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Voice_Over"), QStringLiteral("Sound_Effects"), QStringLiteral("Room_Tone")}},
        {QStringLiteral("Paperwork"),
         {QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("Shot_Lists"), QStringLiteral("Call_Sheets_and_Schedules"), QStringLiteral("Storyboards"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("Model_and_Location_Releases"), QStringLiteral("Location_Permits"), QStringLiteral("Insurance"), QStringLiteral("NDAs"), QStringLiteral("Speaker_Presentations"), QStringLiteral("Research_and_Notes"), QStringLiteral("Branding_Assets"), QStringLiteral("Client_Supplied_Assets"), QStringLiteral("Wardrobe_and_Art_Assets"), QStringLiteral("Property_Graphics_and_Floorplans")}},
        {QStringLiteral("Graphics"),
         {QStringLiteral("Logos_and_Branding"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Lower_Thirds"), QStringLiteral("Motion_Graphics"), QStringLiteral("VFX_Assets"), QStringLiteral("Graphics_and_Maps"), QStringLiteral("LUTs"), QStringLiteral("Overlays"), QStringLiteral("Fonts"), QStringLiteral("Captions_and_Subtitles"), QStringLiteral("Photo_Montage_Assets"), QStringLiteral("Slides_and_Presentations")}},
        {QStringLiteral("The Edit"),
         {QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Audio_Sessions"), QStringLiteral("Autosaves"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Selects_and_Stringouts"), QStringLiteral("Logs_and_Timecodes"), QStringLiteral("Good_Takes"), QStringLiteral("Circle_Takes"), QStringLiteral("Rough_Cuts"), QStringLiteral("Assembly_Edits"), QStringLiteral("Performance_Edits"), QStringLiteral("Client_Review_Versions"), QStringLiteral("Color_Grade"), QStringLiteral("Audio_Mix"), QStringLiteral("Stems"), QStringLiteral("Final_Edits")}},
        {QStringLiteral("Deliverables"),
         {QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Broadcast_Masters"), QStringLiteral("Web_Versions"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Platform_Edits"), QStringLiteral("Captions_and_Subtitles_Export"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Client_Assets"), QStringLiteral("Backup_and_Archive")}},
    };
    return table;
}

// A preset is known by its position, both in countsForPreset() and in the presetIx that names the
// template in the marker, so inserting or moving a row changes what an index means. Keys are
// spelled as in sections(), except for the lettered Camera_ ones, which countsForPreset() folds
// into the single key Camera. A key found in no section would be counted but would never reach
// activeSections().
const std::vector<Preset>& presets()
{
    static const std::vector<Preset> table = {
        {QStringLiteral("Wedding"),
         {QStringLiteral("Camera_A"), QStringLiteral("Camera_B"), QStringLiteral("Camera_C"), QStringLiteral("Drone"), QStringLiteral("Gimbal"), QStringLiteral("Crane_or_Jib"), QStringLiteral("Audio_Recorder"), QStringLiteral("Lavalier_Mics"), QStringLiteral("Boom_Mic"), QStringLiteral("DJ_Audio_Feed"), QStringLiteral("Ceremony_Audio"), QStringLiteral("Reception_Audio"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Voice_Over"), QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("Shot_Lists"), QStringLiteral("Call_Sheets_and_Schedules"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("Model_and_Location_Releases"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Lower_Thirds"), QStringLiteral("Photo_Montage_Assets"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Selects_and_Stringouts"), QStringLiteral("Rough_Cuts"), QStringLiteral("Color_Grade"), QStringLiteral("Audio_Mix"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Client_Assets"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Music Video"),
         {QStringLiteral("Camera_A"), QStringLiteral("Camera_B"), QStringLiteral("Camera_C"), QStringLiteral("Camera_D"), QStringLiteral("Drone"), QStringLiteral("Gimbal"), QStringLiteral("Crane_or_Jib"), QStringLiteral("BTS_Footage"), QStringLiteral("Multitrack_Audio"), QStringLiteral("Playback_Audio"), QStringLiteral("Remixed_Audio_Versions"), QStringLiteral("Performance_Takes"), QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("Shot_Lists"), QStringLiteral("Call_Sheets_and_Schedules"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("Model_and_Location_Releases"), QStringLiteral("Location_Permits"), QStringLiteral("Wardrobe_and_Art_Assets"), QStringLiteral("VFX_Assets"), QStringLiteral("Graphics_and_Maps"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Selects_and_Stringouts"), QStringLiteral("Rough_Cuts"), QStringLiteral("Performance_Edits"), QStringLiteral("Color_Grade"), QStringLiteral("Audio_Mix"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Commercial"),
         {QStringLiteral("Camera_A"), QStringLiteral("Camera_B"), QStringLiteral("Camera_C"), QStringLiteral("Drone"), QStringLiteral("Gimbal"), QStringLiteral("Crane_or_Jib"), QStringLiteral("Audio_Recorder"), QStringLiteral("Lavalier_Mics"), QStringLiteral("Boom_Mic"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Voice_Over"), QStringLiteral("Sound_Effects"), QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("Shot_Lists"), QStringLiteral("Call_Sheets_and_Schedules"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("Model_and_Location_Releases"), QStringLiteral("Location_Permits"), QStringLiteral("Branding_Assets"), QStringLiteral("Client_Supplied_Assets"), QStringLiteral("Logos_and_Branding"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Motion_Graphics"), QStringLiteral("VFX_Assets"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Selects_and_Stringouts"), QStringLiteral("Rough_Cuts"), QStringLiteral("Client_Review_Versions"), QStringLiteral("Color_Grade"), QStringLiteral("Audio_Mix"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Captions_and_Subtitles_Export"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Documentary"),
         {QStringLiteral("Camera_A"), QStringLiteral("Camera_B"), QStringLiteral("Drone"), QStringLiteral("Gimbal"), QStringLiteral("Audio_Recorder"), QStringLiteral("Lavalier_Mics"), QStringLiteral("Boom_Mic"), QStringLiteral("ISO_Tracks"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Voice_Over"), QStringLiteral("Room_Tone"), QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("Shot_Lists"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("Model_and_Location_Releases"), QStringLiteral("Location_Permits"), QStringLiteral("Research_and_Notes"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Lower_Thirds"), QStringLiteral("Graphics_and_Maps"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Selects_and_Stringouts"), QStringLiteral("Good_Takes"), QStringLiteral("Rough_Cuts"), QStringLiteral("Assembly_Edits"), QStringLiteral("Color_Grade"), QStringLiteral("Audio_Mix"), QStringLiteral("Stems"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Web_Versions"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Corporate"),
         {QStringLiteral("Camera_A"), QStringLiteral("Camera_B"), QStringLiteral("Screen_Recordings"), QStringLiteral("Audio_Recorder"), QStringLiteral("Lavalier_Mics"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Voice_Over"), QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("Call_Sheets_and_Schedules"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("NDAs"), QStringLiteral("Speaker_Presentations"), QStringLiteral("Branding_Assets"), QStringLiteral("Logos_and_Branding"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Lower_Thirds"), QStringLiteral("Motion_Graphics"), QStringLiteral("Slides_and_Presentations"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Rough_Cuts"), QStringLiteral("Client_Review_Versions"), QStringLiteral("Color_Grade"), QStringLiteral("Audio_Mix"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Web_Versions"), QStringLiteral("Captions_and_Subtitles_Export"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Event"),
         {QStringLiteral("Camera_A"), QStringLiteral("Camera_B"), QStringLiteral("Camera_C"), QStringLiteral("Drone"), QStringLiteral("Audio_Recorder"), QStringLiteral("PA_Feed"), QStringLiteral("Stage_Audio"), QStringLiteral("Audience_Audio"), QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("Call_Sheets_and_Schedules"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Lower_Thirds"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Selects_and_Stringouts"), QStringLiteral("Rough_Cuts"), QStringLiteral("Color_Grade"), QStringLiteral("Audio_Mix"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Real Estate"),
         {QStringLiteral("Camera_A"), QStringLiteral("Drone"), QStringLiteral("Gimbal"), QStringLiteral("Property_Audio"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Voice_Over"), QStringLiteral("Contracts_and_Paperwork"), QStringLiteral("Property_Graphics_and_Floorplans"), QStringLiteral("Logos_and_Branding"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Rough_Cuts"), QStringLiteral("Color_Grade"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Web_Versions"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Social"),
         {QStringLiteral("Camera_A"), QStringLiteral("Gimbal"), QStringLiteral("Screen_Recordings"), QStringLiteral("BTS_Footage"), QStringLiteral("Playback_Audio"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Sound_Effects"), QStringLiteral("Logos_and_Branding"), QStringLiteral("Overlays"), QStringLiteral("Captions_and_Subtitles"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Rough_Cuts"), QStringLiteral("Final_Edits"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Platform_Edits"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Training"),
         {QStringLiteral("Camera_A"), QStringLiteral("Camera_B"), QStringLiteral("Screen_Recordings"), QStringLiteral("Audio_Recorder"), QStringLiteral("Lavalier_Mics"), QStringLiteral("Voice_Over"), QStringLiteral("Scripts_and_Run_of_Show"), QStringLiteral("NDAs"), QStringLiteral("Speaker_Presentations"), QStringLiteral("Research_and_Notes"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Lower_Thirds"), QStringLiteral("Motion_Graphics"), QStringLiteral("Slides_and_Presentations"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Rough_Cuts"), QStringLiteral("Audio_Mix"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Web_Versions"), QStringLiteral("Captions_and_Subtitles_Export"), QStringLiteral("Backup_and_Archive")}},
        {QStringLiteral("Product"),
         {QStringLiteral("Camera_A"), QStringLiteral("Gimbal"), QStringLiteral("Macro_Camera"), QStringLiteral("Audio_Recorder"), QStringLiteral("Music_and_Licensed_Tracks"), QStringLiteral("Voice_Over"), QStringLiteral("Sound_Effects"), QStringLiteral("Branding_Assets"), QStringLiteral("Client_Supplied_Assets"), QStringLiteral("Logos_and_Branding"), QStringLiteral("Titles_and_Cards"), QStringLiteral("Motion_Graphics"), QStringLiteral("VFX_Assets"), QStringLiteral("Project_Files_and_NLE"), QStringLiteral("Proxies_and_Transcodes"), QStringLiteral("Rough_Cuts"), QStringLiteral("Client_Review_Versions"), QStringLiteral("Color_Grade"), QStringLiteral("Final_Edits"), QStringLiteral("Final_Masters"), QStringLiteral("Exports_and_Deliverables"), QStringLiteral("Web_Versions"), QStringLiteral("Social_Media_Versions"), QStringLiteral("Stills_and_Thumbnails"), QStringLiteral("Backup_and_Archive")}},
    };
    return table;
}

// Finds the section by an exact, case-sensitive match, so "Camera" is found and "Camera_A" is not.
// The pointer leads into the static table: the caller does not own it and must be ready for null.
const Section* sectionOf(const QString& key)
{
    for (const Section& s : sections())
        if (s.keys.contains(key))
            return &s;
    return nullptr;
}

// Brings a count into 0 to mostFolders, so a negative one becomes 0. names() does not apply this
// upper limit itself; it makes as many numbered names as it is asked for.
qint64 heldCount(qint64 count)
{
    return std::clamp<qint64>(count, 0, mostFolders);
}

// Gives the folder names for one key, in order. Camera with 3 gives "Camera A", "Camera B",
// "Camera C"; Boom_Mic with 2 gives "Boom Mic 01", "Boom Mic 02"; a count of 1 gives the bare
// name. The map build, its preview and the bank plan all take their names from here, so a change
// of spelling changes what each of them looks for on disk.
QStringList names(const QString& key, qint64 count)
{
    QStringList out;
    // Zero and negative counts give no names, the same line that activeSections() and
    // bankPlansFolders() draw with their "> 0" tests.
    if (count < 1)
        return out;
    // Only the exact key gets letters. Macro_Camera falls through to the numbered form and becomes
    // "Macro Camera 01" and so on.
    if (key == u"Camera") {
        // A lone camera has no letter, so raising the count from 1 to 2 changes the first name
        // from "Camera" to "Camera A" as well as adding "Camera B".
        if (count == 1)
            return {QStringLiteral("Camera")};
        static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        // The letters run out at 26, and the bound keeps the index inside the string. A count of
        // 30 therefore gives 26 names, so the list can be shorter than the count.
        for (qint64 i = 0; i < std::min<qint64>(count, 26); ++i)
            out << QStringLiteral("Camera ") + letters[qsizetype(i)];
        return out;
    }
    // Works on a copy, as the key itself must keep its underscores for lookups: Crane_or_Jib reads
    // "Crane or Jib" as a folder.
    QString spaced = key;
    spaced.replace(u'_', u' ');
    if (count == 1)
        return {spaced};
    // Two digits is the least width, not the most: 7 gives "07" and 100 gives "100". The number is
    // filled into its own small pattern before it is joined on, so a percent sign in the key is
    // never taken for a placeholder.
    for (qint64 i = 1; i <= count; ++i)
        out << spaced + u' ' + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return out;
}

// Turns a preset's list of keys into counts. The first preset lists Camera_A, Camera_B and
// Camera_C, which gives Camera a count of 3, while its other keys count 1 each.
Counts countsForPreset(int index)
{
    Counts counts;
    const auto& all = presets();
    // An index outside the table gives empty counts rather than an error. activeSections() then
    // returns nothing, and a map made from it is the project folder alone.
    if (index < 0 || size_t(index) >= all.size())
        return counts;
    for (const QString& key : all[size_t(index)].keys) {
        // The underscore is part of the test, and it must be a prefix, so Macro_Camera stays a key
        // of its own. The letter is dropped and only the number of cameras is kept; names() hands
        // out letters again from A. The first += finds no entry and starts from zero.
        if (key.startsWith(QStringLiteral("Camera_")))
            counts[QStringLiteral("Camera")] += 1;
        else
            counts[key] = 1;
    }
    return counts;
}

// Groups the counts by section, keeping the table's order and not the map's. Drone at 1 and Stems
// at 2 give two sections, Camera and then The Edit, with one row each. A counted key that stands
// in no section is passed over.
std::vector<ActiveSection> activeSections(const Counts& counts)
{
    std::vector<ActiveSection> out;
    for (const Section& s : sections()) {
        // The address is that of the table's own row, so it outlives the returned list. The loop
        // has to go by reference: a copied section would leave this pointer dangling after its
        // turn.
        ActiveSection a{&s, {}};
        for (const QString& key : s.keys) {
            // A key that is absent and a key held at zero or below are treated alike: neither
            // makes a row.
            const auto it = counts.find(key);
            if (it != counts.end() && it->second > 0)
                a.rows.push_back({key, it->second});
        }
        // A section without rows is left out altogether, so the callers that number sections as
        // they come get 1, 2, 3 with no gaps.
        if (!a.rows.empty())
            out.push_back(std::move(a));
    }
    return out;
}

namespace {
// Strips spaces and tabs from both ends and nothing else; line breaks stay, unlike with
// QString::trimmed(). Blanks inside the text are kept.
QString trimmedBlanks(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    // Stopping at b matters for text that is all blanks: the first loop has already moved b to the
    // end, so the length below is 0 and the result is empty.
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return text.mid(b, e - b);
}
} // namespace

// Plans the bank's folders as paths relative to the place they go in: first one entry per counted
// key, then one per usable custom word. With nested set, a key's folders sit below its section's
// label, so Drone goes under "Camera/". Section labels carry no number here, unlike the section
// folders of the map build.
std::vector<BankEntry> bankFolders(const BankWords& bank, bool nested, const std::optional<QString>& tag)
{
    // The tag closes every folder name, each name cut to fit a folder.
    QString tagWord;
    // No tag and a tag of blanks come to the same thing: tagWord stays empty.
    if (tag) {
        const QString t = trimmedBlanks(*tag);
        if (!t.isEmpty())
            tagWord = RenamerModel::folderSafeName(t);
    }
    // Only the folder's own name is tagged, not the section's label before it. The lambda reads
    // tagWord by reference, so it is used after the tag has been settled.
    const auto tagged = [&](const QString& name) { return RenamerModel::joinedFolderName({name, tagWord}); };
    std::vector<BankEntry> out;
    // The counts map is ordered by the keys' UTF-16 code units, which keeps
    // capitals before small letters as the sort by text does.
    for (const auto& [key, count] : bank.counts) {
        // A key counted zero still gets its entry, with an empty folder list, so the plan holds
        // every key of the bank's counts.
        BankEntry entry{key, {}};
        // Null for a flat plan and also for a key that no section holds; in both cases the folder
        // goes at the top level without a label.
        const Section* section = nested ? sectionOf(key) : nullptr;
        for (const QString& name : names(key, count))
            entry.folders << (section ? section->label + u'/' : QString()) + tagged(name);
        out.push_back(std::move(entry));
    }
    // Custom words follow in the order they were given and stay at the top level even in a nested
    // plan. Repeated words are not merged here.
    for (const QString& word : bank.custom) {
        const QString safe = RenamerModel::folderSafeName(word);
        // A word with nothing left after cleaning is dropped, by the same test as in
        // bankPlansFolders(). The entry's key keeps the word as it was given, and its prefix keeps
        // a custom "Drone" apart from the bank's own key Drone.
        if (!safe.isEmpty())
            out.push_back({QStringLiteral("custom:") + word, {tagged(safe)}});
    }
    return out;
}

// Tells whether bankFolders() would plan at least one folder, without building the names. Its two
// tests mirror that function's rules, a count above zero or a custom word that survives cleaning,
// so a change to one calls for the same change to the other.
bool bankPlansFolders(const BankWords& bank)
{
    for (const auto& [key, count] : bank.counts)
        if (count > 0)
            return true;
    for (const QString& word : bank.custom)
        if (!RenamerModel::folderSafeName(word).isEmpty())
            return true;
    return false;
}

std::optional<QString> emptyBankNote(const BankWords& bank)
{
    if (bankPlansFolders(bank))
        return std::nullopt;
    // No count is above zero by this point. A bank with Drone at 0 gets this note, even if it also
    // has custom words that clean away to nothing.
    if (!bank.counts.empty())
        return QStringLiteral("· folder bank: every word counts zero — no folders planned");
    // Reached with no counts at all, which includes a bank whose custom words all clean away to
    // nothing.
    return QStringLiteral("· folder bank: empty — no folders planned");
}

// Tells for each planned key whether all its folders stand on disk at this moment. The prefix is
// put straight before the folder, so one that names a parent folder must bring its own closing
// "/": root "/m", prefix "P/" and folder "Camera/Drone" look for "/m/P/Camera/Drone".
std::map<QString, bool> keysPresent(const QString& root, const QString& prefix, const std::vector<BankEntry>& plan)
{
    std::map<QString, bool> out;
    for (const BankEntry& entry : plan) {
        bool all = true;
        for (const QString& folder : entry.folders) {
            // A plain file of that name does not count as present, but a link to a folder does, as
            // isDir() follows links. One missing folder settles the key, so the rest are not
            // looked up.
            if (!QFileInfo(root + u'/' + prefix + folder).isDir()) {
                all = false;
                break;
            }
        }
        // An entry without folders comes out as present, since nothing was missing. Entries that
        // share a key, such as a custom word given twice, end as one result.
        out[entry.key] = all;
    }
    return out;
}

} // namespace tolvane::FolderTemplates
