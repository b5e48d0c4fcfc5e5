#pragma once
// Tells when the program holding a title lets it go: it ended, crashed or was
// killed. A program that stepped aside for another's request (a session) comes
// back by itself when the requester goes without saying it is done.

#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace platform::bus {

class TitleWatch : public QObject {
    Q_OBJECT
public:
    // Watches from now on; a title nobody holds yet is watched for the
    // program that takes it later.
    explicit TitleWatch(const QString& title, QObject* parent = nullptr);
    ~TitleWatch() override;

    QString title() const { return m_title; }

signals:
    // The program that held the title no longer does.
    void gone();

private:
    QString m_title;
    QDBusServiceWatcher* m_watcher = nullptr;
};

} // namespace platform::bus
