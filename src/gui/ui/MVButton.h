#pragma once

#include <QPushButton>

namespace kelvara {

// A push button that keyboard navigation always reaches: it takes the focus
// by Tab and by click, whatever the style's default for buttons. Main
// thread only.
class MVButton : public QPushButton
{
    Q_OBJECT

public:
    explicit MVButton(QWidget *parent = nullptr);
    explicit MVButton(const QString &text, QWidget *parent = nullptr);
};

} // namespace kelvara
