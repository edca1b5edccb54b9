# The rooms of the tree stack from the bottom up; a room's files may include their own room's
# headers and those of any room below it, never one above it nor a neighbour on the same level.
# cmake/CheckLayers.cmake enforces it at every build.
#
# One line per level, lowest first; rooms on one line are neighbours that do not include each other.
# A room inside another one's folder is a level of its own below it: inside player/, the records
# and the context all units share, then the queues beside the clocks, then decoding, then output,
# then input (the read loop, the video decoder thread that hands pictures to the output, and the
# watch on what the input delivers), then the component with the units not yet given a room of
# their own.
set(KVX_ROOM_LEVELS
  "rtl"
  "contract"
  "ffruntime"
  "support"
  "player/base"
  "player/queues player/clock"
  "player/decode"
  "player/output"
  "player/input"
  "player"
  "engine"
  "plugin"
  "review"
  "host tools examples"
  "tests")
