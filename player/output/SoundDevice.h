// The process's one SDL 1.2 sound device, kept open between files. SDL 1.2 has a single audio
// device per process; closing it waits for SDL's audio thread, which sleeps up to one device
// buffer (20-45 ms) before it sees the close. When the next file asks for the format the device
// already has, the open device serves it: only the listener that SDL's audio thread calls changes.
//
// The read thread opens (SoundDeviceOpen) and releases (SoundDeviceRelease) the device for its
// audio stream; the owner's thread decides at a stop or an open whether SDL's audio part stays
// up (QuitSDLKeepingSound) or SDL ends whole, device included. SDL's audio thread calls the
// listener under the listener lock, so that once SoundDeviceRelease returns the last listener is
// called no more.
#pragma once

#include "player/base/SDLFunctionTable.h"

// Opens the device for wanted (its callback and userdata become the listener), or takes the one
// kept open when it was opened for the same format, buffer size and driver and nobody listens.
// As SDL_OpenAudio: 0 with obtained filled, or negative (the device is then closed, unless
// another playback of the process listens to it: that one plays on).
int SoundDeviceOpen(const TSDLFunctionTable& sdl, const SDL_AudioSpec& wanted,
                    SDL_AudioSpec* obtained);
// The listener of userData is called no more and the device pauses; it stays open for the next
// file. Nothing when another listener has the device.
void SoundDeviceRelease(const TSDLFunctionTable& sdl, void* userData);
// Closes the device (waiting for SDL's audio thread).
void SoundDeviceClose(const TSDLFunctionTable& sdl);
// Closes the device if it is kept open with no listener (a player that ends).
void SoundDeviceCloseUnused(const TSDLFunctionTable& sdl);
// Ends SDL but for a sound device kept open with no listener, which stays for the next open;
// otherwise SDL_Quit.
void QuitSDLKeepingSound(const TSDLFunctionTable& sdl);
