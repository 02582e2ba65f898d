#pragma once

#include "gui/ui/MxViewControllerBase.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <memory>

class QLabel;

namespace kelvara {

class Context;
class DocumentSchema;
struct ChangeEvent;

// The base of the inspector's panels. A panel's represented object is the
// uid of the shown document (a text); the document is looked up in the
// library's main context whenever it is needed, so a panel never holds a
// record that could go stale.
//
// A panel follows its document through the context's change events, taken
// for its uid and the keys it names (observedKeys(); all keys when empty;
// plus any record of observedEntities()), and refreshes its controls. It
// writes through edit(): refused while the document is locked, one undo
// step named after the field, saved only when the panel asks for it.
//
// Width: 318 pixels until the stack widens it; the panel sets its own
// height (setPanelHeight()).
//
// Main thread only.
class MxInfoPanel : public MxViewControllerBase
{
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 318;
    static constexpr int kInset = 20;

    explicit MxInfoPanel(QObject *parent = nullptr);

    // The shown document's uid; empty without one.
    QString documentUid() const { return representedObject().toString(); }
    // The shown document in the library's main context; null without one.
    DocumentSchema *document() const;
    std::shared_ptr<Context> context() const;
    // The document's lock state (mxIsLocked); false without a document.
    bool isLocked() const;

    // Brings the controls up to the document; runs after every change of
    // the represented object and of an observed key.
    virtual void refresh() {}

Q_SIGNALS:
    void heightChanged(int height);

protected:
    QWidget *loadView() override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

    // The document keys the panel shows; empty: every key.
    virtual QSet<QString> observedKeys() const { return {}; }
    // Entities whose changes (any record) also refresh the panel.
    virtual QSet<QString> observedEntities() const { return {}; }

    // Runs `change` on the document as one undoable user edit named
    // `actionName`; then saves the context when `save` is set. False (and
    // nothing written) without a document or while it is locked.
    bool edit(const QString &actionName, const std::function<void(DocumentSchema &)> &change, bool save = false);

    void setPanelHeight(int height);
    // A panel's caption: the localised text, small and grey.
    static QLabel *captionLabel(const QString &text, QWidget *parent);
    // The panel's content, inside the 20-pixel side insets.
    QWidget *content() const { return m_content; }

private:
    void handleChange(const ChangeEvent &event);

    QWidget *m_content = nullptr;
    QPointer<QWidget> m_panelView;
    mutable std::optional<qint64> m_documentID;
    QMetaObject::Connection m_observation;
};

} // namespace kelvara
