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

GroupFigures analyse_group(Group& group, bool with_histogram, bool for_page) {
  GroupFigures figures{group.file, {}, false, {}, paired_ratio(group.ratios), {}};
  if (for_page && group.ratios.size() <= ratios_marked) figures.ratios = group.ratios;
  group.ratios = {};  // paired: no longer needed
  for (Series& series : group.series) {
    LabelFigures label{series.label, summarise(series.counts), {}, {}};
    if (with_histogram || for_page) label.bins = histogram(series.counts, label.summary);
    if (for_page && series.counts.size() <= counts_marked)
      series.counts.visit([&](auto span) { label.counts.assign(span.begin(), span.end()); });
    figures.labels.push_back(std::move(label));
  }
  const LabelFigures* single = find(figures, "float");
  const LabelFigures* dual = find(figures, "Double");
  figures.both_labels = single && dual;
  // A ratio of counts means something only between counts above 0, as a run's do.
  if (figures.both_labels && single->summary.median > 0 && dual->summary.median > 0)
    figures.median_ratio = dual->summary.median / single->summary.median;
  return figures;
}

// A group's figures list its labels in the order of its series: the index of one is the other's.
void compare_with_base(std::vector<Group>& groups, Figures& figures) {
  Group& base = groups.front();
  for (std::size_t g = 1; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < base.series.size(); ++i) {
      const auto later = groups[g].index.find(base.series[i].label);
      if (later == groups[g].index.end()) continue;
      figures.comparisons.push_back(
          {base.series[i].label, base.file, groups[g].file,
           figures.groups.front().labels[i].summary,
           figures.groups[g].labels[later->second].summary,
           compare_groups(base.series[i].counts, groups[g].series[later->second].counts)});
    }
  }
  for (const Group& group : groups) {
    for (const Series& series : group.series) {
      const auto holders = std::count_if(groups.begin(), groups.end(), [&](const Group& other) {
        return other.index.contains(series.label);
      });
      if (holders == 1) figures.only_in.emplace_back(group.file, series.label);
    }
  }
}
