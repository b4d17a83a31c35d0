// SPDX-License-Identifier: MIT
// What divbench-summary works out from the groups it has read: the figures of every label and
// of the paired runs per group, whether each series drifted over its runs and, when comparing,
// every later group against the first, paired by round where both come from one divbench-run;
// and the warnings that the figures call for. Shared with divbench-run, whose --precision judges
// its rounds by these figures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summary/choices.h"
#include "clock_figures/clock_figures.h"
#include "summary/reports.h"
#include "runs_file/runs_file.h"
#include "summary/statistics.h"

namespace summary {

constexpr double divisions_per_pass = 1024.0 * 1024.0;

// The page plots every run as a mark while there are this few.
constexpr std::size_t counts_marked = 200;   // per label, under its histogram
constexpr std::size_t ratios_marked = 1000;  // paired runs per group
constexpr std::size_t order_marked = 1000;   // in a run-order plot; beyond, medians of blocks

enum class Pairing { automatic, paired, unpaired };
// A session's Double/float is one state's: the blocks of this many rounds within it show how much
// the ratio moves in the seconds it lasts.
constexpr std::size_t block_rounds = 100;

struct Options {
  bool compare = false, histogram = false, for_page = false;
  bool wide = false;  // text lines as long as they are, not fitted to 100 columns
  Pairing pairing = Pairing::automatic;
  PairedTest test = PairedTest::flips;
  bool quick = false;                     // a look during the rounds: the flip test's normal share
  double threshold = 0.01;                // the noise threshold, a fraction
  std::optional<double> cycles_per_tick;  // as given, overriding the rounds' figures
  std::vector<std::string> warnings;      // the caller's, first among the figures' warnings
};

// A series in the order its runs were measured, for a run-order plot: each value, or the
// median of each block of `block` consecutive values when there are many.
struct InOrder {
  std::vector<double> values;
  std::size_t block = 1;
};

// The paired ratios' spread, for the page: the range of those that are not far outliers
// (beyond 3 interquartile ranges of the quartiles), how many are, and a histogram of the rest in
// equal bins.
struct RatioSpread {
  double low = 1, high = 1;
  std::uint64_t below = 0, above = 0;
  std::vector<std::uint64_t> bins;
};

// The clock's figures, kept in a room of their own that divbench-costs uses too.
using clock_figures::Cycles;
using clock_figures::least_sound_figures;
using clock_figures::sound_cycles;
using clock_figures::sound_share;

struct LabelFigures {
  std::string label;
  Summary summary;
  // The median over its runs of ticks per division times their round's clock figure, of the
  // runs whose round's figure is sound; or the median's ticks per division times the figure
  // given. None without a figure, or with fewer than least_sound_figures sound ones.
  std::optional<double> cycles_per_division;
  std::vector<Bin> bins;             // with a histogram or the page only
  std::vector<std::int64_t> counts;  // for the page, when it marks every run
  InOrder order;                     // for the page
  std::optional<Estimate> drift;     // the last third of its runs against the first
  std::uint64_t not_positive;        // counts at or below 0, which no ratio can use
  std::vector<double> session_medians;  // each session's median, when there are several
  // The machine's median from them, the sessions as units: their Hodges-Lehmann centre with the
  // signed-rank interval, from least_signed_ranks sessions on.
  std::optional<Estimate> sessions_estimate;
};

// Double/float as the machine's figure, not one session's: the sessions' figures (each the
// median of its runs' ratios) as units, the estimate their Hodges-Lehmann centre with the
// signed-rank interval; with one session no estimate, as it sees one state of the machine, and
// the figures of its blocks of block_rounds rounds show how far the ratio moved within it.
struct MachineRatio {
  Unit unit = Unit::sessions;
  std::vector<double> figures;  // per session, or per block of the one session
  bool blocks = false;          // the figures are blocks of one session
  Estimate estimate{};          // none with fewer than least_signed_ranks sessions
  bool cannot_tell = true;      // too few sessions to tell the machine's figure
};

// The division the passes run and its reciprocal throughput in cycles, as divbench-costs
// measured it once for the session and the file's header records it ("divider: divsd 4.0100").
using Divider = runs_file::Divider;

// What bounds a pass whose cycles per division are `multiple` times the divider's throughput:
// within a tenth of it, the divider.
std::string divider_bound(double multiple);

struct GroupFigures {
  std::string file;  // empty for pooled inputs
  std::vector<LabelFigures> labels;
  bool both_labels;                    // "float" and "Double" are both present
  std::optional<double> median_ratio;  // Double/float of the medians, both above 0
  Estimate paired;
  std::vector<double> ratios;  // every run's Double/float, when the page marks them
  InOrder ratio_order;         // for the page
  RatioSpread ratio_spread;    // for the page
  std::optional<Estimate> ratio_drift;
  std::uint64_t unpaired;  // runs left out of the ratios for a count at or below 0
  std::optional<Cycles> cycles;
  std::optional<Divider> divider;
  std::size_t sessions = 1;
  MachineRatio machine;
  // The builds its inputs' headers name, when they name more than one: runs of different
  // builds pooled into one group, which a warning names.
  std::vector<std::string> builds;
};

struct Comparison {
  std::string label, base, file;
  Summary base_summary, summary;
  Estimate estimate;
  bool paired;                    // run k of the file against run k of the base
  Test test = Test::rank_sum;
  Unit unit = Unit::runs;
  std::size_t base_sessions = 1, sessions = 1;
  bool cannot_tell = false;  // sessions a side too few for any test to show a difference
  InOrder order;                  // the per-round ratios, when paired, for the page
  std::optional<Estimate> drift;  // of the per-round ratios
};

// A label that no comparison covers, with the files that have it.
struct NotCompared {
  std::string label;
  std::vector<std::string> files;
};

struct Figures {
  std::vector<GroupFigures> groups;
  std::vector<Comparison> comparisons;  // per later group, per label of the base it has
  std::vector<std::pair<std::string, std::string>> only_in;  // (file, label) in one group only
  std::vector<NotCompared> not_compared;
  Options options;
  std::vector<Input> inputs;
  std::vector<std::string> warnings;  // one line each, in the order found
  // The warnings of the machine's own state, which every session on it repeats, and the key of
  // the header line that records each: standard error says them in a line each, shortened.
  std::vector<std::pair<std::string, std::string>> machine_warnings;  // (key, warning)
};

// The header keys of the machine's own state: what every session on one machine finds alike.
bool is_machine_key(std::string_view key);

// The figures of the groups read from `inputs`: one group per input when comparing, else one
// of them all. Reorders and releases the groups' counts and ratios. Returns what is wrong with
// the request instead when the runs cannot be paired as --paired asks.
std::optional<std::string> analyse(std::vector<Group>& groups, std::vector<Input> inputs,
                                   const Options& options, Figures& figures);

// The fewest sessions a side that can show a difference between files of separate sessions: the
// rank-sum test of 4 against 4 reaches p = 2/70.
constexpr std::size_t least_sessions_compared = 4;

// The verdict a finding gets, in the words of a table row: "slower", "faster", "within 1%",
// "no difference shown"; and the words where the units are too few to tell.
constexpr const char* cannot_tell_words = "cannot tell";
std::string verdict_words(Finding finding, double threshold);

}  // namespace summary
