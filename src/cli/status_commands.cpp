// summary, settings, settings set, hw-reset and power: the Summary and
// Settings pages.
#include <array>
#include <iterator>
#include <ostream>
#include <string_view>

#include "cli/command_args.h"
#include "cli/command_result.h"
#include "cli/page_commands.h"
#include "pages/link_status.h"
#include "pages/power_modes.h"
#include "pages/settings_page.h"
#include "pages/summary_page.h"
#include "phy/register_addresses.h"
#include "registers/register_dump.h"

namespace phylab::cli {

namespace {

// ---- summary ----

// The advertisement's two words: the best mode an ANAR or ANLPAR value holds.
void advertisement_words(const std::optional<uint16_t>& abilities, std::optional<std::string>& speed,
                         std::optional<std::string>& duplex) {
  // An unread register leaves both words unset. advertised_mode picks the best mode in the value;
  // when it finds none, both words say "not Advertised". A speed of 10 shows as "10Mbps", and any
  // other speed as "100Mbps".
  if (!abilities) return;
  const std::optional<LinkMode> best = advertised_mode(*abilities);
  speed = !best ? "Speed not Advertised" : best->speed_mbps == 10 ? "10Mbps" : "100Mbps";
  duplex = !best ? "Duplex not Advertised" : best->full_duplex ? "Full Duplex" : "Half Duplex";
}

// The power mode: its name and its name in words (null when unread).
void show_power_mode(CommandResult& result, const PowerModeReading& power) {
  // The key appears only in JSON, and the label appears in both forms. Both are null when the
  // power mode could not be read.
  result.json_only("power_mode", power.ok ? std::optional<std::string>(power_mode_key(power.mode)) : std::nullopt);
  result.member("power_mode_name", "Power mode",
                power.ok ? std::optional<std::string>(power_mode_label(power.mode)) : std::nullopt);
}

int summary_refresh(CommandContext& context, bool watching) {
  // Every register access of this refresh goes through the trace, which is added to the result at
  // the end.
  RegisterTrace trace(context.session.register_access());
  // The Summary page's refresh: its six registers, then the power mode and
  // the link as data.
  const SummaryReading summary = read_summary(trace);
  const PowerModeReading power = read_power_mode(trace, context.session.register_image());
  const LinkStatus link = read_link_status(trace);

  CommandResult result(context, "summary", watching);
  // A time stamp is added only when watching, so the refreshes of a --watch run can be told apart.
  if (watching) result.add_time();
  const SummaryWords words = summary_words(summary);
  // Each fact carries the register it was decoded from. The register constant is narrowed to
  // uint16_t for CommandResult.
  auto fact = [&](std::string_view key, std::string_view caption, const std::optional<std::string>& text, int reg) {
    result.fact(key, caption, text, static_cast<uint16_t>(reg));
  };
  fact("link", "Link", words.link, regs::kBmsr);
  fact("speed", "Speed", words.speed, regs::kPhysts);
  fact("duplex", "Duplex", words.duplex, regs::kPhysts);
  fact("pair_swap", "Pair swap", words.pair_swap, regs::kPhysts);
  fact("interface", "Interface", words.interface, regs::kRcsr);
  show_power_mode(result, power);
  fact("advertised_speed", "Advertised speed", words.advertised_speed, regs::kAnar);
  fact("advertised_duplex", "Advertised duplex", words.advertised_duplex, regs::kAnar);
  fact("partner_speed", "Partner speed", words.partner_speed, regs::kAnlpar);
  fact("partner_duplex", "Partner duplex", words.partner_duplex, regs::kAnlpar);
  // The PHY's own MII address, from PHYCR (the page calls it "PHY ID").
  result.number("phy_address", "PHY address",
                summary.phy_address ? std::optional<double>(*summary.phy_address) : std::nullopt);
  // The link as numbers and flags, from the status registers.
  const bool ok = link.read_ok;
  // Every link member is null when the status read failed. Speed and duplex are also null when no
  // mode was resolved.
  result.json_only("link_up", ok ? std::optional(link.link_up) : std::nullopt);
  result.json_only("speed_mbps", ok && link.mode ? std::optional(link.mode->speed_mbps) : std::nullopt);
  result.json_only("full_duplex", ok && link.mode ? std::optional(link.mode->full_duplex) : std::nullopt);
  result.json_only("mdix", ok ? std::optional(link.mdix) : std::nullopt);
  result.json_only("autoneg_complete", ok ? std::optional(link.autoneg_complete) : std::nullopt);
  result.add_trace(trace);
  return result.finish();
}

// ---- settings ----

// The Settings page's read-back: what the PHY runs and the power mode.
struct SettingsReading {
  PhySettings settings;
  PowerModeReading power;
};

SettingsReading read_settings(RegisterTrace& trace, RegisterImage& image) {
  // Settings and power mode are read into the same trace, settings first.
  SettingsReading reading;
  reading.settings = read_back_settings(trace, image);
  reading.power = read_power_mode(trace, image);
  return reading;
}

// The command line's words for a group's values, and the values they stand
// for.
constexpr std::string_view kCableWords[] = {"mdi", "mdix", "auto"};
// Paired with kCableWords by index, as kPowerModeValues is paired with kPowerModeNames. Reordering
// one array without the other maps words to the wrong values.
constexpr CablePairs kCableValues[] = {CablePairs::mdi, CablePairs::mdix, CablePairs::automatic};
constexpr std::string_view kPowerModeNames[] = {"normal", "ieee", "active-sleep", "passive-sleep"};
constexpr PowerMode kPowerModeValues[] = {PowerMode::Normal, PowerMode::Ieee, PowerMode::ActiveSleep,
                                          PowerMode::PassiveSleep};

// The value of the word at `index` (none stays none).
template <typename T, size_t N>
std::optional<T> value_of(const T (&values)[N], std::optional<int> index) {
  // No index, or one outside the array, gives none. choice only returns indices inside its own
  // list.
  if (!index || *index < 0 || static_cast<size_t>(*index) >= N) return std::nullopt;
  return values[*index];
}

template <typename T, typename Words>
std::optional<std::string> word_of(const std::optional<T>& value, Words words) {
  if (!value) return std::nullopt;
  return std::string(words(*value));
}

// Reverse lookup from value to command-line word. A value not in kCableValues gives an empty view.
std::string_view cable_word(CablePairs pairs) {
  for (size_t i = 0; i < std::size(kCableValues); ++i) {
    if (kCableValues[i] == pairs) return kCableWords[i];
  }
  return {};
}

void show_settings(CommandResult& result, const SettingsReading& reading) {
  const PhySettings& s = reading.settings;
  // Negotiating, speed and duplex are the advertisement's; forced, BMCR's.
  const int speed_register = s.autoneg == true ? regs::kAnar : regs::kBmcr;
  // The page's captions of the options the PHY runs.
  result.fact("link_behaviour", "Link Behaviour",
              word_of(s.autoneg, [](bool on) { return on ? "Auto negotiation" : "Forced"; }), regs::kBmcr);
  // Only 100 shows as "100 Mbps"; every other value shows as "10 Mbps".
  result.fact("speed", "Speed", word_of(s.speed_mbps, [](int mbps) { return mbps == 100 ? "100 Mbps" : "10 Mbps"; }),
              static_cast<uint16_t>(speed_register));
  result.fact("duplex", "Duplex",
              word_of(s.full_duplex, [](bool full) { return full ? "Full Duplex" : "Half Duplex"; }),
              static_cast<uint16_t>(speed_register));
  result.fact("cable", "Cable", word_of(s.cable, [](CablePairs pairs) {
                return pairs == CablePairs::mdi ? "MDI" : pairs == CablePairs::mdix ? "MDIX" : "Auto";
              }), regs::kPhycr);
  result.fact("interface", "MII / RMII", word_of(s.rmii, [](bool rmii) { return rmii ? "RMII" : "MII"; }),
              regs::kRcsr);
  show_power_mode(result, reading.power);
  // The same options as data.
  result.json_only("autoneg", s.autoneg);
  result.json_only("speed_mbps", s.speed_mbps);
  result.json_only("full_duplex", s.full_duplex);
  // Uses the command-line words "mdi", "mdix" and "auto", so the JSON value can be passed back to
  // --cable.
  result.json_only("cable_mode", word_of(s.cable, cable_word));
  result.json_only("interface_mode", word_of(s.rmii, [](bool rmii) { return rmii ? "rmii" : "mii"; }));
}

int settings_read(CommandContext& context) {
  RegisterTrace trace(context.session.register_access());
  const SettingsReading reading = read_settings(trace, context.session.register_image());
  CommandResult result(context, "settings");
  show_settings(result, reading);
  result.add_trace(trace);
  return result.finish();
}

// What `settings set` changes; a group not given keeps what the PHY runs.
struct SettingsChange {
  std::optional<bool> autoneg;
  std::optional<int> speed_mbps;
  std::optional<bool> full_duplex;
  std::optional<CablePairs> cable;
  std::optional<bool> rmii;
  std::optional<PowerMode> power;
};

// The page's read-back, the options named on the command line changed, then
// the page's Update of the groups named only (and the power mode only when
// named): the other registers keep what the PHY holds.  Then the settings
// are read back again to show what the PHY took.
int settings_set(CommandContext& context, const SettingsChange& change) {
  RegisterImage& image = context.session.register_image();
  RegisterTrace trace(context.session.register_access());
  const SettingsReading before = read_settings(trace, image);
  CommandResult result(context, "settings set");

  // Starting from the read-back means options not named keep what the PHY holds. For example,
  // --speed 10 alone keeps the read-back autoneg and duplex.
  PhySettings settings = before.settings;
  auto apply = [](auto& member, const auto& given) {
    if (given) member = *given;
  };
  apply(settings.autoneg, change.autoneg);
  apply(settings.speed_mbps, change.speed_mbps);
  apply(settings.full_duplex, change.full_duplex);
  apply(settings.cable, change.cable);
  apply(settings.rmii, change.rmii);
  SettingsGroups groups;
  groups.cable = change.cable.has_value();
  // Naming any one of autoneg, speed or duplex rewrites the whole link group, so all three must be
  // known, which the check below requires.
  groups.link = change.autoneg || change.speed_mbps || change.full_duplex;
  groups.interface = change.rmii.has_value();

  // A link group the PHY could not be read for would be written with a
  // made-up choice; nothing is written then.
  if (groups.link && (!settings.autoneg || !settings.speed_mbps || !settings.full_duplex)) {
    result.error("the settings could not be read back, so nothing was written");
    show_settings(result, before);
    result.add_trace(trace);
    return result.finish();
  }
  // Update runs only when a group was named, and nonzero means failure. The error is recorded but
  // the command goes on to the power mode and the read-back.
  if ((groups.cable || groups.link || groups.interface) && update_settings(trace, image, settings, groups) != 0) {
    result.error("the settings update failed");
  }
  if (change.power && set_power_mode(trace, image, *change.power) != 0) result.error("setting the power mode failed");

  // A separate trace keeps the read-back apart from the writes. Both are added, the writes first.
  RegisterTrace after_trace(context.session.register_access());
  const SettingsReading after = read_settings(after_trace, image);
  show_settings(result, after);
  result.add_trace(trace);
  result.add_trace(after_trace);
  return result.finish();
}

// ---- power ----

std::optional<PowerMode> power_mode_of(std::string_view name) {
  // Underscores become hyphens, so "active_sleep" matches "active-sleep".
  std::string word(name);
  for (char& c : word) {
    if (c == '_') c = '-';  // the JSON names ("active_sleep") are taken too
  }
  for (size_t i = 0; i < std::size(kPowerModeNames); ++i) {
    if (kPowerModeNames[i] == word) return kPowerModeValues[i];
  }
  return std::nullopt;
}

std::string power_mode_list() { return "normal, ieee, active-sleep or passive-sleep"; }

int power_command(CommandContext& context, std::optional<PowerMode> mode) {
  RegisterImage& image = context.session.register_image();
  RegisterTrace trace(context.session.register_access());
  CommandResult result(context, mode ? "power set" : "power");
  // Without a mode the command only reads and shows the power mode.
  if (mode && set_power_mode(trace, image, *mode) != 0) result.error("setting the power mode failed");
  show_power_mode(result, read_power_mode(trace, image));
  result.add_trace(trace);
  return result.finish();
}

// ---- hw-reset ----

int hw_reset(CommandContext& context) {
  // Created before the reset and read after it. Any text it returns marks the reset failed, even
  // when hardware_reset returned 0.
  ChassisFailures failures(context.session);
  RegisterTrace trace(context.session.register_access());
  const bool written = hardware_reset(trace) == 0;
  CommandResult result(context, "hw-reset");
  const std::string failed = failures.text();
  result.flag("reset", "HW Reset", written && failed.empty(), "done", "failed");
  if (!failed.empty()) result.error(failed);
  result.add_trace(trace);  // each refused write is an error of its own
  return result.finish();
}

template <typename T>
std::optional<int> choice(const CommandArgs& args, std::string_view option, const T& names, std::string& error) {
  const auto given = args.value(option);
  if (!given) return std::nullopt;
  for (size_t i = 0; i < std::size(names); ++i) {
    if (*given == names[i]) return static_cast<int>(i);
  }
  error = std::string(option) + ": expected ";
  // No separator comes before the first word, " or " comes before the last, and ", " comes before
  // the others.
  for (size_t i = 0; i < std::size(names); ++i) error += (i ? (i + 1 == std::size(names) ? " or " : ", ") : "") + std::string(names[i]);
  error += ", got '" + *given + "'";
  return std::nullopt;
}

}  // namespace

std::string parse_summary_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("summary", args, {{"--watch", "SECONDS"}}); !e.empty()) return e;
  if (!a.words().empty()) return "summary takes no arguments, got '" + a.words().front() + "'";
  std::optional<double> watch;
  if (const auto text = a.value("--watch")) {
    // parse_watch_seconds returns none outside the range the message gives, so the error can quote
    // that range.
    watch = parse_watch_seconds(*text);
    if (!watch) return "--watch: expected seconds from 0.1 to 86400, got '" + *text + "'";
  }
  o.json = o.json || a.json();
  // run_refreshes decides from `watch` whether to refresh once or repeatedly. Each refresh calls
  // summary_refresh, which reads the registers again.
  o.action = [watch](CommandContext& c) {
    return run_refreshes(c, watch, [&c](bool watching) { return summary_refresh(c, watching); });
  };
  return {};
}

