// Opening a file for playback: stream open (the caller's part: the state, the read thread, the
// wait of a synchronous open), the open-input phase (libavformat open, stream information,
// stream choice; on the read thread, or in the caller when OpenInCaller is set), the stream
// components (one decoder each, with its decoder thread and, for audio, the device) and the
// interrupt callback that bounds and cancels every blocking input operation.
//
// Texts "reported" go through the component's ReportError; the component's open operation is
// the only caller of StreamOpen. The read thread's body is here too, around the read loop of
// ReadThread.h.
#pragma once

#include <string>

#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"

// Allocates and sets up a state, then opens the input (caller or read thread). Synchronous: waits
// for the result and, on success, makes the state active. False when the open could not start
// or (synchronous) failed; the reason is the component's last error.
bool StreamOpen(TCustomPlayer* player, TPlaybackContext context, const std::wstring& fileName,
                bool paused, bool synchronous);
// Closes the state (waiting for its read thread unless that is the calling thread, see
// ReadThreadExit), clears the component's references to it and frees the record.
void FreeState(TCustomPlayer* player, TPlaybackState* is);
// 0, or a negative result after the failure was reported.
int OpenInput(TCustomPlayer* player, TPlaybackState* is);
// 0 or more on success, negative on failure (reported).
int StreamComponentOpen(TCustomPlayer* player, TPlaybackState* is, int streamIndex);
// Joins the stream's decoder thread (and closes the sound device) and frees what it used.
void StreamComponentClose(TPlaybackState* is, int streamIndex);
// libavformat's interrupt callback, opaque = the component: 1 abandons the blocking operation
// (state closing, time-out, or cancellation by the stop operation).
int InterruptCallback(void* opaque);
// 1 for realtime inputs (rtp, rtsp, sdp, or rtp:/udp: URLs), else 0.
int IsRealtime(const AVFormatContext* ic);

// The failed asynchronous open's state, freed by its own read thread: the thread's handle goes to
// the component to be joined later, then the state is freed. Read thread (or the caller).
void ReleaseFailedState(TCustomPlayer* player, TPlaybackState* is);

// The read thread's body (arg: the TPlaybackState): opens the input (unless the caller did),
// runs the read loop, then the exit. Started by stream open with SDL_CreateThread; joined by
// close state, except after a failed asynchronous open, where it frees its state itself and its
// handle is joined by the component's next open or its destructor. Answers 0.
int ReadThread(void* arg);
// The exit: closes the components and the input, posts the quit event for a nonzero ret and,
// when the open failed, frees or hands back the state and delivers OnOpenFailed. Read thread, or
// the caller whose open in the caller failed.
void ReadThreadExit(TCustomPlayer* player, TPlaybackState* is, int ret);
