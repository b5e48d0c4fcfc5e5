#pragma once
// The viewer fixture's program folder with a Vox folder, a Talknote document
// over it and a voice dialog stand-in that does what the test tells it:
// writes the sample file it is given (or not), sets the title and returns a
// result.

#include "../ViewerFixture.h"
#include "viewers/talknote/TalknoteProgram.h"
#include "viewers/talknote/VoiceMemoRecorder.h"

#include <QDir>
#include <QFile>

namespace talknotetest {

using namespace viewertest;

// What the stand-in of the voice dialog does on its next call.
struct DialogScript {
    int result = 1;
    QByteArray writes{}; // written into the sample file when not empty
    QString title{};
};

// What it saw.
struct DialogCall {
    int mode = 0;
    QString programFolder;
    QString sampleFile;
    QString title;
    int askTitle = 0;
    QString currentFolder;
    QString shownFile{};
};

class TalknoteTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("1/Vox")));
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set NewPC = 5000, CurrRecord = 0 "
                              "where DatabaseName = 'Voice'"));
    }

    viewer::RecordDoc& openTalknote() {
        m_doc = std::make_unique<viewer::RecordDoc>(m_talknote, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        return *m_doc;
    }

    // A stored memo with its sample file.
    void addMemo(qint32 id, const QString& title, const QDateTime& recorded,
                 const QByteArray& sample = QByteArray("sample"),
                 const char* db = "1/Current.mdb") {
        const QString name = viewer::attachmentName(id, QStringLiteral(".alp"));
        execOn(file(db),
               QStringLiteral("insert into Voice (RecordID, ModifyDate, Category, RecDate, "
                              "Filename, Notes) values (?, ?, 0, ?, ?, ?)"),
               {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), recorded, name, title});
        if (!sample.isNull())
            writeSample(name, sample);
    }

    void writeSample(const QString& name, const QByteArray& bytes) {
        QFile out(vox(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QString vox(const QString& name) const { return root() + QStringLiteral("/1/Vox/") + name; }
    QByteArray sample(const QString& name) const {
        QFile in(vox(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    bool hasSample(const QString& name) const { return QFile::exists(vox(name)); }
    QStringList voxFiles() const {
        return QDir(root() + QStringLiteral("/1/Vox")).entryList(QDir::Files, QDir::Name);
    }

    qlonglong voiceBookkeeping(const char* column) const {
        return scalarOn(file("1/AppDB.mdb"),
                        QStringLiteral("select %1 from ApplicationDB where DatabaseName = 'Voice'")
                            .arg(QLatin1String(column)))
            .toLongLong();
    }
    int rowCount(const char* db = "1/Current.mdb") const {
        return scalarOn(file(db), QStringLiteral("select count(*) from Voice where RecordID >= 0"))
            .toInt();
    }
    QVariant column(qint32 id, const char* name, const char* db = "1/Current.mdb") const {
        return scalarOn(
            file(db),
            QStringLiteral("select %1 from Voice where RecordID = ?").arg(QLatin1String(name)),
            {id});
    }

    // The voice dialog's stand-in, as the program calls it.
    talknote::SoundpaneCall dialog() {
        return [this](int mode, QString programFolder, QString* sampleFile, QString* title,
                      int askTitle, QString shownFile) {
            m_calls.push_back({mode, programFolder, *sampleFile, *title, askTitle,
                               QDir::currentPath(), shownFile});
            EXPECT_FALSE(m_script.empty()) << "the voice dialog was not expected";
            if (m_script.empty())
                return 2;
            const DialogScript next = m_script.front();
            m_script.erase(m_script.begin());
            if (!next.writes.isEmpty()) {
                QFile out(*sampleFile); // relative to the current folder, as the dialog does
                EXPECT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(next.writes);
            }
            if (next.result == 1)
                *title = next.title;
            return next.result;
        };
    }

    // The texts of the messages shown so far.
    QStringList messages() const {
        QStringList out;
        for (const platform::ui::PromptRequest& r : m_prompter.asked())
            out.append(r.text);
        return out;
    }

    talknote::TalknoteProgram m_talknote;
    std::vector<DialogScript> m_script;
    std::vector<DialogCall> m_calls;
};

} // namespace talknotetest
