#pragma once

#include <QWidget>

#include <memory>

namespace kelvara {

class Library;

// A tab of the library settings screen; empty for now.
class SepaSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit SepaSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);
};

} // namespace kelvara
