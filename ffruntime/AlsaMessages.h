// ALSA's library writes its complaints straight to stderr: on a machine without a sound card a
// dozen lines each time SDL looks for a device, although the player then plays on without
// sound. While an SDL library is loaded, its ALSA messages go to the log bridge instead, at the
// verbose level (shown with the log level raised).
//
// ALSA's handler is one per process. It is set when the first SDL loader has bound SDL (and
// with it libasound, which SDL links) and put back to ALSA's own before the last loader lets SDL
// go: the handler's code goes away with this module, libasound may stay. TSDLLoader calls both
// under the SDL files lock, which serialises them; the handler itself runs on whichever thread
// ALSA reports from.
#pragma once

// Counted: the first call routes ALSA's messages to the log, when libasound is loaded.
void RouteAlsaMessagesToLog();
// Counted: the last call gives ALSA its own handler back.
void RestoreAlsaMessages();
