#pragma once
// A paired user whose handheld is about to lose its memory
// (PivaneProgramTest::pairWithEveryDatabase), every conduit both ways, and the
// routes by which the session after the reset meets the handheld. With the
// helpers that put records on the handheld and read them and their files back.

#include "PivaneProgram.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "sync/host/SessionPrompts.h"
#include "sync/link/PdaRecord.h"

#include <cmath>
#include <functional>

namespace sessiontest::lostmemory {

inline const QString kSyncId = QStringLiteral("123456789ABCDEFGHIJK");

// A recording, told apart from the others by its pitch.
inline QByteArray sample(int pitch) {
    std::vector<qint16> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(8000 * std::sin(static_cast<double>(i) / pitch));
    return platform::voxcodec::encodeSample(samples);
}

inline QByteArray readWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeWhole(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray bytesOf(const sim::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

inline QByteArray field(const sim::SimRecord& r, std::size_t index) {
    return index < r.fields.size() ? bytesOf(r.fields[index]) : QByteArray();
}

// The fields of a record body, as a packer made them.
inline std::vector<QByteArray> fieldsOf(const QByteArray& body) {
    std::vector<QByteArray> fields;
    for (int i = 0;; ++i) {
        const RecordField f = ReadRecordField(body, i);
        if (f.status != FieldStatus::Found)
            return fields;
        fields.push_back(f.bytes);
    }
}

// A handheld record, made ten minutes ago unless told otherwise.
inline sim::SimRecord recordOf(quint32 id, const std::vector<QByteArray>& fields,
                               const QDateTime& date = QDateTime::currentDateTime().addSecs(-600)) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(date));
    for (const QByteArray& f : fields)
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

// How the session after the reset meets the handheld.
enum class Route {
    Paired,          // "Pivane /S" on a paired user: no question
    AnsweredYes,     // a user never paired answers 176 Yes
    CutAndAskedAgain // a session cut where a fault stops the handheld, then asked again
};

class LostMemoryTest : public PivaneProgramTest {
protected:
    void SetUp() override {
        PivaneProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        setAllOptions(3);
        pairWithEveryDatabase(kSyncId);
    }

    // The session (for a cut, the two sessions) the route takes after the
    // reset. `armCut` arms the fault that silences the handheld in the first
    // session of a cut; `afterEach` runs after each session.
    void meet(
        Route route, const std::function<void()>& armCut,
        const std::function<void()>& afterEach = [] {}) {
        switch (route) {
        case Route::Paired:
            ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
            afterEach();
            return;
        case Route::AnsweredYes:
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
                .execute(QStringLiteral("update UserData set SyncID = ''"));
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::Yes);
            runSessionHere(false);
            afterEach();
            return;
        case Route::CutAndAskedAgain:
            armCut();
            runSessionHere(false);
            if (HasFatalFailure())
                return;
            afterEach();
            m_handheld.clearFaults();
            m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                              platform::ui::Button::Yes);
            runSessionHere(false);
            afterEach();
            return;
        }
    }
};

} // namespace sessiontest::lostmemory
