// The program's own page widgets for the pages the main window does not
// build itself.
#include "app/main_window.h"
#include "app/page_cd.h"
#include "app/page_lpbk_prbs.h"
#include "app/page_scripting.h"
#include "app/page_settings.h"
#include "app/page_summary.h"

namespace phylab::app {

namespace {
template <typename PageWidget>
PageMaker maker() {
  return [](Session& session, QWidget* parent) -> QWidget* { return new PageWidget(session, parent); };
}
}  // namespace

PageMakers standard_pages() {
  return {maker<SummaryPage>(), maker<SettingsPage>(), maker<ScriptingPage>(), maker<LpbkPrbsPage>(), maker<CdPage>()};
}

}  // namespace phylab::app