std::string parse_settings_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("settings", args,
                             {{"--auto", ""}, {"--forced", ""}, {"--speed", "100|10"}, {"--duplex", "full|half"}, {"--cable", "mdi|mdix|auto"},
                              {"--mii", ""}, {"--rmii", ""}, {"--power", "normal|ieee|active-sleep|passive-sleep"}});
      !e.empty())
    return e;
  o.json = o.json || a.json();
  const auto& words = a.words();
  // Only "set" may follow "settings", and nothing may follow "set".
  const bool set = !words.empty() && words.front() == "set";
  if (!words.empty() && !set) return "settings: expected nothing or 'set', got '" + words.front() + "'";
  if (words.size() > 1) return "settings set takes options only, got '" + words[1] + "'";

  SettingsChange change;
  std::string error;
  constexpr std::string_view kSpeeds[] = {"100", "10"};
  constexpr int kSpeedValues[] = {100, 10};
  constexpr std::string_view kDuplexes[] = {"full", "half"};
  constexpr bool kDuplexValues[] = {true, false};
  // Each later option is tried only while `error` is empty, so the first bad option is the one
  // reported.
  change.speed_mbps = value_of(kSpeedValues, choice(a, "--speed", kSpeeds, error));
  if (error.empty()) change.full_duplex = value_of(kDuplexValues, choice(a, "--duplex", kDuplexes, error));
  if (error.empty()) change.cable = value_of(kCableValues, choice(a, "--cable", kCableWords, error));
  if (error.empty()) change.power = value_of(kPowerModeValues, choice(a, "--power", kPowerModeNames, error));
  if (!error.empty()) return error;
  // Conflicting flags are refused here, so they never reach the autoneg and rmii assignments
  // below.
  if (a.has("--auto") && a.has("--forced")) return "--auto and --forced exclude each other";
  if (a.has("--mii") && a.has("--rmii")) return "--mii and --rmii exclude each other";
  if (a.has("--auto")) change.autoneg = true;
  if (a.has("--forced")) change.autoneg = false;
  if (a.has("--mii")) change.rmii = false;
  if (a.has("--rmii")) change.rmii = true;

  const bool any =
      change.autoneg || change.speed_mbps || change.full_duplex || change.cable || change.rmii || change.power;
  if (!set) {
    // Plain "settings" only reads. Options without "set" are refused rather than ignored.
    if (any) return "settings options need 'settings set'";
    o.action = settings_read;
  } else {
    if (!any) return "settings set needs at least one option (--auto, --forced, --speed, --duplex, --cable, --mii, --rmii, --power)";
    o.action = [change](CommandContext& c) { return settings_set(c, change); };
  }
  return {};
}

