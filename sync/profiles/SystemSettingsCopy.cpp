#include "SystemSettingsCopy.h"

#include "CategorySync.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/records/FailedSteps.h"

#include <QDebug>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

constexpr int kMaxSetupRecords = 10000;

// Setup records the desktop has no use for (the SyncID among them, which the
// owner step reads itself): never read.
constexpr std::array<quint32, 7> kSkippedRecords = {1001, 1002, 1004, 1005, 1011, 1012, 1020};

constexpr quint32 kClockRecord = 1000;
constexpr quint32 kCountryRecord = 1003;
constexpr quint32 kFirstEmailRecord = 1006;
constexpr quint32 kLastEmailRecord = 1009;
constexpr quint32 kKeyMappingRecord = 1010;

// One value per row of a block; nullopt stores Null.
using BlockValues = std::vector<std::optional<QString>>;

std::optional<QString> nullWhenEmpty(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Bytes 0..count-1 of field 1, each as a signed number; Null for the bytes the
// record lacks.
BlockValues byteValues(const QByteArray& body, int count) {
    const RecordField field = ReadRecordField(body, 1);
    BlockValues values;
    for (int i = 0; i < count; ++i) {
        if (field.status == FieldStatus::Found && i < field.bytes.size())
            values.emplace_back(FormatInt(static_cast<qint8>(field.bytes.at(i))));
        else
            values.emplace_back(std::nullopt);
    }
    return values;
}

std::optional<QByteArray> fieldBytes(const QByteArray& body, int index) {
    RecordField field = ReadRecordField(body, index);
    if (field.status != FieldStatus::Found)
        return std::nullopt;
    return std::move(field.bytes);
}

// A text field up to its first zero byte, taken as it stands.
std::optional<QString> plainText(const QByteArray& body, int index) {
    const std::optional<QByteArray> bytes = fieldBytes(body, index);
    if (!bytes)
        return std::nullopt;
    const qsizetype end = bytes->indexOf('\0');
    return nullWhenEmpty(DecodeWindows1252(end < 0 ? *bytes : bytes->left(end)));
}

// Four fields from `first` on, joined as an address: "a - b - c - d". Null
// when the record lacks any of them.
std::optional<QString> joinedAddress(const QByteArray& body, int first) {
    QStringList parts;
    for (int index = first; index < first + 4; ++index) {
        const std::optional<QByteArray> bytes = fieldBytes(body, index);
        if (!bytes)
            return std::nullopt;
        parts << TextFromPdaCut(*bytes);
    }
    return nullWhenEmpty(parts.join(QStringLiteral(" - ")));
}

std::optional<quint8> flagByte(const QByteArray& body, int index) {
    const std::optional<QByteArray> flags = fieldBytes(body, 1);
    if (!flags || index >= flags->size())
        return std::nullopt;
    return static_cast<quint8>(flags->at(index));
}

std::optional<QString> onOff(const QByteArray& body, int index) {
    const std::optional<quint8> flag = flagByte(body, index);
    if (!flag)
        return std::nullopt;
    return *flag == 1 ? QStringLiteral("On") : QStringLiteral("Off");
}

// The fourteen rows of an e-mail block; `subItems` names its rows from the
// first on. Which text rows hold a password the template's sub-item names
// tell, so a password never reaches the desktop whatever order the rows
// stand in.
BlockValues emailValues(const QByteArray& body, const QStringList& subItems) {
    BlockValues values;
    for (int index = 2; index <= 10; ++index)
        values.push_back(plainText(body, index));
    for (int row = 0; row < 9 && row < subItems.size(); ++row) {
        const QString& name = subItems.at(row);
        if (values[row] && (name.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0 ||
                            name.compare(QLatin1String("POP3PASSWORD"), Qt::CaseInsensitive) == 0))
            values[row] = QString(values[row]->size(), QLatin1Char('*'));
    }
    values.push_back(joinedAddress(body, 11));
    values.push_back(joinedAddress(body, 15));
    const std::optional<quint8> automatic = flagByte(body, 0);
    values.push_back(automatic == 1 ? std::optional<QString>(QStringLiteral("0"))
                                    : joinedAddress(body, 19));
    values.push_back(onOff(body, 1));
    values.push_back(onOff(body, 2));
    return values;
}

struct Block {
    QString item;
    QString firstSubItem;
};

std::optional<Block> blockOf(quint32 recordId) {
    if (recordId == kClockRecord)
        return Block{QStringLiteral("CLOCK"), QStringLiteral("AUTOTIMEOFF")};
    if (recordId == kCountryRecord)
        return Block{QStringLiteral("COUNTRY"), QStringLiteral("REGIONALSETTING")};
    if (recordId >= kFirstEmailRecord && recordId <= kLastEmailRecord)
        return Block{QStringLiteral("EMAIL%1").arg(recordId - kFirstEmailRecord + 1),
                     QStringLiteral("ISPNAME")};
    if (recordId == kKeyMappingRecord)
        return Block{QStringLiteral("KEY_MAPPING"), QStringLiteral("BUTTON1")};
    return std::nullopt;
}

// The sub-items of the block's rows from its first row on, as far as they
// belong to the block and no further than `limit` rows. Leaves the recordset
// on the block's first row again.
QStringList blockSubItems(Recordset& settings, const Block& block, const QString& criteria,
                          int limit) {
    QStringList names;
    while (names.size() < limit && !settings.isEof()) {
        if (settings.value(QStringLiteral("SystemSettingItem"))
                .toString()
                .compare(block.item, Qt::CaseInsensitive) != 0)
            break;
        names << settings.value(QStringLiteral("SystemSettingSubItem")).toString();
        settings.moveNext();
    }
    settings.findFirst(criteria);
    return names;
}

// Writes the record's values into the rows of its block, from the block's
// first row on in table order and never past the block's last row. The block
// changes whole or not at all; a block whose first row is missing is left
// alone.
void storeBlock(Recordset& settings, const Block& block, quint32 recordId, const QByteArray& body) {
    const QString criteria =
        QStringLiteral("SystemSettingItem = '%1' AND SystemSettingSubItem = '%2'")
            .arg(block.item, block.firstSubItem);
    if (!settings.findFirst(criteria)) {
        qWarning().noquote() << "SystemSetting has no row" << block.item << block.firstSubItem;
        return;
    }
    BlockValues values;
    if (recordId == kClockRecord || recordId == kKeyMappingRecord)
        values = byteValues(body, 5);
    else if (recordId == kCountryRecord)
        values = byteValues(body, 6);
    else
        values = emailValues(body, blockSubItems(settings, block, criteria, 14));
    const QStringList rows =
        blockSubItems(settings, block, criteria, static_cast<int>(values.size()));
    if (rows.size() < static_cast<int>(values.size()))
        qWarning().noquote() << "SystemSetting block" << block.item << "has only" << rows.size()
                             << "rows";
    try {
        platform::db::Transaction transaction(*g_pAppDb);
        for (int row = 0; row < rows.size(); ++row) {
            settings.edit();
            const std::optional<QString>& value = values[static_cast<std::size_t>(row)];
            settings.setValue(QStringLiteral("SystemValue"), value ? QVariant(*value) : QVariant());
            settings.update();
            settings.moveNext();
        }
        transaction.commit();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("SystemSetting block %1 not stored").arg(block.item), e);
    }
}

} // namespace

