#pragma once
// The setup dialog of a production run: the image (and the map it names, found as Open finds it), a plan or
// a count with its counter, the jigs (the ports as Setup > Communication lists them, by-id and by-path names
// included, and typed paths), what each unit gets, retries, how the next unit comes, the report, who runs
// the station, and whether a scanner names the units. It returns a production::TRunSetup and touches
// no device; "Start" asks the run's check first and keeps the dialog open, with every problem shown in the
// station's words (StationProblemTexts), until it passes.

#include "model/Session.h"
#include "production/StationRun.h"
#include "serial/PortHints.h"
#include "serial/PortList.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace ui {

class TPrompts;

// What the run's check found, in the station's words: a line per problem (a long list cut short), then what
// the last one means for the run.
std::vector<std::string> StationProblemTexts(const std::vector<production::TRunProblem>& problems,
                                             const production::TRunSetup& setup);

class TStationSetupForm : public QDialog {
    Q_OBJECT
public:
    // What the run's check finds wrong with a setup; empty when it can start.
    using TCheck = std::function<std::vector<production::TRunProblem>(const production::TRunSetup&)>;

    struct TWidgets {
        QLineEdit* Image;
        QPushButton* BrowseImage;
        QLabel* Map; // the map the image names, or why it cannot be read
        QRadioButton* ByPlan;
        QLineEdit* Plan;
        QPushButton* BrowsePlan;
        QRadioButton* ByCount;
        QSpinBox* Count;
        QLineEdit* Counter; // NAME=TEXT, TEXT ending in digits and "+" counts
        QListWidget* Ports; // checkable; a tooltip says what is known of each
        QLineEdit* OtherPort;
        QPushButton* AddPort;
        QComboBox* Upload; // all, eeprom, flash
        QCheckBox* Verify;
        QCheckBox* Backup;
        QSpinBox* Retries;
        QComboBox* Next; // wait, at-once
        QLineEdit* Report;
        QPushButton* BrowseReport;
        QCheckBox* Redo;
        QLineEdit* Operator;
        QLineEdit* Station;
        QCheckBox* AskUnit;
        QLineEdit* UnitParam;
        QLineEdit* OnUnit; // the command after each unit, as --on-unit takes it
        QLabel* Problems;
        QPushButton* StartButton;
        QPushButton* CancelButton;
    };

    // `folders`: the session whose DeviceDir, SharedDeviceDir and ImageDir Open uses (copied); `roots`: where
    // the ports are listed from; `check`: the engine's checks; `prompts` shows the file dialogs.
    TStationSetupForm(const model::TSession& folders, const serial::TSystemRoots& roots, TCheck check,
                      TPrompts& prompts, QWidget* parent = nullptr);

    // Shows `setup` in the fields; jigs not listed are added, ticked.
    void Fill(const production::TRunSetup& setup);
    // What the fields say now.
    production::TRunSetup Setup() const;
    // Offers `name` in the Jigs list, not ticked, unless it is there already (the window's own port, which
    // the list of the system's ports leaves out when it is a pseudo-terminal).
    void OfferPort(const std::string& name);

    QString MapText() const;
    QStringList Problems() const { return Problems_; }
    const TWidgets& Widgets() const { return W_; }

    // "Start": the checks; the dialog closes only when none fails.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMap();
    void AddPortEntry(const std::string& name, bool ticked);
    void AddTypedPort();
    void Browse(QLineEdit* field, const QString& title, const QString& filter, bool save);
    void UpdateEnabled();
    std::string CounterText() const; // as typed, trimmed
    // Ticked ports that lead to the same device by their names (a by-id and a by-path link of one adapter,
    // its ttyUSB name): one line per pair.
    std::vector<std::string> SameDeviceProblems() const;

    model::TSession Folders_;
    serial::TSystemRoots Roots_;
    TCheck Check_;
    TPrompts& Prompts_;
    std::vector<serial::TPortDescription> Listed_;
    QStringList Problems_;
    TWidgets W_{};
};

} // namespace ui
