// phylab-cli's exit statuses, the one table of them (README, "Exit status").
#pragma once

namespace phylab::cli {

// The command ran and every access it made worked.
inline constexpr int kExitOk = 0;
// Something failed: the connection could not be made, a page operation or a
// board or chassis access failed, or a result was lost (standard output or
// the output file refused it).
inline constexpr int kExitFailed = 1;
// The command line was wrong (a missing script file, an unusable dump or
// limits file included).
inline constexpr int kExitUsage = 2;
// report: a section was measured out of its limits (or the PHY could not be
// put back).
inline constexpr int kExitReportFailed = 3;
// report: a section could not be measured (an error, not a failure).
inline constexpr int kExitReportIncomplete = 4;
// A stop (Ctrl-C, SIGTERM, SIGHUP) ended a command that changes the PHY
// before its registers were all put back: asked a third time while the
// report ran, or the restore after the stop failed.  Said on standard error.
inline constexpr int kExitStoppedNotRestored = 5;
// Ctrl-C (or SIGTERM, SIGHUP) ended the command (128 + SIGINT, as a shell
// reports it); a command that changed the PHY put it back first.
inline constexpr int kExitInterrupted = 130;

}  // namespace phylab::cli