QString FormatInt(int value) {
    return QString::number(value);
}

int CopySystemSettings() {
    PdaCmdPing();
    if (!SessionGoesOn())
        return 1;
    PdaCmdBeginRead();
    if (!SessionGoesOn())
        return 1;
    quint32 handle = 0;
    QByteArray info;
    if (PdaCmdOpenDatabase(QByteArrayView("SySetupDatabase"), &handle, &info) != kPdaCmdDone)
        return 1;
    int count = 0;
    std::vector<PdaRecordHeader> list;
    if (PdaCmdListRecords(handle, &count, &list) != kPdaCmdDone || count > kMaxSetupRecords)
        return 1;

    // Without the table the records are still read, so the handheld sees the
    // same session either way.
    std::optional<Recordset> settings;
    if (g_pAppDb && g_pAppDb->isOpen()) {
        try {
            settings = g_pAppDb->openRecordset(RecordsetType::Dynaset,
                                               QStringLiteral("Select * from SystemSetting"));
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("SystemSetting not opened"), e);
        }
    }

    for (const PdaRecordHeader& entry : list) {
        if (std::find(kSkippedRecords.begin(), kSkippedRecords.end(), entry.recordId) !=
            kSkippedRecords.end())
            continue;
        if (!EnterReadPhase())
            return 1;
        PdaRecordHeader header;
        QByteArray body;
        const int read = PdaCmdReadRecord(handle, entry.recordId, &header, &body);
        if (!SessionGoesOn())
            return 1;
        if (read != kPdaCmdDone)
            continue;
        if (const std::optional<Block> block = blockOf(entry.recordId); block && settings)
            storeBlock(*settings, *block, entry.recordId, body);
        if (!SessionGoesOn())
            return 1;
    }
    return 0;
}

int SyncSystemSettings(SessionHost&) {
    return CopySystemSettings();
}
