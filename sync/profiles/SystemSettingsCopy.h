#pragma once
// The handheld's clock, country, button and e-mail settings, copied one way
// into SystemSetting of the user's AppDB.mdb at the start of every session, so
// the desktop programs show them and follow the handheld's date and time
// formats. Nothing goes back to the handheld from there.

#include <QString>
#include <QtGlobal>

// The decimal text of a signed integer.
QString FormatInt(int value);

// The copy itself (what CSessionDlg::SyncSystemSettings runs): 0 done, also
// when SystemSetting cannot be opened and nothing was written; 1 when the
// handheld's setup database cannot be opened or listed, lists more than
// 10000 records, or the session ended. Rows written before a failure stay.
int CopySystemSettings();

class SessionHost;
// The session's step: the copy. 0 done, 1 failed or stopped.
int SyncSystemSettings(SessionHost& host);
