// SPDX-License-Identifier: MIT
#include "analysis.h"

#include <algorithm>

namespace {

const LabelFigures* find(const GroupFigures& group, std::string_view label) {
  const auto found = std::find_if(group.labels.begin(), group.labels.end(),
                                  [&](const LabelFigures& l) { return l.label == label; });
  return found == group.labels.end() ? nullptr : &*found;
}

}  // namespace

GroupFigures analyse_group(Group& group, bool with_histogram) {
  GroupFigures figures{group.file, {}, false, {}, paired_ratio(group.ratios)};
  group.ratios = {};  // paired: no longer needed
  for (Series& series : group.series) {
    LabelFigures label{series.label, summarise(series.counts), {}};
    if (with_histogram) label.bins = histogram(series.counts, label.summary);
    figures.labels.push_back(std::move(label));
  }
  const LabelFigures* single = find(figures, "float");
  const LabelFigures* dual = find(figures, "Double");
  figures.both_labels = single && dual;
  if (figures.both_labels && single->summary.median != 0)
    figures.median_ratio = dual->summary.median / single->summary.median;
  return figures;
}

void compare_with_base(std::vector<Group>& groups, Figures& figures) {
  Group& base = groups.front();
  for (std::size_t g = 1; g < groups.size(); ++g) {
    for (Series& series : base.series) {
      Series* later = groups[g].find(series.label);
      if (!later) continue;
      figures.comparisons.push_back({series.label, base.file, groups[g].file,
                                     find(figures.groups.front(), series.label)->summary,
                                     find(figures.groups[g], series.label)->summary,
                                     compare_groups(series.counts, later->counts)});
    }
  }
  for (Group& group : groups) {
    for (const Series& series : group.series) {
      const auto holders = std::count_if(groups.begin(), groups.end(), [&](Group& other) {
        return other.find(series.label) != nullptr;
      });
      if (holders == 1) figures.only_in.emplace_back(group.file, series.label);
    }
  }
}
