/*
 * Lets the user choose which tag certain kinds of documents get, and stores each choice as an
 * optional text in the settings record. A stored value is turned into a TagChoice and that into
 * the text kept with a combo box item; a pick by the user takes the same way back.
 * TagSettingsPicker only draws and emits signals, while TagsSettingsView does the writing and then
 * refreshes, which fetches the tags once and hands them to each picker.
 */
#include "gui/settings/library/TagsSettingsView.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagCache.h"
#include "core/model/TagSchema.h"
#include "gui/settings/library/AppHelp.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// Gives the text that identifies an item. show searches the items for it with findData, so the
// same choice must give the same text each time. The prefix keeps the kinds apart: a tag with the
// uid "off:" becomes "tag:off:".
QVariant choiceData(const TagChoice &choice)
{
    switch (choice.kind) {
    case TagChoice::Kind::standard:
        return QStringLiteral("standard:");
    case TagChoice::Kind::off:
        return QStringLiteral("off:");
    case TagChoice::Kind::tag:
        break;
    }
    return QString(QStringLiteral("tag:") + choice.uid);
}

// Reverses choiceData: "tag:A1" gives the tag A1, as mid(4) cuts off the four characters of the
// prefix. Text of no known form, empty text included, counts as off.
TagChoice choiceOfData(const QString &data)
{
    if (data.startsWith(QLatin1String("tag:")))
        return {TagChoice::Kind::tag, data.mid(4)};
    return {data == QLatin1String("standard:") ? TagChoice::Kind::standard : TagChoice::Kind::off, {}};
}

} // namespace

TagChoice tagChoiceOfStoredValue(const std::optional<QString> &stored, bool hasDefault)
{
    if (!stored)
        return {hasDefault ? TagChoice::Kind::standard : TagChoice::Kind::off, {}};
    if (stored->isEmpty())
        return {TagChoice::Kind::off, {}};
    return {TagChoice::Kind::tag, *stored};
}

// Must stay the inverse of tagChoiceOfStoredValue for the choices a picker offers. A standard
// choice for a setting without a standard would be read back as off, which is why show leaves that
// item out.
std::optional<QString> storedValueOfTagChoice(const TagChoice &choice, bool hasDefault)
{
    switch (choice.kind) {
    case TagChoice::Kind::standard:
        return std::nullopt;
    case TagChoice::Kind::off:
        // With a standard, a removed value would be read back as standard, so off needs the empty
        // text. Without one, a removed value already means off.
        return hasDefault ? std::optional<QString>(QString()) : std::nullopt;
    case TagChoice::Kind::tag:
        break;
    }
    return choice.uid;
}

TagSettingsPicker::TagSettingsPicker(Getter get, const QString &defaultTitle, bool hasDefault, QWidget *parent)
    : QWidget(parent), m_get(get), m_defaultTitle(defaultTitle), m_hasDefault(hasDefault),
      m_picker(new QComboBox(this)), m_create(new QPushButton(lc(QStringLiteral("s.tagCreate")), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_picker);
    layout->addWidget(m_create);
    m_picker->setMinimumWidth(160);
    m_create->setAutoDefault(false);
    // activated is emitted only for a pick by the user, so the clear and setCurrentIndex calls in
    // show do not write the setting again.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        Q_EMIT chosen(storedValueOfTagChoice(choiceOfData(m_picker->itemData(index).toString()), m_hasDefault));
    });
    connect(m_create, &QPushButton::clicked, this, [this] { Q_EMIT createRequested(m_defaultTitle); });
}

// Rebuilds the list from scratch, since tags may have come, gone or been renamed. With a standard
// and two tags there are four items: standard at 0, off at 1, the tags at 2 and 3. This method
// hides QWidget::show(), so a call without arguments does not compile on this type.
void TagSettingsPicker::show(const SettingsSchema &settings, const QList<std::pair<QString, QString>> &tags)
{
    m_picker->clear();
    if (m_hasDefault)
        m_picker->addItem(lc(QStringLiteral("s.tagStandard")), choiceData({TagChoice::Kind::standard, {}}));
    m_picker->addItem(lc(QStringLiteral("s.tagOff")), choiceData({TagChoice::Kind::off, {}}));
    for (const auto &[uid, title] : tags)
        m_picker->addItem(title, choiceData({TagChoice::Kind::tag, uid}));
    // The picker keeps only the getter, not the record, so it reads from whichever settings it is
    // given.
    const TagChoice choice = tagChoiceOfStoredValue((settings.*m_get)(), m_hasDefault);
    // A tag that is gone (deleted, archived) matches no option: no selection.
    m_picker->setCurrentIndex(m_picker->findData(choiceData(choice)));
    // Goes by the stored value, not by the selection: for a stored tag that is no longer listed
    // the button stays hidden although nothing is selected.
    m_create->setVisible(choice.kind != TagChoice::Kind::tag);
}

