// Fuzz target: what another program puts on the clipboard or a drag: the
// URI list, the records of this application, of MoneyMoney and the coded
// form of a copied document's writer, as the pasteboard reader takes them
// apart. The input's parts are separated by NUL bytes.
#include "core/foundation/data/PropertyList.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "core/pasteboard/PasteboardWriter.h"

#include <QByteArray>
#include <QMimeData>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const auto part = [&parts](qsizetype i) { return parts.value(i); };
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), part(0));
    mime.setData(kelvara::PasteboardType::documentV3, part(1));
    mime.setData(QStringLiteral("text/x-moz-url"), part(2));
    mime.setData(QStringLiteral("text/plain"), part(3));
    for (const kelvara::PasteboardItem &item : kelvara::pasteboardItems(mime)) {
        for (const QString &type : item.types)
            (void)item.data(type);
    }
    if (kelvara::Result<QVariant> list = kelvara::PropertyList::read(part(4))) {
        for (const QVariant &transaction : list.value().toMap().value(QStringLiteral("transactions")).toList())
            (void)kelvara::moneyMoneyRecord(transaction.toMap(), QStringLiteral("MoneyMoney"));
    }
    if (kelvara::Result<QVariant> coded = kelvara::JsonReader().read(part(5)))
        (void)kelvara::MxPasteboardItem::fromJsonObject(coded.value());
    return 0;
}
