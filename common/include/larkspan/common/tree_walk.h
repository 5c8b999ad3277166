// A depth-first walk over nested maps and lists, in their order, without recursion.
//
// Metadata, the Struct messages that carry it and JSON share one shape: a value is a map (keyed
// entries), a list of values, or a leaf. The walk keeps its open maps and lists in a
// FrameStack, so the deepest tree the client accepts takes no more C stack than a flat one.
//
// `Shape` tells how a tree is made:
//   using Value = ...; using Map = ...; using List = ...;   // Map and List: ranges
//   static const Map* as_map(const Value&);  static const List* as_list(const Value&);  // or null
//   static const std::string& key(const <entry of Map>&);
//   static const Value& value(const <entry of Map>&);
// The visitor hears, for each entry of a map: entry(key), its value, end_entry(); for each item
// of a list: item(), its value, end_item(). A value is leaf(value); or begin_map(map), its
// entries, end_map(); or begin_list(list), its items, end_list().
#pragma once

#include <cstddef>

#include "larkspan/common/frame_stack.h"

namespace larkspan::tree_walk {

namespace detail {

// One open map or list and the next of its entries or items.
template <class Shape>
struct Level {
  typename Shape::Map::const_iterator next_entry{};
  typename Shape::Map::const_iterator end_entry{};
  typename Shape::List::const_iterator next_item{};
  typename Shape::List::const_iterator end_item{};
  bool is_map = false;

  static Level of(const typename Shape::Map& map) {
    return Level{map.begin(), map.end(), {}, {}, true};
  }
  static Level of(const typename Shape::List& list) {
    return Level{{}, {}, list.begin(), list.end(), false};
  }
};

template <class Shape>
using Levels = FrameStack<Level<Shape>, 8>;

// Opens `value` when it is a map or a list; false for a leaf.
template <class Shape, class Visitor>
bool open(const typename Shape::Value& value, Levels<Shape>& levels, Visitor& visitor) {
  if (const auto* map = Shape::as_map(value)) {
    visitor.begin_map(*map);
    levels.push(Level<Shape>::of(*map));
    return true;
  }
  if (const auto* list = Shape::as_list(value)) {
    visitor.begin_list(*list);
    levels.push(Level<Shape>::of(*list));
    return true;
  }
  return false;
}

// Walks the entries left in the map of `level` until one opens a nested level (true) or none is
// left (false).
template <class Shape, class Visitor>
bool walk_map_level(Level<Shape>& level, Levels<Shape>& levels, Visitor& visitor) {
  while (level.next_entry != level.end_entry) {
    const auto& entry = *level.next_entry++;
    visitor.entry(Shape::key(entry));
    const typename Shape::Value& value = Shape::value(entry);
    if (open<Shape>(value, levels, visitor)) return true;
    visitor.leaf(value);
    visitor.end_entry();
  }
  return false;
}

// The same for the items left in the list of `level`.
template <class Shape, class Visitor>
bool walk_list_level(Level<Shape>& level, Levels<Shape>& levels, Visitor& visitor) {
  while (level.next_item != level.end_item) {
    const typename Shape::Value& value = *level.next_item++;
    visitor.item();
    if (open<Shape>(value, levels, visitor)) return true;
    visitor.leaf(value);
    visitor.end_item();
  }
  return false;
}

// Walks until the outermost level closes; its own begin and end are the caller's.
template <class Shape, class Visitor>
void run(Levels<Shape>& levels, Visitor& visitor) {
  while (!levels.empty()) {
    Level<Shape>& level = levels.top();
    const bool in_map = level.is_map;
    if (in_map ? walk_map_level(level, levels, visitor) : walk_list_level(level, levels, visitor)) {
      continue;
    }
    levels.pop();
    if (levels.empty()) return;
    if (in_map) {
      visitor.end_map();
    } else {
      visitor.end_list();
    }
    if (levels.top().is_map) {
      visitor.end_entry();
    } else {
      visitor.end_item();
    }
  }
}

}  // namespace detail

// The entries of `map`, without begin_map and end_map around them.
template <class Shape, class Visitor>
void walk_entries(const typename Shape::Map& map, Visitor&& visitor) {
  detail::Levels<Shape> levels;
  levels.push(detail::Level<Shape>::of(map));
  detail::run<Shape>(levels, visitor);
}

// The items of `list`, without begin_list and end_list around them.
template <class Shape, class Visitor>
void walk_items(const typename Shape::List& list, Visitor&& visitor) {
  detail::Levels<Shape> levels;
  levels.push(detail::Level<Shape>::of(list));
  detail::run<Shape>(levels, visitor);
}

// One whole value.
template <class Shape, class Visitor>
void walk_value(const typename Shape::Value& value, Visitor&& visitor) {
  detail::Levels<Shape> levels;
  if (!detail::open<Shape>(value, levels, visitor)) {
    visitor.leaf(value);
    return;
  }
  const bool is_map = levels.top().is_map;
  detail::run<Shape>(levels, visitor);
  if (is_map) {
    visitor.end_map();
  } else {
    visitor.end_list();
  }
}

}  // namespace larkspan::tree_walk
