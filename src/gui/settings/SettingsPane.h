#pragma once

#include <QWidget>

#include <memory>

namespace kelvara {

class MxDefaults;
class UserDefaults;

// One pane of the settings window. Its settings model is made, and its
// controls built over it, the first time the pane is shown; both then live
// as long as the pane. Controls follow every change of the defaults made
// through any settings model at once.
//
// Main thread only.
class SettingsPane : public QWidget
{
    Q_OBJECT

public:
    // `defaults`: the defaults the model reads (nullptr: the standard ones).
    explicit SettingsPane(UserDefaults *defaults, QWidget *parent = nullptr);
    ~SettingsPane() override;

    // The model, made on first show; nullptr before.
    MxDefaults *settingsModel() const { return m_model.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    // Builds the controls over the model (called once).
    virtual void build(MxDefaults &model) = 0;
    // Shows the model's current values (after build and on every change).
    virtual void refresh() = 0;
    // Called on every show after the first build.
    virtual void shown() {}

private:
    UserDefaults *m_defaults;
    std::unique_ptr<MxDefaults> m_model;
};

} // namespace kelvara