TagsSettingsView::TagsSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : LibrarySettingsForm(std::move(library), parent)
{
    setObjectName(QStringLiteral("tagSettings"));
    auto *section = new AppHelpSection(lc(QStringLiteral("s.tagsSection")), helpURL(QStringLiteral("tags")), true, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section);

    // One entry for each tag setting. Their order is the order of the rows and of pickers(), so
    // callers that go by index depend on it. Reverse charge is the one without a standard; its
    // picker offers just off and the tags.
    const struct {
        QString label;
        QString anchor;
        TagSettingsPicker::Getter get;
        TagSettingsPicker::Setter set;
        QString defaultTitle;
        bool hasDefault;
    } rows[] = {
        {lc(QStringLiteral("s.reverseChargeLabel")), QStringLiteral("reversecharge"), &SettingsSchema::sReverseCharge,
         &SettingsSchema::setSReverseCharge, lc(QStringLiteral("Reverse Charge")), false},
        {lc(QStringLiteral("s.tagEInvoiceLabel")), QStringLiteral("tags"), &SettingsSchema::sTagEInvoice,
         &SettingsSchema::setSTagEInvoice, QStringLiteral("e-invoice"), true},
        {QStringLiteral("GrandTotal"), QStringLiteral("tags"), &SettingsSchema::sTagGrandTotal,
         &SettingsSchema::setSTagGrandTotal, QStringLiteral("GrandTotal"), true},
        {QStringLiteral("MoneyMoney"), QStringLiteral("tags"), &SettingsSchema::sTagMoneyMoney,
         &SettingsSchema::setSTagMoneyMoney, QStringLiteral("MoneyMoney"), true},
    };
    for (const auto &row : rows) {
        auto *picker = new TagSettingsPicker(row.get, row.defaultTitle, row.hasDefault);
        picker->picker()->setAccessibleName(row.label);
        // The label and the setter are copied because the table ends with the constructor, while
        // the lambdas below live on.
        const QString label = row.label;
        const TagSettingsPicker::Setter set = row.set;
        connect(picker, &TagSettingsPicker::chosen, this, [this, label, set](const std::optional<QString> &stored) {
            editSettings(label, [&](SettingsSchema &s) { (s.*set)(stored); });
            // Redraws the pickers, so that the create button appears or disappears with the new
            // choice.
            refresh();
        });
        connect(picker, &TagSettingsPicker::createRequested, this, [this, label, set](const QString &title) {
            // Needs this->, as the constructor's parameter of the same name hides the method.
            const std::shared_ptr<Library> owner = this->library();
            const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
            if (!moc)
                return;
            // The tag is found or created inside the edit that also stores its uid, so both belong
            // to one change under the row's label. If no uid comes back, the setting keeps its
            // value.
            editSettings(label, [&](SettingsSchema &s) {
                if (const std::optional<QString> uid = mxGetOrCreateTagUID(moc.get(), title, true))
                    (s.*set)(*uid);
            });
            // Reads the tags again, because a newly created one has to be in the list before the
            // picker can select it.
            refresh();
        });
        section->addRow(new AppHelpLabel(row.label, row.anchor, picker));
        m_pickers.append(picker);
    }
    onRefresh([this](const SettingsSchema &settings) {
        // Fetched once for all pickers, so they show the same tags in the same order.
        const QList<std::pair<QString, QString>> tags = tagList();
        for (TagSettingsPicker *picker : std::as_const(m_pickers))
            picker->show(settings, tags);
    });
    refresh();
}

// Returns an empty list when there is no library or no context; the pickers then offer only their
// fixed items.
QList<std::pair<QString, QString>> TagsSettingsView::tagList() const
{
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    if (!moc)
        return {};
    QList<std::pair<QString, QString>> list;
    // Waits until the block is done, which lets it fill the local list by reference.
    moc->performAndWait([&] {
        QList<TagSchema *> tags = mxFetchRecords<TagSchema>(*moc, mxPredicateActive());
        sortTagsByTitle(tags);
        // Copies the texts out, so that no pointer to a record leaves the context's block. A tag
        // without a title is listed with empty text.
        for (const TagSchema *tag : std::as_const(tags))
            list.append({tag->uid().value_or(QString()), tag->title().value_or(QString())});
    });
    return list;
}

} // namespace kelvara
