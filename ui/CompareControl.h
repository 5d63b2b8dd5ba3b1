#pragma once
// TCompareControl: the window's commands that show a set against another in the compare view and take the
// ticked rows. File > Compare with File... and Vantrel > Compare with Device (CompareControl.cpp); the values
// by name, File > Export Values..., Import Values..., Open with Another Map... and Carry by name
// (CompareByName.cpp). The compare itself is model::CompareSets, the lists by name and the carry are
// model/NamedValues.h, the device's side protocol::ReadDeviceSet; the view only shows rows and gives back the
// ticked ones. A take goes into the set through the session controller as one undo step; an upload of the
// ticked rows through the device controller.

#include "model/Compare.h"
#include "model/NamedValues.h"
#include "model/Session.h"
#include "model/TextCodec.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;

namespace ui {

class TCompareView;
class TDeviceControl;
class TSessionControl;
class TWindowSide;

// For an image whose lines do not match its map: whether another map of the same device in the Device
// folders may be the one it was written with (Carry by name has something to offer).
bool CarryByNameOffered(const model::TSession& set);

class TCompareControl {
public:
    TCompareControl(TWindowSide& window, TSessionControl& set, TDeviceControl& device,
                    model::TSession& session, const model::TTextCodec& codec);

    void CompareWithFile();
    void CompareWithDevice();
    void ExportValues();
    void ImportValues();
    void OpenWithAnotherMap();
    // The image read with the chosen map, its values carried by name to this set's map (with its notes'
    // renames), shown in the compare view and taken as one undo step.
    void CarryByName();

private:
    // The compare view of set `a` (this set, or what stands for it) against `b`, the set of a file titled
    // `title`: nullopt when the operator closed it, else the differing rows ticked and those left unticked.
    struct TTicked {
        std::vector<model::TCompareRow> Ticked, Unticked;
    };
    std::optional<TTicked> RunSetCompare(const model::TSession& a, const model::TSession& b,
                                         const QString& title, bool again);
    // Logs what the carry did, shows the carried set against `shown` (what the window has, or would have, for
    // the same map) and, when the operator takes it, makes it the window's set as the undo step `what`, its
    // ImageName `imageName`; a row left unticked keeps what `shown` gives it. Taken, the image note goes.
    void OfferCarried(const model::TSession& old, const model::TCarryResult& carried,
                      const model::TSession& shown, const std::string& mapPath, const std::string& imageName,
                      const QString& what);
    // The view and its title (this set and `other`), made at the first compare.
    TCompareView& View();
    QString Title(const QString& other) const;
    void Log(const std::string& line);

    TWindowSide& Window_;
    TSessionControl& Set_;
    TDeviceControl& Device_;
    model::TSession& Session_;
    const model::TTextCodec& Codec_;
    // Children of the window, made at their first use: the view, and the chooser of Compare with File.
    QPointer<TCompareView> View_;
    QPointer<QFileDialog> CompareDialog_;
};

} // namespace ui