std::string parse_hw_reset_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("hw-reset", args, {}); !e.empty()) return e;
  if (!a.words().empty()) return "hw-reset takes no arguments, got '" + a.words().front() + "'";
  o.json = o.json || a.json();
  o.action = hw_reset;
  return {};
}

std::string parse_power_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("power", args, {}); !e.empty()) return e;
  o.json = o.json || a.json();
  // At most one word is accepted. Without one, the command reads the power mode; with one, it sets
  // that mode first.
  if (a.words().size() > 1) return "power takes one mode at most, got '" + a.words()[1] + "'";
  std::optional<PowerMode> mode;
  if (!a.words().empty()) {
    mode = power_mode_of(a.words().front());
    if (!mode) return "power: expected " + power_mode_list() + ", got '" + a.words().front() + "'";
  }
  o.action = [mode](CommandContext& c) { return power_command(c, mode); };
  return {};
}

SummaryWords summary_words(const SummaryReading& r) {
  // An unread value gives none for its word, so the page shows it as unknown rather than guessed.
  auto word = [](const auto& value, auto pick) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    return std::string(pick(*value));
  };
  SummaryWords w;
  w.link = word(r.link_up, [](bool up) { return up ? "Up" : "Down"; });
  // Only 10 reads as "10Mbps"; any other speed reads as "100Mbps", as in advertisement_words.
  w.speed = word(r.speed_mbps, [](int mbps) { return mbps == 10 ? "10Mbps" : "100Mbps"; });
  w.duplex = word(r.full_duplex, [](bool full) { return full ? "Full" : "Half"; });
  w.pair_swap = word(r.mdix, [](bool mdix) { return mdix ? "MDI-X" : "MDI"; });
  w.interface = word(r.rmii, [](bool rmii) { return rmii ? "RMII" : "MII"; });
  advertisement_words(r.advertised, w.advertised_speed, w.advertised_duplex);
  advertisement_words(r.partner, w.partner_speed, w.partner_duplex);
  return w;
}

}  // namespace phylab::cli
