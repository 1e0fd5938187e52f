#include <gtest/gtest.h>

#include <string>

#include "database/distributed_load_kinds.h"

using namespace radide;

// Every deck label of every kind finds its own kind and face under its own keyword only, and
// writes back as the deck wrote it; a face digit outside the kind's range finds nothing.
TEST(DistributedLoadKinds, DeckLabelsFindTheirKindAndWriteBack) {
  int n_labels = 0;
  for (const dload_kind_row& r : dload_kind_rows()) {
    if (r.head.empty()) continue;
    const std::string head(r.head), tail(r.tail);
    int face = -1;
    if (r.surface) {
      ++n_labels;
      ASSERT_EQ(find_dload_deck_label(head, true, face), &r) << head;
      EXPECT_EQ(face, 0);
      EXPECT_EQ(find_dload_deck_label(head, false, face), nullptr) << head;
      EXPECT_EQ(dload_deck_label(r.kind, 0), r.label);
      continue;
    }
    for (int f = 1; f <= r.max_face; ++f) {
      ++n_labels;
      const std::string deck = head + std::to_string(f) + tail;
      ASSERT_EQ(find_dload_deck_label(deck, false, face), &r) << deck;
      EXPECT_EQ(face, f) << deck;
      EXPECT_EQ(find_dload_deck_label(deck, true, face), nullptr) << deck;
      EXPECT_EQ(dload_deck_label(r.kind, f), deck);
    }
    for (const int f : {0, r.max_face + 1})
      EXPECT_EQ(find_dload_deck_label(head + std::to_string(f) + tail, false, face), nullptr) << head << f << tail;
  }
  // P, PW, D, HP, COMPLIANT and COMPLIANT0 with faces 1 to 6, SWP and SWPW with 1 to 4, and the
  // eight surface labels.
  EXPECT_EQ(n_labels, 6 * 6 + 2 * 4 + 8);

  int face = 0;
  for (const char* label : {"p3", "P33", "P3 ", "Pi", "COMPLIANT", "COMPLIANT-S", "SWP3W1", ""})
    EXPECT_EQ(find_dload_deck_label(label, false, face), nullptr) << label;
  for (const char* label : {"p", "COMPLIANT-S", "COMPLIANT3", "SPRING", "FLOW", ""})
    EXPECT_EQ(find_dload_deck_label(label, true, face), nullptr) << label;
  ASSERT_NE(find_dload_deck_label("COMPLIANT03", false, face), nullptr);
  EXPECT_EQ(find_dload_deck_label("COMPLIANT03", false, face)->kind, dload_kind::compliant_converged);
  EXPECT_EQ(face, 3);
  EXPECT_EQ(find_dload_deck_label("COMPLIANT0", true, face)->kind, dload_kind::compliant_converged_surface);
  EXPECT_EQ(dload_label(dload_kind::unknown), "");
}
