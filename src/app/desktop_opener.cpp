/*
 * Makes the path absolute first, so a relative name resolves against the current directory before
 * the desktop sees it.
 */
#include "app/desktop_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace phylab::app {

bool open_with_desktop(const QString& file) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

}  // namespace phylab::app
