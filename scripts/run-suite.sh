#!/usr/bin/env bash
# The suite's main job, headless: a simulated handheld with a small sample
# owner and databases on a pseudo-terminal, and Pivane running one session
# ("/S") against it. Everything Pivane reads and writes lives in a folder of
# its own inside the build tree (settings, program folder, runtime folder),
# never in the user's real ones. At the end it prints the session log and
# where the user's databases were written.
set -euo pipefail

build=$(cd "${1:-build/run}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
pivane=$build/sync/session/Pivane
simulator=$build/sim/kavri-sim
templates=$build/data
fixture=${KAVRI_RUN_FIXTURE:-$repo/sim/fixtures/sample.fixture}
port=COM5

for needed in "$pivane" "$simulator" "$templates/profile.def" "$templates/AppDB.def" \
  "$templates/manual.pdf"; do
  if [ ! -e "$needed" ]; then
    echo "run-suite: $needed is missing; build first (make run does)" >&2
    exit 1
  fi
done
command -v sqlite3 >/dev/null || { echo "run-suite: sqlite3 is missing (make deps)" >&2; exit 1; }

# A fresh place for this run.
run=$build/run-session
rm -rf "$run"
mkdir -p "$run/config/kavri" "$run/data" "$run/runtime" "$run/programs"
chmod 700 "$run/runtime"
export XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data XDG_RUNTIME_DIR=$run/runtime
export KAVRI_DATA_DIR=$templates
export QT_QPA_PLATFORM=offscreen

# The program folder: the profile with one user whose names are the sample
# handheld's owner, that user's folder with its four databases, the program
# list and the manual.
programs=$run/programs
user_folder=$programs/1
mkdir -p "$user_folder"
for sub in EMail Vox SchVox TodoVox Sketch Memo Acc; do mkdir -p "$user_folder/$sub"; done
cp "$templates/profile.def" "$programs/Profile.mdb"
cp "$templates/program.def" "$programs/Program.mdb"
cp "$templates/AppDB.def" "$user_folder/AppDB.mdb"
cp "$templates/db.def" "$user_folder/Current.mdb"
cp "$templates/db.emp" "$user_folder/Archive.mdb"
cp "$templates/db.emp" "$user_folder/Recycle.mdb"
cp "$templates/000003e8.txt" "$user_folder/EMail/000003e8.txt"
# The user manual, which Help Topics opens from the program folder.
cp "$templates/manual.pdf" "$programs/manual.pdf"
owner_line=$(grep -m1 '^owner ' "$fixture")
first=$(echo "$owner_line" | sed -E 's/^owner +"([^"]*)" +"([^"]*)".*/\1/')
last=$(echo "$owner_line" | sed -E 's/^owner +"([^"]*)" +"([^"]*)".*/\2/')
sqlite3 "$programs/Profile.mdb" \
  "insert into UserData (UserName, Path, Name1st, Name2nd) values ('${first//\'/\'\'} ${last//\'/\'\'}', '1\\', '${first//\'/\'\'}', '${last//\'/\'\'}');"

# One anniversary made on the PC, so records cross both ways: it takes the
# next PC-made id of this station, as the viewers hand them out.
sqlite3 "$user_folder/Current.mdb" \
  "insert into Anniversary (RecordID, ModifyDate, Category, Content, AnniDate, YearlyRepeat, AnniYear, AnniMonth, AnniDay)
   values (2147483646, datetime('now', 'localtime'), 0, 'Mother''s birthday', '2001-05-12 00:00:00', 1, 2001, 5, 12);"
# A phone book entry and an address made on the PC as well.
sqlite3 "$user_folder/Current.mdb" \
  "insert into Phonebook (RecordID, ModifyDate, Category, Name1st, Name2nd, NameWhole, Tel)
   values (2147483646, datetime('now', 'localtime'), 0, 'Mary', 'Smith', 'Mary Smith', '555-0123');
   insert into Email (RecordID, ModifyDate, Category, Name1st, Name2nd, NameWhole, Address)
   values (2147483646, datetime('now', 'localtime'), 0, 'Mary', 'Smith', 'Mary Smith', 'mary@example.org');"
sqlite3 "$user_folder/AppDB.mdb" \
  "update ApplicationDB set NewPC = 2147483646 where DatabaseName in ('Anniversary', 'Phonebook', 'Email');"
# Two to-dos made on the PC: one with a tone alarm, one done and without due date.
sqlite3 "$user_folder/Current.mdb" \
  "insert into ToDo (RecordID, ModifyDate, Category, Completed, AlarmStatus, Priority, Content, ToDoDate, AlarmDate, VoiceID)
   values (2147483646, datetime('now', 'localtime'), 0, 0, 1, 3, 'Book the car service', '2001-03-20 00:00:00', '2001-03-19 08:00:00', 0),
          (2147483645, datetime('now', 'localtime'), 0, 1, 0, 5, 'Return the library books', null, null, 0);"
sqlite3 "$user_folder/AppDB.mdb" \
  "update ApplicationDB set NewPC = 2147483645 where DatabaseName = 'ToDo';"

cleanup() {
  if [ -n "${sim_pid:-}" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The handheld in its cradle: the simulator points the link run-session/cradle
# at its pseudo-terminal and prints the link first. The port is mapped to the
# link, as a real cradle's to its /dev/serial/by-id/ name: a pseudo-terminal's
# number goes to whoever opens the next one, the link follows the handheld.
"$simulator" --fixture "$fixture" --transcript "$run/transcript.txt" --link "$run/cradle" \
  >"$run/sim.out" 2>"$run/sim.err" &
sim_pid=$!
device=
for _ in $(seq 1 100); do
  device=$(head -n1 "$run/sim.out" 2>/dev/null || true)
  [ -n "$device" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$device" ]; then
  echo "run-suite: the simulated handheld did not start:" >&2
  cat "$run/sim.err" >&2
  exit 1
fi

# The settings Pivane reads: the program folder, the port and its device.
cat >"$run/config/kavri/HKEY_CURRENT_USER.ini" <<EOF
[Software\\VB and VBA Program Settings\\QENTU PDA\\KavriX]
AppPath=$programs
SerialPort=$port
ComSetting=57600,n,8,1
SyncManager=0
[Software\\Kavri\\SerialDevices]
$port=$device
EOF

echo "Simulated handheld on $device (owner: $first $last)."
echo "Running Pivane /S ..."
set +e
(cd "$programs" && dbus-run-session -- timeout 120 "$pivane" /S) >"$run/pivane.out" 2>&1
status=$?
set -e
cleanup
sim_pid=

log=$(find "$programs" -maxdepth 2 -iname sync.log | head -n1)
echo
echo "=== Session log ($log) ==="
if [ -n "$log" ]; then
  tr -d '\r' <"$log"
else
  echo "(no session log was written)"
fi
echo
echo "=== Anniversaries on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, replace(Content, char(13)||char(10), ' / ') from Anniversary order by RecordID;" || true
echo
echo "=== To-dos on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, replace(Content, char(13)||char(10), ' / '), coalesce(date(ToDoDate), 'no date'),
          case when AlarmStatus in (2, 3) then 'voice alarm ' || printf('%08x.alp', VoiceID) else '' end
   from ToDo where RecordID >= 0 order by RecordID;" || true
echo
echo "=== Phone book on the PC after the session (categories are negative) ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, Category, coalesce(NameWhole, Name1st), coalesce(Tel, ''), coalesce(ComTel, '') from Phonebook order by RecordID;" || true
echo
echo "=== E-mail addresses on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, Category, coalesce(NameWhole, Name1st), coalesce(Address, '(none)') from Email order by RecordID;" || true
echo
echo "=== Voice memos on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, Notes, RecDate, Filename from Voice where RecordID >= 0 order by RecordID;" || true
echo "Sample files:"
(cd "$user_folder" && find Vox -type f -iname '*.alp' -printf '  %p (%s bytes)\n' | sort) || true
echo
echo "=== Mail on the PC after the session (folders are negative) ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, Category, coalesce(MailFrom, ''), coalesce(MailTo, ''), coalesce(Subject, ''),
          coalesce(MailDate, 'no date'), coalesce(Body, '') from EmailMessage order by RecordID;" || true
echo "Body files:"
(cd "$user_folder" && find . -maxdepth 2 -ipath './email/*.txt' -type f | sort | while read -r f; do
   echo "  $f:"; tr -d '\r' < "$f" | sed 's/^/    /'; echo; done) || true
echo
echo "=== Appointments on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, date(SchDate), time(StartTime) || '-' || time(EndTime), Content,
          case AlarmType when 1 then 'voice alarm' when 2 then 'alarm' when 3 then 'voice' else '' end
   from Scheduler order by SchDate, StartTime;" || true
echo
echo "=== Expenses on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select e.RecordID, date(e.ExpenseDate), printf('%.2f', e.Amt), coalesce(t.TypeName, e.Type),
          e.CategoryName, 'currency ' || e.Currencies
   from Expense e left join ExpenseTypeNumberName t on t.RecordID = e.Type
   where e.RecordID >= 0 order by e.RecordID;" || true
echo
echo "=== Memos and sketches on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select 'memo', RecordID, replace(Content, char(13)||char(10), ' / '), MemoDate, Filename from Memo
   union all select 'sketch', RecordID, Notes, '', Filename from Sketch order by 1, 2;" || true
echo "Picture files:"
(cd "$user_folder" && find Memo Sketch -type f -iname '*.skt' -printf '  %p (%s bytes)\n' | sort) || true
echo
echo "=== Repeating appointments and their exceptions on the PC after the session ==="
sqlite3 -separator ' | ' "$user_folder/Current.mdb" \
  "select RecordID, RepeatNumber, date(StartDate), time(StartTime) || '-' || time(EndTime),
          coalesce(date(EndDate), 'no end'), Content,
          (select group_concat(date(ExceptionDate), ', ') from SchException e
            where e.RepeatNumber = r.RepeatNumber)
   from SchRepeat r order by RecordID;" || true
echo
echo "=== The handheld's anniversary exchange ==="
awk '/^--- commands/ { on = 1; next }
     on && /OpenDatabase\("Anniversaries Database"\)/ { show = 1 }
     show { print "  " $0 }
     show && /anniversary done/ { show = 0 }' "$run/transcript.txt" || true
echo
echo "=== The handheld's phone book and address book exchange (records read and written) ==="
awk '/^--- commands/ { on = 1; next }
     on && /OpenDatabase\(/ { show = ($0 ~ /"(Phonebook|Email) Database"/) }
     show && /OpenDatabase|ReadRecord|WriteRecord|WriteCategory|DeleteRecord/ { print "  " $0 }' "$run/transcript.txt" || true
echo
echo "=== The user's databases ==="
for f in AppDB.mdb Current.mdb Archive.mdb Recycle.mdb; do
  echo "  $user_folder/$f"
done
echo "Handheld transcript: $run/transcript.txt"
if [ -x "$build/viewers/anniversaries/Anniversaries" ]; then
  echo
  echo "To see the user's anniversaries in the viewer (with this run's settings):"
  echo "  (cd $programs && XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data XDG_RUNTIME_DIR=$run/runtime \\"
  echo "     KAVRI_DATA_DIR=$templates $build/viewers/anniversaries/Anniversaries)"
fi
if [ -x "$build/viewers/chorebook/Chorebook" ]; then
  echo "To see the user's to-dos in the viewer:"
  echo "  (cd $programs && XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data XDG_RUNTIME_DIR=$run/runtime \\"
  echo "     KAVRI_DATA_DIR=$templates $build/viewers/chorebook/Chorebook)"
fi
if [ -x "$build/viewers/expense/Expense" ]; then
  echo
  echo "To see the user's expenses in the viewer (with this run's settings):"
  echo "  (cd $programs && XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data XDG_RUNTIME_DIR=$run/runtime \\"
  echo "     KAVRI_DATA_DIR=$templates $build/viewers/expense/Expense)"
fi
echo "Pivane's output:     $run/pivane.out"
if [ "$status" -ne 0 ]; then
  echo "run-suite: Pivane ended with status $status" >&2
  tail -n 20 "$run/pivane.out" >&2
  exit "$status"
fi
if [ -z "$log" ]; then
  exit 1
fi
