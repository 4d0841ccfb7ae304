#pragma once

#include <string>
#include <vector>

#include "orvale/base/uuid.hpp"

namespace orvale::app {

// The context menu of a grid cell, in order.
struct AssetCellMenuEntry {
  enum class Action { startSession, mergeSession, rotate };
  Action action = Action::startSession;
  std::string title;
  bool startsSection = false;  // drawn after a separator
  bool operator==(const AssetCellMenuEntry&) const = default;
};

// What a grid cell shows and offers besides its picture.
struct AssetCellModel {
  // A video's duration as the badge shows it: "2:05", "1:00:00"; rounded to whole seconds,
  // halves away from zero; negative and unknown durations show 0:00.
  static std::string clock(double seconds);
  // The thumbnail's load key, "identifier|whole edge|token": a cell reloads only when it changes,
  // so a fractional change of the edge redraws without loading.
  static std::string thumbnailKey(const std::string& identifier, double edge, const base::UUID& refreshToken);
  // Videos cannot be turned; merging is offered only on a session's first photograph.
  static std::vector<AssetCellMenuEntry> menu(bool isVideo, bool canMerge);
};

}  // namespace orvale::app
