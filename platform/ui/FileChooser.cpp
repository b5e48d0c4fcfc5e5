/*
 * Decides who answers a request for a file and translates filter texts for Qt. fileChooser() asks
 * the channel anew on each call, so an answerer installed later is used from the next call on; the
 * fallback defined here notes the question and cancels.
 */
#include "FileChooser.h"

#include "Unattended.h"

namespace platform::ui {

namespace {

class UnattendedFileChooser : public FileChooser {
public:
    std::optional<QString> openFile(const OpenFileRequest& request) override {
        noteUnattended(request.caption.isEmpty() ? QStringLiteral("Open") : request.caption,
                       QStringLiteral("choose a file (%1)").arg(request.initialFile),
                       QStringLiteral("Cancel"));
        return std::nullopt;
    }
};

FileChooser& unattendedFileChooser() {
    static UnattendedFileChooser chooser;
    return chooser;
}

} // namespace

PromptChannel<FileChooser>& fileChoosers() {
    static PromptChannel<FileChooser> channel(&unattendedFileChooser);
    return channel;
}

FileChooser& fileChooser() {
    return fileChoosers().current();
}

QStringList nameFilters(const QString& frameworkFilter) {
    QStringList parts = frameworkFilter.split(QLatin1Char('|'));
    // Drops the empty parts left by the closing "||", which would otherwise form a pair of their
    // own.
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.removeLast();
    QStringList filters;
    // Steps through description and pattern pairs; a last description without a pattern is
    // ignored. "Icons|*.ico;*.bmp||" gives "Icons (*.ico *.bmp)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses; the framework's
        // descriptions usually show them already.
        filters << (description.contains(QLatin1Char('('))
                        ? description
                        : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

} // namespace platform::ui
