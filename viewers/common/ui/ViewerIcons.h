#pragma once
// The pictures of the viewers' toolbars and icon columns: the desktop's icon
// theme where it has the picture, a small drawn one where it does not, so a
// viewer never shows an empty button or cell.

#include "viewers/common/RecordProgram.h"

#include <QIcon>

namespace viewer {

// The picture of a command on the toolbar.
QIcon commandIcon(Command command);
// The picture of an icon name of the icon theme ("appointment-soon").
QIcon namedIcon(const QString& name);

} // namespace viewer
