#pragma once

#include "gui/settings/library/LibrarySettingsForm.h"

#include <optional>

class QComboBox;
class QPushButton;

namespace kelvara {

// What a tag setting's picker selects.
struct TagChoice
{
    enum class Kind { tag, standard, off };
    Kind kind = Kind::off;
    QString uid; // for a tag

    friend bool operator==(const TagChoice &, const TagChoice &) = default;
};

// The picker's choice of a stored tag setting: nothing stored is the
// standard tag when the setting has one, else off; empty text is off; any
// other text is that tag.
TagChoice tagChoiceOfStoredValue(const std::optional<QString> &stored, bool hasDefault);
// The stored value of a choice: standard removes the value; off stores
// empty text when the setting has a standard (else removes it); a tag its uid.
std::optional<QString> storedValueOfTagChoice(const TagChoice &choice, bool hasDefault);

// One tag setting: a picker of standard (when the setting has one), off and
// the library's tags (neither deleted nor archived, by title), and while no
// tag is chosen a button that creates the tag with the default title, or
// finds the one that has it, and chooses it.
class TagSettingsPicker : public QWidget
{
    Q_OBJECT

public:
    using Getter = std::optional<QString> (SettingsSchema::*)() const;
    using Setter = void (SettingsSchema::*)(const std::optional<QString> &);

    TagSettingsPicker(Getter get, const QString &defaultTitle, bool hasDefault, QWidget *parent = nullptr);

    QComboBox *picker() const { return m_picker; }
    QPushButton *createButton() const { return m_create; }

    void show(const SettingsSchema &settings, const QList<std::pair<QString, QString>> &tags);

Q_SIGNALS:
    void chosen(const std::optional<QString> &stored);
    void createRequested(const QString &defaultTitle);

private:
    Getter m_get;
    QString m_defaultTitle;
    bool m_hasDefault;
    QComboBox *m_picker;
    QPushButton *m_create;
};

// The section of the tags that certain documents get: reverse charge,
// e-invoices, GrandTotal and MoneyMoney.
class TagsSettingsView : public LibrarySettingsForm
{
    Q_OBJECT

public:
    explicit TagsSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    // The rows in order: reverse charge, e-invoice, GrandTotal, MoneyMoney.
    const QList<TagSettingsPicker *> &pickers() const { return m_pickers; }

private:
    // (uid, title) of the library's tags, in the picker's order.
    QList<std::pair<QString, QString>> tagList() const;

    QList<TagSettingsPicker *> m_pickers;
};

} // namespace kelvara
