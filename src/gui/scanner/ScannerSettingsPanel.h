#pragma once

#include "core/scanner/ScanTypes.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QGridLayout;

namespace kelvara {

class ScannerViewModel;

// The scanner window's settings column: the destination switch, then a
// grid of resolution, colour, source (two sources or more), duplex (when
// offered), deskew and split sheets, and on a flatbed the area menu with
// the area in millimetres or inches, and the Overview button. The rows are
// made again when what they depend on changes (capabilities, whether an
// area is set, the unit); otherwise refresh() only updates their values.
//
// Main thread only.
class ScannerSettingsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ScannerSettingsPanel(ScannerViewModel &model, QWidget *parent = nullptr);

    void refresh();

    // "300 dpi / Color / Flatbed / Whole bed / Duplex", parts as offered.
    static QString settingsSummary(const ScannerViewModel &model);
    static QString areaTitle(const ScannerViewModel &model);
    static QString colorModeText(ScanColorMode mode);
    static QString sourceText(ScanSourceKind kind);
    // The destination switch, kept in step with the model by `refresh`.
    static QCheckBox *makeDestinationSwitch(ScannerViewModel &model, QWidget *parent);
    static void refreshDestinationSwitch(QCheckBox *box, ScannerViewModel &model);
    static void startOverview(ScannerViewModel &model);

private:
    QString structure() const;
    void rebuild();

    ScannerViewModel &m_model;
    QString m_structure;
    QWidget *m_content = nullptr;
};

} // namespace kelvara
