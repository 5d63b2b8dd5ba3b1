#include "model/ValueChange.h"

#include "model/ValueEdit.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace model {
namespace {

TParam Param(std::string name, std::string mode, std::string value) {
    TParam p;
    p.Name = std::move(name);
    p.TypeCode = "b";
    p.TableMode = std::move(mode);
    p.Value = std::move(value);
    return p;
}

// Bytes that are no valid UTF-8, a CR, a NUL and a "|": nothing may be re-encoded or trimmed on the way.
const std::string kOdd = std::string("\xE9t\xE9\r\0|x", 7);

TSession SampleSet() {
    TSession s;
    s.ImageName = "new";
    s.AppendEeprom(Param("Volume", "", ""), kOdd);
    s.AppendEeprom(Param("Lang", "T", "\x01"), "Fran\xE7"
                                               "ais");
    s.AppendEeprom(Param("LANG", "T", "7"), "dup");
    s.AppendFlash(Param("Melody#1", "M", "2"), "Chimes");
    TUFile f;
    f.Name = "Welcome";
    f.Path = "/snd/\xFFwelcome.wav";
    s.AppendFile(f);
    return s;
}

// Everything an edit may touch, byte for byte.
std::vector<std::string> Values(const TSession& s) {
    std::vector<std::string> v;
    for (const TPageList* page : {&s.EepromPage, &s.FlashPage, &s.FilesPage})
        for (std::size_t k = 0; k < page->Count(); ++k)
            v.push_back(page->Row(k).Text);
    for (const auto* list : {&s.Eeprom, &s.Flash})
        for (const TParam& p : *list)
            v.push_back(p.Value);
    for (const TUFile& f : s.Files)
        v.push_back(f.Path);
    return v;
}

// Records an edit as the window does: the state before, the edit, the state after.
TValueChange Record(TSession& s, TPageKind page, std::size_t entry, long row,
                    const std::function<void()>& edit) {
    TValueChange c;
    c.Page = page;
    c.Entry = entry;
    c.Row = row;
    c.Before = ValueStateOf(s, page, entry, row);
    edit();
    c.After = ValueStateOf(s, page, entry, row);
    return c;
}

TEST(ValueChange, EveryEditKindIsUndoneAndRedoneWithTheExactBytes) {
    const TParTable german{"Deutsch\xFC", std::string("\0\x02", 2)};
    struct TCase {
        const char* What;
        std::function<TValueChange(TSession&)> Edit;
    };
    const TCase cases[] = {
        {"cell edit",
         [](TSession& s) {
             return Record(s, TPageKind::Eeprom, 0, 0, [&] { s.EepromPage.SetRowText(0, "20\xA0"); });
         }},
        {"value editor, picked row (the first row of the name is written)",
         [&](TSession& s) {
             const long row = RowByName(s, TPageKind::Eeprom, 2);
             EXPECT_EQ(row, 1);
             return Record(s, TPageKind::Eeprom, 2, row,
                           [&] { CommitTableEdit(s.EepromPage, s.Eeprom[2], &german, ""); });
         }},
        {"value editor, typed text",
         [](TSession& s) {
             return Record(s, TPageKind::Flash, 0, RowByName(s, TPageKind::Flash, 0),
                           [&] { CommitTableEdit(s.FlashPage, s.Flash[0], nullptr, "Z\xE9"); });
         }},
        {"load file",
         [](TSession& s) {
             return Record(s, TPageKind::Files, 0, RowByName(s, TPageKind::Files, 0),
                           [&] { SetUserFilePath(s, 0, "/other/\xE4.wav"); });
         }},
        {"clear file",
         [](TSession& s) {
             return Record(s, TPageKind::Files, 0, RowByName(s, TPageKind::Files, 0),
                           [&] { SetUserFilePath(s, 0, ""); });
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TSession s = SampleSet();
        const std::vector<std::string> before = Values(s);
        const TValueChanges step{c.Edit(s)};
        const std::vector<std::string> after = Values(s);
        ASSERT_NE(before, after);
        EXPECT_FALSE(IsNoChange(step[0]));
        RevertChanges(s, step);
        EXPECT_EQ(Values(s), before);
        ApplyChanges(s, step);
        EXPECT_EQ(Values(s), after);
        RevertChanges(s, step);
        EXPECT_EQ(Values(s), before);
    }
}

TEST(ValueChange, AStepOfSeveralChangesIsTakenBackInReverseOrder) {
    TSession s = SampleSet();
    const std::vector<std::string> before = Values(s);
    // Two changes of one row in one step (a take of values that names a parameter twice), and a second page.
    TValueChanges step;
    step.push_back(MakeValueChange(s, TPageKind::Eeprom, 1, 1, "one", "1"));
    ApplyChanges(s, {step.back()});
    step.push_back(MakeValueChange(s, TPageKind::Eeprom, 1, 1, "two", "2"));
    step.push_back(MakeValueChange(s, TPageKind::Flash, 0, 0, "Bells", "1"));
    RevertChanges(s, {step[0]});
    ApplyChanges(s, step);
    EXPECT_EQ(s.EepromPage.Row(1).Text, "two");
    EXPECT_EQ(s.Eeprom[1].Value, "2");
    EXPECT_EQ(s.Flash[0].Value, "1");
    RevertChanges(s, step);
    EXPECT_EQ(Values(s), before);
}

TEST(ValueChange, ChangesOfAReplacedSetChangeNothing) {
    TSession s = SampleSet();
    const TValueChanges step{MakeValueChange(s, TPageKind::Eeprom, 0, 0, "5", ""),
                             MakeValueChange(s, TPageKind::Flash, 0, 0, "x", "y")};
    s.ClearFlash(); // the set was replaced since the step was recorded
    const std::vector<std::string> before = Values(s);
    EXPECT_THROW(ApplyChanges(s, step), std::out_of_range);
    EXPECT_THROW(RevertChanges(s, step), std::out_of_range);
    EXPECT_EQ(Values(s), before);
}

TEST(ValueChange, AChangeWithoutARowKeepsTheTextsAsTheyAre) {
    TSession s = SampleSet();
    const TValueChange c = MakeValueChange(s, TPageKind::Eeprom, 2, -1, "ignored", "9");
    EXPECT_EQ(c.After.Text, "");
    ApplyChanges(s, {c});
    EXPECT_EQ(s.Eeprom[2].Value, "9");
    EXPECT_EQ(s.EepromPage.Row(2).Text, "dup");
    EXPECT_TRUE(IsNoChange(MakeValueChange(s, TPageKind::Eeprom, 0, 0, kOdd, "")));
}

TEST(ValueChange, LoadedValuesTellTheRowsChangedSinceTheLoad) {
    TSession s = SampleSet();
    TLoadedValues loaded;
    loaded.Take(s);
    EXPECT_FALSE(loaded.RowChanged(s, TPageKind::Eeprom, 0));
    const TValueChanges text{MakeValueChange(s, TPageKind::Eeprom, 0, 0, "1", "")};
    const TValueChanges value{MakeValueChange(s, TPageKind::Flash, 0, 0, "Chimes", "3")};
    const TValueChanges path{MakeValueChange(s, TPageKind::Files, 0, 0, "", "")};
    for (const auto* step : {&text, &value, &path}) {
        const TValueChange& c = (*step)[0];
        const std::size_t row = static_cast<std::size_t>(c.Row);
        ApplyChanges(s, *step);
        EXPECT_TRUE(loaded.RowChanged(s, c.Page, row));
        RevertChanges(s, *step);
        EXPECT_FALSE(loaded.RowChanged(s, c.Page, row));
    }
    // The same bytes typed again count as unchanged; a row the loaded set did not have counts as changed.
    s.EepromPage.SetRowText(0, std::string(kOdd));
    EXPECT_FALSE(loaded.RowChanged(s, TPageKind::Eeprom, 0));
    s.AppendEeprom(Param("New", "", ""), "");
    EXPECT_TRUE(loaded.RowChanged(s, TPageKind::Eeprom, 3));
    loaded.Clear();
    EXPECT_TRUE(loaded.RowChanged(s, TPageKind::Eeprom, 0));
}

} // namespace
} // namespace model
