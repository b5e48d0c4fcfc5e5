/*
 * Keeps text values in INI files, one per hive plus win.ini, and goes back to the file for each
 * lookup instead of holding a cache. Readers call load(), search the parsed document and drop it.
 * Writers hand modify() a callback that edits the document, and modify() does the locking, loading
 * and replacing around it. Readers take no lock: they depend on the file being swapped in whole.
 * The state shared between calls is the root folder override and the mutex that queues writers.
 */
#include "platform/settings/Settings.h"

#include "platform/settings/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <functional>
#include <mutex>

namespace platform::settings {
namespace {

// Long enough for any other program's read-modify-write to finish; a holder
// that died leaves a stale lock that QLockFile takes over at once.
constexpr int kLockWaitMs = 10000;

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

// Hold rootMutex() for as long as the returned reference is in use. An empty text means that no
// override is set.
QString& rootOverride() {
    static QString folder;
    return folder;
}

// QLockFile keeps other processes out; threads of this one queue here, since a
// lock file says nothing about which thread of its process holds it.
std::mutex& writeMutex() {
    // One mutex serves every file, so a write to win.ini also waits for a hive write in the same
    // process.
    static std::mutex m;
    return m;
}

QString hiveFile(Hive hive) {
    switch (hive) {
    case Hive::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER.ini");
    case Hive::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE.ini");
    }
    return QStringLiteral("HKEY_CURRENT_USER.ini");
}

const QString kWinIni = QStringLiteral("win.ini");

// Registry paths have no empty components: "a\\b\\", "\\a\\b" and "a\\\\b" name
// the same key as "a\\b".
QString canonicalKey(const QString& keyPath) {
    // Letter case is kept because createKey() and writeValue() store this text as the section
    // name. A path of backslashes alone becomes empty, which stands for the hive's root.
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString folded(const QString& s) {
    return s.toCaseFolded();
}

// The wanted key is normalized once and held by value, so the predicate does not depend on the
// argument's lifetime. Section names are normalized as well, so a section spelled "A\\B\" in the
// file still matches "a\b".
auto sameKey(const QString& keyPath) {
    return [key = folded(canonicalKey(keyPath))](const QString& section) {
        return folded(canonicalKey(section)) == key;
    };
}

// Profile sections are plain names, not paths: only case is ignored, and a backslash counts like
// any other character.
auto sameSection(const QString& name) {
    return
        [name](const QString& section) { return section.compare(name, Qt::CaseInsensitive) == 0; };
}

// Takes rootMutex() through rootFolder(), so calling it with that mutex held would deadlock.
QString filePath(const QString& fileName) {
    return rootFolder() + QLatin1Char('/') + fileName;
}

// nullopt when the file is there but cannot be read: a write must then leave
// it alone instead of replacing it with what little it knows.
std::optional<IniDocument> load(const QString& path) {
    QFile file(path);
    // A missing file is an empty store, which lets the first write create it.
    if (!file.exists())
        return IniDocument{};
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // readAll() returns whatever it got, even after an error. Without this check a partly read
    // file would pass as whole, and modify() would write it back with the rest lost.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return IniDocument::parse(text);
}

// Read-modify-write under the store's lock. `change` edits the document and
// returns whether there is anything to write; the result is false only when
// the store could not be read or written.
bool modify(const QString& fileName, const std::function<bool(IniDocument&)>& change) {
    const std::lock_guard<std::mutex> guard(writeMutex());
    // The root is fetched once, so the folder created, the lock and the file belong together even
    // if setRootFolder() runs meanwhile.
    const QString root = rootFolder();
    // Has to precede the lock, since the lock file lies in this folder. It also succeeds when the
    // folder already exists.
    if (!QDir().mkpath(root))
        return false;
    const QString path = root + QLatin1Char('/') + fileName;
    // The lock is a file of its own because the data file is replaced on commit. It is released
    // when this object goes out of scope, after the commit or on an early return.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return false;
    // Loading under the lock makes the edit start from the last committed contents, so changes
    // from other programs are kept.
    std::optional<IniDocument> doc = load(path);
    if (!doc)
        return false;
    // Nothing to write counts as success, and the file is left untouched.
    if (!change(*doc))
        return true;
    // The text goes to a temporary file that commit() renames over the old one. Any return before
    // that leaves the old contents in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = doc->serialize();
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace

QString configHome() {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return QDir::homePath() + QStringLiteral("/.config");
    return base;
}

// The override is copied while the lock is held. The default is worked out on each call, so a
// changed XDG_CONFIG_HOME takes effect at once.
QString rootFolder() {
    {
        const std::lock_guard<std::mutex> guard(rootMutex());
        if (!rootOverride().isEmpty())
            return rootOverride();
    }
    return configHome() + QStringLiteral("/kavri");
}

void setRootFolder(const QString& folder) {
    const std::lock_guard<std::mutex> guard(rootMutex());
    rootOverride() = folder;
}

QString hivePath(Hive hive) {
    return filePath(hiveFile(hive));
}

// Unlike hiveFault(), this reports a missing file as a problem and does not ask
// IniDocument::damage().
QString hiveProblem(Hive hive) {
    const QFileInfo info(hivePath(hive));
    if (!info.exists())
        return QStringLiteral("no such file");
    if (!info.isFile() || !info.isReadable() || !load(info.filePath()))
        return QStringLiteral("cannot be read");
    return QString();
}

bool keyExists(Hive hive, const QString& keyPath) {
    const QString key = folded(canonicalKey(keyPath));
    // The root of a hive exists even when its file does not.
    if (key.isEmpty())
        return true;
    const std::optional<IniDocument> doc = load(filePath(hiveFile(hive)));
    if (!doc)
        return false;
    // A key exists when it was created itself or when any key below it was.
    const QString prefix = key + QLatin1Char('\\');
    return doc->findSection([&](const QString& section) {
        const QString s = folded(canonicalKey(section));
        // The backslash in the prefix keeps the match to whole components: with a section
        // "software\kavri", the key "software" exists but "software\kav" does not.
        return s == key || s.startsWith(prefix);
    }) != nullptr;
}

bool createKey(Hive hive, const QString& keyPath) {
    const QString key = canonicalKey(keyPath);
    if (key.isEmpty())
        return true;
    return modify(hiveFile(hive), [&](IniDocument& doc) {
        // Only a section of the key's own counts here, so a key known just through a child still
        // gets one. Parents get no section; keyExists() finds them by prefix.
        if (doc.findSection(sameKey(key)))
            return false;
        doc.addSection(key);
        return true;
    });
}

std::optional<QString> readValue(Hive hive, const QString& keyPath, const QString& name) {
    const std::optional<IniDocument> doc = load(filePath(hiveFile(hive)));
    if (!doc)
        return std::nullopt;
    // The section and entry pointers lead into doc, which therefore has to outlive the copy
    // returned below.
    const IniDocument::Section* section = doc->findSection(sameKey(keyPath));
    if (!section)
        return std::nullopt;
    const IniDocument::Entry* entry = IniDocument::findEntry(*section, name);
    if (!entry)
        return std::nullopt;
    return entry->value;
}

// Reads the file itself instead of using load(), which reports neither the system's error text nor
// the raw bytes that the damage check needs.
QString hiveFault(Hive hive) {
    const QString path = hivePath(hive);
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    const QString shown = QDir::toNativeSeparators(path);
    const auto unreadable = [&shown](const QString& reason) {
        return QStringLiteral("The settings file %1 cannot be read: %2.").arg(shown, reason);
    };
    if (info.isDir())
        return unreadable(QStringLiteral("it is a folder, not a file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString().toLower());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString().toLower());
    if (const std::optional<QString> damage = IniDocument::damage(text))
        return QStringLiteral("The settings file %1 is damaged: %2.").arg(shown, *damage);
    return QString();
}

// The file is examined for faults only when the value is missing, so a value found in a damaged
// file comes back without one.
ValueRead readValueChecked(Hive hive, const QString& keyPath, const QString& name) {
    ValueRead read;
    read.value = readValue(hive, keyPath, name);
    if (!read.value)
        read.fault = hiveFault(hive);
    return read;
}

// Counting in UCS-4 makes a surrogate pair one character. "COM5" gives 5, and an empty value gives
// 1 rather than nullopt.
std::optional<int> storedSize(Hive hive, const QString& keyPath, const QString& name) {
    const std::optional<QString> value = readValue(hive, keyPath, name);
    if (!value)
        return std::nullopt;
    // In the 8-bit form every character is one byte (those it cannot hold
    // become "?"), so the size is the count of characters plus the zero.
    return static_cast<int>(value->toUcs4().size()) + 1;
}

bool writeValue(Hive hive, const QString& keyPath, const QString& name, const QString& value) {
    const QString key = canonicalKey(keyPath);
    return modify(hiveFile(hive), [&](IniDocument& doc) {
        IniDocument::Section* section = doc.findSection(sameKey(key));
        if (!section)
            section = &doc.addSection(key);
        const IniDocument::Entry* old = IniDocument::findEntry(*section, name);
        // Storing the same text again reports success without replacing the file.
        if (old && old->value == value)
            return false;
        IniDocument::setEntry(*section, name, value);
        return true;
    });
}

bool removeValue(Hive hive, const QString& keyPath, const QString& name) {
    bool removed = false;
    const bool written = modify(hiveFile(hive), [&](IniDocument& doc) {
        IniDocument::Section* section = doc.findSection(sameKey(keyPath));
        // The outcome is kept outside the callback because modify() also returns true when there
        // was nothing to write.
        removed = section && IniDocument::removeEntry(*section, name);
        return removed;
    });
    // Both are needed: removed alone would also be true when the entry left the document but the
    // file could not be replaced.
    return written && removed;
}

// An unreadable file, a missing key and a key without values all give an empty list.
QStringList valueNames(Hive hive, const QString& keyPath) {
    const std::optional<IniDocument> doc = load(filePath(hiveFile(hive)));
    if (!doc)
        return {};
    const IniDocument::Section* section = doc->findSection(sameKey(keyPath));
    return section ? IniDocument::entryNames(*section) : QStringList{};
}

std::optional<QString> readProfileString(const QString& section, const QString& key) {
    const std::optional<IniDocument> doc = load(filePath(kWinIni));
    if (!doc)
        return std::nullopt;
    const IniDocument::Section* s = doc->findSection(sameSection(section));
    if (!s)
        return std::nullopt;
    const IniDocument::Entry* entry = IniDocument::findEntry(*s, key);
    if (!entry)
        return std::nullopt;
    return entry->value;
}

// Works like writeValue(), but a new section takes the name exactly as passed.
bool writeProfileString(const QString& section, const QString& key, const QString& value) {
    return modify(kWinIni, [&](IniDocument& doc) {
        IniDocument::Section* s = doc.findSection(sameSection(section));
        if (!s)
            s = &doc.addSection(section);
        const IniDocument::Entry* old = IniDocument::findEntry(*s, key);
        if (old && old->value == value)
            return false;
        IniDocument::setEntry(*s, key, value);
        return true;
    });
}

QString programFolder() {
    const QString folder =
        readValue(Hive::CurrentUser, kSharedKey, QStringLiteral("AppPath")).value_or(QString());
    // The fallback is the working directory at the time of the call, so results can differ if the
    // process changes it.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath();
}

} // namespace platform::settings
