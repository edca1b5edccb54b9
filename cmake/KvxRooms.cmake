# The rooms of the tree stack from the bottom up; a room's files may include their own room's
# headers and those of any room below it, never one above it nor a neighbour on the same level.
# cmake/CheckLayers.cmake enforces it at every build.
#
# One line per level, lowest first; rooms on one line are neighbours that do not include each other.
set(KVX_ROOM_LEVELS
  "rtl"
  "contract"
  "ffruntime"
  "support"
  "player"
  "engine"
  "plugin"
  "review"
  "host tools examples"
  "tests")
