#include "mailer/rune/MailruneFiles.h"

#include "mailer/proto/ReceivedMailParser.h"
#include "mailer/rune/SentMark.h"
#include "platform/files/Files.h"
#include "sync/records/MailStore.h"

#include <QDebug>

namespace files = platform::files;

bool IsMailruneFile(const QString& name) {
    return name == kSentLedger || name == kRefusedLedger || name == kRunJournal ||
           name == kProbeFile || IsSentMarkName(name);
}

bool IsMailruneLeftover(const QString& name) {
    const std::optional<QString> target = files::temporaryFileTarget(name);
    return target && IsMailruneFile(*target);
}

std::optional<quint32> MessageFileId(const QString& name) {
    // Read loosely, then held against the very name the writer makes of
    // what was read: any other spelling is not one it makes.
    if (name.indexOf(u'.') != 8)
        return std::nullopt;
    bool ok = false;
    const quint32 id = name.left(8).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    if (name == EmailBodyFileName(id))
        return id;
    const int part = name.mid(9).toInt(&ok, 16);
    if (ok && part >= 0 && name == MakeAttachmentName(id, part))
        return id;
    return std::nullopt;
}

std::optional<quint32> OwnMessageFileId(const QString& name) {
    return MessageFileId(files::temporaryFileTarget(name).value_or(name));
}

void TrashMailruneLeftovers(const QString& folder) {
    // Every name IsMailruneFile takes starts so; which of them are its own
    // leftovers, the exact rule above decides.
    const std::optional<QStringList> names = files::listFiles(folder, QStringLiteral("mailrune-*"));
    if (!names)
        return;
    for (const QString& name : *names) {
        if (!IsMailruneLeftover(name))
            continue;
        // A file whose writing a kill cut short never held anything the
        // run after it reads; discarded all the same as whatever a run
        // discards, to the trash.
        QString why;
        if (!files::moveOwnFileToTrash(folder + name, &why))
            qWarning().noquote() << "Left in place:" << folder + name << why;
    }
}

QString WhyFolderRefusesFiles(const QString& folder) {
    std::optional<files::WriteFailure> told;
    {
        const files::ScopedWriteFailureSink sink(
            [&told](const files::WriteFailure& failure) { told = failure; });
        // Some content, which a full disk refuses: it may still take an
        // empty file.
        files::probeWrite(folder + kProbeFile, QByteArrayLiteral("probe\r\n"));
    }
    return told ? told->reason() : QStringLiteral("a file could not be written");
}
