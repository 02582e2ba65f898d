#pragma once

#include <QString>

namespace kelvara {

// The names under which pasteboards (the clipboard, drag and drop) carry the
// application's records and those of its partner applications, used as the
// format names of QMimeData. Other applications and earlier versions write
// and read these names, so they never change.
namespace PasteboardType {

// The application's document records in three formats (the third is the
// document JSON).
inline const QString documentV1 = QStringLiteral("com.tessory.kelvara.pasteboard");
inline const QString documentV2 = QStringLiteral("com.tessory.kelvara.pasteboard.2");
inline const QString documentV3 = QStringLiteral("com.tessory.kelvara.pasteboard.3");
// Records of the invoicing application GrandTotal.
inline const QString grandTotalRecords = QStringLiteral("com.mediaatelier.GrandTotal.interchangeRecords");
// Records of the banking application MoneyMoney.
inline const QString moneyMoney = QStringLiteral("com.moneymoney-app.pasteboard");
// Present when the source offers modern file promises.
inline const QString filePromiseMetadata = QStringLiteral("com.apple.NSFilePromiseItemMetaData");
// The legacy file-promise type.
inline const QString promisedFileURL = QStringLiteral("com.apple.pasteboard.promised-file-url");

} // namespace PasteboardType

// How the pasteboard code receives file promises (files that the source
// writes only once the drop has happened). A log line shows the case name
// (filePromiseStrategyName).
//   modern:      through a file-promise receiver;
//   legacy:      through the older mechanism of PasteboardType::promisedFileURL;
//   unavailable: nothing can be received.
// The pasteboard helper decides from the types the data offers; on this
// platform no receiver is installed, so a promise is received only where
// one is (tests).
enum class MxFilePromiseStrategy { modern, legacy, unavailable };

inline QString filePromiseStrategyName(MxFilePromiseStrategy strategy)
{
    switch (strategy) {
    case MxFilePromiseStrategy::modern:
        return QStringLiteral("modern");
    case MxFilePromiseStrategy::legacy:
        return QStringLiteral("legacy");
    case MxFilePromiseStrategy::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

} // namespace kelvara
