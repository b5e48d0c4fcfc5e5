// What a two-way phone book synchronisation costs the PC (see
// TwoWayConduitBench.h for what is measured): 31 fields a record, most of
// them short texts, and the category pass and the cleanup of nameless rows
// around the records.

#include "bench/TwoWayConduitBench.h"
#include "sync/conduits/Phonebook.h"
#include "sync/link/PdaText.h"

#include <QApplication>

namespace {

const QDateTime kWhen(QDate(2026, 6, 1), QTime(12, 0, 0));

sim::SimRecord handheldRecord(std::uint32_t id) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(kWhen));
    std::vector<QByteArray> fields(kPhonebookTextFields, TextToPda(u""));
    fields[0] = TextToPda(QStringLiteral("First%1").arg(id));
    fields[1] = TextToPda(QStringLiteral("Last%1").arg(id));
    fields[2] = TextToPda(QStringLiteral("First%1 Last%1").arg(id));
    fields[3] = TextToPda(u"Acme Engineering");
    fields[5] = TextToPda(u"+44 20 7946 0000");
    fields[8] = TextToPda(QStringLiteral("person%1@acme.example").arg(id));
    fields[15] = TextToPda(u"+44 20 7946 0999");
    fields[25] = TextToPda(u"Met at the trade fair.\r\nPrefers mornings.");
    fields.push_back(QByteArray(1, '\0'));
    fields.push_back(QByteArray("\x00\x01\x02\x00\x01\x02\x03", 7));
    fields.push_back(QByteArray(2, '\0'));
    fields.push_back(TextToPda(u"Acme Engineering"));
    fields.push_back(TextToPda(QStringLiteral("First%1 Last%1").arg(id)));
    for (const QByteArray& f : fields)
        r.fields.emplace_back(f.begin(), f.end());
    return r;
}

bool addPcRow(platform::db::Database& current, qint32 id, int i) {
    return current.execute(
               QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, "
                              "Name1st, Name2nd, NameWhole, Company, ComTel, ComMail, Tel, "
                              "Notes, Display, CompanyLastName, FirstNameLastName) values "
                              "(?, ?, 0, ?, ?, ?, 'Acme Engineering', '+44 20 7946 0000', "
                              "?, '+44 20 7946 0999', 'Desktop entry', '0120123', "
                              "'Acme Engineering', ?)"),
               {id, kWhen, QStringLiteral("Pc%1").arg(i), QStringLiteral("Row%1").arg(i),
                QStringLiteral("Pc%1 Row%1").arg(i), QStringLiteral("pc%1@acme.example").arg(i),
                QStringLiteral("Pc%1 Row%1").arg(i)}) == 1;
}

void BM_PhonebookTwoWay(benchmark::State& state) {
    bench::RunTwoWay(state, {"Phonebook Database", "Phonebook", &addPcRow, &handheldRecord,
                             &SyncPhonebookTwoWay});
}

BENCHMARK(BM_PhonebookTwoWay)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The same two-way routine on a Current.mdb that holds 200,000 notes of
// dropped copies made by hand: read and let go in one pass, through the
// notes' index.
void BM_PhonebookTwoWayBesideHandMadeNotes(benchmark::State& state) {
    bench::TwoWayConduit conduit{"Phonebook Database", "Phonebook", &addPcRow, &handheldRecord,
                                 &SyncPhonebookTwoWay};
    conduit.handMadeNotes = 200000;
    bench::RunTwoWay(state, conduit);
}

BENCHMARK(BM_PhonebookTwoWayBesideHandMadeNotes)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The handheld overriding the desktop with the same fill: its half comes to
// the desktop, and the desktop's half, which the handheld does not hold, goes
// to Recycle.mdb.
void BM_PhonebookHandheldOverrides(benchmark::State& state) {
    bench::TwoWayConduit conduit{"Phonebook Database", "Phonebook", &addPcRow, &handheldRecord,
                                 &SyncPhonebookPdaToPc};
    conduit.handheldOverrides = true;
    bench::RunTwoWay(state, conduit);
}

BENCHMARK(BM_PhonebookHandheldOverrides)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

KAVRI_BENCH_QT_MAIN
