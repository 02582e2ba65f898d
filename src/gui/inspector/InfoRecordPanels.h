#pragma once

#include "gui/inspector/MxInfoPanel.h"

namespace kelvara {

class MVComboBox;

// The contact or the category of the document, chosen by title in an
// MVComboBox over the library's records. A title no record has makes one.
// Either is saved at once (the sidebar reads the store, and shows a new
// record's node only once it is stored). An empty text clears either.
class InfoLinkPanel : public MxInfoPanel
{
    Q_OBJECT
public:
    enum class Link { contact, category };
    explicit InfoLinkPanel(Link link, QObject *parent = nullptr);

    MVComboBox *comboBox() const { return m_comboBox; }
    // The box's action: assigns the record titled `text`.
    void doSetValue(const QString &text);
    void refresh() override;

protected:
    QWidget *loadView() override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;
    QSet<QString> observedKeys() const override;
    QSet<QString> observedEntities() const override;

private:
    const Link m_link;
    MVComboBox *m_comboBox = nullptr;
};

class MVInfoContact : public InfoLinkPanel
{
    Q_OBJECT
public:
    explicit MVInfoContact(QObject *parent = nullptr) : InfoLinkPanel(Link::contact, parent) {}
};

class MVInfoCategory : public InfoLinkPanel
{
    Q_OBJECT
public:
    explicit MVInfoCategory(QObject *parent = nullptr) : InfoLinkPanel(Link::category, parent) {}
};

} // namespace kelvara
