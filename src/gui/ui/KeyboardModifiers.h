#pragma once

#include <functional>
#include <optional>

namespace kelvara {

// Which modifier keys the event being handled carries, for telling a Shift-,
// Option- or Command-click (or drop, or menu action) from a plain one.
//
// They read QGuiApplication::keyboardModifiers(): the state of the modifier
// keys as of the last input event the application took from the window
// system. Option is the Alt key and Command the Control key. Without a
// QGuiApplication every query answers false.
//
// Main thread only: call them from the code that handles the click or drop.
bool mxIsShiftKeyDown();
bool mxIsOptionKeyDown();
bool mxIsCommandKeyDown();

// Whether Caps Lock is on, for all keyboards together, as the window system
// reports it: on X11 the keyboard extension's locked modifiers; none where
// the platform does not tell (Wayland, the offscreen platform). Main thread
// only.
std::optional<bool> isCapsLockOn();
// Tests answer in place of the window system; an empty function restores it.
void setCapsLockSource(std::function<std::optional<bool>()> source);

} // namespace kelvara
