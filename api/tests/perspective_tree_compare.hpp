#pragma once

// Perspective nodes compare by id alone, so tests compare whole trees member by member.

#include <gtest/gtest.h>

#include "orvale/api/perspective_models.hpp"

namespace orvale::api::tests {

inline void expectSameTree(const PerspectiveNode& a, const PerspectiveNode& b) {
  SCOPED_TRACE("node " + a.id);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.levelId, b.levelId);
  EXPECT_EQ(a.levelName, b.levelName);
  EXPECT_EQ(a.depth, b.depth);
  EXPECT_EQ(a.sequenceIndex, b.sequenceIndex);
  EXPECT_EQ(a.parentId, b.parentId);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.target, b.target);
  ASSERT_EQ(a.children.size(), b.children.size());
  for (std::size_t i = 0; i < a.children.size(); ++i) expectSameTree(a.children[i], b.children[i]);
}

}  // namespace orvale::api::tests
