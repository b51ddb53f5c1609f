// What the main window asks of each page of SSTab1.  Every page widget
// implements the hooks it needs; the window calls them on a page switch, in
// initial_setup and on the ticks of its timers, and knows nothing else of
// the page.
#pragma once

namespace phylab::app {

class PageOperations {
 public:
  virtual ~PageOperations() = default;
  // The page switch's work when this page becomes the shown one.
  virtual void page_shown() {}
  // The page's part of the main window's initial_setup.
  virtual void initial_setup() {}
  // summary_timer (page 0 only, while it is shown), Timer_prbs (every page),
  // cd_timer (while a TDR measurement runs): each page reacts to the ticks it owns.
  virtual void summary_tick() {}
  virtual void prbs_tick() {}
  virtual void cd_tick() {}
};

}  // namespace phylab::app
