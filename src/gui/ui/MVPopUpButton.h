#pragma once

#include <QComboBox>

namespace kelvara {

// The application's pop-up button: every time its list opens, items
// titled "---" become separators in their places (interface descriptions
// and item lists write separators that way). It takes the keyboard focus
// by Tab and click. Main thread only.
class MVPopUpButton : public QComboBox
{
    Q_OBJECT

public:
    static inline const QString kSeparatorTitle = QStringLiteral("---");

    explicit MVPopUpButton(QWidget *parent = nullptr);

    void showPopup() override;

protected:
    // Replaces each item titled "---" by a separator at the same index.
    virtual void menuNeedsUpdate();
};

} // namespace kelvara
