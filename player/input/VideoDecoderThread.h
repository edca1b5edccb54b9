// The video and subtitle decoder threads of a playback (SDL thread bodies started by the stream
// component open with the state as argument, joined by its close). The video thread decodes
// pictures through the decode step, runs them through the video filter graph (interlaced ones
// first through the chain's deinterlacer, see DeinterlaceStage.h; the graph is rebuilt when the
// picture's format, the chain text or, when asked, the serial changes), stamps them and queues
// them for the play thread; after every decoded picture it completes the seek and paused-open
// hand-offs. The subtitle thread queues bitmap subtitles with their palettes turned into YUVA.
#pragma once

// Both answer 0. A thread ends when its packet queue is aborted, when its frame queue refuses a
// frame, or (video) when the filter graph cannot be built or fed.
int VideoDecoderThread(void* state);
int SubtitleDecoderThread(void* state);
