/*
 * Reduces all rows of one record to a single SHA-256 digest in hex. The rows come from a snapshot
 * query on RecordID, and each field goes into the hash in column order through addValue.
 */
#include "viewers/common/RecordStamp.h"

#include "platform/db/Database.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace viewer {

using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// A value's type and content, so that Null, empty text and 0 stay apart.
void addValue(QCryptographicHash& hash, const QVariant& value) {
    QByteArray text = QByteArray::number(value.isValid() ? value.typeId() : -1) + ':';
    switch (value.isValid() ? value.typeId() : QMetaType::UnknownType) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::QDateTime:
        text += value.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
        break;
    case QMetaType::Double:
        // Seventeen significant digits tell any two different doubles apart; fewer could hide a
        // small change.
        text += QByteArray::number(value.toDouble(), 'g', 17);
        break;
    case QMetaType::QByteArray:
        text += value.toByteArray().toHex();
        break;
    default:
        text += value.toString().toUtf8();
        break;
    }
    // The length in front marks where a value ends. The string "ab" has type 10 and is hashed as
    // "5;10:ab", so text cannot shift between neighbouring fields unnoticed.
    hash.addData(QByteArray::number(text.size()) + ';' + text);
}

} // namespace

QString recordStamp(platform::db::Database& db, const QString& table, qint32 id) {
    // The table is one of the program's own names, never outside text.
    Recordset rows =
        db.openRecordset(RecordsetType::Snapshot,
                         QStringLiteral("SELECT * FROM [%1] WHERE RecordID = ?").arg(table), {id});
    if (rows.isEof())
        return {};
    // A digest is 64 hex digits, so an empty stamp can only mean no rows.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (; !rows.isEof(); rows.moveNext()) {
        hash.addData("row");
        for (int i = 0; i < rows.fieldCount(); ++i)
            addValue(hash, rows.value(i));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace viewer
