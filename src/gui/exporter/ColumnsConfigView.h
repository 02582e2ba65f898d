#pragma once

#include <QListWidget>

namespace kelvara {

class ColumnsConfigViewModel;

// The column editor: one row per column with a check box (shown in the
// export), the title (edited in place) and a drag handle to reorder. Every
// edit goes to the model, which reports it once; rows are addressed by
// position.
//
// Main thread only. The model must outlive the view.
class ColumnsConfigView : public QListWidget
{
    Q_OBJECT

public:
    explicit ColumnsConfigView(ColumnsConfigViewModel &model, QWidget *parent = nullptr);

    // Shows the model's columns again (after the model was reloaded).
    void reload();

protected:
    void dropEvent(QDropEvent *event) override;

private:
    void itemEdited(QListWidgetItem *item);

    ColumnsConfigViewModel &m_model;
    bool m_reloading = false;
};

} // namespace kelvara
