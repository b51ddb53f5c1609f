// What the main window asks of each page of SSTab1.  Every page widget
// implements the hooks it needs; the window calls them on a page switch, in
// initial_setup and on the ticks of its timers, and knows nothing else of
// the page.
#pragma once

#include <functional>
#include <string>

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
  // The page's main action, for the window's Run shortcut (Ctrl+R): false
  // when the page has none.
  virtual bool run_action() { return false; }

  // Where a page says how a write the user asked for went: `operation` names
  // it ("Settings Update"), `error` is empty when every access went through,
  // else the failure as the command line words it.  The main window shows it
  // on its status line; unset, nothing is said.
  std::function<void(const std::string& operation, const std::string& error)> on_outcome;

 protected:
  void tell_outcome(const std::string& operation, const std::string& error) const {
    if (on_outcome) on_outcome(operation, error);
  }
};

}  // namespace phylab::app
