/*
 * Builds the command table the record programs start from and works out the widths of their
 * toolbar buttons. standardCommands lists the rows in menu order with their texts, keys and
 * prompts, then goes over them once more to set what depends on the descriptor or on the toolbar.
 * Menu order and toolbar order are therefore independent of each other. The width functions take
 * the screen's width and the descriptor's limits and keep no state.
 */
#include "viewers/common/RecordProgram.h"

#include <algorithm>

namespace viewer {

std::vector<CommandSpec> standardCommands(const ProgramDescriptor& d) {
    const QString file = QStringLiteral("&File");
    const QString edit = QStringLiteral("&Edit");
    const QString view = QStringLiteral("&View");
    const QString help = QStringLiteral("&Help");
    // Makes a list of one key; a command with several keys, such as Delete, builds its list
    // itself.
    auto key = [](const char* text) { return QStringList{QString::fromLatin1(text)}; };
    // The optional arguments are positional, so a row without a button or keys still passes empty
    // values for them to reach its prompt. Command::Own rows give only a menu and the id 0.
    auto entry = [](Command command, int id, const QString& menu, const QString& text = {},
                    const QString& button = {}, const QStringList& keys = {},
                    const QString& prompt = {}) {
        CommandSpec row;
        row.command = command;
        row.id = id;
        row.menu = menu;
        row.text = text;
        row.button = button;
        row.keys = keys;
        row.prompt = prompt;
        return row;
    };
    // The order of the rows within one menu value is the order of that menu. The letter after each
    // ampersand is the menu mnemonic, and the fixed File texts use different ones: N, E, D, A, m,
    // P, v, r and x. A new File text needs a letter outside that set to stay unambiguous.
    std::vector<CommandSpec> c = {
        entry(Command::New, 32771, file, QStringLiteral("&New"), QStringLiteral("New"),
              key("Ctrl+N"), QStringLiteral("Creates a new record")),
        entry(Command::Edit, 32772, file, QStringLiteral("&Edit"), QStringLiteral("Edit"),
              key("Ctrl+E"), QStringLiteral("Edits the highlighted record")),
        entry(Command::Delete, 32773, file, QStringLiteral("&Delete"), QStringLiteral("Delete"),
              QStringList{QStringLiteral("Ctrl+D"), QStringLiteral("Del")},
              QStringLiteral("Deletes the highlighted record")),
        entry(Command::Own, 0, file),
        entry(Command::ArchiveView, 32792, file, QStringLiteral("&Archive"), QString(),
              QStringList(), QStringLiteral("Changes between working and archive folders")),
        entry(Command::EmptyArchive, 32794, file, QStringLiteral("E&mpty Archive"), QString(),
              QStringList(), QStringLiteral("Delete all records in archive")),
        entry(Command::Own, 0, file),
        entry(Command::Print, 32778, file, QStringLiteral("&Print..."), QStringLiteral("Print"),
              key("Ctrl+P"), QStringLiteral("Prints the record(s)")),
        entry(Command::PrintPreview, 57609, file, QStringLiteral("Print Pre&view"), QString(),
              QStringList(), QStringLiteral("Displays full pages")),
        entry(Command::PrintSetup, 57606, file, QStringLiteral("P&rint Setup..."), QString(),
              QStringList(), QStringLiteral("Changes the printer and printing options")),
        entry(Command::Own, 0, file),
        entry(Command::Exit, 57665, file, QStringLiteral("E&xit"), QString(), QStringList(),
              QStringLiteral("Quits the application")),
        entry(Command::Cut, 32774, edit, QStringLiteral("Cu&t"), QStringLiteral("Cut"),
              key("Ctrl+X"), QStringLiteral("Deletes the selection and puts it on the clipboard")),
        entry(Command::Copy, 32775, edit, QStringLiteral("&Copy"), QStringLiteral("Copy"),
              key("Ctrl+C"), QStringLiteral("Copies the selection and puts it on the clipboard")),
        entry(Command::Paste, 32776, edit, QStringLiteral("&Paste"), QStringLiteral("Paste"),
              key("Ctrl+V"), QStringLiteral("Inserts clipboard content")),
        entry(Command::Own, 0, edit),
        entry(Command::ArchiveRecord, 32791, edit, QStringLiteral("&Archive"),
              QStringLiteral("Archive"), key("Ctrl+A"),
              QStringLiteral("Archives/Restores the highlighted record")),
        entry(Command::Own, 0, edit),
        entry(Command::Search, 32777, edit, QStringLiteral("&Search"), QStringLiteral("Search"),
              key("Ctrl+F"), QStringLiteral("Finds the specified text")),
        entry(Command::SidePane, 32788, view, d.sidePaneMenuText, QString(), QStringList(),
              QStringLiteral("Shows or hides the side window")),
        entry(Command::PreviewPane, 32789, view, d.previewPaneMenuText, QString(), QStringList(),
              QStringLiteral("Shows or hides the preview window")),
        entry(Command::StatusBar, 59393, view, QStringLiteral("&Status Bar"), QString(),
              QStringList(), QStringLiteral("Shows or hides the status bar")),
        entry(Command::HelpTopics, 32796, help, QStringLiteral("&Help Topics"), QString(),
              QStringList(), QStringLiteral("Displays the user manual")),
        entry(Command::About, 32779, help, QStringLiteral("&About %1...").arg(d.word),
              QStringLiteral("About"), QStringList(),
              QStringLiteral("Displays program information")),
    };
    // This second pass works by command and not by position, so rows can be moved or added above
    // without touching it.
    for (CommandSpec& row : c) {
        // Without an archive these three rows stay in the table and are only disabled, so the
        // menus keep their shape.
        const bool archive = row.command == Command::ArchiveRecord ||
                             row.command == Command::ArchiveView ||
                             row.command == Command::EmptyArchive;
        if (archive && !d.hasArchive)
            row.enabled = false;
        // The toolbar's groups: New Edit Delete Archive | Cut Copy Paste |
        // Search | Print | About.
        row.separatorBefore = row.command == Command::Cut || row.command == Command::Search ||
                              row.command == Command::Print || row.command == Command::About;
        // The index in this array is the button's place: ArchiveRecord gets 3, straight after
        // Delete, though its menu row follows Paste, and Print gets 8 though its row precedes Cut.
        // A command that is not listed keeps the default toolbarPosition. The separators set above
        // go before Cut, Search, Print and About, at places 4, 7, 8 and 9, so a change of order
        // here has to be matched there.
        static const Command order[] = {
            Command::New,  Command::Edit,  Command::Delete, Command::ArchiveRecord, Command::Cut,
            Command::Copy, Command::Paste, Command::Search, Command::Print,         Command::About};
        for (std::size_t i = 0; i < std::size(order); ++i) {
            if (order[i] == row.command)
                row.toolbarPosition = static_cast<int>(i);
        }
    }
    return c;
}

// The narrow limit is tested first and wins: a width of 799 gives 40 even when middleBandEnd is
// smaller. With middleBandEnd at 1023, widths from 800 to 1023 give 50 and 1024 gives 70.
int toolbarButtonWidth(int screenWidth, int middleBandEnd) {
    if (screenWidth <= 799)
        return 40;
    return screenWidth <= middleBandEnd ? 50 : 70;
}

ButtonWidths toolbarButtonWidths(int screenWidth, const ProgramDescriptor& d) {
    const int width = toolbarButtonWidth(screenWidth, d.toolbarMiddleBandEnd);
    // Both limits are tested so that this is true exactly where toolbarButtonWidth gives 70; with
    // middleBandEnd at 600, a screen of 700 still has buttons of 40 and must not get the widest
    // one.
    const bool widest = screenWidth > d.toolbarMiddleBandEnd && screenWidth > 799;
    // The second width never falls below the first: a toolbarWidestButton of 60 gives 70 and 70,
    // one of 90 gives 70 and 90.
    return {width, widest ? std::max(width, d.toolbarWidestButton) : width};
}

} // namespace viewer
