// The compare view's rows on their own: what each filter shows, ticks that follow the line and not the shown
// position, which rows can be ticked on each side, and the count.
#include "ui/CompareView.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using model::TCompareStatus;
using ui::TCompareFilter;
using ui::TCompareLine;
using ui::TCompareSide;

std::vector<TCompareLine> Lines() {
    return {{"EEPROM", "Volume", "18", "18", TCompareStatus::Equal},
            {"EEPROM", "MicGain", "9", "12", TCompareStatus::Differs},
            {"EEPROM", "Bass", "3", "", TCompareStatus::OnlyInA},
            {"FLASH", "Intro", "x", "(not read)", TCompareStatus::Unread},
            {"FLASH", "Outro", "", "y", TCompareStatus::OnlyInB},
            {"FLASH", "Melody#1", "Bells", "Chimes", TCompareStatus::Differs}};
}

TEST(TCompareViewTest, FiltersShowRowsAndTicksFollowTheirLines) {
    ui::TCompareView view;
    view.SetCompare(TCompareSide::Device, "Device", Lines());
    ui::TCompareModel& model = *view.Model();
    EXPECT_EQ(view.Count->text(), "2 differ, 1 equal, 2 only on one side, 1 could not be read");
    EXPECT_EQ(view.ApplyButton->text(), "&Upload ticked");
    // From the device, a parameter it could not read is sent like a changed one.
    EXPECT_EQ(model.TickedLines(), (std::vector<std::size_t>{1, 3, 5}));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Device");

    const struct {
        TCompareFilter Filter;
        std::vector<long> Shown;
    } cases[] = {{TCompareFilter::All, {0, 1, 2, 3, 4, 5}},
                 {TCompareFilter::Different, {1, 2, 3, 4, 5}},
                 {TCompareFilter::OneSide, {2, 4}}};
    for (const auto& c : cases) {
        model.SetFilter(c.Filter);
        std::vector<long> shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.push_back(model.LineOf(row));
        EXPECT_EQ(shown, c.Shown);
    }
    EXPECT_EQ(model.data(model.index(1, 4)).toString(), "only on the device");

    // Unticking the last row of the filtered view unticks its line.
    model.SetFilter(TCompareFilter::Different);
    ASSERT_TRUE(model.setData(model.index(4, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.TickedLines(), (std::vector<std::size_t>{1, 3}));
    EXPECT_FALSE(model.flags(model.index(1, 0)) & Qt::ItemIsUserCheckable); // only in this set
    for (std::size_t line : {1, 3})
        model.SetTicked(line, false);
    EXPECT_FALSE(view.ApplyButton->isEnabled());

    // From a file, only a difference can be taken; a new compare ticks anew.
    view.SetCompare(TCompareSide::File, "other.bin", Lines());
    EXPECT_EQ(model.TickedLines(), (std::vector<std::size_t>{1, 5}));
    EXPECT_TRUE(view.ApplyButton->isEnabled());
    EXPECT_EQ(view.ApplyButton->text(), "&Take ticked into this set");
    EXPECT_EQ(model.Filter(), TCompareFilter::Different);
}

TEST(TCompareViewTest, ClosingFreesTheRowsAndKeepsTheTicks) {
    // Every way the view ends: Close, Escape, and the apply button (the window reads the ticks after it).
    const struct {
        const char* How;
        int Result;
    } cases[] = {
        {"close", QDialog::Rejected}, {"escape", QDialog::Rejected}, {"apply", ui::TCompareView::kApplied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.How);
        ui::TCompareView view;
        view.SetCompare(TCompareSide::Device, "Device", Lines());
        int result = -1;
        QTimer::singleShot(0, &view, [&] {
            const std::string how = c.How;
            if (how == "close")
                QTest::mouseClick(view.CloseButton, Qt::LeftButton);
            else if (how == "escape")
                QTest::keyClick(view.Table, Qt::Key_Escape);
            else
                QTest::mouseClick(view.ApplyButton, Qt::LeftButton);
        });
        result = view.exec();
        EXPECT_EQ(result, c.Result);
        EXPECT_TRUE(view.Model()->Lines().empty());
        EXPECT_EQ(view.Model()->Lines().capacity(), 0u);
        EXPECT_EQ(view.Model()->rowCount(), 0);
        EXPECT_EQ(view.Model()->TickedLines(), (std::vector<std::size_t>{1, 3, 5}));
        // Shown again with a new compare, it holds the new rows.
        view.SetCompare(TCompareSide::File, "other.bin", Lines());
        EXPECT_EQ(view.Model()->rowCount(), 6);
    }
}

} // namespace
